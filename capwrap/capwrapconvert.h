#pragma once
// Pixel and sample conversion between what a device delivers and what the
// caller asked for.

#include <cstdint>

#include "capwrap/capwrapbackend.h"

// A growable block that keeps its capacity; allocation failure leaves it empty.
class CPWRBuffer {
 public:
  uint8_t* p = nullptr;
  uint32_t uCapacity = 0;

  CPWRBuffer() = default;
  CPWRBuffer(const CPWRBuffer&) = delete;
  CPWRBuffer& operator=(const CPWRBuffer&) = delete;
  ~CPWRBuffer() { delete[] p; }
  uint8_t* Reserve(uint32_t bytes);
};

// Bytes per row of a raw pixel format (0 for formats the library cannot make).
uint32_t CPWRPixelBytesPerRow(uint32_t format, uint32_t width);
// True for the formats frames can be delivered in.
bool CPWRIsDeliverableFormat(uint32_t format);
// The format a frame is delivered in when the caller leaves it to the device.
uint32_t CPWRNativeDeliveryFormat(uint32_t deviceFormat);

struct CPWRConvertedFrame {
  const uint8_t* pData = nullptr;
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uBytesPerRow = 0;
};

// Turns device frames into the requested format and size. A frame that needs
// nothing done is passed through without a copy. One thread at a time.
class CPWRFrameConverter {
 public:
  CPWRFrameConverter() = default;
  CPWRFrameConverter(const CPWRFrameConverter&) = delete;
  CPWRFrameConverter& operator=(const CPWRFrameConverter&) = delete;
  ~CPWRFrameConverter();

  // Zero fields keep the device's format or size; one zero dimension follows
  // the other by the frame's aspect ratio. False when the frame cannot be
  // converted (damaged data, unknown format, no memory).
  bool Convert(const CPWRBackendFrame& in, uint32_t format, uint32_t width, uint32_t height, CPWRConvertedFrame& out);

 private:
  void* pJPEG = nullptr;  // decompressor, made on the first compressed frame
  CPWRBuffer bufDecoded;
  CPWRBuffer bufBGRA;
  CPWRBuffer bufScaled;
  CPWRBuffer bufOut;
};

// Plain pixel converters over rows; width and height in pixels.
void CPWRConvertPacked422ToBGRA(const uint8_t* src, uint32_t srcStride, bool uyvy, uint8_t* dst, uint32_t dstStride,
                                uint32_t width, uint32_t height);
void CPWRConvertBGRAToPacked422(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, bool uyvy,
                                uint32_t width, uint32_t height);
void CPWRSwapPacked422(const uint8_t* src, uint32_t srcStride, uint8_t* dst, uint32_t dstStride, uint32_t width,
                       uint32_t height);

// Linear PCM conversion of one device buffer into the requested layout,
// handed out in pieces of at most maxChunkBytes. Each buffer starts clean:
// nothing of one buffer is carried into the next.
class CPWRSoundConverter {
 public:
  // False for layouts that cannot be converted (non-interleaved, odd sizes).
  static bool IsSupported(const CPWRSoundFormat& format);
  bool Init(const CPWRSoundFormat& in, const CPWRSoundFormat& out);
  bool IsInitialised() const { return bInit; }
  const CPWRSoundFormat& GetInput() const { return fmtIn; }

  // Calls deliver(chunk, frames, context) for each piece, in order; answers
  // the frames produced in all.
  uint64_t Convert(const uint8_t* data, uint32_t bytes, uint8_t* chunk, uint32_t maxChunkBytes,
                   void (*deliver)(const uint8_t* chunk, uint32_t frames, void* context), void* context);

 private:
  bool bInit = false;
  CPWRSoundFormat fmtIn;
  CPWRSoundFormat fmtOut;
};
