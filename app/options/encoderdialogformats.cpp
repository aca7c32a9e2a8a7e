// The encoder dialogs of the formats whose codecs FFmpeg handles alone:
// Windows Media, MPEG, 3GP, SWF, RM, DPG, DV, Blu-ray, Ogg video and WebM.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/encoderdialog.h"
#include "encode/ffmpeg/ffmpegids.h"

// Lays out, fills and reads back the settings dialogs of the output types that have no embedded
// H.264 panel. A constructor hands the base class a size, a layout function and the id of Restore
// Defaults, and keeps a pointer into the caller's settings, which must outlive the dialog.
// InitDialog fills lists and sets ranges first, then SetControlValues copies the stored block into
// the controls. CmOk goes the other way, and where it has bit rates to check it does so before
// storing anything, so a refused OK leaves the block as it was. The bit-rate-only types share one
// class driven by a table of rows.
void DlgGendlgL3GPENCODEDLG(LDialog& d, int x0, int y0, bool buttons);

namespace {

const int kWMVideoRates[] = {16384, 8192, 4096, 2048, 1024, 768, 512};
const int kWMSoundRates[] = {320, 256, 192, 128, 96, 80, 64, 48, 32};
const int kMPEGVideoRates[] = {9000, 4000, 2520, 1150};
// The order of this list and the next matters: SetupAudioSettings falls back to index 1 here
// (44100) and to index 7 of the bit rates (128). Inserting an item ahead of those changes the
// fallback.
const int kMPEGAudioFreqHigh[] = {48000, 44100, 32000};
const int kMPEGAudioBitRateHigh[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kVideoBitRateItems3GP[] = {2048, 1024, 768, 512, 256, 128, 64};
// The texts must keep the form "%d x %d": SetupResolution prints the stored size that way to find
// its item, and CmOk scans the chosen text back into width and height. The null ends the list for
// PDLFill.
const char* const kH263Sizes[] = {"128 x 96", "176 x 144", "352 x 288", "704 x 576", "1408 x 1152", nullptr};
const int kDPGVideoBitRateItems[] = {1024, 768, 512, 256, 128, 64, 32};
const int kWebMVideoRates[] = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384};

// Takes the length from the array's type, so a table can grow without a count to update; passing a
// pointer does not compile.
template <size_t N>
constexpr int Count(const int (&)[N]) {
  return static_cast<int>(N);
}

constexpr LEncoderRowControl kList = LEncoderRowControl::List;
constexpr LEncoderRowControl kCombo = LEncoderRowControl::Combo;

// Drops the fraction toward zero, so 7.9 gives 7 and -0.5 gives 0. The value must fit an int and
// must not be NaN, which is why the callers test for NaN first.
int Integer(double v) { return static_cast<int>(v); }

// Control ids and commands of the layouts below.
enum : int {
  // Windows Media, SWF, RM, DPG: the bit rates, then the sound row where there is one.
  kRateGroup = 101,
  // LEncoderAddRateRows derives the other three ids from this one: label 103, maximum 104,
  // maximum's label 105. The four must stay consecutive.
  kRateAverage = 102,
  kRateAverageLabel = 103,
  kRateMaximum = 104,
  kRateMaximumLabel = 105,
  kRateRestore = 106,  // without the sound row
  // Shares 106 with kRateRestore. VideoLayout uses the one and VideoAudioLayout the other, so no
  // dialog holds both.
  kRateSoundGroup = 106,
  kRateSound = 107,
  kRateSoundLabel = 108,
  kRateSoundRestore = 109,
  // MPEG.
  kMpgGroup = 101,
  kMpgCodec = 105,
  kMpgCodecLabel = 106,
  // The same fixed spacing as kRateAverage: 107 leads to 108, 109 and 110 for the label and the
  // maximum's row.
  kMpgAverage = 107,
  kMpgAverageLabel = 108,
  kMpgMaximum = 109,
  kMpgMaximumLabel = 110,
  kMpgSoundGroup = 111,
  kMpgRate = 112,
  kMpgRateLabel = 113,
  kMpgSound = 114,
  kMpgSoundLabel = 115,
  kMpgRestore = 116,
  // DV.
  kDvGroup = 101,
  kDvStandard = 102,
  kDvNTSC = 103,
  kDvPAL = 104,
  kDvWide = 105,
  kDvRestore = 106,
  // Blu-ray.
  kTsGroup = 101,
  kTsQuality = 102,
  kTsLowest = 104,
  kTsNormal = 105,
  kTsHighest = 106,
  kTsFormatGroup = 107,
  kTsProgressive = 108,
  kTsInterlaced = 109,
  kTsRestore = 110,
  // Ogg video; a bar's end labels are bar + 2 and bar + 3.
  kOggGroup = 101,
  kOggVideo = 102,
  kOggVideoLabel = 103,
  // The number input takes two ids, as its text is read from id + 1, here 105. That is why the
  // label starts at 106; the sound input and WebM's two inputs leave the same gap.
  kOggVideoQuality = 104,
  kOggVideoQualityLabel = 106,
  kOggVideoBar = 108,
  kOggSoundGroup = 113,
  kOggSound = 114,
  kOggSoundLabel = 115,
  kOggSoundQuality = 116,
  kOggSoundQualityLabel = 118,
  kOggSoundBar = 120,
  kOggRestore = 124,
  // These are commands, not controls. InitQuality ties them to edits of an input and moves of a
  // bar, and Command receives them. They are numbered well above the control ids because both
  // arrive through the same id parameter.
  kOggVideoTyped = 300,
  kOggVideoSlid = 301,
  kOggSoundTyped = 302,
  kOggSoundSlid = 303,
  // WebM.
  kWebmGroup = 101,
  kWebmVideo = 102,
  kWebmVideoLabel = 103,
  kWebmRate = 104,
  kWebmRateLabel = 105,
  kWebmVideoQuality = 106,
  kWebmVideoQualityLabel = 108,
  kWebmVideoBar = 110,
  kWebmSoundGroup = 114,
  kWebmSound = 115,
  kWebmSoundLabel = 116,
  kWebmSoundQuality = 117,
  kWebmSoundQualityLabel = 119,
  kWebmSoundBar = 121,
  kWebmRestore = 125,
  kWebmSoundTyped = 304,
  kWebmSoundSlid = 305,
  kWebmVideoTyped = 306,
  kWebmVideoSlid = 307,
};

// Windows Media, SWF, RM, DPG: two bit rates in "Video".
void RateRows(LDialog& d, int x0, int y0) {
  d.AddGroup(kRateGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 94);
  LEncoderAddRateRows(d, kRateAverage, x0, y0, 40);
}

// Windows Media, SWF: one more in "Audio".
void VideoAudioLayout(LDialog& d, int x0, int y0, bool buttons) {
  RateRows(d, x0, y0);
  // The video group ends at 14 + 94 = 108, so this one starts 10 lower at 118, ends at 178 and
  // leaves 10 before the buttons at 188. RM and DPG have no such group, so their buttons move up
  // to 118.
  d.AddGroup(kRateSoundGroup, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 118, 459, 60);
  LEncoderAddRow(d, kList, kRateSound, kRateSoundLabel, "Bitrate (kbits per second):", x0, y0, 144);
  LEncoderAddButtons(d, kRateSoundRestore, x0, y0, 188, buttons);
}

// RM, DPG.
void VideoLayout(LDialog& d, int x0, int y0, bool buttons) {
  RateRows(d, x0, y0);
  LEncoderAddButtons(d, kRateRestore, x0, y0, 118, buttons);
}

void DlgGendlgLMPEGENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kMpgGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 124);
  d.AddStatic(kMpgCodecLabel, "Compressor:", x0 + 34, y0 + 42, 135);
  // Wider than the other rows to fit the long codec names, yet it ends at 175 + 288 = 463, the
  // same right edge as the usual controls at 328 + 135.
  d.AddPullDownList(kMpgCodec, x0 + 175, y0 + 40, 288);
  LEncoderAddRateRows(d, kMpgAverage, x0, y0, 70);
  d.AddGroup(kMpgSoundGroup, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 148, 459, 90);
  LEncoderAddRow(d, kList, kMpgRate, kMpgRateLabel, "Sample Rate:", x0, y0, 174);
  LEncoderAddRow(d, kList, kMpgSound, kMpgSoundLabel, "Bitrate (kbits per second):", x0, y0, 204);
  LEncoderAddButtons(d, kMpgRestore, x0, y0, 248, buttons);
}

void DlgGendlgLDVENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kDvGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 369, 118);
  d.AddRadioButtonGroup(kDvStandard, "", x0 + 34, y0 + 38, 340, 50);
  d.AddRadioButton(kDvNTSC, "NTSC (US/Canada)", x0 + 34, y0 + 40, 330, 18);
  d.AddRadioButton(kDvPAL, "PAL", x0 + 34, y0 + 66, 330, 18);
  d.AddCheckBox(kDvWide, "Widescreen", x0 + 34, y0 + 102, 330, 18);
  if (!buttons) return;
  // Placed by hand because this dialog is narrower than the others: OK ends at 308 + 79 = 387, the
  // right edge of the group (18 + 369).
  d.AddButton(kDvRestore, "Restore Defaults", 0, x0 + 18, y0 + 142, 159, 20);
  d.AddCancelButton(x0 + 214, y0 + 142, 79);
  d.AddOkButton(x0 + 308, y0 + 142, 79);
}

void DlgGendlgLM2TSENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kTsGroup, "Video Quality", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 90);
  // The range 1 to 5 recurs in TBInit and in the five factors of CmOk; the three must change
  // together.
  d.AddHTrackBar(kTsQuality, LTrackBarFlags{}, x0 + 31, y0 + 38, 433, 1, 5);
  d.AddStatic(kTsLowest, "Lowest", x0 + 31, y0 + 74, 130);
  d.AddStatic(kTsNormal, "Normal", LStaticFlags{0, 1}, x0 + 182, y0 + 74, 130);
  d.AddStatic(kTsHighest, "Highest", LStaticFlags{0, 2}, x0 + 334, y0 + 74, 130);
  d.AddGroup(kTsFormatGroup, "Format", LGroupBoxFlags{}, x0 + 18, y0 + 114, 459, 82);
  d.AddRadioButton(kTsProgressive, "Progressive-scan, 24fps", x0 + 34, y0 + 140, 420, 18);
  d.AddRadioButton(kTsInterlaced, "Interlaced, 30fps", x0 + 34, y0 + 166, 420, 18);
  LEncoderAddButtons(d, kTsRestore, x0, y0, 206, buttons);
}

