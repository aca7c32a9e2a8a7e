/*
 * Keeps named sets of video output settings in preset lists over one shared database, and fills a
 * list with the built-in ones. Saving and loading go through a record that holds the settings and
 * their output type. The tables at the end pair the names on display with the stored names, and
 * the lookup turns one into the other.
 */
#include "encode/codecpresets.h"

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/videooutputsettings.h"

LCodecPresetsDB& LCodecPresetsDB::GetInstance() {
  // Never destroyed: lists may still be used while the program exits.
  static LCodecPresetsDB* db = new LCodecPresetsDB;
  return *db;
}

LCodecPresetsList::LCodecPresetsList(const char* name)
    : LDataStoreList<LFileStoreDataStore, LCodecPresetRecord>(LCodecPresetsDB::GetInstance(), name) {
  LStringCopyCut(szName, name ? name : "", sizeof szName);
}

// OpenAlways readies the record under the name, the settings are put into it, and the result is
// that of the final Flush.
bool LCodecPresetsList::SavePreset(const char* presetName, const LVideoOutputSettings& settings) {
  LCodecPresetRecord record;
  OpenAlways(record, presetName);
  record.SavePreset(settings);
  return record.Flush();
}

// When the preset cannot be opened, settings keep their old values.
bool LCodecPresetsList::LoadPreset(const char* presetName, LVideoOutputSettings& settings) {
  LCodecPresetRecord record;
  if (!Open(record, presetName)) return false;
  record.LoadPreset(settings);
  return true;
}

void LCodecPresetRecord::SavePreset(const LVideoOutputSettings& settings) {
  settings.SavePreset(*this);
  // LoadPreset reads the type back first, as it decides how the other values are loaded.
  SetInt("Type", settings.iType);
}

void LCodecPresetRecord::LoadPreset(LVideoOutputSettings& settings) const {
  // A record without a type loads as LVIDEO_OUTPUT_NONE.
  settings.LoadPreset(GetInt("Type", LVIDEO_OUTPUT_NONE), *this);
}

namespace {

// The exact NTSC rate, about 29.97 frames a second.
const double kNTSCRate = 30000.0 / 1001.0;

void SetPicture(LVideoOutputSettings& s, int width, int height, double framerate) {
  s.edit.bResize = true;
  s.edit.bChangeFramerate = true;
  s.edit.iResizeType = 0;
  s.edit.iWidth = width;
  s.edit.iHeight = height;
  s.edit.dFramerate = framerate;
}

// Sets the CRF to 28 on each call, so a value set earlier does not survive it.
void SetMP4(LVideoOutputSettings& s, int average, int maximum, int sound) {
  s.mp4.iAverageBitrate = average;
  s.mp4.iMaximumBitrate = maximum;
  s.mp4.iAudioBitrate = sound;
  s.mp4.dCRF = 28.0;
}

// Loads the MP4 settings afresh before a group, then sets the muxer flags and codec that its
// presets share.
void StartMP4Group(LVideoOutputSettings& s) {
  s.Load(LVIDEO_OUTPUT_MP4, "VideoOutput");
  s.mp4.bPSPMuxer = false;
  s.mp4.bIPodMuxer = false;
  s.mp4.iVideoCodec = LSTORED_CODEC_H264;
}

}  // namespace

// One settings object is reused throughout. Whatever a step does not set carries over from the
// preset before, so moving or removing a step can change the ones after it.
void CreateDefaultComputerPresets(const char* listName) {
  LCodecPresetsList list(listName);
  LVideoOutputSettings s(LVIDEO_OUTPUT_FLV, "VideoOutput");

  s.Load(LVIDEO_OUTPUT_FLV, "VideoOutput");
  SetPicture(s, 854, 480, kNTSCRate);
  s.flv.iAverageBitrate = 1024;
  s.flv.iMaximumBitrate = 2048;
  s.flv.iAudioBitrate = 128;
  s.flv.dCRF = 28.0;
  list.SavePreset("YouTube 480p", s);
  // Sound bitrate and CRF stay as set for the 480p preset.
  SetPicture(s, 1280, 720, kNTSCRate);
  s.flv.iAverageBitrate = 2048;
  s.flv.iMaximumBitrate = 3096;
  list.SavePreset("YouTube 720p", s);

  s.Load(LVIDEO_OUTPUT_SWF, "VideoOutput");
  SetPicture(s, 320, 240, kNTSCRate);
  s.swf.iAverageBitrate = 384;
  s.swf.iMaximumBitrate = 512;
  s.swf.iAudioBitrate = 32;
  list.SavePreset("Internet Video", s);

  s.Load(LVIDEO_OUTPUT_GIF, "VideoOutput");
  SetPicture(s, 320, 240, 15.0);
  list.SavePreset("Animated GIF", s);

  StartMP4Group(s);
  SetMP4(s, 3072, 8192, 128);
  SetPicture(s, 640, 480, kNTSCRate);
  list.SavePreset("TV NTSC", s);
  // Only picture size and rate change; the bitrates of "TV NTSC" also serve this preset and
  // "Widescreen TV".
  SetPicture(s, 768, 576, 25.0);
  list.SavePreset("TV PAL", s);
  SetPicture(s, 1024, 576, kNTSCRate);
  list.SavePreset("Widescreen TV", s);
  SetPicture(s, 1280, 720, kNTSCRate);
  SetMP4(s, 4096, 8192, 320);
  list.SavePreset("HD 720", s);
  SetPicture(s, 1920, 1080, kNTSCRate);
  SetMP4(s, 8192, 10240, 320);
  list.SavePreset("YouTube 1080p", s);
  // The same settings under a second name.
  list.SavePreset("HD 1080", s);

  StartMP4Group(s);
  SetPicture(s, 1280, 720, kNTSCRate);
  SetMP4(s, 4096, 8192, 320);
  list.SavePreset("PS3 HD 720", s);
  SetPicture(s, 1920, 1080, kNTSCRate);
  SetMP4(s, 8192, 10240, 320);
  list.SavePreset("PS3 HD 1080", s);
}

