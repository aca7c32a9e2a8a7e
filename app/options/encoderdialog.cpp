// Dispatch of the encoder dialogs, the checks they share and the generic
// output options dialog.
#include "app/options/encoderdialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/gen/settings.h"
#include "gui/alert.h"
#include "gui/webpages.h"

// Maps an output type to its encoder dialog and supplies shared row builders, input checks and
// list fillers, plus the generic dialog for types whose factory entry is null. A type is resolved
// through its format to one index that serves both the factory and the text table. The chosen
// dialog is opened on the caller's settings, which are saved only once it reports success. The
// generic dialog fills its controls from the edit settings, keeps width and height in proportion
// as they change, and on OK validates a copy before writing it back.
const int kEncoderFLVVideoRates[10] = {8192, 4096, 2048, 1024, 768, 512, 256, 128, 64, 32};
const int kEncoderFLVSoundRates[8] = {128, 96, 80, 64, 56, 48, 40, 32};
const int kEncoderAACRates[19] = {4, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
const char kEncoderMaxTip[] = "A higher maximum bitrate will increase the picture quality and file size.";
const char kEncoderAverageTip[] = "Higher values increase the quality and file size, but cannot exceed the max bitrate.";
const char kEncoderSoundTip[] = "This is the bitrate of the soundtrack. Lower values will decrease audio quality.";
const char kEncoderCodecTip[] = "The video codec to encode the video with.";
const char kEncoderSoundCodecTip[] = "The audio codec to encode the soundtrack with.";
const char kEncoderOrderMessage[] =
    "Wrong average video bitrate specified, should be less or equal to the maximum bitrate";

namespace {

using DialogPtr = std::unique_ptr<LVideoEncoderDialog>;
using DialogFactory = DialogPtr (*)(LVideoOutputSettings& s);

// By LVideoOutputDialog; the generic dialog has none.
const DialogFactory kDialogFactories[] = {
    nullptr,
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LAVIDlg>(s.avi); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LWindowsMediaDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LMPGDlg>(s.mpg); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<L3GPDlg>(s.gp3); },
    [](LVideoOutputSettings& s) -> DialogPtr {
      // Both MP4 dialogs share one table index, so this flag alone picks between them, and
      // LEncoderDialogTitle gives the same title for either.
      if (s.mp4.bPSPMuxer) return std::make_unique<LMP4PSPDlg>(s);
      return std::make_unique<LMP4Dlg>(s);
    },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LMOVDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LFLVDlg>(s.flv); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LDPGDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LSWFDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LRMDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LDVDlg>(s.dv); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LM2TSDlg>(s.m2ts); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LMKVDlg>(s); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LOGGEncodeDlg>(s.ogg); },
    [](LVideoOutputSettings& s) -> DialogPtr { return std::make_unique<LWEBMEncodeDlg>(s.webm); },
};
// This checks only the number of entries. Their order must follow LVideoOutputDialog by hand,
// since a swapped pair would still compile and open the wrong dialog.
static_assert(sizeof kDialogFactories / sizeof kDialogFactories[0] ==
              static_cast<size_t>(LVideoOutputDialog::WEBM) + 1);

// The title and help article of each dialog, by LVideoOutputDialog; the
// generic dialog has none.
struct DialogText {
  // Null where the dialog brings its own title, as LEditOutputDlg::Open does.
  const char* title;
  // Zero means there is no article, as for DPG, and LVideoEncoderDialog::CmHelp then opens
  // nothing.
  int32_t helpArticle;
};

// Entries must stay in the same order as kDialogFactories, because DialogIndex is used unchanged
// for both tables.
const DialogText kDialogTexts[] = {
    {nullptr, 0},
    {"AVI Encoding Settings", 10249},
    {"Windows Media Encoding Settings", 10069},
    {"MPEG Encoding Settings", 10080},
    {"3GP Encoding Settings", 10086},
    {"MP4 Encoding Settings", 10252},
    {"MOV Encoding Settings", 10253},
    {"FLV Encoding Settings", 10254},
    {"DPG Encoding Settings", 0},
    {"SWF Encoding Settings", 10243},
    {"RM Encoding Settings", 10244},
    {"DV Encoding Settings", 10255},
    {"Blu-ray Video Encoding Settings", 10258},
    {"MKV Encoding Settings", 10262},
    {"Ogv Encoding Settings", 10096},
    {"WebM Encoding Settings", 10268},
};
static_assert(sizeof kDialogTexts / sizeof kDialogTexts[0] == static_cast<size_t>(LVideoOutputDialog::WEBM) + 1);

