#pragma once
// Codec, pixel-format and sample-format numbers as the settings and the
// writers store them (an older FFmpeg's numbering), mapped to the loaded
// FFmpeg's. The numbers are never renumbered: they live in settings and presets.
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

// Stored codec numbers.
enum : int32_t {
  LSTORED_CODEC_NONE = 0,
  LSTORED_CODEC_MPEG1VIDEO = 1,
  LSTORED_CODEC_MPEG2VIDEO = 2,
  LSTORED_CODEC_H263 = 5,
  LSTORED_CODEC_RV10 = 6,  // not in the codec table; named for its encoder rules
  LSTORED_CODEC_RV20 = 7,
  LSTORED_CODEC_MPEG4 = 13,
  LSTORED_CODEC_WMV2 = 19,
  LSTORED_CODEC_H263P = 20,
  LSTORED_CODEC_FLV1 = 22,
  LSTORED_CODEC_DVVIDEO = 25,
  LSTORED_CODEC_HUFFYUV = 26,
  LSTORED_CODEC_H264 = 28,
  LSTORED_CODEC_THEORA = 31,
  LSTORED_CODEC_VP8 = 141,
  LSTORED_CODEC_PCM_S16LE = 0x10000,
  LSTORED_CODEC_PCM_S16BE = 0x10001,
  LSTORED_CODEC_PCM_U16LE = 0x10002,
  LSTORED_CODEC_PCM_U16BE = 0x10003,
  LSTORED_CODEC_PCM_S32LE = 0x10008,
  LSTORED_CODEC_PCM_BLURAY = 0x10018,
  LSTORED_CODEC_AMR_NB = 0x12000,
  LSTORED_CODEC_RA_144 = 0x13000,
  LSTORED_CODEC_MP2 = 0x15000,
  LSTORED_CODEC_MP3 = 0x15001,
  LSTORED_CODEC_AAC = 0x15002,
  LSTORED_CODEC_AC3 = 0x15003,
  LSTORED_CODEC_VORBIS = 0x15005,
  LSTORED_CODEC_WMAV2 = 0x15008,
  LSTORED_CODEC_DVD_SUBTITLE = 0x17000,
  LSTORED_CODEC_TEXT = 0x17002,
  LSTORED_CODEC_SSA = 0x17004,
};

// Stored pixel-format numbers.
enum : int32_t {
  LSTORED_PIX_FMT_NONE = -1,
  LSTORED_PIX_FMT_YUV420P = 0,
  LSTORED_PIX_FMT_YUYV422 = 1,
  LSTORED_PIX_FMT_BGR24 = 3,
  LSTORED_PIX_FMT_YUV422P = 4,
  LSTORED_PIX_FMT_YUVJ420P = 12,
  LSTORED_PIX_FMT_YUVJ422P = 13,
  LSTORED_PIX_FMT_RGBA = 28,
  LSTORED_PIX_FMT_BGRA = 30,
  LSTORED_PIX_FMT_RGB565LE = 44,
  LSTORED_PIX_FMT_RGB555LE = 46,
};

// Stored sample-format numbers; 10 is "one past the last".
enum : int32_t {
  LSTORED_SAMPLE_FMT_NONE = -1,
  LSTORED_SAMPLE_FMT_U8 = 0,
  LSTORED_SAMPLE_FMT_S16 = 1,
  LSTORED_SAMPLE_FMT_S32 = 2,
  LSTORED_SAMPLE_FMT_FLT = 3,
  LSTORED_SAMPLE_FMT_DBL = 4,
  LSTORED_SAMPLE_FMT_U8P = 5,
  LSTORED_SAMPLE_FMT_S16P = 6,
  LSTORED_SAMPLE_FMT_S32P = 7,
  LSTORED_SAMPLE_FMT_FLTP = 8,
  LSTORED_SAMPLE_FMT_DBLP = 9,
  LSTORED_SAMPLE_FMT_NB = 10,
};

// Unknown numbers give AV_CODEC_ID_NONE / AV_PIX_FMT_NONE / AV_SAMPLE_FMT_NONE,
// and the other way round 0 / -1 / -1.
AVCodecID LFFMPEGCodecIdFromStored(int32_t stored);
int32_t LFFMPEGCodecIdToStored(AVCodecID id);
AVPixelFormat LFFMPEGPixelFormatFromStored(int32_t stored);
int32_t LFFMPEGPixelFormatToStored(AVPixelFormat fmt);
AVSampleFormat LFFMPEGSampleFormatFromStored(int32_t stored);
int32_t LFFMPEGSampleFormatToStored(AVSampleFormat fmt);

// The picture formats of the image library (codes 0 to 8) as stored FFmpeg
// pixel formats; -1 for the others.
int32_t LFFMPEGStoredPixelFormatFromImage(int imagePixelFormat);
// Straight to the loaded FFmpeg's format.
AVPixelFormat LFFMPEGPixelFormatFromImage(int imagePixelFormat);

// The rows, for checks.
struct LFFMPEGCodecRow {
  int32_t stored;
  AVCodecID id;
};
struct LFFMPEGPixelFormatRow {
  int32_t stored;
  AVPixelFormat fmt;
};
struct LFFMPEGSampleFormatRow {
  int32_t stored;
  AVSampleFormat fmt;
};
extern const LFFMPEGCodecRow gFFMPEGCodecTable[];
extern const int gFFMPEGCodecTableSize;
extern const LFFMPEGPixelFormatRow gFFMPEGPixelFormatTable[];
extern const int gFFMPEGPixelFormatTableSize;
extern const LFFMPEGSampleFormatRow gFFMPEGSampleFormatTable[];
extern const int gFFMPEGSampleFormatTableSize;
