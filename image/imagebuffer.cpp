/*
 * Keeps a picture as a format plus one owned store, and copies or fills its pixels. Allocation
 * either keeps the present heap store or makes a new one, and the plane getters turn the format's
 * strides into addresses inside it. Clearing and copying walk rows in display order and hand the
 * bytes to LOptLargeMemCpy, which splits long runs for the SSE2 loop. A picture without a store is
 * the empty state, so callers test IsValid after allocating, since allocation reports nothing
 * itself.
 */
#include "image/imagebuffer.h"

#include <cstdlib>
#include <cstring>

#include "base/gen/genutils.h"
#include "base/gen/process.h"
#include "image/imageiterator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The base answers make a store of unknown kind unfit for reuse and for sharing; a subclass opts
// in by overriding them.
bool LImageBufferStore::IsCompatibleStore(int, long) const { return false; }
int LImageBufferStore::GetStoreID() const { return 0; }
LImageBufferStore* LImageBufferStore::Share() const { return nullptr; }

LImageBufferStoreHeap::LImageBufferStoreHeap(unsigned long size) {
  nSize = static_cast<uint32_t>(size);
  // A size that does not fit the 32-bit count is refused rather than cut short.
  if (size == 0 || size > 0xFFFFFFFFul) return;
  // The 16 spare bytes pay for the shift below: an address ending in 8 moves up by 8, one ending
  // in 1 by 15, an aligned one by 0. free needs the unshifted pAllocation, so both pointers are
  // kept.
  pAllocation = std::malloc(size + 16);
  if (!pAllocation) return;
  uintptr_t a = reinterpret_cast<uintptr_t>(pAllocation);
  pData = static_cast<unsigned char*>(pAllocation) + ((16 - (a & 15)) & 15);
}

LImageBufferStoreHeap::~LImageBufferStoreHeap() { std::free(pAllocation); }

bool LImageBufferStoreHeap::IsCompatibleStore(int id, long size) const {
  // The lower bound stops a small picture from holding on to a big block. A store of 1000 bytes
  // takes sizes 500 to 1000 and refuses 499 and 1001.
  return id == 1 && size >= static_cast<long>(nSize >> 1) && size <= static_cast<long>(nSize);
}

int LImageBufferStoreHeap::GetStoreID() const { return 1; }

LImageBufferStoreReference::LImageBufferStoreReference(LImageBufferStore const& target) : pStore(&target) {
  // The address is copied once, here; a later change of the target's pData would not reach this
  // store.
  pData = target.pData;
}

bool LImageBufferStoreReference::IsCompatibleStore(int id, long size) const {
  // The target answers for its own kind and size, so a reference to a heap store passes the reuse
  // test of AllocateNewBuffer as that heap store would.
  return pStore->IsCompatibleStore(id, size);
}

int LImageBufferStoreReference::GetStoreID() const { return pStore->GetStoreID(); }

LImageBufferStore* LImageBufferStoreReference::Share() const { return pStore->Share(); }

LImageBuffer::LImageBuffer(LImageFormat const& format) { AllocateNewBuffer(format); }

void LImageBuffer::Destroy() {
  imf = LImageFormat();
  lpImageStore.reset();
}

void LImageBuffer::Assign(LImageBuffer& other) {
  // Without this test a self-assignment would null the store pointer below and then delete the
  // pixels.
  if (&other == this) return;
  // The old store is deleted last, when both pictures already have their final format and store.
  LImageBufferStore* old = lpImageStore.p;
  imf = other.imf;
  lpImageStore.p = other.lpImageStore.p;
  other.lpImageStore.p = nullptr;
  other.imf = LImageFormat();
  delete old;
}

// Gives the picture a linear store for format. Pixel contents are not set: a reused store still
// holds its old bytes.
void LImageBuffer::AllocateNewBuffer(LImageFormat const& format) {
  // A store with another buffer encoding may hold plane pointers instead of pixels, so it is
  // dropped before the reuse test can see it.
  if (imf.iBufferEncoding != 0) Destroy();
  imf = format;
  imf.iBufferEncoding = 0;
  // The size is tested in 64 bits before the 32-bit count is taken. On refusal the format stays
  // but the store goes, so IsValid is false.
  if (imf.CalculateBufferSize64() >= 0xFFFFFFFFull) {
    lpImageStore.reset();
    return;
  }
  uint32_t size = imf.CalculateBufferSize();
  if (lpImageStore.p && lpImageStore.p->IsCompatibleStore(1, static_cast<long>(size))) return;
  lpImageStore.reset(new LImageBufferStoreHeap(size));
  // pData is null when malloc failed or the size was 0; both end as an empty picture.
  if (!lpImageStore.p->pData) Destroy();
}

// Ownership passes at the call, even if the store has no pixels and is dropped at once. Unlike
// AllocateNewBuffer, this keeps the format's buffer encoding, which must match what pData points
// to.
void LImageBuffer::AllocateNewStore(LImageFormat const& format, LImageBufferStore* store) {
  imf = format;
  lpImageStore.reset(store);
  if (!store || !store->pData) Destroy();
}