// Ogg and WebM: a quality input over a track bar with its two end labels.
void QualityRows(LDialog& d, int x0, int y0, int labelId, const char* label, int input, int row, int bar,
                 const char* low, const char* high) {
  LEncoderAddRow(d, LEncoderRowControl::Number, input, labelId, label, x0, y0, row);
  // Created with the range 0 to 10 for both formats; InitQuality then sets the real one through
  // TBInit, which for WebM's video ends at 5.
  d.AddHTrackBar(bar, LTrackBarFlags{}, x0 + 57, y0 + row + 30, 406, 0, 10);
  d.AddStatic(bar + 2, low, x0 + 34, y0 + row + 66, 210);
  d.AddStatic(bar + 3, high, LStaticFlags{0, 2}, x0 + 253, y0 + row + 66, 210);
}

// Ogg and WebM: the "Audio" group with its compressor and its quality.
void SoundQualityGroup(LDialog& d, int x0, int y0, int top, int group, int list, int listLabel, int input,
                       int inputLabel, int bar) {
  // Positions inside the group count from top. With WebM's 208 the compressor stands at 234, the
  // quality at 264, the bar at 294 and its end labels at 330; the group ends at 360, 10 above the
  // buttons.
  d.AddGroup(group, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + top, 459, 152);
  LEncoderAddRow(d, kList, list, listLabel, "Compressor:", x0, y0, top + 26);
  QualityRows(d, x0, y0, inputLabel, "Quality (Rate factor):", input, top + 56, bar, "0 (Low quality)",
              "(High quality) 10");
}

void DlgGendlgLOGGENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kOggGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 152);
  LEncoderAddRow(d, kList, kOggVideo, kOggVideoLabel, "Compressor:", x0, y0, 40);
  QualityRows(d, x0, y0, kOggVideoQualityLabel, "Quality (Rate factor):", kOggVideoQuality, 70, kOggVideoBar,
              "0 (Low quality)", "(High quality) 10");
  SoundQualityGroup(d, x0, y0, 211, kOggSoundGroup, kOggSound, kOggSoundLabel, kOggSoundQuality, kOggSoundQualityLabel,
                    kOggSoundBar);
  LEncoderAddButtons(d, kOggRestore, x0, y0, 373, buttons);
}

void DlgGendlgLWEBMENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(kWebmGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 184);
  LEncoderAddRow(d, kList, kWebmVideo, kWebmVideoLabel, "Compressor:", x0, y0, 40);
  LEncoderAddRow(d, kCombo, kWebmRate, kWebmRateLabel, "Average bitrate (kbits per second):", x0, y0, 70);
  QualityRows(d, x0, y0, kWebmVideoQualityLabel, "Quality vs Speed:", kWebmVideoQuality, 102, kWebmVideoBar,
              "0 (Best quality but slow)", "(Fastest but low quality) 5");
  SoundQualityGroup(d, x0, y0, 208, kWebmSoundGroup, kWebmSound, kWebmSoundLabel, kWebmSoundQuality,
                    kWebmSoundQualityLabel, kWebmSoundBar);
  LEncoderAddButtons(d, kWebmRestore, x0, y0, 370, buttons);
}

// Selects the item whose value is data, item 0 when none; disables a list of fewer than two.
void SelectByData(LWindow& w, int id, int data) {
  // A negative index means that no item carries this codec. The first item is then shown, so the
  // list does not stand without a selection.
  const int i = w.PDLFindItemData(id, static_cast<unsigned>(data));
  w.PDLSetCurSel(id, i < 0 ? 0 : i);
  w.EnableControl(id, w.PDLGetCount(id) >= 2);
}

}  // namespace

// Kept outside the unnamed namespace so that dialogs defined elsewhere can link to it. The rate
// rows take 70 and 102, which puts the resolution 32 further down at 134.
void DlgGendlgL3GPENCODEDLG(LDialog& d, int x0, int y0, bool buttons) {
  d.AddGroup(k3gpGroup, "Video", LGroupBoxFlags{}, x0 + 18, y0 + 14, 459, 154);
  LEncoderAddRow(d, kList, k3gpVideo, k3gpVideoLabel, "Compressor:", x0, y0, 40);
  LEncoderAddRateRows(d, k3gpAverage, x0, y0, 70);
  LEncoderAddRow(d, kList, k3gpSize, k3gpSizeLabel, "Resolution:", x0, y0, 134);
  d.AddGroup(k3gpSoundGroup, "Audio", LGroupBoxFlags{}, x0 + 18, y0 + 178, 459, 90);
  LEncoderAddRow(d, kList, k3gpSoundCodec, k3gpSoundCodecLabel, "Compressor:", x0, y0, 204);
  LEncoderAddRow(d, kList, k3gpSound, k3gpSoundLabel, "Average bitrate (kbits per second):", x0, y0, 234);
  LEncoderAddButtons(d, k3gpRestore, x0, y0, 278, buttons);
}

// ---- Windows Media, SWF, RM, DPG

