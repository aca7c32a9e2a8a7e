#pragma once
// Animated GIF output: every frame is encoded as a single GIF picture by the
// image layer, taken apart and reassembled into one looping GIF89a file.
// Each frame shows until the next frame's time; the last one for a second.
#include <cstdint>
#include <vector>

#include "base/gen/stream.h"
#include "video/videosource.h"

class LAnimatedGIFFrame {
 public:
  bool bNotGIF87a = false;
  std::vector<uint8_t> screenDescriptor;  // 7 bytes
  std::vector<uint8_t> imageDescriptor;   // 10 bytes, ',' included
  std::vector<uint8_t> colourTable;       // 3 x 2^(n+1) bytes
  std::vector<uint8_t> imageData;         // code size, sub-blocks, closing zero

  // False when the picture could not be encoded or its stream is cut short.
  bool SetImageBuffer(LImageBuffer const& picture);
  // Splits a single-picture GIF stream.
  bool SetGIFStream(uint8_t const* data, uint32_t size);
  // The descriptor with the local-table bit set, or with a zero packed byte.
  std::vector<uint8_t> const& GetImageDescriptor(bool local);
};

// Hundredths of a second for a delay in ms, within GIF's 16 bits.
uint16_t LAnimatedGIFDelay(int64_t delayMs);

class LAnimatedGIFSink : public LVideoSinkBase {
 public:
  LOutputStreamFile file;
  LAnimatedGIFFrame pending;
  bool bPending = false;
  bool bHeaderWritten = false;

  LAnimatedGIFSink(LVideoFormat const& format, char const* path);
  ~LAnimatedGIFSink() override;

  bool WriteFrame(LVideoFrame const& frame) override;
  bool WriteAnimatedGIFFrame(LAnimatedGIFFrame& frame, int64_t delayMs);

 private:
  bool Put(void const* data, size_t n);
};
