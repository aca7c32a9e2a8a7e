// The H.264 panel and the dialogs of the formats that can carry H.264: AVI
// with its two compressor dialogs, MP4 (and its PSP form), MOV, MKV and FLV.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options/encoderdialog.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "gui/qt/view.h"
#include "gui/webpages.h"

namespace {

constexpr int kCodecH264 = LSTORED_CODEC_H264;
constexpr int kCodecMPEG4 = LSTORED_CODEC_MPEG4;
constexpr int kCodecFLV1 = LSTORED_CODEC_FLV1;

// Callers pass the length 8 by hand beside this array, so a change in the number of rates has to
// reach each of those calls.
const int kVideoBitRateItemsMPEG4[] = {4096, 2048, 1024, 768, 512, 256, 128, 64};
constexpr LEncoderRowControl kList = LEncoderRowControl::List;

// ---- the panel

enum : int {
  // The gaps after 108 and 112 are in use: each number field is addressed as its row's id plus one
  // (109 and 113) whenever its value is read, set, enabled or focused.
  kPanelQuality = 104,
  kPanelQualityLabel = 105,
  kPanelUseAverage = 107,
  kPanelAverage = 108,
  kPanelUseKeyFrames = 111,
  kPanelKeyFrames = 112,
};

const char* const kQualities[] = {"Best", "High", "Medium", "Low", "Least", nullptr};
// Runs parallel to kQualities, so the list position picks the value: position 0, "Best", is 1023
// and position 4, "Least", is 0. Both arrays must keep the same order and length.
const uint32_t kQualityValues[] = {1023, 768, 512, 256, 0};

void DlgGendlgLQUICKTIMEVIDEOENCODEPANEL(LDialog& d, int x0, int y0, bool) {
  const LInputFlags number{};
  d.AddStatic(kPanelQualityLabel, "Quality (image reproduction quality level):", x0 + 15, y0 + 16, 290);
  d.AddPullDownList(kPanelQuality, x0 + 310, y0 + 14, 135);
  d.AddCheckBox(kPanelUseAverage, "Average bitrate (kbits per second):", x0 + 15, y0 + 44, 290, 18);
  d.AddInputUpDown(kPanelAverage, number, x0 + 310, y0 + 44, 135);
  d.AddCheckBox(kPanelUseKeyFrames, "Maximum key frame interval (frames):", x0 + 15, y0 + 76, 290, 18);
  d.AddInputUpDown(kPanelKeyFrames, number, x0 + 310, y0 + 76, 135);
}

}  // namespace

bool LQuickTimeVideoEncodePanel::Init(LWindow& parent) {
  static const LDialog::OpenGenData data{495, 108, "Video Encoder Settings", false,
                                         DlgGendlgLQUICKTIMEVIDEOENCODEPANEL};
  return LEmbeddedWindow::Init(parent, data);
}

// The ranges and the quality list have to be in place before SetControlValues selects an item and
// writes the numbers. EnableControls comes last because it reads the check boxes set there.
void LQuickTimeVideoEncodePanel::InitDialog() {
  UDInit(kPanelAverage, 1, 30000, 1);
  UDInit(kPanelKeyFrames, 1, 30000, 1);
  PDLFill(kPanelQuality, kQualities);
  SetControlValues();
  EnableControls();
}

// Copies the settings into the controls and leaves the grey state alone, so callers follow it with
// EnableControls.
void LQuickTimeVideoEncodePanel::SetControlValues() {
  const LVideoOutputSettings::tagQTV& q = *pQTV;
  SetCheck(kPanelUseKeyFrames, q.bUseKeyFrameInterval);
  SetInt(kPanelKeyFrames + 1, q.iMaxKeyFrameInterval);
  SetCheck(kPanelUseAverage, q.bUseAverageBitrate);
  SetInt(kPanelAverage + 1, q.iAverageBitrate);
  // Medium, item 2, is the fallback for a quality that equals none of the five values, which is
  // why the loop passes over it. A stored 256 selects item 3, while a stored 700 matches nothing
  // and shows as Medium.
  int item = 2;
  for (int i = 0; i < 5; ++i)
    if (i != 2 && q.quality == kQualityValues[i]) item = i;
  PDLSetCurSel(kPanelQuality, item);
}