bool LImageBuffer::IsValid() const { return lpImageStore.p != nullptr && imf.IsValid(); }

bool LImageBuffer::IsCompatibleStore(int id, long size) const {
  return lpImageStore.p != nullptr && lpImageStore.p->IsCompatibleStore(id, size);
}

unsigned char* LImageBuffer::GetData() const {
  const LImageBufferStore* s = lpImageStore.p;
  if (!s) return nullptr;
  if (imf.iBufferEncoding == 1) return s->pData ? reinterpret_cast<unsigned char* const*>(s->pData)[0] : nullptr;
  return s->pData;
}

unsigned char* LImageBuffer::GetFirstScanLineU() const {
  const LImageBufferStore* s = lpImageStore.p;
  if (!s || !s->pData) return nullptr;
  if (imf.iBufferEncoding == 1) return reinterpret_cast<unsigned char* const*>(s->pData)[1];
  if (imf.iHeight < 1) return nullptr;
  // In the linear layout U starts right after the rows of Y: height 5 and stride 16 put it at byte
  // 80.
  return s->pData + static_cast<size_t>(imf.iHeight) * imf.nWidthBytes;
}

unsigned char* LImageBuffer::GetFirstScanLineV() const {
  const LImageBufferStore* s = lpImageStore.p;
  if (!s || !s->pData) return nullptr;
  if (imf.iBufferEncoding == 1) return reinterpret_cast<unsigned char* const*>(s->pData)[2];
  if (imf.iHeight < 1) return nullptr;
  // An odd height rounds up, as the last row has chroma too. Height 5 gives 3 rows; with Y stride
  // 16 and U stride 8, V starts at 80 + 24 = 104.
  size_t chromaRows = (static_cast<size_t>(imf.iHeight) + 1) >> 1;
  return s->pData + static_cast<size_t>(imf.iHeight) * imf.nWidthBytes + chromaRows * imf.nWidthBytesPlanarU;
}

unsigned char* LImageBuffer::GetLastScanLine() const {
  unsigned char* first = GetData();
  if (!first || imf.iHeight < 1) return nullptr;
  // This is the last row in memory, which an upside-down picture shows at the top.
  return first + static_cast<size_t>(imf.iHeight - 1) * imf.nWidthBytes;
}

// Writes one row pixel by pixel, then copies it to the others, so colour conversion runs for a
// single row. Returns 0 when finished or when there is no picture, 1 when stopped, with the
// remaining rows untouched.
LProcessResult LImageBuffer::Clear(LProcessInterface& pi, LPixelColour const& colour) {
  if (!IsValid()) return 0;
  {
    LImageIterator it(*this, 0, 0, imf.iWidth, 1, LImageOrderCode('t', 'l', 't', 'r'));
    for (; it.IsInside(); it.Advance()) it.Write(colour);
  }
  LImageScanlineIterator rows(*this, 0);
  const unsigned char* top = rows.Get();
  // Stepping first leaves the row just written out of the copies, so it is not copied onto itself.
  for (rows.Next(); rows.IsInside(); rows.Next()) {
    if (pi.IsToStop()) return 1;
    LOptLargeMemCpy(rows.Get(), top, imf.nWidthBytes);
  }
  return 0;
}

LProcessResult LImageBuffer::Clear(LPixelColour const& colour) {
  LProcessInterfaceVoid pi;
  return Clear(pi, colour);
}

namespace {
// Copies rows of rowBytes in display order between two walks of the same height.
template <class DstIt, class SrcIt>
void CopyRows(DstIt& d, SrcIt& s, size_t rowBytes) {
  // Both walks go from the displayed top, so rows land the right way up even if one picture is
  // stored upside down.
  for (; s.IsInside() && d.IsInside(); s.Next(), d.Next()) LOptLargeMemCpy(d.Get(), s.Get(), rowBytes);
}
}  // namespace

