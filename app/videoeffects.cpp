/*
 * Keeps the picture effects in the user settings and lets a panel change them while a chain of
 * stages shows the result. OpenSource puts five stages on a source, in the order black and white,
 * negative, sepia, brightness-contrast-gamma and flip, and hands back the last one. Command copies
 * the controls into the shared record and from there into the open stages, so an edit needs no new
 * chain. The window and the thread that opens the source both touch the record and the stage
 * pointers, which is why pLock is held around them. CloseSource has to come before a second
 * OpenSource.
 */
#include "app/videoeffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/gen/settings.h"
#include "gui/qt/property.h"

namespace {

constexpr char kSection[] = "VideoEffects";

// Gamma is stored and shown on the slider in whole hundredths. Rounding matters because 1.15 *
// 100.0 comes out just below 115, and a plain cast would turn it into 114.
int GammaToInt(double gamma) { return static_cast<int>(std::lround(gamma * 100.0)); }

}  // namespace

// ---- the settings record

LColorEffectsSettings::LColorEffectsSettings()
    : effect(LUserSettingGet<int>(kSection, "ColorEffect", 0)),
      enabled(LUserSettingGet<bool>(kSection, "ColorEffectEnabled", false)) {}

void LColorEffectsSettings::SaveAsDefaultSettings() const {
  LUserSettingSet<bool>(kSection, "ColorEffectEnabled", enabled);
  LUserSettingSet<int>(kSection, "ColorEffect", effect);
}

// The stored gamma is a whole number of hundredths, so the default 100 is read as 1.0 and 250 as
// 2.5. It must match GammaToInt, which writes it.
LBCGEffectsSettings::LBCGEffectsSettings()
    : brightness(LUserSettingGet<int>(kSection, "Brightness", 0)),
      contrast(LUserSettingGet<int>(kSection, "Contrast", 0)),
      gamma(LUserSettingGet<int>(kSection, "Gamma", 100) / 100.0) {}

void LBCGEffectsSettings::SaveAsDefaultSettings() const {
  LUserSettingSet<int>(kSection, "Brightness", brightness);
  LUserSettingSet<int>(kSection, "Contrast", contrast);
  LUserSettingSet<int>(kSection, "Gamma", GammaToInt(gamma));
}

void LBCGEffectsSettings::FillEffectObject(LImageProcessBCGBase& processor) const {
  processor.UpdateSettings(brightness, contrast, gamma);
}

LFlipEffectSettings::LFlipEffectSettings()
    : horizontal(LUserSettingGet<bool>(kSection, "FlipHorizontally", false)),
      vertical(LUserSettingGet<bool>(kSection, "FlipVertically", false)) {}

void LFlipEffectSettings::SaveAsDefaultSettings() const {
  LUserSettingSet<bool>(kSection, "FlipHorizontally", horizontal);
  LUserSettingSet<bool>(kSection, "FlipVertically", vertical);
}

// The caption settings take the section name as an argument, so they land beside the other three
// parts.
void LVideoEffectsSettings::SaveAsDefaultSettings() const {
  color.SaveAsDefaultSettings();
  bcg.SaveAsDefaultSettings();
  text.SaveAsDefaultSettings(kSection);
  flip.SaveAsDefaultSettings();
}

// An error source with any other code does not count as empty. The cast is tested first, so the
// code is asked only of an error source.
bool LVideoSourceIsEmpty(LVideoSource const& source) {
  return dynamic_cast<LVideoSourceError*>(source.Get()) != nullptr &&
         source->GetErrorCode() == LVIDEO_ERROR_EMPTY;
}

// ---- the colour effect panel

LColorEffectSettingPanel::LColorEffectSettingPanel(LVideoEffectsSettings& record, bool frame)
    : LEmbeddedWindow(false, false, false),
      settings(record),
      pLock(&ownLock),
      bFrame(frame),
      brush(frame ? LGuiColorRef(0xFFFF, 0xFFFF, 0xFFFF) : LGuiColorRef::GetSysControlBackgroundColor()) {}

// pFlip is the last stage built and is cleared together with the others, so under the lock it
// stands for the whole chain.
bool LColorEffectSettingPanel::IsSourceOpen() const {
  LLockGuard scope(*pLock);
  return pFlip != nullptr;
}

