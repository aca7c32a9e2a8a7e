/*
 * Builds repeatable test signals, turns them into MP3 files with either of two encoders, and
 * decodes such files into a reference to compare against. Interleaved ints go from the signal
 * builder to an encoder, which writes the file at the given path, and the decoder reads a path
 * back into floats at the same 2^19 scale, so both ends compare without rescaling. The functions
 * share no state beyond the files. The encoders and the decoder report failure by returning false.
 */
#pragma once
// MP3 fixtures made with the program's LAME binding, and libavcodec's
// decoder to compare with.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "sound/mp3encode.h"

// Tone differs between the first channel and the others, Noise draws a new value for each channel,
// and Clicks puts the same samples in all channels.
enum class LMp3Signal { Tone, Noise, Clicks };

// Interleaved samples at full scale 2^19.
inline std::vector<int> LMp3MakeSignal(LMp3Signal kind, int rate, int channels, int frames) {
  std::vector<int> pcm(static_cast<size_t>(frames) * channels);
  // A fixed seed makes the noise the same on each run; the unsigned arithmetic below wraps by
  // definition.
  uint32_t seed = 12345;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = 0;
      double t = static_cast<double>(i) / rate;
      switch (kind) {
        case LMp3Signal::Tone:
          v = 0.4 * std::sin(2 * M_PI * (c ? 660.0 : 440.0) * t) + 0.2 * std::sin(2 * M_PI * 1500.0 * t);
          break;
        case LMp3Signal::Noise:
          seed = seed * 1664525u + 1013904223u;
          // The top 24 bits give a fraction from 0 up to 1, so the noise stays within 0.15 of full
          // scale on either side.
          v = 0.3 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5);
          break;
        case LMp3Signal::Clicks: {
          int period = rate / 5;
          int k = i % period;
          // A burst of 40 frames alternates in sign and fades from 0.8 to 0.02, five times a
          // second. A faint 300 Hz tone fills the gaps, so they are not digital silence.
          v = k < 40 ? (k % 2 ? 0.8 : -0.8) * (1.0 - k / 40.0) : 0.05 * std::sin(2 * M_PI * 300.0 * t);
          break;
        }
      }
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int>(v * 524288.0);
    }
  }
  return pcm;
}

// Encodes through the program's sink, then puts LAME's Xing or Info frame
// (with its LAME extension) in the place LAME kept for it, as LAME's own
// front end does.
inline bool LMp3EncodeFile(const std::string& path, LMp3EncodeSettings const& s, int rate, int channels,
                           std::vector<int> const& pcm, bool withTag = true) {
  LMp3EncodeSinkDLL sink(nullptr, s, rate, static_cast<unsigned char>(channels));
  if (sink.bFailed) return false;
  std::vector<uint8_t> bytes;
  // Has to follow each Write: it collects the new bytes, then empties the sink's output so that
  // they are not appended twice.
  auto take = [&]() {
    bytes.insert(bytes.end(), sink.GetOutput(), sink.GetOutput() + sink.GetOutputSize());
    sink.ResetOutput();
  };
  int frames = static_cast<int>(pcm.size() / channels);
  for (int at = 0; at < frames; at += 4096) {
    sink.Write(pcm.data() + static_cast<size_t>(at) * channels, std::min(4096, frames - at));
    take();
  }
  std::vector<unsigned char> tail(LMP3_OUTPUT_BUFFER);
  // Flushes the encoder directly and leaves it open, because the tag call below still needs its
  // context. A result of zero or less adds nothing.
  int n = sink.encoder.Flush(tail.data(), static_cast<int>(tail.size()));
  if (n > 0) bytes.insert(bytes.end(), tail.begin(), tail.begin() + n);
  using TagFn = size_t (*)(const lame_global_flags*, unsigned char*, size_t);
  // Looked up by name in the library the encoder has loaded. If the symbol is not there, the file
  // is written without this step.
  auto tagFn = reinterpret_cast<TagFn>(dlsym(sink.encoder.lame.hImage, "lame_get_lametag_frame"));
  if (withTag && tagFn) {
    size_t t = tagFn(sink.encoder.pContext, tail.data(), tail.size());
    // The tag describes the whole stream, so it is fetched after the flush and copied over the
    // first bytes; nothing is inserted and the length stays the same.
    if (t > 0 && t <= bytes.size()) std::copy(tail.begin(), tail.begin() + static_cast<long>(t), bytes.begin());
  }
  sink.bClosed = true;
  sink.encoder.Close();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  fclose(f);
  return ok;
}

