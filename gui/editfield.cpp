// Edit fields: single-line inputs and text views with character filters, a
// length limit, a prompt, the "Edit" command on every change and the
// framework's Cut/Copy/Paste context menu.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "gui/clipboard.h"
#include "gui/menu.h"
#include "gui/qt/controls.h"
#include "gui/qt/keys.h"
#include "gui/qt/menu.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

// The filter, the limit, the prompt copy and the rich text mark are kept as properties on the
// control itself, so the static handlers below need no object per field. The tags from kTagEdit to
// kTagLimitCommand, apart from these, are commands sent to the owner.
constexpr uint32_t kTagFilter = LFourCC("Edif");
constexpr uint32_t kTagLimit = LFourCC("Edim");
constexpr uint32_t kTagPrompt = LFourCC("Eptx");
constexpr uint32_t kTagRich = LFourCC("Ertx");
constexpr uint32_t kTagEdit = LFourCC("Edit");
constexpr uint32_t kTagFocusLeft = LFourCC("Ctlf");
constexpr uint32_t kTagPasteCommand = LFourCC("Edmp");
constexpr uint32_t kTagLimitCommand = LFourCC("Edml");
constexpr uint32_t kControlKindEditText = LFourCC("etxt");
constexpr uint32_t kControlKindArrows = LFourCC("larr");
constexpr uint32_t kKeyTab = 48;

enum { kMenuCut = 1, kMenuCopy = 2, kMenuPaste = 3 };

int IdOf(ControlRef c) {
  int id = -1;
  return LWindow::_GetControlID(c, id) ? id : -1;
}

// Two handlers can call this when one control is disposed, EditHandler and PromptHandler. The
// property is removed before the copy is deleted, so the second call finds nothing and does not
// delete twice.
void FreePrompt(ControlRef control) {
  char* prompt = nullptr;
  if (LQtGetPropertyValue(control, kTagPrompt, prompt)) {
    LQtRemoveProperty(control, kTagPrompt);
    delete[] prompt;
  }
}

// Frees the prompt for controls that never got EditHandler. Returning false lets the dispose event
// go on to the other handlers.
bool PromptHandler(LQtEvent& event, void*) {
  ControlRef control = nullptr;
  if (event.Get(kEventParamDirectObject, control)) FreePrompt(control);
  return false;
}

// True refuses the proposed change.
bool RefuseChange(LWindow& owner, ControlRef control, LQtEvent const& event) {
  // A field without these properties keeps the null and 0 set here, which mean no filter and no
  // limit.
  LEditFilterProc filter = nullptr;
  uint32_t limit = 0;
  LQtGetPropertyValue(control, kTagFilter, filter);
  LQtGetPropertyValue(control, kTagLimit, limit);
  if (!filter && !limit) return false;
  LStringLongTemplate<char> proposed;
  LWindow::_GetProposedText(event, proposed);
  // The filter judges the whole text as it would be after the change, not just the typed
  // characters. Its verdict is held back until the limit has been tested, so a change that breaks
  // both still sends the limit command.
  const bool refused = filter && !filter(owner, proposed.GetText());
  if (limit) {
    LStringLongTemplate<char> current;
    LWindow::_GetCurrentText(event, current);
    // Only growth is refused. With a limit of 5, a text of 8 set by the program can still be cut
    // down to 7, while going from 5 to 6 is refused and reported.
    if (proposed.length > current.length && proposed.length > limit) {
      owner.CheckAndHandleWindowEvent(kTagLimitCommand);
      return true;
    }
  }
  return refused;
}

