/*
 * Moves video output settings between memory and either the settings store or a preset record,
 * derives from them the codec data and frame-rate rules a writer needs, and checks that the
 * required components are present. The exchange functions walk the keys once and are handed a
 * reader or a writer, so a key added to a walk reaches load, save and both preset directions. The
 * type-specific part follows the descriptor row for iType. Loading fills only the edit fields and
 * the current type's block, which is why a new object takes all defaults first. Process combines
 * GetFFMPEGCodecData with the component lookup, while the extension lists at the end stand apart.
 */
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
#include "encode/videooutputformats.h"

// ---- numbers as text

namespace {

// The program sets the C library's locale from the user's; with a decimal
// comma "%lf" would write texts that the settings readers cannot parse.
locale_t CNumericLocale() {
  // Created once on first use and kept for the life of the program, since every ScopedCLocale
  // shares it. It is null if newlocale fails.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Switches the calling thread to the C locale for the length of a scope. uselocale acts per
// thread, so other threads keep the user's locale meanwhile. When the C locale could not be
// created, both ends do nothing and the current locale stays in force.
class ScopedCLocale {
 public:
  ScopedCLocale() : cLocale(CNumericLocale()) {
    if (cLocale) old = uselocale(cLocale);
  }
  ~ScopedCLocale() {
    if (cLocale) uselocale(old);
  }
  // A copy would restore the old locale a second time, possibly in the middle of another scope.
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t cLocale;
  locale_t old = locale_t(0);
};

}  // namespace

// Writes six decimals, so 29.97 becomes "29.970000" under any user locale. A text longer than the
// buffer is cut but still terminated; with outSize 0 the buffer is not touched.
void LVideoOutputFormatDouble(char* out, uint32_t outSize, double value) {
  if (!outSize) return;
  ScopedCLocale c;
  snprintf(out, outSize, "%lf", value);
}

// Changes out only on success, and callers rely on that: they put their fallback into it
// beforehand and ignore the result. A leading number is enough, so "25 fps" gives 25 and "29,97"
// gives 29.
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
  // All keys are built in this one buffer, so a key is valid only until the next call of k. The
  // longest suffix with "_QT_H264_" takes 28 characters, which leaves 35 for the prefix before
  // snprintf cuts the key.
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

// Exchanges the edit fields, which do not depend on the output type. The default texts serve for a
// missing key; framerateBeforeParse matters only to a record reader that finds a text it cannot
// parse.
template <class S, class IO>
void ExchangeEdit(S& s, IO& io, bool withKeepRatio, double framerateBeforeParse) {
  auto& e = s.edit;
  io.Bool("EditOutput_Resize", e.bResize, false);
  io.Bool("EditOutput_ChangeFramerate", e.bChangeFramerate, false);
  io.Bool("EditOutput_TimeLapse", e.bTimeLapse, false);
  io.Int("EditOutput_ResizeType", e.iResizeType, 0);
  io.Int("EditOutput_Width", e.iWidth, 768);
  io.Int("EditOutput_Height", e.iHeight, 576);
  // Presets are saved without this key but loaded with it, so loading such a preset sets the flag
  // back to its default, false.
  if (withKeepRatio) io.Bool("EditOutput_ResizeKeepRatio", e.bResizeKeepRatio, false);
  io.Double("EditOutput_Framerate", e.dFramerate, "30.00", framerateBeforeParse);
  io.Double("EditOutput_Exposurerate", e.dExposurerate, "0.00", 0.0);
}

// Follows the type's key rows, reaching each field by its byte offset. Nothing checks that a row's
// kind fits the field's real type: an Int row on a uint8_t field would also overwrite the three
// bytes after it. A type whose row has no keys exchanges nothing.
template <class S, class IO>
void ExchangeTypeBlock(S& s, int type, IO& io) {
  const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
  for (int i = 0; i < f.keyCount; ++i) {
    const LVideoOutputKey& k = f.keys[i];
    switch (k.kind) {
      case LVideoOutputKeyKind::Int: io.Int(k.key, LVideoOutputFieldRef<int32_t>(s, k.field), k.def); break;
      // Goes through the same Int as the wider fields, with T deduced as uint8_t, so only the low
      // eight bits survive a load: 257 would come back as 1.
      case LVideoOutputKeyKind::Byte: io.Int(k.key, LVideoOutputFieldRef<uint8_t>(s, k.field), k.def); break;
      case LVideoOutputKeyKind::Bool: io.Bool(k.key, LVideoOutputFieldRef<bool>(s, k.field), k.def != 0); break;
      case LVideoOutputKeyKind::Tenths: io.Tenths(k.key, LVideoOutputFieldRef<double>(s, k.field), k.def); break;
      // Passes the address of the first character; the readers take no size, so the field has to
      // be a full char[260].
      case LVideoOutputKeyKind::Text: io.Text(k.key, &LVideoOutputFieldRef<char>(s, k.field), k.textDef); break;
      case LVideoOutputKeyKind::QTV:
        ExchangeQTV(LVideoOutputFieldRef<LVideoOutputSettings::tagQTV>(s, k.field), k.key, io);
        break;
    }
  }
}

// The QuickTime fields no key stores; every load sets them.
void SetQTVFixed(LVideoOutputSettings& s, int type) {
  const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
  if (f.qtv == kLVideoOutputNoField) return;
  LVideoOutputSettings::tagQTV& q = LVideoOutputFieldRef<LVideoOutputSettings::tagQTV>(s, f.qtv);
  q.codecType = kAVC1;
  q.bStartCode = f.bQTVStartCode;
}

// Reads the settings store, or with reset only the built-in defaults.
class StoreReader {
 public:
  const char* section;
  bool bReset;

