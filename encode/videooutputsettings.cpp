#include "encode/videooutputsettings.h"

#include <locale.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/gen/component.h"
#include "base/gen/recordstore.h"
#include "base/gen/settings.h"
#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"

// ---- numbers as text

namespace {

// The program sets the C library's locale from the user's; with a decimal
// comma "%lf" would write texts that the settings readers cannot parse.
locale_t CNumericLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

class ScopedCLocale {
 public:
  ScopedCLocale() : cLocale(CNumericLocale()) {
    if (cLocale) old = uselocale(cLocale);
  }
  ~ScopedCLocale() {
    if (cLocale) uselocale(old);
  }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t cLocale;
  locale_t old = locale_t(0);
};

}  // namespace

void LVideoOutputFormatDouble(char* out, uint32_t outSize, double value) {
  if (!outSize) return;
  ScopedCLocale c;
  snprintf(out, outSize, "%lf", value);
}

bool LVideoOutputParseDouble(const char* text, double& out) {
  if (!text) return false;
  ScopedCLocale c;
  double v = 0.0;
  if (sscanf(text, "%lf", &v) != 1) return false;
  out = v;
  return true;
}

// ---- the key schema

namespace {

constexpr uint32_t kAVC1 = 0x61766331;  // 'avc1'

// One walk over the keys serves the four directions; IO is a reader or a writer
// of the settings store or of a record, S the settings (const for the writers).
template <class S, class IO>
void ExchangeQTV(S& q, const char* prefix, IO& io) {
  char key[64];
  auto k = [&](const char* suffix) {
    snprintf(key, sizeof key, "%s_QT_H264_%s", prefix, suffix);
    return key;
  };
  io.Int(k("Quality"), q.quality, 768);
  io.Bool(k("UseAverageBitrate"), q.bUseAverageBitrate, true);
  io.Int(k("AverageBitrate"), q.iAverageBitrate, 3072);
  io.Bool(k("UseKeyFrameInterval"), q.bUseKeyFrameInterval, false);
  io.Int(k("MaxKeyFrameInterval"), q.iMaxKeyFrameInterval, 300);
}

template <class S, class IO>
void ExchangeEdit(S& s, IO& io, bool withKeepRatio, double framerateBeforeParse) {
  auto& e = s.edit;
  io.Bool("EditOutput_Resize", e.bResize, false);
  io.Bool("EditOutput_ChangeFramerate", e.bChangeFramerate, false);
  io.Bool("EditOutput_TimeLapse", e.bTimeLapse, false);
  io.Int("EditOutput_ResizeType", e.iResizeType, 0);
  io.Int("EditOutput_Width", e.iWidth, 768);
  io.Int("EditOutput_Height", e.iHeight, 576);
  if (withKeepRatio) io.Bool("EditOutput_ResizeKeepRatio", e.bResizeKeepRatio, false);
  io.Double("EditOutput_Framerate", e.dFramerate, "30.00", framerateBeforeParse);
  io.Double("EditOutput_Exposurerate", e.dExposurerate, "0.00", 0.0);
}

template <class S, class IO>
void ExchangeTypeBlock(S& s, int type, IO& io) {
  switch (type) {
    case LVIDEO_OUTPUT_AVI:
      io.Int("AVI_Type", s.avi.iType, 0);
      io.Int("AVI_FFMPEG_Type", s.avi.ffmpeg.iType, 2);
      io.Int("AVI_FFMPEG_AverageBitrate", s.avi.ffmpeg.iAverageBitrate, 2048);
      io.Int("AVI_FFMPEG_MaximumBitrate", s.avi.ffmpeg.iMaximumBitrate, 4096);
      io.Int("AVI_FFMPEG_AudioBitrate", s.avi.ffmpeg.iAudioBitrate, 128);
      io.Int("AVI_FFMPEG_Samplerate", s.avi.ffmpeg.iSamplerate, 44100);
      io.Int("AVI_FFMPEG_Channels", s.avi.ffmpeg.nChannels, 2);
      io.Tenths("AVI_FFMPEG_CRF", s.avi.ffmpeg.dCRF, 280);
      ExchangeQTV(s.avi.ffmpeg.qtv, "AVI", io);
      break;
    case LVIDEO_OUTPUT_WINDOWSMEDIA:
      io.Int("WindowsMedia_Format", s.wm.iFormat, 0);
      io.Int("WindowsMedia_AverageBitrate", s.wm.iAverageBitrate, 4096);
      io.Int("WindowsMedia_MaximumBitrate", s.wm.iMaximumBitrate, 8192);
      io.Int("WindowsMedia_AudioBitrate", s.wm.iAudioBitrate, 128);
      io.Bool("WindowsMedia_LiveSource", s.wm.bLiveSource, false);
      break;
    case LVIDEO_OUTPUT_MPG:
      io.Int("MPG_VideoCodec", s.mpg.iVideoCodec, 2);
      io.Int("MPG_AverageBitrate", s.mpg.iAverageBitrate, 4000);
      io.Int("MPG_MaximumBitrate", s.mpg.iMaximumBitrate, 9000);
      io.Int("MPG_AudioBitrate", s.mpg.iAudioBitrate, 128);
      io.Int("MPG_Samplerate", s.mpg.iSamplerate, 48000);
      break;
    case LVIDEO_OUTPUT_3GP:
      io.Int("3GP_VideoCodec", s.gp3.iVideoCodec, 5);
      io.Int("3GP_AverageBitrate", s.gp3.iAverageBitrate, 128);
      io.Int("3GP_MaximumBitrate", s.gp3.iMaximumBitrate, 256);
      io.Int("3GP_Width", s.gp3.iWidth, 176);
      io.Int("3GP_Height", s.gp3.iHeight, 144);
      io.Int("3GP_SoundCodec", s.gp3.iSoundCodec, 86018);
      io.Int("3GP_AudioBitrate", s.gp3.iAudioBitrate, 10200);
      break;
    case LVIDEO_OUTPUT_MP4:
      io.Bool("MP4_PSPMuxer", s.mp4.bPSPMuxer, false);
      io.Bool("MP4_iPodMuxer", s.mp4.bIPodMuxer, false);
      io.Int("MP4_VideoCodec", s.mp4.iVideoCodec, 28);
      io.Int("MP4_AverageBitrate", s.mp4.iAverageBitrate, 768);
      io.Int("MP4_MaximumBitrate", s.mp4.iMaximumBitrate, 1024);
      io.Int("MP4_AudioBitrate", s.mp4.iAudioBitrate, 128);
      io.Tenths("MP4_CRF", s.mp4.dCRF, 280);
      ExchangeQTV(s.mp4.qtv, "MP4", io);
      break;
    case LVIDEO_OUTPUT_MOV:
      io.Int("MOV_VideoCodec", s.mov.iVideoCodec, 28);
      io.Int("MOV_AverageBitrate", s.mov.iAverageBitrate, 1024);
      io.Int("MOV_MaximumBitrate", s.mov.iMaximumBitrate, 2048);
      io.Int("MOV_AudioBitrate", s.mov.iAudioBitrate, 128);
      io.Tenths("MOV_CRF", s.mov.dCRF, 280);
      ExchangeQTV(s.mov.qtv, "MOV", io);
      break;
    case LVIDEO_OUTPUT_FLV:
      io.Int("FLV_VideoCodec", s.flv.iVideoCodec, 28);
      io.Int("FLV_AverageBitrate", s.flv.iAverageBitrate, 512);
      io.Int("FLV_MaximumBitrate", s.flv.iMaximumBitrate, 1024);
      io.Int("FLV_AudioBitrate", s.flv.iAudioBitrate, 128);
      io.Tenths("FLV_CRF", s.flv.dCRF, 280);
      ExchangeQTV(s.flv.qtv, "FLV", io);
      break;
    case LVIDEO_OUTPUT_DPG:
      io.Int("DPG_AverageBitrate", s.dpg.iAverageBitrate, 256);
      io.Int("DPG_MaximumBitrate", s.dpg.iMaximumBitrate, 512);
      break;
    case LVIDEO_OUTPUT_SWF:
      io.Int("SWF_AverageBitrate", s.swf.iAverageBitrate, 256);
      io.Int("SWF_MaximumBitrate", s.swf.iMaximumBitrate, 512);
      io.Int("SWF_AudioBitrate", s.swf.iAudioBitrate, 32);
      break;
    case LVIDEO_OUTPUT_RM:
      io.Int("RM_AverageBitrate", s.rm.iAverageBitrate, 768);
      io.Int("RM_MaximumBitrate", s.rm.iMaximumBitrate, 1024);
      break;
    case LVIDEO_OUTPUT_DV:
      io.Bool("DV_PAL", s.dv.bPAL, false);
      io.Bool("DV_WideScreen", s.dv.bWideScreen, false);
      break;
    case LVIDEO_OUTPUT_M2TS:
      io.Bool("M2TS_BDAV", s.m2ts.bBDAV, true);
      io.Tenths("M2TS_CRF", s.m2ts.dCRF, 280);
      io.Bool("M2TS_WideScreen", s.m2ts.bWideScreen, true);
      io.Int("M2TS_VideoCodec", s.m2ts.iVideoCodec, 28);
      io.Int("M2TS_AudioCodec", s.m2ts.iAudioCodec, 65560);
      io.Text("M2TS_Path", s.m2ts.szPath, "");
      io.Bool("M2TS_1080p24", s.m2ts.b1080p24, true);
      ExchangeQTV(s.m2ts.qtv, "M2TS", io);
      break;
    case LVIDEO_OUTPUT_HLS:
      io.Int("HLS_VideoCodec", s.hls.iVideoCodec, 28);
      io.Int("HLS_AudioCodec", s.hls.iAudioCodec, 86018);
      io.Int("HLS_Samplerate", s.hls.iSamplerate, 22050);
      break;
    case LVIDEO_OUTPUT_MKV:
      io.Int("MKV_VideoCodec", s.mkv.iVideoCodec, 28);
      io.Int("MKV_AudioCodec", s.mkv.iAudioCodec, 86018);
      io.Int("MKV_AverageBitrate", s.mkv.iAverageBitrate, 768);
      io.Int("MKV_MaximumBitrate", s.mkv.iMaximumBitrate, 1024);
      io.Int("MKV_AudioBitrate", s.mkv.iAudioBitrate, 128);
      io.Tenths("MKV_CRF", s.mkv.dCRF, 280);
      ExchangeQTV(s.mkv.qtv, "MKV", io);
      break;
    case LVIDEO_OUTPUT_OGG:
      io.Int("OGG_VideoCodec", s.ogg.iVideoCodec, 31);
      io.Int("OGG_AudioCodec", s.ogg.iAudioCodec, 86021);
      io.Int("OGG_VideoQuality", s.ogg.iVideoQuality, 8);
      io.Int("OGG_AudioQuality", s.ogg.iAudioQuality, 8);
      break;
    case LVIDEO_OUTPUT_WEBM:
      io.Int("WEBM_VideoCodec", s.webm.iVideoCodec, 141);
      io.Int("WEBM_AudioCodec", s.webm.iAudioCodec, 86021);
      io.Int("WEBM_VideoBitRate", s.webm.iVideoBitRate, 512);
      io.Int("WEBM_VideoQuality", s.webm.iVideoQuality, 1);
      io.Int("WEBM_AudioQuality", s.webm.iAudioQuality, 8);
      break;
    default:  // 7 and animated GIF have no keys
      break;
  }
}

// The QuickTime fields no key stores; every load sets them.
void SetQTVFixed(LVideoOutputSettings& s, int type) {
  LVideoOutputSettings::tagQTV* q = nullptr;
  bool startCode = true;
  switch (type) {
    case LVIDEO_OUTPUT_AVI: q = &s.avi.ffmpeg.qtv; break;
    case LVIDEO_OUTPUT_MP4: q = &s.mp4.qtv; startCode = false; break;
    case LVIDEO_OUTPUT_MOV: q = &s.mov.qtv; startCode = false; break;
    case LVIDEO_OUTPUT_FLV: q = &s.flv.qtv; break;
    case LVIDEO_OUTPUT_M2TS: q = &s.m2ts.qtv; break;
    case LVIDEO_OUTPUT_MKV: q = &s.mkv.qtv; break;
    default: return;
  }
  q->codecType = kAVC1;
  q->bStartCode = startCode;
}

// Reads the settings store, or with reset only the built-in defaults.
class StoreReader {
 public:
  const char* section;
  bool bReset;

