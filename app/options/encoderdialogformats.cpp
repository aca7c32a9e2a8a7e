// The encoder dialogs of the formats whose codecs FFmpeg handles alone:
// Windows Media, MPEG, 3GP, SWF, RM, DPG, DV, Blu-ray, Ogg video and WebM.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/encoderdialog.h"
#include "encode/ffmpeg/ffmpegids.h"

void DlgGendlgL3GPENCODEDLG(LDialog& d, int x0, int y0, bool buttons);

namespace {

const int kWMVideoRates[] = {16384, 8192, 4096, 2048, 1024, 768, 512};
const int kWMSoundRates[] = {320, 256, 192, 128, 96, 80, 64, 48, 32};
const int kMPEGVideoRates[] = {9000, 4000, 2520, 1150};
const int kMPEGAudioFreqHigh[] = {48000, 44100, 32000};
const int kMPEGAudioBitRateHigh[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kVideoBitRateItems3GP[] = {2048, 1024, 768, 512, 256, 128, 64};
const char* const kH263Sizes[] = {"128 x 96", "176 x 144", "352 x 288", "704 x 576", "1408 x 1152", nullptr};
const int kAACBitRates[] = {4, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
const int kFLVVideoBitRateItems[] = {8192, 4096, 2048, 1024, 768, 512, 256, 128, 64, 32};
const int kFLVAudioBitRateItems[] = {128, 96, 80, 64, 56, 48, 40, 32};
const int kDPGVideoBitRateItems[] = {1024, 768, 512, 256, 128, 64, 32};
const int kWebMVideoRates[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

template <size_t N>
constexpr int Count(const int (&)[N]) {
  return static_cast<int>(N);
}

void FillNumbers(LWindow& w, int id, const int* values, int n, const char* format = "%d") {
  char text[32];
  for (int i = 0; i < n; ++i) {
    snprintf(text, sizeof text, format, values[i]);
    w.PDLAddString(id, text);
  }
}

int Integer(double v) { return static_cast<int>(v); }

// Windows Media, SWF: two bit rates in "Video", one in "Audio".
void VideoAudioLayout(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 94);
  LEncoderAddLabel(d, 103, "Average bitrate (kbits per second):", x0, y0, 40);
  d.AddComboBox(102, x0 + 328, y0 + 40, 135);
  LEncoderAddLabel(d, 105, "Maximum bitrate (kbits per second):", x0, y0, 72);
  d.AddComboBox(104, x0 + 328, y0 + 72, 135);
  d.AddGroup(106, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 118, 459, 60);
  LEncoderAddLabel(d, 108, "Bitrate (kbits per second):", x0, y0, 144);
  d.AddPullDownList(107, x0 + 328, y0 + 144, 135);
  LEncoderAddButtons(d, 109, x0, y0, 188, buttons);
}

void DlgGendlgLASFENCODEDLG(LDialog& d, int x0, int y0, bool buttons) { VideoAudioLayout(d, x0, y0, buttons); }
void DlgGendlgLSWFENCODEDLG(LDialog& d, int x0, int y0, bool buttons) { VideoAudioLayout(d, x0, y0, buttons); }

// RM, DPG: two bit rates.
void VideoLayout(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 94);
  LEncoderAddLabel(d, 103, "Average bitrate (kbits per second):", x0, y0, 40);
  d.AddComboBox(102, x0 + 328, y0 + 40, 135);
  LEncoderAddLabel(d, 105, "Maximum bitrate (kbits per second):", x0, y0, 72);
  d.AddComboBox(104, x0 + 328, y0 + 72, 135);
  LEncoderAddButtons(d, 106, x0, y0, 118, buttons);
}

void DlgGendlgLRMENCODEDLG(LDialog& d, int x0, int y0, bool buttons) { VideoLayout(d, x0, y0, buttons); }
void DlgGendlgLDPGENCODEDLG(LDialog& d, int x0, int y0, bool buttons) { VideoLayout(d, x0, y0, buttons); }

void DlgGendlgLMPEGENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 124);
  d.AddStatic(106, "Compressor:", x0 + 34, y0 + 42, 135);
  d.AddPullDownList(105, x0 + 175, y0 + 40, 288);
  LEncoderAddLabel(d, 108, "Average bitrate (kbits per second):", x0, y0, 70);
  d.AddComboBox(107, x0 + 328, y0 + 70, 135);
  LEncoderAddLabel(d, 110, "Maximum bitrate (kbits per second):", x0, y0, 102);
  d.AddComboBox(109, x0 + 328, y0 + 102, 135);
  d.AddGroup(111, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 148, 459, 90);
  LEncoderAddLabel(d, 113, "Sample Rate:", x0, y0, 174);
  d.AddPullDownList(112, x0 + 328, y0 + 174, 135);
  LEncoderAddLabel(d, 115, "Bitrate (kbits per second):", x0, y0, 204);
  d.AddPullDownList(114, x0 + 328, y0 + 204, 135);
  LEncoderAddButtons(d, 116, x0, y0, 248, buttons);
}

void DlgGendlgLDVENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 369, 118);
  d.AddRadioButtonGroup(102, "", x0 + 34, y0 + 38, 340, 50);
  d.AddRadioButton(103, "NTSC (US/Canada)", x0 + 34, y0 + 40, 330, 18);
  d.AddRadioButton(104, "PAL", x0 + 34, y0 + 66, 330, 18);
  d.AddCheckBox(105, "Widescreen", x0 + 34, y0 + 102, 330, 18);
  if (!buttons) return;
  d.AddButton(106, "Restore Defaults", 0, x0 + 18, y0 + 142, 159, 20);
  d.AddCancelButton(x0 + 214, y0 + 142, 79);
  d.AddOkButton(x0 + 308, y0 + 142, 79);
}

void DlgGendlgLM2TSENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video Quality", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 90);
  d.AddHTrackBar(102, LTrackBarFlags{}, x0 + 31, y0 + 38, 433, 1, 5);
  d.AddStatic(104, "Lowest", x0 + 31, y0 + 74, 130);
  d.AddStatic(105, "Normal", LStaticFlags{0, 1}, x0 + 182, y0 + 74, 130);
  d.AddStatic(106, "Highest", LStaticFlags{0, 2}, x0 + 334, y0 + 74, 130);
  d.AddGroup(107, "Format", LGroupBoxFlags{}, x0 + 18, y0 + 114, 459, 82);
  d.AddRadioButton(108, "Progressive-scan, 24fps", x0 + 34, y0 + 140, 420, 18);
  d.AddRadioButton(109, "Interlaced, 30fps", x0 + 34, y0 + 166, 420, 18);
  LEncoderAddButtons(d, 110, x0, y0, 206, buttons);
}

// Ogg and WebM: a quality input over a track bar with its two end labels.
void QualityRows(LDialog& d, int x0, int y0, int labelId, const char* label, int input, int row, int bar,
                 const char* low, const char* high) {
  const LInputFlags number{};
  LEncoderAddLabel(d, labelId, label, x0, y0, row);
  d.AddInputUpDown(input, number, x0 + 328, y0 + row, 135);
  d.AddHTrackBar(bar, LTrackBarFlags{}, x0 + 57, y0 + row + 30, 406, 0, 10);
  d.AddStatic(bar + 2, low, x0 + 34, y0 + row + 66, 210);
  d.AddStatic(bar + 3, high, LStaticFlags{0, 2}, x0 + 253, y0 + row + 66, 210);
}

void DlgGendlgLOGGENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 152);
  LEncoderAddLabel(d, 103, "Compressor:", x0, y0, 40);
  d.AddPullDownList(102, x0 + 328, y0 + 40, 135);
  QualityRows(d, x0, y0, 106, "Quality (Rate factor):", 104, 70, 108, "0 (Low quality)", "(High quality) 10");
  d.AddGroup(113, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 211, 459, 152);
  LEncoderAddLabel(d, 115, "Compressor:", x0, y0, 237);
  d.AddPullDownList(114, x0 + 328, y0 + 237, 135);
  QualityRows(d, x0, y0, 118, "Quality (Rate factor):", 116, 267, 120, "0 (Low quality)", "(High quality) 10");
  LEncoderAddButtons(d, 124, x0, y0, 373, buttons);
}

void DlgGendlgLWEBMENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 184);
  LEncoderAddLabel(d, 103, "Compressor:", x0, y0, 40);
  d.AddPullDownList(102, x0 + 328, y0 + 40, 135);
  LEncoderAddLabel(d, 105, "Average bitrate (kbits per second):", x0, y0, 70);
  d.AddComboBox(104, x0 + 328, y0 + 70, 135);
  QualityRows(d, x0, y0, 108, "Quality vs Speed:", 106, 102, 110, "0 (Best quality but slow)",
              "(Fastest but low quality) 5");
  d.AddGroup(114, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 208, 459, 152);
  LEncoderAddLabel(d, 116, "Compressor:", x0, y0, 234);
  d.AddPullDownList(115, x0 + 328, y0 + 234, 135);
  QualityRows(d, x0, y0, 119, "Quality (Rate factor):", 117, 264, 121, "0 (Low quality)", "(High quality) 10");
  LEncoderAddButtons(d, 125, x0, y0, 370, buttons);
}

// Selects the item whose value is data, item 0 when none; disables a list of fewer than two.
void SelectByData(LWindow& w, int id, int data) {
  const int i = w.PDLFindItemData(id, static_cast<unsigned>(data));
  w.PDLSetCurSel(id, i < 0 ? 0 : i);
  w.EnableControl(id, w.PDLGetCount(id) >= 2);
}

}  // namespace

void DlgGendlgL3GPENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(101, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 154);
  LEncoderAddLabel(d, 103, "Compressor:", x0, y0, 40);
  d.AddPullDownList(102, x0 + 328, y0 + 40, 135);
  LEncoderAddLabel(d, 105, "Average bitrate (kbits per second):", x0, y0, 70);
  d.AddComboBox(104, x0 + 328, y0 + 70, 135);
  LEncoderAddLabel(d, 107, "Maximum bitrate (kbits per second):", x0, y0, 102);
  d.AddComboBox(106, x0 + 328, y0 + 102, 135);
  LEncoderAddLabel(d, 109, "Resolution:", x0, y0, 134);
  d.AddPullDownList(108, x0 + 328, y0 + 134, 135);
  d.AddGroup(111, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 178, 459, 90);
  LEncoderAddLabel(d, 113, "Compressor:", x0, y0, 204);
  d.AddPullDownList(112, x0 + 328, y0 + 204, 135);
  LEncoderAddLabel(d, 115, "Average bitrate (kbits per second):", x0, y0, 234);
  d.AddPullDownList(114, x0 + 328, y0 + 234, 135);
  LEncoderAddButtons(d, 116, x0, y0, 278, buttons);
}

// ---- Windows Media

LWindowsMediaDlg::LWindowsMediaDlg(LVideoOutputSettings::tagWindowsMedia& wm)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_WINDOWSMEDIA, {495, 224, DlgGendlgLASFENCODEDLG, 109}), pWM(&wm) {}

void LWindowsMediaDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, 102, kWMVideoRates, Count(kWMVideoRates), 0);
  LEncoderFillNumericCombo(*this, 104, kWMVideoRates, Count(kWMVideoRates), 0);
  FillNumbers(*this, 107, kWMSoundRates, Count(kWMSoundRates));
  SetControlValues();
  const ToolListItem tips[] = {{104, kEncoderMaxTip}, {102, kEncoderAverageTip}, {107, kEncoderSoundTip}};
  AddTools(LToolTip(), tips, 3, nullptr, 0);
  CenterToParent();
}

