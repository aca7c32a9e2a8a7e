/*
 * Translates codec, pixel-format and sample-format numbers between the values kept in settings and
 * FFmpeg's own enum values. Three constant tables hold the pairs, and two lookup functions walk
 * each table in opposite directions, so one row serves both ways. A number with no row comes back
 * as the NONE value of the other side. Picture formats of the image library take one step more: a
 * small array turns them into stored numbers, which then go through the pixel-format table.
 */
#include "encode/ffmpeg/ffmpegids.h"

// Searched from the top, and the first match wins, so each stored number and each id may stand
// here once. A codec without a row reads as unknown in both directions.
const LFFMPEGCodecRow gFFMPEGCodecTable[] = {
    {LSTORED_CODEC_MPEG1VIDEO, AV_CODEC_ID_MPEG1VIDEO},
    {LSTORED_CODEC_MPEG2VIDEO, AV_CODEC_ID_MPEG2VIDEO},
    {LSTORED_CODEC_H263, AV_CODEC_ID_H263},
    {LSTORED_CODEC_RV20, AV_CODEC_ID_RV20},
    {LSTORED_CODEC_MPEG4, AV_CODEC_ID_MPEG4},
    {LSTORED_CODEC_WMV2, AV_CODEC_ID_WMV2},
    {LSTORED_CODEC_H263P, AV_CODEC_ID_H263P},
    {LSTORED_CODEC_FLV1, AV_CODEC_ID_FLV1},
    {LSTORED_CODEC_DVVIDEO, AV_CODEC_ID_DVVIDEO},
    {LSTORED_CODEC_HUFFYUV, AV_CODEC_ID_HUFFYUV},
    {LSTORED_CODEC_H264, AV_CODEC_ID_H264},
    {LSTORED_CODEC_THEORA, AV_CODEC_ID_THEORA},
    {LSTORED_CODEC_VP8, AV_CODEC_ID_VP8},
    {LSTORED_CODEC_PCM_S16LE, AV_CODEC_ID_PCM_S16LE},
    {LSTORED_CODEC_PCM_S16BE, AV_CODEC_ID_PCM_S16BE},
    {LSTORED_CODEC_PCM_U16LE, AV_CODEC_ID_PCM_U16LE},
    {LSTORED_CODEC_PCM_U16BE, AV_CODEC_ID_PCM_U16BE},
    {LSTORED_CODEC_PCM_S32LE, AV_CODEC_ID_PCM_S32LE},
    {LSTORED_CODEC_PCM_BLURAY, AV_CODEC_ID_PCM_BLURAY},
    {LSTORED_CODEC_AMR_NB, AV_CODEC_ID_AMR_NB},
    {LSTORED_CODEC_RA_144, AV_CODEC_ID_RA_144},
    {LSTORED_CODEC_MP2, AV_CODEC_ID_MP2},
    {LSTORED_CODEC_MP3, AV_CODEC_ID_MP3},
    {LSTORED_CODEC_AAC, AV_CODEC_ID_AAC},
    {LSTORED_CODEC_AC3, AV_CODEC_ID_AC3},
    {LSTORED_CODEC_VORBIS, AV_CODEC_ID_VORBIS},
    {LSTORED_CODEC_WMAV2, AV_CODEC_ID_WMAV2},
    {LSTORED_CODEC_DVD_SUBTITLE, AV_CODEC_ID_DVD_SUBTITLE},
    {LSTORED_CODEC_TEXT, AV_CODEC_ID_TEXT},
    {LSTORED_CODEC_SSA, AV_CODEC_ID_SSA},
};
// Worked out from the rows, so a new row needs no second edit. It has to stand below the table,
// because the header declares the array without a length.
const int gFFMPEGCodecTableSize = sizeof gFFMPEGCodecTable / sizeof gFFMPEGCodecTable[0];

// An encoder format outside these rows turns into LSTORED_PIX_FMT_NONE on the way back.
const LFFMPEGPixelFormatRow gFFMPEGPixelFormatTable[] = {
    {LSTORED_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},   {LSTORED_PIX_FMT_YUYV422, AV_PIX_FMT_YUYV422},
    {LSTORED_PIX_FMT_BGR24, AV_PIX_FMT_BGR24},       {LSTORED_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P},
    {LSTORED_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P}, {LSTORED_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ422P},
    {LSTORED_PIX_FMT_RGBA, AV_PIX_FMT_RGBA},         {LSTORED_PIX_FMT_BGRA, AV_PIX_FMT_BGRA},
    {LSTORED_PIX_FMT_RGB565LE, AV_PIX_FMT_RGB565LE}, {LSTORED_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE},
};
const int gFFMPEGPixelFormatTableSize = sizeof gFFMPEGPixelFormatTable / sizeof gFFMPEGPixelFormatTable[0];