  template <class T>
  void Int(const char* key, T& v, int32_t def) {
    v = static_cast<T>(bReset ? def : LUserSettingGet<int>(section, key, def));
  }
  void Bool(const char* key, bool& v, bool def) { v = bReset ? def : LUserSettingGet<bool>(section, key, def); }
  void Tenths(const char* key, double& v, int32_t def) {
    int32_t t;
    Int(key, t, def);
    v = t / 10.0;
  }
  void Text(const char* key, char* v, const char* def) {
    if (bReset)
      snprintf(v, 260, "%s", def);  // the built-in defaults are short
    else
      _LUserSettingGetString(section, key, def, v);
  }
  void Double(const char* key, double& v, const char* def, double /*beforeParse*/) {
    v = 0.0;
    char text[260];
    Text(key, text, def);
    LVideoOutputParseDouble(text, v);
  }
};

class StoreWriter {
 public:
  const char* section;

  template <class T>
  void Int(const char* key, const T& v, int32_t) {
    LUserSettingSet<int>(section, key, int(v));
  }
  void Bool(const char* key, const bool& v, bool) { LUserSettingSet<bool>(section, key, v); }
  void Tenths(const char* key, const double& v, int32_t) { LUserSettingSet<int>(section, key, int(10.0 * v)); }
  void Text(const char* key, const char* v, const char*) { LUserSettingSetString(section, key, v); }
  void Double(const char* key, const double& v, const char*, double) {
    char text[260];
    LVideoOutputFormatDouble(text, sizeof text, v);
    LUserSettingSetString(section, key, text);
  }
};

class RecordReader {
 public:
  const LRecord& record;

