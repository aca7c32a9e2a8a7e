// The Video Options dialogs of the three capture modes.
#include "app/options/videooptionsdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "base/gen/settings.h"
#include "encode/videooutputformats.h"
#include "gui/alert.h"
#include "gui/webpages.h"

// The order is also the order of the pull-down list: UpdatePresetsPullDown uses an index here as a
// list position and puts the custom entry right behind these at nPresets.
const LVideoOptionsPreset LVideoOptionsDlg::arrPresets[5] = {
    {768, 576, "- TV PAL"}, {640, 480, "- TV NTSC"}, {1024, 576, "- TV Wide"},
    {1280, 720, "- HD 720p"}, {1920, 1080, "- HD 1080p"},
};

namespace {

// The three device sizes below are not offered in the list. GetFixedFrameSize returns them when
// the output format dictates the picture.
const LVideoOptionsPreset presetSizePSP{320, 240, "- PSP"};
const LVideoOptionsPreset presetSizeIPHONE{480, 320, "- iPhone"};
const LVideoOptionsPreset presetSizeIPOD{320, 240, "- iPod"};

// The label of the size a type fixes (its NTSC or PAL picture, or the size its
// codec forces).
struct FixedSizeLabel {
  int type;
  const char* label;
  const char* palLabel;
};
const FixedSizeLabel kFixedSizeLabels[] = {
    {LVIDEO_OUTPUT_3GP, "- 3GP", "- 3GP"},
    {LVIDEO_OUTPUT_DV, "- DV NTSC", "- DV PAL"},
};
// Types missing from the table get an empty label, so the list then shows the bare size.
const char* LabelOfFixedSize(int type, bool pal) {
  for (const FixedSizeLabel& l : kFixedSizeLabels)
    if (l.type == type) return pal ? l.palLabel : l.label;
  return "";
}

// The output format of the moment.
struct CurrentOutput {
  int type;
  // 0, 1 and 2 select the iPod, PSP and iPhone sizes in GetFixedFrameSize; 1 also fixes the frame
  // rate.
  int preset;
  LVideoOutputSettings settings;
  // settings needs the type and the section name, which are only known after the reads in the
  // body, so it starts with placeholders and is replaced at the end.
  CurrentOutput() : type(-1), preset(-1), settings(-1, "") {
    char format[260] = "";
    LSettings::GetVideoFormat(format);
    type = LGetSettingsTypeFromExtension(format);
    preset = LSettings::GetVideoPresetType(format);
    char section[260] = "";
    LSettings::GetCurrentSettingsKey(section);
    settings = LVideoOutputSettings(type, section);
  }
};

// UpdateDimensions parses this text back into numbers, so the leading "1280 x 720" form with its "
// x " separator must stay as it is there.
void ItemText(char* out, size_t size, int w, int h, const char* label) { snprintf(out, size, "%d x %d %s", w, h, label); }

// Raised while the screen dialog sets its own controls. It is handed out by
// LVideoOptionsScreenDlg::Updating and is shared by every instance of that dialog.
bool bIsChangingText = false;

// The numbers matter: EnableControlRange switches everything between two ids, and an input's text
// field is its id + 1. Both layouts reuse numbers, for example 106 and 109, so a handler must use
// only the names of its own layout.
enum : int {
  // Both layouts.
  kIdResize = 102,
  // Screen layout.
  kScrPresets = 106,
  kScrPresetsLabel = 107,
  kScrWidth = 109,
  kScrWidthLabel = 111,
  kScrHeight = 112,
  kScrHeightLabel = 114,
  kScrKeep = 115,
  kScrRate = 119,
  kScrRateLabel = 120,
  kScrRateText = 121,
  kScrTimeLapse = 122,
  kScrInterval = 125,
  kScrIntervalLabel = 127,
  kScrUnit = 128,
  // Device and network layout.
  kDevGroup = 104,
  kDevCrop = 105,
  kDevShrink = 106,
  kDevPresets = 109,
  kDevPresetsLabel = 110,
  kDevWidth = 112,
  kDevWidthLabel = 114,
  kDevHeight = 115,
  kDevHeightLabel = 117,
  kDevKeep = 118,
  kDevChangeRate = 119,
  kDevRate = 123,
  kDevRateLabel = 125,
  kDevTimeLapse = 126,
  kDevInterval = 129,
  kDevIntervalLabel = 131,
  kDevUnit = 132,
};

void DlgGendlgOOSCREEN(LDialog& d, int x0, int y0, bool buttons) {
  d.AddCheckBox(kIdResize, "Shrink or enlarge the video to the selected size", x0 + 20, y0 + 14, 530, 18);
  d.AddStatic(kScrPresetsLabel, "Output presets:", x0 + 40, y0 + 42, 180);
  d.AddPullDownList(kScrPresets, x0 + 230, y0 + 40, 250);
  LEncoderAddInputRow(d, kScrWidth, kScrWidthLabel, "Width:", x0, y0, 70, 180, 230);
  LEncoderAddInputRow(d, kScrHeight, kScrHeightLabel, "Height:", x0, y0, 102, 180, 230);
  d.AddCheckBox(kScrKeep, "Keep Aspect Ratio", x0 + 40, y0 + 134, 300, 18);
  d.AddStatic(kScrRateLabel, "Limit Frame Rate:", x0 + 20, y0 + 160, 200);
  d.AddHTrackBar(kScrRate, LTrackBarFlags{}, x0 + 230, y0 + 158, 220, 10, 60);
  d.AddStatic(kScrRateText, " fps", x0 + 460, y0 + 160, 96);
  LEncoderAddTimeLapseRows(d, kScrTimeLapse, kScrIntervalLabel, kScrInterval, kScrUnit, x0, y0, 194, 180, 230);
  LEncoderAddFooter(d, x0, y0, 20, 252, 536, 344, buttons);
}

// Serves both the device and the network dialog, so a change here shows in both. The control ids
// are the kDev ones that LVideoOptionsDeviceDlg handles.
void DeviceLayout(LDialog& d, int x0, int y0, bool buttons) {
  LEncoderAddResizeRows(d, kIdResize, kDevGroup, kDevCrop, kDevShrink, x0, y0, 480, 470);
  d.AddStatic(kDevPresetsLabel, "Output presets:", x0 + 40, y0 + 104, 180);
  d.AddPullDownList(kDevPresets, x0 + 230, y0 + 102, 250);
  LEncoderAddInputRow(d, kDevWidth, kDevWidthLabel, "Width:", x0, y0, 132, 180, 230);
  LEncoderAddInputRow(d, kDevHeight, kDevHeightLabel, "Height:", x0, y0, 164, 180, 230);
  d.AddCheckBox(kDevKeep, "Keep Aspect Ratio", x0 + 40, y0 + 196, 300, 18);
  d.AddCheckBox(kDevChangeRate, "Change Frame Rate", x0 + 20, y0 + 222, 300, 18);
  LEncoderAddInputRow(d, kDevRate, kDevRateLabel, "Frame Rate:", x0, y0, 248, 180, 230);
  LEncoderAddTimeLapseRows(d, kDevTimeLapse, kDevIntervalLabel, kDevInterval, kDevUnit, x0, y0, 280, 180, 230);
  LEncoderAddFooter(d, x0, y0, 20, 338, 500, 308, buttons);
}

void DlgGendlgOODEVICES(LDialog& d, int x0, int y0, bool buttons) { DeviceLayout(d, x0, y0, buttons); }
void DlgGendlgOONETWORK(LDialog& d, int x0, int y0, bool buttons) { DeviceLayout(d, x0, y0, buttons); }

}  // namespace