// Each stage is held twice: the handle keeps it alive, and the raw pointer reaches its processor
// and bEnabled. Each stage is built on the handle of the one before, so the order of these lines
// is the order of processing.
LVideoSource LColorEffectSettingPanel::OpenSource(LVideoSource const& source) {
  LLockGuard scope(*pLock);
  if (pFlip) return LVideoSource();
  pBW = new LImgProSimpleSource<LImageProcessBlackAndWhite>(source);
  bw = LVideoSource(pBW);
  pNegative = new LImgProSimpleSource<LImgProNegative>(bw);
  negative = LVideoSource(pNegative);
  pSepia = new LImgProSimpleSource<LImageProcessSepia>(negative);
  pSepia->processor.dFactor = 1.0;
  sepia = LVideoSource(pSepia);
  pBCG = new LImgProSimpleSource<LImgProBCG>(sepia);
  bcgStage = LVideoSource(pBCG);
  pFlip = new LImgProSimpleSource<LImgProFlip>(bcgStage);
  flipStage = LVideoSource(pFlip);
  // A new chain takes the record whatever the live flag says.
  const bool live = bLiveSource;
  // Both setup methods return early while the flag is false, which would leave the new stages
  // without the record's filter and flip. It is therefore raised for these two calls and then put
  // back. The brightness stage has no such test and is filled directly.
  bLiveSource = true;
  SetupColorEffects();
  SetupFlipEffects();
  bLiveSource = live;
  settings.bcg.FillEffectObject(pBCG->processor);
  return flipStage;
}

// The local handles take over the references, so clearing the members does not destroy a stage
// while the lock is held. Handles and raw pointers are cleared in one locked block, so Command
// sees either a whole chain or none.
void LColorEffectSettingPanel::CloseSource() {
  LVideoSource a, b, c, d, e;
  {
    LLockGuard scope(*pLock);
    a = bw, b = negative, c = sepia, d = bcgStage, e = flipStage;
    bw = negative = sepia = bcgStage = flipStage = LVideoSource();
    pBW = nullptr;
    pNegative = nullptr;
    pSepia = nullptr;
    pBCG = nullptr;
    pFlip = nullptr;
  }  // the stages are released outside the lock
}

// Without a window only the flag is kept, and InitDialog applies it when it calls EnableControls.
// The stages are not refreshed here.
void LColorEffectSettingPanel::EnableLiveSource(bool on) {
  bLiveSource = on;
  if (hwndDlg) EnableControls();
}

// At most one filter is on: with enabled set and effect 2, only the negative stage runs, and with
// enabled false or effect 0 all three are off. Testing pBW is enough because the stage pointers
// are set and cleared together. The caller holds the lock.
void LColorEffectSettingPanel::SetupColorEffects() {
  if (!bLiveSource || !pBW) return;
  const bool on = settings.color.enabled;
  const int effect = settings.color.effect;
  pBW->bEnabled = on && effect == 1;
  pNegative->bEnabled = on && effect == 2;
  pSepia->bEnabled = on && effect == 3;
}

// The mode is written before the stage is switched on, so a stage being enabled already has its
// direction. Both boxes ticked give 3, none gives 0, which turns the stage off.
void LColorEffectSettingPanel::SetupFlipEffects() {
  if (!bLiveSource || !pFlip) return;
  const int mode = settings.flip.Mode();
  pFlip->processor.iMode = mode;
  pFlip->bEnabled = mode != 0;
}

// The texts are read back from the sliders, not from the record, so they match what the user sees.
// A gamma position of 150 is shown as "1.50".
void LColorEffectSettingPanel::SetValueTexts() {
  char text[32];
  snprintf(text, sizeof text, "%d", TBGetPosition(kColIdBrightness));
  SetStaticText(kColIdBrightnessValue, text);
  snprintf(text, sizeof text, "%d", TBGetPosition(kColIdContrast));
  SetStaticText(kColIdContrastValue, text);
  snprintf(text, sizeof text, "%.2f", TBGetPosition(kColIdGamma) / 100.0);
  SetStaticText(kColIdGammaValue, text);
}

