// Real files through the whole path: the openers, the conversion set-up and
// the conversion loop, read back with our reader and with libavformat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "base/linux/streamnotify.h"
#include "encode/convertloop.h"
#include "encode/ffmpeg/ffmpegids.h"
#include "encode/ffmpegsinkmanager.h"
#include "encode/ffmpegsource.h"
#include "encode/multiplexeravi.h"
#include "encode/sinkmanager.h"
#include "encode/videoconvert.h"
#include "encode/videofile.h"
#include "tests/base/process_recorder.h"
#include "tests/encode/mediafile_maker.h"

namespace encode_convert_e2e_test {

namespace {

// mkdtemp replaces the six X characters in place, so it gets a writable copy with its own
// terminating zero. An empty result means failure, which SetUp turns into a failed test. HOME must
// be set.
std::string TempFolder() {
  std::string t = std::string(getenv("HOME")) + "/e2eXXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back(0);
  const char* d = mkdtemp(buf.data());
  return d ? std::string(d) : std::string();
}

LImageFormat Bgra(int w, int h) {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return f;
}

// A picture in whatever format the sink takes, different in every frame.
void FillFrame(LVideoFrame& frame, LImageFormat f, int index, int time) {
  // f is a copy, so changing its alignment leaves the caller's format alone. The frame and the
  // size calculated below use the same alignment, which keeps the fill loop within the buffer.
  f.SetDefaultAlignment();
  frame.SetFrame(f, time);
  uint8_t* p = frame.imb.GetData();
  const size_t size = f.CalculateBufferSize();
  // The value rises by one every 7 bytes and shifts by 5 with each picture: byte 14 of picture 2
  // is 14 / 7 + 10 = 12. The pattern repeats only after 256 pictures.
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>((i / 7 + static_cast<size_t>(index) * 5) & 0xFF);
}

// A 440 Hz tone at program scale; a full-scale click in the first 10 ms of
// every marker period when markerMs is set.
void Tone(std::vector<int>& out, int frames, int channels, int rate, int64_t start, int markerMs = 0) {
  // Samples are interleaved, so the block holds frames times channels values, and each channel
  // gets the same one.
  out.resize(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const int64_t n = start + i;
    // Full scale is 1 << 19 = 524288, so the tone peaks near 26214. The phase comes from n, the
    // position in the whole recording, so that consecutive blocks join without a jump.
    int v = static_cast<int>(0.05 * (1 << 19) * std::sin(2 * M_PI * 440.0 * static_cast<double>(n) / rate));
    if (markerMs > 0) {
      // With markers the tone is replaced by silence between clicks. At 22050 Hz and 5000 ms a
      // period is 110250 frames, and the first 220 of them alternate between -524287 and 524287.
      const int64_t inPeriod = n % (static_cast<int64_t>(rate) * markerMs / 1000);
      v = inPeriod < rate / 100 ? ((inPeriod & 1) ? (1 << 19) - 1 : -(1 << 19) + 1) : 0;
    }
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = v;
  }
}

// Frames at fps for seconds, with the sound following each frame as a capture would.
bool Record(LVideoSink& video, LSoundSink& sound, LImageFormat const& frameFormat, double fps, double seconds,
            int markerMs = 0) {
  // lround rounds halves away from zero: 1.5 s at 15 fps is 22.5 and gives 23 pictures. Callers
  // that check the count must use the same rounding.
  const int frames = static_cast<int>(std::lround(seconds * fps));
  // Rate and channels are taken from the sink and not from what the caller asked for, since the
  // two can differ. A sink without usable sound still gets its pictures.
  const bool withSound = sound->IsUsable();
  const int rate = withSound ? sound->iRate : 0;
  const int channels = withSound ? sound->nChannels : 0;
  int64_t soundDone = 0;
  std::vector<int> block;
  LVideoFrame frame;
  for (int i = 0; i < frames; ++i) {
    FillFrame(frame, frameFormat, i, static_cast<int>(std::lround(i * 1000.0 / fps)));
    if (!video->WriteFrame(frame)) return false;
    if (!withSound) continue;
    // The sound due by the end of picture i is worked out from the start, so that rounding does
    // not add up over a long recording. At 44100 Hz and 15 fps the first picture is followed by
    // 2940 frames, written as 2048 and 892.
    const int64_t until = static_cast<int64_t>(std::llround((i + 1) * static_cast<double>(rate) / fps));
    while (soundDone < until) {
      const int n = static_cast<int>(std::min<int64_t>(until - soundDone, 2048));
      Tone(block, n, channels, rate, soundDone, markerMs);
      sound->Write(block.data(), n);
      soundDone += n;
    }
  }
  return true;
}

// What libavformat sees in a file.
struct Probe {
  bool opened = false;
  std::string format;
  // AV_CODEC_ID_NONE stays when the file has no such stream.
  AVCodecID video = AV_CODEC_ID_NONE, sound = AV_CODEC_ID_NONE;
  uint32_t videoTag = 0;
  int width = 0, height = 0;
  AVRational sar{0, 1};
  AVRational frameRate{0, 1};  // the base rate of the time stamps
  int rate = 0, channels = 0;
  // One entry per video packet in file order, so the length is also the packet count.
  std::vector<int> videoSizes;
  // NAN until a packet with a time stamp is seen. A comparison with NAN is false, so a missing
  // stream fails the checks that use these times.
  double videoStart = NAN, videoEnd = NAN;  // seconds, the end of the last frame
  double soundStart = NAN, soundEnd = NAN;
  double duration = 0;
  // Video frames a player shows: decoded, the container's edit list applied.
  int decodedFrames = -1;
};

// Notes the stream parameters, then goes through the packets once, gathering sizes and time ranges
// while decoding the video alongside. If the file cannot be opened or analysed, opened stays false
// and the other fields keep their defaults.
Probe ProbeFile(std::string const& path) {
  Probe p;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return p;
  if (avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    return p;
  }
  p.opened = true;
  p.format = ic->iformat->name;
  // libavformat counts the duration in microseconds, so 2000000 becomes 2 s. An unknown duration
  // is negative and is reported as 0.
  p.duration = ic->duration > 0 ? ic->duration / 1e6 : 0;
  int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int as = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vs >= 0) {
    AVStream* st = ic->streams[vs];
    p.video = st->codecpar->codec_id;
    p.videoTag = st->codecpar->codec_tag;
    p.width = st->codecpar->width;
    p.height = st->codecpar->height;
    p.sar = av_guess_sample_aspect_ratio(ic, st, nullptr);
    p.frameRate = st->r_frame_rate;
  }
  if (as >= 0) {
    p.sound = ic->streams[as]->codecpar->codec_id;
    p.rate = ic->streams[as]->codecpar->sample_rate;
    p.channels = ic->streams[as]->codecpar->ch_layout.nb_channels;
  }
  AVCodecContext* dec = nullptr;
  AVFrame* frame = av_frame_alloc();
  if (vs >= 0) {
    const AVCodec* codec = avcodec_find_decoder(ic->streams[vs]->codecpar->codec_id);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    // Only a decoder that was really opened moves decodedFrames from -1 to 0, and the later calls
    // use that as their condition for touching it.
    if (dec && avcodec_parameters_to_context(dec, ic->streams[vs]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0)
      p.decodedFrames = 0;
  }
  // One packet may give no picture or several, so the decoder is drained after each packet until
  // it reports that it wants more input or has ended.
  auto receive = [&] {
    while (avcodec_receive_frame(dec, frame) >= 0) {
      ++p.decodedFrames;
      av_frame_unref(frame);
    }
  };
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    AVStream* st = ic->streams[pkt->stream_index];
    const double tb = av_q2d(st->time_base);
    // Some containers store no presentation time for a packet, and the decoding time then takes
    // its place. A packet with neither still counts in videoSizes but not in the time range.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (pkt->stream_index == vs) {
      if (p.decodedFrames >= 0 && avcodec_send_packet(dec, pkt) >= 0) receive();
      p.videoSizes.push_back(pkt->size);
      if (ts != AV_NOPTS_VALUE) {
        const double start = ts * tb, end = (ts + std::max<int64_t>(pkt->duration, 0)) * tb;
        // Packets arrive in decoding order, which can differ from display order, so the range is
        // kept as a minimum and a maximum and not taken from the first and last packet.
        if (std::isnan(p.videoStart) || start < p.videoStart) p.videoStart = start;
        if (std::isnan(p.videoEnd) || end > p.videoEnd) p.videoEnd = end;
      }
    } else if (pkt->stream_index == as && ts != AV_NOPTS_VALUE) {
      const double start = ts * tb, end = (ts + std::max<int64_t>(pkt->duration, 0)) * tb;
      if (std::isnan(p.soundStart) || start < p.soundStart) p.soundStart = start;
      if (std::isnan(p.soundEnd) || end > p.soundEnd) p.soundEnd = end;
    }
    av_packet_unref(pkt);
  }
  // A null packet tells the decoder that the input is over and makes it hand out the pictures it
  // held back. Without it decodedFrames could fall short of the packet count.
  if (p.decodedFrames >= 0 && avcodec_send_packet(dec, nullptr) >= 0) receive();
  avcodec_free_context(&dec);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return p;
}

