/*
 * Checks the FFmpeg reader against small media files that the suite encodes itself, so the right
 * answer for a frame or a stretch of sound is known in advance. SetUpTestSuite makes five shared
 * files once; a Reader then opens a file, asks for its sources and calls Init, in that order.
 * Frames are recognised by the luma at their centre, compared with LTestFrameLuma, and sound by
 * its length and peak. Later tests damage a copy of a file, read one from memory, or take video
 * packets without decoding them. The shared files are read by the tests and not written.
 */
#include "encode/ffmpegsource.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "tests/encode/mediafile_maker.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace encode_ffmpegsource_test {

namespace {

std::string TempPath(const char* name) { return tavio_test::HomeFolder() + "/" + name; }

// One manager with the two kinds of reference the sources hold.
struct Reader {
  // Not deleted here: the counted references keep the manager alive. Members are destroyed in
  // reverse order, so the sound and video sources go before vref and sref.
  LFFMPEGSourceManager* m;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> vref;
  LCountedPtr<LFFMPEGSourceManagerBase> sref;
  LVideoSource video;
  LSoundSource sound;
  LProcessInterfaceVoid pi;

  Reader() : m(new LFFMPEGSourceManager), vref(m) {
    // vref and sref are built from the same raw pointer, so the count is raised by hand to give
    // the second one a reference of its own.
    ++m->nRefCount;
    sref = LCountedPtr<LFFMPEGSourceManagerBase>(m);
  }

  // Opens what the file has, as the opener does; Init's result.
  bool OpenAll(const std::string& path, bool withVideo = true, bool withSound = true) {
    if (!m->Open(path.c_str())) return false;
    return Start(withVideo, withSound);
  }
  // Requests the sources first and calls Init last. It stands apart from OpenAll so that a test
  // which opened its data from memory can join here. The video source is requested even when the
  // file has no video; HasVideo tells the difference afterwards.
  bool Start(bool withVideo, bool withSound) {
    if (withVideo) video = m->GetVideoSource(vref);
    char component[260];
    // A file without a sound stream leaves sound as it was constructed, which is why ReadToTheEnd
    // looks at pBucket before using it.
    if (withSound && m->GetSoundStreamComponent(-1, component)) sound = m->GetSoundSource(sref, -1);
    return m->Init();
  }
  bool HasVideo() const { return !video->Error(); }
  bool HasSound() const { return sound->IsUsable() && sound->GetEndSample() >= 0 && m->pBucket != nullptr; }
};

// The offset counts rows in nWidthBytes, which may exceed the visible width, and takes one byte
// per pixel. For a 160 x 120 picture it is 60 * nWidthBytes + 80.
uint8_t LumaAtCentre(LVideoFrame const& f) {
  const LImageFormat& imf = f.imb.imf;
  return f.imb.GetData()[static_cast<size_t>(imf.iHeight / 2) * imf.nWidthBytes + imf.iWidth / 2];
}

// Reads the sound until its end: all samples, interleaved.
std::vector<int> ReadAllSound(Reader& r, int block = 1024) {
  std::vector<int> all;
  std::vector<int> buf(static_cast<size_t>(block) * r.sound->nChannels);
  for (int guard = 0; guard < 10000; ++guard) {
    // The end is asked for again on each pass, so it may still move while reading. With 88200
    // samples and blocks of 1024, 86 full blocks are followed by one of 136.
    int avail = r.sound->GetEndSample() - r.sound->GetPositionSample();
    if (avail <= 0) break;
    int n = avail < block ? avail : block;
    r.sound->Read(buf.data(), n);
    // Positions count samples per channel while the buffer is interleaved, so n samples are n *
    // nChannels values.
    all.insert(all.end(), buf.begin(), buf.begin() + n * r.sound->nChannels);
  }
  return all;
}

class FFMPEGSourceTest : public ::testing::Test {
 protected:
  static std::string avMkv, avMp4, soundOnly, videoOnly, lateSound;