  template <class T>
  void Int(const char* key, T& v, int32_t def) {
    v = static_cast<T>(record.GetInt(key, def));
  }
  void Bool(const char* key, bool& v, bool def) { v = record.GetBool(key, def); }
  void Tenths(const char* key, double& v, int32_t def) { v = record.GetInt(key, def) / 10.0; }
  void Text(const char* key, char* v, const char* def) { record.GetString(key, def, v); }
  void Double(const char* key, double& v, const char* def, double beforeParse) {
    v = beforeParse;
    char text[260];
    record.GetString(key, def, text);
    LVideoOutputParseDouble(text, v);
  }
};

class RecordWriter {
 public:
  LRecord& record;

  template <class T>
  void Int(const char* key, const T& v, int32_t) {
    record.SetInt(key, int(v));
  }
  void Bool(const char* key, const bool& v, bool) { record.SetString(key, v ? "1" : "0"); }
  void Tenths(const char* key, const double& v, int32_t) { record.SetInt(key, int(10.0 * v)); }
  void Text(const char* key, const char* v, const char*) { record.SetString(key, v); }
  void Double(const char* key, const double& v, const char*, double) {
    char text[260];
    LVideoOutputFormatDouble(text, sizeof text, v);
    record.SetString(key, text);
  }
};

}  // namespace

