// Controls by id: ids, finding and embedding, the Add operations with their
// parking rule, moving and sizing, the OK/Cancel/Help row and text measuring.
#include <algorithm>

#include "gui/qt/controls.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

// Controls added without coordinates wait at this y, above the content area, with an x from
// _NextParkX, until layout code moves them.
constexpr int kParkY = -300;
constexpr int kParkW = 500;
constexpr int kParkH = 30;
// AddGroup sets this on a group box. The value is the radio group inside it, which radio buttons
// join and MoveControlPixels resizes.
constexpr uint32_t kTagGroupRadio = LFourCC("Grpr");
// A scroll view with this property is a control in its own right, not the wrapper of a text view,
// so IsControlScrollView rejects it.
constexpr uint32_t kTagScrollable = LFourCC("islt");
constexpr uint32_t kTagPaintScrollable = LFourCC("PaiS");
constexpr uint32_t kTagPrePaintScrollable = LFourCC("PppS");
constexpr uint32_t kTagDatePicker = LFourCC("dtpC");
constexpr uint32_t kControlKindArrows = LFourCC("larr");

bool IsContainerKind(uint32_t kind) {
  return kind == kControlKindRoot || kind == kControlKindUserPane || kind == kControlKindRadioGroup ||
         kind == kControlKindGroupBox;
}

// The deepest visible container under the point (in view's coordinates), other than skip.
ControlRef DeepestContainerAt(ControlRef view, ControlRef skip, int x, int y) {
  // The last sub-control is tried first, so where siblings overlap, the one with the higher index
  // wins.
  const uint32_t n = LQtCountSubControls(view);
  for (uint32_t i = n; i-- > 0;) {
    ControlRef c = LQtGetIndexedSubControl(view, i);
    // The control being placed is already a child of the root and its frame holds its own corner.
    // Without the skip test a new group box would be chosen as its own parent.
    if (c == skip || !LQtIsControlVisible(c) || !IsContainerKind(LQtGetControlKind(c))) continue;
    // Embedded windows keep their own controls.
    if (LQtHasProperty(c, kLTagThis)) continue;
    LQtRect r;
    if (!LQtGetControlFrame(c, r)) continue;
    // Frames count from the parent, so the point is shifted at each level: (30, 25) becomes (20,
    // 15) inside a box at (10, 10). Right and bottom edges lie outside: x 10 with width 100 takes
    // 10 to 109.
    if (x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return DeepestContainerAt(c, skip, x - r.x, y - r.y);
  }
  return view;
}

// Moves the control into container, keeping where it shows in the root view.
void EmbedKeepingPlace(ControlRef control, ControlRef container, ControlRef root) {
  if (!container || LQtGetSuperControl(control) == container) return;
  int32_t cx = 0, cy = 0, ox = 0, oy = 0;
  LQtRect r;
  if (!LQtGetControlFrame(control, r)) return;
  // Both positions are read before embedding, because a frame counts from the parent and changes
  // meaning under a new one. A control at (50, 80) in the root that moves into a container at (20,
  // 30) gets the frame origin (30, 50).
  LQtGetControlPositionInRoot(control, cx, cy);
  if (container != root) LQtGetControlPositionInRoot(container, ox, oy);
  if (!LQtEmbedControl(control, container)) return;
  LQtSetControlFrame(control, LQtRect{cx - ox, cy - oy, r.w, r.h});
}

bool IsArrows(ControlRef c) { return c && LQtGetControlKind(c) == kControlKindArrows; }

}  // namespace

// ---- ids, finding, embedding

void LWindow::_SetControlID(ControlRef control, int id) {
  // The id doubles as the command id. -1 means no id and must not become a command, as the cast
  // would make it 0xFFFFFFFF.
  LQtSetControlID(control, id);
  if (id != -1) LQtSetControlCommandID(control, static_cast<uint32_t>(id));
}

bool LWindow::_GetControlID(ControlRef control, int& id) {
  int32_t raw = 0;
  if (!LQtGetControlID(control, raw)) return false;
  // 1 is the content view's own id: read back as no id.
  id = raw == 1 ? -1 : raw;
  return true;
}