  // Runs once, before the first test. The order of assignments matters because specs are changed
  // and reused: the MP4 file inherits the MPEG-4 video set for the Matroska one, and late starts
  // as a copy of the MP4 spec.
  static void SetUpTestSuite() {
    std::string dir = (std::filesystem::temp_directory_path() / "tavio-reader-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    char* d = mkdtemp(dir.data());
    ASSERT_NE(d, nullptr);
    base = d;
    LTestMediaSpec spec;
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.soundCodec = AV_CODEC_ID_MP2;
    avMkv = base + "/av.mkv";
    std::string err;
    ASSERT_TRUE(LTestMakeMediaFile(avMkv, spec, &err)) << err;
    spec.container = "mp4";
    spec.soundCodec = AV_CODEC_ID_AAC;
    avMp4 = base + "/av.mp4";
    ASSERT_TRUE(LTestMakeMediaFile(avMp4, spec, &err)) << err;
    LTestMediaSpec s;
    s.soundCodec = AV_CODEC_ID_MP2;
    soundOnly = base + "/sound.mkv";
    ASSERT_TRUE(LTestMakeMediaFile(soundOnly, s, &err)) << err;
    LTestMediaSpec v;
    v.container = "avi";
    v.videoCodec = AV_CODEC_ID_MPEG4;
    videoOnly = base + "/video.avi";
    ASSERT_TRUE(LTestMakeMediaFile(videoOnly, v, &err)) << err;
    LTestMediaSpec late = spec;
    late.container = "matroska";
    late.soundCodec = AV_CODEC_ID_MP2;
    // One second of sound that starts at one second ends at 2 s, level with 20 frames at 10 per
    // second.
    late.soundStartMs = 1000;
    late.soundMs = 1000;
    lateSound = base + "/late.mkv";
    ASSERT_TRUE(LTestMakeMediaFile(lateSound, late, &err)) << err;
  }
  static void TearDownTestSuite() {
    // rmdir removes a directory only when it is empty, so the files go first.
    for (auto* p : {&avMkv, &avMp4, &soundOnly, &videoOnly, &lateSound}) unlink(p->c_str());
    rmdir(base.c_str());
  }
  static std::string base;
};

std::string FFMPEGSourceTest::base, FFMPEGSourceTest::avMkv, FFMPEGSourceTest::avMp4, FFMPEGSourceTest::soundOnly,
    FFMPEGSourceTest::videoOnly, FFMPEGSourceTest::lateSound;

TEST_F(FFMPEGSourceTest, FindsTheStreamsThatAreThere) {
  struct Case {
    const std::string* path;
    bool video;
    bool sound;
  } cases[] = {{&avMkv, true, true}, {&avMp4, true, true}, {&soundOnly, false, true}, {&videoOnly, true, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(*c.path);
    Reader r;
    ASSERT_TRUE(r.OpenAll(*c.path));
    EXPECT_EQ(r.HasVideo(), c.video);
    EXPECT_EQ(r.m->pBucket != nullptr, c.sound);
    EXPECT_NEAR(static_cast<double>(r.m->iDurationMs), 2000, 150);
    if (c.video) {
      LVideoFormat const& vf = r.video->GetFormat();
      EXPECT_EQ(vf.iWidth, 160);
      EXPECT_EQ(vf.iHeight, 120);
      EXPECT_EQ(vf.pf, PF_YUV420P);
      // Some containers give the average rate: 20 frames over 1.9 s.
      EXPECT_NEAR(vf.fps, 10.0, 0.6);
      EXPECT_EQ(r.m->GetVideoRotationAngle(), 0);
    }
    if (c.sound) {
      EXPECT_EQ(r.sound->iRate, 44100);
      EXPECT_EQ(r.sound->nChannels, 2);
    }
  }
}

TEST_F(FFMPEGSourceTest, RefusesWhatItCannotRead) {
  Reader r;
  EXPECT_FALSE(r.m->Open(TempPath("missing.mp4").c_str()));
  std::string text = TempPath("notes.mkv");
  FILE* f = fopen(text.c_str(), "w");
  fputs("just some text, not a media file at all\n", f);
  fclose(f);
  EXPECT_FALSE(r.m->Open(text.c_str()));
  // Refused by name: no files with these names are created here.
  for (const char* name : {"a.XRQ", "b.jp2", "c.tif"}) EXPECT_FALSE(LFFMPEGSourceManagerVideoBase::IsFileSupported(name));
  // A .ram playlist is text; a RealMedia file starts with ".RMF".
  std::string ram = TempPath("list.ram");
  f = fopen(ram.c_str(), "w");
  fputs("http://example.invalid/x.rm\n", f);
  fclose(f);
  EXPECT_FALSE(LFFMPEGSourceManagerVideoBase::IsFileSupported(ram.c_str()));
  // Mode "w" empties the file, so the name stays the same and the different answer can come from
  // the content alone.
  f = fopen(ram.c_str(), "w");
  fputs(".RMF", f);
  fclose(f);
  EXPECT_TRUE(LFFMPEGSourceManagerVideoBase::IsFileSupported(ram.c_str()));
  // Open twice is refused.
  Reader twice;
  ASSERT_TRUE(twice.m->Open(avMkv.c_str()));
  EXPECT_FALSE(twice.m->Open(avMkv.c_str()));
}

TEST_F(FFMPEGSourceTest, DecodesFramesInOrderWithTheirTimes) {
  for (const std::string* path : {&avMkv, &videoOnly}) {
    SCOPED_TRACE(*path);
    Reader r;
    ASSERT_TRUE(r.OpenAll(*path, true, false));
    std::vector<int> times;
    LVideoFrame frame;
    while (r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      ASSERT_TRUE(frame.imb.IsValid());
      // times.size() is the number of the frame just read, because its time is appended
      // afterwards. Frame 3, for example, should show 16 + 111 = 127.
      EXPECT_NEAR(LumaAtCentre(frame), LTestFrameLuma(static_cast<int>(times.size())), 3);
      times.push_back(frame.iTime);
      // Stops the loop if the reader keeps giving frames without reaching an end.
      ASSERT_LT(times.size(), 100u);
    }
    ASSERT_EQ(times.size(), 20u);
    // The muxer may start the video a few ms after the container.
    EXPECT_LT(times[0], 20);
    // At 10 frames per second the steps are exactly 100 ms. They are measured from the first
    // frame, so a small start offset does no harm.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], times[0] + static_cast<int>(i) * 100);
    EXPECT_TRUE(r.video.IsEnd());
    EXPECT_EQ(r.video->GetPosition(), times.back());
  }
}

TEST_F(FFMPEGSourceTest, FrameKeepsItsPictureAcrossLaterDecodes) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(avMkv, true, false));
  LVideoFrame first, second;
  ASSERT_TRUE(r.video.ReadFrame(r.pi, first, LFFMPEG_TIMEOUT_UNLIMITED));
  // Frame 0 has luma 16 and frame 5, the last one read below, has 16 + 185 = 201, so a picture
  // buffer reused by the decoder would show clearly.
  uint8_t before = LumaAtCentre(first);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(r.video.ReadFrame(r.pi, second, LFFMPEG_TIMEOUT_UNLIMITED));
  EXPECT_EQ(LumaAtCentre(first), before);
  EXPECT_NE(LumaAtCentre(second), before);
  // The frame also keeps the reader: dropping everything else leaves it readable.
  r.video.Close();
  r.vref.reset();
  r.sref.reset();
  EXPECT_EQ(LumaAtCentre(first), before);
}

TEST_F(FFMPEGSourceTest, ReadsSoundInBlocksAtTheProgramScale) {
  for (const std::string* path : {&avMkv, &avMp4, &soundOnly}) {
    SCOPED_TRACE(*path);
    Reader r;
    ASSERT_TRUE(r.OpenAll(*path, false, true));
    std::vector<int> all = ReadAllSound(r, 1000);
    // Two channels are interleaved, and two seconds at 44100 Hz make 88200 samples for each.
    size_t frames = all.size() / 2;
    // Encoder priming and padding add at most a few packets.
    EXPECT_GE(frames, 88200u - 2048);
    EXPECT_LE(frames, 88200u + 4096);
    // The tone swings both ways, so absolute values are compared. The tolerance below accepts
    // peaks from about 222800 to 301500.
    int peak = 0;
    for (int v : all) peak = std::max(peak, std::abs(v));
    // A half-scale tone: 2^18, give or take the codec.
    EXPECT_NEAR(peak, 262144, 262144 * 0.15);
    EXPECT_EQ(r.sound->GetPositionSample(), static_cast<int32_t>(frames));
  }
}

TEST_F(FFMPEGSourceTest, VideoAndSoundReadTogether) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(avMkv));
  LVideoFrame frame;
  std::vector<int> buf(4410 * 2);
  int frames = 0, soundFrames = 0;
  // One pass takes one frame, 100 ms, and up to 4410 samples, also 100 ms, so both streams advance
  // at the same pace. The loop ends on a pass in which neither gave anything.
  for (int guard = 0; guard < 200; ++guard) {
    bool any = false;
    if (r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      ++frames;
      any = true;
    }
    int avail = r.sound->GetEndSample() - r.sound->GetPositionSample();
    if (avail > 0) {
      int n = avail < 4410 ? avail : 4410;
      r.sound->Read(buf.data(), n);
      soundFrames += n;
      any = true;
    }
    if (!any) break;
  }
  EXPECT_EQ(frames, 20);
  EXPECT_NEAR(soundFrames, 88200, 4096);
  EXPECT_TRUE(r.m->IsEnd());
}

