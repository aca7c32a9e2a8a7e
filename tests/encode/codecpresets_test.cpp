/*
 * Exercises the codec preset store from both ends: presets are written into named lists, loaded
 * back into LVideoOutputSettings and compared with expected values, and the display-name tables
 * are checked against the key lookup. The fixture gives the one shared store a new folder before
 * each of its tests, so lists start without presets from an earlier test. A load overwrites the
 * settings object it is given, so tests start from an object with known or clearly different
 * values.
 */
#include "encode/codecpresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/videooutputsettings.h"

namespace encode_codecpresets_test {

namespace {

class CodecPresets : public testing::Test {
 protected:
  // The store is made once per run; every test has a fresh data folder.
  void SetUp() override { LCodecPresetsDB::GetInstance().SetDefaultFolder(); }
};

// Sorted, so that comparisons do not depend on the order in which the iterator walks the store.
std::vector<std::string> Names(LCodecPresetsList& list) {
  std::vector<std::string> names;
  LDataStoreListIterator<LFileStoreDataStore, LCodecPresetRecord> it(list);
  for (; !it.IsEnd(); it.Next()) names.push_back(it.Get().szName);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(CodecPresets, BuiltInPresets) {
  CreateDefaultComputerPresets("ComputerPresets");
  LCodecPresetsList list("ComputerPresets");
  EXPECT_STREQ(list.szName, "ComputerPresets");

  const double ntsc = 30000.0 / 1001.0;
  // The last three columns are bitrates. They are 0 for the animated GIF and are not compared
  // there.
  struct Row {
    const char* name;
    int type, width, height;
    double fps;
    int average, maximum, sound;
  };
  const Row rows[] = {
      {"YouTube 480p", 6, 854, 480, ntsc, 1024, 2048, 128},
      {"YouTube 720p", 6, 1280, 720, ntsc, 2048, 3096, 128},
      {"Internet Video", 9, 320, 240, ntsc, 384, 512, 32},
      {"Animated GIF", 11, 320, 240, 15.0, 0, 0, 0},
      {"TV NTSC", 4, 640, 480, ntsc, 3072, 8192, 128},
      {"TV PAL", 4, 768, 576, 25.0, 3072, 8192, 128},
      {"Widescreen TV", 4, 1024, 576, ntsc, 3072, 8192, 128},
      {"HD 720", 4, 1280, 720, ntsc, 4096, 8192, 320},
      {"YouTube 1080p", 4, 1920, 1080, ntsc, 8192, 10240, 320},
      {"HD 1080", 4, 1920, 1080, ntsc, 8192, 10240, 320},
      {"PS3 HD 720", 4, 1280, 720, ntsc, 4096, 8192, 320},
      {"PS3 HD 1080", 4, 1920, 1080, ntsc, 8192, 10240, 320},
  };
  std::vector<std::string> want;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    want.push_back(r.name);
    // A new object for each row, so that a value left by the preceding preset cannot satisfy a
    // check.
    LVideoOutputSettings s(-1, "");
    ASSERT_TRUE(list.LoadPreset(r.name, s));
    EXPECT_EQ(s.iType, r.type);
    EXPECT_TRUE(s.edit.bResize);
    EXPECT_TRUE(s.edit.bChangeFramerate);
    EXPECT_EQ(s.edit.iResizeType, 0);
    EXPECT_EQ(s.edit.iWidth, r.width);
    EXPECT_EQ(s.edit.iHeight, r.height);
    EXPECT_NEAR(s.edit.dFramerate, r.fps, 1e-6);
    // Each output type keeps its bitrates in a block of its own, so the type chooses the block to
    // compare. Type 11 has no case: for it only the shared edit fields above are checked.
    switch (r.type) {
      case 6:
        EXPECT_EQ(s.flv.iAverageBitrate, r.average);
        EXPECT_EQ(s.flv.iMaximumBitrate, r.maximum);
        EXPECT_EQ(s.flv.iAudioBitrate, r.sound);
        EXPECT_EQ(s.flv.dCRF, 28.0);
        break;
      case 9:
        EXPECT_EQ(s.swf.iAverageBitrate, r.average);
        EXPECT_EQ(s.swf.iMaximumBitrate, r.maximum);
        EXPECT_EQ(s.swf.iAudioBitrate, r.sound);
        break;
      case 4:
        EXPECT_FALSE(s.mp4.bPSPMuxer);
        EXPECT_FALSE(s.mp4.bIPodMuxer);
        EXPECT_EQ(s.mp4.iVideoCodec, LSTORED_CODEC_H264);
        EXPECT_EQ(s.mp4.iAverageBitrate, r.average);
        EXPECT_EQ(s.mp4.iMaximumBitrate, r.maximum);
        EXPECT_EQ(s.mp4.iAudioBitrate, r.sound);
        EXPECT_EQ(s.mp4.dCRF, 28.0);
        break;
    }
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(list), want);

  // Written again at every start: the same twelve, replaced in place.
  CreateDefaultComputerPresets("ComputerPresets");
  EXPECT_EQ(Names(list), want);
}

TEST_F(CodecPresets, UnsetFieldsComeFromTheUsersSettings) {
  // These are set before the presets are written and loaded. The quality of 1023 must come through
  // because the presets leave it open, while the muxer flag must lose against the value that the
  // presets carry.
  LUserSettingSet<int>("VideoOutput", "MP4_QT_H264_Quality", 1023);
  LUserSettingSet<bool>("VideoOutput", "MP4_PSPMuxer", true);
  LUserSettingSet<int>("VideoOutput", "FLV_VideoCodec", LSTORED_CODEC_FLV1);
  CreateDefaultComputerPresets("ComputerPresets");
  LCodecPresetsList list("ComputerPresets");
  for (const char* name : {"TV NTSC", "HD 720", "PS3 HD 1080"}) {
    LVideoOutputSettings s(-1, "");
    ASSERT_TRUE(list.LoadPreset(name, s));
    EXPECT_EQ(s.mp4.qtv.quality, 1023u) << name;
    EXPECT_FALSE(s.mp4.bPSPMuxer) << name;  // the preset sets this one
  }
  LVideoOutputSettings flv(-1, "");
  ASSERT_TRUE(list.LoadPreset("YouTube 480p", flv));
  EXPECT_EQ(flv.flv.iVideoCodec, LSTORED_CODEC_FLV1);
}

TEST_F(CodecPresets, AddChooseAndRemove) {
  LCodecPresetsList list("PortablePresets");
  EXPECT_TRUE(Names(list).empty());

  LVideoOutputSettings s(15, "VideoOutput");
  s.mkv.iAudioBitrate = 192;
  s.edit.iWidth = 1000;
  // A name that is no safe file name stays inside the list.
  ASSERT_TRUE(list.SavePreset("Custom", s));
  ASSERT_TRUE(list.SavePreset("Mine/../../2", s));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Custom", "Mine/../../2"}));

  char key[260];
  ASSERT_TRUE(GetKeyFromPresetName(key, "Custom"));
  EXPECT_STREQ(key, "Custom");
  // Starts as type -1, so that 15, 192 and 1000 can only have come from the stored record.
  LVideoOutputSettings chosen(-1, "");
  ASSERT_TRUE(list.LoadPreset(key, chosen));
  EXPECT_EQ(chosen.iType, 15);
  EXPECT_EQ(chosen.mkv.iAudioBitrate, 192);
  EXPECT_EQ(chosen.edit.iWidth, 1000);

  ASSERT_TRUE(list.Delete("Custom"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Mine/../../2"}));
  // A failed load must leave the caller's settings as they were, so type 4 and width 42 have to
  // survive it.
  LVideoOutputSettings untouched(4, "VideoOutput");
  untouched.edit.iWidth = 42;
  EXPECT_FALSE(list.LoadPreset("Custom", untouched));
  EXPECT_EQ(untouched.iType, 4);
  EXPECT_EQ(untouched.edit.iWidth, 42);
}

TEST_F(CodecPresets, RecordWithoutTypeLoadsTheEditBlockOnly) {
  // Without a stored type the load sets iType to -1 and has no format block to read. The width of
  // 333 arrives, but the stored MP4 bitrate of 1 is ignored and 768 stays.
  LCodecPresetRecord r;
  r.SetInt("EditOutput_Width", 333);
  r.SetInt("MP4_AverageBitrate", 1);
  LVideoOutputSettings s(4, "VideoOutput");
  r.LoadPreset(s);
  EXPECT_EQ(s.iType, -1);
  EXPECT_EQ(s.edit.iWidth, 333);
  EXPECT_EQ(s.mp4.iAverageBitrate, 768);
}

TEST(PresetNames, Tables) {
  char key[260];
  // With a table given, the search is confined to it, so "Custom" is found in two tables and not
  // in the first computer table. Without one, names from each table listed below are found.
  EXPECT_TRUE(GetKeyFromPresetName(key, "Custom", PortableNamePair));
  EXPECT_TRUE(GetKeyFromPresetName(key, "Custom", CustomPair));
  EXPECT_FALSE(GetKeyFromPresetName(key, "Custom", ComputerNamePair1));

  struct Row {
    const tagPresetNamePair* table;
    std::vector<const char*> names;  // nullptr: separator
  };
  const Row rows[] = {
      {ComputerNamePair1, {"HD 1080", "HD 720", nullptr, "Widescreen TV", "TV NTSC", "TV PAL"}},
      {ComputerNamePair2, {nullptr, "PS3 HD 1080", "PS3 HD 720"}},
      {PortableNamePair, {"iPod Classic", "iPhone 4 / iPad", "PSP", "Mobile Phone", nullptr, "Custom"}},
      {CustomPair, {nullptr, "Custom"}},
      {YouTubeNamePair, {nullptr, "YouTube 480p", "YouTube 720p", "YouTube 1080p"}},
      {WebNamePair, {"Animated GIF", "Internet Video"}},
  };
  for (const Row& r : rows) {
    // Declared outside the loop because its final value is the index where the end of the table
    // must lie.
    size_t i = 0;
    for (; i < r.names.size(); ++i) {
      if (!r.names[i]) {
        EXPECT_EQ(r.table[i].displayName, nullptr);
        EXPECT_EQ(r.table[i].storedName, nullptr);
        continue;
      }
      EXPECT_STREQ(r.table[i].displayName, r.names[i]);
      EXPECT_STREQ(r.table[i].storedName, r.names[i]);
      EXPECT_TRUE(GetKeyFromPresetName(key, r.names[i], r.table));
      EXPECT_STREQ(key, r.names[i]);
      EXPECT_TRUE(GetKeyFromPresetName(key, r.names[i]));
    }
    // A single null pair is only a separator. WebNamePair has two names, so its entries 2 and 3
    // must both be null.
    for (int end = 0; end < 2; ++end) {  // two separators end it
      EXPECT_EQ(r.table[i + end].displayName, nullptr);
      EXPECT_EQ(r.table[i + end].storedName, nullptr);
    }
  }

  // Filled first, to show that a failed lookup empties the key instead of leaving the earlier
  // text.
  strcpy(key, "left over");
  EXPECT_FALSE(GetKeyFromPresetName(key, "TV Secam"));
  EXPECT_STREQ(key, "");
  EXPECT_FALSE(GetKeyFromPresetName(key, "tv pal"));  // exact comparison
}

}  // namespace encode_codecpresets_test