struct LMp3Reference {
  int rate = 0;
  int channels = 0;
  double duration = 0;           // seconds, from the demuxer
  std::vector<float> samples;    // interleaved, scaled to 2^19
};

// Decodes with libavcodec's float MP3 decoder through libavformat.
inline bool LMp3DecodeWithFFmpeg(const std::string& path, LMp3Reference& ref) {
  AVFormatContext* fmt = nullptr;
  // On failure avformat_open_input frees the context itself, so nothing is left to close.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    int si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
    if (si >= 0 && codec) {
      AVStream* st = fmt->streams[si];
      AVCodecContext* ctx = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(ctx, st->codecpar);
      if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        ref.rate = st->codecpar->sample_rate;
        ref.channels = st->codecpar->ch_layout.nb_channels;
        // The stream's duration counts in its own time base. Without one, the container's is used,
        // in units of 1 / AV_TIME_BASE second.
        ref.duration = st->duration != AV_NOPTS_VALUE ? st->duration * av_q2d(st->time_base)
                                                      : static_cast<double>(fmt->duration) / AV_TIME_BASE;
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto drain = [&]() {
          // One packet may give no frame or several, so this reads until the decoder has no more.
          // Samples are appended to ref, which should therefore start empty.
          while (avcodec_receive_frame(ctx, frame) >= 0) {
            int ch = frame->ch_layout.nb_channels;
            for (int i = 0; i < frame->nb_samples; ++i)
              for (int c = 0; c < ch; ++c) {
                // Planar output has one plane per channel, indexed by frame; packed output has a
                // single plane with the channels interleaved.
                const float* plane = reinterpret_cast<const float*>(frame->extended_data[frame->format == AV_SAMPLE_FMT_FLTP ? c : 0]);
                float v = frame->format == AV_SAMPLE_FMT_FLTP ? plane[i] : plane[i * ch + c];
                ref.samples.push_back(v * 524288.0f);
              }
          }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
          if (pkt->stream_index == si && avcodec_send_packet(ctx, pkt) >= 0) drain();
          av_packet_unref(pkt);
        }
        // A null packet tells the decoder that the input has ended, which releases the frames it
        // still holds.
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&pkt);
        ok = true;
      }
      avcodec_free_context(&ctx);
    }
  }
  avformat_close_input(&fmt);
  return ok;
}

// Encodes with libavcodec's libshine through libavformat's MP3 muxer, which
// writes an ID3v2 tag, its own Xing or Info frame and, asked to, an ID3v1
// tag. False when libshine is missing.
inline bool LMp3EncodeWithShine(const std::string& path, int rate, int channels, std::vector<int> const& pcm) {
  const AVCodec* enc = avcodec_find_encoder_by_name("libshine");
  if (!enc) return false;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "mp3", path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(enc);
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = AV_SAMPLE_FMT_S16P;
  c->bit_rate = 128000;
  c->time_base = {1, rate};
  // The steps run in order and stop at the first failure, so the file is opened only once the
  // encoder is ready.
  bool ok = avcodec_open2(c, enc, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
            avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  if (ok) {
    st->time_base = {1, rate};
    av_dict_set(&oc->metadata, "title", "tone", 0);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "write_id3v1", "1", 0);
    ok = avformat_write_header(oc, &opts) >= 0;
    av_dict_free(&opts);
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&]() {
    while (avcodec_receive_packet(c, pkt) >= 0) {
      // Encoder times count samples, but writing the header may have changed the stream's time
      // base, so each packet is converted.
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  };
  int total = static_cast<int>(pcm.size() / channels);
  for (int at = 0; ok && at < total; at += c->frame_size) {
    // These three fields must be set before av_frame_get_buffer, and on each pass, since
    // av_frame_unref resets them.
    frame->nb_samples = c->frame_size;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) break;
    for (int ch = 0; ch < channels; ++ch) {
      auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
      // Shifting by 4 takes 2^19 full scale to 16 bits. Past the end the frame is filled with
      // zeros: with a frame size of 1152, 44100 input frames leave 324 for the last block and 828
      // zeros.
      for (int i = 0; i < c->frame_size; ++i)
        plane[i] = at + i < total ? static_cast<int16_t>(pcm[static_cast<size_t>(at + i) * channels + ch] >> 4) : 0;
    }
    frame->pts = at;
    if (avcodec_send_frame(c, frame) >= 0) drain();
    av_frame_unref(frame);
  }
  if (ok) {
    // A null frame drains the encoder. The trailer has to come after the last packet and before
    // the file is closed.
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(oc);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  // avformat_free_context does not close the file, so this comes first; pb is null if the file was
  // never opened.
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}