// An invalid source is replaced by a 768 x 576 picture, the first preset, so the size fields and
// the aspect ratio have non-zero sides to work with.
LVideoOptionsDlg::LVideoOptionsDlg(const LVideoFormat& source, bool resizeAllowed, bool frameRateChangeAllowed)
    : fmtSource(source), bResizeAllowed(resizeAllowed), bFrameRateChangeAllowed(frameRateChangeAllowed) {
  iCaptureMode = LUserSettingGet<int>("Settings", "CaptureMode", 0);
  if (!fmtSource.IsValid()) {
    fmtSource.iWidth = arrPresets[0].width;
    fmtSource.iHeight = arrPresets[0].height;
    fmtSource.pf = static_cast<pixelformat_t>(0);
    fmtSource.SetDefaultAlignment();
  }
}

// Gives the size to show when resizing is not allowed. A size forced by the output type wins over
// the device preset, and the source size is the last resort. The output is read from the settings
// on each call.
LVideoOptionsPreset LVideoOptionsDlg::GetFixedFrameSize() const {
  const CurrentOutput out;
  LVideoOutputSize fixed;
  if (LVideoOutputOptionsSize(LVideoOutputFormatOf(out.type), out.settings, fixed))
    return {fixed.width, fixed.height, LabelOfFixedSize(out.type, fixed.pal)};
  if (out.preset == 0) return presetSizeIPOD;
  if (out.preset == 1) return presetSizePSP;
  if (out.preset == 2) return presetSizeIPHONE;
  return {fmtSource.iWidth, fmtSource.iHeight, ""};
}

