#pragma once
// What decides how a recording or a conversion is written: the output type
// (chosen by the file's extension), the picture edits, and one block of
// encoder settings per type. Only the block of the current type is loaded,
// saved or read; the others keep whatever they hold.
#include <cstdint>

#include "base/gen/process.h"

class LRecord;

// Output types; the numbers are stored in presets.
enum : int32_t {
  LVIDEO_OUTPUT_NONE = -1,
  LVIDEO_OUTPUT_AVI = 0,
  LVIDEO_OUTPUT_WINDOWSMEDIA = 1,
  LVIDEO_OUTPUT_MPG = 2,
  LVIDEO_OUTPUT_3GP = 3,
  LVIDEO_OUTPUT_MP4 = 4,
  LVIDEO_OUTPUT_MOV = 5,
  LVIDEO_OUTPUT_FLV = 6,
  LVIDEO_OUTPUT_UNUSED7 = 7,
  LVIDEO_OUTPUT_DPG = 8,
  LVIDEO_OUTPUT_SWF = 9,
  LVIDEO_OUTPUT_RM = 10,
  LVIDEO_OUTPUT_GIF = 11,
  LVIDEO_OUTPUT_DV = 12,
  LVIDEO_OUTPUT_M2TS = 13,
  LVIDEO_OUTPUT_HLS = 14,
  LVIDEO_OUTPUT_MKV = 15,
  LVIDEO_OUTPUT_OGG = 16,
  LVIDEO_OUTPUT_WEBM = 17,
  LVIDEO_OUTPUT_LAST = 17,
};

// The status the main window shows while the component check runs.
#define kLVideoOutputComponentCheckStatus "Installing components..."

class LVideoOutputSettings {
 public:
  // The QuickTime-style H.264 encoder settings.
  struct tagQTV {
    uint32_t codecType = 0;  // always 'avc1' after a load; never stored
    bool bStartCode = false;  // never stored; set by the type on load
    uint32_t quality = 0;  // 0, 256, 512, 768 or 1023
    bool bUseAverageBitrate = false;
    int32_t iAverageBitrate = 0;
    bool bUseKeyFrameInterval = false;
    int32_t iMaxKeyFrameInterval = 0;
  };

  struct tagEditOutput {
    bool bResize = false;
    bool bChangeFramerate = false;
    bool bResizeKeepRatio = false;
    int32_t iResizeType = 0;  // 0 scale keeping proportions, 1 crop or pad; others act as 0
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    double dFramerate = 0.0;
    bool bTimeLapse = false;
    double dExposurerate = 0.0;
  };

  struct tagAVI {
    int32_t iType = 0;
    struct tagAVIFFMPEG {
      int32_t iType = 0;  // 0 MPEG-4 part 2, 1 HuffYUV, 2 H.264
      int32_t iAverageBitrate = 0;
      int32_t iMaximumBitrate = 0;
      int32_t iAudioBitrate = 0;
      int32_t iSamplerate = 0;
      uint8_t nChannels = 0;
      double dCRF = 0.0;
      tagQTV qtv;
    } ffmpeg;
  };

  struct tagWindowsMedia {
    int32_t iFormat = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    bool bLiveSource = false;
  };

  struct tagMPG {
    int32_t iVideoCodec = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    int32_t iSamplerate = 0;
  };

  struct tag3GP {
    int32_t iVideoCodec = 0;  // LSTORED_CODEC_MPEG4, or LSTORED_CODEC_H263 at a fixed size
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    int32_t iSoundCodec = 0;
    int32_t iAudioBitrate = 0;
  };

  struct tagMP4 {
    bool bPSPMuxer = false;
    bool bIPodMuxer = false;
    int32_t iVideoCodec = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    double dCRF = 0.0;
    tagQTV qtv;
  };

  struct tagMOV {
    int32_t iVideoCodec = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    double dCRF = 0.0;
    tagQTV qtv;
  };

  struct tagFLV {
    int32_t iVideoCodec = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    double dCRF = 0.0;
    tagQTV qtv;
  };

  struct tagSWF {
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
  };

  struct tagRM {
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    // No key stores it; RealAudio 1.0 runs at 8 kbit/s whatever is asked.
    int32_t iAudioBitrate = 8;
  };

  struct tagDPG {
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
  };

  struct tagDV {
    bool bPAL = false;
    bool bWideScreen = false;
  };

