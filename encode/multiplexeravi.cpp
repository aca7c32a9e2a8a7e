#include "encode/multiplexeravi.h"

#include <cmath>

#include "base/gen/file.h"

namespace {

// Little-endian fields into a growing block.
class Bytes {
 public:
  std::vector<uint8_t>& v;
  explicit Bytes(std::vector<uint8_t>& out) : v(out) {}
  void U8(uint8_t x) { v.push_back(x); }
  void U16(uint16_t x) {
    U8(static_cast<uint8_t>(x));
    U8(static_cast<uint8_t>(x >> 8));
  }
  void U32(uint32_t x) {
    U16(static_cast<uint16_t>(x));
    U16(static_cast<uint16_t>(x >> 16));
  }
  void U64(uint64_t x) {
    U32(static_cast<uint32_t>(x));
    U32(static_cast<uint32_t>(x >> 32));
  }
  void Raw(void const* p, size_t n) {
    uint8_t const* b = static_cast<uint8_t const*>(p);
    v.insert(v.end(), b, b + n);
  }
};

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

constexpr uint32_t kSuperIndexSize = 24 + 16 * LAVI_SUPER_INDEX_ENTRIES;  // 16024

void PutSuperIndex(Bytes& b, bool legacy, uint32_t chunkId, LAVIStreamIndex const* index) {
  b.U32(legacy ? LFourCC('J', 'U', 'N', 'K') : LFourCC('i', 'n', 'd', 'x'));
  b.U32(kSuperIndexSize);
  b.U16(4);  // wLongsPerEntry
  b.U8(0);   // bIndexSubType
  b.U8(0);   // bIndexType: index of indexes
  uint32_t used = index ? index->nSuper : 0;
  b.U32(used);
  b.U32(chunkId);
  b.U32(0);
  b.U32(0);
  b.U32(0);
  for (uint32_t i = 0; i < LAVI_SUPER_INDEX_ENTRIES; i++) {
    if (index && index->pSuper && i < used) {
      b.U64(index->pSuper[i].qwOffset);
      b.U32(index->pSuper[i].dwSize);
      b.U32(index->pSuper[i].dwDuration);
    } else {
      b.U64(0);
      b.U32(0);
      b.U32(0);
    }
  }
}

}  // namespace

void LAVIPut32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t LAVIHeaderSize(bool hasSound, uint32_t cbSize) {
  return hasSound ? 32350 + 40 + cbSize : 16216 + 40;
}