void LWindowsMediaDlg::SetControlValues() {
  CBSetInt(102, pWM->iAverageBitrate);
  CBSetInt(104, pWM->iMaximumBitrate);
  LEncoderSelectByNumber(*this, 107, pWM->iAudioBitrate);
}

void LWindowsMediaDlg::RestoreDefaults() { *pWM = LEncoderDefaults(pFormat->id).wm; }

bool LWindowsMediaDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 102, 104, false, 0, 0, kEncoderOrderMessage, average, maximum)) return false;
  pWM->iAverageBitrate = average;
  pWM->iMaximumBitrate = maximum;
  pWM->iAudioBitrate = PDLGetInt(107);
  return true;
}

// ---- MPEG

LMPGDlg::LMPGDlg(LVideoOutputSettings::tagMPG& mpg)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_MPG, {495, 284, DlgGendlgLMPEGENCODEDLG, 116}), pMPG(&mpg) {}

void LMPGDlg::InitDialog() {
  PDLAddString(105, "MPEG2 (DVD Standard)");
  PDLAddString(105, "MPEG1 (VCD standard, low bit rate)");
  LEncoderFillNumericCombo(*this, 107, kMPEGVideoRates, Count(kMPEGVideoRates), 0);
  LEncoderFillNumericCombo(*this, 109, kMPEGVideoRates, Count(kMPEGVideoRates), 0);
  FillNumbers(*this, 112, kMPEGAudioFreqHigh, Count(kMPEGAudioFreqHigh));
  LEncoderListCommand(*this, 112, 112);
  SetControlValues();
  const ToolListItem tips[] = {
      {109, kEncoderMaxTip},
      {107, kEncoderAverageTip},
      {114, kEncoderSoundTip},
      {105, kEncoderCodecTip},
      {112,
       "This is the sampling rate for the audio. A CD uses a rate of 44100 while a DVD uses 48000. Lower rates "
       "decrease file size and quality of the audio."},
  };
  AddTools(LToolTip(), tips, 5, nullptr, 0);
  CenterToParent();
}

void LMPGDlg::SetControlValues() {
  PDLSetCurSel(105, pMPG->iVideoCodec == LSTORED_CODEC_MPEG1VIDEO ? 1 : 0);
  CBSetInt(107, pMPG->iAverageBitrate);
  CBSetInt(109, pMPG->iMaximumBitrate);
  SetupAudioSettings(pMPG->iSamplerate, static_cast<unsigned long>(pMPG->iAudioBitrate));
}

void LMPGDlg::SetupAudioSettings(int sampleRate, unsigned long bitRate) {
  if (sampleRate == 0) sampleRate = PDLGetInt(112);
  if (bitRate == 0) bitRate = static_cast<unsigned long>(PDLGetInt(114));
  int rateAt = 1;
  for (int i = 0; i < Count(kMPEGAudioFreqHigh); ++i)
    if (kMPEGAudioFreqHigh[i] == sampleRate) rateAt = i;
  PDLSetCurSel(112, rateAt);
  PDLClear(114);
  FillNumbers(*this, 114, kMPEGAudioBitRateHigh, Count(kMPEGAudioBitRateHigh), "%lu");
  int bitAt = 7;
  for (int i = 0; i < Count(kMPEGAudioBitRateHigh); ++i)
    if (static_cast<unsigned long>(kMPEGAudioBitRateHigh[i]) == bitRate) bitAt = i;
  PDLSetCurSel(114, bitAt);
}

void LMPGDlg::Command(int id, int code) {
  if (id == 112)
    SetupAudioSettings(PDLGetInt(112), 0);
  else
    LVideoEncoderDialog::Command(id, code);
}

void LMPGDlg::RestoreDefaults() { *pMPG = LEncoderDefaults(pFormat->id).mpg; }

bool LMPGDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 107, 109, true, 24, 9000, kEncoderOrderMessage, average, maximum)) return false;
  pMPG->iAverageBitrate = average;
  pMPG->iMaximumBitrate = maximum;
  pMPG->iAudioBitrate = PDLGetInt(114);
  pMPG->iSamplerate = PDLGetInt(112);
  pMPG->iVideoCodec = PDLGetCurSel(105) == 1 ? LSTORED_CODEC_MPEG1VIDEO : LSTORED_CODEC_MPEG2VIDEO;
  return true;
}

