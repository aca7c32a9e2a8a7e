#pragma once
// The encoder settings dialogs: one per output type, each bound to its block
// of an LVideoOutputSettings object, and the generic output options dialog
// for the types without one. LVideoEncoderDialogOpen picks, runs and saves.
#include <memory>

#include "encode/videooutputformats.h"
#include "encode/videooutputsettings.h"
#include "gui/widgets/decimalinput.h"
#include "gui/embeddedwindow.h"
#include "gui/window.h"

// How a format's dialog is laid out; its title and help come with its factory.
struct LEncoderDialogLayout {
  int32_t width = 0;
  int32_t height = 0;
  void (*layout)(LDialog& dialog, int x0, int y0, bool withButtons) = nullptr;
  int32_t restoreId = 0;  // Restore Defaults; 0 none
  const char* caption = nullptr;  // the caption it opens with when not the format's title
};

// The 3GP layout's control ids; the MP4, MOV and MKV dialogs open it too.
enum : int {
  k3gpGroup = 101,
  k3gpVideo = 102,
  k3gpVideoLabel = 103,
  k3gpAverage = 104,
  k3gpAverageLabel = 105,
  k3gpMaximum = 106,
  k3gpMaximumLabel = 107,
  k3gpSize = 108,
  k3gpSizeLabel = 109,
  k3gpSoundGroup = 111,
  k3gpSoundCodec = 112,
  k3gpSoundCodecLabel = 113,
  k3gpSound = 114,
  k3gpSoundLabel = 115,
  k3gpRestore = 116,
};

// A format's dialog: opens its layout under the format's title, shows the
// format's help and restores the block's defaults; the classes below give
// their block, their controls and what differs.
class LVideoEncoderDialog : public LDialog {
 public:
  const LVideoOutputFormat* pFormat = nullptr;  // none for the generic dialog
  LEncoderDialogLayout layout;

  LVideoEncoderDialog() = default;
  LVideoEncoderDialog(int type, const LEncoderDialogLayout& dialogLayout)
      : pFormat(&LVideoOutputFormatOf(type)), layout(dialogLayout) {}
  virtual bool Open(WindowRef parent);
  void CmHelp() override;
  void Command(int id, int) override;
  // The block back at its built-in defaults, then the controls from it.
  virtual void RestoreDefaults() {}
  virtual void SetControlValues() {}
};

// Builds a settings object of the type with the section "VideoOutput" at its
// built-in defaults.
LVideoOutputSettings LEncoderDefaults(int type);

// The sound bit rate of a block; none where it has none.
template <class Block>
int32_t* LEncoderAudioBitrate(Block& block) {
  if constexpr (requires { block.iAudioBitrate; })
    return &block.iAudioBitrate;
  else
    return nullptr;
}

// The dialog of format Type over block Block of a settings object: Base's
// dialog given the block, and Restore Defaults for the whole block.
template <class Base, int Type, auto Block>
class LEncoderFormatDlg : public Base {
 public:
  LVideoOutputSettings* pSettings;
  explicit LEncoderFormatDlg(LVideoOutputSettings& s) : Base(Type, s.*Block), pSettings(&s) {}
  void RestoreDefaults() override { pSettings->*Block = LEncoderDefaults(Type).*Block; }
};

// The title and the help article of a type's dialog; none for the generic dialog.
const char* LEncoderDialogTitle(int type);
int32_t LEncoderHelpArticle(int type);

// Runs the dialog of the settings' type; on OK saves the settings and answers true.
bool LVideoEncoderDialogOpen(WindowRef parent, LVideoOutputSettings& settings);
// The dialog LVideoEncoderDialogOpen would run.
std::unique_ptr<LVideoEncoderDialog> LVideoEncoderDialogCreate(LVideoOutputSettings& settings);

// "Wrong video bitrate specified, must be from %d to %d" as a bubble on id.
void PopupBoxInvalidBitrate(LWindow& window, int id, int minimum, int maximum);

