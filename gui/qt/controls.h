#pragma once
// The control kinds beyond the first few of view.h: buttons of every kind,
// radio buttons and groups, group boxes, lines, icons and pictures, scroll
// views, pop-up lists, combo boxes and edit fields, and the measuring of
// texts in a control's font. Titles and values go through view.h's
// LQtSetControlTitle / LQtGetControlValue and their kin. Main thread only.
#include <cstdint>
#include <string>

#include "base/gen/stringlong.h"
#include "gui/qt/types.h"

enum : uint32_t {
  kControlKindBevelButton = LFourCC("bevl"),
  kControlKindRoundButton = LFourCC("rndb"),
  kControlKindRadioButton = LFourCC("rdio"),
  kControlKindGroupBox = LFourCC("grpb"),
  kControlKindSeparator = LFourCC("sepa"),
  kControlKindIcon = LFourCC("icon"),
  kControlKindImageView = LFourCC("imag"),
  kControlKindScrollView = LFourCC("scrl"),
  kControlKindPopupButton = LFourCC("popb"),
  kControlKindComboBox = LFourCC("cbbx"),
  kControlKindEditUnicodeText = LFourCC("eutx"),
  kControlKindTextView = LFourCC("hitx"),
};

// Events of these views, to the view's handlers then along the chain; the
// direct object is the view.
enum : uint32_t {
  kEventClassTextField = LFourCC("txfd"),
  // A user change of an edit field (typing, paste, drop, cut, undo), before it
  // is made, with the whole text it would give: taking it refuses the change.
  kEventTextShouldChangeInRange = 3,
  // After a user change of an edit field or of a combo box's text.
  kEventTextDidChange = 4,
  // Return or the focus leaving a combo box's text.
  kEventTextAccepted = 2,
};
enum : uint32_t {
  // The user chose an item of a pop-up list or of a combo box's list.
  kEventControlValueFieldChanged = 151,
  // A list opened (part 1) or closed (part 0).
  kEventControlHiliteChanged = 160,
};
enum : uint32_t {
  kEventParamProposedText = LFourCC("ptxt"),  // UTF-8 bytes without a terminator
  kEventParamCurrentText = LFourCC("ctxt"),   // the text before the change, the same way
};

// Bevel buttons: a tool button; toggling ones keep their state. below puts the
// text under the icon, otherwise right of it.
ControlRef LQtCreateBevelButton(ControlRef parent, const LQtRect& frame, const char* title, bool toggle, bool below);
// A round button showing the style's help icon.
ControlRef LQtCreateHelpButton(ControlRef parent, const LQtRect& frame);
// A radio button. Inside a radio group view the group keeps one checked;
// otherwise nothing unchecks the others.
ControlRef LQtCreateRadioButton(ControlRef parent, const LQtRect& frame, const char* title);
ControlRef LQtCreateGroupBox(ControlRef parent, const LQtRect& frame, const char* title);
ControlRef LQtCreateSeparator(ControlRef parent, const LQtRect& frame);
ControlRef LQtCreateIconView(ControlRef parent, const LQtRect& frame);
ControlRef LQtCreateImageView(ControlRef parent, const LQtRect& frame);
// A scroll view; the view embedded in it fills it.
ControlRef LQtCreateScrollView(ControlRef parent, const LQtRect& frame, bool hBar, bool vBar);
// A fixed list: value = 1-based item, 0 = none; separators count as items.
ControlRef LQtCreatePopupButton(ControlRef parent, const LQtRect& frame);
// An editable list: the title is the typed text.
ControlRef LQtCreateComboBox(ControlRef parent, const LQtRect& frame);
ControlRef LQtCreateEditText(ControlRef parent, const LQtRect& frame, bool password);
ControlRef LQtCreateTextView(ControlRef parent, const LQtRect& frame, bool rich, bool hBar, bool vBar,
                             bool singleLine);

// Static texts: alignment 0 left, 1 centre, 2 right; truncation 0 wrapped,
// 1 one line cut in the middle, 2 one line cut at the end.
void LQtSetStaticTextStyle(ControlRef control, int32_t alignment, int32_t truncation);
// Theme fonts: 0 system, 1 small system, 2 small emphasised, 4 emphasised.
void LQtSetControlThemeFont(ControlRef control, int32_t themeFont);
int32_t LQtGetControlThemeFont(ControlRef control);
// Pixel size and colour (0xRRGGBB) of the control's font; size 0 keeps it.
void LQtSetControlFontSize(ControlRef control, int32_t pixels);
void LQtSetControlTextColor(ControlRef control, uint32_t rgb);
// Whether the control's font had its size set.
bool LQtGetControlFontSize(ControlRef control, int32_t& pixels);

