/*
 * Turns a picture into a GIF byte stream in two steps: quantizing to at most 256 colours, then LZW
 * coding of the palette indexes. The quantizer counts pixels in 15-bit colour bins, splits the set
 * of used bins into boxes and makes each box one palette entry. The encoder writes the headers and
 * the padded colour table, then lets the compressor append the image data. A bit writer packs the
 * codes into sub-blocks and must be finished once, after the last code.
 */
#include "image/gif.h"

#include <algorithm>
#include <cstring>

#include "image/convert.h"

namespace {

constexpr int kBins = 1 << 15;  // 5 bits per channel

// Red is on top, then green, then blue: (200, 100, 50) gives 25, 12 and 6, so bin 25 * 1024 + 12 *
// 32 + 6 = 25990. Channel takes them apart again, with axis 0 for red.
inline int BinOf(uint8_t r, uint8_t g, uint8_t b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
inline int Channel(int bin, int axis) { return (bin >> (10 - 5 * axis)) & 31; }

// A box owns bins[begin, end) and no other box shares that range; lo and hi are inclusive and in
// 5-bit units.
struct Box {
  size_t begin, end;  // range of the used bins
  uint64_t count;
  int lo[3], hi[3];
};

void Measure(Box& box, std::vector<int> const& bins, std::vector<uint32_t> const& counts) {
  box.count = 0;
  for (int a = 0; a < 3; a++) {
    // Start values are reversed so that the first bin sets both ends.
    box.lo[a] = 31;
    box.hi[a] = 0;
  }
  for (size_t i = box.begin; i < box.end; i++) {
    int bin = bins[i];
    box.count += counts[bin];
    for (int a = 0; a < 3; a++) {
      int c = Channel(bin, a);
      box.lo[a] = std::min(box.lo[a], c);
      box.hi[a] = std::max(box.hi[a], c);
    }
  }
}

// On a tie the earlier axis wins, red before green before blue.
int LongestAxis(Box const& box) {
  int axis = 0;
  for (int a = 1; a < 3; a++)
    if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis]) axis = a;
  return axis;
}

// Writes codes of growing width, least significant bit first, in sub-blocks.
class BitWriter {
 public:
  std::vector<uint8_t>& out;
  uint8_t block[255];
  int nBlock = 0;
  // Holds fewer than 8 bits between calls, so a 12-bit code brings it to 19 at most and nothing is
  // shifted out.
  uint32_t bits = 0;
  int nBits = 0;

  explicit BitWriter(std::vector<uint8_t>& o) : out(o) {}
  void Code(uint32_t code, int width) {
    // Codes 4, 5 and 1 at width 3 give 4 + 5 * 8 + 1 * 64 = 108, written as one byte, with one
    // zero bit left waiting.
    bits |= code << nBits;
    nBits += width;
    while (nBits >= 8) {
      Byte(static_cast<uint8_t>(bits));
      bits >>= 8;
      nBits -= 8;
    }
  }
  void Byte(uint8_t b) {
    block[nBlock++] = b;
    if (nBlock == 255) FlushBlock();
  }
  void FlushBlock() {
    // An empty block must not be written: its length byte of 0 would end the image data early.
    if (!nBlock) return;
    out.push_back(static_cast<uint8_t>(nBlock));
    out.insert(out.end(), block, block + nBlock);
    nBlock = 0;
  }
  // The last partial byte is filled up with zero bits, and it has to join its block before the
  // terminating 0 goes out.
  void Finish() {
    if (nBits > 0) Byte(static_cast<uint8_t>(bits));
    nBits = 0;
    FlushBlock();
    out.push_back(0);
  }
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool LGIFQuantize(LImageBuffer const& picture, LGIFIndexedPicture& out) {
  LImageFormat const& f = picture.imf;
  // The GIF header stores each side in 16 bits. A failure here or in the conversion below leaves
  // out untouched.
  if (!picture.IsValid() || f.iWidth <= 0 || f.iHeight <= 0 || f.iWidth > 65535 || f.iHeight > 65535) return false;
  LImageBuffer converted;
  LImageBuffer const* bgra = &picture;
  if (f.pf != PF_B8G8R8A8 || f.iBufferEncoding != 0) {
    LImageFormat cf;
    cf.pf = PF_B8G8R8A8;
    cf.iWidth = f.iWidth;
    cf.iHeight = f.iHeight;
    cf.SetDefaultAlignment();
    converted.AllocateNewBuffer(cf);
    if (!converted.IsValid()) return false;
    LConvertPixelFormat(converted, picture);
    bgra = &converted;
  }
  LImageFormat const& bf = bgra->imf;
  const int w = bf.iWidth, h = bf.iHeight;
  // Maps y counted from the top to the stored row, so the indexes come out top first for either
  // row order.
  auto row = [&](int y) {
    int r = bf.bUpsideDown ? h - 1 - y : y;
    return bgra->GetData() + static_cast<size_t>(r) * bf.nWidthBytes;
  };

  std::vector<uint32_t> counts(kBins, 0);
  // Sums keep the full 8-bit values, so palette colours are true averages and not bin centres.
  std::vector<uint64_t> sums(3 * kBins, 0);
  std::vector<uint16_t> pixelBins(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++) {
    uint8_t const* p = row(y);
    uint16_t* pb = pixelBins.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; x++, p += 4) {
      int bin = BinOf(p[2], p[1], p[0]);
      pb[x] = static_cast<uint16_t>(bin);
      counts[bin]++;
      sums[3 * bin] += p[2];
      sums[3 * bin + 1] += p[1];
      sums[3 * bin + 2] += p[0];
    }
  }
  std::vector<int> bins;
  for (int b = 0; b < kBins; b++)
    if (counts[b]) bins.push_back(b);