// Goes from type to format to dialog, so several types can share a dialog. The result is not range
// checked here; the two static asserts only tie the table sizes to the last enum value.
size_t DialogIndex(int type) { return static_cast<size_t>(LVideoOutputFormatOf(type).dialog); }

}  // namespace

// Returns null for types that use the generic dialog, so a caller must be ready for that.
const char* LEncoderDialogTitle(int type) { return kDialogTexts[DialogIndex(type)].title; }

int32_t LEncoderHelpArticle(int type) { return kDialogTexts[DialogIndex(type)].helpArticle; }

// The index comes from the type held in the settings, so iType must be set before the call. A null
// factory entry leads to the generic dialog, which also needs to know whether the frame rate may
// be edited and which rate to show if not.
std::unique_ptr<LVideoEncoderDialog> LVideoEncoderDialogCreate(LVideoOutputSettings& s) {
  const DialogFactory create = kDialogFactories[DialogIndex(s.iType)];
  if (create) return create(s);
  const bool allowed = !s.IsFixedFramerateRequired();
  // The user's own rate is passed as the fallback, so it comes back unchanged when the format
  // fixes no rate.
  return std::make_unique<LEditOutputDlg>(s.edit, allowed, LVideoOutputFixedFrameRate(s, s.edit.dFramerate));
}

// Settings are saved only when the dialog reports success, so a cancelled dialog writes nothing to
// storage.
bool LVideoEncoderDialogOpen(WindowRef parent, LVideoOutputSettings& settings) {
  const std::unique_ptr<LVideoEncoderDialog> dialog = LVideoEncoderDialogCreate(settings);
  const bool ok = dialog->Open(parent);
  if (ok) settings.Save();
  return ok;
}

// Tests run from general to specific: a fixed rate of 0.0 means the format has none, a fixed-rate
// flag that is off hands back the caller's rate, and a set PAL flag picks the PAL rate over the
// normal one. With no fixed rate and 30 passed as other, the result is 30.
double LVideoOutputFixedFrameRate(const LVideoOutputSettings& s, double other) {
  const LVideoOutputFormat& f = LVideoOutputFormatOf(s.iType);
  if (f.dFixedFrameRate == 0.0) return other;
  // A format without such a flag field skips this test, so its fixed rate applies unconditionally.
  if (f.fixedFrameRateFlag != kLVideoOutputNoField && !LVideoOutputFieldRef<bool>(s, f.fixedFrameRateFlag))
    return other;
  if (f.palFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.palFlag)) return f.dPALFrameRate;
  return f.dFixedFrameRate;
}

// ---- what the format dialogs share

bool LVideoEncoderDialog::Open(WindowRef parent) {
  // A caption in the layout wins over the table title. Without one, pFormat is dereferenced and
  // must already be set.
  const char* title = layout.caption ? layout.caption : LEncoderDialogTitle(pFormat->id);
  const OpenGenData data{layout.width, layout.height, title, false, layout.layout};
  return LDialog::Open(parent, data);
}

// Unlike Open, this tolerates a missing pFormat and treats it like a format with no article.
void LVideoEncoderDialog::CmHelp() {
  const int32_t article = pFormat ? LEncoderHelpArticle(pFormat->id) : 0;
  if (article) LOpenKBWebPage(article);
}

// A restoreId of zero means the dialog has no restore button, so it is ruled out before the ids
// are compared; otherwise a command with id 0 would reset the values. The defaults are restored
// first, then shown in the controls.
void LVideoEncoderDialog::Command(int id, int) {
  if (!layout.restoreId || id != layout.restoreId) return;
  RestoreDefaults();
  SetControlValues();
}

