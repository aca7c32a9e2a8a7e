/*
 * Builds an animated GIF from pictures that the image layer has each encoded as a GIF. A frame
 * object cuts such a stream into its descriptors, colour table and image data, and the sink writes
 * these pieces again behind one shared header. A frame's delay is known only when the next one
 * arrives, so the sink holds one frame back and writes the last from its destructor.
 */
#include "encode/animatedgif.h"

#include <cstring>

#include "image/image.h"

namespace {

// 3 x 2^(n+1) bytes for the size bits n of a packed byte.
uint32_t TableBytes(uint8_t packed) { return 3u << ((packed & 7) + 1); }

// The size bits for a table of this many bytes; -1 when it is not 3 x 2^k.
int SizeBitsOf(size_t bytes) {
  for (int n = 0; n < 8; n++)
    if (bytes == (3u << (n + 1))) return n;
  return -1;
}

}  // namespace

// Rounds down and caps: 45 ms gives 4, 9 ms gives 0, and 700000 ms gives 65535.
uint16_t LAnimatedGIFDelay(int64_t delayMs) {
  if (delayMs <= 0) return 0;
  int64_t hundredths = delayMs / 10;
  return hundredths > 65535 ? 65535 : static_cast<uint16_t>(hundredths);
}

bool LAnimatedGIFFrame::SetImageBuffer(LImageBuffer const& picture) {
  LSizedArray<unsigned char> bytes;
  LImage::Save(picture, bytes, LImage::GIF);
  if (!bytes.p || bytes.Size == 0) return false;
  return SetGIFStream(bytes.p, bytes.Size);
}

// Walks the blocks up to the closing ';' and succeeds only if a picture came before it. The pieces
// are cleared first, and a failure can leave some of them filled.
bool LAnimatedGIFFrame::SetGIFStream(uint8_t const* data, uint32_t size) {
  screenDescriptor.clear();
  imageDescriptor.clear();
  colourTable.clear();
  imageData.clear();
  if (size < 13) return false;
  // Only noted; another signature is not refused here.
  bNotGIF87a = memcmp(data, "GIF87a", 6) != 0;
  screenDescriptor.assign(data + 6, data + 13);
  uint32_t at = 13;
  const uint8_t screenPacked = screenDescriptor[4];
  if (screenPacked & 0x80) {
    uint32_t n = TableBytes(screenPacked);
    if (size - at < n) return false;
    colourTable.assign(data + at, data + at + n);
    at += n;
  }
  while (at < size) {
    uint8_t kind = data[at++];
    if (kind == ';') return !imageData.empty();
    if (kind == '!') {
      if (at >= size) return false;
      // Extensions are skipped whole, so the encoder's own graphic control block is not kept.
      at++;  // label
      while (at < size && data[at]) at += 1u + data[at];
      if (at >= size) return false;
      at++;
      continue;
    }
    if (kind != ',' || size - at < 9) return false;
    imageDescriptor.assign(data + at - 1, data + at + 9);
    at += 9;
    uint8_t& packed = imageDescriptor[9];
    if (packed & 0x80) {
      uint32_t n = TableBytes(packed);
      if (size - at < n) return false;
      // A local table replaces the global one, as it is the one this picture's pixels refer to.
      colourTable.assign(data + at, data + at + n);
      at += n;
    } else {
      // The global table can then serve as this picture's local one.
      packed = static_cast<uint8_t>((packed & ~7) | (screenPacked & 7));
    }
    if (at >= size) return false;
    uint32_t start = at++;  // the code size byte
    while (at < size && data[at]) at += 1u + data[at];
    // A block length can carry the position past the end; this check catches it before the copy.
    if (at >= size) return false;
    at++;
    imageData.assign(data + start, data + at);
  }
  return false;
}

// Changes the stored descriptor in place and returns a reference to it. The size bits set by
// SetGIFStream are what make the local form match the table.
std::vector<uint8_t> const& LAnimatedGIFFrame::GetImageDescriptor(bool local) {
  if (imageDescriptor.size() >= 10) {
    if (local)
      imageDescriptor[9] |= 0x80;
    else
      imageDescriptor[9] = 0;
  }
  return imageDescriptor;
}

LAnimatedGIFSink::LAnimatedGIFSink(LVideoFormat const& format, char const* path) {
  vf = format;
  if (vf.pf > PF_R8G8B8A8) {
    vf.pf = PF_B8G8R8A8;
    vf.iBufferEncoding = 0;
    vf.SetDefaultAlignment();
  }
  iPosition = 0;
  if (!path || !file.Open(path) || !Put("GIF89a", 6)) nErrorCode = LVIDEO_ERROR_FAILED;
}

LAnimatedGIFSink::~LAnimatedGIFSink() {
  if (!file.IsOpen()) return;
  // No later frame gives this one a delay, so it gets a full second.
  if (bPending) WriteAnimatedGIFFrame(pending, 1000);
  Put(";", 1);
  file.Close();
}

// Writes the frame before this one: with times 0, 100 and 250 ms, the second call writes the first
// frame with a delay of 100 ms.
bool LAnimatedGIFSink::WriteFrame(LVideoFrame const& frame) {
  if (Error()) return false;
  if (bPending) {
    if (!WriteAnimatedGIFFrame(pending, static_cast<int64_t>(frame.iTime) - iPosition)) return false;
    // Cleared before the encoding, so that if it fails the destructor does not write the old frame
    // again.
    bPending = false;
  }
  if (!pending.SetImageBuffer(frame.imb)) return false;
  bPending = true;
  iPosition = frame.iTime;
  return true;
}

bool LAnimatedGIFSink::WriteAnimatedGIFFrame(LAnimatedGIFFrame& frame, int64_t delayMs) {
  if (frame.imageDescriptor.size() < 10 || frame.imageData.empty() || frame.screenDescriptor.size() < 7) return false;
  const bool first = !bHeaderWritten;
  if (first) {
    // The screen descriptor announces the table that is actually written.
    std::vector<uint8_t> screen = frame.screenDescriptor;
    int bits = SizeBitsOf(frame.colourTable.size());
    // Keeps the colour resolution bits and sets the table flag and size anew: 768 bytes are 3 x
    // 2^8, so the size bits are 7.
    screen[4] = static_cast<uint8_t>(bits >= 0 ? (screen[4] & 0x70) | 0x80 | bits : (screen[4] & 0x70));
    static const uint8_t kLoop[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                      'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    if (!Put(screen.data(), 7)) return false;
    if (bits >= 0 && !Put(frame.colourTable.data(), frame.colourTable.size())) return false;
    if (!Put(kLoop, sizeof kLoop)) return false;
  }
  const uint16_t delay = LAnimatedGIFDelay(delayMs);
  // The delay goes low byte first: 300 hundredths are 0x2C, 0x01.
  const uint8_t control[8] = {0x21, 0xF9, 0x04, 0x00, static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
                              0x00, 0x00};
  if (!Put(control, sizeof control)) return false;
  // Later frames carry their table as a local one.
  const bool local = !first && SizeBitsOf(frame.colourTable.size()) >= 0;
  std::vector<uint8_t> const& descriptor = frame.GetImageDescriptor(local);
  if (!Put(descriptor.data(), 10)) return false;
  if (local && !Put(frame.colourTable.data(), frame.colourTable.size())) return false;
  if (!Put(frame.imageData.data(), frame.imageData.size())) return false;
  bHeaderWritten = true;
  return true;
}

bool LAnimatedGIFSink::Put(void const* data, size_t n) {
  return file.IsOpen() && file.Write(data, static_cast<uint32_t>(n)) == n;
}