// Each row is switched as a pair, the up-down control and the number field at the next id, so that
// both follow the row's check box.
void LQuickTimeVideoEncodePanel::EnableControls() {
  EnableControl(kPanelKeyFrames, GetCheck(kPanelUseKeyFrames));
  EnableControl(kPanelKeyFrames + 1, GetCheck(kPanelUseKeyFrames));
  EnableControl(kPanelAverage, GetCheck(kPanelUseAverage));
  EnableControl(kPanelAverage + 1, GetCheck(kPanelUseAverage));
}

void LQuickTimeVideoEncodePanel::Command(int id, int) {
  if (id != kPanelUseAverage && id != kPanelUseKeyFrames) return;
  // Enabling comes before the focus call, because the field to be focused is still disabled at the
  // moment its box is ticked.
  EnableControls();
  if (GetCheck(id)) SetFocus(id == kPanelUseAverage ? kPanelAverage + 1 : kPanelKeyFrames + 1);
}

// Reads and checks both numbers before the first write to the settings, so a refused value leaves
// them wholly unchanged. A number is checked only while its box is ticked.
bool LQuickTimeVideoEncodePanel::CmOk() {
  LVideoOutputSettings::tagQTV& q = *pQTV;
  const int interval = GetInt(kPanelKeyFrames + 1);
  const int bitrate = GetInt(kPanelAverage + 1);
  char text[260];
  const bool useInterval = GetCheck(kPanelUseKeyFrames);
  if (useInterval && interval < 1) {
    snprintf(text, sizeof text, "Key frame interval %i is invalid. It must be 1 or higher.", interval);
    PopupControlDataInvalid(kPanelKeyFrames + 1, text);
    // The field goes back to the last stored interval, so the user starts again from that value
    // and not from the refused one.
    SetInt(kPanelKeyFrames + 1, q.iMaxKeyFrameInterval);
    return false;
  }
  const bool useAverage = GetCheck(kPanelUseAverage);
  if (useAverage && bitrate < 1) {
    snprintf(text, sizeof text, "Average bitrate %i kbps is invalid. It must be 1 or higher.", bitrate);
    PopupControlDataInvalid(kPanelAverage + 1, text);
    SetInt(kPanelAverage + 1, q.iAverageBitrate);
    return false;
  }
  q.bUseKeyFrameInterval = useInterval;
  // With the box cleared the stored interval is left as it was, and it reappears when the panel is
  // next filled. The average bitrate below follows the same rule.
  if (useInterval) q.iMaxKeyFrameInterval = interval;
  q.bUseAverageBitrate = useAverage;
  if (useAverage) q.iAverageBitrate = bitrate;
  const int item = PDLGetCurSel(kPanelQuality);
  // Anything outside the five items is stored as Medium. A quality such as 700, shown as Medium,
  // therefore becomes 512 once the panel is accepted.
  q.quality = kQualityValues[item >= 0 && item < 5 ? item : 2];
  return true;
}

void LQuickTimeVideoEncodePanel::CmHelp() { LOpenHelpPage(hwndDlg, "lquicktimevideoencodepanel"); }

// ---- AVI