void PopupBoxInvalidBitrate(LWindow& window, int id, int minimum, int maximum) {
  char text[260];
  snprintf(text, sizeof text, "Wrong video bitrate specified, must be from %d to %d", minimum, maximum);
  window.PopupControlDataInvalid(id, text);
}

// Reads both rates and reports the first problem at the control that caused it: average range,
// maximum range, then their order. With a range of 100 to 8000, an average of 5000 and a maximum
// of 4000 pass the range tests and fail the last one. Equal rates are accepted. The two output
// values are overwritten even when the check fails, so use them only after a true result.
bool LEncoderCheckBitrates(LWindow& w, int averageId, int maximumId, bool ranged, int minimum, int maximum,
                           const char* orderMessage, int& average, int& max) {
  average = w.CBGetInt(averageId);
  max = w.CBGetInt(maximumId);
  // When ranged is false the limits are ignored, but the average must still not exceed the
  // maximum.
  if (ranged && (average < minimum || average > maximum)) {
    PopupBoxInvalidBitrate(w, averageId, minimum, maximum);
    return false;
  }
  if (ranged && (max < minimum || max > maximum)) {
    PopupBoxInvalidBitrate(w, maximumId, minimum, maximum);
    return false;
  }
  if (average > max) {
    w.PopupControlDataInvalid(averageId, orderMessage);
    return false;
  }
  return true;
}

// Builds a separate settings object for the type, so a dialog can take default values from it
// without touching the settings being edited.
LVideoOutputSettings LEncoderDefaults(int type) {
  LVideoOutputSettings s(type, "");
  snprintf(s.szSection, sizeof s.szSection, "%s", "VideoOutput");
  s.ResetToDefault();
  return s;
}

// Failure is returned as NaN, which makes every ordered comparison false. Callers therefore have
// to test with isnan; a check such as v < 10 would let bad text through.
double LEncoderParse(const char* text) {
  double v = 0;
  return LVideoOutputParseDouble(text, v) ? v : std::nan("");
}

void LEncoderListCommand(LWindow& w, int id, int command) { w.HandleControlEvent(LFourCC("PDch"), id, command); }

// Label and control share one row: the label spans x0 + 34 to x0 + 324 and the control starts at
// x0 + 328. A longer label has no room to grow.
void LEncoderAddRow(LDialog& d, LEncoderRowControl control, int id, int labelId, const char* text, int x0, int y0,
                    int row) {
  d.AddStatic(labelId, text, x0 + 34, y0 + row + 2, 290, 18);
  const int x = x0 + 328, y = y0 + row;
  switch (control) {
    case LEncoderRowControl::List: d.AddPullDownList(id, x, y, 135); break;
    case LEncoderRowControl::Combo: d.AddComboBox(id, x, y, 135); break;
    case LEncoderRowControl::Number: d.AddInputUpDown(id, LInputFlags{}, x, y, 135); break;
  }
}

// Takes four consecutive ids starting at averageId: average, its label, maximum, its label. With
// averageId 10 the maximum box is 12, so 10 to 13 must be free in the dialog. The second row lies
// 32 below the first.
void LEncoderAddRateRows(LDialog& d, int averageId, int x0, int y0, int row) {
  const LEncoderRowControl combo = LEncoderRowControl::Combo;
  LEncoderAddRow(d, combo, averageId, averageId + 1, "Average bitrate (kbits per second):", x0, y0, row);
  LEncoderAddRow(d, combo, averageId + 2, averageId + 3, "Maximum bitrate (kbits per second):", x0, y0, row + 32);
}

// Passing buttons as false adds nothing at all, while a restoreId of zero leaves out just the
// restore button.
void LEncoderAddButtons(LDialog& d, int restoreId, int x0, int y0, int row, bool buttons) {
  if (!buttons) return;
  if (restoreId) d.AddButton(restoreId, "Restore Defaults", 0, x0 + 52, y0 + row, 200, 20);
  d.AddHelpButton(x0 + 18, y0 + row);
  d.AddCancelButton(x0 + 266, y0 + row, 100);
  d.AddOkButton(x0 + 380, y0 + row, 100);
}