// ---- 3GP

L3GPDlg::L3GPDlg(LVideoOutputSettings::tag3GP& gp3)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_3GP, {495, 314, DlgGendlgL3GPENCODEDLG, 116}), p3GP(&gp3) {}

void L3GPDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, 104, kVideoBitRateItems3GP, Count(kVideoBitRateItems3GP), 0);
  LEncoderFillNumericCombo(*this, 106, kVideoBitRateItems3GP, Count(kVideoBitRateItems3GP), 0);
  PDLAddString(102, "MPEG4");
  PDLAddString(102, "H263");
  PDLAddString(112, "AAC");
  EnableControl(112, false);
  LEncoderListCommand(*this, 102, 102);
  LEncoderListCommand(*this, 112, 112);
  SetControlValues();
  const ToolListItem tips[] = {
      {106, kEncoderMaxTip},      {104, kEncoderAverageTip},    {114, kEncoderSoundTip},
      {102, kEncoderCodecTip},    {112, kEncoderSoundCodecTip},
      {108, "This is the resolution of the output video. Only certain pre-defined values are permitted."},
  };
  AddTools(LToolTip(), tips, 6, nullptr, 0);
  EnableControls();
  CenterToParent();
}

void L3GPDlg::SetControlValues() {
  CBSetInt(104, p3GP->iAverageBitrate);
  CBSetInt(106, p3GP->iMaximumBitrate);
  PDLSetCurSel(102, p3GP->iVideoCodec == LSTORED_CODEC_MPEG4 ? 0 : 1);
  SetupResolution(true);
  SetupSound(true);
}

void L3GPDlg::SetupResolution(bool restore) {
  PDLClear(108);
  if (PDLGetCurSel(102) == 0) return;
  PDLFill(108, kH263Sizes);
  char size[64];
  snprintf(size, sizeof size, "%d x %d", p3GP->iWidth, p3GP->iHeight);
  const int at = restore ? PDLFindString(108, size) : -1;
  PDLSetCurSel(108, at < 0 ? 0 : at);
}

void L3GPDlg::SetupSound(bool restore) {
  PDLClear(114);
  FillNumbers(*this, 114, kAACBitRates, Count(kAACBitRates));
  PDLSetCurSel(114, 2);
  if (!restore) return;
  for (int i = 0; i < Count(kAACBitRates); ++i)
    if (kAACBitRates[i] == p3GP->iAudioBitrate) PDLSetCurSel(114, i);
}

void L3GPDlg::EnableControls() { EnableControl(108, PDLGetCurSel(102) == 1); }

void L3GPDlg::Command(int id, int code) {
  if (id == 102)
    SetupResolution(false);
  else if (id == 112)
    SetupSound(false);
  else
    LVideoEncoderDialog::Command(id, code);
}

void L3GPDlg::RestoreDefaults() { *p3GP = LEncoderDefaults(pFormat->id).gp3; }

bool L3GPDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 104, 106, true, 24, 2500, kEncoderOrderMessage, average, maximum)) return false;
  p3GP->iAverageBitrate = average;
  p3GP->iMaximumBitrate = maximum;
  const bool h263 = PDLGetCurSel(102) == 1;
  p3GP->iVideoCodec = h263 ? LSTORED_CODEC_H263 : LSTORED_CODEC_MPEG4;
  p3GP->iSoundCodec = LSTORED_CODEC_AAC;
  p3GP->iAudioBitrate = PDLGetInt(114);
  int w = 0, h = 0;
  if (h263) {
    char text[260] = "";
    PDLGetText(108, text);
    if (sscanf(text, "%d x %d", &w, &h) != 2) w = h = 0;
  }
  p3GP->iWidth = w;
  p3GP->iHeight = h;
  return true;
}

// ---- SWF