TEST_F(FFMPEGSourceTest, SoundStartingAfterVideoIsPaddedWithSilence) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(lateSound));
  std::vector<int> all = ReadAllSound(r, 441);
  ASSERT_GT(all.size(), 2u * 44100);
  // An index into interleaved values; it is halved below to give a position per channel.
  size_t firstSound = 0;
  while (firstSound < all.size() && all[firstSound] == 0) ++firstSound;
  // One second of silence, then the tone (whose first sample may be 0 itself).
  EXPECT_NEAR(static_cast<double>(firstSound / 2), 44100, 1200);
  EXPECT_NEAR(static_cast<double>(all.size() / 2), 88200, 4096);
}

TEST_F(FFMPEGSourceTest, SilenceBeforeLateSoundStopsAtAMinute) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(lateSound));
  AVStream* st = r.m->pFormatContext->streams[r.m->iSoundStream];
  struct Case {
    int startSeconds;
    int32_t silence;  // interleaved samples
  } cases[] = {{2, 2 * 44100 * 2}, {90, 60 * 44100 * 2}};
  for (auto const& c : cases) {
    // Both fields are put back so that each case starts as if no sound packet had been handled
    // yet.
    r.m->bFirstSoundPacketHandled = false;
    r.m->iSilenceToInsert = 0;
    AVPacket p{};
    LFF_av_init_packet(&p);
    // Packet times are in the stream's own time base, so the start is converted from milliseconds.
    p.pts = p.dts = av_rescale_q(c.startSeconds * 1000LL, AVRational{1, 1000}, st->time_base);
    r.m->SetAudioTimePosition(p);
    // 2 s gives 2 * 44100 * 2 = 176400 values; 90 s is cut to 60 s, which gives 5292000.
    EXPECT_EQ(r.m->iSilenceToInsert, c.silence);
  }
}