// A list of numbers.
struct LEncoderNumbers {
  // Borrowed, not copied, so the array must live as long as the row; the tables used here are
  // static. A null pointer is what the dialog tests to learn that it has no sound row.
  const int* values = nullptr;
  int count = 0;
  LEncoderNumbers() = default;
  // Left implicit so that a table row can simply name an array and have its length filled in,
  // while {} picks the empty list.
  template <size_t N>
  LEncoderNumbers(const int (&list)[N]) : values(list), count(static_cast<int>(N)) {}
};

// Defined outside the unnamed namespace because the header declares this type and LBitrateDlg
// points to it.
struct LBitrateDialogRow {
  int type;
  LEncoderDialogLayout layout;
  LEncoderNumbers video;  // both video bit rates' items
  LEncoderNumbers sound;  // none: no sound row
  bool ranged;            // the video bit rates checked against 24..9000 too
  const char* orderMessage;
};

namespace {

// One row for each type built on LBitrateDlg. The layout, the restore id and the sound list of a
// row belong together: VideoAudioLayout needs kRateSoundRestore and a sound list, VideoLayout
// needs kRateRestore and none.
const LBitrateDialogRow kBitrateRows[] = {
    {LVIDEO_OUTPUT_WINDOWSMEDIA, {495, 224, VideoAudioLayout, kRateSoundRestore}, kWMVideoRates, kWMSoundRates,
     false, kEncoderOrderMessage},
    {LVIDEO_OUTPUT_SWF, {495, 224, VideoAudioLayout, kRateSoundRestore}, kEncoderFLVVideoRates,
     kEncoderFLVSoundRates, true, kEncoderOrderMessage},
    {LVIDEO_OUTPUT_RM, {495, 154, VideoLayout, kRateRestore}, kEncoderFLVVideoRates, {}, true, kEncoderOrderMessage},
    {LVIDEO_OUTPUT_DPG, {495, 154, VideoLayout, kRateRestore}, kDPGVideoBitRateItems, {}, false,
     "Average bitrate must be less than or equal to the maximum bitrate."},
};

const LBitrateDialogRow& BitrateRow(int type) {
  for (const LBitrateDialogRow& row : kBitrateRows)
    if (row.type == type) return row;
  // A type without a row gets the Windows Media one, so the reference is valid for whatever type
  // is passed. A new format needs its own row to get its own lists and checks.
  return kBitrateRows[0];
}

}  // namespace

// The row is looked up twice because the base class is built before pRow exists. The references
// become pointers into the caller's block, which is how one class serves blocks of different
// types; audio is null for a block without a sound bit rate.
LBitrateDlg::LBitrateDlg(int type, int32_t& average, int32_t& maximum, int32_t* audio)
    : LVideoEncoderDialog(type, BitrateRow(type).layout),
      pRow(&BitrateRow(type)),
      pAverageBitrate(&average),
      pMaximumBitrate(&maximum),
      pAudioBitrate(audio) {}

void LBitrateDlg::InitDialog() {
  const LBitrateDialogRow& r = *pRow;
  // The 0 is only a placeholder, since SetControlValues below puts the stored rates in. The sound
  // list must be filled by then as well, because its value is selected by searching the items.
  LEncoderFillNumericCombo(*this, kRateAverage, r.video.values, r.video.count, 0);
  LEncoderFillNumericCombo(*this, kRateMaximum, r.video.values, r.video.count, 0);
  if (r.sound.values) LEncoderFillNumbers(*this, kRateSound, r.sound.values, r.sound.count);
  SetControlValues();
  const ToolListItem tips[] = {
      {kRateMaximum, kEncoderMaxTip}, {kRateAverage, kEncoderAverageTip}, {kRateSound, kEncoderSoundTip}};
  // The sound tip stands last in the array so that a count of 2 leaves it out for the formats
  // without that control.
  AddTools(LToolTip(), tips, r.sound.values ? 3 : 2, nullptr, 0);
  CenterToParent();
}

void LBitrateDlg::SetControlValues() {
  CBSetInt(kRateAverage, *pAverageBitrate);
  CBSetInt(kRateMaximum, *pMaximumBitrate);
  // The row's sound list decides here, not the pointer, so a row with sound rates must be paired
  // with a block that has iAudioBitrate. A stored rate that is not listed selects item 0: 100 in
  // the Windows Media list shows 320, and OK then stores 320.
  if (pRow->sound.values) LEncoderSelectByNumber(*this, kRateSound, *pAudioBitrate);
}

bool LBitrateDlg::CmOk() {
  int average = 0, maximum = 0;
  // The limits 24 and 9000 count only when the row is ranged. Windows Media is not, as its own
  // list goes up to 16384. The rates go into locals first so that a refusal leaves the block
  // alone.
  if (!LEncoderCheckBitrates(*this, kRateAverage, kRateMaximum, pRow->ranged, 24, 9000, pRow->orderMessage, average,
                             maximum))
    return false;
  *pAverageBitrate = average;
  *pMaximumBitrate = maximum;
  if (pRow->sound.values) *pAudioBitrate = PDLGetInt(kRateSound);
  return true;
}

// ---- MPEG

LMPGDlg::LMPGDlg(LVideoOutputSettings::tagMPG& mpg)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_MPG, {495, 284, DlgGendlgLMPEGENCODEDLG, kMpgRestore}), pMPG(&mpg) {}