namespace {

enum : int {
  kAviVideo = 101,
  kAviVideoLabel = 102,
  kAviEmpty = 104,
  kAviSettings = 105,
  kAviSound = 106,
  kAviSoundLabel = 107,
  kAviFormat = 108,
  kAviFormatLabel = 109,
  kAviRestore = 110,
  kAviSoundChosen = 1001,
};

struct MP3Format {
  int rate;
  int channels;
  unsigned long kbps;
};

// One sample rate and channel count with its bitrates in kbps. Entries of rates that are not given
// are zero, and MP3Table takes zero to mean no rate.
struct MP3Group {
  int channels;
  int rate;
  int rates[12];
};

const MP3Group kMP3Groups[] = {
    {2, 48000, {320, 256, 224, 192, 160, 128}},
    {2, 44100, {320, 256, 224, 192, 160, 128, 112}},
    {2, 32000, {256, 224, 192, 160, 128, 112, 96, 80}},
    {2, 24000, {160, 128, 112, 96, 80, 64, 56}},
    {2, 22050, {160, 128, 112, 96, 80, 64, 56, 48}},
    {2, 16000, {128, 112, 96, 80, 64, 56, 48, 40, 32}},
    {2, 12000, {96, 80, 64, 56, 48, 40, 32}},
    {2, 11025, {80, 64, 56, 48, 40, 32}},
    {2, 8000, {64, 56, 48, 40, 32, 24, 16, 8}},
    {1, 48000, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {1, 44100, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {1, 32000, {256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48}},
    {1, 24000, {160, 128, 112, 96, 80, 64, 56, 48, 40}},
    {1, 22050, {160, 128, 112, 96, 80, 64, 56, 48, 40, 32}},
    {1, 16000, {128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {1, 12000, {96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {1, 11025, {80, 64, 56, 48, 40, 32, 24, 16}},
    {1, 8000, {64, 56, 48, 40, 32, 24, 16, 8}},
};

// Must equal the number of nonzero rates in kMP3Groups: 66 stereo and 86 mono rows make 152.
// MP3Table drops rows beyond this figure, and LAVIDlg::CmOk uses it as its bound.
constexpr int kMP3FormatCount = 152;
// Rows 0 to 5 are 48000 Hz stereo and row 6 starts 44100 Hz stereo at 320 kbps, so row 11 is 44100
// Hz, 128 kbps, stereo. Adding or moving groups or rates ahead of it changes the default.
constexpr int kMP3DefaultRow = 11;

// Flattens the groups into one row per rate, in the order of kMP3Groups. That order is also the
// order of the Sound Format list, so a list position can be used directly as a row number.
struct MP3Table {
  MP3Format rows[kMP3FormatCount];
  int count = 0;
  MP3Table() {
    for (const MP3Group& g : kMP3Groups)
      for (int r : g.rates)
        if (r && count < kMP3FormatCount) rows[count++] = {g.rate, g.channels, static_cast<unsigned long>(r)};
  }
};

const MP3Table& MP3Formats() {
  // Built on the first call and shared from then on. The constructor is the only code that fills
  // it.
  static const MP3Table table;
  return table;
}

void DlgGendlgLAVIENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddStatic(kAviVideoLabel, "Video Compressor:", x0 + 34, y0 + 16, 200);
  d.AddPullDownList(kAviVideo, x0 + 248, y0 + 14, 229);
  d.AddStatic(kAviEmpty, "", x0 + 34, y0 + 46, 200);
  d.AddButton(kAviSettings, "Compression Settings...", 0, x0 + 248, y0 + 44, 229, 20);
  d.AddStatic(kAviSoundLabel, "Sound Compressor:", x0 + 34, y0 + 78, 200);
  d.AddPullDownList(kAviSound, x0 + 248, y0 + 76, 229);
  d.AddStatic(kAviFormatLabel, "Sound Format:", x0 + 34, y0 + 108, 200);
  d.AddPullDownList(kAviFormat, x0 + 248, y0 + 106, 229);
  d.AddHLine(-1, x0 + 18, y0 + 136, 459);
  LEncoderAddButtons(d, kAviRestore, x0, y0, 146, buttons);
}

}  // namespace

LAVIDlg::LAVIDlg(LVideoOutputSettings::tagAVI& avi)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_AVI, {495, 182, DlgGendlgLAVIENCODEDLG, kAviRestore}), pAVI(&avi) {}

// The lists get their command ids after SetControlValues has made its selections. The sound list
// is given kAviSoundChosen and not its own id, and Command answers that by refilling only the
// formats, without touching the video choice.
void LAVIDlg::InitDialog() {
  PDLClear(kAviVideo);
  PDLClear(kAviSound);
  PDLClear(kAviFormat);
  static const ToolListItem kTips[] = {
      {kAviVideo, "This is the allowed video codec for the file."},
      {kAviSettings, "This allows you to change codec specific settings for the selected video codec."},
      {kAviSound, "This is the audio codec that will be used for the video."},
      {kAviFormat, "Change audio codec specific settings for the selected audio codec"},
  };
  AddTools(LToolTip(), kTips, 4, nullptr, 0);
  // The empty label holds no text.
  ShowControl(kAviEmpty, false);
  SetControlValues();
  CenterToParent();
  LEncoderListCommand(*this, kAviVideo, kAviVideo);
  LEncoderListCommand(*this, kAviSound, kAviSoundChosen);
}

// Translates the stored codec number into a list position: ffmpeg.iType 2 is item 0, H264, and 0
// is item 1, MPEG4. CmOk holds the reverse mapping, so the two must change together.
void LAVIDlg::SetControlValues() {
  PDLClear(kAviVideo);
  PDLAddString(kAviVideo, "H264 (Native)");
  PDLAddString(kAviVideo, "MPEG4 (Native)");
  PDLSetCurSel(kAviVideo, 0);
  if (pAVI->iType == 0) {
    const int type = pAVI->ffmpeg.iType;
    if (type == 2 || type == 0) {
      PDLSetCurSel(kAviVideo, type == 2 ? 0 : 1);
      EnableControl(kAviSettings, true);
    } else {
      // No item stands for it: nothing is selected.
      PDLSetCurSel(kAviVideo, -1);
      EnableControl(kAviSettings, false);
    }
  }
  PDLClear(kAviSound);
  PDLAddString(kAviSound, "MP3 (Native)");
  if (pAVI->iType == 0) {
    PDLSetCurSel(kAviSound, 0);
    CmUpdateAttributes(true);
  }
}

// Rebuilds the format list from MP3Formats and selects one row. With restore set it looks for the
// stored sample rate, channels and bitrate and takes the first match. Without restore, or when
// nothing matches, it takes kMP3DefaultRow. The list stays empty unless the MP3 item is selected.
void LAVIDlg::CmUpdateAttributes(bool restore) {
  PDLClear(kAviFormat);
  if (PDLGetCurSel(kAviSound) != 0) return;
  const MP3Table& t = MP3Formats();
  char text[260];
  int chosen = -1;
  for (int i = 0; i < t.count; ++i) {
    const MP3Format& f = t.rows[i];
    snprintf(text, sizeof text, "%d Hz, %lu kbps, %s", f.rate, f.kbps, f.channels == 1 ? "Mono" : "Stereo");
    PDLAddString(kAviFormat, text);
    const auto& a = pAVI->ffmpeg;
    if (restore && chosen < 0 && f.rate == a.iSamplerate && f.channels == a.nChannels &&
        static_cast<int>(f.kbps) == a.iAudioBitrate)
      chosen = i;
  }
  PDLSetCurSel(kAviFormat, chosen < 0 ? kMP3DefaultRow : chosen);
}

// Choosing a video codec also reselects MP3 and puts the format back to the default row, since
// CmUpdateAttributes is called without restore.
void LAVIDlg::Command(int id, int code) {
  switch (id) {
    case kAviVideo:
      EnableControl(kAviSettings, true);
      PDLSetCurSel(kAviSound, 0);
      CmUpdateAttributes(false);
      break;
    case kAviSound:
      if (PDLGetCurSel(kAviSound) == 0) {
        PDLSetCurSel(kAviVideo, 0);
        EnableControl(kAviSettings, true);
        CmUpdateAttributes(false);
      }
      break;
    case kAviSoundChosen: CmUpdateAttributes(false); break;
    case kAviSettings:
      // The list position decides which settings dialog opens, 0 for H264 and 1 for MPEG4. With
      // nothing selected neither branch is taken.
      if (PDLGetCurSel(kAviVideo) == 0) {
        LAVIH264Dlg dlg(pAVI->ffmpeg);
        dlg.Open(hwndDlg);
      } else if (PDLGetCurSel(kAviVideo) == 1) {
        LAVIFFMPEGDlg dlg(pAVI->ffmpeg);
        dlg.Open(hwndDlg);
      }
      break;
    default: LVideoEncoderDialog::Command(id, code); break;
  }
}

// Overwrites the caller's settings in place, so pAVI stays valid. The controls keep their old
// contents until SetControlValues runs again.
void LAVIDlg::RestoreDefaults() { *pAVI = LEncoderDefaults(pFormat->id).avi; }

bool LAVIDlg::CmOk() {
  const int video = PDLGetCurSel(kAviVideo);
  if (video > 2) return true;
  pAVI->iType = 0;
  // Reverses the mapping in SetControlValues. With nothing selected, video is -1 and 1 is stored,
  // which SetControlValues again shows as no selection.
  pAVI->ffmpeg.iType = video == 0 ? 2 : video == 1 ? 0 : 1;
  int row = PDLGetCurSel(kAviFormat);
  // An empty selection falls back to row 0, 48000 Hz stereo at 320 kbps, and the same test keeps
  // the index inside the table. Row 11 would store 128, 44100 and 2 channels.
  if (row < 0 || row >= kMP3FormatCount) row = 0;
  const MP3Format& f = MP3Formats().rows[row];
  pAVI->ffmpeg.iAudioBitrate = static_cast<int32_t>(f.kbps);
  pAVI->ffmpeg.iSamplerate = f.rate;
  pAVI->ffmpeg.nChannels = static_cast<uint8_t>(f.channels);
  return true;
}

namespace {

enum : int {
  kMpeg4Average = 101,
  kMpeg4AverageLabel = 102,
  kMpeg4Maximum = 103,
  kMpeg4MaximumLabel = 104,
};

// Adds only the footer. The space above it, down to 108, is filled by the embedded panel in
// LAVIH264Dlg::InitDialog.
void DlgGendlgLNATIVEH264DLG(LDialog& d, int x0, int y0, bool buttons) {
  LEncoderAddFooter(d, x0, y0, 18, 112, 432, 239, buttons);
}

void DlgGendlgLNATIVEMPEG4DLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddStatic(kMpeg4AverageLabel, "Average bitrate (kbits per second):", x0 + 20, y0 + 16, 290);
  d.AddComboBox(kMpeg4Average, x0 + 315, y0 + 14, 135);
  d.AddStatic(kMpeg4MaximumLabel, "Maximum bitrate (kbits per second):", x0 + 20, y0 + 48, 290);
  d.AddComboBox(kMpeg4Maximum, x0 + 315, y0 + 46, 135);
  LEncoderAddFooter(d, x0, y0, 18, 78, 432, 239, buttons);
}

}  // namespace

bool LAVIH264Dlg::Open(WindowRef parent) {
  static const OpenGenData data{468, 158, "H264 Encoding Settings", false, DlgGendlgLNATIVEH264DLG};
  return LDialog::Open(parent, data);
}

// The panel has to be initialised before it can be moved or shown. At x 5 and 463 wide it ends at
// 468, the width of the dialog, and its own controls reach only to 445, so none of them is cut
// off.
void LAVIH264Dlg::InitDialog() {
  panel.Init(*this);
  panel.MovePixels(5, 0, 463, 108);
  panel.ShowWindow(true);
  CenterToParent();
}

void LAVIH264Dlg::DestroyDialog() { panel.Destroy(); }
// The panel checks and stores its own values, so its verdict is the verdict of the whole dialog.
bool LAVIH264Dlg::CmOk() { return panel.CmOk(); }
void LAVIH264Dlg::CmHelp() { LOpenHelpPage(hwndDlg, "lquicktimevideoencodepanel"); }

bool LAVIFFMPEGDlg::Open(WindowRef parent) {
  static const OpenGenData data{468, 124, "MPEG4 Encoding Settings", false, DlgGendlgLNATIVEMPEG4DLG};
  return LDialog::Open(parent, data);
}

void LAVIFFMPEGDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, kMpeg4Average, kVideoBitRateItemsMPEG4, 8, pFFMPEG->iAverageBitrate);
  LEncoderFillNumericCombo(*this, kMpeg4Maximum, kVideoBitRateItemsMPEG4, 8, pFFMPEG->iMaximumBitrate);
  const ToolListItem tips[] = {{kMpeg4Maximum, kEncoderMaxTip}, {kMpeg4Average, kEncoderAverageTip}};
  AddTools(LToolTip(), tips, 2, nullptr, 0);
  CenterToParent();
}

// The checked figures arrive in two locals and are copied only after the check succeeds, so a
// refused entry leaves both stored bitrates as they were. The limits here are 24 and 50000 kbps.
bool LAVIFFMPEGDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, kMpeg4Average, kMpeg4Maximum, true, 24, 50000, kEncoderOrderMessage, average,
                             maximum))
    return false;
  pFFMPEG->iAverageBitrate = average;
  pFFMPEG->iMaximumBitrate = maximum;
  return true;
}