// The rows sit at fixed offsets from y0 and end at y0 + 84, so whatever follows has to start below
// that; the generic dialog continues at 102.
void LEncoderAddResizeRows(LDialog& d, int resizeId, int groupId, int cropId, int shrinkId, int x0, int y0,
                           int groupWidth, int buttonWidth) {
  d.AddCheckBox(resizeId, "Resize Video", x0 + 20, y0 + 14, 300, 18);
  d.AddRadioButtonGroup(groupId, "", x0 + 40, y0 + 38, groupWidth, 50);
  d.AddRadioButton(cropId, "Crop the video to the selected size", x0 + 40, y0 + 40, buttonWidth, 18);
  d.AddRadioButton(shrinkId, "Shrink or enlarge the video to the selected size", x0 + 40, y0 + 66, buttonWidth, 18);
}

void LEncoderAddInputRow(LDialog& d, int id, int labelId, const char* text, int x0, int y0, int row, int labelWidth,
                         int inputX) {
  d.AddStatic(labelId, text, x0 + 40, y0 + row + 2, labelWidth);
  d.AddInputUpDown(id, LInputFlags{}, x0 + inputX, y0 + row, 100);
}

// Uses two rows, the check box at row and the interval 26 below it. The unit list starts 110 right
// of the input, which is 100 wide, leaving a gap of 10.
void LEncoderAddTimeLapseRows(LDialog& d, int boxId, int labelId, int inputId, int unitId, int x0, int y0, int row,
                              int labelWidth, int inputX) {
  d.AddCheckBox(boxId, "Enable Time-lapse", x0 + 20, y0 + row, 300, 18);
  LEncoderAddInputRow(d, inputId, labelId, "Capture One Frame Every:", x0, y0, row + 26, labelWidth, inputX);
  d.AddPullDownList(unitId, x0 + inputX + 110, y0 + row + 26, 140);
}

// The line is drawn even without buttons. Otherwise the buttons go 10 below it, with OK 114 right
// of Cancel, which is 100 wide.
void LEncoderAddFooter(LDialog& d, int x0, int y0, int lineX, int lineY, int lineWidth, int cancelX, bool buttons) {
  d.AddHLine(-1, x0 + lineX, y0 + lineY, lineWidth);
  if (!buttons) return;
  d.AddHelpButton(x0 + 18, y0 + lineY + 10);
  d.AddCancelButton(x0 + cancelX, y0 + lineY + 10, 100);
  d.AddOkButton(x0 + cancelX + 114, y0 + lineY + 10, 100);
}

// The position in this list is the unit number that LEncoderUnitSeconds decodes and that is stored
// as ScaleMode, so reordering it would change the meaning of saved settings. The null entry ends
// the list.
const char* const kEncoderTimeUnits[] = {"Seconds", "Minutes", "Hours", nullptr};

// Any unit other than 1 or 2 counts as seconds, so an unexpected index leaves the value unscaled.
double LEncoderUnitSeconds(int unit) { return unit == 1 ? 60.0 : unit == 2 ? 3600.0 : 1.0; }

// Rejects sizes below 1 with a message at the offending field. A very large size brings up a
// warning but still passes.
bool LEncoderCheckSize(LDialog& d, int widthId, int heightId, int width, int height) {
  if (width < 1) {
    d.PopupControlDataInvalid(widthId, "Invalid width specified");
    return false;
  }
  if (height < 1) {
    d.PopupControlDataInvalid(heightId, "Invalid height specified");
    return false;
  }
  // The cast comes before the multiplication so that large sizes cannot overflow int. The limit
  // itself does not warn: 5000 by 3750 is exactly 18750000 and passes silently.
  if (static_cast<int64_t>(width) * height > 18750000)
    LAlert::DisplayOkWarning(d.hwndDlg,
                             "The specified resolution settings may require large amount of memory. If an error "
                             "occurs, try to apply lower width and height.",
                             TAVIO_PRODUCT_NAME);
  return true;
}

