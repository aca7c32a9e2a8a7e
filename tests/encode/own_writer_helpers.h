/*
 * Makes a recording and examines the result. Record sends painted frames and a sine tone to the
 * video and sound sinks of one manager and notes in the Recording how far it got. Probe then opens
 * the finished file with libavformat and sums up packets, key frames and times for each stream.
 * Probe has to come after Record has returned, since the file is complete only when the manager's
 * last handle is gone.
 */
#pragma once
// Recording generated frames and a tone through the own writer, and reading
// the result back with the system's libavformat.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/linux/streamnotify.h"
#include "encode/sinkmanager.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace ownwriter {

using Manager = LSinkManager<LOutputStreamFileNotify>;

// HOME must be set, as a std::string cannot be made from a null pointer.
inline std::string TempPath(const char* name) { return std::string(getenv("HOME")) + "/" + name; }

struct Recording {
  int width = 320;
  int height = 240;
  double fps = 25.0;
  int frames = 50;
  int rate = 48000;
  int channels = 2;
  bool sound = true;
  // Set by Record: frames the video sink took, blocks the sound sink took.
  int framesWritten = 0;
  bool soundUsable = true;
};

// A moving pattern, so the encoder has something to do.
inline void Paint(LVideoFrame& f, LImageFormat const& imf, int i) {
  for (int y = 0; y < imf.iHeight; y++) {
    // Rows are nWidthBytes apart, which may be more than 4 bytes per pixel times the width.
    uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
    for (int x = 0; x < imf.iWidth; x++) {
      // Squares of 32 pixels that move left by 4 per frame, so after 8 frames they have moved by
      // one square.
      bool on = ((x + 4 * i) / 32 + y / 32) & 1;
      row[4 * x] = on ? 220 : 30;
      row[4 * x + 1] = static_cast<uint8_t>(y);
      row[4 * x + 2] = static_cast<uint8_t>(x);
      row[4 * x + 3] = 255;
    }
  }
}

// Frames at their times with a 440 Hz tone beside each, from one thread;
// stops at the first refused frame. The last handle finishes the file.
inline void Record(LVideoOutputSettings const& settings, std::string const& path, Recording& r) {
  LCountedPtr<Manager> m(new LSinkManagerFile<LOutputStreamFileNotify>(settings, path.c_str(), false));
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = r.width;
  imf.iHeight = r.height;
  imf.SetDefaultAlignment();
  LVideoFormat vf(imf, r.fps, LAspectRatio());
  LVideoSink video = Manager::GetVideoSink(m, vf);
  LSoundSink sound = r.sound ? Manager::GetSoundSink(m, r.rate, static_cast<uint8_t>(r.channels)) : LSoundSink();
  if (video->Error() || !m->Init()) {
    r.framesWritten = -1;
    return;
  }
  std::vector<int> tone;
  int64_t t = 0;
  int64_t soundTarget = 0;
  for (int i = 0; i < r.frames; i++) {
    LVideoFrame f;
    // Calculated from the frame number, so rounding errors do not add up: 30 fps gives 0, 33, 67,
    // 100.
    int ms = static_cast<int>(std::lround(i * 1000.0 / r.fps));
    f.SetFrame(imf, ms);
    Paint(f, imf, i);
    if (!video->WriteFrame(f)) break;
    r.framesWritten++;
    if (r.sound) {
      // Samples due by the end of this frame. Taking the difference from t keeps sound and video
      // together at uneven rates: 48000 Hz at 29.97 fps gives blocks of 1602, 1601, 1602.
      soundTarget = static_cast<int64_t>(std::llround((i + 1) * r.rate / r.fps));
      int n = static_cast<int>(soundTarget - t);
      tone.resize(static_cast<size_t>(n) * r.channels);
      for (int k = 0; k < n; k++, t++) {
        // t runs on across blocks, so the sine has no jumps. Its peak is 262144.
        int v = static_cast<int>(std::lround(0.5 * (1 << 19) * std::sin(2 * M_PI * 440.0 * t / r.rate)));
        for (int c = 0; c < r.channels; c++) tone[static_cast<size_t>(k) * r.channels + c] = v;
      }
      sound->Write(tone.data(), n);
      if (!sound->IsUsable()) {
        r.soundUsable = false;
        break;
      }
    }
  }
}

struct StreamInfo {
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  int64_t packets = 0;
  int64_t keys = 0;
  int64_t discarded = 0;  // outside the edit list: readers drop them
  // Larger than any real time, so the first timed packet replaces it; it stays if there is none.
  double first = 1e9;  // seconds
  double end = 0;      // last packet's time plus its duration
  int sampleRate = 0;
  int channels = 0;
  int width = 0;
  int height = 0;
};
struct FileInfo {
  bool opened = false;
  std::string format;
  std::vector<StreamInfo> streams;
  // The first stream of that type, or null. The pointer is valid only while this FileInfo lives
  // and its streams are unchanged.
  StreamInfo const* Find(AVMediaType type) const {
    for (auto const& s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
};

inline FileInfo Probe(std::string const& path) {
  av_log_set_level(AV_LOG_FATAL);
  FileInfo info;
  AVFormatContext* ic = nullptr;
  // On failure libavformat has already freed the context, so there is nothing to close.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) != 0) return info;
  avformat_find_stream_info(ic, nullptr);
  info.opened = true;
  info.format = ic->iformat->name;
  info.streams.resize(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    AVCodecParameters* p = ic->streams[i]->codecpar;
    info.streams[i].codec = p->codec_id;
    info.streams[i].type = p->codec_type;
    info.streams[i].sampleRate = p->sample_rate;
    info.streams[i].channels = p->ch_layout.nb_channels;
    info.streams[i].width = p->width;
    info.streams[i].height = p->height;
  }
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    StreamInfo& s = info.streams[pkt->stream_index];
    AVRational tb = ic->streams[pkt->stream_index]->time_base;
    s.packets++;
    if (pkt->flags & AV_PKT_FLAG_KEY) s.keys++;
    if (pkt->flags & AV_PKT_FLAG_DISCARD) s.discarded++;
    if (pkt->pts != AV_NOPTS_VALUE) {
      // Ticks times the time base give seconds: 54000000 at 1/90000 is 600.
      double at = pkt->pts * av_q2d(tb);
      if (at < s.first) s.first = at;
      double end = (pkt->pts + pkt->duration) * av_q2d(tb);
      // The latest end is kept, because packets come in decode order and the last one read need
      // not be the last shown.
      if (end > s.end) s.end = end;
    }
    // Each read hands over a new reference, which must be released before the packet is used
    // again.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return info;
}

}  // namespace ownwriter