void LAVIFFMPEGDlg::CmHelp() { LOpenKBWebPage(10141); }

// ---- MP4, MOV, MKV on the 3GP layout

namespace {

// Under the codec list, its rows lined up with the list's label and the list,
// inside the frame of the "Video" group that it belongs to.
void PlacePanel(LWindow& host, LQuickTimeVideoEncodePanel& panel) {
  // The panel's rows start 15 pixels inside its left edge, so moving that edge 15 left of the
  // label lines the texts up. The limits keep the panel one pixel inside the group's frame: with a
  // label at 33 and a group at 18, left would be 18 and is raised to 19.
  RECT label{}, list{}, group{};
  host.GetControlRectPixels(k3gpVideoLabel, label);
  host.GetControlRectPixels(k3gpVideo, list);
  host.GetControlRectPixels(k3gpGroup, group);
  const int left = std::max<int>(label.left - 15, group.left + 1);
  // One list height below the top of the label row. The panel is 108 high from there, or less
  // where the group's bottom edge comes first.
  const int top = label.top + (list.bottom - list.top);
  const int right = std::min<int>(list.right + 15, group.right - 1);
  const int bottom = std::min<int>(top + 108, group.bottom - 1);
  // The panel becomes a child of the group control, so the move that follows takes the group's own
  // corner as its origin. That is why group.left and group.top are subtracted.
  LQtEmbedControl(panel.hRootControl, host.FindControlHandle(k3gpGroup));
  panel.MovePixels(left - group.left, top - group.top, right - left, bottom - top);
}

}  // namespace