TEST_F(FFMPEGSourceTest, SeeksToKeyFramesAndInBetween) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(avMp4));
  LVideoFrame frame;
  ASSERT_TRUE(r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED));
  ASSERT_EQ(frame.iTime, 0);
  // Key frames every second; the others are reached by decoding up to them.
  // (The MP4 muxer's edit list leaves 19 of the 20 frames visible.)
  for (int ms : {1000, 1500, 300, 1800, 0, 700, 1200}) {
    SCOPED_TRACE(ms);
    // The times jump forwards and backwards in one open file, so state left over from one seek
    // would spoil the next. With key frames at 0 and 1000, reaching 1500 means decoding from 1000
    // and passing over five frames.
    ASSERT_TRUE(r.video.Seek(ms));
    ASSERT_TRUE(r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED));
    EXPECT_EQ(frame.iTime, ms);
    // The frame number is ms / 100: 1500 is frame 15, with luma 16 + 555 % 200 = 171.
    EXPECT_NEAR(LumaAtCentre(frame), LTestFrameLuma(ms / 100), 3);
    // A video seek moves the manager's sound position too: 1500 ms becomes sample 66150.
    EXPECT_EQ(r.m->iSoundPosition, static_cast<int64_t>(ms) * 44100 / 1000);
    // The next frame follows on.
    if (ms < 1800) {
      // Not done for 1800, the last of the 19 visible frames, which has no follower.
      ASSERT_TRUE(r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED));
      EXPECT_EQ(frame.iTime, ms + 100);
    }
  }
  // Sound after a seek is the sound of that time: the block read at 1.5 s
  // continues the tone's phase there.
  ASSERT_TRUE(r.video.Seek(1500));
  ASSERT_GT(r.sound->GetEndSample() - r.sound->GetPositionSample(), 441);
  // 441 samples are 10 ms, more than four periods of the 440 Hz tone, so the block contains peaks
  // wherever in the phase it starts.
  std::vector<int> buf(441 * 2);
  r.sound->Read(buf.data(), 441);
  int peak = 0;
  for (int v : buf) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 100000);
}

TEST_F(FFMPEGSourceTest, ReportsTheRecordedRotation) {
  struct Case {
    double matrixDegrees;  // clockwise, as the writer sets the matrix
    int angle;
  } cases[] = {{90, 90}, {180, 180}, {-90, 270}, {45, 0}};
  // A negative quarter turn comes back as its positive equal, -90 as 270. An angle that is no
  // quarter turn, such as 45, is reported as 0.
  for (auto const& c : cases) {
    SCOPED_TRACE(c.matrixDegrees);
    LTestMediaSpec spec;
    spec.container = "mp4";
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.frames = 2;
    spec.rotation = c.matrixDegrees;
    std::string path = TempPath("rotated.mp4");
    ASSERT_TRUE(LTestMakeMediaFile(path, spec));
    Reader r;
    ASSERT_TRUE(r.OpenAll(path, true, false));
    EXPECT_EQ(r.m->GetVideoRotationAngle(), c.angle);
  }
}