// ---- display names

#define LPRESET(name) {name, name}
// One such row is a separator within a table; two in a row end it. Each table must close with two,
// or the lookup runs past its end.
#define LPRESET_SEPARATOR {nullptr, nullptr}

const tagPresetNamePair ComputerNamePair1[] = {
    LPRESET("HD 1080"),       LPRESET("HD 720"),  LPRESET_SEPARATOR, LPRESET("Widescreen TV"),
    LPRESET("TV NTSC"),       LPRESET("TV PAL"),  LPRESET_SEPARATOR, LPRESET_SEPARATOR,
};
const tagPresetNamePair ComputerNamePair2[] = {
    LPRESET_SEPARATOR, LPRESET("PS3 HD 1080"), LPRESET("PS3 HD 720"), LPRESET_SEPARATOR, LPRESET_SEPARATOR,
};
// These names have no preset in CreateDefaultComputerPresets; a match here yields only the stored
// name.
const tagPresetNamePair PortableNamePair[] = {
    LPRESET("iPod Classic"), LPRESET("iPhone 4 / iPad"), LPRESET("PSP"),     LPRESET("Mobile Phone"),
    LPRESET_SEPARATOR,       LPRESET("Custom"),          LPRESET_SEPARATOR, LPRESET_SEPARATOR,
};
const tagPresetNamePair CustomPair[] = {
    LPRESET_SEPARATOR, LPRESET("Custom"), LPRESET_SEPARATOR, LPRESET_SEPARATOR,
};
const tagPresetNamePair YouTubeNamePair[] = {
    LPRESET_SEPARATOR,       LPRESET("YouTube 480p"), LPRESET("YouTube 720p"),
    LPRESET("YouTube 1080p"), LPRESET_SEPARATOR,      LPRESET_SEPARATOR,
};
const tagPresetNamePair WebNamePair[] = {
    LPRESET("Animated GIF"), LPRESET("Internet Video"), LPRESET_SEPARATOR, LPRESET_SEPARATOR,
};

#undef LPRESET
#undef LPRESET_SEPARATOR

// Searches one table for an exact display name. The key buffer needs room for 260 bytes and is
// left untouched when nothing matches.
bool GetKeyFromPresetName(char* key, const char* displayName, const tagPresetNamePair* table) {
  if (!displayName) return false;
  bool lastWasSeparator = false;
  for (const tagPresetNamePair* row = table;; ++row) {
    if (!row->displayName && !row->storedName) {
      // The flag is cleared by each named row, so only two neighbouring separators stop the
      // search.
      if (lastWasSeparator) return false;
      lastWasSeparator = true;
      continue;
    }
    lastWasSeparator = false;
    if (row->displayName && tstrcmp(row->displayName, displayName) == 0) {
      LStringCopyCut(key, row->storedName ? row->storedName : "", 260);
      return true;
    }
  }
}

// Tries the tables in this order and stops at the first match; "Custom" is thus found in
// PortableNamePair before CustomPair. Without a match, or for a null name, the key becomes an
// empty string.
bool GetKeyFromPresetName(char* key, const char* displayName) {
  const tagPresetNamePair* const tables[] = {ComputerNamePair1, ComputerNamePair2, PortableNamePair,
                                             CustomPair,        YouTubeNamePair,   WebNamePair};
  for (const tagPresetNamePair* table : tables)
    if (GetKeyFromPresetName(key, displayName, table)) return true;
  key[0] = 0;
  return false;
}