// This dialog borrows the 3GP layout, so the methods below address its controls by the k3gp ids.
void DlgGendlgL3GPENCODEDLG(LDialog& d, int x0, int y0, bool buttons);

// Opened under the 3GP caption, then given its own.
LH264CapableDlg::LH264CapableDlg(int type, LVideoOutputSettings::tagQTV& qtv, int32_t& codec, int32_t& average,
                                 int32_t& maximum, int32_t& audio)
    : LVideoEncoderDialog(type, {495, 314, DlgGendlgL3GPENCODEDLG, k3gpRestore,
                                 LEncoderDialogTitle(LVIDEO_OUTPUT_3GP)}),
      panel(qtv),
      pVideoCodec(&codec),
      pAverageBitrate(&average),
      pMaximumBitrate(&maximum),
      pAudioBitrate(&audio) {}

// Fills the lists first, then the values, then the visibility: SetControlValues needs items to
// select, and EnableControls reads the codec that was selected.
void LH264CapableDlg::InitDialog() {
  SetCaption(Title());
  PDLClear(k3gpVideo);
  PDLClear(k3gpSoundCodec);
  PDLClear(k3gpSound);
  // Must come before PlacePanel, which embeds the panel's root control, and before
  // SetControlValues, which selects in the quality list filled here.
  panel.Init(*this);
  LEncoderFillNumericCombo(*this, k3gpAverage, kVideoBitRateItemsMPEG4, 8, 0);
  LEncoderFillNumericCombo(*this, k3gpMaximum, kVideoBitRateItemsMPEG4, 8, 0);
  PDLAddString(k3gpSoundCodec, "AAC");
  EnableControl(k3gpSoundCodec, false);
  // Each codec travels as item data, because positions vary: where H264 is not allowed, MPEG4 is
  // item 0. The other methods therefore compare codecs and not positions.
  if (AllowCodecH264()) PDLAddString(k3gpVideo, "H264", kCodecH264);
  if (AllowCodecMPEG4()) PDLAddString(k3gpVideo, "MPEG4", kCodecMPEG4);
  // With fewer than two codecs there is nothing to choose, so the list only shows its content.
  EnableControl(k3gpVideo, PDLGetCount(k3gpVideo) >= 2);
  PlacePanel(*this, panel);
  EnableControl(k3gpSize, false);
  LEncoderFillNumbers(*this, k3gpSound, kEncoderAACRates, 19);
  SetControlValues();
  const ToolListItem tips[] = {{k3gpMaximum, kEncoderMaxTip},
                               {k3gpAverage, kEncoderAverageTip},
                               {k3gpSound, kEncoderSoundTip},
                               {k3gpVideo, kEncoderCodecTip},
                               {k3gpSoundCodec, kEncoderSoundCodecTip}};
  AddTools(LToolTip(), tips, 5, nullptr, 0);
  EnableControls();
  CenterToParent();
}