  struct tagM2TS {
    bool bBDAV = false;
    double dCRF = 0.0;
    bool bWideScreen = false;
    int32_t iVideoCodec = 0;
    int32_t iAudioCodec = 0;
    char szPath[260];
    bool b1080p24 = false;
    tagQTV qtv;

    tagM2TS() { szPath[0] = 0; }
  };

  struct tagHLS {
    int32_t iVideoCodec = 0;
    int32_t iAudioCodec = 0;
    int32_t iSamplerate = 0;
  };

  struct tagMKV {
    int32_t iVideoCodec = 0;
    int32_t iAudioCodec = 0;
    int32_t iAverageBitrate = 0;
    int32_t iMaximumBitrate = 0;
    int32_t iAudioBitrate = 0;
    double dCRF = 0.0;
    tagQTV qtv;
  };

  struct tagOGG {
    int32_t iVideoCodec = 0;
    int32_t iAudioCodec = 0;
    int32_t iVideoQuality = 0;
    int32_t iAudioQuality = 0;
  };

  struct tagWEBM {
    int32_t iVideoCodec = 0;
    int32_t iAudioCodec = 0;
    int32_t iVideoBitRate = 0;
    int32_t iVideoQuality = 0;
    int32_t iAudioQuality = 0;
  };

  // What the writers need, normalised across types; 0 means "not set".
  struct tagCodecData {
    int32_t iVideoCodecId = 0;
    int32_t iSoundCodecId = 0;
    double dCRF = 0.0;
    int32_t iVideoQuality = 0;
    int32_t iSoundQuality = 0;
    int32_t iVideoBitrate = 0;
    int32_t iSoundBitrate = 0;
    int32_t iSamplerate = 0;  // 0: the rate of the sound given
    uint8_t nChannels = 0;  // 0: the channel count given
    bool bAACHeader = false;
    tagQTV qtv;
  };

  tagEditOutput edit;
  tagAVI avi;
  tagWindowsMedia wm;
  tagMPG mpg;
  tag3GP gp3;
  tagMP4 mp4;
  tagMOV mov;
  tagFLV flv;
  tagSWF swf;
  tagRM rm;
  tagDPG dpg;
  tagDV dv;
  tagM2TS m2ts;
  tagHLS hls;
  tagMKV mkv;
  tagOGG ogg;
  tagWEBM webm;
  int32_t iType = LVIDEO_OUTPUT_NONE;
  char szSection[260];  // empty: not bound to the settings store

  // Every block starts at its built-in defaults, then the current type is
  // loaded from the section (nothing is read when the section is empty).
  LVideoOutputSettings(int type, const char* section);
  LVideoOutputSettings(const LVideoOutputSettings&) = default;
  LVideoOutputSettings& operator=(const LVideoOutputSettings&) = default;

  void Load(int type, const char* section);
  void ResetToDefault() { Load(true); }
  // reset: built-in defaults instead of the store. Nothing happens without a section.
  void Load(bool reset);
  void Save() const;
  void LoadPreset(int type, const LRecord& record);
  void SavePreset(LRecord& record) const;

  // False when the type writes nothing through FFmpeg codecs.
  bool GetFFMPEGCodecData(tagCodecData& data) const;
  // 0 when everything the output needs is there, 2 when something is missing.
  static LProcessResult Process(LProcessInterface& process, const LVideoOutputSettings& settings);

  bool IsFixedFramerateRequired() const;
  bool IsLimitFramerateRequired() const;
  bool IsMinimumFramerateRequired() const;

 private:
  void SetAllDefaults();
};

struct LVidExtToType {
  char ext[12];
  int32_t type;
};
// The output rows' extensions in the rows' order; ends with an empty extension and -1.
extern const LVidExtToType* const VidExtToTypeMap;

// Exact, case-sensitive comparison with the dot; -1 when no row has ext.
int LGetSettingsTypeFromExtension(const char* ext);
// These three ignore case and need the dot.
bool LVidSinkIsSupported(const char* ext);
bool LVidSourceIsSupported(const char* ext);
bool LVidSourceIsIgnored(const char* ext);

// The settings' numbers as text and back, with a decimal point whatever the
// C library's locale is ("%lf": six decimals). Parse leaves out alone and
// answers false when the text holds no number.
void LVideoOutputFormatDouble(char* out, uint32_t outSize, double value);
bool LVideoOutputParseDouble(const char* text, double& out);

// A component the output may need, as the check asks for it: true with the
// library's path (260 bytes) when its libraries load and the codec it stands
// for is there. Nothing is ever installed.
bool LVideoOutputGetComponentPath(LProcessInterface& process, const char* name, char* path);
