/*
 * Checks the FFmpeg-based container writer, first through its small helpers for format names, time
 * bases and stream numbers, then by recording whole files. Record writes a file for each row of
 * kContainers, and Probe reads it back to compare codecs, packet counts and times. Two local
 * readers add what Probe is not asked for: TopLevelBox finds the order of boxes in MP4-like files,
 * and DecodedVideoFrames counts the pictures that a player would get. The last test makes writing
 * fail by limiting the file size.
 */
#include "encode/multiplexerffmpeg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/ffmpeg/ffmpegids.h"
#include "own_writer_helpers.h"

namespace encode_multiplexerffmpeg_test {

namespace {

using namespace ownwriter;

// Offset of the first top-level box of this type; -1 when there is none.
int64_t TopLevelBox(std::string const& path, char const* type) {
  // Steps from box to box by their sizes, so a type nested inside another box is not matched. If
  // the first box is 32 bytes long, the next header is read at offset 32. A file that cannot be
  // opened reads as empty and gives -1.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t at = 0;
  while (at + 8 <= b.size()) {
    // Sizes are big-endian. The top byte is widened first, because shifting a value of 128 or more
    // by 24 would not fit an int.
    uint64_t size = (uint64_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
    if (size == 1 && at + 16 <= b.size()) {
      // A size of 1 means that the real size follows the type as a 64-bit number.
      size = 0;
      for (int i = 0; i < 8; i++) size = (size << 8) | b[at + 8 + i];
    }
    // Compared before the size is judged, so a last box with size 0, meaning "up to the end of the
    // file", is still found.
    if (memcmp(&b[at + 4], type, 4) == 0) return static_cast<int64_t>(at);
    // A smaller size cannot cover the header itself, and 0 would keep the loop in place.
    if (size < 8) break;
    at += size;
  }
  return -1;
}

// One output format and what is expected of it. name is the muxer name the writer should choose;
// demuxer is the name libavformat reports when it reads the file back.
struct Container {
  const char* name;
  int type;
  bool psp, ipod;
  const char* ext;
  const char* demuxer;
  bool fastStart;  // "moov" before "mdat"; -1 offsets for non-ISO files
};

// Sets H.264 for all four types at once; c.type decides which of the settings counts. psp and ipod
// are variants of the MP4 type, chosen by flags.
LVideoOutputSettings SettingsFor(Container const& c) {
  LVideoOutputSettings s(c.type, "");
  s.mp4.iVideoCodec = s.mov.iVideoCodec = s.flv.iVideoCodec = s.mkv.iVideoCodec = LSTORED_CODEC_H264;
  s.mp4.bPSPMuxer = c.psp;
  s.mp4.bIPodMuxer = c.ipod;
  return s;
}

// Order matters: other tests take row 0 as the plain MP4 case and row 5 as Matroska.
const Container kContainers[] = {
    {"mp4", LVIDEO_OUTPUT_MP4, false, false, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", true},
    {"psp", LVIDEO_OUTPUT_MP4, true, false, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", false},
    {"ipod", LVIDEO_OUTPUT_MP4, false, true, "mp4", "mov,mp4,m4a,3gp,3g2,mj2", false},
    {"mov", LVIDEO_OUTPUT_MOV, false, false, "mov", "mov,mp4,m4a,3gp,3g2,mj2", false},
    {"flv", LVIDEO_OUTPUT_FLV, false, false, "flv", "flv", false},
    {"matroska", LVIDEO_OUTPUT_MKV, false, false, "mkv", "matroska,webm", false},
};

TEST(FFmpegContainer, FormatNamesByType) {
  for (auto const& c : kContainers) {
    LVideoOutputSettings s = SettingsFor(c);
    ASSERT_NE(LMultiplexerFFMPEGFormatName(s), nullptr) << c.name;
    EXPECT_STREQ(LMultiplexerFFMPEGFormatName(s), c.name);
    EXPECT_TRUE(Manager::IsSupported(s)) << c.name;
  }
  LVideoOutputSettings avi(LVIDEO_OUTPUT_AVI, "");
  avi.avi.iType = 0;
  avi.avi.ffmpeg.iType = 2;
  EXPECT_STREQ(LMultiplexerFFMPEGFormatName(avi), "avi");
  LVideoOutputSettings flv(LVIDEO_OUTPUT_FLV, "");
  // The same type as the "flv" row, but with another codec: support depends on the codec as well
  // as the container.
  flv.flv.iVideoCodec = LSTORED_CODEC_FLV1;
  EXPECT_EQ(LMultiplexerFFMPEGFormatName(flv), nullptr);
  EXPECT_FALSE(Manager::IsSupported(flv));
  // H.264 in a type without a container here stays with the FFmpeg writer.
  LVideoOutputSettings gp3(LVIDEO_OUTPUT_3GP, "");
  gp3.gp3.iVideoCodec = LSTORED_CODEC_H264;
  EXPECT_FALSE(Manager::IsSupported(gp3));
}

TEST(FFmpegContainer, VideoTimeBases) {
  struct Case {
    double fps;
    AVRational want;
  } cases[] = {
      {25.0, {1, 25}},
      {29.97, {100, 2997}},
      {65.537, {100, 6553}},  // 1000/65537 would pass 65535: cut to 65.53
  };
  // The results are in lowest terms: 29.97 is 1000/29970, which shortens to 100/2997.
  for (auto const& c : cases) {
    AVRational tb = LMultiplexerFFMPEGVideoTimeBase(c.fps);
    EXPECT_EQ(tb.num, c.want.num) << c.fps;
    EXPECT_EQ(tb.den, c.want.den) << c.fps;
  }
  // MP3 frames hold 576 samples at the lower MPEG-2 rates such as 22050 Hz and 1152 at 44100 Hz;
  // AAC frames hold 1024.
  EXPECT_EQ(LMultiplexerFFMPEGSoundFrameSize(LSTORED_CODEC_MP3, 22050), 576);
  EXPECT_EQ(LMultiplexerFFMPEGSoundFrameSize(LSTORED_CODEC_MP3, 44100), 1152);
  EXPECT_EQ(LMultiplexerFFMPEGSoundFrameSize(LSTORED_CODEC_AAC, 44100), 1024);
}

TEST(FFmpegContainer, StreamNumbersFollowTheOrderOfAdding) {
  LVideoOutputSettings s = SettingsFor(kContainers[0]);
  LMultiplexerFFMPEGBase mux(s, TempPath("numbers.mp4").c_str());
  // Sound is added first here and so gets number 0. A second stream of the same kind is refused
  // with -1 and uses up no number, since the video still gets 1.
  EXPECT_EQ(mux.AddSoundStream(44100, 2), 0);
  EXPECT_EQ(mux.AddSoundStream(44100, 2), -1);
  LVideoFormat vf;
  vf.pf = PF_B8G8R8A8;
  // An odd width and a rate of 0 test the corrections: 161 becomes 162, as halved chroma needs an
  // even size, and the time base falls back to 1/30.
  vf.iWidth = 161;
  vf.iHeight = 120;
  vf.fps = 0;
  EXPECT_EQ(mux.AddVideoStream(vf), 1);
  EXPECT_EQ(mux.AddVideoStream(vf), -1);
  ASSERT_TRUE(mux.pVideoCodec);
  EXPECT_EQ(mux.pVideoCodec->time_base.num, 1);
  EXPECT_EQ(mux.pVideoCodec->time_base.den, 30);
  EXPECT_EQ(mux.pVideoCodec->width, 162);
  EXPECT_EQ(mux.pSoundCodec->frame_size, 1024);
  // Without a container nothing is made.
  LVideoOutputSettings gif(LVIDEO_OUTPUT_GIF, "");
  LMultiplexerFFMPEGBase none(gif, "x.gif");
  EXPECT_EQ(none.AddVideoStream(vf), -1);
  EXPECT_EQ(none.AddSoundStream(44100, 2), -1);
}

TEST(FFmpegContainer, H264AndAacReadBackInEveryContainer) {
  for (auto const& c : kContainers) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath((std::string("rec_") + c.name + "." + c.ext).c_str());
    LVideoOutputSettings s = SettingsFor(c);
    {
      // Made only to see which multiplexer is chosen. The inner scope releases it before Record
      // writes to the same path.
      LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(s, path.c_str(), false));
      ASSERT_EQ(m->iMultiplexerKind, LSINKMANAGER_MUX_FFMPEG);
    }
    Recording r;
    r.frames = 50;
    r.rate = 44100;
    Record(s, path, r);
    ASSERT_EQ(r.framesWritten, r.frames);
    ASSERT_TRUE(r.soundUsable);
    FileInfo info = Probe(path);
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.format, c.demuxer);
    StreamInfo const* v = info.Find(AVMEDIA_TYPE_VIDEO);
    StreamInfo const* a = info.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codec, AV_CODEC_ID_H264);
    EXPECT_EQ(a->codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 240);
    EXPECT_EQ(a->sampleRate, 44100);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(v->packets, r.frames);
    EXPECT_GE(v->keys, 1);
    EXPECT_NEAR(v->first, 0.0, 0.001);
    // 50 frames ending at 2 s are 40 ms each, so the tolerance is just over one frame.
    EXPECT_NEAR(v->end, 2.0, 0.041);
    // One AAC frame lasts 1024 / 44100 s, about 23 ms, which the tolerance covers.
    EXPECT_NEAR(a->first, 0.0, 0.025);
    EXPECT_NEAR(a->end, 2.0, 0.05);
    // The MP4 variants and MOV share this demuxer name; FLV and Matroska have no such boxes.
    if (info.format == kContainers[0].demuxer) {
      int64_t moov = TopLevelBox(path, "moov");
      int64_t mdat = TopLevelBox(path, "mdat");
      ASSERT_GE(moov, 0);
      ASSERT_GE(mdat, 0);
      EXPECT_EQ(moov < mdat, c.fastStart);
    }
    unlink(path.c_str());
  }
}

// Pictures a reader decodes from the file's video stream, and the last one's time (s).
int DecodedVideoFrames(std::string const& path, double& last) {
  // Returns -1 when the file cannot be opened and 0 when no decoder is available. Pictures from
  // packets marked for discarding are decoded but not handed out, so a frame cut off by an edit
  // list is missing from the count.
  int frames = 0;
  last = -1;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) != 0) return -1;
  avformat_find_stream_info(ic, nullptr);
  const AVCodec* codec = nullptr;
  const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* c = vs >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
  if (c) {
    avcodec_parameters_to_context(c, ic->streams[vs]->codecpar);
    c->pkt_timebase = ic->streams[vs]->time_base;
    // Freeing also sets c to null, which makes the loops below do nothing.
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Empties the decoder after each packet, as one packet may give no picture or several. last is
  // converted from stream ticks to seconds.
  auto take = [&] {
    while (c && avcodec_receive_frame(c, frame) >= 0) {
      frames++;
      last = static_cast<double>(frame->best_effort_timestamp) * av_q2d(ic->streams[vs]->time_base);
      av_frame_unref(frame);
    }
  };
  while (c && av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == vs) {
      avcodec_send_packet(c, pkt);
      take();
    }
    av_packet_unref(pkt);
  }
  if (c) {
    // A null packet makes the decoder give up the pictures it still holds; without it the last
    // ones would not be counted.
    avcodec_send_packet(c, nullptr);
    take();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&ic);
  return frames;
}

