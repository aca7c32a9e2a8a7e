/*
 * Edits a text caption and colour effects for a video, and builds the matching stages into its
 * source chain. The caption panel's controls write to a shared settings record and, while a source
 * is open, pass each change on to the overlay stage that draws the text. The enclosing panel shows
 * at most one of the two editors at a time, though both stages stay in the chain whichever is
 * shown. One lock guards the record and the overlay pointer, so dialog code and source opening or
 * closing do not cross.
 */
#include "app/effectpanel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/iconids.h"
#include "gui/widgets/fonts.h"

// Serves twice: as a static text below the controls when the caption panel is built with tips, and
// as the tool tip of the text field when EffectPanel builds it without them.
const char kCaptionTokensText[] =
    "Tips: Insert total time, current year, month, day, hour, minute or second by typing the following:\n"
    "%YYYY% = Current Year\n%MM% = Current Month\n%DD% = Current Day\n%HH% = Current Hour\n%MIN% = Current "
    "Minute\n%SS% = Current Second\n%time% = Time Spent Recording\n%timenoms% = Time Spent Recording (no "
    "milliseconds)";
// Command compares the field with this text, so the prompt itself is not stored as a caption.
const char kCaptionPrompt[] = "Type text caption here";

namespace {

constexpr char kFallbackFace[] = "Arial";

// "Arial", or the family drawn for it when it is not installed.
void DefaultFace(char* out) {
  // The buffer must hold 260 bytes. When the lookup fails, the plain name is used, so out is
  // filled either way.
  if (!LFontsGetDrawnFamily(kFallbackFace, out)) snprintf(out, 260, "%s", kFallbackFace);
}

// Numbers outside 0 to 2 fall back to 0 before the cast: 2 stays 2, 7 becomes 0.
LTextOverlaySource::VerticalAlign VAlign(int a) {
  return static_cast<LTextOverlaySource::VerticalAlign>(a == 1 || a == 2 ? a : 0);
}
LTextOverlaySource::HorizontalAlign HAlign(int a) {
  return static_cast<LTextOverlaySource::HorizontalAlign>(a == 1 || a == 2 ? a : 0);
}

}  // namespace

// ---- LCaptionEffectSettingPanel2

LCaptionEffectSettingPanel2::LCaptionEffectSettingPanel2(LVideoEffectsSettings& record,
                                                         LCaptionEffectSettingPanel2Notify* notify, bool tips)
    : LEmbeddedWindow(false, true, false),
      textPicker(record.text.crColor),
      backPicker(record.text.crBack),
      strokePicker(record.text.crBorder),
      brush(LGuiColorRef::GetSysControlBackgroundColor()),
      settings(record),
      pLock(&ownLock),
      bTips(tips),
      pNotify(notify),
      fontBold(16, true, false, false, "Times New Roman", false),
      fontItalic(16, false, false, true, "Times New Roman", false),
      fontUnderline(15, false, true, false, "Times New Roman", false) {}

bool LCaptionEffectSettingPanel2::IsSourceOpen() const {
  LLockGuard scope(*pLock);
  return pOverlay != nullptr;
}

// The overlay starts from the record as it stands, so edits made while no source was open take
// effect here. pOverlay and overlayStage refer to the same stage, one for its setters and one as
// the link in the chain, and are set and cleared together under the lock.
LVideoSource LCaptionEffectSettingPanel2::OpenSource(LVideoSource const& source) {
  LLockGuard scope(*pLock);
  pOverlay = LTextOverlaySource::OpenSource(source, settings.text, pNotify, true, false, LTextOverlaySource::ScrollNone);
  overlayStage = LVideoSource(pOverlay);
  return overlayStage;
}

void LCaptionEffectSettingPanel2::CloseSource() {
  LVideoSource old;
  {
    LLockGuard scope(*pLock);
    // The second handle keeps the stage alive while the members are cleared, so its release waits
    // until old goes out of scope.
    old = overlayStage;
    overlayStage = LVideoSource();
    pOverlay = nullptr;
  }  // the stage is released outside the lock
}

// The background counts 2 and the border 1, so both together give 3 and plain text gives 0.
unsigned char LCaptionEffectSettingPanel2::RenderMode() const {
  return static_cast<unsigned char>((settings.text.bBackground ? 2 : 0) + (settings.text.bBorder ? 1 : 0));
}