// ---- the settings

LVideoOutputSettings::LVideoOutputSettings(int type, const char* section) {
  SetAllDefaults();
  iType = type;
  LStringCopyCut(szSection, section ? section : "", sizeof szSection);
  Load(false);
}

void LVideoOutputSettings::SetAllDefaults() {
  // Objects never bound to the store still hold sensible values.
  StoreReader defaults{"", true};
  ExchangeEdit(*this, defaults, true, 0.0);
  for (int type = 0; type <= LVIDEO_OUTPUT_LAST; ++type) {
    ExchangeTypeBlock(*this, type, defaults);
    SetQTVFixed(*this, type);
  }
}

void LVideoOutputSettings::Load(int type, const char* section) {
  iType = type;
  LStringCopyCut(szSection, section ? section : "", sizeof szSection);
  Load(false);
}

void LVideoOutputSettings::Load(bool reset) {
  if (!szSection[0]) return;
  StoreReader io{szSection, reset};
  ExchangeEdit(*this, io, true, 0.0);
  if (iType > LVIDEO_OUTPUT_LAST) return;
  ExchangeTypeBlock(*this, iType, io);
  SetQTVFixed(*this, iType);
}

void LVideoOutputSettings::Save() const {
  if (!szSection[0]) return;
  StoreWriter io{szSection};
  ExchangeEdit(*this, io, true, 0.0);
  if (iType > LVIDEO_OUTPUT_LAST) return;
  ExchangeTypeBlock(*this, iType, io);
}