void LMPGDlg::InitDialog() {
  // The position is the meaning: SetControlValues and CmOk take index 0 as MPEG2 and index 1 as
  // MPEG1, so the two lines must keep their order.
  PDLAddString(kMpgCodec, "MPEG2 (DVD Standard)");
  PDLAddString(kMpgCodec, "MPEG1 (VCD standard, low bit rate)");
  LEncoderFillNumericCombo(*this, kMpgAverage, kMPEGVideoRates, Count(kMPEGVideoRates), 0);
  LEncoderFillNumericCombo(*this, kMpgMaximum, kMPEGVideoRates, Count(kMPEGVideoRates), 0);
  LEncoderFillNumbers(*this, kMpgRate, kMPEGAudioFreqHigh, Count(kMPEGAudioFreqHigh));
  // Makes a newly chosen sample rate arrive in Command under the list's own id.
  LEncoderListCommand(*this, kMpgRate, kMpgRate);
  SetControlValues();
  const ToolListItem tips[] = {
      {kMpgMaximum, kEncoderMaxTip},
      {kMpgAverage, kEncoderAverageTip},
      {kMpgSound, kEncoderSoundTip},
      {kMpgCodec, kEncoderCodecTip},
      {kMpgRate,
       "This is the sampling rate for the audio. A CD uses a rate of 44100 while a DVD uses 48000. Lower rates "
       "decrease file size and quality of the audio."},
  };
  AddTools(LToolTip(), tips, 5, nullptr, 0);
  CenterToParent();
}

void LMPGDlg::SetControlValues() {
  // A stored codec other than MPEG1 shows as MPEG2, matching how CmOk reads the list back.
  PDLSetCurSel(kMpgCodec, pMPG->iVideoCodec == LSTORED_CODEC_MPEG1VIDEO ? 1 : 0);
  CBSetInt(kMpgAverage, pMPG->iAverageBitrate);
  CBSetInt(kMpgMaximum, pMPG->iMaximumBitrate);
  SetupAudioSettings(pMPG->iSamplerate, static_cast<unsigned long>(pMPG->iAudioBitrate));
}

// Selects the sample rate and rebuilds the sound bit-rate list. A 0 in either argument means the
// value now shown. After a change of sample rate with 192 selected, Command passes 0, 192 is read
// from the list, and the refilled list selects it again at index 9. Values not in the tables fall
// back to 44100 and 128.
void LMPGDlg::SetupAudioSettings(int sampleRate, unsigned long bitRate) {
  if (sampleRate == 0) sampleRate = PDLGetInt(kMpgRate);
  // This has to be read before PDLClear below empties the list, or the current choice would be
  // lost.
  if (bitRate == 0) bitRate = static_cast<unsigned long>(PDLGetInt(kMpgSound));
  int rateAt = 1;
  for (int i = 0; i < Count(kMPEGAudioFreqHigh); ++i)
    if (kMPEGAudioFreqHigh[i] == sampleRate) rateAt = i;
  PDLSetCurSel(kMpgRate, rateAt);
  PDLClear(kMpgSound);
  LEncoderFillNumbers(*this, kMpgSound, kMPEGAudioBitRateHigh, Count(kMPEGAudioBitRateHigh));
  int bitAt = 7;
  for (int i = 0; i < Count(kMPEGAudioBitRateHigh); ++i)
    if (static_cast<unsigned long>(kMPEGAudioBitRateHigh[i]) == bitRate) bitAt = i;
  PDLSetCurSel(kMpgSound, bitAt);
}

void LMPGDlg::Command(int id, int code) {
  if (id == kMpgRate)
    SetupAudioSettings(PDLGetInt(kMpgRate), 0);
  else
    LVideoEncoderDialog::Command(id, code);
}

// LEncoderDefaults builds a whole settings object, of which only this block is copied, so the
// settings of other formats stay as they are. The bound block changes at once, not on OK.
void LMPGDlg::RestoreDefaults() { *pMPG = LEncoderDefaults(pFormat->id).mpg; }

bool LMPGDlg::CmOk() {
  int average = 0, maximum = 0;
  if (!LEncoderCheckBitrates(*this, kMpgAverage, kMpgMaximum, true, 24, 9000, kEncoderOrderMessage, average, maximum))
    return false;
  pMPG->iAverageBitrate = average;
  pMPG->iMaximumBitrate = maximum;
  pMPG->iAudioBitrate = PDLGetInt(kMpgSound);
  pMPG->iSamplerate = PDLGetInt(kMpgRate);
  pMPG->iVideoCodec = PDLGetCurSel(kMpgCodec) == 1 ? LSTORED_CODEC_MPEG1VIDEO : LSTORED_CODEC_MPEG2VIDEO;
  return true;
}

// ---- 3GP

L3GPDlg::L3GPDlg(LVideoOutputSettings::tag3GP& gp3)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_3GP, {495, 314, DlgGendlgL3GPENCODEDLG, k3gpRestore}), p3GP(&gp3) {}