// Call with the lock held, as it reads the record and the overlay pointer. Without an open source
// it does nothing, since OpenSource hands the record to the new overlay anyway.
void LCaptionEffectSettingPanel2::SetOverlayFont() {
  if (!pOverlay) return;
  const LTextTitleEffectSettings& t = settings.text;
  const int height = static_cast<int>(static_cast<int64_t>(t.iHeightPercent) * pOverlay->vf.iHeight / 100);
  pOverlay->SetFont(height, t.Weight, t.Family, t.bUnderline, t.bItalic, t.szFace, t.bStrikeOut);
}

// Copies the record's colours into the pickers and then redraws them; the callers hold the lock.
void LCaptionEffectSettingPanel2::SetPickers() {
  textPicker.colColor = settings.text.crColor;
  backPicker.colColor = settings.text.crBack;
  strokePicker.colColor = settings.text.crBorder;
  textPicker.Update();
  backPicker.Update();
  strokePicker.Update();
}

void LCaptionEffectSettingPanel2::InitDialog() {
  dialogFont.CreateFromDialog(pParent ? pParent->hwndDlg : hwndDlg, 0, false, false);
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  AddStatic(kCapIdIntro,
            "You can add text to create a title or caption for your video. You can also adjust the alignment of "
            "your text using the buttons below.");
  if (bTips) AddStatic(kCapIdTips, kCaptionTokensText);
  LButtonFlags iconToggle;
  iconToggle.iStyle = 1;
  iconToggle.bToggle = 1;
  // Relies on the six alignment ids being consecutive and on the icons following in the same
  // order: the fourth id takes the fourth icon.
  for (int id = kCapIdAlignLeft; id <= kCapIdAlignBottom; ++id) {
    AddButton(id, "", iconToggle);
    SetButtonImageIcon(id, kIconAlignFirst + (id - kCapIdAlignLeft));
  }
  _AddInput(kCapIdText, LInputFlags{}, _NextParkX(), -300, 100);
  TextPromptSet(kCapIdText, kCaptionPrompt);
  // Edits reach Command under the field's own id, while the sliders and the font list below use
  // separate command numbers.
  HandleControlEvent(LFourCC("Edit"), kCapIdText, kCapIdText);
  AddStatic(kCapIdHeightLabel, "Height Percent:");
  AddHTrackBar(kCapIdHeight);
  // The slider ranges, 1 to 72 here and 0 to 20 for the margin, are matched by the checks on the
  // stored values further down; change them together.
  TBInit(kCapIdHeight, 1, 72);
  _HandleTBChange(kCapIdHeight, kCapCmdHeight, false);
  AddStatic(kCapIdMarginLabel, "Margin Percent:");
  AddHTrackBar(kCapIdMargin);
  TBInit(kCapIdMargin, 0, 20);
  _HandleTBChange(kCapIdMargin, kCapCmdMargin, false);
  AddPullDownList(kCapIdFont);
  for (LFontsInstalledIterator it; it.IsValid(); it.Next()) PDLAddString(kCapIdFont, it.GetFontName());
  HandleControlEvent(LFourCC("PDch"), kCapIdFont, kCapCmdFont);
  LButtonFlags toggle;
  toggle.bToggle = 1;
  AddButton(kCapIdBold, "B", toggle);
  AddButton(kCapIdItalic, "I", toggle);
  AddButton(kCapIdUnderline, "U", toggle);
  SetControlFont(kCapIdBold, fontBold);
  SetControlFont(kCapIdItalic, fontItalic);
  SetControlFont(kCapIdUnderline, fontUnderline);
  AddStatic(kCapIdTextColorLabel, "Text color:");
  AddPaintControl(kCapIdTextColor);
  textPicker.Init(*this, kCapIdTextColor);
  AddCheckBox(kCapIdBackground, "Background Color:");
  AddPaintControl(kCapIdBackColor);
  backPicker.Init(*this, kCapIdBackColor);
  AddCheckBox(kCapIdStroke, "Stroke Color:");
  AddPaintControl(kCapIdStrokeColor);
  strokePicker.Init(*this, kCapIdStrokeColor);
  // Colour choices come back through EvColorChanged and not through Command.
  for (LColorPickerControl* p : {&textPicker, &backPicker, &strokePicker}) p->pChangeObserver = this;
  AddButton(kCapIdReset, "Reset Defaults");
  static const ToolListItem kTips[] = {
      {kCapIdAlignLeft, "Align Left"},
      {kCapIdAlignCenter, "Align Horizontally to the Center"},
      {kCapIdAlignRight, "Align Right"},
      {kCapIdAlignTop, "Align Top"},
      {kCapIdAlignMiddle, "Align Vertically to the Center"},
      {kCapIdAlignBottom, "Align Bottom"},
      {kCapIdHeight, "Font Size"},
      {kCapIdMargin, "Margin Percentage"},
      {kCapIdTextColor, "Pick Text Color"},
      {kCapIdBackground, "Show Text Background"},
      {kCapIdBackColor, "Pick Text Background Color"},
      {kCapIdStroke, "Show Text Stroke"},
      {kCapIdStrokeColor, "Pick Text Stroke Color"},
      {kCapIdReset, "Reset Default Preset"},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);

  char face[260];
  DefaultFace(face);
  // A starting choice only: EnableControls at the end selects the stored family if the record
  // names one.
  PDLSetCurSel(kCapIdFont, face);
  int height, margin;
  {
    LLockGuard scope(*pLock);
    SetText(kCapIdText, settings.text.slText);
    SetCheck(kCapIdBackground, settings.text.bBackground);
    SetCheck(kCapIdStroke, settings.text.bBorder);
    // An unusable stored value is corrected in the record itself, so that slider and overlay
    // agree: a height of 0 or 80 becomes 10, and so does a margin of 25.
    if (settings.text.iHeightPercent < 1 || settings.text.iHeightPercent > 72) settings.text.iHeightPercent = 10;
    if (settings.text.iMarginPercent > 20) settings.text.iMarginPercent = 10;
    height = settings.text.iHeightPercent;
    margin = settings.text.iMarginPercent;
    SetPickers();
  }
  TBSetPosition(kCapIdHeight, height);
  TBSetPosition(kCapIdMargin, margin);
  EnableControls();
}

