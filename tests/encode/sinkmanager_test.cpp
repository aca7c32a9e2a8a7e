/*
 * Drives a sink manager with fake encoders and a recording multiplexer, so that packet order,
 * stream numbers and failures can be checked without a real codec. Frames and sound blocks go in
 * through the manager or its two sinks, wait in the queues of the fake encoders, and end at the
 * multiplexer, which notes them in a log. The fixture owns that log and the list of encoded frame
 * times, so both outlive the manager. Two tests at the end call the helpers that settle video
 * format and sound parameters, with no manager involved.
 */
#include "encode/sinkmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/gen/stream.h"
#include "encode/ffmpeg/ffmpegids.h"

namespace encode_sinkmanager_test {

namespace {

using Stream = LOutputStreamFile;
using Manager = LSinkManager<Stream>;

struct Event {
  std::string what;  // "packet", "close"
  int stream = 0;
  int64_t pts = 0;
  uint32_t flags = 0;
};

// Shared by the test and the multiplexer, which the manager deletes.
struct Log {
  std::vector<Event> events;
  int refuseAt = -1;  // index of the packet refused, -1 for none
  // Counts refused packets too, so its value is also the index the next packet will get.
  int packets = 0;
  std::atomic<int> inFlight{0};
  std::atomic<bool> overlapped{false};
  bool initResult = true;
};

class TestMultiplexer : public LMultiplexer<Stream> {
 public:
  Log& log;
  TestMultiplexer(Stream& s, Log& l) : LMultiplexer<Stream>(s), log(l) {}
  // Logging here shows when the manager deletes the multiplexer; the log must therefore outlive
  // the manager.
  ~TestMultiplexer() override { log.events.push_back({"close", -1, 0, 0}); }
  bool Init() override { return log.initResult; }
  bool WritePacket(LMediaPacket const& packet, int stream) override {
    // fetch_add returns the count before this call, so anything but 0 means that another thread is
    // still inside.
    if (log.inFlight.fetch_add(1) != 0) log.overlapped = true;
    // Yielding keeps the call open for a while, which gives a second thread the chance to enter if
    // the manager does not hold it back.
    for (int i = 0; i < 50; i++) std::this_thread::yield();
    // The index is compared before it is counted up: with refuseAt 3 the fourth packet fails, and
    // -1 matches none. A refused packet leaves no event, so it is missing from the trace.
    bool ok = log.packets++ != log.refuseAt;
    if (ok) log.events.push_back({"packet", stream, packet.iPTS, packet.nFlags});
    log.inFlight.fetch_sub(1);
    return ok;
  }
};

struct Queued {
  int64_t pts;
  uint32_t flags;
};
using PacketQueue = std::deque<Queued>;

void Queue(PacketQueue& queue, int64_t pts, uint32_t flags) { queue.push_back({pts, flags}); }

// Fills the packet as an encoder does: the old data is released first.
bool Take(PacketQueue& queue, LMediaPacket& packet) {
  if (queue.empty()) return false;
  packet.iPTS = packet.iDTS = queue.front().pts;
  packet.nFlags = queue.front().flags;
  packet.SetData(new uint8_t[4](), 4);
  queue.pop_front();
  return true;
}

// Two packets per frame (a key frame and its follower), one more on Flush.
class TestVideoEncoder : public LVideoEncoder {
 public:
  PacketQueue queue;
  std::vector<int>* encoded;
  bool failEncode = false;
  explicit TestVideoEncoder(std::vector<int>* times) : encoded(times) {}
  bool Encode(LVideoFrame const& frame) override {
    // A refused frame returns before its time is noted, so encodedTimes lists accepted frames. A
    // frame at 40 queues packets at 40 and 41, which lets a trace tell the two apart.
    if (failEncode) return false;
    encoded->push_back(frame.iTime);
    Queue(queue, frame.iTime, 3);
    Queue(queue, frame.iTime + 1, 4);
    return true;
  }
  bool Flush() override {
    Queue(queue, 9999, 4);
    return true;
  }
  bool GetNextPacket(LMediaPacket& packet) override { return Take(queue, packet); }
  bool EncodeSubtitle(int stream, int timeMs, LMediaPacket& packet) override {
    if (stream != 1) return false;
    packet.iPTS = timeMs;
    packet.nFlags = 1;
    return true;
  }
  bool InitSubtitles() override { return pSubtitles != nullptr; }
};

// One packet per block, stamped with the frames written before it.
class TestSoundEncoder : public LSoundEncoder {
 public:
  PacketQueue queue;
  int64_t frames = 0;
  bool Encode(int const*, int count) override {
    // Samples are ignored and the running total is the time stamp: blocks of 100 and 60 frames are
    // stamped 0 and 100, and a flush after them 160.
    Queue(queue, frames, 1);
    frames += count;
    return true;
  }
  bool Flush() override {
    Queue(queue, frames, 1);
    return true;
  }
  bool GetNextPacket(LMediaPacket& packet) override { return Take(queue, packet); }
};

class SinkManager : public testing::Test {
 protected:
  // A type without an own multiplexer: the tests wire their own.
  LVideoOutputSettings settings{LVIDEO_OUTPUT_GIF, ""};
  Log log;
  std::vector<int> encodedTimes;
  std::string path = std::string(std::getenv("HOME")) + "/out.m2ts";