// Accepts rates from 10 up to and including maximum. The saysMaximum argument decides how a rate
// above that is reported: with the limit spelled out, or as a plain invalid rate. The rate
// argument is written only on success, so a rejected entry keeps the caller's old value.
bool LEncoderReadFrameRate(LWindow& w, int id, double maximum, bool saysMaximum, double& rate) {
  char text[260] = "";
  w.GetText(id, text, sizeof text);
  const double v = LEncoderParse(text);
  // NaN has to be caught here, because both range tests below would be false for it and the rate
  // would be accepted.
  if (std::isnan(v) || (!saysMaximum && v > maximum)) {
    w.PopupControlDataInvalid(id, "Invalid framerate specified");
    return false;
  }
  // Zero and negative rates also end up here and get the message about the minimum.
  if (v < 10) {
    snprintf(text, sizeof text, "Frame rate must be at least %.0f FPS", 10.0);
    w.PopupControlDataInvalid(id, text);
    return false;
  }
  // Reached only with saysMaximum set, since the first test has already turned away rates that are
  // too high otherwise.
  if (v > maximum) {
    snprintf(text, sizeof text, "Frame rate must be at most %.0f FPS", maximum);
    w.PopupControlDataInvalid(id, text);
    return false;
  }
  rate = v;
  return true;
}

// The text is read from fieldId, but the error is attached to messageId, which lets a caller pass
// an up-down control and its text field separately. The interval comes back in the unit shown in
// the dialog, and the caller converts it to seconds.
bool LEncoderReadInterval(LDialog& d, int fieldId, int messageId, const char* notice, double& interval) {
  char text[260] = "";
  d.GetText(fieldId, text, sizeof text);
  const double v = LEncoderParse(text);
  if (std::isnan(v) || v <= 0) {
    d.PopupControlDataInvalid(messageId, "Invalid exposure time between frames specified");
    return false;
  }
  if (!LUserSettingGet<bool>("Settings", "WarnFrameCaptureRate", true)) {
    bool checked = false;
    LAlertWithButtonTextAndCheckBox::DisplayOkInfo(d.hwndDlg, notice, "No Audio", "Do not show this message again.",
                                                   checked, "OK");
    LUserSettingSet<bool>("Settings", "WarnFrameCaptureRate", checked);
  }
  interval = v;
  return true;
}

// Appends to whatever the list already holds, so filling it twice gives duplicates. The format
// must consume exactly one int, and each item is cut at 31 characters.
void LEncoderFillNumbers(LWindow& w, int id, const int* values, int n, const char* format) {
  char text[32];
  for (int i = 0; i < n; ++i) {
    snprintf(text, sizeof text, format, values[i]);
    w.PDLAddString(id, text);
  }
}

// Clears the box first, so it can be called again when the choices change. The value is set last,
// after the list has been rebuilt.
void LEncoderFillNumericCombo(LWindow& w, int id, const int* values, int n, int value) {
  w.CBClear(id);
  char text[32];
  for (int i = 0; i < n; ++i) {
    snprintf(text, sizeof text, "%d", values[i]);
    w.CBAddString(id, text);
  }
  w.CBSetNumeric(id);
  w.CBSetInt(id, value);
}

// Compares the number parsed from each item's text, so callers need not know its position. The
// first match wins, and without a match the first item is selected.
void LEncoderSelectByNumber(LWindow& w, int id, int value) {
  const int n = w.PDLGetCount(id);
  for (int i = 0; i < n; ++i) {
    char text[260] = "";
    w.PDLGetItemText(id, i, text);
    if (LWindow::_TextToInt(text) == value) {
      w.PDLSetCurSel(id, i);
      return;
    }
  }
  w.PDLSetCurSel(id, 0);
}

// ---- the generic output options dialog