// The frame rate a type always has (DV PAL 25, DV NTSC 30000/1001, MPEG
// 24000/1001, the PSP muxer 30000/1001); other: otherwise.
double LVideoOutputFixedFrameRate(const LVideoOutputSettings& settings, double other);

// Resize, frame-rate limit and time-lapse of the edit-output block.
class LEditOutputDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagEditOutput* pEdit;
  LDecimalInputControl frameRate;
  LDecimalInputControl exposure;
  // Settled by the output type when the dialog opens; never stored.
  bool bFrameRateChangeAllowed;
  double dFixedFrameRate;
  // True while the dialog itself writes the size fields.
  bool bUpdating = false;

  LEditOutputDlg(LVideoOutputSettings::tagEditOutput& edit, bool frameRateChangeAllowed, double fixedFrameRate)
      : pEdit(&edit), bFrameRateChangeAllowed(frameRateChangeAllowed), dFixedFrameRate(fixedFrameRate) {}
  bool Open(WindowRef parent) override;
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void UpdateProportions(bool widthChanged);
};

// The H.264 values (quality, average bit rate, key-frame interval) of a block.
class LQuickTimeVideoEncodePanel : public LEmbeddedWindow {
 public:
  LVideoOutputSettings::tagQTV* pQTV;

  explicit LQuickTimeVideoEncodePanel(LVideoOutputSettings::tagQTV& qtv)
      : LEmbeddedWindow(false, false, false), pQTV(&qtv) {}
  bool Init(LWindow& parent);
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int, int, int, int) override {}
  void SetControlValues();
};

class LAVIDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagAVI* pAVI;
  explicit LAVIDlg(LVideoOutputSettings::tagAVI& avi);
  void InitDialog() override;
  bool CmOk() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
  void CmUpdateAttributes(bool restore);
};

class LAVIH264Dlg : public LDialog {
 public:
  LQuickTimeVideoEncodePanel panel;
  explicit LAVIH264Dlg(LVideoOutputSettings::tagAVI::tagAVIFFMPEG& ffmpeg) : panel(ffmpeg.qtv) {}
  bool Open(WindowRef parent);
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
};

class LAVIFFMPEGDlg : public LDialog {
 public:
  LVideoOutputSettings::tagAVI::tagAVIFFMPEG* pFFMPEG;
  explicit LAVIFFMPEGDlg(LVideoOutputSettings::tagAVI::tagAVIFFMPEG& ffmpeg) : pFFMPEG(&ffmpeg) {}
  bool Open(WindowRef parent);
  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
};

// The MP4, MOV and MKV dialogs share the 3GP layout and this body; the
// block's fields are reached through pointers.
class LH264CapableDlg : public LVideoEncoderDialog {
 public:
  LQuickTimeVideoEncodePanel panel;
  int32_t* pVideoCodec;
  int32_t* pAverageBitrate;
  int32_t* pMaximumBitrate;
  int32_t* pAudioBitrate;

  LH264CapableDlg(int type, LVideoOutputSettings::tagQTV& qtv, int32_t& codec, int32_t& average, int32_t& maximum,
                  int32_t& audio);
  template <class Block>
  LH264CapableDlg(int type, Block& block)
      : LH264CapableDlg(type, block.qtv, block.iVideoCodec, block.iAverageBitrate, block.iMaximumBitrate,
                        block.iAudioBitrate) {}
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  virtual bool AllowCodecH264() const { return true; }
  virtual bool AllowCodecMPEG4() const { return true; }
  virtual int GetMPEG4BitrateAllowedMaximum() const { return 50000; }
  // MP4 and MKV show no more than their allowed maximum; MOV shows what is stored.
  virtual bool CapsShownMaximum() const { return pFormat->id != LVIDEO_OUTPUT_MOV; }
  virtual const char* Title() const { return LEncoderDialogTitle(pFormat->id); }
  virtual int HelpArticle() const { return LEncoderHelpArticle(pFormat->id); }
  void SetControlValues() override;
};