// Packets carry their length: without it the last frame would end the
// file's edit list where it starts, and readers would drop it.
TEST(FFmpegContainer, TheLastFrameIsShownInEveryContainer) {
  for (auto const& c : kContainers) {
    SCOPED_TRACE(c.name);
    std::string path = TempPath((std::string("last_") + c.name + "." + c.ext).c_str());
    LVideoOutputSettings s = SettingsFor(c);
    Recording r;
    r.frames = 12;
    r.rate = 44100;
    Record(s, path, r);
    ASSERT_EQ(r.framesWritten, r.frames);
    FileInfo info = Probe(path);
    ASSERT_TRUE(info.opened);
    StreamInfo const* v = info.Find(AVMEDIA_TYPE_VIDEO);
    StreamInfo const* a = info.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->discarded, 0);
    // With an edit list, the sound's first packet holds only the AAC codec's
    // start-up, before time 0, and readers decode it without showing it.
    EXPECT_EQ(a->discarded, LMultiplexerFFMPEGHasEditList(c.ext) ? 1 : 0);
    // The end includes the last frame's length, while the decoded time below is its start. At 25
    // fps, 12 frames end at 0.48 s and the last one starts at 0.44 s.
    EXPECT_NEAR(v->end, r.frames / r.fps, 0.001);
    double last = -1;
    EXPECT_EQ(DecodedVideoFrames(path, last), r.frames);
    EXPECT_NEAR(last, (r.frames - 1) / r.fps, 0.001);
    unlink(path.c_str());
  }
}

TEST(FFmpegContainer, WriteFailureRefusesTheRecording) {
  std::string path = TempPath("full.mkv");
  LVideoOutputSettings s = SettingsFor(kContainers[5]);
  Recording r;
  r.frames = 150;
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with an error, the case wanted here.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so the old value can be restored without special rights.
  small.rlim_cur = 60000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Record(s, path, r);
  // Put back before the checks, so a failed one does not leave later tests under the limit.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_GT(r.framesWritten, 0);
  // The failure may show up in either stream: fewer frames accepted, or sound no longer usable.
  EXPECT_TRUE(r.framesWritten < r.frames || !r.soundUsable);
  unlink(path.c_str());
}

}  // namespace

}  // namespace encode_multiplexerffmpeg_test