// Checks the direct children before descending, so with duplicate ids a direct child wins over a
// deeper control. -1 finds nothing, so controls without an id are not matched by accident.
ControlRef LWindow::FindControlHandle(ControlRef root, int id) {
  if (id == -1 || !root) return nullptr;
  const uint32_t n = LQtCountSubControls(root);
  for (uint32_t i = 0; i < n; ++i) {
    ControlRef c = LQtGetIndexedSubControl(root, i);
    int cid = 0;
    if (_GetControlID(c, cid) && cid == id) return c;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ControlRef c = LQtGetIndexedSubControl(root, i);
    // Embedded windows keep their own ids.
    if (LQtHasProperty(c, kLTagThis)) continue;
    if (ControlRef found = FindControlHandle(c, id)) return found;
  }
  return nullptr;
}

bool LWindow::IsControlValid(int id) const {
  if (id == -1 || !hRootControl) return false;
  return LQtIsValidControl(FindControlHandle(id));
}

uint32_t LWindow::GetControlKind(int id) const { return LQtGetControlKind(FindControlHandle(id)); }

// The id sits on the text view, but the scroll view around it sets the visible place and size, so
// code that moves or sizes takes its handle from here. An unknown id gives null.
ControlRef LWindow::_GetContainingControlHandle(int id) const {
  ControlRef c = FindControlHandle(id);
  if (c && LQtGetControlKind(c) == kControlKindTextView) {
    ControlRef super = LQtGetSuperControl(c);
    if (IsControlScrollView(super)) return super;
  }
  return c;
}

bool LWindow::IsControlScrollView(ControlRef control) {
  return control && LQtGetControlKind(control) == kControlKindScrollView && !LQtHasProperty(control, kTagScrollable);
}

void LWindow::RemoveControl(int id) { LQtDisposeControl(FindControlHandle(id)); }

// Add operations create a control in the root view and then call this, which moves it into the
// deepest container under its top-left corner. In an embedded window it stays put and only gets
// its id.
void LWindow::_SetControlIDAndEmbedAvoidRadioGroup(ControlRef control, int id) {
  if (bTopLevel) {
    LQtRect r;
    LQtGetControlFrame(control, r);
    ControlRef target = DeepestContainerAt(hRootControl, control, r.x, r.y);
    // The parent of a radio group is taken instead, so a check box placed in a group box lands in
    // the box and not in the radio group that fills it.
    if (LQtGetControlKind(target) == kControlKindRadioGroup) target = LQtGetSuperControl(target);
    EmbedKeepingPlace(control, target ? target : hRootControl, hRootControl);
  }
  _SetControlID(control, id);
}

// With groupId -1 the parent is found by position and may be a radio group, so a radio button over
// a group box joins the group inside. Any other groupId names the group box to join, wherever the
// control lies.
void LWindow::_SetControlIDAndEmbedInRadioGroup(ControlRef control, int id, int groupId) {
  if (groupId == -1) {
    if (bTopLevel) {
      LQtRect r;
      LQtGetControlFrame(control, r);
      EmbedKeepingPlace(control, DeepestContainerAt(hRootControl, control, r.x, r.y), hRootControl);
    }
  } else {
    ControlRef group = nullptr;
    LQtGetPropertyValue(FindControlHandle(groupId), kTagGroupRadio, group);
    if (LQtIsValidControl(group)) EmbedKeepingPlace(control, group, hRootControl);
  }
  _SetControlID(control, id);
}

ControlRef LWindow::_AddInvisibleRadioGroup(int x, int y, int w, int h) {
  return LQtCreateRadioGroup(hRootControl, LQtRect{x, y, w, h});
}

// ---- static texts, lines, groups, radio buttons, check boxes