namespace {

// The numbers carry meaning. Each up-down control has its text field at its id plus one, which is
// why 107, 110, 122 and 129 are left free. EnableControls also switches whole id ranges, so a
// control moved in or out of a range changes when it is enabled.
enum : int {
  kIdResize = 101,
  kIdResizeGroup = 103,
  kIdCrop = 104,
  kIdShrink = 105,
  kIdWidth = 106,
  kIdWidthLabel = 108,
  kIdHeight = 109,
  kIdHeightLabel = 111,
  kIdKeepRatio = 114,
  kIdRatioGroup = 116,
  kId4x3 = 117,
  kId16x9 = 118,
  kIdLimitRate = 119,
  kIdRate = 121,
  kIdRateLabel = 123,
  kIdTimeLapse = 124,
  kIdExposure = 128,
  kIdExposureLabel = 130,
  kIdUnit = 131,
};

// The row offsets are laid out for the 585 by 390 window that LEditOutputDlg::Open requests: the
// footer line is at 344 and the buttons at 354. Adding a row means moving everything below it and
// enlarging that window.
void DlgGendlgVIDEOFORMAT(LDialog& d, int x0, int y0, bool buttons) {
  LEncoderAddResizeRows(d, kIdResize, kIdResizeGroup, kIdCrop, kIdShrink, x0, y0, 520, 500);
  LEncoderAddInputRow(d, kIdWidth, kIdWidthLabel, "Width:", x0, y0, 102, 120, 170);
  LEncoderAddInputRow(d, kIdHeight, kIdHeightLabel, "Height:", x0, y0, 134, 120, 170);
  d.AddCheckBox(kIdKeepRatio, "Constrain Aspect Ratio", x0 + 40, y0 + 166, 220, 18);
  d.AddRadioButtonGroup(kIdRatioGroup, "", x0 + 280, y0 + 164, 290, 50);
  d.AddRadioButton(kId4x3, "4:3 (Standard TV)", x0 + 280, y0 + 166, 280, 18);
  d.AddRadioButton(kId16x9, "16:9 (Widescreen TV)", x0 + 280, y0 + 192, 280, 18);
  d.AddCheckBox(kIdLimitRate, "Limit Frame Rate", x0 + 20, y0 + 228, 300, 18);
  LEncoderAddInputRow(d, kIdRate, kIdRateLabel, "Frames Per Second:", x0, y0, 254, 200, 260);
  LEncoderAddTimeLapseRows(d, kIdTimeLapse, kIdExposureLabel, kIdExposure, kIdUnit, x0, y0, 286, 200, 260);
  LEncoderAddFooter(d, x0, y0, 20, 344, 545, 353, buttons);
}

}  // namespace

// Replaces the shared Open because the title table holds null for this dialog.
bool LEditOutputDlg::Open(WindowRef parent) {
  static const OpenGenData data{585, 390, "Video Output Options", false, DlgGendlgVIDEOFORMAT};
  return LDialog::Open(parent, data);
}

