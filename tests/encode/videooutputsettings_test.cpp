/*
 * Pins down the video output settings: which type an extension maps to, what the format rows
 * answer for a type, and how the values travel between object, settings store and preset record.
 * The expected keys and defaults are written out again here as tables, so a renamed key or changed
 * default in the code under test fails a test. The storage tests write through one path and read
 * raw text back through another, using StoreText and RecordText. The row tests run over type
 * numbers that include unknown ones and compare the row with a plain condition on the type. The
 * last tests repeat the number handling under a locale with a decimal comma.
 */
#include "encode/videooutputsettings.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/recordstore.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/videooutputformats.h"
#include "tests/common/test_env.h"

namespace encode_videooutputsettings_test {

namespace {

// ---- the key schema of every type: key, kind, stored default

enum Kind { kBool, kInt, kTenths, kText, kDouble };
// One expected setting. The kind tells OtherValue how to build a changed value; kTenths marks a
// number stored as whole tenths, so "280" stands for 28.0.
struct Key {
  const char* key;
  Kind kind;
  const char* def;  // as Save writes it
};

// The nine keys that go with each type, placed before the type's own keys by Join. They therefore
// hold indexes 0 to 8, on which the values from OtherValue depend.
const std::vector<Key> kEditKeys = {
    {"EditOutput_Resize", kBool, "0"},        {"EditOutput_ChangeFramerate", kBool, "0"},
    {"EditOutput_TimeLapse", kBool, "0"},     {"EditOutput_ResizeType", kInt, "0"},
    {"EditOutput_Width", kInt, "768"},        {"EditOutput_Height", kInt, "576"},
    {"EditOutput_ResizeKeepRatio", kBool, "0"}, {"EditOutput_Framerate", kDouble, "30.000000"},
    {"EditOutput_Exposurerate", kDouble, "0.000000"},
};

// Expected H.264 keys for one container prefix: "MP4" gives "MP4_QT_H264_Quality" and four more.
// Key holds bare pointers, so the composed names have to outlive this call.
std::vector<Key> QTVKeys(const std::string& prefix) {
  static std::vector<std::string> names;  // keeps the texts alive
  const char* suffixes[] = {"Quality", "UseAverageBitrate", "AverageBitrate", "UseKeyFrameInterval",
                            "MaxKeyFrameInterval"};
  const Kind kinds[] = {kInt, kBool, kInt, kBool, kInt};
  const char* defs[] = {"768", "1", "3072", "0", "300"};
  std::vector<Key> keys;
  for (int i = 0; i < 5; ++i) {
    names.push_back(prefix + "_QT_H264_" + suffixes[i]);
    keys.push_back({nullptr, kinds[i], defs[i]});
  }
  // Filled in after the five pushes, since a push may reallocate the vector and move its strings.
  // The names of this call are the last five: with ten names stored, they start at index 5.
  for (int i = 0; i < 5; ++i) keys[i].key = names[names.size() - 5 + i].c_str();
  return keys;
}

// The order is kept, a first and then b, because the round-trip test derives its values from the
// position in the joined list.
std::vector<Key> Join(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expected keys of one type with the default texts as Save writes them. Within the tested range 0
// to 17, types 7 and 11 have no case and so no keys of their own. Adding or renaming a stored
// setting means changing this list too, as the defaults test also counts the fields of a preset.
std::vector<Key> TypeKeys(int type) {
  switch (type) {
    case 0:
      return Join({{"AVI_Type", kInt, "0"},
                   {"AVI_FFMPEG_Type", kInt, "2"},
                   {"AVI_FFMPEG_AverageBitrate", kInt, "2048"},
                   {"AVI_FFMPEG_MaximumBitrate", kInt, "4096"},
                   {"AVI_FFMPEG_AudioBitrate", kInt, "128"},
                   {"AVI_FFMPEG_Samplerate", kInt, "44100"},
                   {"AVI_FFMPEG_Channels", kInt, "2"},
                   {"AVI_FFMPEG_CRF", kTenths, "280"}},
                  QTVKeys("AVI"));
    case 1:
      return {{"WindowsMedia_Format", kInt, "0"},
              {"WindowsMedia_AverageBitrate", kInt, "4096"},
              {"WindowsMedia_MaximumBitrate", kInt, "8192"},
              {"WindowsMedia_AudioBitrate", kInt, "128"},
              {"WindowsMedia_LiveSource", kBool, "0"}};
    case 2:
      return {{"MPG_VideoCodec", kInt, "2"},
              {"MPG_AverageBitrate", kInt, "4000"},
              {"MPG_MaximumBitrate", kInt, "9000"},
              {"MPG_AudioBitrate", kInt, "128"},
              {"MPG_Samplerate", kInt, "48000"}};
    case 3:
      return {{"3GP_VideoCodec", kInt, "5"},     {"3GP_AverageBitrate", kInt, "128"},
              {"3GP_MaximumBitrate", kInt, "256"}, {"3GP_Width", kInt, "176"},
              {"3GP_Height", kInt, "144"},        {"3GP_SoundCodec", kInt, "86018"},
              {"3GP_AudioBitrate", kInt, "10200"}};
    case 4:
      return Join({{"MP4_PSPMuxer", kBool, "0"},
                   {"MP4_iPodMuxer", kBool, "0"},
                   {"MP4_VideoCodec", kInt, "28"},
                   {"MP4_AverageBitrate", kInt, "768"},
                   {"MP4_MaximumBitrate", kInt, "1024"},
                   {"MP4_AudioBitrate", kInt, "128"},
                   {"MP4_CRF", kTenths, "280"}},
                  QTVKeys("MP4"));
    case 5:
      return Join({{"MOV_VideoCodec", kInt, "28"},
                   {"MOV_AverageBitrate", kInt, "1024"},
                   {"MOV_MaximumBitrate", kInt, "2048"},
                   {"MOV_AudioBitrate", kInt, "128"},
                   {"MOV_CRF", kTenths, "280"}},
                  QTVKeys("MOV"));
    case 6:
      return Join({{"FLV_VideoCodec", kInt, "28"},
                   {"FLV_AverageBitrate", kInt, "512"},
                   {"FLV_MaximumBitrate", kInt, "1024"},
                   {"FLV_AudioBitrate", kInt, "128"},
                   {"FLV_CRF", kTenths, "280"}},
                  QTVKeys("FLV"));
    case 8:
      return {{"DPG_AverageBitrate", kInt, "256"}, {"DPG_MaximumBitrate", kInt, "512"}};
    case 9:
      return {{"SWF_AverageBitrate", kInt, "256"},
              {"SWF_MaximumBitrate", kInt, "512"},
              {"SWF_AudioBitrate", kInt, "32"}};
    case 10:
      return {{"RM_AverageBitrate", kInt, "768"}, {"RM_MaximumBitrate", kInt, "1024"}};
    case 12:
      return {{"DV_PAL", kBool, "0"}, {"DV_WideScreen", kBool, "0"}};
    case 13:
      return Join({{"M2TS_BDAV", kBool, "1"},
                   {"M2TS_CRF", kTenths, "280"},
                   {"M2TS_WideScreen", kBool, "1"},
                   {"M2TS_VideoCodec", kInt, "28"},
                   {"M2TS_AudioCodec", kInt, "65560"},
                   {"M2TS_Path", kText, ""},
                   {"M2TS_1080p24", kBool, "1"}},
                  QTVKeys("M2TS"));
    case 14:
      return {{"HLS_VideoCodec", kInt, "28"}, {"HLS_AudioCodec", kInt, "86018"}, {"HLS_Samplerate", kInt, "22050"}};
    case 15:
      return Join({{"MKV_VideoCodec", kInt, "28"},
                   {"MKV_AudioCodec", kInt, "86018"},
                   {"MKV_AverageBitrate", kInt, "768"},
                   {"MKV_MaximumBitrate", kInt, "1024"},
                   {"MKV_AudioBitrate", kInt, "128"},
                   {"MKV_CRF", kTenths, "280"}},
                  QTVKeys("MKV"));
    case 16:
      return {{"OGG_VideoCodec", kInt, "31"},
              {"OGG_AudioCodec", kInt, "86021"},
              {"OGG_VideoQuality", kInt, "8"},
              {"OGG_AudioQuality", kInt, "8"}};
    case 17:
      return {{"WEBM_VideoCodec", kInt, "141"},
              {"WEBM_AudioCodec", kInt, "86021"},
              {"WEBM_VideoBitRate", kInt, "512"},
              {"WEBM_VideoQuality", kInt, "1"},
              {"WEBM_AudioQuality", kInt, "8"}};
    default:  // 7, animated GIF
      return {};
  }
}

// A value that differs from the default and survives the trip unchanged.
std::string OtherValue(const Key& k, int i) {
  // Integers move by 7 plus the index, so keys with equal defaults get different values and a
  // mix-up between two of them shows. AVI_FFMPEG_AudioBitrate sits at index 13 and goes from 128
  // to 148.
  switch (k.kind) {
    case kBool: return strcmp(k.def, "1") == 0 ? "0" : "1";
    case kInt: return std::to_string(atoi(k.def) + 7 + i);
    case kTenths: return std::to_string(atoi(k.def) + 7);  // 287: 28.7
    // Has a space and a letter outside ASCII, both of which must come back unchanged.
    case kText: return "/home/someone/Vidéos/m2ts " + std::to_string(i);
    // Written with six decimals as Save does, so the texts can be compared exactly.
    // EditOutput_Framerate is at index 7 and gets 29.970030; EditOutput_Exposurerate is at index 8
    // and gets 0.500000.
    case kDouble: return i % 2 ? "29.970030" : "0.500000";
  }
  return "";
}

// Reads the raw stored text, past LVideoOutputSettings. The fallback "<absent>" keeps a key that
// was not written apart from one stored with no text.
std::string StoreText(const char* section, const char* key) {
  char text[260];
  _LUserSettingGetString(section, key, "<absent>", text);
  return text;
}

// The counterpart of StoreText for a preset record, with the same fallback for an absent field.
std::string RecordText(const LRecord& r, const char* key) {
  char text[260];
  r.GetString(key, "<absent>", text);
  return text;
}

// Walks the record's linked list, so that a test can notice fields it did not ask for by name.
int CountFields(const LRecord& r) {
  int n = 0;
  for (LRecordField* f = r.fields.pFirst; f; f = f->pNext) ++n;
  return n;
}

}  // namespace

// ---- extensions

TEST(VideoOutputExtensions, EveryExtensionHasItsTypeAndLists) {
  // The answers are independent of one another: .dpg has type 8 but is neither writable nor
  // readable, .m2ts has type 13 and is just readable, and .ts is readable without having a type.
  struct Row {
    const char* ext;
    int type;
    bool writable, readable, ignored;
  };
  const Row rows[] = {
      {".avi", 0, true, true, false},    {".wmv", 1, true, true, false},   {".asf", 1, true, true, false},
      {".mpg", 2, true, true, false},    {".3gp", 3, true, true, false},   {".mp4", 4, true, true, false},
      {".mov", 5, true, true, false},    {".flv", 6, true, true, false},   {".dpg", 8, false, false, false},
      {".swf", 9, true, true, false},    {".rm", 10, true, true, false},   {".gif", 11, true, true, false},
      {".dv", 12, true, true, false},    {".m2ts", 13, false, true, false}, {".mkv", 15, true, true, false},
      {".ogv", 16, true, true, false},   {".webm", 17, true, true, false},
      // exact comparison for the type, case ignored by the lists
      {".AVI", -1, true, true, false},   {".Mp4", -1, true, true, false},
      // no dot, empty, unknown
      {"avi", -1, false, false, false},  {"", -1, false, false, false},  {".xyz", -1, false, false, false},
      // readable only
      {".dvr-ms", -1, false, true, false}, {".xvid", -1, false, true, false}, {".264", -1, false, true, false},
      {".ts", -1, false, true, false},   {".VOB", -1, false, true, false},
      // never opened
      {".exe", -1, false, false, true},  {".TXT", -1, false, false, true}, {".xrk", -1, false, false, true},
      {".xrm", -1, false, false, true},  {".pdf", -1, false, false, true}, {".com", -1, false, false, true},
      {".dll", -1, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ext);
    EXPECT_EQ(LGetSettingsTypeFromExtension(r.ext), r.type);
    EXPECT_EQ(LVidSinkIsSupported(r.ext), r.writable);
    EXPECT_EQ(LVidSourceIsSupported(r.ext), r.readable);
    EXPECT_EQ(LVidSourceIsIgnored(r.ext), r.ignored);
  }
  // Null is accepted and answered like an unknown extension.
  EXPECT_EQ(LGetSettingsTypeFromExtension(nullptr), -1);
  EXPECT_FALSE(LVidSinkIsSupported(nullptr));
}

TEST(VideoOutputExtensions, TableRowsInTheirOrder) {
  const char* exts[] = {".avi", ".wmv", ".asf", ".mpg", ".3gp", ".mp4", ".mov", ".flv", ".dpg",
                        ".swf", ".rm",  ".gif", ".dv",  ".m2ts", ".mkv", ".ogv", ".webm"};
  const int types[] = {0, 1, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17};
  // On a 64-bit platform this is an 8-byte pointer, a 4-byte int and 4 bytes of padding.
  static_assert(sizeof(LVidExtToType) == 16);
  for (int i = 0; i < 17; ++i) {
    EXPECT_STREQ(VidExtToTypeMap[i].ext, exts[i]);
    EXPECT_EQ(VidExtToTypeMap[i].type, types[i]);
  }
  // The row after the 17 real ones closes the table; its type of -1 is also the answer for an
  // unknown extension.
  EXPECT_STREQ(VidExtToTypeMap[17].ext, "");
  EXPECT_EQ(VidExtToTypeMap[17].type, -1);
}

// ---- frame-rate rules

TEST(VideoOutputFramerate, RulesOfEveryType) {
  LVideoOutputSettings s(-1, "");
  // Runs from -1, the unknown type, to 19, which lies past 17, the highest type an extension maps
  // to. The numbers without a format must give an answer too.
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    // Assigning iType switches the type without loading anything, so the blocks keep the values
    // they were built with.
    s.iType = type;
    bool fixed = type == 2 || type == 9 || type == 10 || type == 12;
    EXPECT_EQ(s.IsFixedFramerateRequired(), fixed);
    EXPECT_EQ(s.IsMinimumFramerateRequired(), type != 11);
    // The built-in blocks: AVI through its own H.264 path, MP4/MOV/FLV with H.264.
    bool limit = type == 0 || type == 4 || type == 5 || type == 6;
    EXPECT_EQ(s.IsLimitFramerateRequired(), limit);
  }