void L3GPDlg::InitDialog() {
  LEncoderFillNumericCombo(*this, k3gpAverage, kVideoBitRateItems3GP, Count(kVideoBitRateItems3GP), 0);
  LEncoderFillNumericCombo(*this, k3gpMaximum, kVideoBitRateItems3GP, Count(kVideoBitRateItems3GP), 0);
  PDLAddString(k3gpVideo, "MPEG4");
  PDLAddString(k3gpVideo, "H263");
  PDLAddString(k3gpSoundCodec, "AAC");
  // There is one sound codec to choose, so the list only displays it; CmOk stores AAC without
  // reading it.
  EnableControl(k3gpSoundCodec, false);
  LEncoderListCommand(*this, k3gpVideo, k3gpVideo);
  LEncoderListCommand(*this, k3gpSoundCodec, k3gpSoundCodec);
  SetControlValues();
  const ToolListItem tips[] = {
      {k3gpMaximum, kEncoderMaxTip}, {k3gpAverage, kEncoderAverageTip},       {k3gpSound, kEncoderSoundTip},
      {k3gpVideo, kEncoderCodecTip}, {k3gpSoundCodec, kEncoderSoundCodecTip},
      {k3gpSize, "This is the resolution of the output video. Only certain pre-defined values are permitted."},
  };
  AddTools(LToolTip(), tips, 6, nullptr, 0);
  // Must follow SetControlValues, because it reads the codec selection made there.
  EnableControls();
  CenterToParent();
}

void L3GPDlg::SetControlValues() {
  CBSetInt(k3gpAverage, p3GP->iAverageBitrate);
  CBSetInt(k3gpMaximum, p3GP->iMaximumBitrate);
  // Set before SetupResolution, which reads this selection to decide whether there are sizes to
  // offer. A codec other than MPEG4 shows as H263.
  PDLSetCurSel(k3gpVideo, p3GP->iVideoCodec == LSTORED_CODEC_MPEG4 ? 0 : 1);
  SetupResolution(true);
  SetupSound(true);
}

// Refills the sizes for the codec now selected. MPEG4 takes no size, so its list stays empty. For
// H263, restore looks for the stored size: 176 x 144 is found at index 1, while the 0 x 0 that is
// stored with MPEG4 is not found and gives item 0, 128 x 96. Without restore it starts at item 0.
void L3GPDlg::SetupResolution(bool restore) {
  PDLClear(k3gpSize);
  if (PDLGetCurSel(k3gpVideo) == 0) return;
  PDLFill(k3gpSize, kH263Sizes);
  char size[64];
  snprintf(size, sizeof size, "%d x %d", p3GP->iWidth, p3GP->iHeight);
  const int at = restore ? PDLFindString(k3gpSize, size) : -1;
  PDLSetCurSel(k3gpSize, at < 0 ? 0 : at);
}

void L3GPDlg::SetupSound(bool restore) {
  PDLClear(k3gpSound);
  LEncoderFillNumbers(*this, k3gpSound, kEncoderAACRates, Count(kEncoderAACRates));
  // Item 2 is the preset; it stays when restore is false or when the stored bit rate is not in the
  // list.
  PDLSetCurSel(k3gpSound, 2);
  if (!restore) return;
  for (int i = 0; i < Count(kEncoderAACRates); ++i)
    if (kEncoderAACRates[i] == p3GP->iAudioBitrate) PDLSetCurSel(k3gpSound, i);
}

void L3GPDlg::EnableControls() { EnableControl(k3gpSize, PDLGetCurSel(k3gpVideo) == 1); }

void L3GPDlg::Command(int id, int code) {
  // A change of codec passes false, so the size starts from the first item and not from the stored
  // one.
  if (id == k3gpVideo)
    SetupResolution(false);
  else if (id == k3gpSoundCodec)
    SetupSound(false);
  else
    LVideoEncoderDialog::Command(id, code);
}

void L3GPDlg::RestoreDefaults() { *p3GP = LEncoderDefaults(pFormat->id).gp3; }

bool L3GPDlg::CmOk() {
  int average = 0, maximum = 0;
  // The upper limit is 2500 here, well below the 9000 of MPEG, though still above the largest
  // listed rate, 2048.
  if (!LEncoderCheckBitrates(*this, k3gpAverage, k3gpMaximum, true, 24, 2500, kEncoderOrderMessage, average, maximum))
    return false;
  p3GP->iAverageBitrate = average;
  p3GP->iMaximumBitrate = maximum;
  const bool h263 = PDLGetCurSel(k3gpVideo) == 1;
  p3GP->iVideoCodec = h263 ? LSTORED_CODEC_H263 : LSTORED_CODEC_MPEG4;
  p3GP->iSoundCodec = LSTORED_CODEC_AAC;
  p3GP->iAudioBitrate = PDLGetInt(k3gpSound);
  // MPEG4 stores 0 x 0, meaning no fixed size was chosen. For H263 the item's text is parsed, so
  // "352 x 288" gives 352 and 288; a text without two numbers is stored as 0 x 0 too, never as
  // half a size.
  int w = 0, h = 0;
  if (h263) {
    char text[260] = "";
    PDLGetText(k3gpSize, text);
    if (sscanf(text, "%d x %d", &w, &h) != 2) w = h = 0;
  }
  p3GP->iWidth = w;
  p3GP->iHeight = h;
  return true;
}

// ---- DV