ControlRef LWindow::_AddStatic(int id, char const* text, int x, int y, int w, int h) {
  LStringLongTemplate<char> t(text ? text : "");
  t.RemoveChar('\r');
  ControlRef c = LQtCreateStaticText(hRootControl, LQtRect{x, y, w, h}, t.GetText());
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::_AddStatic(int id, char const* text) { return _AddStatic(id, text, _NextParkX(), kParkY, kParkW, 500); }

ControlRef LWindow::AddStatic(int id, char const* text, int x, int y, int w, int h) {
  return _AddStatic(id, text, x, y, w, h);
}

ControlRef LWindow::AddStatic(int id, char const* text, LStaticFlags const& flags, int x, int y, int w, int h) {
  ControlRef c = _AddStatic(id, text, x, y, w, h);
  LQtSetStaticTextStyle(c, flags.iAlignment, flags.iTruncation);
  return c;
}

ControlRef LWindow::AddStatic(int id) { return AddStatic(id, ""); }

ControlRef LWindow::AddStatic(int id, char const* text) { return AddStatic(id, text, _NextParkX(), kParkY, kParkW); }

ControlRef LWindow::AddStatic(int id, char const* text, LStaticFlags const& flags) {
  return AddStatic(id, text, flags, _NextParkX(), kParkY, kParkW);
}

ControlRef LWindow::AddStaticBold(int id, char const* text, int x, int y, int w) {
  ControlRef c = _AddStatic(id, text, x, y, w, 18);
  LQtSetControlThemeFont(c, 4);
  return c;
}

ControlRef LWindow::AddStaticSmall(int id, char const* text, int x, int y, int w) {
  ControlRef c = _AddStatic(id, text, x, y, w, 18);
  LQtSetControlThemeFont(c, 1);
  return c;
}

ControlRef LWindow::AddHLine(int id, int x, int y, int w) {
  ControlRef c = LQtCreateSeparator(hRootControl, LQtRect{x, y, w, 1});
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::AddGroup(int id, char const* text, LGroupBoxFlags const&, int x, int y, int w, int h) {
  ControlRef box = LQtCreateGroupBox(hRootControl, LQtRect{x, y, w, h}, text && *text ? text : " ");
  if (!box) return nullptr;
  _SetControlIDAndEmbedInRadioGroup(box, id, -1);
  // Radio buttons added with the box's id land in this group.
  if (ControlRef group = LQtCreateRadioGroup(box, LQtRect{0, 0, w, h})) LQtSetPropertyValue(box, kTagGroupRadio, group);
  return box;
}

// In a top-level window, radio buttons added later with their top-left corner in this area join
// the group by position, so add the group first.
ControlRef LWindow::AddRadioButtonGroup(int id, char const*, int x, int y, int w, int h) {
  ControlRef c = _AddInvisibleRadioGroup(x, y, w, h);
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::AddRadioButton(int id, char const* text, int x, int y, int w, int h) {
  ControlRef c = LQtCreateRadioButton(hRootControl, LQtRect{x, y, w, h}, text);
  if (!c) return nullptr;
  _SetControlIDAndEmbedInRadioGroup(c, id, -1);
  // The id must be set before this call, because RadioButtonInit is given the id and not the
  // handle.
  RadioButtonInit(id);
  return c;
}

ControlRef LWindow::AddRadioButton(int id, char const* text) {
  return AddRadioButton(id, text, _NextParkX(), kParkY, kParkW, kParkH);
}

ControlRef LWindow::AddCheckBox(int id, char const* text, int x, int y, int w, int h) {
  ControlRef c = LQtCreateCheckBox(hRootControl, LQtRect{x, y, w, h}, text);
  if (!c) return nullptr;
  _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  CheckBoxInit(id);
  return c;
}

ControlRef LWindow::AddCheckBox(int id, char const* text) {
  return AddCheckBox(id, text, _NextParkX(), kParkY, kParkW, kParkH);
}

// ---- buttons

ControlRef LWindow::_AddButton(int id, char const* text, LButtonFlags const&, int x, int y, int w, int h) {
  ControlRef c = LQtCreatePushButton(hRootControl, LQtRect{x, y, w, h}, text);
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::_AddBevelButton(int id, char const* text, LButtonFlags const& flags, int x, int y, int w,
                                    int h) {
  // Text goes below only with style 1 or 2, alignment switched on and placement 2 together. A
  // toggle with style 0 never has its text below.
  const bool graphic = flags.iStyle == 1 || flags.iStyle == 2;
  const bool below = graphic && flags.bSetContentAlignment && flags.iContentPlacement == 2;
  ControlRef c = LQtCreateBevelButton(hRootControl, LQtRect{x, y, w, h}, text, flags.bToggle != 0, below);
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

// The other AddButton overloads end here, and the id decides the treatment. Help becomes a 20 by
// 20 help button that ignores text, flags and size; ids other than OK and Cancel go through
// ButtonInit.
ControlRef LWindow::AddButton(int id, char const* text, LButtonFlags const& flags, int x, int y, int w, int h) {
  if (static_cast<uint32_t>(id) == kLCommandHelp) return AddHelpButton(x, y);
  // A toggle needs the bevel kind even with style 0, since _AddButton takes no notice of the
  // flags.
  const bool bevel = flags.iStyle == 1 || flags.iStyle == 2 || flags.bToggle;
  ControlRef c = bevel ? _AddBevelButton(id, text, flags, x, y, w, h) : _AddButton(id, text, flags, x, y, w, h);
  if (!c) return nullptr;
  // Only a top-level window registers OK and Cancel with hwndDlg; in an embedded window they are
  // created but get no key here.
  if (static_cast<uint32_t>(id) == kLCommandOk) {
    // Return presses it.
    if (bTopLevel) LQtSetWindowDefaultButton(hwndDlg, c);
  } else if (static_cast<uint32_t>(id) == kLCommandCancel) {
    // Escape presses it.
    if (bTopLevel) LQtSetWindowCancelButton(hwndDlg, c);
  } else {
    ButtonInit(id);
  }
  return c;
}

ControlRef LWindow::AddButton(int id, char const* text, int bevel, int x, int y, int w, int h) {
  LButtonFlags flags;
  flags.iStyle = bevel ? 1 : 0;
  return AddButton(id, text, flags, x, y, w, h);
}

ControlRef LWindow::AddButton(int id, char const* text, LButtonFlags const& flags) {
  return AddButton(id, text, flags, _NextParkX(), kParkY, kParkW, kParkH);
}

ControlRef LWindow::AddButton(int id, char const* text) { return AddButton(id, text, LButtonFlags()); }

ControlRef LWindow::AddButton(int id, LButtonFlags const& flags) { return AddButton(id, "", flags); }

ControlRef LWindow::AddButtonIconText(int id, char const* text, bool below, int x, int y, int w, int h) {
  LButtonFlags flags;
  flags.iStyle = 1;
  flags.bSetContentAlignment = 1;
  flags.iContentPlacement = below ? 2 : 0;
  return AddButton(id, text, flags, x, y, w, h);
}

ControlRef LWindow::AddCoolButtonIconText(int id, char const* text, bool below, int x, int y, int w, int h) {
  return AddButtonIconText(id, text, below, x, y, w, h);
}

ControlRef LWindow::AddCoolButtonIconText(int id, char const* text) {
  return AddCoolButtonIconText(id, text, false, _NextParkX(), kParkY, kParkW, kParkH);
}

// Takes a place but no size: the button starts 500 by 30 and keeps that until it is moved or
// sized.
ControlRef LWindow::AddCoolButtonIconOnly(int id, int x, int y) {
  LButtonFlags flags;
  flags.iStyle = 1;
  return AddButton(id, nullptr, flags, x, y, kParkW, kParkH);
}

ControlRef LWindow::AddCoolButtonBitmapOnly(int id, int x, int y) {
  LButtonFlags flags;
  flags.iStyle = 2;
  return AddButton(id, nullptr, flags, x, y, kParkW, kParkH);
}

ControlRef LWindow::AddCoolButtonIconOnly(int id) { return AddCoolButtonIconOnly(id, _NextParkX(), kParkY); }

ControlRef LWindow::AddCoolButtonBitmapOnly(int id) { return AddCoolButtonBitmapOnly(id, _NextParkX(), kParkY); }

ControlRef LWindow::AddCustomOkButton(int id, char const* text, int x, int y, int w) {
  ControlRef c = AddButton(id, text, LButtonFlags(), x, y, w, 20);
  if (c) _SetButtonStyleOk(id);
  return c;
}

ControlRef LWindow::AddOkButton(int x, int y, int w) { return AddOkButton(nullptr, x, y, w); }

ControlRef LWindow::AddOkButton(char const* text, int x, int y, int w) {
  return AddButton(static_cast<int>(kLCommandOk), text ? text : "OK", LButtonFlags(), x, y, w, 20);
}

ControlRef LWindow::AddOkButton(char const* text) { return AddOkButton(text, _NextParkX(), kParkY, kParkW); }

ControlRef LWindow::AddOk() { return AddOkButton(nullptr); }

ControlRef LWindow::AddOk(char const* text) { return AddOkButton(text); }

ControlRef LWindow::AddCancelButton(char const* text, int x, int y, int w) {
  return AddButton(static_cast<int>(kLCommandCancel), text ? text : "Cancel", LButtonFlags(), x, y, w, 20);
}

ControlRef LWindow::AddCancelButton(int x, int y, int w) { return AddCancelButton(nullptr, x, y, w); }

ControlRef LWindow::AddCancelButton() { return AddCancelButton(nullptr); }

ControlRef LWindow::AddCancelButton(char const* text) {
  return AddCancelButton(text, _NextParkX(), kParkY, kParkW);
}

ControlRef LWindow::AddCancel() { return AddCancelButton(); }

ControlRef LWindow::AddCancel(char const* text) { return AddCancelButton(text); }

ControlRef LWindow::AddSpecialButton(int id, char const* text, int x, int y, int w) {
  return AddButton(id, text ? text : "Restore Defaults", LButtonFlags(), x, y, w, 20);
}

ControlRef LWindow::AddSpecialButton(int id, char const* text) {
  return AddSpecialButton(id, text, _NextParkX(), kParkY, kParkW);
}

// The id is fixed to kLCommandHelp, which is how LayoutOkCancelHelp finds the button later.
ControlRef LWindow::AddHelpButton(int x, int y) {
  ControlRef c = LQtCreateHelpButton(hRootControl, LQtRect{x, y, 20, 20});
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, static_cast<int>(kLCommandHelp));
  return c;
}

ControlRef LWindow::AddHelpButton() { return AddHelpButton(_NextParkX(), kParkY); }

void LWindow::AddOkCancelHelp(int, int y, int w) {
  AddHelpButton(20, y);
  AddCancelButton(w - 196, y, 100);
  AddOkButton(w - 82, y, 100);
}

// Both buttons are parked 20 wide; LayoutOkCancelHelp later gives them their measured width. The
// label is set after creation because SetButtonText works by id. A null text leaves "OK".
void LWindow::AddOkCancel(char const* text) {
  AddCancelButton(nullptr, _NextParkX(), kParkY, 20);
  AddOkButton(nullptr, _NextParkX(), kParkY, 20);
  if (text) SetButtonText(static_cast<int>(kLCommandOk), text);
}

// ---- pictures, panes, scroll views

ControlRef LWindow::AddIcon(int id, int x, int y, int w, int h) {
  ControlRef c = LQtCreateIconView(hRootControl, LQtRect{x, y, w, h});
  if (!c) return nullptr;
  _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  // An icon with id 0 or -1 is a plain picture and is not set up as a button.
  if (id > 0) ButtonInit(id);
  return c;
}

ControlRef LWindow::AddBitmap(int id, int x, int y, int w, int h) {
  ControlRef c = LQtCreateImageView(hRootControl, LQtRect{x, y, w, h});
  // Only the id is set: the picture stays a direct child of the root view even over a group box,
  // so it does not move along with the box.
  if (c) _SetControlID(c, id);
  return c;
}

ControlRef LWindow::_AddUserPane(int id, int x, int y, int w, int h) {
  ControlRef c = LQtCreateUserPane(hRootControl, LQtRect{x, y, w, h});
  if (c) _SetControlIDAndEmbedAvoidRadioGroup(c, id);
  return c;
}

ControlRef LWindow::_AddScrollView(bool hBar, bool vBar, int x, int y, int w, int h) {
  ControlRef c = LQtCreateScrollView(hRootControl, LQtRect{x, y, w, h}, hBar, vBar);
  if (!c) return nullptr;
  if (bTopLevel) {
    ControlRef target = DeepestContainerAt(hRootControl, c, x, y);
    if (LQtGetControlKind(target) == kControlKindRadioGroup) target = LQtGetSuperControl(target);
    EmbedKeepingPlace(c, target, hRootControl);
  }
  return c;
}

// ---- moving and sizing

int LWindow::_MacToLLibY(int y) const { return y + (bTopLevel ? GetToolbarHeightPixels(hwndDlg) : 0); }

// Window coordinates count the toolbar height in y, frames do not. With a toolbar 40 high, y 100
// becomes frame y 60, and _MacToLLibY turns 60 back into 100. An embedded window has no shift.
int LWindow::_LLibToMacY(int y) const { return y - (bTopLevel ? GetToolbarHeightPixels(hwndDlg) : 0); }

void LWindow::_MoveControlMac(ControlRef control, int x, int y, int w, int h) {
  LQtSetControlFrame(control, LQtRect{x, y, w, h});
}

void LWindow::_MoveControlMac(ControlRef control, int x, int y) {
  LQtRect r;
  if (LQtGetControlFrame(control, r)) LQtSetControlFrame(control, LQtRect{x, y, r.w, r.h});
}

void LWindow::_MoveControlPixels(ControlRef control, int x, int y, int w, int h) {
  _MoveControlMac(control, x, _LLibToMacY(y), w, h);
}

// Takes window coordinates, with the toolbar counted in. The special cases come first and return,
// because those controls have their own placement routines; the rest reach the plain frame change
// at the end.
void LWindow::MoveControlPixels(int id, int x, int y, int w, int h) {
  ControlRef c = _GetContainingControlHandle(id);
  if (!c) return;
  // Scrollable paint controls place themselves; their issues add them.
  if (LQtHasProperty(c, kTagScrollable) || LQtHasProperty(c, kTagPaintScrollable) ||
      LQtHasProperty(c, kTagPrePaintScrollable))
    return;
  int32_t pickerMode = 0;
  if (LQtGetPropertyValue(c, kTagDatePicker, pickerMode) && pickerMode == 1) {
    MoveDateTimePickerPixels(id, x, y, w);
    return;
  }
  const uint32_t kind = LQtGetControlKind(c);
  if (kind == kControlKindArrows) {
    MoveInputUpDownPixels(id, x, y, w);
    return;
  }
  if (kind == kControlKindEditUnicodeText) {
    // The field of an up-down pair moves with its arrows.
    if (IsArrows(FindControlHandle(id - 1))) return;
    // The field sits 3 pixels in from each side with a fixed height: (10, 20, 200, 30) becomes
    // (13, 20, 194, 18) before the toolbar shift.
    x += 3;
    w -= 6;
    h = 18;
  }
  _MoveControlPixels(c, x, y, w, h);
  // The radio group must keep covering its group box, or radio buttons placed by position in the
  // new area would miss it. Its frame counts from the box, so the origin stays 0, 0.
  ControlRef group = nullptr;
  if (LQtGetPropertyValue(c, kTagGroupRadio, group)) LQtSetControlFrame(group, LQtRect{0, 0, w, h});
}

void LWindow::MoveControlPixels(int id, int x, int y) {
  ControlRef c = _GetContainingControlHandle(id);
  LQtRect r;
  if (!LQtGetControlFrame(c, r)) return;
  MoveControlPixels(id, x, y, r.w, r.h);
}

// An offset is the same with or without the toolbar, so the frame is changed directly with no y
// shift. The special cases of MoveControlPixels do not apply.
void LWindow::MoveControlRelPixels(int id, int dx, int dy) {
  ControlRef c = _GetContainingControlHandle(id);
  LQtRect r;
  if (!LQtGetControlFrame(c, r)) return;
  LQtSetControlFrame(c, LQtRect{r.x + dx, r.y + dy, r.w, r.h});
}

void LWindow::SetControlSize(int id, int w, int h) {
  ControlRef c = _GetContainingControlHandle(id);
  LQtRect r;
  if (LQtGetControlFrame(c, r)) LQtSetControlFrame(c, LQtRect{r.x, r.y, w, h});
}

// The height is read back and written unchanged. For a text view in a scroll view both steps use
// the scroll view, so the sizes agree.
void LWindow::SetControlWidthPixels(int id, int w) { SetControlSize(id, w, GetControlHeightPixels(id)); }

void LWindow::SetControlHeightPixels(int id, int h) { SetControlSize(id, GetControlWidthPixels(id), h); }

// A control inside a wrapping scroll view reports the size of that view, the counterpart of
// SetControlSize. Without a readable frame the answer is 0 by 0.
void LWindow::_GetControlSizePixels(ControlRef control, int& w, int& h) const {
  w = h = 0;
  ControlRef super = LQtGetSuperControl(control);
  LQtRect r;
  if (LQtGetControlFrame(IsControlScrollView(super) ? super : control, r)) {
    w = r.w;
    h = r.h;
  }
}

void LWindow::GetControlSize(int id, int& w, int& h) const { _GetControlSizePixels(FindControlHandle(id), w, h); }

int LWindow::GetControlWidthPixels(int id) const {
  int w = 0, h = 0;
  GetControlSize(id, w, h);
  return w;
}

int LWindow::GetControlHeightPixels(int id) const {
  int w = 0, h = 0;
  GetControlSize(id, w, h);
  return h;
}

// Gives the position relative to hRootControl, without the toolbar. In an embedded window whose
// pane is at (100, 50), a control at (130, 90) yields (30, 40). Null and the root itself give 0,
// 0.
void LWindow::_GetControlPositionMac(ControlRef control, int& x, int& y) const {
  x = y = 0;
  int32_t px = 0, py = 0;
  if (control && hRootControl && control != hRootControl && LQtGetControlPositionInRoot(control, px, py)) {
    int32_t rx = 0, ry = 0;
    // An embedded window's controls count from its own pane.
    if (!bTopLevel) LQtGetControlPositionInRoot(hRootControl, rx, ry);
    x = px - rx;
    y = py - ry;
  }
}

// Adds up the frames on the way up to hRootControl: (5, 5) in a box at (10, 20) gives (15, 25). If
// a frame can't be read, the sum so far stands.
void LWindow::_GetControlFrameMac(ControlRef control, int& x, int& y) const {
  x = y = 0;
  for (ControlRef c = control; c && c != hRootControl; c = LQtGetSuperControl(c)) {
    LQtRect r;
    if (!LQtGetControlFrame(c, r)) break;
    x += r.x;
    y += r.y;
  }
}

void LWindow::_GetControlPositionPixels(ControlRef control, int& x, int& y) const {
  x = y = 0;
  // Returns before the toolbar shift, so null and the root view stay at 0, 0 and do not take on
  // the toolbar height.
  if (!control || control == hRootControl) return;
  _GetControlPositionMac(control, x, y);
  y = _MacToLLibY(y);
}

void LWindow::_GetControlAbsoluteScreenPositionPixels(ControlRef control, int& x, int& y) const {
  _GetControlPositionPixels(control, x, y);
  LQtRect structure;
  // y already includes the toolbar, so only the title bar is added: a window at (200, 100), a
  // title bar 22 high and a control at (16, 50) give (216, 172). Without bounds the position stays
  // relative to the window.
  if (!LQtGetWindowBounds(hwndDlg, kWindowStructureRgn, structure)) return;
  x += structure.x;
  y += structure.y + LQtGetTitleBarHeight(hwndDlg);
}

void LWindow::GetControlPositionPixels(int id, int& x, int& y) const {
  _GetControlPositionPixels(FindControlHandle(id), x, y);
}

void LWindow::GetControlRectPixels(int id, RECT& rect) const {
  int x = 0, y = 0, w = 0, h = 0;
  GetControlPositionPixels(id, x, y);
  GetControlSize(id, w, h);
  rect = RECT{x, y, x + w, y + h};
}

// Places whichever of the three buttons exist: Help left, OK right, Cancel left of OK. With x 0, w
// 464 and buttons 100 wide, OK starts at 348 and Cancel at 238. The row starts 36 above the
// bottom: 20 for the button, 16 as margin.
void LWindow::LayoutOkCancelHelp(int x, int y, int w, int h) {
  const int row = y + h - 36;
  if (ControlRef help = FindControlHandle(static_cast<int>(kLCommandHelp))) _MoveControlPixels(help, x + 16, row, 20, 20);
  int right = x + w - 16;
  if (ControlRef ok = FindControlHandle(static_cast<int>(kLCommandOk))) {
    const int bw = MeasureOkButtonWidthPixels();
    _MoveControlPixels(ok, right - bw, row, bw, 20);
    // The edge moves only if OK exists, so a lone Cancel takes the rightmost place.
    right -= bw + 10;
  }
  if (ControlRef cancel = FindControlHandle(static_cast<int>(kLCommandCancel))) {
    const int bw = MeasureCancelButtonWidthPixels();
    _MoveControlPixels(cancel, right - bw, row, bw, 20);
  }
}

void LWindow::LayoutOkCancelHelpSpecial(int id, int x, int y, int w, int h) {
  LayoutOkCancelHelp(x, y, w, h);
  // Repeats the width steps of LayoutOkCancelHelp and must change with them, or the extra button
  // would overlap Cancel. With w 464 and two buttons 100 wide the edge goes 448, 338, 228, and a
  // third of 100 starts at 128.
  int right = x + w - 16;
  if (FindControlHandle(static_cast<int>(kLCommandOk))) right -= MeasureOkButtonWidthPixels() + 10;
  if (FindControlHandle(static_cast<int>(kLCommandCancel))) right -= MeasureCancelButtonWidthPixels() + 10;
  if (ControlRef c = FindControlHandle(id)) {
    const int bw = std::max(MeasureButtonWidthPixels(id), 100);
    _MoveControlPixels(c, right - bw, y + h - 36, bw, 20);
  }
}

// ---- measuring

int LWindow::MeasureStaticTextWidthPixelsForThemeFont(int themeFont, char const* text) {
  return LQtMeasureTextWidth(nullptr, themeFont, text);
}

int LWindow::MeasureStaticTextWidthPixels(char const* text) { return MeasureStaticTextWidthPixelsForThemeFont(0, text); }

int LWindow::MeasureStaticTextHeightPixelsForThemeFont(int themeFont, char const* text, int width) {
  return LQtMeasureTextHeight(nullptr, themeFont, text, width);
}

int LWindow::MeasureStaticTextHeightPixels(char const* text, int width) {
  return MeasureStaticTextHeightPixelsForThemeFont(0, text, width);
}

// Adds 21 pixels to the text width. The minimum of 100 is not applied here but in the OK, Cancel
// and special button code.
int LWindow::MeasureButtonWidthPixels(char const* text) const {
  return MeasureStaticTextWidthPixelsForThemeFont(0, text) + 21;
}

int LWindow::MeasureButtonWidthPixels(int id) const {
  char title[260];
  GetButtonText(id, title, sizeof title);
  ControlRef c = FindControlHandle(id);
  return (c ? LQtMeasureTextWidth(c, 0, title) : MeasureStaticTextWidthPixels(title)) + 21;
}

// The floor gives short labels a common width: a text 40 wide makes 61 and so 100, one 120 wide
// makes 141.
int LWindow::MeasureOkButtonWidthPixels() {
  return std::max(MeasureButtonWidthPixels(static_cast<int>(kLCommandOk)), 100);
}

int LWindow::MeasureCancelButtonWidthPixels() {
  return std::max(MeasureButtonWidthPixels(static_cast<int>(kLCommandCancel)), 100);
}

// Adds 28 to the text width where a button adds 21.
int LWindow::MeasureCheckBoxWidthPixels(int id) const {
  char title[260];
  GetButtonText(id, title, sizeof title);
  return MeasureStaticTextWidthPixels(title) + 28;
}

int LWindow::MeasureTextWidth(int id, char const* text) const {
  return LQtMeasureTextWidth(FindControlHandle(id), 0, text);
}

int LWindow::MeasureTextHeight(int id, char const* text, int width) const {
  return LQtMeasureTextHeight(FindControlHandle(id), 0, text, width);
}

// Measures the text the control holds now, so set the text before asking.
int LWindow::MeasureStaticTextWidthPixels(int id) const {
  LStringLongTemplate<char> text;
  GetText(id, text);
  return MeasureTextWidth(id, text.GetText());
}

int LWindow::MeasureStaticTextHeightPixels(int id, int width) const {
  LStringLongTemplate<char> text;
  GetText(id, text);
  return MeasureTextHeight(id, text.GetText(), width);
}

int LWindow::MeasureTextHeight(int id, int width) const { return MeasureStaticTextHeightPixels(id, width); }

ControlRef LWindow::AddPaintControl(int id) { return _AddUserPane(id, _NextParkX(), kParkY, kParkW, 30); }