// Shows the stored settings. Those of the codec that is not selected are filled in as well, so
// switching codecs reveals them at once.
void LH264CapableDlg::SetControlValues() {
  panel.SetControlValues();
  panel.EnableControls();
  CBSetInt(k3gpAverage, *pAverageBitrate);
  // The cap works on a local copy, so the stored maximum is unchanged until CmOk. If 768 were the
  // allowed maximum, a stored 4096 would be shown as 768.
  int maximum = *pMaximumBitrate;
  if (CapsShownMaximum() && maximum > GetMPEG4BitrateAllowedMaximum())
    maximum = GetMPEG4BitrateAllowedMaximum();
  CBSetInt(k3gpMaximum, maximum);
  const int item = PDLFindItemData(k3gpVideo, static_cast<unsigned>(*pVideoCodec));
  // A stored codec that this format does not offer falls back to the first item in the list.
  PDLSetCurSel(k3gpVideo, item < 0 ? 0 : item);
  PDLSetCurSel(k3gpSoundCodec, 0);
  char text[32];
  snprintf(text, sizeof text, "%d", *pAudioBitrate);
  const int sound = PDLFindString(k3gpSound, text);
  if (sound >= 0) PDLSetCurSel(k3gpSound, sound);
}

// The MPEG4 rate rows and the H.264 panel belong to the same group, so only the part for the
// selected codec is shown. The range call covers each id from k3gpAverage to k3gpSizeLabel.
void LH264CapableDlg::EnableControls() {
  const int sel = PDLGetCurSel(k3gpVideo);
  const int v = sel >= 0 ? static_cast<int>(PDLGetItemData(k3gpVideo, sel)) : 0;
  ShowControlRange(k3gpAverage, k3gpSizeLabel, v == kCodecMPEG4);
  panel.ShowWindow(v == kCodecH264);
}