// The file's first sound stream decoded, its first channel as floats, with the time of its
// first sample (the stream's start, in seconds).
struct DecodedSound {
  std::vector<float> samples;
  int rate = 0;
  double start = 0;
};

// Decodes the whole stream into memory. If the file, its sound stream or a decoder cannot be
// opened, the result has no samples and a rate of 0.
DecodedSound DecodeSound(std::string const& path) {
  DecodedSound out;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(ic, nullptr);
  const AVCodec* codec = nullptr;
  int as = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (as < 0 || !codec) {
    avformat_close_input(&ic);
    return out;
  }
  AVStream* st = ic->streams[as];
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, st->codecpar);
  // Gives the decoder the unit of the packets' time stamps, which it needs to move the first
  // frame's time when it drops start-up samples.
  c->pkt_timebase = st->time_base;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    avformat_close_input(&ic);
    return out;
  }
  out.rate = c->sample_rate;
  bool first = true;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&]() {
    while (avcodec_receive_frame(c, frame) >= 0) {
      // Only the first decoded frame supplies a time. The position of later samples follows from
      // their index and the rate, so sample 44100 at 44100 Hz lies one second after start.
      if (first) {
        const int64_t ts = frame->best_effort_timestamp;
        out.start = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(st->time_base);
        first = false;
      }
      const int ch = frame->ch_layout.nb_channels;
      const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
      for (int i = 0; i < frame->nb_samples; ++i) {
        float v = 0;
        // Planar formats keep the first channel alone in data[0]. Interleaved ones mix the
        // channels, so in stereo the first channel of sample 3 is at index 6.
        const int idx = planar ? i : i * ch;
        const uint8_t* d = frame->data[0];
        switch (frame->format) {
          case AV_SAMPLE_FMT_FLTP:
          case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(d)[idx]; break;
          case AV_SAMPLE_FMT_S16P:
          // Integer samples are scaled to the range of the float formats: -32768 becomes -1.0.
          // Clicks relies on this for its threshold of half scale.
          case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(d)[idx] / 32768.0f; break;
          case AV_SAMPLE_FMT_S32P:
          case AV_SAMPLE_FMT_S32: v = static_cast<float>(reinterpret_cast<const int32_t*>(d)[idx] / 2147483648.0); break;
          // A sample format not listed here yields zeros, which keeps the sample count and the
          // timing right but reads as silence.
          default: break;
        }
        out.samples.push_back(v);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == as && avcodec_send_packet(c, pkt) >= 0) take();
    av_packet_unref(pkt);
  }
  // Flushes the decoder, so that samples it still holds are part of the result.
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&ic);
  return out;
}

// Our reader on the file: the picture size and how many frames it delivers.
struct OurRead {
  bool opened = false;
  int width = 0, height = 0;
  int frames = 0;
  // Stays -1 until a frame has been read.
  int lastTime = -1;
};

