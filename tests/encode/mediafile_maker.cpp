/*
 * Encodes synthetic pictures and a 440 Hz tone into a media file, so that a test knows what a
 * reader should get back. LTestMakeMediaFile sets up the container and encoders in a Writer,
 * writes the header, and then feeds whichever stream is behind in time. After each frame Drain
 * moves the finished packets to the muxer. At the end both encoders are flushed before the trailer
 * is written. Streams, codec parameters and the rotation matrix have to be in place before the
 * header.
 */
#include "tests/encode/mediafile_maker.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

namespace {

// Owns the contexts and the packet, so any early return cleans up. The two streams belong to fc
// and are freed with it; error is borrowed and may be null.
struct Writer {
  AVFormatContext* fc = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  AVPacket* pkt = nullptr;
  std::string* error = nullptr;

  ~Writer() {
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    av_packet_free(&pkt);
    if (fc) {
      // The output file is closed separately, because freeing the format context does not close
      // it.
      if (fc->pb) avio_closep(&fc->pb);
      avformat_free_context(fc);
    }
  }

  bool Fail(const char* what) {
    if (error) *error = what;
    return false;
  }

  bool Drain(AVCodecContext* c, AVStream* st) {
    for (;;) {
      int r = avcodec_receive_packet(c, pkt);
      // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both end the
      // drain normally. One frame may yield no packet or several.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return Fail("receive packet");
      // The muxer may change a stream's time base when the header is written. Frame 3 at 10 fps is
      // tick 3 for the encoder but 300 in a stream that counts milliseconds.
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      // This call takes over the packet's data and leaves pkt blank, so it can be reused without
      // an unref.
      if (av_interleaved_write_frame(fc, pkt) < 0) return Fail("write packet");
    }
  }
};

}  // namespace