// User data: the control (key events name none).
bool EditHandler(LQtEvent& event, void* userData) {
  ControlRef control = static_cast<ControlRef>(userData);
  if (!LQtIsValidControl(control)) return false;
  const uint32_t cls = event.GetClass(), kind = event.GetKind();
  // Handled before the owner is looked up, so the prompt is freed even when the control no longer
  // has a parent window.
  if (cls == kEventClassControl && kind == kEventControlDispose) {
    FreePrompt(control);
    return false;
  }
  LWindow* owner = LWindow::GetControlParent(control);
  if (!owner) return false;
  const int id = IdOf(control);
  if (cls == kEventClassControl && kind == kEventControlContextualMenuClick) {
    // The framework's menu replaces the system's; a change it makes is a user
    // change of the field, which runs "Edit" once by itself.
    owner->_DisplayInputOrSimpleTextContextMenu(id);
    return true;
  }
  if (cls == kEventClassTextField && kind == kEventTextShouldChangeInRange) return RefuseChange(*owner, control, event);
  if (cls == kEventClassTextField && kind == kEventTextDidChange) {
    // The arrows of an up-down pair are expected at the id just below the field's: field 101 looks
    // at control 100. For such a pair no "Edit" is sent from here, but EnableControls still runs.
    ControlRef arrows = LWindow::FindControlHandle(owner->hRootControl, id - 1);
    // An up-down pair reports its changes itself.
    if (!(arrows && LQtGetControlKind(arrows) == kControlKindArrows))
      LWindow::CheckAndHandleControlEvent(kTagEdit, control);
    owner->EnableControls();
    return false;
  }
  if (cls == kEventClassKeyboard && kind == kEventRawKeyDown) {
    uint32_t code = 0;
    event.Get(kEventParamKeyCode, code);
    // The focus command goes out before Tab does its usual work, with the flag set so that code
    // run by the command can see it. The old flag value is put back rather than false, which keeps
    // nested uses intact, and the key itself is not taken.
    if (code == kKeyTab && LQtGetControlKind(control) == kControlKindEditUnicodeText) {
      const bool was = LWindow::bIsApplicationSettingFocus;
      LWindow::bIsApplicationSettingFocus = true;
      LWindow::CheckAndHandleControlEvent(kTagFocusLeft, control);
      LWindow::bIsApplicationSettingFocus = was;
    }
    return false;
  }
  return false;
}

