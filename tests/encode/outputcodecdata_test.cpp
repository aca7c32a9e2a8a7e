/*
 * Checks the codec data that the output settings derive for each type, and the component check
 * that decides whether those codecs can be had. The first tests only compute: they overwrite a
 * CodecData full of garbage and compare every field of interest. The later ones ask the current
 * LFFMPEGManager, which ScopedManager exchanges for one with hidden encoders or one that cannot
 * load. The hiding works through two globals, which have to be set before an encoder is looked up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/gen/process.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/videooutputsettings.h"

namespace encode_outputcodecdata_test {

namespace {

using CodecData = LVideoOutputSettings::tagCodecData;

// The table rows below fill these fields by position, so their order matters. A value-initialized
// Expected, all zero, describes the result for settings without codec data.
struct Expected {
  int type;
  bool has;
  int32_t video, sound;
  double crf;
  int32_t videoQuality, soundQuality, videoBitrate, soundBitrate, samplerate;
  int channels;
  bool aacHeader;
  int qtv;  // 0 none, 1 with start codes, 2 length-prefixed
};

// Floating-point values are compared exactly, since they are passed on and not calculated.
void ExpectCodecData(const CodecData& d, const Expected& e) {
  EXPECT_EQ(d.iVideoCodecId, e.video);
  EXPECT_EQ(d.iSoundCodecId, e.sound);
  EXPECT_EQ(d.dCRF, e.crf);
  EXPECT_EQ(d.iVideoQuality, e.videoQuality);
  EXPECT_EQ(d.iSoundQuality, e.soundQuality);
  EXPECT_EQ(d.iVideoBitrate, e.videoBitrate);
  EXPECT_EQ(d.iSoundBitrate, e.soundBitrate);
  EXPECT_EQ(d.iSamplerate, e.samplerate);
  EXPECT_EQ(d.nChannels, e.channels);
  EXPECT_EQ(d.bAACHeader, e.aacHeader);
  // Even where the type does not use it, the qtv part must have been cleared.
  if (e.qtv == 0) {
    EXPECT_EQ(d.qtv.codecType, 0u);
    EXPECT_EQ(d.qtv.quality, 0u);
    EXPECT_FALSE(d.qtv.bUseAverageBitrate);
    EXPECT_EQ(d.qtv.iAverageBitrate, 0);
    EXPECT_EQ(d.qtv.iMaxKeyFrameInterval, 0);
  } else {
    EXPECT_EQ(d.qtv.codecType, 0x61766331u);
    EXPECT_EQ(d.qtv.bStartCode, e.qtv == 1);
    EXPECT_EQ(d.qtv.quality, 768u);
    EXPECT_TRUE(d.qtv.bUseAverageBitrate);
    EXPECT_EQ(d.qtv.iAverageBitrate, 3072);
    EXPECT_FALSE(d.qtv.bUseKeyFrameInterval);
    EXPECT_EQ(d.qtv.iMaxKeyFrameInterval, 300);
  }
}

// Fills every byte with 0x5a, so a field that GetFFMPEGCodecData forgets to set shows up as
// 1515870810 in a 32-bit integer and not as a zero that happens to match.
CodecData Garbage() {
  CodecData d;
  memset(static_cast<void*>(&d), 0x5a, sizeof d);
  return d;
}

// Hides chosen encoders of the loaded FFmpeg.
const AVCodec* (*gRealFindEncoder)(AVCodecID) = nullptr;
// With both at AV_CODEC_ID_NONE no real encoder is hidden.
AVCodecID gHidden[2] = {AV_CODEC_ID_NONE, AV_CODEC_ID_NONE};
// Has the signature of avcodec_find_encoder, so it can take that function's place in a manager's
// table. gRealFindEncoder has to be set first, as every id that is not hidden is passed on to it.
const AVCodec* FindEncoderHiding(AVCodecID id) {
  if (id == gHidden[0] || id == gHidden[1]) return nullptr;
  return gRealFindEncoder(id);
}

// Makes its own manager the current one for as long as the object lives. The destructor body runs
// before the members are destroyed, so the old instance is back in place before this manager goes
// away.
class ScopedManager {
 public:
  explicit ScopedManager(LFFMPEGLibraryNames const& names) : manager(names) {
    old = LFFMPEGManager::ReplaceInstanceForTesting(&manager);
  }
  ~ScopedManager() { LFFMPEGManager::ReplaceInstanceForTesting(old); }
  // Public, so that a test can exchange single functions of the loaded library.
  LFFMPEGManager manager;

 private:
  LFFMPEGManager* old;
};

// Only the first name cannot be found. One missing library is enough for the manager to count as
// not loaded.
const LFFMPEGLibraryNames kNoFFmpeg = {{"libavutil.so.0-not-here", "libswscale.so.6", "libavcodec.so.59",
                                        "libavformat.so.59", "libswresample.so.4"}};

LVideoOutputSettings Settings(int type) {
  LVideoOutputSettings s(type, "VideoOutput");
  return s;
}

}  // namespace

TEST(VideoOutputCodecData, DefaultsOfEveryType) {
  const int MP3 = 0x15001, AAC = 0x15002;
  // One row per type, in the order of Expected. Types 7, 8, 11, 18 and the unknown -1 have no
  // codec data: the call returns false and leaves everything zero.
  const Expected rows[] = {
      {0, true, 28, MP3, 28.0, 0, 0, 0, 128, 44100, 2, false, 1},
      {1, true, 19, 0x15008, 0, 0, 0, 0, 128, 48000, 2, false, 0},
      {2, true, 2, 0x15000, 0, 0, 0, 0, 128, 48000, 0, false, 0},
      {3, true, 5, AAC, 0, 0, 0, 0, 10200, 0, 0, true, 0},
      {4, true, 28, AAC, 28.0, 0, 0, 0, 128, 0, 0, true, 2},
      {5, true, 28, AAC, 28.0, 0, 0, 0, 128, 0, 0, true, 2},
      {6, true, 28, AAC, 28.0, 0, 0, 0, 128, 44100, 0, true, 1},
      {7, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {8, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {9, true, 22, MP3, 0, 0, 0, 0, 32, 0, 0, false, 0},
      {10, true, 7, 0x13000, 0, 0, 0, 0, 8, 8000, 1, false, 0},
      {11, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {12, true, 25, 0x10000, 0, 0, 0, 0, 0, 48000, 2, false, 0},
      {13, true, 28, 65560, 28.0, 0, 0, 0, 0, 96000, 2, false, 1},
      {14, true, 28, AAC, 0, 0, 0, 0, 0, 22050, 0, false, 0},
      {15, true, 28, AAC, 28.0, 0, 0, 0, 128, 0, 0, true, 1},
      {16, true, 31, 86021, 0, 8, 8, 0, 0, 0, 0, false, 0},
      {17, true, 141, 86021, 0, 1, 8, 512, 0, 0, 0, false, 0},
      {18, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {-1, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
  };
  for (const Expected& e : rows) {
    SCOPED_TRACE(e.type);
    LVideoOutputSettings s = Settings(e.type);
    // Fresh garbage for each row, so no value can survive from the type before.
    CodecData d = Garbage();
    EXPECT_EQ(s.GetFFMPEGCodecData(d), e.has);
    ExpectCodecData(d, e);
    // Every codec the settings name is one the loaded FFmpeg knows by the stored number.
    if (d.iVideoCodecId) {
      // The settings hold stored codec numbers, which have to be translated before FFmpeg can use
      // them. 0 means no codec and is not looked up.
      EXPECT_NE(LFFMPEGCodecIdFromStored(d.iVideoCodecId), AV_CODEC_ID_NONE);
    }
    if (d.iSoundCodecId) {
      EXPECT_NE(LFFMPEGCodecIdFromStored(d.iSoundCodecId), AV_CODEC_ID_NONE);
    }
  }
}

TEST(VideoOutputCodecData, ValuesTheFormatFixes) {
  CodecData d;
  LVideoOutputSettings flv = Settings(6);
  flv.flv.iVideoCodec = LSTORED_CODEC_FLV1;
  flv.flv.dCRF = 23.0;
  ASSERT_TRUE(flv.GetFFMPEGCodecData(d));
  // FLV1 video brings MP3 at 22050 Hz in mono, and the CRF of 23 that was set is not passed on.
  EXPECT_EQ(d.iSoundCodecId, LSTORED_CODEC_MP3);
  EXPECT_EQ(d.iSamplerate, 22050);
  EXPECT_EQ(d.nChannels, 1);
  EXPECT_EQ(d.dCRF, 0.0);
  flv.flv.iVideoCodec = LSTORED_CODEC_H264;
  ASSERT_TRUE(flv.GetFFMPEGCodecData(d));
  EXPECT_EQ(d.iSoundCodecId, LSTORED_CODEC_AAC);
  EXPECT_EQ(d.iSamplerate, 44100);
  EXPECT_EQ(d.nChannels, 0);
  // The same settings with H.264 give the CRF back: it was left out of the result, not erased from
  // the settings.
  EXPECT_EQ(d.dCRF, 23.0);
  flv.flv.iVideoCodec = LSTORED_CODEC_MPEG4;
  ASSERT_TRUE(flv.GetFFMPEGCodecData(d));
  // Any other video codec in FLV, here MPEG-4, leaves the file without a sound codec.
  EXPECT_EQ(d.iSoundCodecId, 0);
  EXPECT_EQ(d.iSamplerate, 0);

  LVideoOutputSettings mp4 = Settings(4);
  mp4.mp4.bPSPMuxer = true;
  mp4.mp4.iVideoCodec = LSTORED_CODEC_MPEG4;
  ASSERT_TRUE(mp4.GetFFMPEGCodecData(d));
  // The PSP muxer fixes 24000 Hz only together with MPEG-4 video; with H.264 below the rate stays
  // 0.
  EXPECT_EQ(d.iSamplerate, 24000);
  EXPECT_EQ(d.dCRF, 0.0);
  mp4.mp4.iVideoCodec = LSTORED_CODEC_H264;
  ASSERT_TRUE(mp4.GetFFMPEGCodecData(d));
  EXPECT_EQ(d.iSamplerate, 0);
  EXPECT_EQ(d.dCRF, 28.0);

  LVideoOutputSettings avi = Settings(0);
  // Indexed by avi.ffmpeg.iType; the last type names no codec. Only H.264, at index 2, takes the
  // CRF.
  const int32_t aviCodecs[] = {LSTORED_CODEC_MPEG4, LSTORED_CODEC_HUFFYUV, LSTORED_CODEC_H264, 0};
  for (int t = 0; t < 4; ++t) {
    avi.avi.ffmpeg.iType = t;
    ASSERT_TRUE(avi.GetFFMPEGCodecData(d));
    EXPECT_EQ(d.iVideoCodecId, aviCodecs[t]);
    EXPECT_EQ(d.dCRF, t == 2 ? 28.0 : 0.0);
  }
  avi.avi.iType = 1;
  // The garbage shows that a refusal clears the result and does not just leave it alone.
  d = Garbage();
  EXPECT_FALSE(avi.GetFFMPEGCodecData(d));
  ExpectCodecData(d, Expected{});

  // M2TS takes its CRF whatever the codec; MKV only for H.264.
  LVideoOutputSettings m2ts = Settings(13);
  m2ts.m2ts.iVideoCodec = LSTORED_CODEC_MPEG2VIDEO;
  ASSERT_TRUE(m2ts.GetFFMPEGCodecData(d));
  EXPECT_EQ(d.dCRF, 28.0);
  LVideoOutputSettings mkv = Settings(15);
  mkv.mkv.iVideoCodec = LSTORED_CODEC_MPEG4;
  ASSERT_TRUE(mkv.GetFFMPEGCodecData(d));
  EXPECT_EQ(d.dCRF, 0.0);
}

// ---- the component check

TEST(VideoOutputComponents, CheckWithTheSystemsFFmpeg) {
  LProcessInterfaceVoid process;
  // Everything below depends on the system's FFmpeg, so the test stops here if it did not load.
  ASSERT_TRUE(LFFMPEGManager::Get()->IsLoaded());
  // A result of 0 passes and 2 refuses. Types 7, 8, 11 and 18 have no codec data and are refused,
  // yet -1, which has none either, passes.
  struct Row {
    int type;
    LProcessResult result;
  };
  // MP4/MOV/MKV: AAC; AVI, SWF: MP3; DV: PCM; M2TS: Blu-ray PCM.
  for (Row r : {Row{-1, 0}, Row{0, 0}, Row{1, 0}, Row{2, 0}, Row{4, 0}, Row{5, 0}, Row{6, 0}, Row{9, 0},
                Row{12, 0}, Row{13, 0}, Row{15, 0}, Row{16, 0}, Row{17, 0}, Row{7, 2}, Row{8, 2}, Row{11, 2},
                Row{18, 2}}) {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(LVideoOutputSettings::Process(process, Settings(r.type)), r.result);
  }
  LVideoOutputSettings avi = Settings(0);
  avi.avi.ffmpeg.iType = 0;
  EXPECT_EQ(LVideoOutputSettings::Process(process, avi), 0);

  // Nothing here encodes AMR-NB, even with FFmpeg present.
  LVideoOutputSettings gp3 = Settings(3);
  gp3.gp3.iSoundCodec = LSTORED_CODEC_AMR_NB;
  // The sound codec alone decides here: the same settings pass with AAC just below.
  EXPECT_EQ(LVideoOutputSettings::Process(process, gp3), 2);
  gp3.gp3.iSoundCodec = LSTORED_CODEC_AAC;
  EXPECT_EQ(LVideoOutputSettings::Process(process, gp3), 0);

  LVideoOutputSettings m2ts = Settings(13);
  m2ts.m2ts.iAudioCodec = LSTORED_CODEC_AC3;
  EXPECT_EQ(LVideoOutputSettings::Process(process, m2ts), 0);
}

TEST(VideoOutputComponents, ComponentsAreTheirCodecs) {
  LProcessInterfaceVoid process;
  char path[260];
  // Old component names that all lead to the one library holding the codecs, so the path is its
  // name and not a file of their own.
  for (const char* name : {"ffmpeg19", "ac3enc", "aacdec3", "a52dec3"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LVideoOutputGetComponentPath(process, name, path));
    EXPECT_STREQ(path, "libavcodec.so.59");
  }
  // Whether AMR-NB can be decoded depends on how FFmpeg was built, so the answer is compared with
  // FFmpeg's own and not with a fixed value.
  EXPECT_EQ(LVideoOutputGetComponentPath(process, "amrdec2", path),
            LFF_avcodec_find_decoder(AV_CODEC_ID_AMR_NB) != nullptr);
  EXPECT_TRUE(LVideoOutputGetComponentPath(process, "mp3el_dylib", path));
  EXPECT_STREQ(path, "libmp3lame.so.0");
  EXPECT_FALSE(LVideoOutputGetComponentPath(process, "no-such-component", path));
  // An unknown name also empties the path, which still held the LAME library from the call before.
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(LVideoOutputGetComponentPath(process, nullptr, path));
}

TEST(VideoOutputComponents, CheckWhenACodecIsAbsent) {
  LProcessInterfaceVoid process;
  // A second manager on the same libraries. The exchanged function sits in its table only, so the
  // regular instance is unchanged when the test ends.
  ScopedManager hiding(gFFMPEGSystemLibraries);
  ASSERT_TRUE(hiding.manager.IsLoaded());
  // The real function must be saved before the next line replaces it. The other way round,
  // FindEncoderHiding would call itself without end.
  gRealFindEncoder = hiding.manager.fn.avcodec_find_encoder;
  hiding.manager.fn.avcodec_find_encoder = FindEncoderHiding;
  gHidden[0] = AV_CODEC_ID_MP3;
  gHidden[1] = AV_CODEC_ID_AC3;
  // Confirms that the hiding works; otherwise the checks below would find the real MP3 encoder and
  // prove nothing.
  ASSERT_FALSE(LIsFFMPEGEncoderInstalled(LSTORED_CODEC_MP3));

  // MP3 falls back on LAME, which loads here.
  EXPECT_EQ(LVideoOutputSettings::Process(process, Settings(9)), 0);
  // AC-3 falls back on "ac3enc", which is FFmpeg's AC-3 encoder: missing too.
  LVideoOutputSettings m2ts = Settings(13);
  m2ts.m2ts.iAudioCodec = LSTORED_CODEC_AC3;
  EXPECT_EQ(LVideoOutputSettings::Process(process, m2ts), 2);
  char path[260];
  EXPECT_FALSE(LVideoOutputGetComponentPath(process, "ac3enc", path));
  // Decoders are not hidden.
  EXPECT_TRUE(LVideoOutputGetComponentPath(process, "a52dec3", path));
  // Other sound codecs need nothing more.
  EXPECT_EQ(LVideoOutputSettings::Process(process, Settings(4)), 0);
}

TEST(VideoOutputComponents, CheckWithoutFFmpeg) {
  LProcessInterfaceVoid process;
  ScopedManager missing(kNoFFmpeg);
  ASSERT_FALSE(missing.manager.IsLoaded());
  // Types whose default codecs come from FFmpeg, so each is refused once it cannot load.
  for (int type : {2, 4, 9, 12, 13, 16, 17}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(LVideoOutputSettings::Process(process, Settings(type)), 2);
  }
  LVideoOutputSettings avi = Settings(0);
  EXPECT_EQ(LVideoOutputSettings::Process(process, avi), 0);  // own multiplexer
  avi.avi.ffmpeg.iType = 1;
  // Type 1 is HuffYUV, which needs FFmpeg, whereas the default H.264 setting just above passes.
  EXPECT_EQ(LVideoOutputSettings::Process(process, avi), 2);
  avi.avi.iType = 1;
  // With avi.iType 1 there is no codec data, so no codec can be missing.
  EXPECT_EQ(LVideoOutputSettings::Process(process, avi), 0);  // asks for nothing
  EXPECT_EQ(LVideoOutputSettings::Process(process, Settings(-1)), 0);
  char path[260];
  EXPECT_FALSE(LVideoOutputGetComponentPath(process, "aacdec3", path));
  EXPECT_STREQ(path, "");
}

TEST(VideoOutputComponents, StatusText) { EXPECT_STREQ(kLVideoOutputComponentCheckStatus, "Installing components..."); }

}  // namespace encode_outputcodecdata_test