void LVideoOutputSettings::LoadPreset(int type, const LRecord& record) {
  iType = type;
  RecordReader io{record};
  // A preset whose frame rate does not parse records at 30 fps, not at 0.
  ExchangeEdit(*this, io, true, 30.0);
  if (iType > LVIDEO_OUTPUT_LAST) return;
  ExchangeTypeBlock(*this, iType, io);
  SetQTVFixed(*this, iType);
}

void LVideoOutputSettings::SavePreset(LRecord& record) const {
  RecordWriter io{record};
  // The keep-ratio flag belongs to the editing dialog, not to presets.
  ExchangeEdit(*this, io, false, 0.0);
  if (iType > LVIDEO_OUTPUT_LAST) return;
  ExchangeTypeBlock(*this, iType, io);
}

// ---- frame-rate rules

bool LVideoOutputSettings::IsFixedFramerateRequired() const {
  switch (iType) {
    case LVIDEO_OUTPUT_MPG:
    case LVIDEO_OUTPUT_SWF:
    case LVIDEO_OUTPUT_RM:
    case LVIDEO_OUTPUT_DV:
      return true;
    case LVIDEO_OUTPUT_MP4:
      return mp4.bPSPMuxer;
    default:
      return false;
  }
}

bool LVideoOutputSettings::IsLimitFramerateRequired() const {
  switch (iType) {
    case LVIDEO_OUTPUT_AVI:
      return avi.iType == 0 && avi.ffmpeg.iType == 2;
    case LVIDEO_OUTPUT_MP4:
      return mp4.iVideoCodec == LSTORED_CODEC_H264;
    case LVIDEO_OUTPUT_MOV:
      return mov.iVideoCodec == LSTORED_CODEC_H264;
    case LVIDEO_OUTPUT_FLV:
      return flv.iVideoCodec == LSTORED_CODEC_H264;
    default:
      return false;
  }
}

bool LVideoOutputSettings::IsMinimumFramerateRequired() const { return iType != LVIDEO_OUTPUT_GIF; }

// ---- codec data