// The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
// vector, which the size check in the damage test would catch.
std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, std::vector<char> const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads everything a damaged file gives; the reads must end.
void ReadToTheEnd(Reader& r, int* frames, size_t* samples) {
  // Takes one frame and up to 1024 samples per pass, and returns on a pass that gives neither. An
  // undamaged file needs about 87 passes for its 88200 samples, so 500 leaves ample room. The
  // counts restart at zero on each call.
  LVideoFrame frame;
  std::vector<int> buf(1024 * 2);
  *frames = 0;
  *samples = 0;
  for (int guard = 0; guard < 500; ++guard) {
    bool any = false;
    // A damaged file may open without usable video, so the source is asked first.
    if (r.HasVideo() && r.video.ReadFrame(r.pi, frame, LFFMPEG_TIMEOUT_UNLIMITED)) {
      ++*frames;
      any = true;
    }
    if (r.m->pBucket) {
      int avail = r.sound->GetEndSample() - r.sound->GetPositionSample();
      if (avail > 0) {
        int n = avail < 1024 ? avail : 1024;
        r.sound->Read(buf.data(), n);
        *samples += static_cast<size_t>(n);
        any = true;
      }
    }
    if (!any) return;
  }
  ADD_FAILURE() << "reading did not end";
}

TEST_F(FFMPEGSourceTest, DamagedFilesEndWithoutCrashOrHang) {
  std::vector<char> good = ReadBytes(avMkv);
  ASSERT_GT(good.size(), 1000u);
  struct Case {
    const char* name;
    size_t keep;        // bytes kept from the start
    size_t garbageAt;   // where garbage overwrites, 0 for none
    size_t garbageLen;
  } cases[] = {
      {"half.mkv", good.size() / 2, 0, 0},
      {"header.mkv", 200, 0, 0},
      {"garbage.mkv", good.size(), good.size() / 3, good.size() / 4},
      {"garbage-early.mkv", good.size(), 300, 2000},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
    // A fixed seed gives the same garbage on each run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, and the byte comes from bits 16 to 23 because the lowest bits
    // of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (size_t i = 0; i < c.garbageLen && c.garbageAt + i < bytes.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[c.garbageAt + i] = static_cast<char>(seed >> 16);
    }
    std::string path = TempPath(c.name);
    WriteBytes(path, bytes);
    Reader r;
    if (!r.OpenAll(path)) continue;  // a clear failure is fine
    int frames = 0;
    size_t samples = 0;
    ReadToTheEnd(r, &frames, &samples);
    // Damage may lose data but must not add any, so the limits are those of the whole file, with
    // some slack for sound.
    EXPECT_LE(frames, 20);
    EXPECT_LE(samples, 88200u + 8192);
    if (c.keep == good.size() / 2) {
      EXPECT_GT(frames, 0);  // a partial read
    }
    // Seeking in what is left is answered, never a crash.
    r.video.Seek(500);
    // These counts are not compared; the call checks that reading still ends after a seek.
    ReadToTheEnd(r, &frames, &samples);
  }
}

TEST_F(FFMPEGSourceTest, ReadsAFileHeldInMemory) {
  // Declared before the Reader and so destroyed after it: the bytes stay valid for as long as the
  // reader exists.
  std::vector<char> bytes = ReadBytes(avMkv);
  Reader r;
  ASSERT_TRUE(r.m->Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(r.Start(true, true));
  int frames = 0;
  size_t samples = 0;
  ReadToTheEnd(r, &frames, &samples);
  EXPECT_EQ(frames, 20);
  EXPECT_NEAR(static_cast<double>(samples), 88200, 4096);
}

TEST_F(FFMPEGSourceTest, CopiesVideoPacketsWithGrowingTimes) {
  Reader r;
  ASSERT_TRUE(r.OpenAll(avMkv, true, false));
  LTranscodePacket packet;
  int count = 0;
  // Starts below zero so that a first packet at time 0 counts as growth.
  int64_t last = -1;
  while (r.m->ReadVideoPacket(packet)) {
    EXPECT_GT(packet.packet.size, 0);
    EXPECT_GT(packet.iTimeMs, last);
    if (count == 0) {
      EXPECT_TRUE(packet.packet.flags & AV_PKT_FLAG_KEY);
    }
    last = packet.iTimeMs;
    ASSERT_LT(++count, 100);
  }
  // Every packet, the first key frame included.
  EXPECT_EQ(count, 20);
}

}  // namespace

}  // namespace encode_ffmpegsource_test
