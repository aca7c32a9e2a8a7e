// Recordings whose writer is killed, or whose file cannot grow any more, are
// read back with the program's own reader.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <vector>

#include "base/gen/process.h"
#include "encode/ffmpeg/ffmpeg.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/ffmpegsource.h"
#include "encode/multiplexerffmpeg.h"
#include "encode/videoconvert.h"
#include "encode/videofile.h"
#include "encode/videooutputsettings.h"

namespace encode_crash_recording_test {

namespace {

std::string NewFolder() {
  std::string t = std::string(getenv("HOME")) + "/crashXXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  const char* d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

struct Container {
  const char* name;
  int type;
  const char* ext;
  std::function<void(LVideoOutputSettings&)> setup;
};

void H264(LVideoOutputSettings& s) {
  s.mp4.iVideoCodec = s.mov.iVideoCodec = s.mkv.iVideoCodec = LSTORED_CODEC_H264;
}

const Container kContainers[] = {
    {"mp4", LVIDEO_OUTPUT_MP4, ".mp4", H264},
    {"mov", LVIDEO_OUTPUT_MOV, ".mov", H264},
    {"mkv", LVIDEO_OUTPUT_MKV, ".mkv", H264},
    {"avi", LVIDEO_OUTPUT_AVI, ".avi",
     [](LVideoOutputSettings& s) {
       s.avi.iType = 0;
       s.avi.ffmpeg.iType = 2;
     }},
    {"webm", LVIDEO_OUTPUT_WEBM, ".webm", [](LVideoOutputSettings& s) { s.webm.iVideoQuality = 8; }},
    {"ogv", LVIDEO_OUTPUT_OGG, ".ogv", nullptr},
};

constexpr double kFps = 10.0;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

LVideoOutputSettings SettingsFor(Container const& c) {
  LVideoOutputSettings s(c.type, "");
  if (c.setup) c.setup(s);
  return s;
}

LImageFormat FrameFormat() {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = kWidth;
  imf.iHeight = kHeight;
  imf.SetDefaultAlignment();
  return imf;
}

// A 440 Hz tone from sample t up to target into the sink; t moves on.
void WriteTone(LSoundSink& sound, int64_t& t, int64_t target, std::vector<int>& tone) {
  const int rate = sound->iRate;
  const int channels = sound->nChannels;
  const int n = static_cast<int>(target - t);
  tone.resize(static_cast<size_t>(n) * channels);
  for (int k = 0; k < n; k++, t++) {
    const int v = static_cast<int>(std::lround(0.4 * (1 << 19) * std::sin(2 * M_PI * 440.0 * t / rate)));
    for (int c = 0; c < channels; c++) tone[static_cast<size_t>(k) * channels + c] = v;
  }
  sound->Write(tone.data(), n);
}

// A moving pattern and a tone, frame by frame, through the program's opener,
// as the recording threads write them. Calls atSecond(s) after the frame at
// each whole second; stops at the first refused frame. Answers the frames
// written, -1 when nothing could be opened.
int RecordFrames(LVideoOutputSettings const& settings, std::string const& path, int seconds,
                 std::function<void(int)> atSecond) {
  LProcessInterfaceVoid pi;
  LImageFormat imf = FrameFormat();
  LVideoFormat vf(imf, kFps, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  LVideoFile::OpenFFMPEGSink(pi, path.c_str(), vf, 48000, 2, settings, video, sound, 0, nullptr, nullptr, nullptr);
  if (video->Error()) return -1;
  const int rate = sound.Get() ? sound->iRate : 0;
  const int channels = sound.Get() ? sound->nChannels : 0;
  std::vector<int> tone;
  int64_t t = 0;
  int written = 0;
  const int frames = static_cast<int>(seconds * kFps) + 1;
  for (int i = 0; i < frames; i++) {
    LVideoFrame f;
    f.SetFrame(imf, static_cast<int>(std::lround(i * 1000.0 / kFps)));
    // A band of noise keeps the bit rate up, as a busy screen does.
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    for (int y = 0; y < kHeight; y++) {
      uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
      for (int x = 0; x < kWidth; x++) {
        const bool on = ((x + 3 * i) / 16 + (y + i) / 16) & 1;
        noise = noise * 1664525u + 1013904223u;
        const uint8_t n = static_cast<uint8_t>(noise >> 24);
        row[4 * x] = y < 24 ? n : on ? 220 : static_cast<uint8_t>(7 * i);
        row[4 * x + 1] = y < 24 ? static_cast<uint8_t>(n * 3) : static_cast<uint8_t>(y + i);
        row[4 * x + 2] = static_cast<uint8_t>(x * 2);
        row[4 * x + 3] = 255;
      }
    }
    if (!video->WriteFrame(f)) break;
    written++;
    if (rate > 0 && channels > 0 && sound->IsUsable())
      WriteTone(sound, t, static_cast<int64_t>(std::llround((i + 1) * rate / kFps)), tone);
    if (i > 0 && i % static_cast<int>(kFps) == 0 && atSecond) atSecond(i / static_cast<int>(kFps));
  }
  return written;
}

// What the program's reader gives: pictures and the time after the last one.
struct Kept {
  bool opened = false;
  int frames = 0;
  double seconds = 0;
  unsigned long long durationMs = 0;
};

Kept ReadBack(std::string const& path) {
  Kept k;
  LProcessInterfaceVoid pi;
  {
    LVideoSource video;
    LSoundSource sound;
    LVideoFile::OpenFFMPEGSource(pi, path.c_str(), video, sound, k.durationMs);
  }
  LVideoSource video = LVideoFile::OpenSource(pi, path.c_str());
  if (video->Error()) return k;
  k.opened = true;
  LVideoFrame frame;
  int last = -1;
  for (int misses = 0; misses < 50 && k.frames < 100000;) {
    if (video.ReadFrame(pi, frame, 200)) {
      ++k.frames;
      last = frame.iTime;
      misses = 0;
    } else if (video.IsEnd() || video->Error()) {
      break;
    } else {
      ++misses;
    }
  }
  if (last >= 0) k.seconds = last / 1000.0 + 1.0 / kFps;
  return k;
}

// Runs record in a child process that is killed with SIGKILL once record
// reports step killAt (a second, a frame) through the callback it is given.
bool RecordInAChildAndKill(std::function<void(std::function<void(int)>)> const& record, int killAt) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    record([&](int step) {
      if (step < killAt) return;
      (void)!write(fds[1], "k", 1);
      for (;;) pause();
    });
    // Should the writer refuse early, the parent still learns of it.
    (void)!write(fds[1], "e", 1);
    for (;;) pause();
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char c = 0;
  bool ok = poll(&p, 1, 300000) == 1 && read(fds[0], &c, 1) == 1 && c == 'k';
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  return ok && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Killed once the frame at killAt seconds is written.
bool RecordAndKill(LVideoOutputSettings const& settings, std::string const& path, int killAt) {
  return RecordInAChildAndKill(
      [&](std::function<void(int)> atSecond) { RecordFrames(settings, path, killAt + 5, atSecond); }, killAt);
}

class CrashRecording : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = NewFolder();
    ASSERT_FALSE(folder.empty());
  }
};

TEST_F(CrashRecording, AKilledRecordingKeepsAllButTheLastTwoSeconds) {
  for (auto const& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/killed-" + c.name + c.ext;
    ASSERT_TRUE(RecordAndKill(SettingsFor(c), path, 10));
    Kept k = ReadBack(path);
    ASSERT_TRUE(k.opened);
    printf("[ kept     ] %s: %.1f s of 10 s after a kill (%d frames)\n", c.name, k.seconds, k.frames);
    EXPECT_GE(k.seconds, 8.0);
    EXPECT_LE(k.seconds, 10.0 + 1.0 / kFps + 1e-6);
  }
}

// A file that may grow no further than half of what the whole recording
// takes (a file-size limit stands in for a small file system): the writer
// stops while the index still fits, and the file is finished with the
// length it holds.
TEST_F(CrashRecording, AFullDiskEndsTheRecordingWithAFinishedFile) {
  for (auto const& c : kContainers) {
    SCOPED_TRACE(c.name);
    const std::string whole = folder + "/whole-" + c.name + c.ext;
    ASSERT_EQ(RecordFrames(SettingsFor(c), whole, 20, nullptr), 201);
    Kept all = ReadBack(whole);
    ASSERT_TRUE(all.opened);
    EXPECT_NEAR(all.seconds, 20.1, 0.01);
    EXPECT_NEAR(all.durationMs / 1000.0, 20.1, 0.2);
    struct stat st {};
    ASSERT_EQ(stat(whole.c_str(), &st), 0);
    const rlim_t half = static_cast<rlim_t>(st.st_size / 2);

    const std::string path = folder + "/full-" + c.name + c.ext;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = half;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int written = RecordFrames(SettingsFor(c), path, 20, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 201);
    Kept k = ReadBack(path);
    ASSERT_TRUE(k.opened);
    printf("[ kept     ] %s: %.1f s of the %.1f s that took half the size, at a full disk (%d frames taken, "
           "length in the file %.2f s, %lld of %lld bytes)\n",
           c.name, k.seconds, written / kFps, written, k.durationMs / 1000.0, static_cast<long long>(half),
           static_cast<long long>(st.st_size));
    // Nearly everything the writer took is in the file, and the file says how long it is.
    EXPECT_GE(k.seconds, written / kFps - 2.0);
    EXPECT_GE(k.seconds, 5.0);
    // The file states its length: at least the pictures it holds, at most what was taken.
    EXPECT_GE(k.durationMs / 1000.0, k.seconds - 0.2);
    EXPECT_LE(k.durationMs / 1000.0, written / kFps + 0.5);
  }
}

// Frames at a capture's uneven times (gaps that the H.264 writer fills with
// repeats, two frames close together) with a tone, through the chain the
// recorder opens. False when a frame is refused.
bool RecordUneven(LVideoOutputSettings const& settings, std::string const& path) {
  LProcessInterfaceVoid pi;
  LImageFormat imf = FrameFormat();
  LVideoFormat vf(imf, 30.0, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  if (!LVideoConvert::MatchSinks(pi, vf, 48000, 2, path.c_str(), video, sound, settings, false)) return false;
  static const int kSteps[] = {67, 66, 71, 62, 240, 67, 34, 133, 66, 450, 33, 100};
  const int rate = sound.Get() && sound->IsUsable() ? sound->iRate : 0;
  const int channels = rate > 0 ? sound->nChannels : 0;
  std::vector<int> tone;
  int64_t written = 0;
  int t = 0;
  for (int i = 0; t < 6000; t += kSteps[i % 12], ++i) {
    LVideoFrame f;
    f.SetFrame(imf, t);
    for (int y = 0; y < kHeight; y++) {
      uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
      for (int x = 0; x < kWidth; x++) {
        row[4 * x] = static_cast<uint8_t>(x + 5 * i);
        row[4 * x + 1] = static_cast<uint8_t>(y * 2 + 3 * i);
        row[4 * x + 2] = static_cast<uint8_t>(((x / 8 + y / 8 + i) & 1) ? 200 : 30);
        row[4 * x + 3] = 255;
      }
    }
    if (!video->WriteFrame(f)) return false;
    if (channels > 0) {
      // The sound runs ahead of the pictures, as a device's does: a quarter
      // of a second past the next frame's time.
      WriteTone(sound, written, static_cast<int64_t>(t + kSteps[i % 12] + 250) * rate / 1000, tone);
    }
  }
  video.Close();
  sound.Close();
  return true;
}

struct PacketStamp {
  int type;  // AVMediaType
  int64_t pts, dts, duration;
  int num, den;  // the stream's time base
  bool operator==(PacketStamp const&) const = default;
};

std::string Text(std::vector<PacketStamp> const& v) {
  std::string t;
  for (PacketStamp const& p : v)
    t += (p.type == AVMEDIA_TYPE_VIDEO ? " v" : " a") + std::to_string(p.pts) + "/" + std::to_string(p.dts) + "+" +
         std::to_string(p.duration);
  return t;
}

// Every packet of the file's video and sound as the program's reader opens
// it, each stream in file order; empty when the file does not open.
std::vector<PacketStamp> ReadStamps(std::string const& path) {
  std::vector<PacketStamp> video, sound;
  auto* manager = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> ref(manager);
  if (!manager->Open(path.c_str()) || !manager->pFormatContext) return {};
  AVFormatContext* fc = manager->pFormatContext;
  AVPacket* pkt = LFF_av_packet_alloc();
  while (pkt && LFF_av_read_frame(fc, pkt) >= 0) {
    AVStream const* st = fc->streams[pkt->stream_index];
    const int type = st->codecpar->codec_type;
    PacketStamp p{type, pkt->pts, pkt->dts, pkt->duration, st->time_base.num, st->time_base.den};
    if (type == AVMEDIA_TYPE_VIDEO) video.push_back(p);
    if (type == AVMEDIA_TYPE_AUDIO) sound.push_back(p);
    LFF_av_packet_unref(pkt);
  }
  LFF_av_packet_free(&pkt);
  video.insert(video.end(), sound.begin(), sound.end());
  return video;
}

// MP4 and MOV written in fragments and then laid out as usual hold every
// packet at the time, and with the length, that writing them in one piece
// gives: the H.264 writer (with its repeats) and the FFmpeg encoders alike.
// A fragment's last picture lasts until the next one, however uneven the
// times are.
TEST_F(CrashRecording, FragmentsThenLayoutKeepEveryStampOfTheOneWrite) {
  struct Case {
    const char* name;
    int type;
    const char* ext;
    int32_t codec;  // 0: the type's default (the H.264 writer)
  };
  const Case cases[] = {
      {"mp4 h264 writer", LVIDEO_OUTPUT_MP4, ".mp4", 0},
      {"mov h264 writer", LVIDEO_OUTPUT_MOV, ".mov", 0},
      {"mp4 mpeg-4", LVIDEO_OUTPUT_MP4, ".mp4", LSTORED_CODEC_MPEG4},
      {"mov mpeg-4", LVIDEO_OUTPUT_MOV, ".mov", LSTORED_CODEC_MPEG4},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoOutputSettings s(c.type, "");
    if (c.codec) s.mp4.iVideoCodec = s.mov.iVideoCodec = c.codec;
    const std::string fragmented = folder + "/fragmented" + c.ext;
    const std::string whole = folder + "/whole" + c.ext;
    ASSERT_TRUE(RecordUneven(s, fragmented));
    LMultiplexerFFMPEGSetFragments(false);
    const bool recorded = RecordUneven(s, whole);
    LMultiplexerFFMPEGSetFragments(true);
    ASSERT_TRUE(recorded);
    const std::vector<PacketStamp> want = ReadStamps(whole);
    const std::vector<PacketStamp> got = ReadStamps(fragmented);
    ASSERT_GT(want.size(), 100u);
    const size_t videoPackets = static_cast<size_t>(
        std::count_if(want.begin(), want.end(), [](PacketStamp const& p) { return p.type == AVMEDIA_TYPE_VIDEO; }));
    EXPECT_GE(videoPackets, 45u);
    // Every picture alike. The sound thread hands its last block over when
    // it gets to it, so either recording may end with one sound packet more,
    // or with a shorter last one; all the others are alike.
    auto video = [](std::vector<PacketStamp> const& v) {
      std::vector<PacketStamp> out;
      for (PacketStamp const& p : v)
        if (p.type == AVMEDIA_TYPE_VIDEO) out.push_back(p);
      return out;
    };
    auto sound = [](std::vector<PacketStamp> const& v) {
      std::vector<PacketStamp> out;
      for (PacketStamp const& p : v)
        if (p.type == AVMEDIA_TYPE_AUDIO) out.push_back(p);
      return out;
    };
    EXPECT_EQ(Text(video(got)), Text(video(want)));
    const std::vector<PacketStamp> gotSound = sound(got), wantSound = sound(want);
    ASSERT_GT(wantSound.size(), 40u);
    EXPECT_LE(std::max(gotSound.size(), wantSound.size()) - std::min(gotSound.size(), wantSound.size()), 1u);
    const size_t common = std::min(gotSound.size(), wantSound.size());
    for (size_t i = 0; i + 1 < common; ++i) EXPECT_EQ(gotSound[i], wantSound[i]) << "sound packet " << i;
    PacketStamp lastGot = gotSound[common - 1], lastWant = wantSound[common - 1];
    lastGot.duration = lastWant.duration = 0;
    EXPECT_EQ(lastGot, lastWant) << "sound packet " << common - 1;
  }
}

// The formats the main window offers, each with the settings its entry records with.
struct Offered {
  const char* name;
  int type;
  const char* ext;
  std::function<void(LVideoOutputSettings&)> setup;
};

void Mp4Preset(LVideoOutputSettings& s, int32_t codec, bool psp, bool ipod) {
  s.mp4.iVideoCodec = codec;
  s.mp4.bPSPMuxer = psp;
  s.mp4.bIPodMuxer = ipod;
  s.mp4.iAverageBitrate = 512;
  s.mp4.iMaximumBitrate = 768;
  s.mp4.iAudioBitrate = 128;
}

const Offered kOffered[] = {
    {"3gp", LVIDEO_OUTPUT_3GP, ".3gp", nullptr},
    {"asf", LVIDEO_OUTPUT_WINDOWSMEDIA, ".asf", [](LVideoOutputSettings& s) { s.wm.bLiveSource = true; }},
    {"avi", LVIDEO_OUTPUT_AVI, ".avi", nullptr},
    {"dv", LVIDEO_OUTPUT_DV, ".dv", nullptr},
    {"flv", LVIDEO_OUTPUT_FLV, ".flv", nullptr},
    {"mkv", LVIDEO_OUTPUT_MKV, ".mkv", nullptr},
    {"mov", LVIDEO_OUTPUT_MOV, ".mov", nullptr},
    {"mp4", LVIDEO_OUTPUT_MP4, ".mp4", nullptr},
    {"mpg", LVIDEO_OUTPUT_MPG, ".mpg", nullptr},
    {"ogv", LVIDEO_OUTPUT_OGG, ".ogv", nullptr},
    {"webm", LVIDEO_OUTPUT_WEBM, ".webm", [](LVideoOutputSettings& s) { s.webm.iVideoQuality = 4; }},
    {"wmv", LVIDEO_OUTPUT_WINDOWSMEDIA, ".wmv", [](LVideoOutputSettings& s) { s.wm.bLiveSource = true; }},
    {"iPod", LVIDEO_OUTPUT_MP4, ".mp4", [](LVideoOutputSettings& s) { Mp4Preset(s, LSTORED_CODEC_MPEG4, false, true); }},
    {"PSP", LVIDEO_OUTPUT_MP4, ".mp4", [](LVideoOutputSettings& s) { Mp4Preset(s, LSTORED_CODEC_MPEG4, true, false); }},
    // iPhone, Xbox 360 and PlayStation 3 write the same H.264 MP4.
    {"iPhone", LVIDEO_OUTPUT_MP4, ".mp4", [](LVideoOutputSettings& s) { Mp4Preset(s, LSTORED_CODEC_H264, false, false); }},
    {"Fast Capture", LVIDEO_OUTPUT_AVI, ".avi",
     [](LVideoOutputSettings& s) {
       s.avi.iType = 0;
       s.avi.ffmpeg.iType = 1;
     }},
};

// The stored defaults of the type (a fresh profile), then the entry's own.
LVideoOutputSettings OfferedSettings(Offered const& o) {
  LVideoOutputSettings s(o.type, "ScreenVideoSettings");
  if (o.setup) o.setup(s);
  return s;
}

// A moving picture and a tone through the chain the recorder opens for a
// recording; killAt(frame) after each frame written. The frames written.
// As a screen recording's 30 frames a second: the encoders' delays are counted in frames.
constexpr double kChainFps = 30.0;

int RecordChain(LVideoOutputSettings const& settings, std::string const& path, int frames,
                std::function<void(int)> after) {
  LProcessInterfaceVoid pi;
  LImageFormat imf = FrameFormat();
  LVideoFormat vf(imf, kChainFps, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  if (!LVideoConvert::MatchSinks(pi, vf, 48000, 2, path.c_str(), video, sound, settings, true)) return -1;
  const int rate = sound.Get() && sound->IsUsable() ? sound->iRate : 0;
  const int channels = rate > 0 ? sound->nChannels : 0;
  std::vector<int> tone;
  int64_t t = 0;
  int written = 0;
  for (int i = 0; i < frames; i++) {
    LVideoFrame f;
    f.SetFrame(imf, static_cast<int>(std::lround(i * 1000.0 / kChainFps)));
    for (int y = 0; y < kHeight; y++) {
      uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
      for (int x = 0; x < kWidth; x++) {
        row[4 * x] = static_cast<uint8_t>(x + 5 * i);
        row[4 * x + 1] = static_cast<uint8_t>(y * 2 + 3 * i);
        row[4 * x + 2] = static_cast<uint8_t>(((x / 8 + y / 8 + i) & 1) ? 200 : 30);
        row[4 * x + 3] = 255;
      }
    }
    if (!video->WriteFrame(f)) break;
    written++;
    if (channels > 0) WriteTone(sound, t, static_cast<int64_t>(std::llround((i + 1) * rate / kChainFps)), tone);
    if (after) after(i);
  }
  video.Close();
  sound.Close();
  return written;
}

// Killed once frame killAfter is written.
bool RecordChainAndKill(LVideoOutputSettings const& settings, std::string const& path, int killAfter) {
  return RecordInAChildAndKill(
      [&](std::function<void(int)> afterFrame) { RecordChain(settings, path, killAfter + 100, afterFrame); },
      killAfter);
}

// What the program's reader says of a file's header: per stream what
// describes it, and the lengths the header states.
struct HeaderFields {
  std::string container;
  std::vector<std::string> streams;  // everything but the lengths
  double durationS = 0;               // the container's
  std::vector<double> streamDurationsS;
};

HeaderFields ReadHeader(std::string const& path) {
  HeaderFields h;
  auto* manager = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> ref(manager);
  if (!manager->Open(path.c_str()) || !manager->pFormatContext) return h;
  AVFormatContext* fc = manager->pFormatContext;
  h.container = fc->iformat ? fc->iformat->name : "";
  if (AVDictionaryEntry* brand = LFF_av_dict_get(fc->metadata, "major_brand", nullptr, 0)) h.container += std::string("/") + brand->value;
  h.durationS = fc->duration > 0 ? fc->duration / 1e6 : 0;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    AVStream const* st = fc->streams[i];
    AVCodecParameters const* c = st->codecpar;
    char text[300];
    snprintf(text, sizeof text, "type %d codec %d tag %08x %dx%d rate %d channels %d block %d frame %d tb %d/%d",
             c->codec_type, c->codec_id, c->codec_tag, c->width, c->height, c->sample_rate, c->ch_layout.nb_channels,
             c->block_align, c->frame_size, st->time_base.num, st->time_base.den);
    h.streams.push_back(text);
    h.streamDurationsS.push_back(st->duration > 0 ? st->duration * av_q2d(st->time_base) : 0);
  }
  return h;
}

// Where each stream's packets end, in seconds from its start (0 for streams
// without packets), read through with the program's reader.
std::vector<double> PacketEnds(std::string const& path) {
  std::vector<double> ends;
  auto* manager = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> ref(manager);
  if (!manager->Open(path.c_str()) || !manager->pFormatContext) return ends;
  AVFormatContext* fc = manager->pFormatContext;
  ends.assign(fc->nb_streams, 0);
  AVPacket* pkt = LFF_av_packet_alloc();
  while (pkt && LFF_av_read_frame(fc, pkt) >= 0) {
    AVStream const* st = fc->streams[pkt->stream_index];
    int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (t != AV_NOPTS_VALUE) {
      if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time;
      ends[pkt->stream_index] = std::max(ends[pkt->stream_index], (t + std::max<int64_t>(pkt->duration, 0)) * av_q2d(st->time_base));
    }
    LFF_av_packet_unref(pkt);
  }
  LFF_av_packet_free(&pkt);
  return ends;
}

// Each offered format killed at a random frame (the seed is printed; set
// TAVIO_TEST_SEED to run a seed again): the program's reader finds all but
// the last two seconds, the next start's repair gives the file the header a
// finished file has (the same streams as a normally stopped recording, and
// lengths that hold what it holds), and says how long its pictures are.
TEST_F(CrashRecording, EveryOfferedFormatKilledAtARandomFrameIsKeptAndRepaired) {
  const char* given = getenv("TAVIO_TEST_SEED");
  const unsigned seed = given ? static_cast<unsigned>(strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
  printf("[ seed     ] TAVIO_TEST_SEED=%u\n", seed);
  srand(seed);
  for (Offered const& o : kOffered) {
    SCOPED_TRACE(o.name);
    const LVideoOutputSettings settings = OfferedSettings(o);
    // Somewhere between one and a half and five seconds.
    const int killAfter = 45 + rand() % 105;
    const double recorded = (killAfter + 1) / kChainFps;
    const std::string path = folder + "/killed-" + o.name + o.ext;
    ASSERT_TRUE(RecordChainAndKill(settings, path, killAfter));
    Kept killed = ReadBack(path);
    if (!killed.opened) {
      ADD_FAILURE() << "nothing of the killed recording reads";
      continue;
    }
    EXPECT_GE(killed.seconds, recorded - 2.0) << killed.frames << " frames";

    int64_t keptMs = -1;
    const int repaired = LMultiplexerFFMPEGRepairFile(path.c_str(), &keptMs);
    const bool lengthless = strcmp(o.ext, ".mpg") == 0 || strcmp(o.ext, ".dv") == 0;
    EXPECT_EQ(repaired, lengthless ? 0 : 1);
    Kept k = ReadBack(path);
    if (!k.opened) {
      ADD_FAILURE() << "the repaired recording does not read";
      continue;
    }
    printf("[ kept     ] %s: %.1f s of %.1f s after a kill, %.1f s after the repair, told %.2f s, header %.2f s\n", o.name,
           killed.seconds, recorded, k.seconds, keptMs / 1000.0, k.durationMs / 1000.0);
    EXPECT_GE(k.frames, killed.frames);
    // The length told is the pictures', not the sound's.
    EXPECT_NEAR(keptMs / 1000.0, k.seconds, 0.15);

    // The same streams, described alike, as a recording that was stopped;
    // lengths that hold what the file holds.
    const std::string stopped = folder + "/stopped-" + o.name + o.ext;
    ASSERT_GT(RecordChain(settings, stopped, 15, nullptr), 0);
    HeaderFields want = ReadHeader(stopped), got = ReadHeader(path);
    EXPECT_EQ(got.container, want.container);
    EXPECT_EQ(got.streams, want.streams);
    const std::vector<double> ends = PacketEnds(path);
    ASSERT_EQ(ends.size(), got.streamDurationsS.size());
    if (!lengthless) {
      EXPECT_GE(got.durationS, *std::min_element(ends.begin(), ends.end()) - 0.1);
      EXPECT_LE(got.durationS, *std::max_element(ends.begin(), ends.end()) + 0.1);
      // A length in the header wherever a stopped file has one, and the true one.
      for (size_t i = 0; i < ends.size(); ++i)
        if (want.streamDurationsS[i] > 0) {
          EXPECT_NEAR(got.streamDurationsS[i], ends[i], 0.1) << "stream " << i;
        }
    }
  }
}

// An OGV killed early: its pages go out every half second for both streams,
// so the sound is there as well as the pictures, up to the last pages.
TEST_F(CrashRecording, AnOgvKilledEarlyKeepsItsSoundWithItsPictures) {
  const Offered* ogv = nullptr;
  for (Offered const& o : kOffered)
    if (strcmp(o.ext, ".ogv") == 0) ogv = &o;
  ASSERT_NE(ogv, nullptr);
  const int killAfter = 47;
  const double recorded = (killAfter + 1) / kChainFps;
  const std::string path = folder + "/early.ogv";
  ASSERT_TRUE(RecordChainAndKill(OfferedSettings(*ogv), path, killAfter));
  const std::vector<double> ends = PacketEnds(path);
  ASSERT_EQ(ends.size(), 2u);
  // Stream order in the file: pictures, then sound.
  for (size_t i = 0; i < ends.size(); ++i)
    EXPECT_GE(ends[i], recorded - 1.0) << "stream " << i << " of " << recorded << " s";
}

}  // namespace

}  // namespace encode_crash_recording_test