// Follows the same order as GetFixedFrameSize: the type's rate, then the preset's, then the
// source's. A type rate of 0.0 means the type does not fix one.
double LVideoOptionsDlg::GetFixedFrameRate() const {
  const CurrentOutput out;
  const double typeRate = LVideoOutputTypeFrameRate(LVideoOutputFormatOf(out.type), out.settings);
  if (typeRate != 0.0) return typeRate;
  // About 29.97 frames per second, the NTSC rate.
  if (out.preset == 1) return 30000.0 / 1001.0;
  return fmtSource.fps;
}

// Fits the source shape sw x sh into the box pw x ph, so one side equals the box and the other
// does not exceed it. A source of 1920 x 1080 in 640 x 480 gives 640 x 360; 1024 x 768 in 1280 x
// 720 gives 960 x 720.
void LVideoOptionsDlg::ApplyPresetWithAspectRatio(int& width, int& height, int sw, int sh, int pw, int ph) const {
  if (sw == pw && sh == ph) {
    width = pw;
    // Cross-multiplying compares the two ratios without a division, and 64 bits keep the products
    // from overflowing. True means the source is no wider in shape than the box, so the height is
    // the limit.
    height = ph;
  } else if (static_cast<int64_t>(sw) * ph <= static_cast<int64_t>(pw) * sh) {
    height = ph;
    // A zero source height takes the box width instead of dividing by zero; the other branch does
    // the same for the width.
    width = sh ? static_cast<int>(static_cast<float>(ph) * static_cast<float>(sw) / static_cast<float>(sh)) : pw;
  } else {
    width = pw;
    height = sw ? static_cast<int>(static_cast<float>(pw) * static_cast<float>(sh) / static_cast<float>(sw)) : ph;
  }
}

// Selects the entry for a size without touching the number fields. The presets must already be in
// the list, because the custom entry belongs behind them at position nPresets.
void LVideoOptionsDlg::UpdatePresetsPullDown(int width, int height, int listId) {
  for (int i = 0; i < nPresets; ++i)
    if (arrPresets[i].width == width && arrPresets[i].height == height) {
      PDLSetCurSel(listId, i);
      return;
    }
  // Removes the previous custom entry first, so the list holds at most one. With five presets it
  // sits at position 5.
  if (PDLGetCount(listId) > nPresets) PDLDeleteItem(listId, nPresets);
  char text[260];
  ItemText(text, sizeof text, width, height, "- Custom Preset");
  PDLAddString(listId, text);
  PDLSetCurSel(listId, nPresets);
}

// Carries the size of the selected list entry into the fields and applies or undoes the aspect
// ratio. With a 1024 x 768 source and 1280 x 720 selected, checking the box gives 960 x 720 as a
// custom entry; unchecking it brings 1280 x 720 back.
void LVideoOptionsDlg::UpdateDimensions(int listId, int keepId, int widthId, int heightId) {
  char text[260] = "";
  PDLGetText(listId, text);
  int w = 0, h = 0;
  if (sscanf(text, "%d", &w) == 1) {
    const char* x = strstr(text, " x ");
    // Text without a readable second number leaves the height at 0; text without a first number
    // leaves both at 0.
    if (!x || sscanf(x, " x %d", &h) != 1) h = 0;
  }
  if (GetCheck(keepId)) {
    // The selected size is remembered before it is fitted, since the fitted size then replaces it
    // in the list and could not be turned back.
    iPresetWidth = w;
    iPresetHeight = h;
    bConstrained = true;
    ApplyPresetWithAspectRatio(w, h, fmtSource.iWidth, fmtSource.iHeight, iPresetWidth, iPresetHeight);
  } else if (bConstrained) {
    w = iPresetWidth;
    h = iPresetHeight;
    bConstrained = false;
  }
  // The fields are set with the flag raised, so DimensionTyped ignores the changes. The old value
  // is restored instead of false, so that a call made during a larger update does not end that
  // update's protection.
  const bool was = Updating();
  Updating() = true;
  UDSetInt(widthId, w);
  UDSetInt(heightId, h);
  Updating() = was;
  UpdatePresetsPullDown(w, h, listId);
}

