/*
 * Wraps libswresample in three plain functions, to create, convert and free, and registers them as
 * a table with the sound code, which sees the resampler as an untyped pointer.
 */
#include "encode/ffmpeg/ffmpegremix.h"

#include "encode/ffmpeg/ffmpeg.h"
#include "sound/convchannels.h"

namespace {
void* RemixCreate(uint64_t outMask, uint64_t inMask, int rate) {
  SwrContext* s = LFF_swr_alloc();
  if (!s) return nullptr;
  // Frees s on failure.
  s = LFF_swr_alloc_set_opts(s, static_cast<int64_t>(outMask), AV_SAMPLE_FMT_FLT, rate, static_cast<int64_t>(inMask),
                             AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
  // Freeing also clears s, so a failed start returns null.
  if (s && LFF_swr_init(s) < 0) LFF_swr_free(&s);
  return s;
}

int RemixConvert(void* context, float* out, int outFrames, float const* in, int inFrames) {
  // The float samples are interleaved, so one plane pointer serves any channel count.
  uint8_t* o[1] = {reinterpret_cast<uint8_t*>(out)};
  const uint8_t* i[1] = {reinterpret_cast<const uint8_t*>(in)};
  return LFF_swr_convert(static_cast<SwrContext*>(context), o, outFrames, i, inFrames);
}

void RemixFree(void* context) {
  SwrContext* s = static_cast<SwrContext*>(context);
  LFF_swr_free(&s);
}

const LSoundRemixFunctions kRemix = {RemixCreate, RemixConvert, RemixFree};
}  // namespace

void LFFMPEGRegisterSoundRemix() { LSoundRemixRegister(&kRemix); }