// Checks only the settings of the selected codec and leaves those of the other one as stored. The
// codec and the audio bitrate are written last, so a failed check changes neither.
bool LH264CapableDlg::CmOk() {
  const int sel = PDLGetCurSel(k3gpVideo);
  const int v = sel >= 0 ? static_cast<int>(PDLGetItemData(k3gpVideo, sel)) : 0;
  if (v == kCodecMPEG4) {
    int average = 0, maximum = 0;
    if (!LEncoderCheckBitrates(*this, k3gpAverage, k3gpMaximum, true, 24, GetMPEG4BitrateAllowedMaximum(),
                               kEncoderOrderMessage, average, maximum))
      return false;
    *pAverageBitrate = average;
    *pMaximumBitrate = maximum;
  } else if (v == kCodecH264) {
    if (!panel.CmOk()) return false;
  } else {
    PopupControlDataInvalid(k3gpVideo, "Invalid compressor");
    return false;
  }
  *pVideoCodec = v;
  *pAudioBitrate = PDLGetInt(k3gpSound);
  return true;
}

void LH264CapableDlg::DestroyDialog() { panel.Destroy(); }
void LH264CapableDlg::CmHelp() { LOpenKBWebPage(HelpArticle()); }

// ---- FLV

namespace {

// PlacePanel reads the group, the list and its label at the 3GP layout's ids.
enum : int {
  // Ids 105 to 108 must stay together: LEncoderAddRateRows is given only the first, and
  // EnableControls shows or hides them as one range. An unrelated control with an id among them
  // would vanish along with the rate rows.
  kFlvGroup = k3gpGroup,
  kFlvVideo = k3gpVideo,
  kFlvVideoLabel = k3gpVideoLabel,
  kFlvAverage = 105,
  kFlvAverageLabel = 106,
  kFlvMaximum = 107,
  kFlvMaximumLabel = 108,
  kFlvSoundGroup = 110,
  kFlvSound = 111,
  kFlvSoundLabel = 112,
  kFlvRestore = 113,
  kFlvVideoChosen = 2000,
};

void DlgGendlgLFLVENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kFlvGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 167);
  LEncoderAddRow(d, kList, kFlvVideo, kFlvVideoLabel, "Compressor:", x0, y0, 40);
  LEncoderAddRateRows(d, kFlvAverage, x0, y0, 96);
  d.AddGroup(kFlvSoundGroup, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 191, 459, 60);
  LEncoderAddRow(d, kList, kFlvSound, kFlvSoundLabel, "Bitrate (kbits per second):", x0, y0, 217);
  LEncoderAddButtons(d, kFlvRestore, x0, y0, 261, buttons);
}

}  // namespace