// Reacts to an edit of one side. With the ratio kept, the other side is computed from the source
// shape; in either case the list moves to the matching preset or to a custom entry.
void LVideoOptionsDlg::DimensionTyped(bool width, int keepId, int widthId, int heightId, int listId) {
  bool& updating = Updating();
  if (updating) return;
  // The typed side is divided by the same side of the source, so a zero there skips the ratio
  // step.
  const int divisor = width ? fmtSource.iWidth : fmtSource.iHeight;
  if (GetCheck(keepId) && divisor != 0) {
    updating = true;
    if (width) {
      const int v = GetInt(widthId + 1);
      // The fraction is cut off: for a 1920 x 1080 source a typed 1280 gives 720, and 1000 gives
      // 562 from 562.5.
      UDSetInt(heightId, static_cast<int>(static_cast<double>(v) * fmtSource.iHeight / fmtSource.iWidth));
    } else {
      const int v = GetInt(heightId + 1);
      UDSetInt(widthId, static_cast<int>(static_cast<double>(v) * fmtSource.iWidth / fmtSource.iHeight));
    }
    updating = false;
  }
  // Both fields are read again here, so the list follows the side just computed as well as the
  // typed one.
  UpdatePresetsPullDown(GetInt(widthId + 1), GetInt(heightId + 1), listId);
}

// Fills the size controls for both layouts. When resizing is not allowed, the list gets the fixed
// size as its single entry and the stored settings are not looked at.
void LVideoOptionsDlg::InitSize(const LVideoOutputSettings::tagEditOutput& r, int resizeId, int listId, int keepId,
                                int widthId, int heightId) {
  char text[260];
  PDLClear(listId);
  if (!bResizeAllowed) {
    EnableControl(resizeId, false);
    const LVideoOptionsPreset fixed = GetFixedFrameSize();
    UDSetInt(widthId, fixed.width);
    UDSetInt(heightId, fixed.height);
    ItemText(text, sizeof text, fixed.width, fixed.height, fixed.label);
    PDLAddString(listId, text);
    PDLSetCurSel(listId, 0);
    return;
  }
  SetCheck(resizeId, r.bResize);
  // A stored width of 0 means no size was saved yet; the source size is then shown even though
  // resizing is on.
  const bool stored = r.bResize && r.iWidth != 0;
  const int w = stored ? r.iWidth : fmtSource.iWidth;
  const int h = stored ? r.iHeight : fmtSource.iHeight;
  for (const LVideoOptionsPreset& p : arrPresets) {
    ItemText(text, sizeof text, p.width, p.height, p.label);
    PDLAddString(listId, text);
  }
  // Has to follow the loop, because a size that matches no preset is appended as the entry after
  // them.
  UpdatePresetsPullDown(w, h, listId);
  SetCheck(keepId, r.bResizeKeepRatio);
  UDSetInt(widthId, w);
  UDSetInt(heightId, h);
}

// The interval is kept in seconds and shown in the unit chosen last for this capture mode. For a
// unit of 60 seconds a stored 300 shows as 5, and a stored 90 as 1, since the field holds whole
// numbers.
void LVideoOptionsDlg::InitTimeLapse(const LVideoOutputSettings::tagEditOutput& r, int boxId, int inputId, int unitId,
                                     int max) {
  SetCheck(boxId, r.bTimeLapse);
  char section[260] = "";
  LSettings::GetOutputSettingsKey(iCaptureMode, section);
  // The clamp keeps a damaged setting within the list's positions 0 to 2; an absent one selects
  // position 1.
  const int unit = std::clamp(LUserSettingGet<int>(section, "ScaleMode", 1), 0, 2);
  PDLFill(unitId, kEncoderTimeUnits);
  PDLSetCurSel(unitId, unit);
  UDInit(inputId, 1, max, 1);
  UDSetInt(inputId, static_cast<int>(r.dExposurerate / LEncoderUnitSeconds(unit)));
}