bool LVideoOutputSettings::GetFFMPEGCodecData(tagCodecData& d) const {
  d = tagCodecData();
  switch (iType) {
    case LVIDEO_OUTPUT_AVI: {
      if (avi.iType != 0) return false;
      const auto& a = avi.ffmpeg;
      switch (a.iType) {
        case 0: d.iVideoCodecId = LSTORED_CODEC_MPEG4; break;
        case 1: d.iVideoCodecId = LSTORED_CODEC_HUFFYUV; break;
        case 2: d.iVideoCodecId = LSTORED_CODEC_H264; break;
        default: d.iVideoCodecId = LSTORED_CODEC_NONE; break;
      }
      d.iSoundCodecId = LSTORED_CODEC_MP3;
      if (d.iVideoCodecId == LSTORED_CODEC_H264) d.dCRF = a.dCRF;
      d.iSoundBitrate = a.iAudioBitrate;
      d.iSamplerate = a.iSamplerate;
      d.nChannels = a.nChannels;
      d.qtv = a.qtv;
      return true;
    }
    case LVIDEO_OUTPUT_WINDOWSMEDIA:
      d.iVideoCodecId = LSTORED_CODEC_WMV2;
      d.iSoundCodecId = LSTORED_CODEC_WMAV2;
      d.iSoundBitrate = wm.iAudioBitrate;
      d.iSamplerate = 48000;
      d.nChannels = 2;
      return true;
    case LVIDEO_OUTPUT_MPG:
      d.iVideoCodecId = mpg.iVideoCodec;
      d.iSoundCodecId = LSTORED_CODEC_MP2;
      d.iSoundBitrate = mpg.iAudioBitrate;
      d.iSamplerate = mpg.iSamplerate;
      return true;
    case LVIDEO_OUTPUT_3GP:
      d.iVideoCodecId = gp3.iVideoCodec;
      d.iSoundCodecId = gp3.iSoundCodec;
      d.iSoundBitrate = gp3.iAudioBitrate;
      d.bAACHeader = true;
      return true;
    case LVIDEO_OUTPUT_MP4:
      d.iVideoCodecId = mp4.iVideoCodec;
      d.iSoundCodecId = LSTORED_CODEC_AAC;
      if (mp4.iVideoCodec == LSTORED_CODEC_H264)
        d.dCRF = mp4.dCRF;
      else if (mp4.bPSPMuxer)
        d.iSamplerate = 24000;
      d.iSoundBitrate = mp4.iAudioBitrate;
      d.bAACHeader = true;
      d.qtv = mp4.qtv;
      return true;
    case LVIDEO_OUTPUT_MOV:
      d.iVideoCodecId = mov.iVideoCodec;
      d.iSoundCodecId = LSTORED_CODEC_AAC;
      if (mov.iVideoCodec == LSTORED_CODEC_H264) d.dCRF = mov.dCRF;
      d.iSoundBitrate = mov.iAudioBitrate;
      d.bAACHeader = true;
      d.qtv = mov.qtv;
      return true;
    case LVIDEO_OUTPUT_FLV:
      d.iVideoCodecId = flv.iVideoCodec;
      if (flv.iVideoCodec == LSTORED_CODEC_FLV1) {
        d.iSoundCodecId = LSTORED_CODEC_MP3;
        d.iSamplerate = 22050;
        d.nChannels = 1;
      } else if (flv.iVideoCodec == LSTORED_CODEC_H264) {
        d.iSoundCodecId = LSTORED_CODEC_AAC;
        d.iSamplerate = 44100;
        d.dCRF = flv.dCRF;
      }
      d.iSoundBitrate = flv.iAudioBitrate;
      d.bAACHeader = true;
      d.qtv = flv.qtv;
      return true;
    case LVIDEO_OUTPUT_SWF:
      d.iVideoCodecId = LSTORED_CODEC_FLV1;
      d.iSoundCodecId = LSTORED_CODEC_MP3;
      d.iSoundBitrate = swf.iAudioBitrate;
      return true;
    case LVIDEO_OUTPUT_RM:
      d.iVideoCodecId = LSTORED_CODEC_RV20;
      d.iSoundCodecId = LSTORED_CODEC_RA_144;
      d.iSoundBitrate = rm.iAudioBitrate;
      d.iSamplerate = 8000;
      d.nChannels = 1;
      return true;
    case LVIDEO_OUTPUT_DV:
      d.iVideoCodecId = LSTORED_CODEC_DVVIDEO;
      d.iSoundCodecId = LSTORED_CODEC_PCM_S16LE;
      d.iSamplerate = 48000;
      d.nChannels = 2;
      return true;
    case LVIDEO_OUTPUT_M2TS:
      d.iVideoCodecId = m2ts.iVideoCodec;
      d.iSoundCodecId = m2ts.iAudioCodec;
      d.dCRF = m2ts.dCRF;
      d.iSamplerate = 96000;
      d.nChannels = 2;
      d.qtv = m2ts.qtv;
      return true;
    case LVIDEO_OUTPUT_HLS:
      d.iVideoCodecId = hls.iVideoCodec;
      d.iSoundCodecId = hls.iAudioCodec;
      d.iSamplerate = hls.iSamplerate;
      return true;
    case LVIDEO_OUTPUT_MKV:
      d.iVideoCodecId = mkv.iVideoCodec;
      d.iSoundCodecId = mkv.iAudioCodec;
      if (mkv.iVideoCodec == LSTORED_CODEC_H264) d.dCRF = mkv.dCRF;
      d.iSoundBitrate = mkv.iAudioBitrate;
      d.bAACHeader = true;
      d.qtv = mkv.qtv;
      return true;
    case LVIDEO_OUTPUT_OGG:
      d.iVideoCodecId = ogg.iVideoCodec;
      d.iSoundCodecId = ogg.iAudioCodec;
      d.iVideoQuality = ogg.iVideoQuality;
      d.iSoundQuality = ogg.iAudioQuality;
      return true;
    case LVIDEO_OUTPUT_WEBM:
      d.iVideoCodecId = webm.iVideoCodec;
      d.iSoundCodecId = webm.iAudioCodec;
      d.iVideoBitrate = webm.iVideoBitRate;
      d.iVideoQuality = webm.iVideoQuality;
      d.iSoundQuality = webm.iAudioQuality;
      return true;
    default:  // 7, DPG, animated GIF, no type, unknown types
      return false;
  }
}