  // From here on the answer depends on a field inside the current type's block, not just on the
  // type. MP4 was not fixed in the loop above and becomes so through the PSP muxer flag; changing
  // the codec then lifts the frame-rate limit.
  s.iType = 4;
  s.mp4.bPSPMuxer = true;
  EXPECT_TRUE(s.IsFixedFramerateRequired());
  s.mp4.iVideoCodec = LSTORED_CODEC_MPEG4;
  EXPECT_FALSE(s.IsLimitFramerateRequired());
  s.iType = 5;
  s.mov.iVideoCodec = LSTORED_CODEC_MPEG4;
  EXPECT_FALSE(s.IsLimitFramerateRequired());
  s.iType = 6;
  s.flv.iVideoCodec = LSTORED_CODEC_FLV1;
  EXPECT_FALSE(s.IsLimitFramerateRequired());
  s.iType = 0;
  s.avi.ffmpeg.iType = 0;
  EXPECT_FALSE(s.IsLimitFramerateRequired());
  // Put back to 2 before avi.iType changes, so each of the two AVI conditions is seen to lift the
  // limit by itself.
  s.avi.ffmpeg.iType = 2;
  s.avi.iType = 1;
  EXPECT_FALSE(s.IsLimitFramerateRequired());
}

// ---- what the writers ask of the rows, as the type branches answered

TEST(VideoOutputRows, WriterFactsAnswerAsTheTypes) {
  LVideoOutputSettings s(-1, "");
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    s.iType = type;
    const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
    // Twelve combinations for each type. The AVI and M2TS fields are set whatever the type is, so
    // a row that looked into another type's block would give a wrong answer here.
    for (int aviType = 0; aviType <= 1; ++aviType)
      for (int ffmpegType = 0; ffmpegType <= 2; ++ffmpegType)
        for (bool bdav : {false, true}) {
          s.avi.iType = aviType;
          s.avi.ffmpeg.iType = ffmpegType;
          s.m2ts.bBDAV = bdav;
          const bool aviWriter = f.writer == LVideoOutputWriter::AVI;
          EXPECT_EQ(aviWriter && LVideoOutputEnabled(f, s), type == 0 && aviType == 0);
          EXPECT_EQ(aviWriter && LVideoOutputVideoCodec(f, s) == LSTORED_CODEC_H264,
                    type == 0 && aviType == 0 && ffmpegType == 2);
          // The test for kLVideoOutputNoField has to come first: && then skips
          // LVideoOutputFieldRef for rows that name no such field.
          EXPECT_EQ(f.bdavFlag != kLVideoOutputNoField && LVideoOutputFieldRef<bool>(s, f.bdavFlag),
                    type == 13 && bdav);
        }
  }
}