// Returns false when the interval is refused, and the caller must then return without storing r.
// With the box cleared, the interval already in r stays for the next time.
bool LVideoOptionsDlg::CmOkTimeLapse(LVideoOutputSettings::tagEditOutput& r, int boxId, int fieldId, int messageId,
                                     int unitId) {
  if (!GetCheck(boxId)) {
    r.bTimeLapse = false;
    return true;
  }
  r.bTimeLapse = true;
  double v = 0;
  if (!LEncoderReadInterval(*this, fieldId, messageId, "No audio will be captured with Enable Time-lapse turned on", v))
    return false;
  // A list without a selection may report a negative position; it is taken as the first unit.
  const int unit = std::max(PDLGetCurSel(unitId), 0);
  char section[260] = "";
  LSettings::GetOutputSettingsKey(iCaptureMode, section);
  // Written at once, apart from r. Both CmOk methods call this as their last check, so a dialog
  // refused earlier does not change the unit.
  LUserSettingSet<int>(section, "ScaleMode", unit);
  r.dExposurerate = v * LEncoderUnitSeconds(unit);
  return true;
}

// ---- screen

bool LVideoOptionsScreenDlg::Open(WindowRef parent) {
  static const OpenGenData data{576, 298, "Video Options: Screen Output", false, DlgGendlgOOSCREEN};
  return LDialog::Open(parent, data);
}

void LVideoOptionsScreenDlg::InitDialog() {
  const LVideoOutputSettings::tagEditOutput r = LSettings::GetOutputSettings(iCaptureMode);
  int mw = 0, mh = 0;
  LMonitorInfo::GetMonitorResolution(0, mw, mh);
  bIsChangingText = true;
  // The upper limits grow with the monitor but never drop below 1920 x 1080: a 2560 x 1440 monitor
  // allows that size, a 1280 x 800 one still allows 1920 x 1080.
  UDInit(kScrWidth, 1, std::max(1920, mw), 16);
  UDInit(kScrHeight, 1, std::max(1080, mh), 1);
  InitSize(r, kIdResize, kScrPresets, kScrKeep, kScrWidth, kScrHeight);
  LEncoderListCommand(*this, kScrPresets, kScrPresets);
  TBInit(kScrRate, 10, 60);
  char text[260];
  if (!bFrameRateChangeAllowed) {
    EnableControlRange(kScrRate, kScrRateText, false);
    const double fixed = GetFixedFrameRate();
    // The bar takes whole numbers while the text keeps two decimals, so 30000/1001 puts the bar at
    // 29 beside "29.97 FPS".
    TBSetPosition(kScrRate, static_cast<int>(fixed));
    snprintf(text, sizeof text, "%2.2f FPS", fixed);
  } else {
    _HandleTBChange(kScrRate, kScrRate, false);
    // Stored rates under 10, including an unset 0, are raised to the low end of the bar.
    const int rate = static_cast<int>(std::max(r.dFramerate, 10.0));
    TBSetPosition(kScrRate, rate);
    snprintf(text, sizeof text, "%d FPS", rate);
  }
  SetStaticText(kScrRateText, text);
  InitTimeLapse(r, kScrTimeLapse, kScrInterval, kScrUnit, 30);
  bIsChangingText = false;
  EnableControls();
  CenterToParent();
}

void LVideoOptionsScreenDlg::EnableControls() {
  const bool size = bResizeAllowed && GetCheck(kIdResize);
  // The size controls depend on the permission as well as the box, so a checked box alone cannot
  // enable them.
  EnableControlRange(kScrPresets, kScrKeep, size);
  EnableControlRange(kScrInterval, kScrUnit, GetCheck(kScrTimeLapse));
  if (!bFrameRateChangeAllowed) EnableControlRange(kScrRate, kScrRateText, false);
}