// Takes down the dialog side only; an open overlay stage stays until CloseSource.
void LCaptionEffectSettingPanel2::DestroyDialog() {
  for (LColorPickerControl* p : {&textPicker, &backPicker, &strokePicker}) p->DestroyPaintControl();
  PaintBackgroundDestroy(*this);
}

// Brings the controls in line with the record. It works on a copy, so the lock is held just for
// the copying and not while the controls are updated. Without a dialog there is nothing to do.
void LCaptionEffectSettingPanel2::EnableControls() {
  if (!hwndDlg) return;
  LTextTitleEffectSettings t;
  {
    LLockGuard scope(*pLock);
    t = settings.text;
  }
  char face[260];
  if (t.szFace[0])
    snprintf(face, sizeof face, "%s", t.szFace);
  else
    DefaultFace(face);
  PDLSetCurSel(kCapIdFont, face);
  // Only 700 counts as bold. Another weight, such as 600, shows as not bold and turns into 400 at
  // the next font command, which stores either 700 or 400.
  SetButtonCheck(kCapIdBold, t.Weight == 700);
  SetButtonCheck(kCapIdItalic, t.bItalic);
  SetButtonCheck(kCapIdUnderline, t.bUnderline);
  // A colour can be picked only while its check box is on.
  EnableControl(kCapIdBackColor, GetCheck(kCapIdBackground));
  EnableControl(kCapIdStrokeColor, GetCheck(kCapIdStroke));
  // Pressing one button and releasing the other two makes each group of three act as a single
  // choice. A value outside 0 to 2 leaves the buttons as they were, although the overlay treats it
  // as 0.
  if (t.hAlign >= 0 && t.hAlign <= 2)
    for (int i = 0; i < 3; ++i) SetButtonCheck(kCapIdAlignLeft + i, i == t.hAlign);
  if (t.vAlign >= 0 && t.vAlign <= 2)
    for (int i = 0; i < 3; ++i) SetButtonCheck(kCapIdAlignTop + i, i == t.vAlign);
}