TEST(VideoOutputRows, RecordingFactsAnswerAsTheTypes) {
  LVideoOutputSettings s(-1, "");
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
    const bool sd = type == LVIDEO_OUTPUT_MPG || type == LVIDEO_OUTPUT_SWF;
    const bool hd = type == LVIDEO_OUTPUT_AVI || type == LVIDEO_OUTPUT_MOV || type == LVIDEO_OUTPUT_MP4 ||
                    type == LVIDEO_OUTPUT_FLV;
    // The two resolution rules exclude each other for a row, and types in neither group must have
    // neither value.
    EXPECT_EQ(f.highResolution == LVideoOutputHighResolution::AboveSD, sd);
    EXPECT_EQ(f.highResolution == LVideoOutputHighResolution::DeviceAboveHD, hd);
    EXPECT_EQ(f.bComponentCheck, type != LVIDEO_OUTPUT_GIF);
    EXPECT_EQ(f.liveSourceWhenRecording != kLVideoOutputNoField, type == LVIDEO_OUTPUT_WINDOWSMEDIA);
    // Compares the field reference itself, which shows that the row points at the live-source flag
    // of the Windows Media block and not merely at some field.
    if (type == LVIDEO_OUTPUT_WINDOWSMEDIA) EXPECT_EQ(f.liveSourceWhenRecording, LVIDEO_OUTPUT_FIELD(wm.bLiveSource));
    EXPECT_EQ(f.recordingVideoQuality, type == LVIDEO_OUTPUT_WEBM ? 4 : 0);
    if (type == LVIDEO_OUTPUT_WEBM) EXPECT_EQ(f.videoQuality, LVIDEO_OUTPUT_FIELD(webm.iVideoQuality));
    EXPECT_EQ(f.bFixedFrameRateOnCapture, type == LVIDEO_OUTPUT_DV);
    for (bool pal : {false, true}) {
      for (bool psp : {false, true}) {
        s.iType = type;
        s.dv.bPAL = pal;
        s.mp4.bPSPMuxer = psp;
        // 0.0 is the expected answer for a type with no rate of its own. DV gives 25 for PAL and
        // about 29.97 otherwise, MPG about 23.976. The comparison is exact, so the code under test
        // must use the same fractions; a rounded 29.97 would fail.
        double rate = 0.0;
        if (type == LVIDEO_OUTPUT_DV) rate = pal ? 25.0 : 30000.0 / 1001.0;
        if (type == LVIDEO_OUTPUT_MPG) rate = 24000.0 / 1001.0;
        EXPECT_EQ(LVideoOutputTypeFrameRate(f, s), rate);
      }
    }
  }
}