void LVideoOptionsScreenDlg::Command(int id, int) {
  switch (id) {
    case kIdResize:
    case kScrKeep: UpdateDimensions(kScrPresets, kScrKeep, kScrWidth, kScrHeight); break;
    case kScrPresets:
      // A preset picked by hand is taken exactly. The ratio box is cleared, and bConstrained with
      // it, because UpdateDimensions would otherwise put back the size remembered before.
      SetCheck(kScrKeep, false);
      bConstrained = false;
      UpdateDimensions(kScrPresets, kScrKeep, kScrWidth, kScrHeight);
      break;
    case kScrWidth:
    // Both the input's own id and the id of its text field lead to the same handling.
    case kScrWidth + 1: DimensionTyped(true, kScrKeep, kScrWidth, kScrHeight, kScrPresets); break;
    case kScrHeight:
    case kScrHeight + 1: DimensionTyped(false, kScrKeep, kScrWidth, kScrHeight, kScrPresets); break;
    case kScrRate: {
      char text[64];
      snprintf(text, sizeof text, "%d FPS", TBGetPosition(kScrRate));
      SetStaticText(kScrRateText, text);
      break;
    }
    default: break;
  }
}

bool LVideoOptionsScreenDlg::CmOk() {
  // Starts from the stored settings so that values this dialog does not edit, such as the resize
  // type, survive the save.
  LVideoOutputSettings::tagEditOutput r = LSettings::GetOutputSettings(iCaptureMode);
  if (bResizeAllowed) {
    r.bResize = GetCheck(kIdResize);
    r.bResizeKeepRatio = GetCheck(kScrKeep);
    // With resizing switched off the stored size is left alone and is there again when the box is
    // next checked.
    if (r.bResize) {
      r.iWidth = GetInt(kScrWidth + 1);
      r.iHeight = GetInt(kScrHeight + 1);
    }
  } else {
    r.bResize = false;
    r.bResizeKeepRatio = false;
  }
  // This layout has no box for changing the rate, so the bar's limit is always in force. When the
  // rate may not be changed, the stored number stays.
  r.bChangeFramerate = true;
  if (bFrameRateChangeAllowed) r.dFramerate = TBGetPosition(kScrRate);
  if (!CmOkTimeLapse(r, kScrTimeLapse, kScrInterval + 1, kScrInterval, kScrUnit)) return false;
  LSettings::SetOutputSettings(iCaptureMode, r);
  return true;
}

bool& LVideoOptionsScreenDlg::Updating() { return bIsChangingText; }

void LVideoOptionsScreenDlg::CmHelp() { LOpenHelpPage(hwndDlg, "ooscreen"); }

// ---- device and network

bool LVideoOptionsDeviceDlg::Open(WindowRef parent) {
  // Built on each call because the title comes from Title(). The layout is chosen by the object's
  // actual class, though both choices currently draw the same controls.
  const OpenGenData data{540, 384, Title(), false,
                         dynamic_cast<LVideoOptionsNetworkDlg*>(this) ? DlgGendlgOONETWORK : DlgGendlgOODEVICES};
  return LDialog::Open(parent, data);
}

void LVideoOptionsDeviceDlg::InitDialog() {
  // Raised for the whole setup, so that filling the fields is not taken for typing by the user.
  bUpdating = true;
  const LVideoOutputSettings::tagEditOutput r = LSettings::GetOutputSettings(iCaptureMode);
  UDInit(kDevWidth, 1, 1920, 16);
  UDInit(kDevHeight, 1, 1080, 1);
  InitSize(r, kIdResize, kDevPresets, kDevKeep, kDevWidth, kDevHeight);
  if (bResizeAllowed) {
    // Type 1 is crop and 0 is shrink, the same mapping CmOk writes back.
    SetRadioCheck(kDevCrop, r.iResizeType == 1);
    SetRadioCheck(kDevShrink, r.iResizeType == 0);
  }
  LEncoderListCommand(*this, kDevPresets, kDevPresets);
  frameRate.nDecimals = 2;
  if (!bFrameRateChangeAllowed) {
    frameRate.Init(*this, kDevRate);
    EnableControl(kDevChangeRate, false);
    frameRate.SetValue(*this, GetFixedFrameRate());
  } else {
    SetCheck(kDevChangeRate, r.bChangeFramerate);
    // The limits are set before Init and match the upper bound of 30 that CmOk checks against.
    frameRate.fMinimum = 10;
    frameRate.fMaximum = 30;
    frameRate.fStep = 1;
    frameRate.Init(*this, kDevRate);
    frameRate.SetValue(*this, std::max(r.dFramerate, 10.0));
  }
  InitTimeLapse(r, kDevTimeLapse, kDevInterval, kDevUnit, 100);
  EnableControls();
  CenterToParent();
  bUpdating = false;
}

