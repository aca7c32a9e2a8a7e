/*
 * Checks how an LImageBuffer obtains, reuses, hands over and drops its pixel store, and how the
 * copy routines move bytes between buffers. Format describes a picture with default strides, and
 * some tests then overwrite the strides or the row order before they allocate. PlaneStore stands
 * for memory that the buffer did not allocate itself. The store tests compare store pointers and
 * IDs, while the copy tests fill both sides with known bytes, so that a skipped row, a lost chroma
 * byte or a write into padding shows up.
 */
#include "image/imagebuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/imageiterator.h"

namespace image_imagebuffer_test {

namespace {
// SetDefaultAlignment runs after the pixel format and width are set because the strides come from
// them. A test that wants another stride must overwrite nWidthBytes after this call.
LImageFormat Format(pixelformat_t pf, int w, int h, bool upsideDown = false) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.bUpsideDown = upsideDown;
  f.SetDefaultAlignment();
  return f;
}

// A decoder-style store: three planes lent through a pointer array.
struct PlaneStore : LImageBufferStore {
  // pData points at this array inside the same object, so the store has to stay at its address
  // while a buffer uses it.
  unsigned char* planes[3];
  explicit PlaneStore(unsigned char* y, unsigned char* u, unsigned char* v) : planes{y, u, v} {
    pData = reinterpret_cast<unsigned char*>(planes);
  }
  // Agrees to every request, yet DecoderFrameIsDroppedBeforeAHeapStore expects AllocateNewBuffer
  // to replace this store with one of ID 1.
  bool IsCompatibleStore(int, long) const override { return true; }
  int GetStoreID() const override { return 3; }
};
}  // namespace

TEST(ImageBuffer, HeapStoreIsReusedFromHalfToFullSize) {
  LImageBuffer b(Format(PF_B8G8R8A8, 640, 480));
  ASSERT_TRUE(b.IsValid());
  const LImageBufferStore* store = b.GetStore();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetData()) % 16, 0u);
  b.AllocateNewBuffer(Format(PF_B8G8R8A8, 640, 480));
  EXPECT_EQ(b.GetStore(), store);
  // 640 x 480 x 4 is 1,228,800 bytes and this picture needs 614,400, so the lower limit for reuse
  // is inclusive.
  b.AllocateNewBuffer(Format(PF_B8G8R8A8, 320, 480));  // exactly half
  EXPECT_EQ(b.GetStore(), store);
  EXPECT_EQ(b.imf.iWidth, 320);
  // 320 x 479 x 4 is 613,120 bytes, just under half of the store. It is still far more than half
  // of the previous picture, so the store's own size is what counts.
  b.AllocateNewBuffer(Format(PF_B8G8R8A8, 320, 479));
  EXPECT_NE(b.GetStore(), store);
  store = b.GetStore();
  b.AllocateNewBuffer(Format(PF_B8G8R8A8, 641, 480));
  EXPECT_NE(b.GetStore(), store);
  EXPECT_TRUE(b.IsValid());
}

TEST(ImageBuffer, FailedOrEmptyAllocationsLeaveNoPixels) {
  LImageBuffer b(Format(PF_B8G8R8A8, 0, 10));
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(b.GetStore(), nullptr);

  // 4 GiB and more is refused, but the format fields stay.
  LImageBuffer huge(Format(PF_B8G8R8A8, 65536, 65536));
  EXPECT_FALSE(huge.IsValid());
  EXPECT_EQ(huge.GetStore(), nullptr);
  EXPECT_EQ(huge.imf.iWidth, 65536);
  EXPECT_EQ(huge.GetData(), nullptr);
  EXPECT_EQ(huge.GetLastScanLine(), nullptr);

  LImageBuffer exact(Format(PF_I8, 65536, 65536));  // 4,294,967,296 bytes
  EXPECT_FALSE(exact.IsValid());
  LImageFormat justBelow = Format(PF_I8, 1, 1);
  // Overwriting the stride of a one-row picture sets the byte count directly, without needing real
  // dimensions of that size.
  justBelow.nWidthBytes = 0xFFFFFFFFu;  // 4,294,967,295 bytes: still refused
  LImageBuffer below(justBelow);
  EXPECT_EQ(below.GetStore(), nullptr);

  LImageBufferStoreHeap tooBig(0x100000000ul);
  EXPECT_EQ(tooBig.pData, nullptr);
}