// ---- components

namespace {

// The components that are parts of the system's FFmpeg: each stands for one codec.
struct FFmpegPart {
  const char* name;
  int32_t codec;
  bool bEncoder;
};
const FFmpegPart kFFmpegParts[] = {
    {"ac3enc", LSTORED_CODEC_AC3, true},
    {"aacdec3", LSTORED_CODEC_AAC, false},
    {"a52dec3", LSTORED_CODEC_AC3, false},
    {"amrdec2", LSTORED_CODEC_AMR_NB, false},
};

bool GetFFmpegPath(LProcessInterface& process, char* path) {
  // The binding decides: it is what the writers will call through.
  if (LComponentGetPathDownload(process, "ffmpeg19", path) && LFFMPEGManager::Get()->IsLoaded()) return true;
  path[0] = 0;
  return false;
}

}  // namespace

bool LVideoOutputGetComponentPath(LProcessInterface& process, const char* name, char* path) {
  path[0] = 0;
  if (!name) return false;
  if (strncasecmp(name, "ffmpeg", 6) == 0) return GetFFmpegPath(process, path);
  for (const FFmpegPart& part : kFFmpegParts) {
    if (strcmp(name, part.name) != 0) continue;
    if (!GetFFmpegPath(process, path)) return false;
    AVCodecID id = LFFMPEGCodecIdFromStored(part.codec);
    bool found = part.bEncoder ? LFF_avcodec_find_encoder(id) != nullptr : LFF_avcodec_find_decoder(id) != nullptr;
    if (!found) path[0] = 0;
    return found;
  }
  if (strcmp(name, "mp3el_dylib") == 0) {
    if (!LComponentGetPathDownload(process, name, path)) {
      path[0] = 0;
      return false;
    }
    // The library is the encoder: it must be LAME, not just something of that name.
    void* image = LDLLLoadImage(path);
    bool ok = image && LDLLGetSymbolAddress(image, "lame_init") != nullptr;
    LDLLFreeImage(image);
    if (!ok) path[0] = 0;
    return ok;
  }
  if (LComponentGetPathDownload(process, name, path)) return true;
  path[0] = 0;  // the lookup may leave where it looked
  return false;
}

LProcessResult LVideoOutputSettings::Process(LProcessInterface& process, const LVideoOutputSettings& settings) {
  char path[260];
  if (settings.iType == LVIDEO_OUTPUT_NONE) return 0;
  if (settings.iType == LVIDEO_OUTPUT_AVI) {
    // H.264 goes to the program's own AVI multiplexer.
    if (settings.avi.iType != 0 || settings.avi.ffmpeg.iType == 2) return 0;
    return LVideoOutputGetComponentPath(process, "ffmpeg19", path) ? 0 : 2;
  }
  tagCodecData data;
  if (!LVideoOutputGetComponentPath(process, "ffmpeg19", path) || !settings.GetFFMPEGCodecData(data)) return 2;
  switch (data.iSoundCodecId) {
    case LSTORED_CODEC_MP3:
      if (LIsFFMPEGEncoderInstalled(LSTORED_CODEC_MP3)) return 0;
      return LVideoOutputGetComponentPath(process, "mp3el_dylib", path) ? 0 : 2;
    case LSTORED_CODEC_AC3:
      if (LIsFFMPEGEncoderInstalled(LSTORED_CODEC_AC3)) return 0;
      return LVideoOutputGetComponentPath(process, "ac3enc", path) ? 0 : 2;
    case LSTORED_CODEC_AMR_NB:
      return 2;  // nothing here encodes it
    default:
      return 0;
  }
}