TEST(VideoOutputRows, OptionsSizesAnswerAsTheTypes) {
  LVideoOutputSettings s(-1, "");
  // Differs from the stored default of 176 by 144, so the size must be taken from the settings
  // object.
  s.gp3.iWidth = 352;
  s.gp3.iHeight = 288;
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
    for (bool pal : {false, true}) {
      for (int codec : {LSTORED_CODEC_H263, LSTORED_CODEC_MPEG4}) {
        s.iType = type;
        s.dv.bPAL = pal;
        s.gp3.iVideoCodec = codec;
        LVideoOutputSize size;
        const bool h263 = type == LVIDEO_OUTPUT_3GP && codec == LSTORED_CODEC_H263;
        // A size is forced for 3GP with H.263 alone; the same type with MPEG-4 must return false.
        // ASSERT ends the test at a wrong answer, before the size is looked at.
        ASSERT_EQ(LVideoOutputForcedSize(f, s, size), h263);
        if (h263) {
          EXPECT_EQ(size.width, 352);
          EXPECT_EQ(size.height, 288);
          EXPECT_FALSE(size.pal);
        }
        // Cleared so that the values of the first call cannot pass for an answer of the second.
        size = {};
        // Covers the forced case and adds DV, whose size follows the PAL flag: 720 by 576 with it,
        // 720 by 480 without.
        ASSERT_EQ(LVideoOutputOptionsSize(f, s, size), h263 || type == LVIDEO_OUTPUT_DV);
        if (type == LVIDEO_OUTPUT_DV) {
          EXPECT_EQ(size.width, 720);
          EXPECT_EQ(size.height, pal ? 576 : 480);
          EXPECT_EQ(size.pal, pal);
        } else if (h263) {
          EXPECT_EQ(size.width, 352);
          EXPECT_EQ(size.height, 288);
          EXPECT_FALSE(size.pal);
        }
      }
    }
  }
}

