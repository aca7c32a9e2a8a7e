// The LAME binding, the MP3 settings and how the sink configures LAME.
#include "sound/mp3encode.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/gen/settings.h"

namespace sound_mp3encode_test {

TEST(Mp3EncodeSettings, ReadsStoreWithDefaultsAndMinimumRule) {
  {
    // Settings are read when the object is built, so this one shows the defaults, and the stored
    // values below need a new object to be seen.
    LMp3EncodeSettings s;
    EXPECT_TRUE(s.bConstantBitRate);
    EXPECT_EQ(s.nCBRBitRate, 160);
    EXPECT_TRUE(s.bHighQuality);
    EXPECT_EQ(s.nVBRMinBitRate, 32);
    EXPECT_EQ(s.nVBRMaxBitRate, 320);
    EXPECT_EQ(s.nVBRQuality, 4);
    EXPECT_FALSE(s.bErrorProtection);
    EXPECT_EQ(s.nChannelMode, 0);
  }
  LUserSettingSet<bool>("MP3Encoder", "ConstantBitRate", false);
  LUserSettingSet<int>("MP3Encoder", "CBRBitRate", 96);
  LUserSettingSet<bool>("MP3Encoder", "HighQuality", false);
  LUserSettingSet<int>("MP3Encoder", "VBRMinBitRate", 8);
  LUserSettingSet<int>("MP3Encoder", "VBRMaxBitRate", 192);
  LUserSettingSet<int>("MP3Encoder", "VBRQuality", 7);
  LUserSettingSet<bool>("MP3Encoder", "ErrorProtection", true);
  LUserSettingSet<int>("MP3Encoder", "ChannelMode", 2);
  LMp3EncodeSettings s;
  EXPECT_FALSE(s.bConstantBitRate);
  EXPECT_EQ(s.nCBRBitRate, 96);
  EXPECT_FALSE(s.bHighQuality);
  EXPECT_EQ(s.nVBRMinBitRate, 32);  // a maximum above 160 needs MPEG-1 rates
  EXPECT_EQ(s.nVBRMaxBitRate, 192);
  EXPECT_EQ(s.nVBRQuality, 7);
  EXPECT_TRUE(s.bErrorProtection);
  EXPECT_EQ(s.nChannelMode, 2);
  // 160 itself is still allowed with low minimums, so the stored 8 comes through this time.
  LUserSettingSet<int>("MP3Encoder", "VBRMaxBitRate", 160);
  EXPECT_EQ(LMp3EncodeSettings().nVBRMinBitRate, 8);
}

TEST(Mp3EncodeSettings, TargetWithoutMp3StreamKeepsStoredSettings) {
  char path[512];
  snprintf(path, sizeof(path), "%s/old.MP3", getenv("HOME"));
  FILE* f = fopen(path, "wb");
  ASSERT_TRUE(f);
  fputs("not really mp3", f);
  // Closed first, so that the text is on disk when the settings look into the file. The file
  // exists and has an MP3 extension, yet the stored 112 must win.
  fclose(f);
  LUserSettingSet<int>("MP3Encoder", "CBRBitRate", 112);
  EXPECT_EQ(LMp3EncodeSettings(path).nCBRBitRate, 112);
  LMp3EncodeSettings s;
  EXPECT_FALSE(s.ReadFromMP3File(path));
}

TEST(Mp3EncodeSettings, CorrectSampleRate) {
  // Both helpers set only the rate fields that the case depends on and leave the rest as
  // constructed.
  auto cbr = [](int kbps) {
    LMp3EncodeSettings s;
    s.bConstantBitRate = true;
    s.nCBRBitRate = static_cast<uint16_t>(kbps);
    return s;
  };
  auto vbr = [](int lo, int hi) {
    LMp3EncodeSettings s;
    s.bConstantBitRate = false;
    s.nVBRMinBitRate = static_cast<uint16_t>(lo);
    s.nVBRMaxBitRate = static_cast<uint16_t>(hi);
    return s;
  };
  // MPEG-2 Layer III ends at 160 kbit/s, so 192 forces the sample rate up. In the next case 8
  // kbit/s does not exist in MPEG-1, which forces it down.
  EXPECT_EQ(LMp3CorrectSampleRate(cbr(192), 22050), 44100);
  EXPECT_EQ(LMp3CorrectSampleRate(vbr(8, 128), 44100), 22050);
  EXPECT_EQ(LMp3CorrectSampleRate(vbr(32, 128), 96000), 48000);
  EXPECT_EQ(LMp3CorrectSampleRate(vbr(32, 128), 12000), 11025);
  EXPECT_EQ(LMp3CorrectSampleRate(cbr(128), 12000), 22050);
  // 46000 is 1900 away from 44100 and 2000 from 48000, and goes to the nearer. Below the lowest
  // MP3 rate, 5000 is raised to 8000.
  EXPECT_EQ(LMp3CorrectSampleRate(cbr(64), 46000), 44100);
  EXPECT_EQ(LMp3CorrectSampleRate(cbr(64), 5000), 8000);
}

TEST(Mp3EncodeSink, ConfiguresLame) {
  LMp3EncodeSettings s;
  s.nCBRBitRate = 64;
  {
    LMp3EncodeSinkDLL mono(nullptr, s, 44100, 1);
    ASSERT_FALSE(mono.bFailed);
    // 1411.2 kbit/s is 44100 Hz times 16 bits times two channels, and over 128 it gives a ratio of
    // 11.025. One channel has 705.6 kbit/s, and 705.6 / 11.025 is the 64 that was set.
    auto& l = mono.encoder.lame;
    // 128 and the ratio 1411.2 / 128 go in; LAME takes the ratio for one channel.
    EXPECT_EQ(l.lame_get_brate(mono.encoder.pContext), 64);
    EXPECT_EQ(l.lame_get_num_channels(mono.encoder.pContext), 1);
    EXPECT_EQ(l.lame_get_mode(mono.encoder.pContext), MONO);
    EXPECT_EQ(l.lame_get_quality(mono.encoder.pContext), 2);
  }
  s.nChannelMode = 2;
  {
    LMp3EncodeSinkDLL ms(nullptr, s, 44100, 2);
    ASSERT_FALSE(ms.bFailed);
    // No mode set: LAME's own joint stereo, which takes the forced mid/side.
    EXPECT_EQ(ms.encoder.lame.lame_get_mode(ms.encoder.pContext), JOINT_STEREO);
    // With two channels the bit rate reaches LAME as set, without the doubling seen for mono.
    EXPECT_EQ(ms.encoder.lame.lame_get_brate(ms.encoder.pContext), 64);
  }
  // A mode other than the 0 and 2 used above ends as plain stereo with no forced mid/side. Turning
  // high quality off moves LAME's quality from 2 to 5, where a larger number means faster and
  // coarser.
  s.nChannelMode = 7;
  s.bHighQuality = false;
  {
    LMp3EncodeSinkDLL st(nullptr, s, 44100, 6);  // six channels reach LAME as stereo
    ASSERT_FALSE(st.bFailed);
    EXPECT_EQ(st.encoder.lame.lame_get_mode(st.encoder.pContext), STEREO);
    EXPECT_EQ(st.encoder.lame.lame_get_force_ms(st.encoder.pContext), 0);
    EXPECT_EQ(st.encoder.lame.lame_get_num_channels(st.encoder.pContext), 2);
    EXPECT_EQ(st.encoder.lame.lame_get_quality(st.encoder.pContext), 5);
  }
}

TEST(Mp3EncodeSink, CloseTwiceAndFileOutput) {
  char path[512];
  snprintf(path, sizeof(path), "%s/out.mp3", getenv("HOME"));
  LMp3EncodeSettings s;
  LMp3EncodeSinkDLL sink(path, s, 48000, 2);
  ASSERT_FALSE(sink.bFailed);
  // One second of stereo: 48000 frames, 96000 ints.
  std::vector<int> silence(2 * 48000, 0);
  sink.Write(silence.data(), 48000);
  sink.Close();
  sink.Close();  // LAME is finished once
  EXPECT_EQ(sink.encoder.pContext, nullptr);
  EXPECT_EQ(sink.GetOutputSize(), 0u);  // the bytes went to the file
  FILE* f = fopen(path, "rb");
  ASSERT_TRUE(f);
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fclose(f);
  // One second at the default constant 160 kbit/s is 20000 bytes. A frame at 48 kHz takes 480
  // bytes, so the margin allows about six frames for encoder delay, padding and the tag.
  EXPECT_NEAR(static_cast<double>(size), 160000.0 / 8, 3000);
}

}  // namespace sound_mp3encode_test