// An empty text passes, so a filtered field can still be cleared. The cast keeps bytes above 127
// from reaching the test as negative numbers; the two tests below refuse such bytes, and with them
// every non-ASCII UTF-8 character.
bool AllChars(char const* text, int (*test)(int)) {
  for (const char* p = text; *p; ++p)
    if (!test(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Plain range tests instead of isupper and islower, whose answers depend on the locale.
int IsAsciiUpper(int c) { return c >= 'A' && c <= 'Z'; }
int IsAsciiLower(int c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// ---- creation

ControlRef LWindow::_AddInput(int id, LInputFlags const& flags, int x, int y, int w) {
  ControlRef c = LQtCreateEditText(hRootControl, LQtRect{x, y, w, 18}, flags.bPassword != 0);
  if (!c) return nullptr;
  // The id has to be set before _InputOrEditInit, which looks the control up by id again.
  _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  if (flags.bReadOnly) LQtSetTextReadOnly(c, true);
  _InputOrEditInit(id, flags);
  return c;
}

// Without a position the field is parked at y -300, above the visible area, until it is moved into
// place.
ControlRef LWindow::AddInput(int id, LInputFlags const& flags) { return _AddInput(id, flags, _NextParkX(), -300, 500); }

ControlRef LWindow::_AddEdit(int id, LEditFlags const& flags, int x, int y, int w, int h) {
  ControlRef c = nullptr;
  // With a scroll bar the text view fills a scroll view that takes the requested place. The id
  // goes to the text view and not to the scroll view, so lookups by id reach the text itself in
  // both branches.
  if (flags.bHScrollBar || flags.bVScrollBar) {
    ControlRef scroll = _AddScrollView(flags.bHScrollBar != 0, flags.bVScrollBar != 0, x, y, w, h);
    c = LQtCreateTextView(scroll, LQtRect{0, 0, w, h}, flags.bRichText != 0, flags.bHScrollBar != 0,
                          flags.bVScrollBar != 0, flags.bSingleLine != 0);
    if (c) _SetControlID(c, id);
  } else {
    c = LQtCreateTextView(hRootControl, LQtRect{x, y, w, h}, flags.bRichText != 0, false, false,
                          flags.bSingleLine != 0);
    if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  }
  if (!c) return nullptr;
  if (flags.bRichText) {
    const uint8_t one = 1;
    LQtSetPropertyValue(c, kTagRich, one);
  }
  if (flags.bReadOnly) LQtSetTextReadOnly(c, true);
  LQtSetTextSelection(c, 0, 0);
  // Values other than 0 and 1 all become 2, so an alignment of 3 is stored as 2.
  EditSetAlignmentX(id, flags.iAlignment == 0 ? 0 : flags.iAlignment == 1 ? 1 : 2);
  _InputOrEditInit(id, flags);
  return c;
}

ControlRef LWindow::AddEdit(int id, int x, int y, int w, int h) {
  LEditFlags flags;
  flags.bSingleLine = 1;
  return _AddEdit(id, flags, x, y, w, h);
}

ControlRef LWindow::AddEdit(int id) { return AddEdit(id, _NextParkX(), -300, 500, 30); }

ControlRef LWindow::AddEditReadOnly(int id, int x, int y, int w, int h) {
  LEditFlags flags;
  flags.reserved0 = 1;
  flags.bReadOnly = 1;
  flags.reserved5 = 1;
  flags.bVScrollBar = 1;
  return _AddEdit(id, flags, x, y, w, h);
}

ControlRef LWindow::AddEditReadOnly(int id) { return AddEditReadOnly(id, _NextParkX(), -300, 500, 30); }

// Shared setup of inputs and text views, run once for each new control. It must not run again on
// the same control, since each call installs another EditHandler and changes would then be
// reported twice.
template <class Flags>
void LWindow::_InputOrEditInit(int id, Flags const& flags) {
  ControlRef c = FindControlHandle(id);
  if (!c) return;
  static const LQtEventTypeSpec types[] = {
      {kEventClassTextField, kEventTextShouldChangeInRange},
      {kEventClassTextField, kEventTextDidChange},
      {kEventClassControl, kEventControlContextualMenuClick},
      {kEventClassKeyboard, kEventRawKeyDown},
      {kEventClassControl, kEventControlDispose},
  };
  LQtInstallEventHandler(LQtGetControlEventTarget(c), EditHandler, sizeof types / sizeof types[0], types, c);
  // A field has room for one filter, so the first flag set wins: numbers before lower case before
  // upper case. With both case flags set, only lower case letters are accepted.
  if (flags.bNumbersOnly)
    EnableEditControlFilter(id, _HandleEditNumbersOnly, true);
  else if (flags.bLowerCaseOnly)
    EnableEditControlFilter(id, _HandleEditLowerCaseOnly, true);
  else if (flags.bUpperCaseOnly)
    EnableEditControlFilter(id, _HandleEditUpperCaseOnly, true);
  EditSetLeftRightMarginsPixels(id, 4, 4);
}

// The template's body is visible only in this file, so the two flag types are instantiated here
// for callers elsewhere. Another flag type needs its own line.
template void LWindow::_InputOrEditInit<LInputFlags>(int, LInputFlags const&);
template void LWindow::_InputOrEditInit<LEditFlags>(int, LEditFlags const&);

// ---- filters, limit, prompt

void LWindow::EnableEditControlFilter(int id, LEditFilterProc filter, bool enable) {
  // Switching off stores a null filter over the old one instead of removing the property;
  // RefuseChange reads both cases as no filter.
  const LEditFilterProc stored = enable ? filter : nullptr;
  LQtSetPropertyValue(FindControlHandle(id), kTagFilter, stored);
}

// Runs on every change, so it has to accept unfinished numbers: "", "-", "." and "-.5" pass, while
// "1-", "1.2.3" and "1e5" do not. A sign may stand only in front and a point may appear once. Code
// that reads the field must therefore still expect text that is not a number.
bool LWindow::_HandleEditNumbersOnly(LWindow&, char const* text) {
  bool point = false;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') continue;
    if (p == text && (*p == '+' || *p == '-')) continue;
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    return false;
  }
  return true;
}

bool LWindow::_HandleEditUpperCaseOnly(LWindow&, char const* text) { return AllChars(text, IsAsciiUpper); }

bool LWindow::_HandleEditLowerCaseOnly(LWindow&, char const* text) { return AllChars(text, IsAsciiLower); }

void LWindow::SetTextLimit(int id, unsigned long n) {
  // Where unsigned long has 64 bits, a plain cast would turn 4294967296 into 0, which means no
  // limit. Larger values are held at the 32-bit maximum instead.
  const uint32_t limit = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  LQtSetPropertyValue(FindControlHandle(id), kTagLimit, limit);
}

void LWindow::TextPromptSet(int id, char const* text) {
  ControlRef c = FindControlHandle(id);
  if (!c) return;
  // An existing prompt shows that PromptHandler is already installed, so only the copy is
  // replaced. Installing it on every call would pile up handlers on the control.
  if (LQtHasProperty(c, kTagPrompt)) {
    FreePrompt(c);
  } else {
    static const LQtEventTypeSpec types[] = {{kEventClassControl, kEventControlDispose}};
    LQtInstallEventHandler(LQtGetControlEventTarget(c), PromptHandler, 1, types, nullptr);
  }
  // A null text is stored as an empty prompt, which keeps the property in place as the sign that
  // the handler exists.
  if (!text) text = "";
  const size_t n = strlen(text);
  // The control's property owns this copy, terminator included. It lives until the next
  // TextPromptSet or the control's disposal, so the caller's text may go away at once.
  char* copy = new char[n + 1];
  memcpy(copy, text, n + 1);
  LQtSetPropertyValue(c, kTagPrompt, copy);
  LQtSetTextPlaceholder(c, copy);
}

namespace {
// Reads a text parameter whose size does not count a terminator: for "abc" n is 3, the buffer
// grows to 4 and the zero goes to index 3. An absent, empty or unreadable parameter gives an empty
// text.
void TextParameter(LQtEvent const& event, uint32_t name, LStringLongTemplate<char>& text) {
  const uint32_t n = event.GetParameterSize(name);
  text.GrowToSize(n + 1);
  if (!n || !event.GetParameter(name, text.sz, n)) {
    text = "";
    return;
  }
  text.sz[n] = 0;
  // The bytes were written straight into the buffer, so the stored length has to be brought up to
  // date before callers compare it.
  text.UpdateLength();
}
}  // namespace

void LWindow::_GetProposedText(LQtEvent const& event, LStringLongTemplate<char>& text) {
  TextParameter(event, kEventParamProposedText, text);
}

void LWindow::_GetCurrentText(LQtEvent const& event, LStringLongTemplate<char>& text) {
  TextParameter(event, kEventParamCurrentText, text);
}

// ---- look and state

void LWindow::EditSetLeftRightMarginsPixels(int id, int left, int right) {
  LQtSetTextMargins(FindControlHandle(id), left, right);
}

void LWindow::EditSetAlignmentX(int id, LAlignmentX alignment) { LQtSetTextAlignment(FindControlHandle(id), alignment); }

bool LWindow::IsTextReadOnly(int id) const { return LQtIsTextReadOnly(FindControlHandle(id)); }

void LWindow::SetTextReadOnly(int id, bool readOnly) { LQtSetTextReadOnly(FindControlHandle(id), readOnly); }

bool LWindow::IsControlEdit(ControlRef control) {
  const uint32_t kind = LQtGetControlKind(control);
  return kind == kControlKindEditUnicodeText || kind == kControlKindEditText || kind == kControlKindTextView;
}

// ---- selection and clipboard

void LWindow::GetTextSelection(int id, unsigned& start, unsigned& end) const {
  uint32_t s = 0, e = 0;
  // A failed query counts as an empty selection at the start of the text.
  if (!LQtGetTextSelection(FindControlHandle(id), s, e)) s = e = 0;
  start = s;
  end = e;
}

void LWindow::_InputOrEditGetTextSelected(ControlRef control, LStringLongTemplate<char>& text,
                                          LStringLongTemplate<char>& selected, unsigned& start, unsigned& end) {
  _InputOrEditGetText(control, text);
  uint32_t s = 0, e = 0;
  if (!LQtGetTextSelection(control, s, e)) s = e = 0;
  // Forces the range into the text, with the end never before the start. For a text of length 5, a
  // selection 3 to 9 becomes 3 to 5, and 7 to 9 becomes the empty 5 to 5. Without this, e - s
  // could wrap around, as both are unsigned.
  s = std::min(s, text.length);
  e = std::min(std::max(e, s), text.length);
  start = s;
  end = e;
  selected.AssignSubString(text.GetText(), s, e - s);
}

void LWindow::SetTextSelectionAll(int id) { LQtTextSelectAll(FindControlHandle(id)); }

void LWindow::TextCut(int id) { LQtTextCut(FindControlHandle(id)); }

void LWindow::TextCopy(int id) { LQtTextCopy(FindControlHandle(id)); }

void LWindow::TextPaste(int id) { LQtTextPaste(FindControlHandle(id)); }

// ---- context menu

void LWindow::_InputOrEditContextMenuState(int id, bool& cut, bool& copy, bool& paste) const {
  // A read-only field offers Copy even without a selection, because its menu choice copies the
  // whole text. An editable field needs a selection for Cut and Copy, while Paste depends on the
  // clipboard alone.
  ControlRef c = FindControlHandle(id);
  cut = copy = true;
  paste = LClipboardHasText() || LClipboardHasRTF();
  if (LQtIsTextReadOnly(c)) {
    cut = paste = false;
  } else {
    unsigned start = 0, end = 0;
    GetTextSelection(id, start, end);
    if (start == end) cut = copy = false;
  }
}

bool LWindow::_DisplayInputOrSimpleTextContextMenu(int id) {
  ControlRef c = FindControlHandle(id);
  if (!c || !LQtIsControlEnabled(c)) return false;
  // The field takes the focus before its state is read and the menu opens, so the edit commands
  // that follow act on the focused field.
  if (GetFocus() != c) LQtSetKeyboardFocus(c);
  bool cut = false, copy = false, paste = false;
  _InputOrEditContextMenuState(id, cut, copy, paste);
  LPopupMenu menu;
  menu.AppendMenuItem(kMenuCut, "Cut");
  menu.AppendMenuItem(kMenuCopy, "Copy");
  menu.AppendMenuItem(kMenuPaste, "Paste");
  menu.EnableMenuItem(kMenuCut, cut);
  menu.EnableMenuItem(kMenuCopy, copy);
  menu.EnableMenuItem(kMenuPaste, paste);
  int32_t x = 0, y = 0;
  LQtGetMousePosition(x, y);
  // Saved and restored instead of cleared, so a menu opened while another is in use leaves the
  // flag as it found it.
  const bool was = bIsUsingPopupMenu;
  bIsUsingPopupMenu = true;
  const uint32_t chosen = LQtPopUpMenu(menu.hMenu, x, y);
  bIsUsingPopupMenu = was;
  return _InputOrEditContextMenuChoice(id, static_cast<int>(chosen));
}

// Returns true when the choice was carried out as a cut or paste or taken by the owner, and false
// for a copy or when nothing was done. The range test also rejects any menu result that is not one
// of the three items.
bool LWindow::_InputOrEditContextMenuChoice(int id, int choice) {
  ControlRef c = FindControlHandle(id);
  if (!c || choice < kMenuCut || choice > kMenuPaste) return false;
  LStringLongTemplate<char> text, selected;
  unsigned start = 0, end = 0;
  _InputOrEditGetTextSelected(c, text, selected, start, end);
  // Copies the whole text, whatever is selected. Cut and Paste are disabled in the menu of such a
  // field.
  if (LQtIsTextReadOnly(c)) {
    LClipboardCopyText(text.GetText());
    return false;
  }
  // A combo box is edited by hand, by rebuilding its text from the parts around the selection; the
  // other kinds use the control's own clipboard calls.
  const bool combo = LQtGetControlKind(c) == kControlKindComboBox;
  LStringLongTemplate<char> before, after;
  before.AssignSubString(text.GetText(), 0, start);
  after.AssignSubString(text.GetText(), end, text.length - end);
  if (choice == kMenuCopy) {
    if (combo) {
      if (selected.length) LClipboardCopyText(selected.GetText());
    } else {
      TextCopy(id);
    }
    return false;
  }
  if (choice == kMenuPaste) {
    // The owner is asked first and can replace the paste altogether; if it handles the command,
    // the clipboard is not read here.
    if (CheckAndHandleControlEvent(kTagPasteCommand, c)) return true;
    if (!combo) {
      TextPaste(id);
      return true;
    }
    LStringLongTemplate<char> clip;
    if (!LClipboardPasteText(clip)) return false;
    // With "abcdef", the selection 2 to 4 and "XY" on the clipboard, before is "ab" and after is
    // "ef", so the text becomes "abXYef". Cutting the same selection leaves "abef".
    before.Append(clip);
    before.Append(after);
    SetText(id, before);
    return true;
  }
  // Cut.
  if (!combo) {
    TextCut(id);
    return true;
  }
  // Returning early here keeps the clipboard's present content when nothing is selected.
  if (!selected.length) return false;
  LClipboardCopyText(selected.GetText());
  before.Append(after);
  SetText(id, before);
  return true;
}