TEST(VideoOutputRows, OwnFrameRateAndFixedPictureAnswerAsTheTypes) {
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    const LVideoOutputFormat& f = LVideoOutputFormatOf(type);
    // These are the same two types for which LVideoOutputTypeFrameRate is expected to return a
    // rate above zero.
    EXPECT_EQ(LVideoOutputHasTypeFrameRate(f), type == LVIDEO_OUTPUT_MPG || type == LVIDEO_OUTPUT_DV);
    EXPECT_EQ(f.bFixedPictureOnCapture, type == LVIDEO_OUTPUT_DV);
    EXPECT_EQ(f.forcedSizeCodec != 0, type == LVIDEO_OUTPUT_3GP);
  }
}

TEST(VideoOutputRows, SystemCompressorAnswersAsTheType) {
  LVideoOutputSettings s(-1, "");
  for (int type = -1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    s.iType = type;
    // Value 2 is included to show that the answer depends on exactly 1 and not on any non-zero AVI
    // type.
    for (int aviType = 0; aviType <= 2; ++aviType) {
      s.avi.iType = aviType;
      EXPECT_EQ(LVideoOutputSystemCompressor(LVideoOutputFormatOf(type), s),
                type == LVIDEO_OUTPUT_AVI && aviType == 1);
    }
  }
}

// ---- storage

// One type per test: every test has its own, small settings file.
class VideoOutputBlock : public testing::TestWithParam<int> {};
// Range leaves out its end, so the types are 0 to 17. Types 7 and 11 run as well and cover the
// case of the edit keys alone.
INSTANTIATE_TEST_SUITE_P(EveryType, VideoOutputBlock, testing::Range(0, 18));

TEST_P(VideoOutputBlock, DefaultsAsSavedAndAsPreset) {
  {
    const int type = GetParam();
    std::string section = "Defaults" + std::to_string(type);
    LVideoOutputSettings s(type, section.c_str());
    // The reset puts the defaults into the object and Save then writes them out. Without the Save,
    // StoreText would find "<absent>" in this unused section.
    s.ResetToDefault();
    s.Save();
    for (const Key& k : Join(kEditKeys, TypeKeys(type))) EXPECT_EQ(StoreText(section.c_str(), k.key), k.def) << k.key;

    LRecord r;
    s.SavePreset(r);
    std::vector<Key> keys = Join(kEditKeys, TypeKeys(type));
    for (const Key& k : keys) {
      // A preset leaves this one key out, although the store has it.
      if (!strcmp(k.key, "EditOutput_ResizeKeepRatio")) {
        EXPECT_EQ(RecordText(r, k.key), "<absent>");
        continue;
      }
      EXPECT_EQ(RecordText(r, k.key), k.def) << k.key;
    }
    // Nothing but the edit block and the type's own keys.
    EXPECT_EQ(CountFields(r), int(keys.size()) - 1);
  }
}

