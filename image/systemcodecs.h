/*
 * Connects streams to the in-memory system decoder and encoder through overloads of Process chosen
 * by the request type. A codec request sets a status text, builds a general load or save request
 * on the same stream and image, and hands it on; the general overloads do the stream and library
 * work. Requests hold the stream and image by reference, so both must outlive them. Zero means
 * success, a stream failure gives 2, and a result from the decoder or encoder is returned
 * unchanged.
 */
#pragma once
// JPEG, JPEG 2000, PNG, TIFF and camera raw through the system libraries, as
// codecs of the codec frame. The file is read whole into memory (bounded) and
// decoded by the library its content names; writers encode into memory and
// then write the bytes to the stream.
#include <vector>

#include "image/codecframe.h"
#include "image/codecs/system.h"
#include "image/image.h"

// The longest file the system decoders take.
constexpr uint64_t kLSystemImageMaxFileBytes = uint64_t{1} << 30;

template <class S>
struct LProcessSystemImageLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;
  bool bPreferRaw = false;

  LProcessSystemImageLoad(S& s, LImageBuffer& out, bool preferRaw = false)
      : stream(s), image(out), bPreferRaw(preferRaw) {}
};

template <class S>
struct LProcessSystemImageSave {
  const LImageBuffer& image;
  S& stream;
  int32_t iFormat;   // kLSystemImageJPEG ...
  int32_t iQuality;  // 0..100, or -1

  LProcessSystemImageSave(const LImageBuffer& img, S& s, int format, int quality)
      : image(img), stream(s), iFormat(format), iQuality(quality) {}
};

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessSystemImageLoad<S>& job) {
  // Cleared before the read, so a failed read leaves 0 and not the depth of an earlier run.
  job.iBitsPerPixel = 0;
  LSizedArray<unsigned char> bytes;
  if (!LStreamReadRest(job.stream, bytes, kLSystemImageMaxFileBytes)) return 2;
  return LSystemImageDecode(pi, bytes.p, bytes.Size, job.bPreferRaw, job.image, job.iBitsPerPixel);
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessSystemImageSave<S>& job) {
  std::vector<unsigned char> bytes;
  // Encoding finishes before the first write, so a failed encode leaves the stream untouched.
  LProcessResult r = LSystemImageEncode(pi, job.image, job.iFormat, job.iQuality, bytes);
  if (r != 0) return r;
  // The length passed to Write is 32 bits wide; without this test a size of 4294967297 would be
  // cut to 1.
  if (bytes.size() > 0xFFFFFFFFu) return 2;
  // A short write counts as failure, though the bytes that did go out are not taken back.
  return job.stream.Write(static_cast<const void*>(bytes.data()), static_cast<uint32_t>(bytes.size())) == bytes.size()
             ? 0
             : 2;
}

// The codec requests of the frame.
template <class S, int N>
struct LProcessSystemCodecLoad {
  S& stream;
  LImageBuffer& image;
  int32_t iBitsPerPixel = 0;
  LProcessSystemCodecLoad(S& s, LImageBuffer& out) : stream(s), image(out) {}
};
// The number makes each codec's request a distinct type; when loading, it selects the status name
// and whether raw is preferred.
template <class S>
using LProcessJPEGLoad = LProcessSystemCodecLoad<S, 3>;
template <class S>
using LProcessJPEG2000Load = LProcessSystemCodecLoad<S, 4>;
template <class S>
using LProcessPNGLoad = LProcessSystemCodecLoad<S, 6>;
template <class S>
using LProcessTIFFLoad = LProcessSystemCodecLoad<S, 24>;
template <class S>
using LProcessCamRAWLoad = LProcessSystemCodecLoad<S, 10>;

// Every number other than 3, 4, 6 and 24 falls through to RAW, so a new codec needs its own case.
constexpr const char* LSystemCodecName(int codec) {
  return codec == 3 ? "JPEG" : codec == 4 ? "JPEG 2000" : codec == 6 ? "PNG" : codec == 24 ? "TIFF" : "RAW";
}

template <class S, int N>
LProcessResult Process(LProcessInterface& pi, LProcessSystemCodecLoad<S, N>& job) {
  LImageCodecSetStatus(pi, "Decoding %s image", LSystemCodecName(N));
  LProcessSystemImageLoad<S> load(job.stream, job.image, N == 10);
  LProcessResult r = Process(pi, load);
  // Copied back even on failure, because the depth is left in the temporary inner request.
  job.iBitsPerPixel = load.iBitsPerPixel;
  return r;
}

template <class S>
struct LProcessJPEGSave {
  const LImageBuffer& image;
  LCODEC_JPEG_EncodeSettings settings;  // a copy
  S& stream;
  LProcessJPEGSave(const LImageBuffer& img, LCODEC_JPEG_EncodeSettings s, S& out)
      : image(img), settings(s), stream(out) {}
};

template <class S>
struct LProcessJPEG2000Save {
  const LImageBuffer& image;
  // Held by reference, unlike the JPEG settings, so the settings object must live until Process
  // has run; a temporary would dangle.
  const LCODEC_JPEG2000_EncodeSettings& settings;
  S& stream;
  LProcessJPEG2000Save(const LImageBuffer& img, const LCODEC_JPEG2000_EncodeSettings& s, S& out)
      : image(img), settings(s), stream(out) {}
};

template <class S, int N>
struct LProcessSystemCodecSave {
  const LImageBuffer& image;
  S& stream;
  LProcessSystemCodecSave(const LImageBuffer& img, S& out) : image(img), stream(out) {}
};
template <class S>
using LProcessPNGSave = LProcessSystemCodecSave<S, 6>;
template <class S>
using LProcessTIFFSave = LProcessSystemCodecSave<S, 24>;

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessJPEGSave<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "JPEG");
  LProcessSystemImageSave<S> save(job.image, job.stream, kLSystemImageJPEG, job.settings.GetQuality());
  return Process(pi, save);
}

template <class S>
LProcessResult Process(LProcessInterface& pi, LProcessJPEG2000Save<S>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", "JPEG 2000");
  // Mode 0 overrides the stored quality: with a quality of 40 it encodes at 100, while any other
  // mode passes 40.
  const int quality = job.settings.GetMode() == 0 ? 100 : job.settings.GetQuality();
  LProcessSystemImageSave<S> save(job.image, job.stream, kLSystemImageJPEG2000, quality);
  return Process(pi, save);
}

template <class S, int N>
LProcessResult Process(LProcessInterface& pi, LProcessSystemCodecSave<S, N>& job) {
  LImageCodecSetStatus(pi, "Encoding %s image", N == 6 ? "PNG" : "TIFF");
  // These requests carry no quality, hence -1. Any N but 6 is written as TIFF, so another format
  // must extend both this choice and the status text above.
  LProcessSystemImageSave<S> save(job.image, job.stream, N == 6 ? kLSystemImagePNG : kLSystemImageTIFF, -1);
  return Process(pi, save);
}