// Neither allocates nor converts: dst must already have the format, width and height of src,
// otherwise it is left as it was.
void LImageBufferCopy(LImageBuffer& dst, LImageBuffer const& src) {
  // Also ends the call when both pictures have no store.
  if (dst.GetStore() == src.GetStore()) return;
  const LImageFormat& d = dst.imf;
  const LImageFormat& s = src.imf;
  if (d.pf != s.pf || d.iWidth != s.iWidth || d.iHeight != s.iHeight) return;
  if (!dst.IsValid() || !src.IsValid()) return;
  // With equal orientation, layout and strides, the bytes match one to one and a single copy moves
  // all planes and row padding.
  if (d.bUpsideDown == s.bUpsideDown && d.iBufferEncoding == 0 && s.iBufferEncoding == 0 &&
      d.nWidthBytes == s.nWidthBytes && d.nWidthBytesPlanarU == s.nWidthBytesPlanarU &&
      d.nWidthBytesPlanarV == s.nWidthBytesPlanarV) {
    LOptLargeMemCpy(dst.GetData(), src.GetData(), s.CalculateBufferSize());
    return;
  }
  size_t width = static_cast<size_t>(s.iWidth);
  if (s.pf == PF_YUV420P || s.pf == PF_YUVJ420P) {
    // Chroma is half as wide, rounded up: 5 pixels need 3 bytes.
    size_t chromaBytes = (width + 1) >> 1;
    // Rows wider than a stride would run into the next row or past the plane.
    if (width > d.nWidthBytes || width > s.nWidthBytes || chromaBytes > d.nWidthBytesPlanarU ||
        chromaBytes > s.nWidthBytesPlanarU || chromaBytes > d.nWidthBytesPlanarV ||
        chromaBytes > s.nWidthBytesPlanarV)
      return;
    LImageScanlineIterator dy(dst, 0);
    LImageScanlineConstIterator sy(src, 0);
    CopyRows(dy, sy, width);
    LImageScanlineIteratorU du(dst, 0), su(src, 0);
    CopyRows(du, su, chromaBytes);
    LImageScanlineIteratorV dv(dst, 0), sv(src, 0);
    CopyRows(dv, sv, chromaBytes);
    return;
  }
  size_t rowBytes = (width * LPixelFormatBits(s.pf) + 7) >> 3;
  // The last word of an odd-width 4:2:2 row holds the pixel's V byte as well.
  if (s.pf == PF_YUYV422) rowBytes = ((width + 1) >> 1) * 4;
  if (rowBytes > d.nWidthBytes || rowBytes > s.nWidthBytes) return;
  LImageScanlineIterator dr(dst, 0);
  LImageScanlineConstIterator sr(src, 0);
  CopyRows(dr, sr, rowBytes);
}

void* LOptLargeMemCpy(void* dst, void const* src, unsigned long n) {
  uintptr_t d = reinterpret_cast<uintptr_t>(dst);
  uintptr_t s = reinterpret_cast<uintptr_t>(src);
  // Equal offsets within 16 bytes mean that one short head copy aligns both addresses. Other
  // copies go to plain memcpy.
  if (gbOptCPUSupportSSE2 && n >= 1024 && (d & 15) == (s & 15)) {
    if ((s & 15) == 0 && (n & 127) == 0) return LOptLargeMemCpySSE2(dst, src, n);
    // head is 1 to 16; an aligned source gives 16 and stays aligned. With n = 1100 and offset 4,
    // head is 12, blocks 1024 and tail 64.
    unsigned long head = 16 - (s & 15);
    std::memcpy(dst, src, head);
    unsigned long blocks = (n - head) & ~127ul;
    auto* d8 = static_cast<unsigned char*>(dst) + head;
    auto* s8 = static_cast<const unsigned char*>(src) + head;
    if (blocks) LOptLargeMemCpySSE2(d8, s8, blocks);
    unsigned long tail = n - head - blocks;
    if (tail) std::memcpy(d8 + blocks, s8 + blocks, tail);
    return dst;
  }
  if (n) std::memcpy(dst, src, n);
  return dst;
}

// Moves 128 bytes per pass with aligned loads and stores, which fault on unaligned addresses. The
// SSE2 loop leaves out any remainder of n below 128.
void* LOptLargeMemCpySSE2(void* dst, void const* src, unsigned long n) {
#if defined(__SSE2__)
  auto* d = static_cast<__m128i*>(dst);
  const auto* s = static_cast<const __m128i*>(src);
  for (unsigned long block = 0; block < n / 128; ++block, d += 8, s += 8) {
    // Four fetches 64 bytes apart cover the next two blocks, so every second pass is enough.
    if ((block & 1) == 0) {
      const char* p = reinterpret_cast<const char*>(s);
      _mm_prefetch(p + 128, _MM_HINT_NTA);
      _mm_prefetch(p + 192, _MM_HINT_NTA);
      _mm_prefetch(p + 256, _MM_HINT_NTA);
      _mm_prefetch(p + 320, _MM_HINT_NTA);
    }
    __m128i x0 = _mm_load_si128(s + 0), x1 = _mm_load_si128(s + 1);
    __m128i x2 = _mm_load_si128(s + 2), x3 = _mm_load_si128(s + 3);
    __m128i x4 = _mm_load_si128(s + 4), x5 = _mm_load_si128(s + 5);
    __m128i x6 = _mm_load_si128(s + 6), x7 = _mm_load_si128(s + 7);
    // Streaming stores bypass the cache, so a large copy does not push other data out of it.
    _mm_stream_si128(d + 0, x0);
    _mm_stream_si128(d + 1, x1);
    _mm_stream_si128(d + 2, x2);
    _mm_stream_si128(d + 3, x3);
    _mm_stream_si128(d + 4, x4);
    _mm_stream_si128(d + 5, x5);
    _mm_stream_si128(d + 6, x6);
    _mm_stream_si128(d + 7, x7);
  }
  // Non-temporal stores are weakly ordered; make them visible before the picture moves on.
  _mm_sfence();
#else
  std::memcpy(dst, src, n);
#endif
  return dst;
}