void LVideoOptionsDeviceDlg::EnableControls() {
  const bool size = bResizeAllowed && GetCheck(kIdResize);
  // The range runs from 105 to 118 and so takes in the radio buttons, the presets, both size
  // inputs and the ratio box.
  EnableControlRange(kDevCrop, kDevKeep, size);
  EnableControlRange(kDevRate, kDevRateLabel, bFrameRateChangeAllowed && GetCheck(kDevChangeRate));
  EnableControlRange(kDevInterval, kDevUnit, GetCheck(kDevTimeLapse));
}

void LVideoOptionsDeviceDlg::Command(int id, int) {
  switch (id) {
    case kIdResize:
    case kDevKeep: UpdateDimensions(kDevPresets, kDevKeep, kDevWidth, kDevHeight); break;
    case kDevPresets:
      // As in the screen dialog, a picked preset drops the ratio constraint and the size
      // remembered for it.
      SetCheck(kDevKeep, false);
      bConstrained = false;
      UpdateDimensions(kDevPresets, kDevKeep, kDevWidth, kDevHeight);
      break;
    case kDevWidth:
    case kDevWidth + 1: DimensionTyped(true, kDevKeep, kDevWidth, kDevHeight, kDevPresets); break;
    case kDevHeight:
    case kDevHeight + 1: DimensionTyped(false, kDevKeep, kDevWidth, kDevHeight, kDevPresets); break;
    default: break;
  }
}

// Works on a copy of the stored settings. Each failed check returns before SetOutputSettings, so a
// refused dialog saves none of r.
bool LVideoOptionsDeviceDlg::CmOk() {
  LVideoOutputSettings::tagEditOutput r = LSettings::GetOutputSettings(iCaptureMode);
  if (bFrameRateChangeAllowed) {
    r.bChangeFramerate = GetCheck(kDevChangeRate);
    // The rate field is read only when its box is checked; otherwise the stored rate stays for
    // later.
    if (r.bChangeFramerate && !LEncoderReadFrameRate(*this, kDevRate + 1, 30, true, r.dFramerate)) return false;
  }
  if (bResizeAllowed) {
    r.bResize = GetCheck(kIdResize);
    r.bResizeKeepRatio = GetCheck(kDevKeep);
    r.iResizeType = GetRadioCheck(kDevShrink) ? 0 : 1;
    const int w = GetInt(kDevWidth + 1);
    const int h = GetInt(kDevHeight + 1);
    if (!LEncoderCheckSize(*this, kDevWidth, kDevHeight, w, h)) return false;
    // Rounds the width up to a multiple of 4 and the height up to an even number: 1366 becomes
    // 1368 and 767 becomes 768. Sizes that already fit are unchanged.
    r.iWidth = (w + 3) / 4 * 4;
    r.iHeight = (h + 1) / 2 * 2;
  } else {
    r.bResize = false;
    r.bResizeKeepRatio = false;
  }
  if (!CmOkTimeLapse(r, kDevTimeLapse, kDevInterval + 1, kDevInterval + 1, kDevUnit)) return false;
  LSettings::SetOutputSettings(iCaptureMode, r);
  return true;
}

void LVideoOptionsDeviceDlg::CmHelp() { LOpenHelpPage(hwndDlg, HelpPage()); }

// mode only picks the dialog class: 1 is network, 2 is device, and anything else is screen. The
// settings that are read and saved follow the stored "CaptureMode", which the constructor reads
// itself.
bool LVideoOptionsDialogOpen(WindowRef parent, int mode, const LVideoFormat& source, bool resizeAllowed,
                             bool frameRateChangeAllowed) {
  if (mode == 1) {
    LVideoOptionsNetworkDlg dlg(source, resizeAllowed, frameRateChangeAllowed);
    return dlg.Open(parent);
  }
  if (mode == 2) {
    LVideoOptionsDeviceDlg dlg(source, resizeAllowed, frameRateChangeAllowed);
    return dlg.Open(parent);
  }
  LVideoOptionsScreenDlg dlg(source, resizeAllowed, frameRateChangeAllowed);
  return dlg.Open(parent);
}