  // A manager wired to the test writers as the kind would wire its own.
  LCountedPtr<Manager> Make(int kind, bool withSound = true) {
    LCountedPtr<Manager> m(new LSinkManagerFile<Stream>(settings, path.c_str(), false));
    m->iMultiplexerKind = kind;
    delete m->pMultiplexer;
    m->pMultiplexer = new TestMultiplexer(m->stream, log);
    m->pVideoEncoder = new TestVideoEncoder(&encodedTimes);
    // Transport streams number video 1 and sound 2 here, the other kinds 0 and 1. These numbers
    // are what a trace shows before the @.
    m->iVideoStream = kind == LSINKMANAGER_MUX_TS ? 1 : 0;
    if (withSound) {
      m->pSoundEncoder = new TestSoundEncoder;
      m->iSoundStream = kind == LSINKMANAGER_MUX_TS ? 2 : 1;
    }
    return m;
  }
  static LVideoFormat Format() {
    LVideoFormat vf;
    vf.pf = PF_B8G8R8A8;
    vf.iWidth = 4;
    vf.iHeight = 2;
    vf.SetDefaultAlignment();
    return vf;
  }
  static void Frame(LVideoFrame& f, int time) { f.SetFrame(Format(), time); }
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    for (auto const& e : log.events)
      out.push_back(e.what == "close" ? "close" : std::to_string(e.stream) + "@" + std::to_string(e.pts));
    return out;
  }
};

// A write must pass its packets on before it returns, since video and sound come out in the order
// of the calls. The second sound block is stamped 100, the frames of the first; the positions end
// at the last frame time, 40, and at 100 + 60 sound frames.
TEST_F(SinkManager, PacketsReachTheMultiplexerInWriteOrder) {
  LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS);
  ASSERT_TRUE(m->stream.IsOpen());
  ASSERT_TRUE(m->Init());
  LSinkManagerVideoBase<Stream> video(m, Format());
  LSinkManagerSoundBase<Stream> sound(m, 48000, 2);
  LVideoFrame f;
  int samples[2 * 100] = {};
  Frame(f, 0);
  ASSERT_TRUE(video.WriteFrame(f));
  sound.Write(samples, 100);
  Frame(f, 40);
  ASSERT_TRUE(video.WriteFrame(f));
  sound.Write(samples, 60);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"1@0", "1@1", "2@0", "1@40", "1@41", "2@100"}));
  EXPECT_EQ(video.iPosition, 40);
  EXPECT_EQ(sound.iPosition, 160);
  EXPECT_TRUE(sound.IsUsable());
}

// With AVI and FFmpeg output a first frame at 400 is encoded twice, at 0 and at its own time, so
// that the file starts at 0. A first frame at 0 needs no extra one, and a transport stream keeps
// the late start.
TEST_F(SinkManager, LateFirstFrameStartsAtZeroForAviAndFfmpegOnly) {
  struct Case {
    int kind;
    int firstTime;
    std::vector<int> encoded;
  } cases[] = {
      {LSINKMANAGER_MUX_AVI, 400, {0, 400, 440}},
      {LSINKMANAGER_MUX_FFMPEG, 400, {0, 400, 440}},
      {LSINKMANAGER_MUX_TS, 400, {400, 440}},
      {LSINKMANAGER_MUX_AVI, 0, {0, 40}},
  };
  for (auto const& c : cases) {
    encodedTimes.clear();
    LCountedPtr<Manager> m = Make(c.kind, false);
    LVideoFrame f;
    Frame(f, c.firstTime);
    ASSERT_TRUE(m->WriteFrame(f));
    Frame(f, c.firstTime + 40);
    ASSERT_TRUE(m->WriteFrame(f));
    EXPECT_EQ(encodedTimes, c.encoded) << "kind " << c.kind << " first " << c.firstTime;
  }
}