// Handles the panel's commands under the lock: the new value goes from the control into the
// record, and from there to the overlay if one is open. The record is therefore complete even with
// no source.
void LCaptionEffectSettingPanel2::Command(int id, int) {
  LLockGuard scope(*pLock);
  LTextTitleEffectSettings& t = settings.text;
  switch (id) {
    case kCapIdAlignLeft:
    case kCapIdAlignCenter:
    case kCapIdAlignRight:
    case kCapIdAlignTop:
    case kCapIdAlignMiddle:
    case kCapIdAlignBottom:
      // The ids must run from the horizontal three to the vertical three. kCapIdAlignRight gives
      // hAlign 2, and kCapIdAlignTop gives vAlign 0.
      if (id <= kCapIdAlignRight)
        t.hAlign = id - kCapIdAlignLeft;
      else
        t.vAlign = id - kCapIdAlignTop;
      if (pOverlay) pOverlay->SetPosition(VAlign(t.vAlign), HAlign(t.hAlign));
      break;
    case kCapIdText: {
      LStringLongTemplate<char> text;
      GetText(kCapIdText, text);
      // Neither the prompt nor an unchanged text is passed on, so a repeated edit event costs the
      // overlay nothing.
      if (strcmp(text.GetText(), kCaptionPrompt) == 0 || strcmp(text.GetText(), t.slText.GetText()) == 0) break;
      if (pOverlay) {
        pOverlay->SetText(text.GetText());
        pOverlay->SetPosition(VAlign(t.vAlign), HAlign(t.hAlign));
      }
      t.slText = text.GetText();
      break;
    }
    case kCapCmdHeight:
      t.iHeightPercent = TBGetPosition(kCapIdHeight);
      SetOverlayFont();
      break;
    case kCapCmdMargin:
      t.iMarginPercent = TBGetPosition(kCapIdMargin);
      if (pOverlay) pOverlay->SetMargin(t.iMarginPercent, t.iMarginPercent);
      break;
    // The font is set as a whole, so a change to the family or to one style button reads all of
    // them again.
    case kCapCmdFont:
    case kCapIdBold:
    case kCapIdItalic:
    case kCapIdUnderline: {
      t.Weight = GetButtonCheck(kCapIdBold) ? 700 : 400;
      t.bItalic = GetButtonCheck(kCapIdItalic);
      t.bUnderline = GetButtonCheck(kCapIdUnderline);
      // If the list yields no text, the stored family becomes empty, which EnableControls shows as
      // the default face.
      char face[260] = "";
      PDLGetText(kCapIdFont, face);
      // Forces an end to the string, so the copy below cannot read past the buffer; that copy then
      // cuts the name to the size of the record's field.
      face[259] = 0;
      snprintf(t.szFace, sizeof t.szFace, "%s", face);
      SetOverlayFont();
      break;
    }
    case kCapIdBackground:
      t.bBackground = GetCheck(kCapIdBackground);
      if (pOverlay) {
        // The colour goes in ahead of the mode that makes it visible. RenderMode looks at both
        // flags, so the stroke keeps its state.
        pOverlay->SetColorBackground(t.crBack);
        pOverlay->SetRenderMode(RenderMode());
      }
      break;
    case kCapIdStroke:
      t.bBorder = GetCheck(kCapIdStroke);
      if (pOverlay) {
        pOverlay->SetColorBorder(t.crBorder);
        pOverlay->SetRenderMode(RenderMode());
      }
      break;
    case kCapIdReset:
      // The record is reset first because the controls, the pickers, RenderMode and SetOverlayFont
      // all take their values from it below.
      t.Reset();
      SetText(kCapIdText, t.slText);
      SetCheck(kCapIdBackground, t.bBackground);
      SetCheck(kCapIdStroke, t.bBorder);
      SetPickers();
      TBSetPosition(kCapIdHeight, t.iHeightPercent);
      TBSetPosition(kCapIdMargin, t.iMarginPercent);
      if (pOverlay) {
        pOverlay->SetText("");
        pOverlay->SetColorText(t.crColor);
        pOverlay->SetColorBackground(t.crBack);
        pOverlay->SetColorBorder(t.crBorder);
        pOverlay->SetRenderMode(RenderMode());
        pOverlay->SetPosition(VAlign(t.vAlign), HAlign(t.hAlign));
        SetOverlayFont();
        pOverlay->SetMargin(t.iMarginPercent, t.iMarginPercent);
      }
      break;
    default:
      break;
  }
}

// The picker is recognised by its control handle. The last branch takes whatever is not text or
// background as the stroke, so a fourth picker with this observer would need a branch of its own.
void LCaptionEffectSettingPanel2::EvColorChanged(OpaqueControlRef* control) {
  LLockGuard scope(*pLock);
  LTextTitleEffectSettings& t = settings.text;
  if (control == FindControlHandle(kCapIdTextColor)) {
    t.crColor = textPicker.colColor;
    if (pOverlay) pOverlay->SetColorText(t.crColor);
  } else if (control == FindControlHandle(kCapIdBackColor)) {
    t.crBack = backPicker.colColor;
    if (pOverlay) pOverlay->SetColorBackground(t.crBack);
  } else {
    t.crBorder = strokePicker.colColor;
    if (pOverlay) pOverlay->SetColorBorder(t.crBorder);
  }
}