using LMP4Dlg = LEncoderFormatDlg<LH264CapableDlg, LVIDEO_OUTPUT_MP4, &LVideoOutputSettings::mp4>;
using LMOVDlg = LEncoderFormatDlg<LH264CapableDlg, LVIDEO_OUTPUT_MOV, &LVideoOutputSettings::mov>;
using LMKVDlg = LEncoderFormatDlg<LH264CapableDlg, LVIDEO_OUTPUT_MKV, &LVideoOutputSettings::mkv>;

class LMP4PSPDlg : public LMP4Dlg {
 public:
  using LMP4Dlg::LMP4Dlg;
  bool AllowCodecH264() const override { return false; }
  int GetMPEG4BitrateAllowedMaximum() const override { return 768; }
};

class LFLVDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagFLV* pFLV;
  LQuickTimeVideoEncodePanel panel;
  explicit LFLVDlg(LVideoOutputSettings::tagFLV& flv);
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
};

// ---- the formats whose codec FFmpeg handles alone

// The formats whose dialog edits bit rates only: Windows Media and SWF (the
// two video bit rates and the sound's), RM and DPG (the video bit rates). One
// dialog; the format's row says which lists, checks and sound row it has.
struct LBitrateDialogRow;
class LBitrateDlg : public LVideoEncoderDialog {
 public:
  const LBitrateDialogRow* pRow;
  int32_t* pAverageBitrate;
  int32_t* pMaximumBitrate;
  int32_t* pAudioBitrate;  // none in a block without one

  LBitrateDlg(int type, int32_t& average, int32_t& maximum, int32_t* audio);
  template <class Block>
  LBitrateDlg(int type, Block& block)
      : LBitrateDlg(type, block.iAverageBitrate, block.iMaximumBitrate, LEncoderAudioBitrate(block)) {}
  void InitDialog() override;
  bool CmOk() override;
  void SetControlValues() override;
};

using LWindowsMediaDlg = LEncoderFormatDlg<LBitrateDlg, LVIDEO_OUTPUT_WINDOWSMEDIA, &LVideoOutputSettings::wm>;
using LSWFDlg = LEncoderFormatDlg<LBitrateDlg, LVIDEO_OUTPUT_SWF, &LVideoOutputSettings::swf>;
using LRMDlg = LEncoderFormatDlg<LBitrateDlg, LVIDEO_OUTPUT_RM, &LVideoOutputSettings::rm>;
using LDPGDlg = LEncoderFormatDlg<LBitrateDlg, LVIDEO_OUTPUT_DPG, &LVideoOutputSettings::dpg>;

class LMPGDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagMPG* pMPG;
  explicit LMPGDlg(LVideoOutputSettings::tagMPG& mpg);
  void InitDialog() override;
  bool CmOk() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
  void SetupAudioSettings(int sampleRate, unsigned long bitRate);
};

class L3GPDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tag3GP* p3GP;
  explicit L3GPDlg(LVideoOutputSettings::tag3GP& gp3);
  void InitDialog() override;
  bool CmOk() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
  void SetupResolution(bool restore);
  void SetupSound(bool restore);
};

class LDVDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagDV* pDV;
  explicit LDVDlg(LVideoOutputSettings::tagDV& dv);
  void InitDialog() override;
  bool CmOk() override;
  void SetControlValues() override;
  void RestoreDefaults() override;
};

class LM2TSDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagM2TS* pM2TS;
  explicit LM2TSDlg(LVideoOutputSettings::tagM2TS& m2ts);
  void InitDialog() override;
  bool CmOk() override;
  void SetControlValues() override;
  void RestoreDefaults() override;
};

class LOGGEncodeDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagOGG* pOGG;
  LDecimalInputControl videoQuality;
  LDecimalInputControl audioQuality;
  explicit LOGGEncodeDlg(LVideoOutputSettings::tagOGG& ogg);
  void InitDialog() override;
  bool CmOk() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
};

class LWEBMEncodeDlg : public LVideoEncoderDialog {
 public:
  LVideoOutputSettings::tagWEBM* pWEBM;
  LDecimalInputControl videoQuality;
  LDecimalInputControl audioQuality;
  explicit LWEBMEncodeDlg(LVideoOutputSettings::tagWEBM& webm);
  void InitDialog() override;
  bool CmOk() override;
  void Command(int id, int) override;
  void SetControlValues() override;
  void RestoreDefaults() override;
};