void LAVIBuildHeader(LAVIHeaderInfo const& info, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t cbSize = info.bHasSound && info.pSoundFormat ? static_cast<uint32_t>(info.pSoundFormat->size()) - 18 : 0;
  uint32_t h = LAVIHeaderSize(info.bHasSound, cbSize);
  out.reserve(h);
  Bytes b(out);
  BITMAPINFOHEADER const& bih = info.bih;
  // RIFF and the main header.
  b.U32(LFourCC('R', 'I', 'F', 'F'));
  b.U32(Clamp32(info.uFirstRIFFSize));
  b.U32(LFourCC('A', 'V', 'I', ' '));
  b.U32(LFourCC('L', 'I', 'S', 'T'));
  b.U32(h - 32);
  b.U32(LFourCC('h', 'd', 'r', 'l'));
  b.U32(LFourCC('a', 'v', 'i', 'h'));
  b.U32(56);
  b.U32(static_cast<uint32_t>(info.iFrameDuration100ns / 10));
  b.U32(0);        // dwMaxBytesPerSec
  b.U32(2);        // dwPaddingGranularity
  b.U32(0x10810);  // index, trusted chunk types, capture file
  b.U32(0);        // dwTotalFrames
  b.U32(0);        // dwInitialFrames
  b.U32(info.bHasSound ? 2 : 1);
  b.U32(0x100000);
  b.U32(bih.biWidth < 0 ? 0 : static_cast<uint32_t>(bih.biWidth));
  b.U32(static_cast<uint32_t>(bih.biHeight < 0 ? -static_cast<int64_t>(bih.biHeight) : bih.biHeight));
  for (int i = 0; i < 4; i++) b.U32(0);
  // Video stream.
  b.U32(LFourCC('L', 'I', 'S', 'T'));
  b.U32(40 + 16108);
  b.U32(LFourCC('s', 't', 'r', 'l'));
  b.U32(LFourCC('s', 't', 'r', 'h'));
  b.U32(56);
  b.U32(LFourCC('v', 'i', 'd', 's'));
  b.U32(bih.biCompression);
  b.U32(0);  // flags
  b.U16(0);  // priority
  b.U16(0);  // language
  b.U32(0);  // initial frames
  b.U32(static_cast<uint32_t>(info.videoTimeBase.num));
  b.U32(static_cast<uint32_t>(info.videoTimeBase.den));
  b.U32(0);  // start
  b.U32(Clamp32(info.uVideoChunks));
  b.U32(info.nLargestVideoChunk);
  b.U32(0);  // quality
  b.U32(0);  // sample size
  b.U16(0);
  b.U16(0);
  b.U16(0);
  b.U16(0);
  b.U32(LFourCC('s', 't', 'r', 'f'));
  b.U32(40);
  b.U32(bih.biSize);
  b.U32(static_cast<uint32_t>(bih.biWidth));
  b.U32(static_cast<uint32_t>(bih.biHeight));
  b.U16(bih.biPlanes);
  b.U16(bih.biBitCount);
  b.U32(bih.biCompression);
  b.U32(bih.biSizeImage);
  b.U32(static_cast<uint32_t>(bih.biXPelsPerMeter));
  b.U32(static_cast<uint32_t>(bih.biYPelsPerMeter));
  b.U32(bih.biClrUsed);
  b.U32(bih.biClrImportant);
  PutSuperIndex(b, info.bLegacy, LFourCC('0', '0', 'd', 'c'), info.pVideoIndex);
  // Sound stream.
  if (info.bHasSound && info.pSoundFormat && info.pSoundFormat->size() >= 18) {
    std::vector<uint8_t> const& wf = *info.pSoundFormat;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(wf[at] | (wf[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    uint32_t blockAlign = u16(12);
    uint32_t avgBytes = u32(8);
    uint32_t scale = blockAlign;
    uint32_t rate = avgBytes;
    if (!scale || !rate) {
      scale = 1;
      rate = 15;
    }
    uint64_t length;
    if (blockAlign) {
      length = info.uSoundBytes / blockAlign;
    } else {
      // The video's duration in units of the sound rate.
      double seconds = static_cast<double>(info.uVideoChunks) * info.videoTimeBase.num / info.videoTimeBase.den;
      length = static_cast<uint64_t>(std::llround(seconds * info.nSoundRate));
    }
    b.U32(LFourCC('L', 'I', 'S', 'T'));
    b.U32(cbSize + 16126);
    b.U32(LFourCC('s', 't', 'r', 'l'));
    b.U32(LFourCC('s', 't', 'r', 'h'));
    b.U32(56);
    b.U32(LFourCC('a', 'u', 'd', 's'));
    b.U32(0);  // handler
    b.U32(0);
    b.U16(0);
    b.U16(0);
    b.U32(0);
    b.U32(scale);
    b.U32(rate);
    b.U32(0);
    b.U32(Clamp32(length));
    b.U32(info.nLargestSoundChunk);
    b.U32(0);
    b.U32(blockAlign);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.U16(0);
    b.U32(LFourCC('s', 't', 'r', 'f'));
    b.U32(static_cast<uint32_t>(wf.size()));
    b.Raw(wf.data(), wf.size());
    PutSuperIndex(b, info.bLegacy, LFourCC('0', '1', 'w', 'b'), info.pSoundIndex);
  }
  // The 'movi' list of the first part.
  uint64_t legacySize = info.bLegacyWritten ? 16ull * info.nLegacyEntries + 8 : 0;
  b.U32(LFourCC('L', 'I', 'S', 'T'));
  b.U32(static_cast<uint32_t>(info.uFirstRIFFSize - legacySize - h + 12));
  b.U32(LFourCC('m', 'o', 'v', 'i'));
}

void LAVIBuildStandardIndex(std::vector<uint8_t>& out, uint32_t fourcc, uint32_t chunkId, uint64_t baseOffset,
                            LAVIStandardIndexEntry const* entries, uint32_t count) {
  out.clear();
  out.reserve(32 + 8 * static_cast<size_t>(count));
  Bytes b(out);
  b.U32(fourcc);
  b.U32(8 * count + 24);
  b.U16(2);  // wLongsPerEntry
  b.U8(0);   // bIndexSubType
  b.U8(1);   // bIndexType: index of chunks
  b.U32(count);
  b.U32(chunkId);
  b.U64(baseOffset);
  b.U32(0);
  for (uint32_t i = 0; i < count; i++) {
    b.U32(entries[i].dwOffset);
    b.U32(entries[i].dwSize);
  }
}

bool LGetAviFormat(LAviFormat& format, char const* path) {
  format.fccHandler = 0xFFFFFFFFu;
  LReadFile file(path);
  if (!file.IsOpen()) return false;
  auto read32 = [&](uint32_t& v) {
    uint8_t b[4];
    if (file._Read(b, 4) != 4) return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  };
  auto skip = [&](uint32_t n) {
    uint8_t buffer[256];
    while (n) {
      uint32_t k = n < sizeof buffer ? n : sizeof buffer;
      if (file._Read(buffer, k) != k) return false;
      n -= k;
    }
    return true;
  };
  uint32_t v = 0;
  uint32_t size = 0;
  if (!read32(v) || v != LFourCC('R', 'I', 'F', 'F') || !read32(size) || !read32(v) || v != LFourCC('A', 'V', 'I', ' '))
    return false;
  if (!read32(v) || v != LFourCC('L', 'I', 'S', 'T') || !read32(size) || !read32(v) || v != LFourCC('h', 'd', 'r', 'l'))
    return false;
  if (!read32(v) || v != LFourCC('a', 'v', 'i', 'h') || !read32(size)) return false;
  if (!read32(format.dwMicroSecPerFrame) || !skip(28) || !read32(format.dwWidth) || !read32(format.dwHeight) ||
      !skip(16))
    return true;
  // The stream lists: the first 'vids' stream header names the handler.
  while (read32(v) && v == LFourCC('L', 'I', 'S', 'T') && read32(size) && read32(v) &&
         v == LFourCC('s', 't', 'r', 'l')) {
    uint32_t left = size >= 4 ? size - 4 : 0;
    while (left >= 8) {
      uint32_t id = 0;
      uint32_t chunk = 0;
      if (!read32(id) || !read32(chunk)) return true;
      left -= 8;
      uint32_t padded = chunk + (chunk & 1);
      if (id == LFourCC('s', 't', 'r', 'h') && chunk >= 8) {
        uint32_t type = 0;
        uint32_t handler = 0;
        if (!read32(type)) return true;
        if (type == LFourCC('v', 'i', 'd', 's')) {
          if (!read32(handler)) return true;
          uint8_t c[4] = {static_cast<uint8_t>(handler), static_cast<uint8_t>(handler >> 8),
                          static_cast<uint8_t>(handler >> 16), static_cast<uint8_t>(handler >> 24)};
          for (uint8_t& x : c)
            if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
          format.fccHandler = LFourCC(c[0], c[1], c[2], c[3]);
          return true;
        }
        if (!skip(padded - 4)) return true;
      } else if (!skip(padded)) {
        return true;
      }
      left = left >= padded ? left - padded : 0;
    }
  }
  return true;
}