// Counts the frames that the program's own reader delivers, so that a file is judged by it as well
// as by libavformat. A source with an error returns opened as false.
OurRead ReadWithOurReader(std::string const& path) {
  OurRead r;
  LProcessInterfaceVoid pi;
  LVideoSource video = LVideoFile::OpenSource(pi, path.c_str());
  if (video->Error()) return r;
  r.opened = true;
  r.width = video->vf.iWidth;
  r.height = video->vf.iHeight;
  LVideoFrame frame;
  // A failed read need not be the end, so up to 50 misses in a row are tolerated and each
  // delivered frame resets the count. Together with the cap of 100000 frames this keeps a faulty
  // file from hanging the test.
  for (int misses = 0; misses < 50 && r.frames < 100000;) {
    if (video.ReadFrame(pi, frame, 200)) {
      ++r.frames;
      r.lastTime = frame.iTime;
      misses = 0;
    } else if (video.IsEnd() || video->Error()) {
      break;
    } else {
      ++misses;
    }
  }
  return r;
}

using OwnVideoSink = LSinkManagerVideoBase<LOutputStreamFileNotify>;

// Each test gets a new folder, so files of the same name in different tests do not meet. Source
// files come from libavformat directly and do not depend on the writers under test.
class ConvertE2E : public ::testing::Test {
 protected:
  std::string folder;
  void SetUp() override {
    folder = TempFolder();
    ASSERT_FALSE(folder.empty());
  }
  std::string Path(std::string const& name) const { return folder + "/" + name; }

  // A source file made with libavformat directly.
  std::string MakeSource(std::string const& name, LTestMediaSpec const& spec) {
    std::string path = Path(name), error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string. After a failure the path is returned all the same, and
    // opening it is then expected to fail in the test.
    EXPECT_TRUE(LTestMakeMediaFile(path, spec, &error)) << error;
    return path;
  }
};

// ---- every writable type through the sink openers

struct TypeCase {
  // Also the file name, including the extension.
  const char* name;
  int type;
  // Null when the default settings of the type are to be used.
  std::function<void(LVideoOutputSettings&)> setup;
  // Tells which class the video sink must have: the program's own sink manager when true, the
  // FFmpeg sink when false.
  bool ownWriter;
  // AV_CODEC_ID_NONE leaves the codec unchecked, as for the plain transport stream.
  AVCodecID video;
  int width, height;  // 0: the recorded size
};