LSWFDlg::LSWFDlg(LVideoOutputSettings::tagSWF& swf)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_SWF, {495, 224, DlgGendlgLSWFENCODEDLG, 109}), pSWF(&swf) {}

void LSWFDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, 102, kFLVVideoBitRateItems, Count(kFLVVideoBitRateItems), 0);
  LEncoderFillNumericCombo(*this, 104, kFLVVideoBitRateItems, Count(kFLVVideoBitRateItems), 0);
  FillNumbers(*this, 107, kFLVAudioBitRateItems, Count(kFLVAudioBitRateItems));
  SetControlValues();
  const ToolListItem tips[] = {{104, kEncoderMaxTip}, {102, kEncoderAverageTip}, {107, kEncoderSoundTip}};
  AddTools(LToolTip(), tips, 3, nullptr, 0);
  CenterToParent();
}

void LSWFDlg::SetControlValues() {
  CBSetInt(102, pSWF->iAverageBitrate);
  CBSetInt(104, pSWF->iMaximumBitrate);
  LEncoderSelectByNumber(*this, 107, pSWF->iAudioBitrate);
}

void LSWFDlg::RestoreDefaults() { *pSWF = LEncoderDefaults(pFormat->id).swf; }

bool LSWFDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 102, 104, true, 24, 9000, kEncoderOrderMessage, average, maximum)) return false;
  pSWF->iAverageBitrate = average;
  pSWF->iMaximumBitrate = maximum;
  pSWF->iAudioBitrate = PDLGetInt(107);
  return true;
}

// ---- RM

LRMDlg::LRMDlg(LVideoOutputSettings::tagRM& rm)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_RM, {495, 154, DlgGendlgLRMENCODEDLG, 106}), pRM(&rm) {}

void LRMDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, 102, kFLVVideoBitRateItems, Count(kFLVVideoBitRateItems), 0);
  LEncoderFillNumericCombo(*this, 104, kFLVVideoBitRateItems, Count(kFLVVideoBitRateItems), 0);
  SetControlValues();
  const ToolListItem tips[] = {{104, kEncoderMaxTip}, {102, kEncoderAverageTip}};
  AddTools(LToolTip(), tips, 2, nullptr, 0);
  CenterToParent();
}

void LRMDlg::SetControlValues() {
  CBSetInt(102, pRM->iAverageBitrate);
  CBSetInt(104, pRM->iMaximumBitrate);
}

void LRMDlg::RestoreDefaults() { *pRM = LEncoderDefaults(pFormat->id).rm; }

bool LRMDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 102, 104, true, 24, 9000, kEncoderOrderMessage, average, maximum)) return false;
  pRM->iAverageBitrate = average;
  pRM->iMaximumBitrate = maximum;
  return true;
}

// ---- DPG

LDPGDlg::LDPGDlg(LVideoOutputSettings::tagDPG& dpg)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_DPG, {495, 154, DlgGendlgLDPGENCODEDLG, 106}), pDPG(&dpg) {}

void LDPGDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, 102, kDPGVideoBitRateItems, Count(kDPGVideoBitRateItems), 0);
  LEncoderFillNumericCombo(*this, 104, kDPGVideoBitRateItems, Count(kDPGVideoBitRateItems), 0);
  SetControlValues();
  const ToolListItem tips[] = {{104, kEncoderMaxTip}, {102, kEncoderAverageTip}};
  AddTools(LToolTip(), tips, 2, nullptr, 0);
  CenterToParent();
}

void LDPGDlg::SetControlValues() {
  CBSetInt(102, pDPG->iAverageBitrate);
  CBSetInt(104, pDPG->iMaximumBitrate);
}

void LDPGDlg::RestoreDefaults() { *pDPG = LEncoderDefaults(pFormat->id).dpg; }

bool LDPGDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, 102, 104, false, 0, 0,
                             "Average bitrate must be less than or equal to the maximum bitrate.", average, maximum))
    return false;
  pDPG->iAverageBitrate = average;
  pDPG->iMaximumBitrate = maximum;
  return true;
}