// Shared by the dialogs: the average, then the maximum, then their order.
// ranged false tests the order only. True with both values when accepted.
bool LEncoderCheckBitrates(LWindow& window, int averageId, int maximumId, bool ranged, int minimum, int maximum,
                           const char* orderMessage, int& average, int& max);
// A typed number read as "%lf" does, with "." as the point; NaN when there is none.
double LEncoderParse(const char* text);
// Choosing an item of list id runs command.
void LEncoderListCommand(LWindow& w, int id, int command);
// What stands at x0 + 328 in a row.
enum class LEncoderRowControl { List, Combo, Number };
// Common layout pieces: a label at the left and its control at x0 + 328, 135 wide.
void LEncoderAddRow(LDialog& d, LEncoderRowControl control, int id, int labelId, const char* text, int x0, int y0,
                    int row);
// The average bit rate's row, and the maximum's 32 below; each label's id is
// its combo box's + 1, the maximum's combo box is the average's + 2.
void LEncoderAddRateRows(LDialog& d, int averageId, int x0, int y0, int row);
void LEncoderAddButtons(LDialog& d, int restoreId, int x0, int y0, int row, bool buttons);
// The resize check box, then the crop and shrink radio buttons in their group.
void LEncoderAddResizeRows(LDialog& d, int resizeId, int groupId, int cropId, int shrinkId, int x0, int y0,
                           int groupWidth, int buttonWidth);
// A label at x0 + 40 and its number input at x0 + inputX, 100 wide.
void LEncoderAddInputRow(LDialog& d, int id, int labelId, const char* text, int x0, int y0, int row, int labelWidth,
                         int inputX);
// The time-lapse check box at row; under it the interval's label, its input at
// x0 + inputX and the unit list.
void LEncoderAddTimeLapseRows(LDialog& d, int boxId, int labelId, int inputId, int unitId, int x0, int y0, int row,
                              int labelWidth, int inputX);
// A line at lineY, then Help, Cancel at x0 + cancelX and OK 10 below it.
void LEncoderAddFooter(LDialog& d, int x0, int y0, int lineX, int lineY, int lineWidth, int cancelX, bool buttons);
// The units a time-lapse interval is typed in, and the seconds of each.
extern const char* const kEncoderTimeUnits[];
double LEncoderUnitSeconds(int unit);
// Refuses a width or height below 1; warns of a size that may need much memory.
bool LEncoderCheckSize(LDialog& d, int widthId, int heightId, int width, int height);
// The frame rate typed in id, refused unless a number from 10 to maximum;
// above maximum it is called invalid unless saysMaximum.
bool LEncoderReadFrameRate(LWindow& w, int id, double maximum, bool saysMaximum, double& rate);
// The interval typed in fieldId, refused at messageId unless above 0; then
// notice, unless its warning is turned off.
bool LEncoderReadInterval(LDialog& d, int fieldId, int messageId, const char* notice, double& interval);
// Fills a numeric combo box with numbers, then shows value.
void LEncoderFillNumericCombo(LWindow& w, int id, const int* values, int n, int value);
// Adds numbers to a pull-down list, each written with format.
void LEncoderFillNumbers(LWindow& w, int id, const int* values, int n, const char* format = "%d");
// Selects the first item whose text as a number is value; item 0 when none.
void LEncoderSelectByNumber(LWindow& w, int id, int value);
// The bit-rate items of FLV and SWF (video, sound) and of AAC sound.
extern const int kEncoderFLVVideoRates[10];
extern const int kEncoderFLVSoundRates[8];
extern const int kEncoderAACRates[19];
extern const char kEncoderMaxTip[];
extern const char kEncoderAverageTip[];
extern const char kEncoderSoundTip[];
extern const char kEncoderCodecTip[];
extern const char kEncoderSoundCodecTip[];
extern const char kEncoderOrderMessage[];
