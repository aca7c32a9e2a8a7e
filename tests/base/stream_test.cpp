/*
 * Runs typed reads and writes, seeks, chunked writes and queued notifications over memory, byte
 * array and file streams. The same bytes pass through memory and file readers to show that they
 * agree. Files go under the test home folder, and the writing stream sits in an inner scope so
 * that it is closed before the file is read back. The notifying file posts its running total to a
 * handler, which gets it when the main thread's event queue is cleared.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/stream.h"
#include "base/linux/eventloop.h"
#include "base/linux/streamnotify.h"
#include "tests/base/process_recorder.h"
#include "tests/common/test_env.h"

namespace base_stream_test {

namespace {

const unsigned char kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};

std::string TempPath(const char* name) { return tavio_test::HomeFolder() + "/" + name; }

// The same reads over a memory block and over a file.
template <class S>
void CheckTypedReads(S& s) {
  // The stream must stand at the start of kBytes: four of the five bytes go here, so the 16-bit
  // read finds one and fails.
  unsigned int be = 0;
  EXPECT_TRUE(s.ReadUInt32BE(be));
  EXPECT_EQ(be, 0x01020304u);
  unsigned short v16 = 0;
  EXPECT_FALSE(s.ReadUInt16LE(v16));  // one byte left
}

}  // namespace

TEST(Streams, TypedReadsInBothByteOrders) {
  LInputStreamBuffer mem(kBytes, sizeof kBytes);
  CheckTypedReads(mem);
  mem.Attach(kBytes, 4);
  unsigned int le = 0;
  EXPECT_TRUE(mem.ReadUInt32LE(le));
  EXPECT_EQ(le, 0x04030201u);
  mem.Attach(kBytes, 3);
  unsigned short s16 = 0;
  EXPECT_TRUE(mem.ReadUInt16BE(s16));
  EXPECT_EQ(s16, 0x0102);

  std::string path = TempPath("bytes.bin");
  {
    LOutputStreamFile out;
    ASSERT_TRUE(out.Open(path.c_str(), 1000));
    ASSERT_EQ(out.Write(kBytes, sizeof kBytes), sizeof kBytes);
  }
  LInputStreamFile file;
  ASSERT_TRUE(file.Open(path.c_str(), 1000));
  CheckTypedReads(file);
  file.Seek64(1);
  unsigned char peek[8] = {};
  // Peek answers the 4 bytes left after offset 1 and leaves the position alone.
  EXPECT_EQ(file.Peek(peek, 8), 4u);
  EXPECT_EQ(peek[0], 0x02);
  EXPECT_EQ(file.Tell64(), 1u);
}

TEST(Streams, MemorySeeksAndOffsetCallback) {
  unsigned char block[24];
  for (int i = 0; i < 24; ++i) block[i] = static_cast<unsigned char>(i);
  LInputStreamBuffer mem(block, sizeof block);
  mem.SeekOffset(4);
  // Seeks are clamped to the block: 4 - 10 gives 0, and 4 + 100 gives 24, the end.
  mem.SeekOffset(-10);
  EXPECT_EQ(mem.GetPosition(), 0u);
  mem.SeekOffset(4);
  mem.SeekOffset(100);
  EXPECT_EQ(mem.uRemaining, 0u);
  mem.SeekOffset(INT64_MIN);
  EXPECT_EQ(mem.GetPosition(), 0u);
  mem.SeekOffset(INT64_MAX);
  EXPECT_EQ(mem.GetPosition(), 24u);

  unsigned char out[4];
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamBuffer>(&mem, out, 20, 4)), 4u);
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamBuffer>(&mem, out, 24, 4)), 0u);
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamBuffer>(&mem, out, 25, 4)), 0u);
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamBuffer>(&mem, out, -1, 4)), 0u);

  std::string path = TempPath("block.bin");
  {
    LOutputStreamFile f;
    ASSERT_TRUE(f.Open(path.c_str(), 1000));
    f.Write(block, sizeof block);
  }
  LInputStreamFile file;
  ASSERT_TRUE(file.Open(path.c_str(), 1000));
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamFile>(&file, out, 22, 4)), 2u);
  EXPECT_EQ(out[1], 23);
  // Cut to 32 bits this offset would be 0 and read the start of the file; the answer of 0 bytes
  // shows that it is not cut.
  EXPECT_EQ((GetBytesAtOffsetCallback<LInputStreamFile>(&file, out, uint64_t{1} << 32, 4)), 0u);
}

TEST(Streams, ByteArrayGrowthAndTypedWrites) {
  LSizedArray<unsigned char> array(5);
  // Opening the stream on the array drops its 5 elements.
  LOutputStreamByteArray out(array);
  EXPECT_EQ(array.Size, 0u);
  unsigned char ten[10] = {};
  const uint32_t caps[] = {10, 20, 30};
  for (uint32_t cap : caps) {
    EXPECT_EQ(out.Write(ten, 10), 10u);
    EXPECT_EQ(out.uCapacity, cap);
  }
  EXPECT_EQ(array.Size, 30u);

  ASSERT_TRUE(out.Open(array));
  EXPECT_TRUE(out.WriteUInt16BE(0x0102));
  EXPECT_TRUE(out.WriteUInt16LE(0x0102));
  EXPECT_TRUE(out.WriteUInt32BE(0x01020304));
  EXPECT_TRUE(out.WriteUInt32LE(0x01020304));
  EXPECT_TRUE(out.WriteUInt64LE(0x0102030405060708ull));
  const unsigned char want[] = {1, 2, 2, 1, 1, 2, 3, 4, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(array.Size, sizeof want);
  EXPECT_EQ(memcmp(array.p, want, sizeof want), 0);

  // The 32-bit limit is kept without wrapping.
  out.uPosition = UINT32_MAX - 2;
  // 4294967293 + 4 would wrap to 1 in 32 bits and pass for a small size; the write is refused and
  // the array keeps its size.
  EXPECT_FALSE(out.WriteUInt32LE(1));
  EXPECT_EQ(array.Size, sizeof want);
}

TEST(Streams, ChunkedWriteProgressAndStop) {
  std::vector<unsigned char> data(20000, 0x5a);
  LSizedArray<unsigned char> array;
  LOutputStreamByteArray out(array);
  tavio_test::RecordingProcess p;
  EXPECT_EQ(out.Write(p, data.data(), 20000), 0);
  // Chunks are 8192 bytes: 8192 / 20000 = 0.4096, 16384 / 20000 = 0.8192, and the last 3616 bytes
  // end at 1.
  ASSERT_EQ(p.progress.size(), 3u);
  EXPECT_NEAR(p.progress[0], 0.4096, 1e-12);
  EXPECT_NEAR(p.progress[1], 0.8192, 1e-12);
  EXPECT_DOUBLE_EQ(p.progress[2], 1.0);
  EXPECT_EQ(array.Size, 20000u);
  EXPECT_EQ(out.Write(p, data.data(), 0), 0);

  tavio_test::RecordingProcess stop;
  stop.stopAfter = 0;
  ASSERT_TRUE(out.Open(array));
  // 1 means stopped, seen after the first chunk, so 8192 bytes are already written; 2 below means
  // a failed write.
  EXPECT_EQ(out.Write(stop, data.data(), 20000), 1);
  EXPECT_EQ(array.Size, 8192u);

  LOutputStreamFile closed;  // never opened: every write is short
  EXPECT_EQ(closed.Write(p, data.data(), 100), 2);
  EXPECT_FALSE(closed.WriteUInt32BE(1));
}

namespace {

class SizeHandler : public LQueuedNotifyDataHandler {
 public:
  std::vector<uint64_t> totals;
  void EvQueuedNotifyData(uint32_t id, const void* data, size_t size) override {
    ASSERT_EQ(id, 500u);
    ASSERT_EQ(size, 8u);
    uint64_t v;
    // memcpy, as data need not be aligned for a uint64_t.
    memcpy(&v, data, 8);
    totals.push_back(v);
  }
};

}  // namespace

TEST(Streams, NotifyingFilePostsOncePerMebibyte) {
  if (!QCoreApplication::instance()) {
    // Qt keeps references to argc and argv as long as the application lives, so they are static;
    // the application is left in place for later tests.
    static int argc = 1;
    static char name[] = "tavio_base_tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  LThreadRunOnMainThread::Init();
  std::vector<unsigned char> block(65536, 1);
  {
    SizeHandler handler;
    {
      LOutputStreamFileNotify out(&handler);
      ASSERT_TRUE(out.Open(TempPath("rec.bin").c_str()));
      for (int i = 0; i < 56; ++i) ASSERT_EQ(out.Write(block.data(), 65536), 65536u);  // 3.5 MiB
    }
    LProcessClearEventQueue();
    // 3.5 MiB passes three whole mebibytes; the last half posts nothing, not even on close.
    EXPECT_EQ(handler.totals, (std::vector<uint64_t>{1 << 20, 2 << 20, 3 << 20}));
    handler.QueuedNotifyDataHandlerDestroy();

    // With no handler the writes still succeed and are counted.
    LOutputStreamFileNotify quiet(nullptr);
    ASSERT_TRUE(quiet.Open(TempPath("quiet.bin").c_str()));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(quiet.Write(block.data(), 65536), 65536u);
    EXPECT_EQ(quiet.uBytesWritten, 20u * 65536);
  }
  LThreadRunOnMainThread::Destroy();
  EXPECT_EQ(LFile::GetFileSizeBytes64(TempPath("rec.bin").c_str()), 56u * 65536);
}

}  // namespace base_stream_test