TEST_F(SinkManager, FinishesOnceWhenTheLastHolderGoesInAnyOrder) {
  for (int order = 0; order < 2; order++) {
    log.events.clear();
    LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS);
    LVideoSink video(new LSinkManagerVideoBase<Stream>(m, Format()));
    LSoundSink sound(new LSinkManagerSoundBase<Stream>(m, 48000, 2));
    LVideoFrame f;
    Frame(f, 0);
    ASSERT_TRUE(video->WriteFrame(f));
    int samples[2 * 10] = {};
    sound->Write(samples, 10);
    // From here the sinks hold the last references, so closing the second of them is what finishes
    // the file.
    m.reset();
    if (order == 0) {
      video.Close();
      EXPECT_EQ(Trace().back(), "2@0");  // the sound sink still holds the file
      sound.Close();
    } else {
      sound.Close();
      EXPECT_EQ(Trace().back(), "2@0");
      video.Close();
    }
    // Flushed video, then flushed sound, then the multiplexer completes the file.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"1@0", "1@1", "2@0", "1@9999", "2@10", "close"}));
  }
}

TEST_F(SinkManager, RefusedPacketFailsTheWriteAndIsNotCounted) {
  LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS);
  LSinkManagerVideoBase<Stream> video(m, Format());
  LSinkManagerSoundBase<Stream> sound(m, 48000, 2);
  LVideoFrame f;
  Frame(f, 0);
  ASSERT_TRUE(video.WriteFrame(f));
  // Two packets have gone out, with indexes 0 and 1. This sets 3: the frame's first packet, index
  // 2, is accepted and its follower refused, so the write fails halfway and iPosition stays at 0.
  log.refuseAt = log.packets + 1;  // the second packet of the next frame
  Frame(f, 40);
  EXPECT_FALSE(video.WriteFrame(f));
  EXPECT_EQ(video.iPosition, 0);

  int samples[2 * 10] = {};
  sound.Write(samples, 10);
  EXPECT_EQ(sound.iPosition, 10);
  log.refuseAt = log.packets;
  sound.Write(samples, 10);
  EXPECT_EQ(sound.iPosition, 10);
  EXPECT_FALSE(sound.IsUsable());
  int before = log.packets;
  sound.Write(samples, 10);  // a failed sound sink takes nothing more
  EXPECT_EQ(log.packets, before);
  EXPECT_EQ(sound.iPosition, 10);
}

TEST_F(SinkManager, FailingEncoderOrMissingPartsFailTheWrite) {
  LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS);
  static_cast<TestVideoEncoder*>(m->pVideoEncoder)->failEncode = true;
  LVideoFrame f;
  Frame(f, 0);
  EXPECT_FALSE(m->WriteFrame(f));

  LCountedPtr<Manager> noSound = Make(LSINKMANAGER_MUX_TS, false);
  int samples[2] = {};
  EXPECT_FALSE(noSound->Write(samples, 1));
  log.initResult = false;
  EXPECT_FALSE(noSound->Init());
}

TEST_F(SinkManager, WithoutMultiplexerSinksAreEmptyAndInitFails) {
  LCountedPtr<Manager> m(new LSinkManagerFile<Stream>(settings, path.c_str(), false));
  EXPECT_EQ(m->iMultiplexerKind, LSINKMANAGER_MUX_NONE);
  EXPECT_FALSE(m->Init());
  LVideoSink video = Manager::GetVideoSink(m, Format());
  EXPECT_TRUE(video->Error());
  LSoundSink sound = Manager::GetSoundSink(m, 48000, 2);
  EXPECT_FALSE(sound->IsUsable());
  LVideoFrame f;
  Frame(f, 0);
  EXPECT_FALSE(m->WriteFrame(f));
  int samples[2] = {};
  EXPECT_FALSE(m->Write(samples, 1));
  EXPECT_EQ(m->nRefCount, 1u);  // the empty sinks hold no reference
}

TEST_F(SinkManager, UnopenableFileLeavesTheStreamClosed) {
  std::string bad = path + "/no/such/folder/out.avi";
  LCountedPtr<Manager> m(new LSinkManagerFile<Stream>(settings, bad.c_str(), false));
  EXPECT_FALSE(m->stream.IsOpen());
}