TEST_P(VideoOutputBlock, RoundTripThroughStoreAndPreset) {
  {
    const int type = GetParam();
    std::vector<Key> keys = Join(kEditKeys, TypeKeys(type));
    std::string src = "Source" + std::to_string(type);
    // Written straight into the store with values away from the defaults, so a key that loading
    // ignores shows up as a default later on.
    for (size_t i = 0; i < keys.size(); ++i)
      LUserSettingSetString(src.c_str(), keys[i].key, OtherValue(keys[i], int(i)).c_str());

    // store -> object -> store
    LVideoOutputSettings a(type, src.c_str());
    std::string dst = "Copy" + std::to_string(type);
    LVideoOutputSettings b(a);
    // The copy carries the section of a, so it is redirected before Save. Otherwise the values
    // would go back to the source section and the new one would stay without them.
    LStringCopyCut(b.szSection, dst.c_str(), sizeof b.szSection);
    b.Save();
    for (size_t i = 0; i < keys.size(); ++i)
      EXPECT_EQ(StoreText(dst.c_str(), keys[i].key), OtherValue(keys[i], int(i))) << keys[i].key;

    // object -> preset record -> object -> store
    LCodecPresetRecord r;
    r.SavePreset(a);
    EXPECT_EQ(r.GetInt("Type", -1), type);
    // Starts with type -1, so the type expected below has to come from the record's "Type" field.
    LVideoOutputSettings c(-1, "");
    r.LoadPreset(c);
    EXPECT_EQ(c.iType, type);
    std::string viaPreset = "Preset" + std::to_string(type);
    // LoadPreset fills the values; the section that Save writes to is set here separately.
    LStringCopyCut(c.szSection, viaPreset.c_str(), sizeof c.szSection);
    c.Save();
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string want = OtherValue(keys[i], int(i));
      if (!strcmp(keys[i].key, "EditOutput_ResizeKeepRatio")) want = "0";  // presets do not keep it
      EXPECT_EQ(StoreText(viaPreset.c_str(), keys[i].key), want) << keys[i].key;
    }
  }
}

TEST(VideoOutputStorage, FieldsNoKeyStoresAreSetByEveryLoad) {
  struct Row {
    int type;
    bool startCode;
  };
  // These six are the types whose key lists include the H.264 group. MP4 and MOV are the two that
  // must come without start codes.
  for (Row row : {Row{0, true}, Row{4, false}, Row{5, false}, Row{6, true}, Row{13, true}, Row{15, true}}) {
    SCOPED_TRACE(row.type);
    LVideoOutputSettings s(row.type, "VideoOutput");
    LVideoOutputSettings::tagCodecData d;
    s.GetFFMPEGCodecData(d);
    EXPECT_EQ(d.qtv.codecType, 0x61766331u);  // 'avc1'
    EXPECT_EQ(d.qtv.bStartCode, row.startCode);
    EXPECT_EQ(d.qtv.quality, 768u);

    LRecord r;
    s.SavePreset(r);
    // Built for no type, so the codec fields below have to be set by LoadPreset for the type it is
    // given.
    LVideoOutputSettings p(-1, "");
    p.LoadPreset(row.type, r);
    p.GetFFMPEGCodecData(d);
    EXPECT_EQ(d.qtv.codecType, 0x61766331u);
    EXPECT_EQ(d.qtv.bStartCode, row.startCode);
  }
}

TEST(VideoOutputStorage, NumbersKeepTheirStoredValues) {
  LVideoOutputSettings s(4, "VideoOutput");
  // Stored as whole tenths: 28.75 times ten is 287.5, which is cut to 287 and not rounded to 288.
  // It reads back as 28.7.
  s.mp4.dCRF = 28.75;
  // About 29.97002997, kept with six decimals as 29.970030. What comes back is therefore 29.97003
  // and not the original fraction.
  s.edit.dFramerate = 30000.0 / 1001.0;
  s.Save();
  EXPECT_EQ(StoreText("VideoOutput", "MP4_CRF"), "287");
  EXPECT_EQ(StoreText("VideoOutput", "EditOutput_Framerate"), "29.970030");
  LVideoOutputSettings t(4, "VideoOutput");
  EXPECT_DOUBLE_EQ(t.mp4.dCRF, 28.7);
  EXPECT_DOUBLE_EQ(t.edit.dFramerate, 29.97003);

  // A text that is no number: 0 from the store, 30 from a preset.
  LUserSettingSetString("VideoOutput", "EditOutput_Framerate", "abc");
  LVideoOutputSettings u(4, "VideoOutput");
  EXPECT_EQ(u.edit.dFramerate, 0.0);
  LRecord r;
  r.SetString("EditOutput_Framerate", "abc");
  // The object held 0.0 from the store a moment ago, so 30.0 can only come from this call. The two
  // paths treat unreadable text differently, and both results are fixed here.
  u.LoadPreset(4, r);
  EXPECT_EQ(u.edit.dFramerate, 30.0);
  // Absent keys take their defaults, in the store and in a record alike.
  LRecord empty;
  u.LoadPreset(4, empty);
  EXPECT_EQ(u.edit.dFramerate, 30.0);
  EXPECT_EQ(u.edit.iWidth, 768);
  EXPECT_EQ(u.mp4.iVideoCodec, 28);
}