void LEditOutputDlg::InitDialog() {
  const LVideoOutputSettings::tagEditOutput& e = *pEdit;
  // Setting control values may raise commands. The flag makes Command ignore them, so
  // UpdateProportions cannot overwrite a stored size while the dialog is only half filled.
  bUpdating = true;
  SetCheck(kIdResize, e.bResize);
  SetRadioCheck(kIdShrink, e.iResizeType == 0);
  SetRadioCheck(kIdCrop, e.iResizeType == 1);
  UDInit(kIdWidth, 1, 1920, 1);
  UDSetInt(kIdWidth, e.iWidth);
  UDInit(kIdHeight, 1, 1080, 1);
  UDSetInt(kIdHeight, e.iHeight);
  SetCheck(kIdKeepRatio, e.bResizeKeepRatio);
  // A zero height would divide by zero, so the ratio becomes 0.0, which then falls back to 4:3.
  const double r = e.iHeight != 0 ? static_cast<double>(e.iWidth) / e.iHeight : 0.0;
  // Only ratios within 0.01 of 16:9 select the wide button. 1280 by 720 gives 1.778 and is wide;
  // 640 by 480 and odd shapes such as 1000 by 1000 select 4:3.
  const bool wide = !(std::fabs(4.0 / 3.0 - r) < 0.01) && std::fabs(16.0 / 9.0 - r) < 0.01;
  SetRadioCheck(kId4x3, !wide);
  SetRadioCheck(kId16x9, wide);
  SetCheck(kIdLimitRate, bFrameRateChangeAllowed && e.bChangeFramerate);
  SetCheck(kIdTimeLapse, e.bTimeLapse);
  PDLFill(kIdUnit, kEncoderTimeUnits);
  // The stored index is clamped to the three list entries, with minutes as the default, so a
  // damaged setting still selects a valid unit.
  const int unit = std::clamp(LUserSettingGet<int>("Settings", "ScaleMode", 1), 0, 2);
  PDLSetCurSel(kIdUnit, unit);

  frameRate.nDecimals = 2;
  frameRate.fMinimum = 10;
  frameRate.fMaximum = 1000000;
  frameRate.fStep = 1;
  frameRate.Init(*this, kIdRate);
  // An editable rate is raised to at least 10, the minimum that LEncoderReadFrameRate accepts on
  // OK. A format with a fixed rate shows that rate instead of the stored one.
  const double rate = bFrameRateChangeAllowed ? std::max(e.dFramerate, 10.0) : dFixedFrameRate;
  char text[260];
  snprintf(text, sizeof text, "%.2lf", rate);
  SetText(kIdRate + 1, text);

  exposure.nDecimals = 3;
  exposure.fMinimum = 1;
  exposure.fStep = 1;
  exposure.Init(*this, kIdExposure);
  // The interval is stored in seconds and shown in the chosen unit: 120 seconds with minutes
  // selected appears as 2.00. CmOk does the reverse.
  snprintf(text, sizeof text, "%.2lf", e.dExposurerate / LEncoderUnitSeconds(unit));
  SetText(kIdExposure + 1, text);

  static const ToolListItem kTips[] = {
      {kIdResize, "Check this to resize the output video (ie change its resolution)"},
      {kIdCrop,
       "Select this to crop the source video to the selected height and width. Any video outside to selected size "
       "will be lost"},
      {kIdShrink,
       "Select this to resize the source video to the selected height and width. The source video will be shrunk or "
       "expanded to the desired size."},
      {kIdHeight, "This is the new height of the output video."},
      {kIdWidth, "This is the new width of the output video."},
      {kIdExposure, "This is the exposure time between frames."},
  };
  AddTools(LToolTip(), kTips, sizeof kTips / sizeof kTips[0], nullptr, 0);
  if (bFrameRateChangeAllowed) {
    static const ToolListItem kRateTips[] = {
        {kIdLimitRate,
         "Check this to change how many frames per second the video is played at (a standard movie is shown at 24 "
         "fps)"},
        {kIdRate, "This is the new framerate the output video will have"},
    };
    AddTools(LToolTip(), kRateTips, 2, nullptr, 0);
  } else {
    // With a fixed rate, the check box and the rate field share a tip that explains why they
    // cannot be used.
    snprintf(text, sizeof text, "The current format only supports a fixed framerate of %.2lf FPS", dFixedFrameRate);
    const ToolListItem fixed[] = {{kIdLimitRate, text}, {kIdRate, text}};
    AddTools(LToolTip(), fixed, 2, nullptr, 0);
  }
  bUpdating = false;
  EnableControls();
  CenterToParent();
}

void LEditOutputDlg::EnableControls() {
  const bool r = GetCheck(kIdResize);
  // Relies on the ids from 104 to 111 being consecutive in the enum: crop, shrink, both size
  // inputs and their labels.
  EnableControlRange(kIdCrop, kIdHeightLabel, r);
  EnableControl(kIdWidth + 1, r);
  EnableControl(kIdHeight + 1, r);
  EnableControl(kIdKeepRatio, r);
  // The ratio buttons need both resizing and the constraint switched on, so clearing either one
  // disables them.
  EnableControl(kId4x3, r && GetCheck(kIdKeepRatio));
  EnableControl(kId16x9, r && GetCheck(kIdKeepRatio));
  EnableControl(kIdLimitRate, bFrameRateChangeAllowed);
  EnableControlRange(kIdRate, kIdRateLabel, bFrameRateChangeAllowed && GetCheck(kIdLimitRate));
  EnableControlRange(kIdExposure, kIdUnit, GetCheck(kIdTimeLapse));
}

