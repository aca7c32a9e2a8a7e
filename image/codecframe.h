#pragma once
// What every image codec shares: status texts, the bounded allocation of a
// decoded picture, and the stream moves that differ between files and memory.
#include <cstdint>

#include "base/gen/array.h"
#include "base/gen/process.h"
#include "base/gen/stream.h"
#include "image/imagebuffer.h"

// Limits of a decoded picture: a file names any size it likes, so a decoder
// never allocates more than this. The fuzz targets lower the byte limit.
constexpr int32_t kLImageMaxDimension = 32768;
extern uint64_t gLImageDecodeMaxBytes;  // 1 GiB

// "Decoding %s image" / "Encoding %s image" with the codec's short name.
void LImageCodecSetStatus(LProcessInterface& pi, const char* format, const char* name);

// A new picture of that size and format, default rows, resolutions 0, top row
// first, every byte 0 (a short file then shows black, never stale memory).
// False, and the buffer destroyed, when the size is out of bounds or the
// memory cannot be had.
bool LImageCodecNewBuffer(LImageBuffer& buffer, int64_t width, int64_t height, pixelformat_t pf);

// Progress that is passed on only in steps of at least 1 %, with a stop test
// before each report: 1 when asked to stop.
struct LImageCodecProgress {
  double dReported = 0.0;
  LProcessResult Update(LProcessInterface& pi, double fraction) {
    if (fraction - dReported < 0.01) return 0;
    if (pi.IsToStop()) return 1;
    dReported = fraction;
    pi.SetProgress(fraction);
    return 0;
  }
};

// Positions and relative moves of the input streams.
inline uint64_t LStreamTell(LInputStreamFile& s) { return s.Tell64(); }
inline uint64_t LStreamTell(LInputStreamBuffer& s) { return s.GetPosition(); }
inline void LStreamSkip(LInputStreamFile& s, int64_t delta) { s.SeekOffset64(delta); }
inline void LStreamSkip(LInputStreamBuffer& s, int64_t delta) { s.SeekOffset(delta); }
// Bytes from the position to the end.
uint64_t LStreamRemaining(LInputStreamFile& s);
inline uint64_t LStreamRemaining(LInputStreamBuffer& s) { return s.uRemaining; }

// Positions of the output streams, for patching a header already written.
// The byte array only moves within the bytes written so far.
bool LStreamTell(LOutputStreamFile& s, uint64_t& pos);
bool LStreamSetPosition(LOutputStreamFile& s, uint64_t pos);
bool LStreamTell(LOutputStreamByteArray& s, uint64_t& pos);
bool LStreamSetPosition(LOutputStreamByteArray& s, uint64_t pos);

inline bool LStreamIsOpen(LInputStreamFile& s) { return s.fd != -1; }
inline bool LStreamIsOpen(LInputStreamBuffer& s) { return s.pStart != nullptr; }
inline bool LStreamIsOpen(LOutputStreamFile& s) { return s.fd != -1; }
inline bool LStreamIsOpen(LOutputStreamByteArray& s) { return s.pArray != nullptr; }

// The rest of the stream into out, at most maxBytes; false when it is longer
// or the memory cannot be had.
template <class S>
bool LStreamReadRest(S& s, LSizedArray<unsigned char>& out, uint64_t maxBytes) {
  uint64_t n = LStreamRemaining(s);
  if (n > maxBytes || n > 0xFFFFFFF0u) return false;
  out.Size = 0;
  if (!out.SetArrayCapacityLarge(static_cast<uint32_t>(n) + 1)) return false;
  uint32_t got = 0;
  while (got < n) {
    uint32_t r = s.Read(out.p + got, static_cast<uint32_t>(n) - got);
    if (r == 0) break;
    got += r;
  }
  out.Size = got;
  return true;
}