TEST(VideoOutputStorage, OnlyTheCurrentTypesBlockMoves) {
  // Stored before the object exists and left alone by it, as the object has type 4.
  LUserSettingSet<int>("VideoOutput", "MOV_AverageBitrate", 555);
  LVideoOutputSettings s(4, "VideoOutput");
  s.mp4.iAverageBitrate = 4321;
  // Changed in memory while MP4 is the current type; Save must not carry it to the store, which
  // keeps 555.
  s.mov.iAverageBitrate = 9999;
  s.Save();
  EXPECT_EQ(StoreText("VideoOutput", "MP4_AverageBitrate"), "4321");
  EXPECT_EQ(StoreText("VideoOutput", "MOV_AverageBitrate"), "555");
  EXPECT_EQ(StoreText("VideoOutput", "FLV_AverageBitrate"), "<absent>");

  // Switching to MOV replaces 9999 in memory with the stored 555, while the MP4 block is not
  // reloaded.
  s.Load(5, "VideoOutput");
  EXPECT_EQ(s.iType, 5);
  EXPECT_EQ(s.mov.iAverageBitrate, 555);
  EXPECT_EQ(s.mp4.iAverageBitrate, 4321);  // left as it was

  // A type without keys or beyond the table moves the edit block only.
  s.Load(19, "VideoOutput");
  s.edit.iWidth = 111;
  s.Save();
  EXPECT_EQ(StoreText("VideoOutput", "EditOutput_Width"), "111");
}

TEST(VideoOutputStorage, ResetLeavesTheStoreAlone) {
  // Both values differ from the defaults and are loaded first, so the reset has something to
  // change in the object while the store must keep them.
  LUserSettingSetString("VideoOutput", "M2TS_Path", "/somewhere");
  LUserSettingSet<bool>("VideoOutput", "M2TS_1080p24", false);
  LVideoOutputSettings s(13, "VideoOutput");
  EXPECT_STREQ(s.m2ts.szPath, "/somewhere");
  s.ResetToDefault();
  EXPECT_STREQ(s.m2ts.szPath, "");
  EXPECT_TRUE(s.m2ts.bBDAV);
  EXPECT_TRUE(s.m2ts.bWideScreen);
  EXPECT_TRUE(s.m2ts.b1080p24);
  EXPECT_EQ(s.m2ts.iVideoCodec, 28);
  EXPECT_EQ(s.m2ts.iAudioCodec, 65560);
  EXPECT_EQ(s.m2ts.dCRF, 28.0);
  EXPECT_EQ(StoreText("VideoOutput", "M2TS_Path"), "/somewhere");
  EXPECT_EQ(StoreText("VideoOutput", "M2TS_1080p24"), "0");
}

TEST(VideoOutputStorage, UnboundObjectsAndCopies) {
  LUserSettingSet<int>("", "EditOutput_Width", 1);
  LVideoOutputSettings s(4, "");
  // 5 is neither the 1 just stored nor the default of 768, so finding it unchanged shows that
  // neither Load nor ResetToDefault touched the edit block.
  s.edit.iWidth = 5;
  s.Load(false);
  s.ResetToDefault();
  s.Save();
  EXPECT_EQ(s.edit.iWidth, 5);
  // Built with its defaults all the same.
  EXPECT_EQ(s.mp4.iAverageBitrate, 768);
  EXPECT_EQ(s.webm.iVideoCodec, 141);
  EXPECT_EQ(s.edit.dFramerate, 30.0);
  // Loading with a type and a section does take effect on the same object: no width is stored
  // there, so the default of 768 replaces the 5.
  s.Load(4, "VideoOutput");
  EXPECT_EQ(s.edit.iWidth, 768);

  LVideoOutputSettings a(13, "VideoOutput");
  // The path is changed after each copy to show that both copy construction and assignment give
  // the object a path buffer of its own.
  strcpy(a.m2ts.szPath, "/first");
  LVideoOutputSettings b(a);
  strcpy(b.m2ts.szPath, "/second");
  EXPECT_STREQ(a.m2ts.szPath, "/first");
  LVideoOutputSettings c(-1, "");
  c = b;
  strcpy(c.m2ts.szPath, "/third");
  EXPECT_STREQ(b.m2ts.szPath, "/second");

  // A long section is cut, not overrun.
  std::string longSection(400, 's');
  LVideoOutputSettings d(4, longSection.c_str());
  // Of the 400 characters 259 remain, and strlen can find the end because the cut text is still
  // terminated.
  EXPECT_EQ(strlen(d.szSection), 259u);
}