LDVDlg::LDVDlg(LVideoOutputSettings::tagDV& dv)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_DV, {405, 178, DlgGendlgLDVENCODEDLG, kDvRestore}), pDV(&dv) {}

void LDVDlg::InitDialog() {
  SetControlValues();
  CenterToParent();
}

void LDVDlg::SetControlValues() {
  // One flag drives both radio buttons, and CmOk reads only the PAL one back; NTSC is simply its
  // absence.
  SetRadioCheck(kDvPAL, pDV->bPAL);
  SetRadioCheck(kDvNTSC, !pDV->bPAL);
  SetCheck(kDvWide, pDV->bWideScreen);
}

void LDVDlg::RestoreDefaults() { *pDV = LEncoderDefaults(pFormat->id).dv; }

bool LDVDlg::CmOk() {
  pDV->bPAL = GetRadioCheck(kDvPAL);
  pDV->bWideScreen = GetCheck(kDvWide);
  return true;
}

// ---- Blu-ray

LM2TSDlg::LM2TSDlg(LVideoOutputSettings::tagM2TS& m2ts)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_M2TS, {495, 242, DlgGendlgLM2TSENCODEDLG, kTsRestore}), pM2TS(&m2ts) {}

void LM2TSDlg::InitDialog() {
  // The range has to be set before SetControlValues places the slider within it.
  TBInit(kTsQuality, 1, 5);
  SetControlValues();
  static const ToolListItem kTips[] = {
      {kTsQuality,
       "This is the video quality factor.  Higher qualities will look slightly better, but will take longer to "
       "encode."},
      {kTsProgressive, "23.976 frames/second progressive, best for film"},
      {kTsInterlaced, "29.97 frames/second (59.94 fields/s) interlaced, may be better for high-framerate sources"},
  };
  AddTools(LToolTip(), kTips, 3, nullptr, 0);
  CenterToParent();
}

void LM2TSDlg::SetControlValues() {
  const double f = pM2TS->dCRF;
  // A lower factor means better quality, so the scale is turned round. The limits fit the factors
  // of CmOk: 15, 19, 23, 27 and 31 give 5, 4, 3, 2 and 1 and come back unchanged. A value in
  // between is rounded by OK: 21 shows as position 4 and is stored as 19.
  TBSetPosition(kTsQuality, f < 19 ? 5 : f < 23 ? 4 : f < 27 ? 3 : f < 31 ? 2 : 1);
  SetRadioCheck(kTsProgressive, pM2TS->b1080p24);
  SetRadioCheck(kTsInterlaced, !pM2TS->b1080p24);
}

void LM2TSDlg::RestoreDefaults() { *pM2TS = LEncoderDefaults(pFormat->id).m2ts; }

bool LM2TSDlg::CmOk() {
  static const double kFactors[] = {31.0, 27.0, 23.0, 19.0, 15.0};
  const int pos = TBGetPosition(kTsQuality);
  // Position 1 is the first factor, 31, and position 5 the last, 15. A position outside 1 to 5
  // takes the first factor and so cannot index past the array.
  pM2TS->dCRF = kFactors[pos >= 1 && pos <= 5 ? pos - 1 : 0];
  pM2TS->b1080p24 = GetRadioCheck(kTsProgressive);
  return true;
}

// ---- Ogg video

namespace {

// Pairs a number input with a track bar over the range 0 to maximum. An edit sends command and a
// move of the bar sends barCommand; the dialog's Command then copies the value to the other
// control. The input shows one decimal while the bar has whole steps only.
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
  // An empty or half-typed field has no number yet. The bar then stays where it is, and NaN never
  // reaches the conversion to int, which would be undefined.
  if (std::isnan(v)) return;
  const int i = Integer(v);
  // The bar shows the whole part, so 7.5 puts it at 7; 12 on a bar that ends at 10 does not move
  // it.
  if (i >= 0 && i <= maximum) w.TBSetPosition(bar, i);
}

// The whole part of the number typed, as the quality is stored as an integer: 7.5 is stored as 7,
// and a field without a number as 0.
int InputInteger(const LWindow& w, int input) {
  char text[260] = "";
  w.GetText(input + 1, text, sizeof text);
  const double v = LEncoderParse(text);
  return std::isnan(v) ? 0 : Integer(v);
}

}  // namespace

LOGGEncodeDlg::LOGGEncodeDlg(LVideoOutputSettings::tagOGG& ogg)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_OGG, {495, 409, DlgGendlgLOGGENCODEDLG, kOggRestore}), pOGG(&ogg) {}

void LOGGEncodeDlg::InitDialog() {
  // The codec id travels with the item as its data, which is what SelectByData searches for.
  PDLAddString(kOggVideo, "Theora", LSTORED_CODEC_THEORA);
  PDLAddString(kOggSound, "Vorbis", LSTORED_CODEC_VORBIS);
  // The maximum of 10 is repeated in the InputToBar calls of Command; the two must agree or the
  // bar would ignore valid input.
  InitQuality(*this, videoQuality, kOggVideoQuality, 10, kOggVideoTyped, kOggVideoBar, kOggVideoSlid);
  InitQuality(*this, audioQuality, kOggSoundQuality, 10, kOggSoundTyped, kOggSoundBar, kOggSoundSlid);
  SetControlValues();
  CenterToParent();
}