  template <class T>
  void Int(const char* key, T& v, int32_t def) {
    // With bReset the store is not consulted at all, which lets SetAllDefaults pass an empty
    // section.
    v = static_cast<T>(bReset ? def : LUserSettingGet<int>(section, key, def));
  }
  void Bool(const char* key, bool& v, bool def) { v = bReset ? def : LUserSettingGet<bool>(section, key, def); }
  void Tenths(const char* key, double& v, int32_t def) {
    int32_t t;
    Int(key, t, def);
    // The division is by 10.0 to keep the fraction: a stored 235 loads as 23.5, and the writers
    // turn 23.5 back into 235.
    v = t / 10.0;
  }
  void Text(const char* key, char* v, const char* def) {
    if (bReset)
      snprintf(v, 260, "%s", def);  // the built-in defaults are short
    else
      _LUserSettingGetString(section, key, def, v);
  }
  void Double(const char* key, double& v, const char* def, double /*beforeParse*/) {
    // Set first because a failed parse leaves v alone; an unreadable text in the store therefore
    // loads as 0.
    v = 0.0;
    char text[260];
    Text(key, text, def);
    LVideoOutputParseDouble(text, v);
  }
};

// Takes the same arguments as the reader so that one walk fits both, but ignores the defaults:
// each value is written even when it equals its default.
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

// Holds only a reference, so the record must outlive the reader. Unlike StoreReader it honours
// beforeParse, the value a double keeps when its text does not parse.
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
  // Has to come before Load, which returns at once for an empty section and otherwise fills the
  // block of one type only.
  SetAllDefaults();
  iType = type;
  LStringCopyCut(szSection, section ? section : "", sizeof szSection);
  Load(false);
}

void LVideoOutputSettings::SetAllDefaults() {
  // Objects never bound to the store still hold sensible values.
  StoreReader defaults{"", true};
  ExchangeEdit(*this, defaults, true, 0.0);
  // Covers the blocks of all types, not just the current one, so a later change of iType finds
  // defaults there instead of unset memory.
  for (int type = 0; type <= LVIDEO_OUTPUT_LAST; ++type) {
    ExchangeTypeBlock(*this, type, defaults);
    SetQTVFixed(*this, type);
  }
}

// Rebinds the object without returning to the defaults first: blocks of other types keep what they
// held. With a null or empty section the type changes but no value is read.
void LVideoOutputSettings::Load(int type, const char* section) {
  iType = type;
  LStringCopyCut(szSection, section ? section : "", sizeof szSection);
  Load(false);
}