// Runs the edit command itself, so record and overlay follow at once. Should the field also report
// the change, the second pass finds the text equal and stops. A null text is taken as empty.
void LCaptionEffectSettingPanel2::SetCaptionText(const char* text) {
  SetText(kCapIdText, text ? text : "");
  Command(kCapIdText, 0);
}

void LCaptionEffectSettingPanel2::LayoutControls(int x, int y, int w, int h) {
  const int introHeight = MeasureStaticTextHeightPixels(kCapIdIntro, w - 20);
  // The rows below hang on the bottom edge of the intro, whose height depends on the width: with y
  // at 0 and an intro of 30 pixels, r is 40 and the alignment buttons start at 50.
  const int r = 10 + introHeight;
  MoveControlPixels(kCapIdIntro, x + 10, y + 10, w - 20, introHeight);
  const int row1 = y + r + 10;
  for (int i = 0; i < 3; ++i) {
    // Buttons are 40 wide with a gap of 4. The right group starts at w - 138, so its third button
    // ends at w - 10.
    MoveControlPixels(kCapIdAlignLeft + i, x + 10 + 44 * i, row1, 40, 20);
    MoveControlPixels(kCapIdAlignTop + i, w - 138 + 44 * i, row1, 40, 20);
  }
  MoveControlPixels(kCapIdText, 10, y + r + 40, w - 20, 20);
  // The wider label sets the column for both sliders: at 90 pixels they start at 110 and, being w
  // - 120 wide, end at w - 10.
  const int lw = std::max(MeasureStaticTextWidthPixels(kCapIdHeightLabel), MeasureStaticTextWidthPixels(kCapIdMarginLabel));
  MoveControlPixels(kCapIdHeightLabel, 10, y + r + 70, lw, 20);
  MoveControlPixels(kCapIdHeight, 20 + lw, y + r + 70, w - lw - 30, 36);
  MoveControlPixels(kCapIdMarginLabel, 10, y + r + 116, lw, 20);
  MoveControlPixels(kCapIdMargin, 20 + lw, y + r + 116, w - lw - 30, 36);
  MoveControlPixels(kCapIdFont, 10, y + r + 162, w - 20, 20);
  for (int i = 0; i < 3; ++i) MoveControlPixels(kCapIdBold + i, w - 138 + 44 * i, y + r + 192, 40, 20);
  const int rows[3][2] = {{kCapIdTextColorLabel, kCapIdTextColor},
                          {kCapIdBackground, kCapIdBackColor},
                          {kCapIdStroke, kCapIdStrokeColor}};
  for (int i = 0; i < 3; ++i) {
    // The label ends at w - 74 and the colour field spans w - 64 to w - 10, which leaves 10 pixels
    // between them.
    MoveControlPixels(rows[i][0], 10, y + r + 222 + 30 * i, w - 84, 20);
    MoveControlPixels(rows[i][1], w - 64, y + r + 222 + 30 * i, 54, 20);
  }
  MoveControlPixels(kCapIdReset, 10, y + r + 312, w - 20, 20);
  if (bTips) MoveControlPixels(kCapIdTips, 10, y + r + 342, w - 20, 194);
  // The two y terms cancel when y is negative, so a shifted page keeps its height: with r at 40
  // and no tips, both y = 0 and y = -50 give 392. A new row must be added to these totals too.
  iContentHeight = y + r + (bTips ? 546 : 342) + (y < 0 ? -y : y) + 10;
  // The content fills the page when it is shorter, so the background covers it.
  SetContentSize(w, std::max(iContentHeight, h));
}

// ---- EffectPanel

EffectPanel::EffectPanel(LCaptionEffectSettingPanel2Notify& notify)
    : LEmbeddedWindow(false, false, false),
      colourPanel(settings, false),
      captionPanel(settings, &notify, false),
      brush(LGuiColorRef::GetSysControlBackgroundColor()) {
  // Both panels work on the same settings record, so they must share one lock; it is put in place
  // before a dialog or source is opened.
  colourPanel.pLock = &lock;
  captionPanel.pLock = &lock;
  captionIcon.LoadFromResource(kPictureCaptionEffect);
  colourIcon.LoadFromResource(kPictureColourEffect);
}