LFLVDlg::LFLVDlg(LVideoOutputSettings::tagFLV& flv)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_FLV, {495, 297, DlgGendlgLFLVENCODEDLG, kFlvRestore}),
      pFLV(&flv),
      panel(flv.qtv) {}

// The rate lists are filled with 0 as the current value, and SetControlValues then puts in the
// stored figures. The panel must exist before that call, which also fills its controls.
void LFLVDlg::InitDialog() {
  PDLClear(kFlvVideo);
  PDLAddString(kFlvVideo, "H264", kCodecH264);
  PDLAddString(kFlvVideo, "FLV1", kCodecFLV1);
  LEncoderListCommand(*this, kFlvVideo, kFlvVideoChosen);
  panel.Init(*this);
  PlacePanel(*this, panel);
  LEncoderFillNumericCombo(*this, kFlvAverage, kEncoderFLVVideoRates, 10, 0);
  LEncoderFillNumericCombo(*this, kFlvMaximum, kEncoderFLVVideoRates, 10, 0);
  LEncoderFillNumbers(*this, kFlvSound, kEncoderFLVSoundRates, 8);
  SetControlValues();
  const ToolListItem tips[] = {
      {kFlvMaximum, kEncoderMaxTip}, {kFlvAverage, kEncoderAverageTip}, {kFlvSound, kEncoderSoundTip}};
  AddTools(LToolTip(), tips, 3, nullptr, 0);
  EnableControls();
  CenterToParent();
}

void LFLVDlg::SetControlValues() {
  // Looks the codec up by item data. One that is not in the list is shown as H264, the first item.
  const int item = PDLFindItemData(kFlvVideo, static_cast<unsigned>(pFLV->iVideoCodec));
  PDLSetCurSel(kFlvVideo, item < 0 ? 0 : item);
  panel.SetControlValues();
  panel.EnableControls();
  CBSetInt(kFlvAverage, pFLV->iAverageBitrate);
  CBSetInt(kFlvMaximum, pFLV->iMaximumBitrate);
  LEncoderSelectByNumber(*this, kFlvSound, pFLV->iAudioBitrate);
}

// Shows either the two rate rows, for FLV1, or the panel, for H264. With no selection it assumes
// H264, in line with CmOk, which then reads item 0.
void LFLVDlg::EnableControls() {
  const int sel = PDLGetCurSel(kFlvVideo);
  const int v = sel >= 0 ? static_cast<int>(PDLGetItemData(kFlvVideo, sel)) : kCodecH264;
  ShowControlRange(kFlvAverage, kFlvMaximumLabel, v == kCodecFLV1);
  panel.ShowWindow(v == kCodecH264);
}

void LFLVDlg::Command(int id, int code) {
  if (id == kFlvVideoChosen || id == kFlvVideo)
    EnableControls();
  else
    LVideoEncoderDialog::Command(id, code);
}

// Replaces the whole structure in place, including the qtv part that the panel was constructed on,
// so the dialog and the panel go on working with the same settings.
void LFLVDlg::RestoreDefaults() { *pFLV = LEncoderDefaults(pFormat->id).flv; }

// Validates the part that is on show: the two bitrates, from 24 to 9000 kbps, or the panel. The
// codec and audio bitrate are stored only after that check has passed.
bool LFLVDlg::CmOk() {
  int sel = PDLGetCurSel(kFlvVideo);
  if (sel < 0) sel = 0;
  const int v = static_cast<int>(PDLGetItemData(kFlvVideo, sel));
  if (v != kCodecH264) {
    int average = 0, maximum = 0;
    if (!LEncoderCheckBitrates(*this, kFlvAverage, kFlvMaximum, true, 24, 9000, kEncoderOrderMessage, average, maximum))
      return false;
    pFLV->iAverageBitrate = average;
    pFLV->iMaximumBitrate = maximum;
  } else if (!panel.CmOk()) {
    return false;
  }
  pFLV->iVideoCodec = v;
  pFLV->iAudioBitrate = PDLGetInt(kFlvSound);
  return true;
}

void LFLVDlg::DestroyDialog() { panel.Destroy(); }