TEST(ImageBuffer, DecoderFrameIsDroppedBeforeAHeapStore) {
  // A 2 x 2 picture in 4:2:0 has four Y bytes and one byte each of U and V. The arrays are
  // declared before the buffer, so they outlive it.
  unsigned char y[4], u[1], v[1];
  LImageBuffer b;
  LImageFormat f = Format(PF_YUV420P, 2, 2);
  f.iBufferEncoding = 1;
  // The buffer takes over the new store; the test never deletes it.
  b.AllocateNewStore(f, new PlaneStore(y, u, v));
  ASSERT_TRUE(b.IsValid());
  // With encoding 1 the getters go through the pointer array, so the result is the Y plane and not
  // the address held in pData.
  EXPECT_EQ(b.GetData(), y);
  EXPECT_EQ(b.GetFirstScanLineU(), u);
  EXPECT_EQ(b.GetFirstScanLineV(), v);
  EXPECT_EQ(b.GetLastScanLine(), y + 2);
  b.AllocateNewBuffer(Format(PF_YUV420P, 2, 2));
  ASSERT_TRUE(b.IsValid());
  EXPECT_EQ(b.GetStore()->GetStoreID(), 1);
  EXPECT_EQ(b.imf.iBufferEncoding, 0);

  // A store without pixel memory is not kept, and the previous one is gone as well. Unlike a
  // refused size, this also resets the format to PF_NONE.
  LImageBufferStore* empty = new LImageBufferStore;
  b.AllocateNewStore(Format(PF_B8G8R8, 2, 2), empty);
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(b.GetStore(), nullptr);
  EXPECT_EQ(b.imf.pf, PF_NONE);
}

TEST(ImageBuffer, AssignMovesAndReferenceStoresLend) {
  LImageBuffer a(Format(PF_B8G8R8, 4, 4));
  LImageBuffer b(Format(PF_YUV420P, 5, 3));
  const LImageBufferStore* bs = b.GetStore();
  // Assign moves: a takes over b's store and format, and b is left empty.
  a.Assign(b);
  EXPECT_EQ(a.GetStore(), bs);
  EXPECT_EQ(a.imf.pf, PF_YUV420P);
  EXPECT_EQ(b.GetStore(), nullptr);
  EXPECT_EQ(b.imf.pf, PF_NONE);
  EXPECT_EQ(b.imf.iWidth, 0);
  EXPECT_EQ(a.GetFirstScanLineU(), a.GetData() + 15);
  // The Y plane takes 5 x 3 = 15 bytes. Chroma sizes round up, so U is 3 wide and 2 high, and V
  // starts at 15 + 6 = 21.
  EXPECT_EQ(a.GetFirstScanLineV(), a.GetData() + 15 + 2 * 3);

  LImageBuffer r;
  r.AllocateNewStore(a.imf, new LImageBufferStoreReference(*a.GetStore()));
  EXPECT_EQ(r.GetData(), a.GetData());
  EXPECT_EQ(r.GetStore()->GetStoreID(), 1);
  // The planar picture holds 15 + 6 + 6 = 27 bytes, so a request for 27 fits and one for 28 does
  // not.
  EXPECT_TRUE(r.IsCompatibleStore(1, 27));
  EXPECT_FALSE(r.IsCompatibleStore(1, 28));
  // Destroying the borrower must leave the lender's memory alone.
  r.Destroy();
  EXPECT_TRUE(a.IsValid());
}

TEST(ImageBuffer, CopyWalksRowsInDisplayOrder) {
  LImageFormat fs = Format(PF_B8G8R8, 5, 3);  // stride 16
  LImageFormat fd = fs;
  fd.nWidthBytes = 20;
  fd.bUpsideDown = true;
  LImageBuffer s(fs), d(fd);
  for (uint32_t i = 0; i < fs.CalculateBufferSize(); ++i) s.GetData()[i] = static_cast<unsigned char>(i);
  // Source bytes run from 0 to 47, so 0xEE in the destination can only be a byte that was not
  // written.
  std::memset(d.GetData(), 0xEE, fd.CalculateBufferSize());
  LImageBufferCopy(d, s);
  for (int row = 0; row < 3; ++row) {
    // The destination is bottom-up: display row 0 is stored last, at byte 2 x 20 = 40.
    const unsigned char* dr = d.GetData() + (2 - row) * 20;
    EXPECT_EQ(std::memcmp(dr, s.GetData() + row * 16, 15), 0);
    EXPECT_EQ(dr[15], 0xEE);  // padding is not copied
  }
  // The heights differ, 2 against 3, so the copy must do nothing at all.
  LImageBuffer other(Format(PF_B8G8R8, 5, 2));
  std::memset(other.GetData(), 0x11, other.imf.CalculateBufferSize());
  LImageBufferCopy(other, s);
  EXPECT_EQ(other.GetData()[0], 0x11);
}