// Takes each row through the same path: open the sinks, record 1.5 s, close, then compare what
// libavformat and the program's reader find. The request is the same for each type, 176 x 144 at
// 15 fps with 44100 Hz stereo, and the rows give the size where a format forces another.
TEST_F(ConvertE2E, EveryWritableTypeOpensRecordsAndReadsBack) {
  const TypeCase cases[] = {
      {"own.avi", LVIDEO_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.avi.ffmpeg.iType = 2; }, true,
       AV_CODEC_ID_H264, 0, 0},
      {"ffmpeg.avi", LVIDEO_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.avi.ffmpeg.iType = 0; }, false,
       AV_CODEC_ID_MPEG4, 0, 0},
      {"a.wmv", LVIDEO_OUTPUT_WINDOWSMEDIA, nullptr, false, AV_CODEC_ID_WMV2, 0, 0},
      {"a.mpg", LVIDEO_OUTPUT_MPG, nullptr, false, AV_CODEC_ID_MPEG2VIDEO, 0, 0},
      {"a.3gp", LVIDEO_OUTPUT_3GP, nullptr, false, AV_CODEC_ID_H263, 176, 144},
      {"a.mp4", LVIDEO_OUTPUT_MP4, nullptr, true, AV_CODEC_ID_H264, 0, 0},
      {"a.mov", LVIDEO_OUTPUT_MOV, nullptr, true, AV_CODEC_ID_H264, 0, 0},
      {"mpeg4.mov", LVIDEO_OUTPUT_MOV, [](LVideoOutputSettings& s) { s.mov.iVideoCodec = LSTORED_CODEC_MPEG4; }, false,
       AV_CODEC_ID_MPEG4, 0, 0},
      {"a.flv", LVIDEO_OUTPUT_FLV, nullptr, true, AV_CODEC_ID_H264, 0, 0},
      {"a.swf", LVIDEO_OUTPUT_SWF, nullptr, false, AV_CODEC_ID_FLV1, 0, 0},
      {"a.rm", LVIDEO_OUTPUT_RM, nullptr, false, AV_CODEC_ID_RV20, 0, 0},
      {"a.dv", LVIDEO_OUTPUT_DV, [](LVideoOutputSettings& s) { s.dv.bPAL = true; }, false, AV_CODEC_ID_DVVIDEO, 720,
       576},
      {"a.m2ts", LVIDEO_OUTPUT_M2TS, nullptr, true, AV_CODEC_ID_H264, 0, 0},
      {"plain.m2ts", LVIDEO_OUTPUT_M2TS, [](LVideoOutputSettings& s) { s.m2ts.bBDAV = false; }, false,
       AV_CODEC_ID_NONE, 0, 0},
      {"a.mkv", LVIDEO_OUTPUT_MKV, nullptr, true, AV_CODEC_ID_H264, 0, 0},
      {"a.ogv", LVIDEO_OUTPUT_OGG, nullptr, false, AV_CODEC_ID_THEORA, 0, 0},
      {"a.webm", LVIDEO_OUTPUT_WEBM, [](LVideoOutputSettings& s) { s.webm.iVideoQuality = 8; }, false,
       AV_CODEC_ID_VP8, 0, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoOutputSettings settings(c.type, "");
    if (c.setup) c.setup(settings);
    const std::string path = Path(c.name);
    tavio_test::RecordingProcess process;
    LVideoFormat format(Bgra(176, 144), 15.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    ASSERT_TRUE(LVideoConvert::ConvertBase(process, format, 44100, 2, path.c_str(), video, sound, settings, nullptr,
                                           nullptr));
    ASSERT_TRUE(sound->IsUsable());
    if (c.ownWriter) {
      EXPECT_NE(dynamic_cast<OwnVideoSink*>(video.Get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<LFFMPEGVideoSinkBase*>(video.Get()), nullptr);
    }
    // The sink may settle on another rate than the 15 fps asked for, so the expected count follows
    // the sink: 23 pictures at 15 fps, 38 at 25 fps.
    const double fps = video->vf.fps;
    const int frames = static_cast<int>(std::lround(1.5 * fps));
    ASSERT_TRUE(Record(video, sound, video->vf, fps, 1.5));
    // Both sinks are closed before the file is read back, so that the checks see it as finished.
    video.Close();
    sound.Close();

    Probe p = ProbeFile(path);
    ASSERT_TRUE(p.opened);
    if (c.video != AV_CODEC_ID_NONE) {
      EXPECT_EQ(p.video, c.video);
    }
    EXPECT_NE(p.sound, AV_CODEC_ID_NONE);
    const int w = c.width ? c.width : 176, h = c.height ? c.height : 144;
    EXPECT_EQ(p.width, w);
    EXPECT_EQ(p.height, h);
    // Equal packet and picture counts show that no picture was dropped or doubled on the way in,
    // and that none stays hidden behind an edit list or the codec's delay.
    EXPECT_EQ(static_cast<int>(p.videoSizes.size()), frames);
    EXPECT_EQ(p.decodedFrames, frames);

    OurRead r = ReadWithOurReader(path);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(r.frames, frames);

    // The handler code in the AVI header tells the two writers apart: H264 from the program's own
    // one, XVID from the FFmpeg one with MPEG-4 video.
    if (c.type == LVIDEO_OUTPUT_AVI) {
      LAviFormat avi;
      ASSERT_TRUE(LGetAviFormat(avi, path.c_str()));
      EXPECT_EQ(avi.dwWidth, 176u);
      EXPECT_EQ(avi.dwHeight, 144u);
      EXPECT_EQ(avi.fccHandler, c.ownWriter ? LFourCC('H', '2', '6', '4') : LFourCC('X', 'V', 'I', 'D'));
      EXPECT_EQ(p.sound, AV_CODEC_ID_MP3);
    }
  }
}

// ---- the sink side with edits

TEST_F(ConvertE2E, MatchSinksWritesTheEditedSizeAndRate) {
  struct Case {
    const char* name;
    LVideoOutputSettings::tagEditOutput edit;
    int width, height;
    double fps;  // the file's rate
  };
  // Both resize types fit the 4:3 capture into a square of 96 x 96. The file size is the same for
  // both, so this test does not tell bars from cropping.
  auto resize = [](int type) {
    LVideoOutputSettings::tagEditOutput e;
    e.bResize = true;
    e.iResizeType = type;
    e.iWidth = 96;
    e.iHeight = 96;
    return e;
  };
  LVideoOutputSettings::tagEditOutput rate;
  rate.bChangeFramerate = true;
  rate.dFramerate = 10.0;
  // Time-lapse is done where frames are captured; the writer only sees the rate.
  LVideoOutputSettings::tagEditOutput lapse = rate;
  lapse.bTimeLapse = true;
  lapse.dExposurerate = 1.0;
  const Case cases[] = {
      {"letterbox", resize(0), 96, 96, 30},
      {"crop", resize(1), 96, 96, 30},
      {"rate", rate, 160, 120, 10},
      {"timelapse", lapse, 160, 120, 10},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
    settings.edit = c.edit;
    const std::string path = Path(std::string(c.name) + ".mp4");
    tavio_test::RecordingProcess process;
    LVideoFormat capture(Bgra(160, 120), 30.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    ASSERT_TRUE(LVideoConvert::MatchSinks(process, capture, 44100, 2, path.c_str(), video, sound, settings, false));
    // The sink still takes the captured 160 x 120. Resizing and the change of rate happen behind
    // it, which is why Record below is given the capture format and 30 fps.
    EXPECT_EQ(video->vf.iWidth, 160);
    EXPECT_EQ(video->vf.iHeight, 120);
    ASSERT_TRUE(Record(video, sound, capture, 30.0, 2.0));
    video.Close();
    sound.Close();

    Probe p = ProbeFile(path);
    ASSERT_TRUE(p.opened);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    ASSERT_GT(p.frameRate.den, 0);
    EXPECT_NEAR(av_q2d(p.frameRate), c.fps, 0.5);
    // 60 pictures go in. At 10 fps about 20 must come out, at 30 fps about 60, with one picture of
    // tolerance for the ends.
    EXPECT_NEAR(static_cast<double>(p.videoSizes.size()), 2.0 * c.fps, 1);
  }
}

// ---- the source side and the loop

// Stops once progress has been reported a number of times.
class StopAfterProgress : public tavio_test::RecordingProcess {
 public:
  // 0 means that the process never asks for a stop.
  size_t stopAt = 0;
  bool IsToStop() override { return stopAt > 0 && progress.size() >= stopAt; }
};

// Opens the file, matches it to settings and runs the loop; the loop's result.
LProcessResult Convert(tavio_test::RecordingProcess& process, std::string const& from, std::string const& to,
                       LVideoOutputSettings const& settings) {
  // The job is local, so its sources and sinks are released on return and callers can read the
  // target without closing anything. -1 and -2 are this helper's own results for a source that
  // does not open and sinks that cannot be set up. The tests expect 0 from a finished loop and 1
  // from a stopped one.
  LVSPSourceToSink2 job;
  LVideoFile::OpenSource(process, from.c_str(), job.videoSource, job.soundSource, nullptr);
  if (job.videoSource->Error()) return -1;
  if (!LVideoConvert::MatchSources(process, job.videoSource, job.soundSource, to.c_str(), job.videoSink,
                                   job.soundSink, settings, nullptr, nullptr, false,
                                   static_cast<LSpeakerLayout>(-1)))
    return -2;
  return Process(process, job, nullptr);
}

TEST_F(ConvertE2E, ConvertsBetweenFormats) {
  LTestMediaSpec mkv;  // MPEG-4 part 2 + AAC in Matroska
  mkv.videoCodec = AV_CODEC_ID_MPEG4;
  mkv.soundCodec = AV_CODEC_ID_AAC;
  mkv.frames = 30;
  mkv.soundMs = 3000;
  const std::string source = MakeSource("source.mkv", mkv);
  LTestMediaSpec mkv48 = mkv;  // 48 kHz sound, which the 96 kHz LPCM of transport streams must not speed up
  mkv48.sampleRate = 48000;
  const std::string source48 = MakeSource("source48.mkv", mkv48);
  // The first case writes this file and the second reads it, so the order of the cases matters.
  const std::string mp4 = Path("converted.mp4");

  struct Case {
    const char* name;
    std::string const* from;
    int type;
    std::function<void(LVideoOutputSettings&)> setup;
  };
  const Case cases[] = {
      {"mkv-mp4", &source, LVIDEO_OUTPUT_MP4, nullptr},
      {"mp4-own.avi", &mp4, LVIDEO_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.avi.ffmpeg.iType = 2; }},
      {"mkv.webm", &source, LVIDEO_OUTPUT_WEBM, [](LVideoOutputSettings& s) { s.webm.iVideoQuality = 8; }},
      {"mkv48.m2ts", &source48, LVIDEO_OUTPUT_M2TS, nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoOutputSettings settings(c.type, "");
    if (c.setup) c.setup(settings);
    const std::string to = c.type == LVIDEO_OUTPUT_MP4 ? mp4 : Path(c.name);
    tavio_test::RecordingProcess process;
    ASSERT_EQ(Convert(process, *c.from, to, settings), 0);
    ASSERT_FALSE(process.progress.empty());
    EXPECT_DOUBLE_EQ(process.progress.back(), 1.0);
    // Progress may stand still but must not go back, and it must end at exactly 1.
    EXPECT_TRUE(std::is_sorted(process.progress.begin(), process.progress.end()));

    Probe p = ProbeFile(to);
    ASSERT_TRUE(p.opened);
    // Transport streams take a disc picture size.
    EXPECT_EQ(p.width, c.type == LVIDEO_OUTPUT_M2TS ? 1920 : 160);
    EXPECT_EQ(p.height, c.type == LVIDEO_OUTPUT_M2TS ? 1080 : 120);
    EXPECT_NE(p.sound, AV_CODEC_ID_NONE);
    EXPECT_NEAR(p.videoEnd - p.videoStart, 3.0, 0.15);
    EXPECT_NEAR(p.soundEnd - p.soundStart, 3.0, 0.2);
    OurRead r = ReadWithOurReader(to);
    ASSERT_TRUE(r.opened);
    EXPECT_NEAR(r.frames, 30, 1);
    // The source has 48 kHz sound and the target 96 kHz. Samples passed on without resampling
    // would play in half the time, 1.5 s instead of 3, so both the rate and the duration are
    // checked, here also through the program's own sound opener.
    if (c.type == LVIDEO_OUTPUT_M2TS) {
      EXPECT_EQ(p.rate, 96000);
      LProcessInterfaceVoid pi;
      unsigned long long durationMs = 0;
      LSoundSource sound = LVideoFile::OpenFFMPEGSoundSource(pi, to.c_str(), durationMs);
      ASSERT_EQ(sound->nStatus, LSOUND_STATUS_OK);
      EXPECT_EQ(sound->iRate, 96000);
      EXPECT_NEAR(static_cast<double>(durationMs) / 1000, 3.0, 0.2);
    }
    if (c.type == LVIDEO_OUTPUT_AVI) {
      LAviFormat avi;
      ASSERT_TRUE(LGetAviFormat(avi, to.c_str()));
      EXPECT_EQ(avi.fccHandler, LFourCC('H', '2', '6', '4'));
    }
  }
}

TEST_F(ConvertE2E, CancelLeavesAReadablePartialFile) {
  LTestMediaSpec spec;
  spec.videoCodec = AV_CODEC_ID_MPEG4;
  spec.soundCodec = AV_CODEC_ID_AAC;
  spec.frames = 50;
  spec.soundMs = 5000;
  const std::string source = MakeSource("long.mkv", spec);
  const std::string to = Path("partial.mkv");
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MKV, "");
  StopAfterProgress process;
  // The stop is asked for once ten progress reports have come in, well before the 50 frames are
  // through.
  process.stopAt = 10;
  EXPECT_EQ(Convert(process, source, to, settings), 1);
  OurRead r = ReadWithOurReader(to);
  ASSERT_TRUE(r.opened);
  // The bounds are loose on purpose: a readable part must have been written, and the end of the
  // source must not have been reached.
  EXPECT_GT(r.frames, 5);
  EXPECT_LT(r.frames, 45);
}

// Copies the packets of an H.264 source into three containers without decoding them, then compares
// the packet sizes of copy and source. Reader and writer are set up by hand here, because the copy
// needs both ends of the job joined as packet source and packet writer.
TEST_F(ConvertE2E, LosslessCopyKeepsEveryPacket) {
  LTestMediaSpec spec;
  spec.videoCodec = AV_CODEC_ID_H264;
  spec.soundCodec = 0;
  spec.frames = 40;
  spec.gop = 12;
  const std::string source = MakeSource("copy-source.mkv", spec);
  const Probe a = ProbeFile(source);
  ASSERT_EQ(a.videoSizes.size(), 40u);

  // int{} turns the type constants into plain integers, so that each entry fits the pair of name
  // and int that the first one sets for the list.
  for (auto [name, type] : {std::pair{"copy.mkv", int{LVIDEO_OUTPUT_MKV}}, {"copy.mp4", int{LVIDEO_OUTPUT_MP4}},
                            {"copy.mov", int{LVIDEO_OUTPUT_MOV}}}) {
    SCOPED_TRACE(name);
    const std::string to = Path(name);
    // reader is a bare pointer for reaching the derived class, while readerRef holds the count.
    // The job keeps the bare pointer as its packet source, so readerRef must live until Process
    // has returned.
    auto* reader = new LFFMPEGSourceManager;
    LCountedPtr<LFFMPEGSourceManagerVideoBase> readerRef(reader);
    ASSERT_TRUE(reader->Open(source.c_str()));
    LVSPSourceToSink2 job;
    job.videoSource = reader->GetVideoSource(readerRef);
    ASSERT_FALSE(job.videoSource->Error());
    ASSERT_TRUE(reader->Init());
    AVStream* in = reader->pFormatContext->streams[reader->iVideoStream];

    // The writer in copy mode: the source stream's parameters, no encoder.
    LVideoOutputSettings settings(type, "");
    LCountedPtr<LFFMPEGSinkManager> writer(new LFFMPEGSinkManager(settings));
    ASSERT_TRUE(writer->InitFile(to.c_str()));
    // Allocated without a codec and not opened here: it only carries the stream's parameters to
    // the writer.
    writer->pVideoCodec = avcodec_alloc_context3(nullptr);
    ASSERT_NE(writer->pVideoCodec, nullptr);
    ASSERT_GE(avcodec_parameters_to_context(writer->pVideoCodec, in->codecpar), 0);
    // The copied packets keep the source's time stamps, so the writer has to know their unit to
    // convert them to that of the target.
    writer->inputTimeBase = in->time_base;
    job.videoSink = LFFMPEGSinkManager::GetVideoSinkBase(writer, true);
    ASSERT_FALSE(job.videoSink->Error());
    ASSERT_TRUE(writer->Init());
    // With both packet pointers set the loop moves packets and not pictures, which the lossless
    // status text below confirms.
    job.pPacketSource = reader;
    job.pPacketWriter = writer.get();

    tavio_test::RecordingProcess process;
    EXPECT_EQ(Process(process, job, nullptr), 0);
    EXPECT_EQ(process.status.front().first, "Converting video file (lossless)...");
    EXPECT_EQ(writer->GetWriteErrors(), 0);
    writer = LCountedPtr<LFFMPEGSinkManager>();  // the last reference finishes the file

    Probe b = ProbeFile(to);
    ASSERT_TRUE(b.opened);
    EXPECT_EQ(b.video, AV_CODEC_ID_H264);
    EXPECT_EQ(b.width, 160);
    EXPECT_EQ(b.height, 120);
    // Comparing the whole list covers the number, order and size of the packets. Encoding again
    // would hardly give the same 40 sizes.
    EXPECT_EQ(b.videoSizes, a.videoSizes);
    EXPECT_NEAR(b.videoEnd - b.videoStart, a.videoEnd - a.videoStart, 0.01);
    EXPECT_EQ(ReadWithOurReader(to).frames, 40);
  }
}

// Length-prefixed H.264 cannot go into AVI unchanged: the muxer refuses
// every copied packet, and the copy must say so instead of reporting a whole file.
TEST_F(ConvertE2E, RefusedCopiedPacketsFailTheCopy) {
  LTestMediaSpec spec;
  spec.videoCodec = AV_CODEC_ID_H264;
  spec.soundCodec = 0;
  spec.frames = 10;
  // The mp4 container stores H.264 with length prefixes, the form that this test needs for the
  // refusal.
  const std::string source = MakeSource("refused-source.mp4", spec);
  const std::string to = Path("refused.avi");
  auto* reader = new LFFMPEGSourceManager;
  LCountedPtr<LFFMPEGSourceManagerVideoBase> readerRef(reader);
  ASSERT_TRUE(reader->Open(source.c_str()));
  LVSPSourceToSink2 job;
  job.videoSource = reader->GetVideoSource(readerRef);
  ASSERT_TRUE(reader->Init());
  AVStream* in = reader->pFormatContext->streams[reader->iVideoStream];

  LVideoOutputSettings settings(LVIDEO_OUTPUT_AVI, "");
  LCountedPtr<LFFMPEGSinkManager> writer(new LFFMPEGSinkManager(settings));
  ASSERT_TRUE(writer->InitFile(to.c_str()));
  writer->pVideoCodec = avcodec_alloc_context3(nullptr);
  ASSERT_GE(avcodec_parameters_to_context(writer->pVideoCodec, in->codecpar), 0);
  writer->inputTimeBase = in->time_base;
  job.videoSink = LFFMPEGSinkManager::GetVideoSinkBase(writer, true);
  ASSERT_TRUE(writer->Init());
  job.pPacketSource = reader;
  job.pPacketWriter = writer.get();

  tavio_test::RecordingProcess process;
  // The result 2 keeps a failed write apart from a finished copy, 0, and a cancelled one, 1.
  EXPECT_EQ(Process(process, job, nullptr), 2);
  EXPECT_TRUE(job.bWriteFailed);
  EXPECT_GT(writer->GetWriteErrors(), 0);
}

// ---- sound in step over a minute

// The times (seconds from the stream's start) where the sound rises from
// silence past half scale.
std::vector<double> Clicks(DecodedSound const& s) {
  std::vector<double> at;
  // Half of SIZE_MAX leaves room for the counter to go up without wrapping round to 0, and it
  // still lets a click on the very first sample count.
  size_t quiet = SIZE_MAX / 2;  // the start counts as quiet
  for (size_t i = 0; i < s.samples.size(); ++i) {
    if (std::fabs(s.samples[i]) > 0.5f) {
      // A click needs more than a tenth of a second of quiet before it, 4410 samples at 44100 Hz.
      // A burst swings through zero many times, and without this condition each swing would count
      // as a click.
      if (quiet > static_cast<size_t>(s.rate / 10)) at.push_back(s.start + static_cast<double>(i) / s.rate);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return at;
}

TEST_F(ConvertE2E, SoundStaysInStepOverAMinute) {
  // The source, written by the program: 64 x 48 at 10 fps, a click every 5 s.
  const std::string source = Path("minute.mkv");
  {
    // The block ends the life of both sinks, and with them the writing of the source, before
    // Convert opens the file.
    LVideoOutputSettings settings(LVIDEO_OUTPUT_MKV, "");
    tavio_test::RecordingProcess process;
    LVideoFormat format(Bgra(64, 48), 10.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    ASSERT_TRUE(LVideoConvert::ConvertBase(process, format, 22050, 1, source.c_str(), video, sound, settings,
                                           nullptr, nullptr));
    ASSERT_TRUE(Record(video, sound, video->vf, 10.0, 60.0, 5000));
  }
  const std::string to = Path("minute.mp4");
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  tavio_test::RecordingProcess process;
  ASSERT_EQ(Convert(process, source, to, settings), 0);

  Probe p = ProbeFile(to);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.videoSizes.size(), 600u);
  const double frame = 0.1;
  // The sound ends with the picture, give or take one frame.
  EXPECT_NEAR(p.soundEnd - p.videoEnd, 0.0, frame);

  DecodedSound in = DecodeSound(source), out = DecodeSound(to);
  std::vector<double> a = Clicks(in), b = Clicks(out);
  // Matroska cannot start sound before the picture: the source's first 1024
  // frames (46 ms) make way for the AAC codec's start-up, the click at 0 with them.
  ASSERT_EQ(a.size(), 11u);
  // The clicks were written at 0, 5 and so on up to 55 s, twelve in all. Without the one at 0,
  // index 0 belongs to 5 s and index 10 to 55 s, hence the i + 1 below.
  ASSERT_EQ(b.size(), 11u);
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    // Against the picture's clock of each file.
    EXPECT_NEAR(a[i], 5.0 * static_cast<double>(i + 1), frame / 2);
    // A wrong rate would shift each click further than the one before, so the last one, at 55 s,
    // is the hardest to meet. The limit stays at one frame, 0.1 s, and does not grow with the
    // index.
    EXPECT_NEAR(b[i] - p.videoStart, a[i], frame);
  }
}

// A click written with a frame lies at that frame's time in the file, whatever
// the sound encoder's start-up delay: a decoder that follows the container
// (edit list, skipped samples) puts the click on the picture's clock, and
// where the container cannot start sound before the picture, the codec's
// delay is taken from the sound's first frames.
TEST_F(ConvertE2E, SoundLinesUpWithThePictureInEveryType) {
  struct Case {
    const char* name;
    int type;
    // A plain function pointer is enough, since the lambdas below capture nothing. Null keeps the
    // defaults.
    void (*setup)(LVideoOutputSettings&);
  };
  const Case cases[] = {
      {"own.avi", LVIDEO_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.avi.ffmpeg.iType = 2; }},
      {"ffmpeg.avi", LVIDEO_OUTPUT_AVI, [](LVideoOutputSettings& s) { s.avi.ffmpeg.iType = 0; }},
      {"a.wmv", LVIDEO_OUTPUT_WINDOWSMEDIA, nullptr},
      {"a.mpg", LVIDEO_OUTPUT_MPG, nullptr},
      {"a.3gp", LVIDEO_OUTPUT_3GP, nullptr},
      {"a.mp4", LVIDEO_OUTPUT_MP4, nullptr},
      {"a.mov", LVIDEO_OUTPUT_MOV, nullptr},
      {"mpeg4.mov", LVIDEO_OUTPUT_MOV, [](LVideoOutputSettings& s) { s.mov.iVideoCodec = LSTORED_CODEC_MPEG4; }},
      {"a.flv", LVIDEO_OUTPUT_FLV, nullptr},
      {"a.m2ts", LVIDEO_OUTPUT_M2TS, nullptr},
      {"a.mkv", LVIDEO_OUTPUT_MKV, nullptr},
      {"a.ogv", LVIDEO_OUTPUT_OGG, nullptr},
      {"a.webm", LVIDEO_OUTPUT_WEBM, nullptr},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    LVideoOutputSettings settings(c.type, "");
    if (c.setup) c.setup(settings);
    const std::string path = Path(std::string("click-") + c.name);
    tavio_test::RecordingProcess process;
    LVideoFormat format(Bgra(176, 144), 15.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    ASSERT_TRUE(LVideoConvert::ConvertBase(process, format, 44100, 2, path.c_str(), video, sound, settings, nullptr,
                                           nullptr));
    ASSERT_TRUE(sound->IsUsable());
    // Frames and sound as a capture delivers them; half a second into each
    // second a 20 ms burst at 2 kHz, which lossy coders keep.
    const double fps = video->vf.fps;
    const int rate = sound->iRate, channels = sound->nChannels;
    int64_t written = 0;
    std::vector<int> block;
    LVideoFrame frame;
    for (int i = 0; i < static_cast<int>(std::lround(3 * fps)); ++i) {
      FillFrame(frame, video->vf, i, static_cast<int>(std::lround(i * 1000.0 / fps)));
      ASSERT_TRUE(video->WriteFrame(frame));
      // Counted from the start, as in Record, so that sound and picture do not drift apart through
      // rounding. The block is cleared first and holds exactly the frames missing up to this
      // point.
      const int64_t until = std::llround((i + 1) * rate / fps);
      block.assign(static_cast<size_t>(until - written) * channels, 0);
      for (int64_t n = written; n < until; ++n) {
        // Counts frames from the latest half-second mark: at 44100 Hz n = 22050 gives 0, and the
        // burst lasts while the count is below 882, which is 20 ms. The sine starts from 0 at that
        // mark.
        const int64_t in = (n + rate / 2) % rate;
        const int v = n >= rate / 2 && in < rate / 50 ? static_cast<int>(0.9 * (1 << 19) * std::sin(2 * M_PI * 2000.0 * in / rate)) : 0;
        for (int ch = 0; ch < channels; ++ch) block[static_cast<size_t>(n - written) * channels + ch] = v;
      }
      sound->Write(block.data(), static_cast<int>(until - written));
      written = until;
    }
    video.Close();
    sound.Close();
    Probe p = ProbeFile(path);
    ASSERT_TRUE(p.opened);
    std::vector<double> clicks = Clicks(DecodeSound(path));
    // Three bursts are written, at 0.5, 1.5 and 2.5 s, and at least two of them must be found.
    ASSERT_GE(clicks.size(), 2u);
    for (size_t i = 0; i < clicks.size(); ++i) {
      SCOPED_TRACE(i);
      // 3 ms is about 132 frames at 44100 Hz. An AAC frame of 1024 samples lasts 23 ms, so even
      // one frame of start-up delay left in place would fail here.
      EXPECT_NEAR(clicks[i] - p.videoStart, static_cast<double>(i) + 0.5, 0.003);
    }
  }
}

// ---- the openers on real files

TEST_F(ConvertE2E, RotatedVideoComesOutUpright) {
  // The same source with and without a rotation mark, so that the second round shows that upright
  // files are left alone.
  for (double rotation : {90.0, 0.0}) {
    SCOPED_TRACE(rotation);
    LTestMediaSpec spec;
    spec.container = "mp4";
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.rotation = rotation;
    spec.frames = 3;
    const std::string path = MakeSource(rotation != 0 ? "turned.mp4" : "plain.mp4", spec);
    // The container and the reader agree that the stream is 160 x 120.
    LProcessInterfaceVoid pi;
    LVideoSource video = LVideoFile::OpenSource(pi, path.c_str());
    ASSERT_FALSE(video->Error());
    if (rotation != 0) {
      // A turned file comes through a further stage, so the source is no longer the reader's own
      // class, and 160 x 120 is reported as 120 x 160.
      EXPECT_EQ(dynamic_cast<LFFMPEGVideoSourceBase*>(video.Get()), nullptr);
      EXPECT_EQ(video->vf.iWidth, 120);
      EXPECT_EQ(video->vf.iHeight, 160);
    } else {
      // No stages: the reader's own source.
      EXPECT_NE(dynamic_cast<LFFMPEGVideoSourceBase*>(video.Get()), nullptr);
      EXPECT_EQ(video->vf.iWidth, 160);
      EXPECT_EQ(video->vf.iHeight, 120);
    }
    LVideoFrame frame;
    ASSERT_TRUE(video.ReadFrame(pi, frame, 1000));
    // The delivered picture must have the size that the source announces, or a sink set up from vf
    // would be given the wrong format.
    EXPECT_EQ(frame.imb.imf.iWidth, video->vf.iWidth);
    EXPECT_EQ(frame.imb.imf.iHeight, video->vf.iHeight);
  }
}

TEST_F(ConvertE2E, SoundOnlyFileOpensOnlyAsSound) {
  LTestMediaSpec spec;
  spec.container = "mp4";
  // 0 asks the file maker for no video stream.
  spec.videoCodec = 0;
  spec.soundCodec = AV_CODEC_ID_AAC;
  spec.soundMs = 1000;
  const std::string path = MakeSource("sound.m4a", spec);
  tavio_test::RecordingProcess process;
  LVideoSource video;
  LSoundSource sound;
  LVideoFile::OpenSource(process, path.c_str(), video, sound, nullptr);
  EXPECT_TRUE(video->Error());
  // The combined opener gives no sound without a video, even though the file has some. The sound
  // opener used next is the way to reach it.
  EXPECT_EQ(sound->nStatus, LSOUND_STATUS_NO_SOURCE);
  LSoundSource only = LVideoFile::OpenSoundSource(process, path.c_str());
  ASSERT_EQ(only->nStatus, LSOUND_STATUS_OK);
  EXPECT_EQ(only->iRate, 44100);
  EXPECT_EQ(only->nChannels, 2);
}

TEST_F(ConvertE2E, PSPExportWithoutSoundGetsASilentTrack) {
  LTestMediaSpec spec;
  spec.videoCodec = AV_CODEC_ID_MPEG4;
  // No sound in the source, so any sound found in the target was added by the conversion.
  spec.soundCodec = 0;
  spec.frames = 20;
  const std::string source = MakeSource("mute.mkv", spec);
  const std::string to = Path("psp.mp4");
  LVideoOutputSettings settings(LVIDEO_OUTPUT_MP4, "");
  settings.mp4.bPSPMuxer = true;
  settings.mp4.iVideoCodec = LSTORED_CODEC_MPEG4;
  tavio_test::RecordingProcess process;
  ASSERT_EQ(Convert(process, source, to, settings), 0);
  Probe p = ProbeFile(to);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.video, AV_CODEC_ID_MPEG4);
  // The fixed rate of the player: 2 s of 10 fps become 29.97 fps.
  EXPECT_EQ(p.frameRate.num, 30000);
  EXPECT_EQ(p.frameRate.den, 1001);
  // The higher rate must not change the length: 20 source frames at 10 fps remain 2 s.
  EXPECT_NEAR(p.videoEnd - p.videoStart, 2.0, 0.1);
  ASSERT_EQ(p.sound, AV_CODEC_ID_AAC);
  EXPECT_EQ(p.rate, 24000);
  EXPECT_EQ(p.channels, 2);
  DecodedSound s = DecodeSound(to);
  // 8192 frames, and what the encoder adds to fill its last two frames.
  EXPECT_GE(s.samples.size(), 8192u);
  EXPECT_LE(s.samples.size(), 8192u + 2048u);
  // The AAC coder is lossy and may leave tiny values where silence went in, so the limit is 0.001
  // of full scale and not 0.
  for (float v : s.samples) ASSERT_LT(std::fabs(v), 0.001f);
}

TEST_F(ConvertE2E, DVFromAWidePALSourceIsMarkedWide) {
  LTestMediaSpec spec;
  spec.videoCodec = AV_CODEC_ID_MPEG4;
  spec.soundCodec = AV_CODEC_ID_AAC;
  // 256 x 144 is 16:9, and 10 frames at 25 fps last the 400 ms that the sound is given.
  spec.width = 256;
  spec.height = 144;
  spec.fps = 25;
  spec.frames = 10;
  spec.soundMs = 400;
  const std::string source = MakeSource("wide.mkv", spec);
  const std::string to = Path("wide.dv");
  LVideoOutputSettings settings(LVIDEO_OUTPUT_DV, "");
  settings.dv.bPAL = true;
  settings.dv.bWideScreen = true;
  tavio_test::RecordingProcess process;
  ASSERT_EQ(Convert(process, source, to, settings), 0);
  Probe p = ProbeFile(to);
  ASSERT_TRUE(p.opened);
  EXPECT_EQ(p.video, AV_CODEC_ID_DVVIDEO);
  EXPECT_EQ(p.width, 720);
  EXPECT_EQ(p.height, 576);
  ASSERT_GT(p.sar.num, 0);
  // The stored 720 x 576 is only 5:4, so the width must come from the pixel shape. A ratio of
  // 64:45 makes 720 pixels as wide as 1024, and 1024 / 576 is 16 / 9.
  EXPECT_NEAR(720.0 * p.sar.num / p.sar.den / 576.0, 16.0 / 9.0, 0.02);
  // The fixed-rate stage also stamps a frame at the source's end time.
  EXPECT_NEAR(static_cast<double>(p.videoSizes.size()), 10, 1);
}

}  // namespace

}  // namespace encode_convert_e2e_test