  // Median cut: split the box of most pixels times widest side until 256.
  std::vector<Box> boxes;
  Box all{0, bins.size(), 0, {0, 0, 0}, {0, 0, 0}};
  Measure(all, bins, counts);
  boxes.push_back(all);
  // Ends early when no box has two bins left; a picture with up to 256 used bins thus gets one
  // entry per bin.
  while (boxes.size() < 256) {
    size_t pick = boxes.size();
    uint64_t best = 0;
    for (size_t i = 0; i < boxes.size(); i++) {
      Box const& b = boxes[i];
      if (b.end - b.begin < 2) continue;
      int a = LongestAxis(b);
      uint64_t score = b.count * static_cast<uint64_t>(b.hi[a] - b.lo[a] + 1);
      if (score > best) {
        best = score;
        pick = i;
      }
    }
    if (pick == boxes.size()) break;
    Box box = boxes[pick];
    int axis = LongestAxis(box);
    // Sorting stays inside this box's range, so the ranges of the other boxes remain valid.
    std::sort(bins.begin() + static_cast<std::ptrdiff_t>(box.begin), bins.begin() + static_cast<std::ptrdiff_t>(box.end),
              [axis](int x, int y) { return Channel(x, axis) < Channel(y, axis); });
    // Cuts near the median pixel: counts 3, 1, 2, 4 have half 5, so the left side takes 3 and 1
    // and the right side 2 and 4.
    uint64_t half = box.count / 2, seen = 0;
    size_t cut = box.begin;
    while (cut < box.end - 1 && seen + counts[bins[cut]] <= half) seen += counts[bins[cut++]];
    // A first bin heavier than half would leave the left side empty. The loop's limit of end - 1
    // does the same service for the right side.
    if (cut == box.begin) cut++;
    Box left{box.begin, cut, 0, {0, 0, 0}, {0, 0, 0}};
    Box right{cut, box.end, 0, {0, 0, 0}, {0, 0, 0}};
    Measure(left, bins, counts);
    Measure(right, bins, counts);
    boxes[pick] = left;
    boxes.push_back(right);
  }

  std::vector<uint8_t> lut(kBins, 0);
  out.palette.clear();
  for (size_t i = 0; i < boxes.size(); i++) {
    uint64_t s[3] = {0, 0, 0};
    for (size_t k = boxes[i].begin; k < boxes[i].end; k++) {
      int bin = bins[k];
      // The position of a box in the list is its palette index.
      lut[bin] = static_cast<uint8_t>(i);
      for (int a = 0; a < 3; a++) s[a] += sums[3 * bin + a];
    }
    uint64_t n = boxes[i].count ? boxes[i].count : 1;
    // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3.
    for (int a = 0; a < 3; a++) out.palette.push_back(static_cast<uint8_t>((s[a] + n / 2) / n));
  }
  out.iWidth = w;
  out.iHeight = h;
  out.indexes.resize(pixelBins.size());
  for (size_t i = 0; i < pixelBins.size(); i++) out.indexes[i] = lut[pixelBins[i]];
  return true;
}

