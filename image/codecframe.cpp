/*
 * Bounds, allocates and clears the pictures that decoders fill, formats status texts, and
 * implements tell and seek for file and byte-array output streams. Failures come back as false,
 * and a picture that cannot be made is left destroyed.
 */
#include "image/codecframe.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>


uint64_t gLImageDecodeMaxBytes = uint64_t{1} << 30;

void LImageCodecSetStatus(LProcessInterface& pi, const char* format, const char* name) {
  char text[300];
  snprintf(text, sizeof text, format, name);
  pi.SetStatus(text, 0);
}

bool LImageCodecNewBuffer(LImageBuffer& buffer, int64_t width, int64_t height, pixelformat_t pf) {
  if (width < 1 || height < 1 || width > kLImageMaxDimension || height > kLImageMaxDimension) {
    buffer.Destroy();
    return false;
  }
  LImageFormat f;
  f.pf = pf;
  f.iWidth = static_cast<int32_t>(width);
  f.iHeight = static_cast<int32_t>(height);
  f.SetDefaultAlignment();
  // The size is worked out in 64 bits and checked before anything is allocated: 32768 x 32768 at 4
  // bytes a pixel is 4 GiB, so the default limit refuses it although both sides pass.
  uint64_t size = f.CalculateBufferSize64();
  if (!f.IsValid() || size == 0 || size > gLImageDecodeMaxBytes) {
    buffer.Destroy();
    return false;
  }
  buffer.AllocateNewBuffer(f);
  if (!buffer.IsValid()) {
    buffer.Destroy();
    return false;
  }
  memset(buffer.GetData(), 0, size);
  return true;
}

uint64_t LStreamRemaining(LInputStreamFile& s) {
  uint64_t size = s.GetFileSizeBytes64();
  uint64_t at = s.Tell64();
  // At or past the end the answer is 0; the unsigned difference would wrap to a huge count.
  return at < size ? size - at : 0;
}

bool LStreamTell(LOutputStreamFile& s, uint64_t& pos) {
  off_t at = s.fd == -1 ? -1 : lseek(s.fd, 0, SEEK_CUR);
  if (at < 0) return false;
  pos = static_cast<uint64_t>(at);
  return true;
}

bool LStreamSetPosition(LOutputStreamFile& s, uint64_t pos) {
  if (s.fd == -1 || pos > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(s.fd, static_cast<off_t>(pos), SEEK_SET) == static_cast<off_t>(pos);
}

bool LStreamTell(LOutputStreamByteArray& s, uint64_t& pos) {
  if (!s.pArray) return false;
  pos = s.uPosition;
  return true;
}

bool LStreamSetPosition(LOutputStreamByteArray& s, uint64_t pos) {
  // A position equal to the size is accepted.
  if (!s.pArray || pos > s.pArray->Size) return false;
  s.uPosition = static_cast<uint32_t>(pos);
  return true;
}