// A control's own font: face (null or empty: the system face), pixel size
// (0 keeps it), faces, and a text colour (0xRRGGBB) when hasColour.
void LQtSetControlFontStyle(ControlRef control, const char* face, int32_t pixels, bool bold, bool italic,
                            bool underline, bool hasColour, uint32_t rgb);
// False when the control's font had no size set; the rest is answered either way.
bool LQtGetControlFontStyle(ControlRef control, int32_t& pixels, bool& bold, bool& italic, bool& underline,
                            bool& hasColour, uint32_t& rgb);

// A picture from rows of premultiplied 32-bit pixels (0xAARRGGBB words):
// a button's icon (fitted to it), an icon view's (fitted) or an image view's
// picture (as it is). False for other kinds.
bool LQtSetControlPicture(ControlRef control, const unsigned char* rows, int32_t width, int32_t height,
                          int32_t stride);

// Text measured in the control's font (the theme font when control is null):
// width of one line; height wrapped at width when width >= 1.
int32_t LQtMeasureTextWidth(ControlRef control, int32_t themeFont, const char* text);
int32_t LQtMeasureTextHeight(ControlRef control, int32_t themeFont, const char* text, int32_t width);

// Pop-up lists and combo boxes. Positions are 0-based.
int32_t LQtListAppendItem(ControlRef control, const char* text);  // position, -1 on failure
bool LQtListInsertItem(ControlRef control, int32_t position, const char* text);
bool LQtListAppendSeparator(ControlRef control);
uint32_t LQtListCountItems(ControlRef control);
bool LQtListIsSeparator(ControlRef control, int32_t position);
bool LQtListRemoveItem(ControlRef control, int32_t position);
void LQtListClear(ControlRef control);
bool LQtListGetItemText(ControlRef control, int32_t position, char* out, uint32_t size);
bool LQtListSetItemData(ControlRef control, int32_t position, uint32_t data);
bool LQtListGetItemData(ControlRef control, int32_t position, uint32_t& data);
// The menu id a pop-up list carries.
void LQtSetPopupMenuID(ControlRef control, int32_t id);
int32_t LQtGetPopupMenuID(ControlRef control);

// Edit fields (and a combo box's text). Offsets are UTF-8 bytes.
bool LQtSetTextReadOnly(ControlRef control, bool readOnly);
bool LQtIsTextReadOnly(ControlRef control);
bool LQtGetTextSelection(ControlRef control, uint32_t& start, uint32_t& end);
bool LQtSetTextSelection(ControlRef control, uint32_t start, uint32_t end);
// Grey text shown while the field is empty.
bool LQtSetTextPlaceholder(ControlRef control, const char* text);
bool LQtTextCut(ControlRef control);
bool LQtTextCopy(ControlRef control);
bool LQtTextPaste(ControlRef control);
bool LQtTextSelectAll(ControlRef control);
// Left and right margins of a text view; alignment 0 left, 1 centre, 2 right.
bool LQtSetTextMargins(ControlRef control, int32_t left, int32_t right);
bool LQtSetTextAlignment(ControlRef control, int32_t alignment);
bool LQtIsMultiLineText(ControlRef control);

// The whole title or text of a control, UTF-8; empty when it has none.
bool LQtGetControlText(ControlRef control, LStringLongTemplate<char>& out);

// The system clipboard, plain text in UTF-8.
bool LQtClipboardSetText(const char* text);
// Empty when the clipboard holds no text.
bool LQtClipboardGetText(LStringLongTemplate<char>& out);
bool LQtClipboardHasText();
bool LQtClipboardHasRTF();
// Typed data by MIME type. Clear takes the clipboard with nothing on it; each
// set adds a type to what this program put there.
// False before the application is made.
bool LQtClipboardAvailable();
bool LQtClipboardClear();
bool LQtClipboardSetData(const char* mime, const unsigned char* data, unsigned long size);
// False when the clipboard has no data of the type.
bool LQtClipboardGetData(const char* mime, std::string* out);

// A bevel button reports its press and its release to the routine instead of
// a hit. Main thread only; false for other views.
typedef void (*LQtButtonTrackProc)(ControlRef button, bool down, void* user);
bool LQtSetButtonTrackProc(ControlRef button, LQtButtonTrackProc proc, void* user);
