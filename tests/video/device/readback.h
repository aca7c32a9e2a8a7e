#pragma once
// Recorded files read back with libavformat and libavcodec: each video
// frame's time and mean luma, and the first sound channel as floats.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace tavio_test {

struct ReadBack {
  bool opened = false;
  int width = 0, height = 0;
  std::vector<double> frameTimes;  // s
  std::vector<double> frameLuma;   // mean of the luma plane
  std::vector<float> sound;        // first channel
  int rate = 0;
  double videoStart = NAN, soundStart = NAN;
};

inline double SampleAt(AVFrame const* f, int i) {
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<float const*>(f->extended_data[0])[i];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<float const*>(f->extended_data[0])[i * f->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<int16_t const*>(f->extended_data[0])[i] / 32768.0;
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<int16_t const*>(f->extended_data[0])[i * f->ch_layout.nb_channels] / 32768.0;
    case AV_SAMPLE_FMT_S32P: return reinterpret_cast<int32_t const*>(f->extended_data[0])[i] / 2147483648.0;
    case AV_SAMPLE_FMT_S32:
      return reinterpret_cast<int32_t const*>(f->extended_data[0])[i * f->ch_layout.nb_channels] / 2147483648.0;
    default: return 0;
  }
}

// Decodes a recording in file order, handing each decoded picture and sound
// block with its time in seconds (NAN when it has none) to the callbacks;
// either may be empty. False when the file does not open.
inline bool ReadRecordingFrames(std::string const& path, std::function<void(AVFrame const*, double)> const& onVideo,
                                std::function<void(AVFrame const*, double)> const& onSound) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    return false;
  }
  const AVCodec* vcodec = nullptr;
  const AVCodec* acodec = nullptr;
  const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, &vcodec, 0);
  const int as = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, &acodec, 0);
  auto open = [&](int stream, const AVCodec* codec, bool wanted) -> AVCodecContext* {
    if (stream < 0 || !codec || !wanted) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, ic->streams[stream]->codecpar);
    c->pkt_timebase = ic->streams[stream]->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
  };
  AVCodecContext* vc = open(vs, vcodec, static_cast<bool>(onVideo));
  AVCodecContext* ac = open(as, acodec, static_cast<bool>(onSound));
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](AVCodecContext* c, int stream, std::function<void(AVFrame const*, double)> const& to) {
    while (c && avcodec_receive_frame(c, frame) >= 0) {
      const int64_t ts = frame->best_effort_timestamp;
      to(frame, ts == AV_NOPTS_VALUE ? NAN : ts * av_q2d(ic->streams[stream]->time_base));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == vs && vc) {
      avcodec_send_packet(vc, pkt);
      take(vc, vs, onVideo);
    } else if (pkt->stream_index == as && ac) {
      avcodec_send_packet(ac, pkt);
      take(ac, as, onSound);
    }
    av_packet_unref(pkt);
  }
  if (vc) {
    avcodec_send_packet(vc, nullptr);
    take(vc, vs, onVideo);
  }
  if (ac) {
    avcodec_send_packet(ac, nullptr);
    take(ac, as, onSound);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&vc);
  avcodec_free_context(&ac);
  avformat_close_input(&ic);
  return true;
}

inline ReadBack ReadRecording(std::string const& path) {
  ReadBack r;
  r.opened = ReadRecordingFrames(
      path,
      [&r](AVFrame const* frame, double t) {
        r.width = frame->width;
        r.height = frame->height;
        r.frameTimes.push_back(t);
        if (!std::isnan(t) && (std::isnan(r.videoStart) || t < r.videoStart)) r.videoStart = t;
        double sum = 0;
        for (int y = 0; y < frame->height; ++y) {
          uint8_t const* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
          for (int x = 0; x < frame->width; ++x) sum += row[x];
        }
        r.frameLuma.push_back(frame->width > 0 && frame->height > 0 ? sum / (frame->width * frame->height) : 0);
      },
      [&r](AVFrame const* frame, double t) {
        if (std::isnan(r.soundStart) && !std::isnan(t)) r.soundStart = t;
        r.rate = frame->sample_rate;
        for (int i = 0; i < frame->nb_samples; ++i) r.sound.push_back(static_cast<float>(SampleAt(frame, i)));
      });
  return r;
}

// The frequency of a tone from the median period between rising zero
// crossings (a hole in the sound moves only a few periods), and its peak, over
// the middle of the samples (the ends carry encoder delay and fades).
inline void MeasureTone(std::vector<float> const& s, int rate, double& hz, double& peak) {
  hz = 0;
  peak = 0;
  if (s.size() < 4 || rate <= 0) return;
  const size_t from = s.size() / 4, to = s.size() * 3 / 4;
  std::vector<double> periods;
  double last = -1;
  for (size_t i = from + 1; i < to; ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(s[i])));
    if (s[i - 1] < 0 && s[i] >= 0) {
      // The crossing between the two samples.
      const double at = static_cast<double>(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
      if (last >= 0) periods.push_back(at - last);
      last = at;
    }
  }
  if (periods.empty()) return;
  std::nth_element(periods.begin(), periods.begin() + static_cast<ptrdiff_t>(periods.size() / 2), periods.end());
  hz = static_cast<double>(rate) / periods[periods.size() / 2];
}

}  // namespace tavio_test