// The last row maps the count value too: a stored 10 comes back as AV_SAMPLE_FMT_NB, whatever
// number that has in the FFmpeg in use, and not as NONE.
const LFFMPEGSampleFormatRow gFFMPEGSampleFormatTable[] = {
    {LSTORED_SAMPLE_FMT_U8, AV_SAMPLE_FMT_U8},     {LSTORED_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16},
    {LSTORED_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32},   {LSTORED_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLT},
    {LSTORED_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBL},   {LSTORED_SAMPLE_FMT_U8P, AV_SAMPLE_FMT_U8P},
    {LSTORED_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16P}, {LSTORED_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S32P},
    {LSTORED_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLTP}, {LSTORED_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_DBLP},
    {LSTORED_SAMPLE_FMT_NB, AV_SAMPLE_FMT_NB},
};
const int gFFMPEGSampleFormatTableSize = sizeof gFFMPEGSampleFormatTable / sizeof gFFMPEGSampleFormatTable[0];

// Stored 28 runs down to the H264 row and gives AV_CODEC_ID_H264; stored 0 matches no row and ends
// as AV_CODEC_ID_NONE, which the sink manager tests before it looks for an encoder.
AVCodecID LFFMPEGCodecIdFromStored(int32_t stored) {
  for (int i = 0; i < gFFMPEGCodecTableSize; ++i)
    if (gFFMPEGCodecTable[i].stored == stored) return gFFMPEGCodecTable[i].id;
  return AV_CODEC_ID_NONE;
}

int32_t LFFMPEGCodecIdToStored(AVCodecID id) {
  for (int i = 0; i < gFFMPEGCodecTableSize; ++i)
    if (gFFMPEGCodecTable[i].id == id) return gFFMPEGCodecTable[i].stored;
  return LSTORED_CODEC_NONE;
}

// LSTORED_PIX_FMT_NONE has no row, so -1 falls through to AV_PIX_FMT_NONE.
// LFFMPEGPixelFormatFromImage counts on that.
AVPixelFormat LFFMPEGPixelFormatFromStored(int32_t stored) {
  for (int i = 0; i < gFFMPEGPixelFormatTableSize; ++i)
    if (gFFMPEGPixelFormatTable[i].stored == stored) return gFFMPEGPixelFormatTable[i].fmt;
  return AV_PIX_FMT_NONE;
}

int32_t LFFMPEGPixelFormatToStored(AVPixelFormat fmt) {
  for (int i = 0; i < gFFMPEGPixelFormatTableSize; ++i)
    if (gFFMPEGPixelFormatTable[i].fmt == fmt) return gFFMPEGPixelFormatTable[i].stored;
  return LSTORED_PIX_FMT_NONE;
}

AVSampleFormat LFFMPEGSampleFormatFromStored(int32_t stored) {
  for (int i = 0; i < gFFMPEGSampleFormatTableSize; ++i)
    if (gFFMPEGSampleFormatTable[i].stored == stored) return gFFMPEGSampleFormatTable[i].fmt;
  return AV_SAMPLE_FMT_NONE;
}

int32_t LFFMPEGSampleFormatToStored(AVSampleFormat fmt) {
  for (int i = 0; i < gFFMPEGSampleFormatTableSize; ++i)
    if (gFFMPEGSampleFormatTable[i].fmt == fmt) return gFFMPEGSampleFormatTable[i].stored;
  return LSTORED_SAMPLE_FMT_NONE;
}

// The image library's code is the index itself, so the order of the entries must follow its
// numbering.
int32_t LFFMPEGStoredPixelFormatFromImage(int imagePixelFormat) {
  // B5G5R5A1 and B5G5R5X1 both go out as RGB555LE; the alpha bit is not kept.
  static const int32_t map[9] = {LSTORED_PIX_FMT_BGRA,     LSTORED_PIX_FMT_BGR24,    LSTORED_PIX_FMT_RGB565LE,
                                 LSTORED_PIX_FMT_RGB555LE, LSTORED_PIX_FMT_RGB555LE, LSTORED_PIX_FMT_RGBA,
                                 LSTORED_PIX_FMT_YUYV422,  LSTORED_PIX_FMT_YUV420P,  LSTORED_PIX_FMT_YUVJ420P};
  // Code 2 gives LSTORED_PIX_FMT_RGB565LE, which is 44; codes -1 and 9 lie outside the array and
  // give -1.
  return imagePixelFormat >= 0 && imagePixelFormat < 9 ? map[imagePixelFormat] : LSTORED_PIX_FMT_NONE;
}

AVPixelFormat LFFMPEGPixelFormatFromImage(int imagePixelFormat) {
  return LFFMPEGPixelFormatFromStored(LFFMPEGStoredPixelFormatFromImage(imagePixelFormat));
}