TEST(VideoOutputStorage, PresetKeepsM2TSPathAndDropsKeepRatio) {
  LVideoOutputSettings s(13, "VideoOutput");
  // The space, ampersand, equals and percent signs must pass through the record literally.
  strcpy(s.m2ts.szPath, "/media/disc/BDMV & more=1%");
  s.m2ts.b1080p24 = false;
  s.m2ts.qtv.quality = 1023;
  s.edit.bResizeKeepRatio = true;
  LRecord r;
  s.SavePreset(r);
  EXPECT_EQ(RecordText(r, "M2TS_1080p24"), "0");
  LVideoOutputSettings t(-1, "");
  // Set beforehand so that the false expected below proves LoadPreset writes the flag, rather than
  // leaving the old value when the record lacks the key.
  t.edit.bResizeKeepRatio = true;
  t.LoadPreset(13, r);
  EXPECT_STREQ(t.m2ts.szPath, "/media/disc/BDMV & more=1%");
  EXPECT_FALSE(t.m2ts.b1080p24);
  EXPECT_EQ(t.m2ts.qtv.quality, 1023u);
  EXPECT_FALSE(t.edit.bResizeKeepRatio);
}

// ---- numbers under a locale with a decimal comma

namespace {

// Makes de_DE.UTF-8 available for this process only; false when it cannot be had.
bool UseDecimalCommaLocale() {
  // Uses an installed locale when there is one. Otherwise localedef builds it in a folder under
  // the test home, and a second setlocale decides whether that worked.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::string folder = tavio_test::HomeFolder() + "/locales";
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (system(("mkdir -p '" + folder + "'").c_str()) != 0) return false;
  // localedef warns about some locales but still writes them; setlocale decides.
  if (system(command.c_str()) == -1) return false;
  // The C library consults LOCPATH when it looks for a locale, so it must be set before the next
  // setlocale call.
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Puts back the "C" number format and removes LOCPATH when the test ends. It is declared before
// the locale is tried, so it also runs when the test is skipped or an ASSERT returns early.
struct ScopedNumericLocale {
  ~ScopedNumericLocale() {
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
};

}  // namespace

TEST(VideoOutputStorage, NumbersReadBackUnderADecimalComma) {
  ScopedNumericLocale restore;
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  char text[64];
  snprintf(text, sizeof text, "%.1f", 1.5);
  ASSERT_STREQ(text, "1,5");  // the locale is in force

  // Stored numbers keep the decimal point whatever the locale is, so settings written under one
  // locale can be read under another.
  LVideoOutputFormatDouble(text, sizeof text, 30000.0 / 1001.0);
  EXPECT_STREQ(text, "29.970030");
  double v = 0;
  EXPECT_TRUE(LVideoOutputParseDouble("12.5", v));
  EXPECT_EQ(v, 12.5);

  LVideoOutputSettings s(4, "VideoOutput");
  s.edit.dFramerate = 30000.0 / 1001.0;
  s.edit.dExposurerate = 2.5;
  s.mp4.dCRF = 23.5;
  s.Save();
  EXPECT_EQ(StoreText("VideoOutput", "EditOutput_Framerate"), "29.970030");
  EXPECT_EQ(StoreText("VideoOutput", "EditOutput_Exposurerate"), "2.500000");
  EXPECT_EQ(StoreText("VideoOutput", "MP4_CRF"), "235");
  LVideoOutputSettings t(4, "VideoOutput");
  // A reader that followed the locale would stop at the point in "29.970030" and return 29.
  EXPECT_DOUBLE_EQ(t.edit.dFramerate, 29.97003);
  EXPECT_DOUBLE_EQ(t.edit.dExposurerate, 2.5);
  EXPECT_DOUBLE_EQ(t.mp4.dCRF, 23.5);

  LRecord r;
  s.SavePreset(r);
  EXPECT_EQ(RecordText(r, "EditOutput_Framerate"), "29.970030");
  LVideoOutputSettings p(-1, "");
  p.LoadPreset(4, r);
  EXPECT_DOUBLE_EQ(p.edit.dFramerate, 29.97003);
  // The default texts themselves parse too.
  p.ResetToDefault();
  LVideoOutputSettings q(4, "Fresh");
  EXPECT_EQ(q.edit.dFramerate, 30.0);
}

TEST(VideoOutputStorage, ParseRejectsWhatIsNoNumber) {
  // The starting value must survive the three failed calls: a parse that returns false leaves its
  // output as it was.
  double v = 7.0;
  EXPECT_FALSE(LVideoOutputParseDouble("abc", v));
  EXPECT_FALSE(LVideoOutputParseDouble("", v));
  EXPECT_FALSE(LVideoOutputParseDouble(nullptr, v));
  EXPECT_EQ(v, 7.0);
  // Leading white space does not count as an error.
  EXPECT_TRUE(LVideoOutputParseDouble(" 25", v));
  EXPECT_EQ(v, 25.0);
  // Three characters and the terminator fit, so "123.000000" is cut to "123" with no overrun.
  char small[4];
  LVideoOutputFormatDouble(small, sizeof small, 123.0);
  EXPECT_STREQ(small, "123");
}

}  // namespace encode_videooutputsettings_test