void LColorEffectSettingPanel::InitDialog() {
  PaintBackgroundInit(*this);
  SetBackgroundBrush(brush);
  LStaticFlags wrap;
  AddStatic(kColIdIntro,
            "You can adjust the color settings of your video by dragging the sliders left or right. You can also "
            "apply filters to your video.",
            wrap);
  // The gamma limits are hundredths like the stored value, so the slider covers 0.10 to 5.00.
  struct Row {
    int label, bar, value;
    const char* text;
    int min, max, command;
  } const rows[] = {{kColIdBrightnessLabel, kColIdBrightness, kColIdBrightnessValue, "Brightness:", -255, 255,
                     kColCmdBrightness},
                    {kColIdContrastLabel, kColIdContrast, kColIdContrastValue, "Contrast:", -100, 100, kColCmdContrast},
                    {kColIdGammaLabel, kColIdGamma, kColIdGammaValue, "Gamma:", 10, 500, kColCmdGamma}};
  for (const Row& r : rows) {
    AddStatic(r.label, r.text);
    AddHTrackBar(r.bar);
    TBInit(r.bar, r.min, r.max);
    // Each slider reports under a command id of its own, distinct from its control id; Command
    // switches on that id.
    _HandleTBChange(r.bar, r.command, false);
    AddStatic(r.value, "0");
  }
  AddCheckBox(kColIdApplyFilter, "Apply Filter");
  AddPullDownList(kColIdFilter);
  static const char* const kFilters[] = {"Black and White", "Negative", "Sepia", nullptr};
  PDLFill(kColIdFilter, kFilters);
  // A new choice in the list reaches Command under the list's own id, where it shares a case with
  // the check box.
  HandleControlEvent(LFourCC("PDch"), kColIdFilter, kColIdFilter);
  AddButton(kColIdReset, "Reset Defaults");
  AddCheckBox(kColIdFlipH, "Flip Horizontally");
  AddCheckBox(kColIdFlipV, "Flip Vertically");
  static const ToolListItem kTips[] = {
      {kColIdBrightness, "Default is zero, lower is darker, higher is brighter"},
      {kColIdContrast, "Default is zero, lower is less contrast, higher is more"},
      {kColIdGamma, "Default is one, lower is less gamma, higher is more"},
      {kColIdApplyFilter, "Apply the below video filter"},
      {kColIdFilter, "Select the filter to apply"},
      {kColIdReset, "Reset to default settings"},
      {kColIdFlipH, "Flip the left and right of the video"},
      {kColIdFlipV, "Flip the top and bottom of the video"},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);

  int brightness, contrast;
  double gamma;
  {
    // With a chain open, the sliders take the processor's values, which are clamped and are the
    // ones in effect; otherwise they take the record's. The lock covers only the reading.
    LLockGuard scope(*pLock);
    if (pBCG) {
      const LImageProcessBCGBase::Values v = pBCG->processor.GetValues();
      brightness = v.brightness, contrast = v.contrast, gamma = v.gamma;
    } else {
      brightness = settings.bcg.brightness, contrast = settings.bcg.contrast, gamma = settings.bcg.gamma;
    }
  }
  TBSetPosition(kColIdBrightness, brightness);
  TBSetPosition(kColIdContrast, contrast);
  TBSetPosition(kColIdGamma, GammaToInt(gamma));
  SetValueTexts();
  SetCheck(kColIdApplyFilter, settings.color.enabled);
  SetCheck(kColIdFlipH, settings.flip.horizontal);
  SetCheck(kColIdFlipV, settings.flip.vertical);
  // The record counts filters from 1 and the list from 0, so effect 3 selects entry 2, "Sepia".
  // Effect 0 has no entry and shows the first one, while the record stays at 0.
  PDLSetCurSel(kColIdFilter, settings.color.effect > 0 ? settings.color.effect - 1 : 0);
  EnableControls();
}

void LColorEffectSettingPanel::DestroyDialog() { PaintBackgroundDestroy(*this); }

void LColorEffectSettingPanel::EnableControls() {
  const bool live = bLiveSource;
  // This range of ids also contains the filter list, so the next line must follow it to narrow the
  // list's state. The two flip boxes have ids outside the range.
  EnableControlRange(kColIdBrightness, kColIdReset, live);
  EnableControl(kColIdFilter, live && GetCheck(kColIdApplyFilter));
  EnableControl(kColIdFlipH, live);
  EnableControl(kColIdFlipV, live);
}