void LOGGEncodeDlg::SetControlValues() {
  SelectByData(*this, kOggVideo, pOGG->iVideoCodec);
  SelectByData(*this, kOggSound, pOGG->iAudioCodec);
  // Input and bar are both set here, so they agree from the start without relying on a change
  // command from either.
  videoQuality.SetValue(*this, pOGG->iVideoQuality);
  TBSetPosition(kOggVideoBar, pOGG->iVideoQuality);
  audioQuality.SetValue(*this, pOGG->iAudioQuality);
  TBSetPosition(kOggSoundBar, pOGG->iAudioQuality);
}

void LOGGEncodeDlg::Command(int id, int code) {
  switch (id) {
    case kOggVideoTyped: InputToBar(*this, kOggVideoQuality, kOggVideoBar, 10); break;
    // A slide replaces what was typed by the bar's whole number, so a typed decimal is gone once
    // the bar is moved.
    case kOggVideoSlid: videoQuality.SetValue(*this, TBGetPosition(kOggVideoBar)); break;
    case kOggSoundTyped: InputToBar(*this, kOggSoundQuality, kOggSoundBar, 10); break;
    case kOggSoundSlid: audioQuality.SetValue(*this, TBGetPosition(kOggSoundBar)); break;
    default: LVideoEncoderDialog::Command(id, code); break;
  }
}

void LOGGEncodeDlg::RestoreDefaults() { *pOGG = LEncoderDefaults(pFormat->id).ogg; }

bool LOGGEncodeDlg::CmOk() {
  // Only the qualities are stored; the codec lists are not read back, and the block keeps the
  // codecs it came with.
  pOGG->iVideoQuality = InputInteger(*this, kOggVideoQuality);
  pOGG->iAudioQuality = InputInteger(*this, kOggSoundQuality);
  return true;
}

// ---- WebM

LWEBMEncodeDlg::LWEBMEncodeDlg(LVideoOutputSettings::tagWEBM& webm)
    : LVideoEncoderDialog(LVIDEO_OUTPUT_WEBM, {495, 406, DlgGendlgLWEBMENCODEDLG, kWebmRestore}), pWEBM(&webm) {}

void LWEBMEncodeDlg::InitDialog() {
  PDLAddString(kWebmVideo, "VP8", LSTORED_CODEC_VP8);
  PDLAddString(kWebmSound, "Vorbis", LSTORED_CODEC_VORBIS);
  // This scale ends at 5 and runs from slow and best to fast and worst, the reverse of the sound
  // quality below it, where 10 is best. Command passes the same 5.
  InitQuality(*this, videoQuality, kWebmVideoQuality, 5, kWebmVideoTyped, kWebmVideoBar, kWebmVideoSlid);
  InitQuality(*this, audioQuality, kWebmSoundQuality, 10, kWebmSoundTyped, kWebmSoundBar, kWebmSoundSlid);
  SetControlValues();
  CenterToParent();
}

void LWEBMEncodeDlg::SetControlValues() {
  SelectByData(*this, kWebmVideo, pWEBM->iVideoCodec);
  SelectByData(*this, kWebmSound, pWEBM->iAudioCodec);
  LEncoderFillNumericCombo(*this, kWebmRate, kWebMVideoRates, Count(kWebMVideoRates), pWEBM->iVideoBitRate);
  videoQuality.SetValue(*this, pWEBM->iVideoQuality);
  TBSetPosition(kWebmVideoBar, pWEBM->iVideoQuality);
  audioQuality.SetValue(*this, pWEBM->iAudioQuality);
  TBSetPosition(kWebmSoundBar, pWEBM->iAudioQuality);
}

void LWEBMEncodeDlg::Command(int id, int code) {
  switch (id) {
    // The 5 here is the video bar's end, the 10 below the sound bar's; both repeat what InitDialog
    // gave InitQuality.
    case kWebmVideoTyped: InputToBar(*this, kWebmVideoQuality, kWebmVideoBar, 5); break;
    case kWebmVideoSlid: videoQuality.SetValue(*this, TBGetPosition(kWebmVideoBar)); break;
    case kWebmSoundTyped: InputToBar(*this, kWebmSoundQuality, kWebmSoundBar, 10); break;
    case kWebmSoundSlid: audioQuality.SetValue(*this, TBGetPosition(kWebmSoundBar)); break;
    default: LVideoEncoderDialog::Command(id, code); break;
  }
}

void LWEBMEncodeDlg::RestoreDefaults() { *pWEBM = LEncoderDefaults(pFormat->id).webm; }

bool LWEBMEncodeDlg::CmOk() {
  const int rate = CBGetInt(kWebmRate);
  // Both limits are allowed. The listed rates, 32 to 16384, lie inside them, so the check is there
  // for a typed number. There is no maximum bit rate to compare with, hence no call to
  // LEncoderCheckBitrates, and returning here comes before the first write to the block.
  if (rate < 24 || rate > 50000) {
    PopupBoxInvalidBitrate(*this, kWebmRate, 24, 50000);
    return false;
  }
  pWEBM->iVideoBitRate = rate;
  pWEBM->iVideoQuality = InputInteger(*this, kWebmVideoQuality);
  pWEBM->iAudioQuality = InputInteger(*this, kWebmSoundQuality);
  return true;
}