void LVideoOutputSettings::Load(bool reset) {
  // An empty section marks an object not bound to the store. Even a reset does nothing to it.
  if (!szSection[0]) return;
  // With reset the built-in defaults replace the values in memory only; the store keeps its old
  // ones until Save.
  StoreReader io{szSection, reset};
  ExchangeEdit(*this, io, true, 0.0);
  // Types above the last known one have no block, so they exchange the edit fields alone.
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

// Leaves szSection as it was, so a later Save writes the preset's values into the section the
// object was already bound to.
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
  const LVideoOutputFormat& f = LVideoOutputFormatOf(iType);
  if (f.bFixedFrameRate) return true;
  return f.fixedFrameRateFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(*this, f.fixedFrameRateFlag);
}

// Depends on the codec the block picks at the moment, so the answer can change when the user
// chooses another codec.
bool LVideoOutputSettings::IsLimitFramerateRequired() const {
  const LVideoOutputFormat& f = LVideoOutputFormatOf(iType);
  return f.bLimitFrameRateForH264 && LVideoOutputVideoCodec(f, *this) == LSTORED_CODEC_H264;
}

bool LVideoOutputSettings::IsMinimumFramerateRequired() const { return LVideoOutputFormatOf(iType).bMinimumFrameRate; }

// ---- codec data

bool LVideoOutputSettings::GetFFMPEGCodecData(tagCodecData& d) const {
  // Cleared before the checks, so a caller that gets false holds default codec data, not leftovers
  // from an earlier call.
  d = tagCodecData();
  const LVideoOutputFormat& f = LVideoOutputFormatOf(iType);
  if (!f.bCodecData) return false;  // 7, DPG, animated GIF, no type, unknown types
  if (f.enabledWhenZero != kLVideoOutputNoField && LVideoOutputFieldRef<int32_t>(*this, f.enabledWhenZero) != 0)
    return false;
  // Reads an int32_t field of the block, or gives 0 when the type's row names none.
  auto field = [this](LVideoOutputField at) {
    return at == kLVideoOutputNoField ? 0 : LVideoOutputFieldRef<int32_t>(*this, at);
  };
  // Comes first because the sound rules, the CRF and the PSP sample rate below all depend on the
  // video codec.
  d.iVideoCodecId = LVideoOutputVideoCodec(f, *this);
  d.iSoundCodecId = f.soundCodec ? f.soundCodec : field(f.soundCodecField);
  d.iSoundBitrate = field(f.soundBitrate);
  d.iVideoBitrate = field(f.videoBitrate);
  d.iVideoQuality = field(f.videoQuality);
  d.iSoundQuality = field(f.soundQuality);
  d.iSamplerate = f.codecDataSound.sampleRate ? f.codecDataSound.sampleRate : field(f.sampleRate);
  if (f.codecDataSound.channels)
    d.nChannels = static_cast<uint8_t>(f.codecDataSound.channels);
  else if (f.channels != kLVideoOutputNoField)
    d.nChannels = LVideoOutputFieldRef<uint8_t>(*this, f.channels);
  // The first matching rule wins and replaces the sound codec, sample rate and channels set above,
  // including the fixed ones. Since codec 0 matches any video codec, a rule with 0 has to stand
  // last in its list or it hides those after it.
  for (int i = 0; i < f.codecDataSound.ruleCount; ++i) {
    const LVideoOutputSoundRule& r = f.codecDataSound.rules[i];
    if (r.videoCodec != 0 && r.videoCodec != d.iVideoCodecId) continue;
    d.iSoundCodecId = r.soundCodec;
    d.iSamplerate = r.sampleRate;
    d.nChannels = static_cast<uint8_t>(r.channels);
    break;
  }
  const bool h264 = d.iVideoCodecId == LSTORED_CODEC_H264;
  // A row that asks for a CRF must also name its crf field, because the offset is used here
  // without a check for kLVideoOutputNoField.
  if (f.codecDataCRF == LVideoOutputCRF::Always || (f.codecDataCRF == LVideoOutputCRF::H264Only && h264))
    d.dCRF = LVideoOutputFieldRef<double>(*this, f.crf);
  // Placed after the rules so that the PSP rate has the last word on the sample rate, but only
  // while the flag is set and the codec is not H.264.
  if (f.pspFlag != kLVideoOutputNoField && !h264 && LVideoOutputFieldRef<bool>(*this, f.pspFlag))
    d.iSamplerate = f.pspSampleRate;
  d.bAACHeader = f.bAACHeader;
  if (f.qtv != kLVideoOutputNoField) d.qtv = LVideoOutputFieldRef<tagQTV>(*this, f.qtv);
  return true;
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

// Finding the library on disk is not enough: the manager must also have loaded it. On failure the
// path is emptied, since the lookup may already have filled it.
bool GetFFmpegPath(LProcessInterface& process, char* path) {
  // The binding decides: it is what the writers will call through.
  if (LComponentGetPathDownload(process, "ffmpeg19", path) && LFFMPEGManager::Get()->IsLoaded()) return true;
  path[0] = 0;
  return false;
}

}  // namespace