TEST_F(SinkManager, SubtitlePacketsGoToStreamsFromThreeAndNeverFailTheFrame) {
  LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS, false);
  LSubtitleContainer subtitles;
  subtitles.GetSubtitleStream(0);
  subtitles.streams.Add(new LSubtitleStream);
  m->SetSubtitleContainer(&subtitles);
  EXPECT_EQ(m->pVideoEncoder->pSubtitles, &subtitles);
  LVideoFrame f;
  Frame(f, 80);
  // Indexes 0 and 1 are the packets of the frame at 80, so index 2 is its subtitle. Its refusal
  // must not fail the frame, and it is missing from the trace below, where the subtitle of the
  // second frame shows as stream 4, that is 3 plus subtitle index 1.
  log.refuseAt = 2;  // the subtitle packet
  EXPECT_TRUE(m->WriteFrame(f));
  log.refuseAt = -1;
  Frame(f, 120);
  EXPECT_TRUE(m->WriteFrame(f));
  EXPECT_EQ(Trace(), (std::vector<std::string>{"1@80", "1@81", "1@120", "1@121", "4@120"}));
}

TEST_F(SinkManager, VideoAndSoundThreadsNeverOverlapInTheMultiplexer) {
  LCountedPtr<Manager> m = Make(LSINKMANAGER_MUX_TS);
  LVideoSink video(new LSinkManagerVideoBase<Stream>(m, Format()));
  LSoundSink sound(new LSinkManagerSoundBase<Stream>(m, 48000, 2));
  // The threads now hold the file through their sinks alone, so whichever closes last completes
  // it.
  m.reset();
  std::thread tv([&] {
    LVideoFrame f;
    for (int i = 0; i < 200; i++) {
      Frame(f, i * 40);
      video->WriteFrame(f);
    }
    video.Close();
  });
  std::thread ts([&] {
    int samples[2 * 64] = {};
    for (int i = 0; i < 200; i++) sound->Write(samples, 64);
    sound.Close();
  });
  tv.join();
  ts.join();
  EXPECT_FALSE(log.overlapped);
  // 2 per frame and 1 per block, the flushes, and the close.
  EXPECT_EQ(log.events.size(), 400u + 200u + 2u + 1u);
}

// Odd sizes are rounded up, 641 by 479 to 642 by 480, and 24-bit input becomes 32-bit, which makes
// a row 642 * 4 = 2568 bytes. The frame rate passes through.
TEST(SinkManagerStreams, VideoFormatIsEvenTopDownAndAligned) {
  LVideoFormat vf;
  vf.pf = PF_B8G8R8;
  vf.iWidth = 641;
  vf.iHeight = 479;
  vf.bUpsideDown = true;
  vf.fps = 25.0;
  LVideoFormat a = LSinkManagerAdjustVideoFormat(vf);
  EXPECT_EQ(a.iWidth, 642);
  EXPECT_EQ(a.iHeight, 480);
  EXPECT_FALSE(a.bUpsideDown);
  EXPECT_EQ(a.pf, PF_B8G8R8A8);
  EXPECT_EQ(a.nWidthBytes, 642u * 4);
  EXPECT_EQ(a.fps, 25.0);
}

// A rate or channel count of 0 in the settings takes that of the source; other values win over it.
// The wanted AAC caps match 4.5 bits per sample: 22050 * 2 * 4.5 / 1000 gives 198 after cutting,
// 8000 * 1 * 4.5 / 1000 gives 36, and 128 lies below its limit of 396.
TEST(SinkManagerStreams, SoundParametersAndAacCap) {
  struct Case {
    int32_t codec, bitrate, codecRate;
    uint8_t codecChannels;
    int rate;
    uint8_t channels;
    int32_t wantRate;
    uint8_t wantChannels;
    uint32_t wantBitrate;
  } cases[] = {
      {LSTORED_CODEC_AAC, 320, 22050, 2, 48000, 1, 22050, 2, 198},
      {LSTORED_CODEC_AAC, 128, 0, 0, 44100, 2, 44100, 2, 128},
      {LSTORED_CODEC_AAC, 320, 0, 0, 8000, 1, 8000, 1, 36},
      {0x15001, 320, 8000, 1, 44100, 2, 8000, 1, 320},  // MP3 is not capped
  };
  for (auto const& c : cases) {
    LVideoOutputSettings::tagCodecData codec;
    codec.iSoundCodecId = c.codec;
    codec.iSoundBitrate = c.bitrate;
    codec.iSamplerate = c.codecRate;
    codec.nChannels = c.codecChannels;
    LSinkManagerSoundParams p = LSinkManagerGetSoundParams(codec, c.rate, c.channels);
    EXPECT_EQ(p.iRate, c.wantRate);
    EXPECT_EQ(p.nChannels, c.wantChannels);
    EXPECT_EQ(p.nBitrate, c.wantBitrate) << c.bitrate << " at " << c.wantRate;
  }
}

}  // namespace

}  // namespace encode_sinkmanager_test