// Three pixels need two 4-byte words, 8 bytes a row. Copying only 3 x 2 = 6 bytes would lose byte
// 7, the V of the last pixel.
TEST(ImageBuffer, CopyOfOddWidthPackedYUVKeepsTheLastChroma) {
  LImageFormat fs = Format(PF_YUYV422, 3, 2);  // two words per row
  LImageFormat fd = fs;
  fd.nWidthBytes = 12;
  LImageBuffer s(fs), d(fd);
  for (uint32_t i = 0; i < fs.CalculateBufferSize(); ++i) s.GetData()[i] = static_cast<unsigned char>(i + 1);
  std::memset(d.GetData(), 0, fd.CalculateBufferSize());
  LImageBufferCopy(d, s);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(d.GetData()[row * 12 + 4], s.GetData()[row * 8 + 4]);  // Y of the last pixel
    EXPECT_EQ(d.GetData()[row * 12 + 5], s.GetData()[row * 8 + 5]);  // its U
    EXPECT_EQ(d.GetData()[row * 12 + 7], s.GetData()[row * 8 + 7]);  // its V
  }
}

TEST(ImageBuffer, CopyOfPlanarPicturesWithOtherStrides) {
  LImageFormat fs = Format(PF_YUV420P, 5, 3);
  LImageFormat fd = fs;
  fd.nWidthBytes = 8;
  fd.nWidthBytesPlanarU = 4;
  fd.nWidthBytesPlanarV = 6;
  // Only the Y rows are stored bottom-up; the checks below expect the U and V rows in the same
  // order as in the source.
  fd.bUpsideDown = true;
  LImageBuffer s(fs), d(fd);
  for (uint32_t i = 0; i < fs.CalculateBufferSize(); ++i) s.GetData()[i] = static_cast<unsigned char>(i + 1);
  std::memset(d.GetData(), 0, fd.CalculateBufferSize());
  LImageBufferCopy(d, s);
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(std::memcmp(d.GetData() + (2 - row) * 8, s.GetData() + row * 5, 5), 0);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(std::memcmp(d.GetFirstScanLineU() + row * 4, s.GetFirstScanLineU() + row * 3, 3), 0);
    EXPECT_EQ(std::memcmp(d.GetFirstScanLineV() + row * 6, s.GetFirstScanLineV() + row * 3, 3), 0);
  }
}

TEST(ImageBuffer, LargeMemCpyEqualsAnOrdinaryCopy) {
  std::vector<unsigned char> src(5000), dst(5000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 3);
  // Moves up to the next 16-byte boundary. An address with remainder 8 gets 8 added; the outer
  // modulo turns 16 into 0 for one that is already aligned.
  unsigned char* s0 = src.data() + ((16 - reinterpret_cast<uintptr_t>(src.data()) % 16) % 16);
  unsigned char* d0 = dst.data() + ((16 - reinterpret_cast<uintptr_t>(dst.data()) % 16) % 16);
  struct Case {
    int srcOff, dstOff;
    unsigned long n;
  } cases[] = {{0, 0, 1023}, {0, 0, 1024}, {4, 4, 1030}, {4, 8, 2000}, {0, 0, 4096}, {15, 15, 1500}, {1, 1, 3}};
  for (const Case& c : cases) {
    std::fill(dst.begin(), dst.end(), 0);
    EXPECT_EQ(LOptLargeMemCpy(d0 + c.dstOff, s0 + c.srcOff, c.n), d0 + c.dstOff);
    EXPECT_EQ(std::memcmp(d0 + c.dstOff, s0 + c.srcOff, c.n), 0) << c.n;
    EXPECT_EQ(d0[c.dstOff + c.n], 0) << c.n;
    // With offset 0 the byte before d0 may lie outside the vector, so it is not read.
    if (c.dstOff > 0) {
      EXPECT_EQ(d0[c.dstOff - 1], 0) << c.n;
    }
  }
  std::fill(dst.begin(), dst.end(), 0);
  // Called directly with both pointers on 16-byte boundaries and a length of 64 x 16 bytes.
  LOptLargeMemCpySSE2(d0, s0, 1024);
  EXPECT_EQ(std::memcmp(d0, s0, 1024), 0);
}

}  // namespace image_imagebuffer_test