// Resolves a component name to a path and leaves path empty whenever it returns false. Names that
// start with "ffmpeg", in any case, all lead to the one FFmpeg library; the names in kFFmpegParts
// give that library's path too, provided it has the codec; "mp3el_dylib" is probed by loading it;
// other names are plain lookups. The callers here pass a buffer of 260 characters.
bool LVideoOutputGetComponentPath(LProcessInterface& process, const char* name, char* path) {
  path[0] = 0;
  if (!name) return false;
  if (strncasecmp(name, "ffmpeg", 6) == 0) return GetFFmpegPath(process, path);
  for (const FFmpegPart& part : kFFmpegParts) {
    if (strcmp(name, part.name) != 0) continue;
    if (!GetFFmpegPath(process, path)) return false;
    AVCodecID id = LFFMPEGCodecIdFromStored(part.codec);
    // Encoder and decoder are asked for separately because a build of FFmpeg can have one without
    // the other: "ac3enc" and "a52dec3" name the same codec but can give different answers.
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
    // The image was loaded only for the symbol test, so it is released here and the caller gets
    // just the path.
    LDLLFreeImage(image);
    if (!ok) path[0] = 0;
    return ok;
  }
  if (LComponentGetPathDownload(process, name, path)) return true;
  path[0] = 0;  // the lookup may leave where it looked
  return false;
}

// Returns 0 when the components the settings need are present and 2 when one is missing or the
// type gives no codec data. No output type needs nothing, so it passes at once.
LProcessResult LVideoOutputSettings::Process(LProcessInterface& process, const LVideoOutputSettings& settings) {
  char path[260];
  if (settings.iType == LVIDEO_OUTPUT_NONE) return 0;
  if (LVideoOutputFormatOf(settings.iType).writer == LVideoOutputWriter::AVI) {
    // H.264 goes to the program's own AVI multiplexer.
    if (settings.avi.iType != 0 || settings.avi.ffmpeg.iType == 2) return 0;
    return LVideoOutputGetComponentPath(process, "ffmpeg19", path) ? 0 : 2;
  }
  tagCodecData data;
  if (!LVideoOutputGetComponentPath(process, "ffmpeg19", path) || !settings.GetFFMPEGCodecData(data)) return 2;
  // Only these sound codecs get a check of their own. For MP3 and AC3 an installed FFmpeg encoder
  // is enough, and the separate component is tried only without one.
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

int LGetSettingsTypeFromExtension(const char* ext) {
  if (!ext) return LVIDEO_OUTPUT_NONE;
  // The table ends with a row whose extension is empty; a new row has to go before it. The first
  // match decides the type.
  for (const LVidExtToType* row = VidExtToTypeMap; row->ext[0]; ++row)
    if (tstrcmp(row->ext, ext) == 0) return row->type;
  return LVIDEO_OUTPUT_NONE;
}

namespace {

// The array size is deduced, so a list can grow without a count being passed. Entries carry their
// leading dot, and ext needs it too; null matches nothing.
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

// These counts catch a lost comma: ".rm" ".swf" would silently join into the single entry
// ".rm.swf", and both extensions would stop matching. Adding or removing an extension means
// changing the number here as well.
static_assert(sizeof kWritable / sizeof kWritable[0] == 15);
static_assert(sizeof kReadable / sizeof kReadable[0] == 60);
static_assert(sizeof kIgnored / sizeof kIgnored[0] == 7);

}  // namespace

bool LVidSinkIsSupported(const char* ext) { return IsInList(ext, kWritable); }
bool LVidSourceIsSupported(const char* ext) { return IsInList(ext, kReadable); }
bool LVidSourceIsIgnored(const char* ext) { return IsInList(ext, kIgnored); }