void EffectPanel::InitDialog() {
  headingFont.CreateFromDialog(pParent ? pParent->hwndDlg : hwndDlg, 1, true, false);
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  AddPaintControl(kEffIdIcon);
  icon.Init(*this, kEffIdIcon);
  icon.SetBitmap(captionIcon);
  icon.SetTransparent();
  AddStatic(kEffIdHeading, "Color and Video Effects");
  SetControlFont(kEffIdHeading, headingFont);
  captionPanel.Init(*this);
  colourPanel.Init(*this);
  // Must follow the caption panel's Init, which creates the text field whose handle is looked up
  // here.
  captionPanel.UpdateTool(captionPanel.FindControlHandle(kCapIdText), kCaptionTokensText, nullptr, nullptr, 0);
  ShowControls();
}

void EffectPanel::DestroyDialog() {
  {
    // The lock covers the saving alone and is free again before the panels are torn down.
    LLockGuard scope(lock);
    settings.SaveAsDefaultSettings();
  }
  captionPanel.Destroy();
  colourPanel.Destroy();
  icon.DestroyPaintControl();
  PaintBackgroundDestroy(*this);
}

void EffectPanel::EnableControls() {
  if (captionPanel.hwndDlg) captionPanel.EnableControls();
  if (colourPanel.hwndDlg) colourPanel.EnableControls();
}

void EffectPanel::LayoutControls(int x, int y, int w, int h) {
  MoveControlPixels(kEffIdIcon, x + 20, y + 10, 24, 24);
  // Ends 10 pixels inside the panel's right edge.
  MoveControlPixels(kEffIdHeading, x + 54, y + 13, w - 64, 21);
  // With neither effect on, the colour panel is the one placed, which does not show because
  // ShowControls keeps both hidden.
  LEmbeddedWindow& shown = bCaption ? static_cast<LEmbeddedWindow&>(captionPanel) : colourPanel;
  shown.MovePixels(x + 10, y + 34, w - 20, h - 34);
}

// Makes the window match the two flags. With both off, the icon and heading are hidden, so the
// heading text chosen then does not matter.
void EffectPanel::ShowControls() {
  captionPanel.ShowWindow(bCaption);
  colourPanel.ShowWindow(bColour);
  if (bCaption)
    icon.SetBitmap(captionIcon);
  else if (bColour)
    icon.SetBitmap(colourIcon);
  ShowControl(kEffIdIcon, bCaption || bColour);
  SetStaticText(kEffIdHeading, bCaption ? "Text Caption" : "Color and Video Effects");
  ShowControl(kEffIdHeading, bCaption || bColour);
}

// Changes the state without touching the display, so a toggle can switch effects and refresh once.
// Callers must follow with ShowControls and RelayoutWindow.
void EffectPanel::_HideEffect() {
  if (bCaption) captionPanel.Save();
  // The colour editor edits the record itself: nothing to copy back.
  bCaption = bColour = false;
}

void EffectPanel::HideEffect() {
  _HideEffect();
  ShowControls();
  RelayoutWindow();
}

void EffectPanel::ToggleCaptionEffect() {
  if (!bCaption) {
    // Clears the other effect before this one is switched on, which keeps at most one flag set. A
    // second press only hides.
    _HideEffect();
    bCaption = true;
  } else {
    _HideEffect();
  }
  // Controls are refreshed from the record before the panel appears.
  EnableControls();
  ShowControls();
  RelayoutWindow();
}

void EffectPanel::ToggleColorEffect() {
  if (!bColour) {
    _HideEffect();
    bColour = true;
  } else {
    _HideEffect();
  }
  EnableControls();
  ShowControls();
  RelayoutWindow();
}

// The chain runs from the source through the colour stage to the caption, so the colour effects do
// not alter the text. The previous stages are closed first.
LVideoSource EffectPanel::OpenSource(LVideoSource const& source) {
  CloseSource();
  LVideoSource coloured = colourPanel.OpenSource(source);
  // With no colour stage, the caption goes straight onto the source.
  if (LVideoSourceIsEmpty(coloured)) coloured = source;
  return captionPanel.OpenSource(coloured);
}

// Also runs with nothing open, because OpenSource calls it first.
void EffectPanel::CloseSource() {
  colourPanel.CloseSource();
  captionPanel.CloseSource();
}

// Reaches the colour stage only; the caption panel is not told.
void EffectPanel::EnableLiveSource(bool on) { colourPanel.EnableLiveSource(on); }