void LEditOutputDlg::Command(int id, int) {
  if (bUpdating) return;
  // A change of width, ratio or the constraint keeps the width and works out the height; a change
  // of height works the other way round.
  switch (id) {
    case kIdWidth:
    case kIdKeepRatio:
    case kId4x3:
    case kId16x9: UpdateProportions(true); break;
    case kIdHeight: UpdateProportions(false); break;
    default: break;
  }
}

// Clamps both sizes to the input limits, adjusts one of them if the ratio is constrained, and
// writes both back. Without the constraint the clamped values are still written.
void LEditOutputDlg::UpdateProportions(bool widthChanged) {
  const int w = std::clamp(GetInt(kIdWidth + 1), 1, 1920);
  const int h = std::clamp(GetInt(kIdHeight + 1), 1, 1080);
  int outW = w, outH = h;
  if (GetCheck(kIdKeepRatio)) {
    const double q = GetRadioCheck(kId4x3) ? 4.0 / 3.0 : 16.0 / 9.0;
    const int h2 = static_cast<int>(w / q + 0.5);
    // At 16:9 a width of 1280 gives a height of 720. At 4:3 a width of 1920 would need 1440, which
    // is over the limit, so the width is derived from the current height instead: 1080 gives 1440.
    // Adding 0.5 rounds to the nearest integer.
    if (widthChanged && h2 <= 1080) {
      outH = h2;
    } else {
      outW = static_cast<int>(q * h + 0.5);
    }
  }
  // Writing the fields can raise the same commands that led here, so the flag keeps Command from
  // calling this method again.
  bUpdating = true;
  UDSetInt(kIdWidth, outW);
  UDSetInt(kIdHeight, outH);
  bUpdating = false;
}

bool LEditOutputDlg::CmOk() {
  // All changes go into a copy that replaces the settings only after the last check, so a rejected
  // entry leaves them as they were.
  LVideoOutputSettings::tagEditOutput e = *pEdit;
  e.bResize = GetCheck(kIdResize);
  // Size fields are read and checked only when resizing is on. Otherwise their contents cannot
  // block OK, and the stored size, type and ratio flag are kept.
  if (e.bResize) {
    e.iResizeType = GetRadioCheck(kIdShrink) ? 0 : 1;
    const int w = GetInt(kIdWidth + 1);
    const int h = GetInt(kIdHeight + 1);
    if (!LEncoderCheckSize(*this, kIdWidth, kIdHeight, w, h)) return false;
    if (w % 2) {
      PopupControlDataInvalid(kIdWidth, "Width must be an even number");
      return false;
    }
    if (h % 2) {
      PopupControlDataInvalid(kIdHeight, "Height must be an even number");
      return false;
    }
    e.iWidth = w;
    e.iHeight = h;
    e.bResizeKeepRatio = GetCheck(kIdKeepRatio);
  }
  e.bTimeLapse = GetCheck(kIdTimeLapse);
  // With a fixed rate, the user's stored limit and rate stay untouched, ready for a format that
  // allows them.
  if (bFrameRateChangeAllowed) {
    e.bChangeFramerate = GetCheck(kIdLimitRate);
    if (e.bChangeFramerate && !LEncoderReadFrameRate(*this, kIdRate + 1, 1000000, false, e.dFramerate)) return false;
  }
  if (e.bTimeLapse) {
    double v = 0;
    if (!LEncoderReadInterval(*this, kIdExposure + 1, kIdExposure,
                              "No audio will be captured with Frame Capture Rate turned on", v))
      return false;
    // A negative index, meaning no selection, is treated as seconds.
    const int unit = std::max(PDLGetCurSel(kIdUnit), 0);
    LUserSettingSet<int>("Settings", "ScaleMode", unit);
    // Converts back to seconds, so 2 with minutes selected is stored as 120.
    e.dExposurerate = v * LEncoderUnitSeconds(unit);
  }
  *pEdit = e;
  return true;
}

// The article is given directly because the table holds zero for the generic dialog.
void LEditOutputDlg::CmHelp() { LOpenKBWebPage(10070); }