// The lock is held throughout, so the chain cannot be opened or closed between a change to the
// record and its use in a stage. An unknown id leaves before the value texts are renewed.
void LColorEffectSettingPanel::Command(int id, int) {
  LLockGuard scope(*pLock);
  switch (id) {
    case kColCmdBrightness:
      settings.bcg.brightness = TBGetPosition(kColIdBrightness);
      if (pBCG) settings.bcg.FillEffectObject(pBCG->processor);
      break;
    case kColCmdContrast:
      settings.bcg.contrast = TBGetPosition(kColIdContrast);
      if (pBCG) settings.bcg.FillEffectObject(pBCG->processor);
      break;
    case kColCmdGamma:
      settings.bcg.gamma = TBGetPosition(kColIdGamma) / 100.0;
      if (pBCG) settings.bcg.FillEffectObject(pBCG->processor);
      break;
    // Box and list are read together, whichever changed. Ticking the box after a reset therefore
    // turns effect 0 into 1, the list's first entry. Unticking keeps the chosen number and clears
    // only enabled.
    case kColIdApplyFilter:
    case kColIdFilter:
      settings.color.enabled = GetCheck(kColIdApplyFilter);
      settings.color.effect = PDLGetCurSel(kColIdFilter) + 1;
      SetupColorEffects();
      break;
    case kColIdFlipH:
    case kColIdFlipV:
      settings.flip.horizontal = GetCheck(kColIdFlipH);
      settings.flip.vertical = GetCheck(kColIdFlipV);
      SetupFlipEffects();
      break;
    // Record and controls must both be reset, because later commands read the controls again: a
    // box left ticked would bring the filter back. One FillEffectObject call carries all three
    // values.
    case kColIdReset:
      settings.bcg.brightness = 0;
      settings.bcg.contrast = 0;
      settings.bcg.gamma = 1.0;
      TBSetPosition(kColIdBrightness, 0);
      TBSetPosition(kColIdContrast, 0);
      TBSetPosition(kColIdGamma, 100);
      if (pBCG) settings.bcg.FillEffectObject(pBCG->processor);
      settings.color.effect = 0;
      settings.color.enabled = false;
      SetCheck(kColIdApplyFilter, false);
      PDLSetCurSel(kColIdFilter, 0);
      SetupColorEffects();
      settings.flip.horizontal = settings.flip.vertical = false;
      SetCheck(kColIdFlipH, false);
      SetCheck(kColIdFlipV, false);
      SetupFlipEffects();
      break;
    default:
      return;
  }
  SetValueTexts();
}

void LColorEffectSettingPanel::LayoutControls(int x, int y, int width, int) {
  // The intro wraps, so its height depends on the panel width and must be measured before anything
  // below it is placed.
  const int introHeight = MeasureStaticTextHeightPixels(kColIdIntro, width - 20);
  MoveControlPixels(kColIdIntro, x + 10, y + 10, width - 20, introHeight);
  // The generous width keeps the sample on one line, so this is the height of a single line.
  const int line = MeasureStaticTextHeightPixels("Gamma:", 1000);
  const int rowHeight = 2 * line;
  int row = y + 10 + introHeight + 20;
  static const int kRows[3][3] = {{kColIdBrightnessLabel, kColIdBrightness, kColIdBrightnessValue},
                                  {kColIdContrastLabel, kColIdContrast, kColIdContrastValue},
                                  {kColIdGammaLabel, kColIdGamma, kColIdGammaValue}};
  for (const auto& ids : kRows) {
    // 88 wide: the bar starts at 104.
    MoveControlPixels(ids[0], x + 16, row, 88, rowHeight);
    // The bar ends 4 pixels before the value column: at width 300 it runs from 104 to 254, and the
    // value starts at 258.
    MoveControlPixels(ids[1], x + 104, row - 3, width - 150, rowHeight + 3);
    MoveControlPixels(ids[2], x + width - 42, row, 40, rowHeight);
    row += rowHeight + 10;
  }
  // The loop has already moved past the last slider, so this second step leaves an empty row
  // before the filter controls.
  row += rowHeight + 10;
  const int boxWidth = MeasureCheckBoxWidthPixels(kColIdApplyFilter);
  MoveControlPixels(kColIdApplyFilter, x + 10, row, boxWidth, 20);
  // The list fills what the check box leaves, up to 10 pixels from the right edge. With a box of
  // 100 in a width of 300 it starts at 120 and is 170 wide. A narrow panel would give a negative
  // width, hence the lower bound of 0.
  MoveControlPixels(kColIdFilter, x + boxWidth + 20, row - 2, std::max(0, width - 10 - (boxWidth + 20)), 24);
  row += rowHeight + 10;
  MoveControlPixels(kColIdFlipH, x + 10, row, width - 20, 20);
  row += rowHeight + 10;
  MoveControlPixels(kColIdFlipV, x + 10, row, width - 20, 20);
  row += rowHeight + 10;
  MoveControlPixels(kColIdReset, x + 10, row, width - 20, 20);
  // The last control is 20 high and gets 30 below it. Subtracting y makes the height independent
  // of where the panel starts.
  iContentHeight = row + 20 + 30 - y;
}

void LColorEffectSettingPanel::PaintBackground(LPaintContext& ctx) {
  if (!bFrame) return;
  int w = 0, h = 0;
  GetClientSize(w, h);
  SetPenColor(ctx, LGuiColorRef(0x8000, 0x8000, 0x8000));
  DrawRectangle(ctx, 0, 0, w - 1, h - 1);
}