// ---- DV

LDVDlg::LDVDlg(LVideoOutputSettings::tagDV& dv)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_DV, {405, 178, DlgGendlgLDVENCODEDLG, 106}), pDV(&dv) {}

void LDVDlg::InitDialog() {
  SetControlValues();
  CenterToParent();
}

void LDVDlg::SetControlValues() {
  SetRadioCheck(104, pDV->bPAL);
  SetRadioCheck(103, !pDV->bPAL);
  SetCheck(105, pDV->bWideScreen);
}

void LDVDlg::RestoreDefaults() { *pDV = LEncoderDefaults(pFormat->id).dv; }

bool LDVDlg::CmOk() {
  pDV->bPAL = GetRadioCheck(104);
  pDV->bWideScreen = GetCheck(105);
  return true;
}

// ---- Blu-ray

LM2TSDlg::LM2TSDlg(LVideoOutputSettings::tagM2TS& m2ts)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_M2TS, {495, 242, DlgGendlgLM2TSENCODEDLG, 110}), pM2TS(&m2ts) {}

void LM2TSDlg::InitDialog() {
  TBInit(102, 1, 5);
  SetControlValues();
  static const ToolListItem kTips[] = {
      {102,
       "This is the video quality factor.  Higher qualities will look slightly better, but will take longer to "
       "encode."},
      {108, "23.976 frames/second progressive, best for film"},
      {109, "29.97 frames/second (59.94 fields/s) interlaced, may be better for high-framerate sources"},
  };
  AddTools(LToolTip(), kTips, 3, nullptr, 0);
  CenterToParent();
}

void LM2TSDlg::SetControlValues() {
  const double f = pM2TS->dCRF;
  TBSetPosition(102, f < 19 ? 5 : f < 23 ? 4 : f < 27 ? 3 : f < 31 ? 2 : 1);
  SetRadioCheck(108, pM2TS->b1080p24);
  SetRadioCheck(109, !pM2TS->b1080p24);
}

void LM2TSDlg::RestoreDefaults() { *pM2TS = LEncoderDefaults(pFormat->id).m2ts; }

bool LM2TSDlg::CmOk() {
  static const double kFactors[] = {31.0, 27.0, 23.0, 19.0, 15.0};
  const int pos = TBGetPosition(102);
  pM2TS->dCRF = kFactors[pos >= 1 && pos <= 5 ? pos - 1 : 0];
  pM2TS->b1080p24 = GetRadioCheck(108);
  return true;
}

// ---- Ogg video

namespace {

void InitQuality(LWindow& w, LDecimalInputControl& input, int id, double maximum, int command, int bar,
                 int barCommand) {
  input.nDecimals = 1;
  input.fMinimum = 0;
  input.fMaximum = maximum;
  input.fStep = 1;
  input.Init(w, id);
  w.HandleUDChange(id, command);
  w.TBInit(bar, 0, static_cast<int>(maximum));
  w._HandleTBChange(bar, barCommand, false);
}

// The input's value into the track bar when it lies in 0..maximum.
void InputToBar(LWindow& w, int input, int bar, int maximum) {
  char text[260] = "";
  w.GetText(input + 1, text, sizeof text);
  const double v = LEncoderParse(text);
  if (std::isnan(v)) return;
  const int i = Integer(v);
  if (i >= 0 && i <= maximum) w.TBSetPosition(bar, i);
}

int InputInteger(const LWindow& w, int input) {
  char text[260] = "";
  w.GetText(input + 1, text, sizeof text);
  const double v = LEncoderParse(text);
  return std::isnan(v) ? 0 : Integer(v);
}

}  // namespace

LOGGEncodeDlg::LOGGEncodeDlg(LVideoOutputSettings::tagOGG& ogg)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_OGG, {495, 409, DlgGendlgLOGGENCODEDLG, 124}), pOGG(&ogg) {}