bool LTestMakeMediaFile(const std::string& path, LTestMediaSpec const& spec, std::string* error) {
  Writer w;
  w.error = error;
  w.pkt = av_packet_alloc();
  if (avformat_alloc_output_context2(&w.fc, nullptr, spec.container, path.c_str()) < 0) return w.Fail("container");
  if (spec.videoCodec) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(spec.videoCodec));
    if (!codec) return w.Fail("video encoder");
    w.vst = avformat_new_stream(w.fc, nullptr);
    w.video = avcodec_alloc_context3(codec);
    w.video->width = spec.width;
    w.video->height = spec.height;
    // With ticks of 1/fps, a frame's time stamp is simply its number.
    w.video->time_base = AVRational{1, spec.fps};
    w.video->framerate = AVRational{spec.fps, 1};
    w.video->pix_fmt = AV_PIX_FMT_YUV420P;
    w.video->gop_size = spec.gop;
    // Without B-frames, packets leave the encoder in display order.
    w.video->max_b_frames = 0;
    w.video->bit_rate = spec.bitRate;
    if (spec.videoCodec == AV_CODEC_ID_H264) {
      av_opt_set(w.video->priv_data, "preset", "ultrafast", 0);
      av_opt_set(w.video->priv_data, "tune", "zerolatency", 0);
      w.video->thread_count = 0;
    }
    // Such containers keep the codec's setup data in their header instead of in the packets. The
    // flag works only if set before the encoder is opened.
    if (w.fc->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, codec, nullptr) < 0) return w.Fail("open video encoder");
    // Copied after opening, because opening fills in the setup data.
    avcodec_parameters_from_context(w.vst->codecpar, w.video);
    w.vst->time_base = w.video->time_base;
    if (spec.rotation != 0) {
      // 36 bytes hold the nine 32-bit values of a 3 x 3 matrix.
      auto* m = reinterpret_cast<int32_t*>(av_stream_new_side_data(w.vst, AV_PKT_DATA_DISPLAYMATRIX, 36));
      if (!m) return w.Fail("display matrix");
      av_display_rotation_set(m, spec.rotation);
    }
  }
  if (spec.soundCodec) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(spec.soundCodec));
    if (!codec) return w.Fail("sound encoder");
    w.ast = avformat_new_stream(w.fc, nullptr);
    w.sound = avcodec_alloc_context3(codec);
    w.sound->sample_rate = spec.sampleRate;
    av_channel_layout_default(&w.sound->ch_layout, spec.channels);
    // Takes the first format the encoder lists; the switch that fills the samples must know it.
    w.sound->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    w.sound->bit_rate = 64000 * spec.channels;
    w.sound->time_base = AVRational{1, spec.sampleRate};
    if (w.fc->oformat->flags & AVFMT_GLOBALHEADER) w.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.sound, codec, nullptr) < 0) return w.Fail("open sound encoder");
    avcodec_parameters_from_context(w.ast->codecpar, w.sound);
    w.ast->time_base = w.sound->time_base;
  }
  // Opened after the encoders, so a failure in their setup leaves no file behind.
  if (avio_open(&w.fc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return w.Fail("file");
  if (avformat_write_header(w.fc, nullptr) < 0) return w.Fail("header");

  AVFrame* vf = nullptr;
  AVFrame* af = nullptr;
  int64_t soundTotal = static_cast<int64_t>(spec.soundMs) * spec.sampleRate / 1000;
  int64_t soundStart = static_cast<int64_t>(spec.soundStartMs) * spec.sampleRate / 1000;
  int64_t soundDone = 0;
  // A frame size of 0 means the encoder takes any length, and 1024 is used then.
  int frameSize = w.sound ? (w.sound->frame_size > 0 ? w.sound->frame_size : 1024) : 0;
  int videoDone = 0;
  bool ok = true;
  // Interleave by time so the muxer's queue stays short.
  while (ok && ((w.video && videoDone < spec.frames) || (w.sound && soundDone < soundTotal))) {
    // A finished or absent stream gets a time far in the future, so the other one is chosen. With
    // sound starting at 1 s, frames 0 to 10 go first, since video wins a tie.
    double vt = w.video && videoDone < spec.frames ? static_cast<double>(videoDone) / spec.fps : 1e30;
    double at = w.sound && soundDone < soundTotal ? static_cast<double>(soundStart + soundDone) / spec.sampleRate : 1e30;
    if (vt <= at) {
      if (!vf) {
        vf = av_frame_alloc();
        vf->format = AV_PIX_FMT_YUV420P;
        vf->width = spec.width;
        vf->height = spec.height;
        av_frame_get_buffer(vf, 0);
      }
      // The encoder may still hold the previous picture; this gives vf a buffer of its own before
      // it is overwritten.
      av_frame_make_writable(vf);
      int luma = LTestFrameLuma(videoDone);
      uint32_t grain = 0x12345678u + static_cast<uint32_t>(videoDone);
      for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
          int v = luma;
          if (spec.textured) {
            grain = grain * 1664525u + 1013904223u;
            // The gradient moves 8 levels per frame and the grain adds 0 to 7. Sums above 255 wrap
            // in the cast below.
            v = ((x + y + videoDone * 8) & 255) + static_cast<int>(grain >> 29);
          }
          vf->data[0][y * vf->linesize[0] + x] = static_cast<uint8_t>(v);
        }
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < spec.height / 2; ++y)
          for (int x = 0; x < spec.width / 2; ++x)
            vf->data[p][y * vf->linesize[p] + x] =
                static_cast<uint8_t>(spec.textured ? ((p == 1 ? x : y) + videoDone * 2) & 255 : 128);
      vf->pts = videoDone++;
      ok = avcodec_send_frame(w.video, vf) >= 0 && w.Drain(w.video, w.vst);
    } else {
      int n = static_cast<int>(soundTotal - soundDone < frameSize ? soundTotal - soundDone : frameSize);
      if (!af) af = av_frame_alloc();
      // Drops the last buffer, which the encoder may still hold, and clears the fields, so they
      // are set again below.
      av_frame_unref(af);
      af->format = w.sound->sample_fmt;
      af->nb_samples = frameSize;
      av_channel_layout_copy(&af->ch_layout, &w.sound->ch_layout);
      af->sample_rate = spec.sampleRate;
      av_frame_get_buffer(af, 0);
      // A 440 Hz tone at half scale; the rest of a short last frame is silent.
      for (int i = 0; i < frameSize; ++i) {
        // The phase follows soundDone, so the tone runs on smoothly from one frame to the next.
        double v = i < n ? 0.5 * sin(2 * M_PI * 440.0 * static_cast<double>(soundDone + i) / spec.sampleRate) : 0;
        for (int c = 0; c < spec.channels; ++c) {
          switch (w.sound->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(af->data[c])[i] = static_cast<float>(v); break;
            case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(af->data[c])[i] = static_cast<int16_t>(v * 32767); break;
            case AV_SAMPLE_FMT_S16:
              reinterpret_cast<int16_t*>(af->data[0])[i * spec.channels + c] = static_cast<int16_t>(v * 32767);
              break;
            default: break;
          }
        }
      }
      af->pts = soundStart + soundDone;
      soundDone += n;
      ok = avcodec_send_frame(w.sound, af) >= 0 && w.Drain(w.sound, w.ast);
    }
  }
  // Freed before the early return below, because the Writer does not own them.
  av_frame_free(&vf);
  av_frame_free(&af);
  if (!ok) return false;
  // A null frame starts the flush; without it, packets still held in the encoder would be lost.
  if (w.video && (avcodec_send_frame(w.video, nullptr) < 0 || !w.Drain(w.video, w.vst))) return false;
  if (w.sound && (avcodec_send_frame(w.sound, nullptr) < 0 || !w.Drain(w.sound, w.ast))) return false;
  if (av_write_trailer(w.fc) < 0) return w.Fail("trailer");
  return true;
}