// Each index must be below 1 << minCodeSize, or it would be read as the clear or end code. With
// minCodeSize 2, the indexes 1, 1, 1, 1 become the codes 4, 1, 6, 1, 5.
void LGIFCompress(uint8_t const* indexes, size_t count, int minCodeSize, std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(minCodeSize));
  BitWriter writer(out);
  const uint32_t clear = 1u << minCodeSize;
  const uint32_t end = clear + 1;
  // Open addressing over (prefix, byte); keys 0 mark free slots.
  constexpr uint32_t kSlots = 8192;
  std::vector<uint32_t> keys(kSlots, 0);
  std::vector<uint16_t> codes(kSlots, 0);
  int width = minCodeSize + 1;
  uint32_t next = clear + 2;
  writer.Code(clear, width);
  if (count == 0) {
    writer.Code(end, width);
    writer.Finish();
    return;
  }
  uint32_t prefix = indexes[0];
  for (size_t i = 1; i < count; i++) {
    uint32_t k = indexes[i];
    // The added 1 keeps a key from being 0. At most 4090 entries exist between clears, so the
    // table stays under half full and probing reaches a free slot.
    uint32_t key = ((prefix << 8) | k) + 1;
    // The product wraps at 32 bits and its top 13 bits give a slot from 0 to 8191.
    uint32_t slot = (key * 2654435761u) >> 19;
    bool found = false;
    while (keys[slot]) {
      if (keys[slot] == key) {
        found = true;
        break;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
    if (found) {
      prefix = codes[slot];
      continue;
    }
    writer.Code(prefix, width);
    keys[slot] = key;
    codes[slot] = static_cast<uint16_t>(next);
    // The test uses the code just assigned, before next moves on, because a decoder builds its
    // table one entry behind. With width 3, assigning code 8 makes the following code 4 bits wide.
    if (next >= (1u << width) && width < 12) width++;
    next++;
    // Codes end at 4095. The clear code still goes out at the old width, and codes needs no reset
    // because it is read only after a key match.
    if (next == 4096) {
      writer.Code(clear, width);
      std::fill(keys.begin(), keys.end(), 0);
      width = minCodeSize + 1;
      next = clear + 2;
    }
    prefix = k;
  }
  writer.Code(prefix, width);
  writer.Code(end, width);
  writer.Finish();
}

bool LGIFEncodePicture(LImageBuffer const& picture, LSizedArray<unsigned char>& out) {
  out.Size = 0;
  LGIFIndexedPicture indexed;
  if (!LGIFQuantize(picture, indexed)) return false;
  size_t colours = indexed.palette.size() / 3;
  // Five colours give n = 2, a table of 8; a single colour still gets a table of 2.
  int n = 0;  // the table holds 2^(n+1) colours
  while ((2u << n) < colours) n++;
  std::vector<uint8_t> gif;
  gif.reserve(indexed.indexes.size() / 2 + 1024);
  const char* signature = "GIF87a";
  gif.insert(gif.end(), signature, signature + 6);
  Put16(gif, static_cast<uint32_t>(indexed.iWidth));
  Put16(gif, static_cast<uint32_t>(indexed.iHeight));
  gif.push_back(static_cast<uint8_t>(0x80 | (7 << 4) | n));
  gif.push_back(0);
  gif.push_back(0);
  // Unused entries stay black, since the table must have the full size that the header announces.
  std::vector<uint8_t> table(3u * (2u << n), 0);
  std::copy(indexed.palette.begin(), indexed.palette.end(), table.begin());
  gif.insert(gif.end(), table.begin(), table.end());
  gif.push_back(',');
  Put16(gif, 0);
  Put16(gif, 0);
  Put16(gif, static_cast<uint32_t>(indexed.iWidth));
  Put16(gif, static_cast<uint32_t>(indexed.iHeight));
  gif.push_back(0);
  // GIF asks for a minimum code size of at least 2, even with two colours.
  LGIFCompress(indexed.indexes.data(), indexed.indexes.size(), std::max(2, n + 1), gif);
  gif.push_back(';');
  out.SetArrayCapacity(static_cast<uint32_t>(gif.size()));
  memcpy(out.p, gif.data(), gif.size());
  out.Size = static_cast<uint32_t>(gif.size());
  return true;
}