// ---- extensions

const LVidExtToType VidExtToTypeMap[] = {
    {".avi", LVIDEO_OUTPUT_AVI},  {".wmv", LVIDEO_OUTPUT_WINDOWSMEDIA}, {".asf", LVIDEO_OUTPUT_WINDOWSMEDIA},
    {".mpg", LVIDEO_OUTPUT_MPG},  {".3gp", LVIDEO_OUTPUT_3GP},          {".mp4", LVIDEO_OUTPUT_MP4},
    {".mov", LVIDEO_OUTPUT_MOV},  {".flv", LVIDEO_OUTPUT_FLV},          {".dpg", LVIDEO_OUTPUT_DPG},
    {".swf", LVIDEO_OUTPUT_SWF},  {".rm", LVIDEO_OUTPUT_RM},            {".gif", LVIDEO_OUTPUT_GIF},
    {".dv", LVIDEO_OUTPUT_DV},    {".m2ts", LVIDEO_OUTPUT_M2TS},        {".mkv", LVIDEO_OUTPUT_MKV},
    {".ogv", LVIDEO_OUTPUT_OGG},  {".webm", LVIDEO_OUTPUT_WEBM},        {"", LVIDEO_OUTPUT_NONE},
};

int LGetSettingsTypeFromExtension(const char* ext) {
  if (!ext) return LVIDEO_OUTPUT_NONE;
  for (const LVidExtToType* row = VidExtToTypeMap; row->ext[0]; ++row)
    if (tstrcmp(row->ext, ext) == 0) return row->type;
  return LVIDEO_OUTPUT_NONE;
}

namespace {

template <size_t N>
bool IsInList(const char* ext, const char* const (&list)[N]) {
  if (!ext) return false;
  for (const char* e : list)
    if (tstricmp(e, ext) == 0) return true;
  return false;
}

// .dpg and .m2ts are written only through their own dialogs, not by extension.
const char* const kWritable[] = {".3gp", ".asf", ".avi", ".dv",  ".flv", ".gif", ".mkv", ".mov",
                                 ".mp4", ".mpg", ".ogv", ".rm",  ".swf", ".webm", ".wmv"};

const char* const kReadable[] = {
    ".264",  ".3g2", ".3gp",  ".3gpp", ".asf", ".asx",  ".avi", ".bik",   ".dat",  ".div",  ".divx", ".dv",
    ".dvr-ms", ".evo", ".f4v", ".flc", ".flv", ".gif",  ".k3g", ".kmv",   ".m1v",  ".m2p",  ".m2t",  ".m2ts",
    ".m2v",  ".m4v", ".mjpeg", ".mkv", ".mod", ".moov", ".mov", ".mp4",   ".mp4v", ".mpe",  ".mpeg", ".mpg",
    ".mqv",  ".mts", ".mtv",  ".mxf",  ".nsv", ".nut",  ".ogg", ".ogm",   ".ogv",  ".rm",   ".rmvb", ".rv",
    ".swf",  ".thp", ".tod",  ".ts",   ".ts4", ".vob",  ".vro", ".webm",  ".wmv",  ".wtv",  ".xmv",  ".xvid"};

// Programs, documents and other applications' project files (.xrk, .xrm).
const char* const kIgnored[] = {".com", ".dll", ".exe", ".pdf", ".txt", ".xrk", ".xrm"};

static_assert(sizeof kWritable / sizeof kWritable[0] == 15);
static_assert(sizeof kReadable / sizeof kReadable[0] == 60);
static_assert(sizeof kIgnored / sizeof kIgnored[0] == 7);

}  // namespace

bool LVidSinkIsSupported(const char* ext) { return IsInList(ext, kWritable); }
bool LVidSourceIsSupported(const char* ext) { return IsInList(ext, kReadable); }
bool LVidSourceIsIgnored(const char* ext) { return IsInList(ext, kIgnored); }