void LOGGEncodeDlg::InitDialog() {
  PDLAddString(102, "Theora", LSTORED_CODEC_THEORA);
  PDLAddString(114, "Vorbis", LSTORED_CODEC_VORBIS);
  InitQuality(*this, videoQuality, 104, 10, 300, 108, 301);
  InitQuality(*this, audioQuality, 116, 10, 302, 120, 303);
  SetControlValues();
  CenterToParent();
}

void LOGGEncodeDlg::SetControlValues() {
  SelectByData(*this, 102, pOGG->iVideoCodec);
  SelectByData(*this, 114, pOGG->iAudioCodec);
  videoQuality.SetValue(*this, pOGG->iVideoQuality);
  TBSetPosition(108, pOGG->iVideoQuality);
  audioQuality.SetValue(*this, pOGG->iAudioQuality);
  TBSetPosition(120, pOGG->iAudioQuality);
}

void LOGGEncodeDlg::Command(int id, int code) {
  switch (id) {
    case 300: InputToBar(*this, 104, 108, 10); break;
    case 301: videoQuality.SetValue(*this, TBGetPosition(108)); break;
    case 302: InputToBar(*this, 116, 120, 10); break;
    case 303: audioQuality.SetValue(*this, TBGetPosition(120)); break;
    default: LVideoEncoderDialog::Command(id, code); break;
  }
}

void LOGGEncodeDlg::RestoreDefaults() { *pOGG = LEncoderDefaults(pFormat->id).ogg; }

bool LOGGEncodeDlg::CmOk() {
  pOGG->iVideoQuality = InputInteger(*this, 104);
  pOGG->iAudioQuality = InputInteger(*this, 116);
  return true;
}

// ---- WebM

LWEBMEncodeDlg::LWEBMEncodeDlg(LVideoOutputSettings::tagWEBM& webm)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_WEBM, {495, 406, DlgGendlgLWEBMENCODEDLG, 125}), pWEBM(&webm) {}

void LWEBMEncodeDlg::InitDialog() {
  PDLAddString(102, "VP8", LSTORED_CODEC_VP8);
  PDLAddString(115, "Vorbis", LSTORED_CODEC_VORBIS);
  InitQuality(*this, videoQuality, 106, 5, 306, 110, 307);
  InitQuality(*this, audioQuality, 117, 10, 304, 121, 305);
  SetControlValues();
  CenterToParent();
}

void LWEBMEncodeDlg::SetControlValues() {
  SelectByData(*this, 102, pWEBM->iVideoCodec);
  SelectByData(*this, 115, pWEBM->iAudioCodec);
  LEncoderFillNumericCombo(*this, 104, kWebMVideoRates, Count(kWebMVideoRates), pWEBM->iVideoBitRate);
  videoQuality.SetValue(*this, pWEBM->iVideoQuality);
  TBSetPosition(110, pWEBM->iVideoQuality);
  audioQuality.SetValue(*this, pWEBM->iAudioQuality);
  TBSetPosition(121, pWEBM->iAudioQuality);
}

void LWEBMEncodeDlg::Command(int id, int code) {
  switch (id) {
    case 306: InputToBar(*this, 106, 110, 5); break;
    case 307: videoQuality.SetValue(*this, TBGetPosition(110)); break;
    case 304: InputToBar(*this, 117, 121, 10); break;
    case 305: audioQuality.SetValue(*this, TBGetPosition(121)); break;
    default: LVideoEncoderDialog::Command(id, code); break;
  }
}

void LWEBMEncodeDlg::RestoreDefaults() { *pWEBM = LEncoderDefaults(pFormat->id).webm; }

bool LWEBMEncodeDlg::CmOk() {
  const int rate = CBGetInt(104);
  if (rate < 24 || rate > 50000) {
    PopupBoxInvalidBitrate(*this, 104, 24, 50000);
    return false;
  }
  pWEBM->iVideoBitRate = rate;
  pWEBM->iVideoQuality = InputInteger(*this, 106);
  pWEBM->iAudioQuality = InputInteger(*this, 117);
  return true;
}

