#include "video/framerate.h"

#include <gtest/gtest.h>

#include "tests/video/stage_helpers.h"

namespace video_framerate_test {

using namespace stagetest;

namespace {
const LImageFormat kSmall = Format(PF_B8G8R8A8, 8, 4);

// Reads until the source fails; (time, index of the picture) pairs.
std::vector<std::pair<int, int>> ReadAll(LVideoSource& s, size_t max = 100) {
  LProcessInterfaceVoid pi;
  std::vector<std::pair<int, int>> out;
  LVideoFrame frame;
  while (out.size() < max && s.ReadFrame(pi, frame, 10)) out.push_back({frame.iTime, frame.imb.GetData()[0]});
  return out;
}

using Pairs = std::vector<std::pair<int, int>>;

bool WriteAt(LVideoSink& sink, int time, int index) {
  LVideoFrame frame;
  frame.SetFrame(kSmall, time);
  memset(frame.imb.GetData(), 0, frame.imb.imf.CalculateBufferSize());
  frame.imb.GetData()[0] = static_cast<uint8_t>(index);
  return sink->WriteFrame(frame);
}

Pairs Record(RecordSink const& r) {
  Pairs out;
  for (const Written& w : r.written) out.push_back({w.time, w.index});
  return out;
}
}  // namespace

TEST(FrameRateStages, LimitSinkPassesTheFirstFrameOfEachSlot) {
  RecordSink* rec = new RecordSink(kSmall);
  LVideoSink h = LVideoLimitFps::OpenSink(10, LVideoSink(rec));
  int i = 0;
  for (int t : {0, 40, 80, 120, 210}) EXPECT_TRUE(WriteAt(h, t, i++));
  EXPECT_EQ(Record(*rec), (Pairs{{0, 0}, {120, 3}, {210, 4}}));

  EXPECT_EQ(LVideoLimitFps::OpenSink(0, LVideoSink(new RecordSink(kSmall)))->vf.fps, 30.0);
  EXPECT_EQ(LVideoLimitFps::OpenSink(5e6, LVideoSink(new RecordSink(kSmall)))->vf.fps, 1e6);
  EXPECT_TRUE(LVideoLimitFps::OpenSink(-5, LVideoSink(new RecordSink(kSmall)))->Error());
  EXPECT_TRUE(LVideoLimitFps::OpenSource(LVideoSource(), 10)->Error());
}

TEST(FrameRateStages, LimitSourceFillsASkippedSlotWithTheHeldFrame) {
  LVideoSource h = LVideoLimitFps::OpenSource(LVideoSource(new ScriptSource(kSmall, {0, 40, 80, 250})), 10);
  EXPECT_EQ(ReadAll(h), (Pairs{{0, 0}, {100, 2}, {250, 3}}));
  EXPECT_EQ(h->GetPosition(), 250);
  // After a seek the slots count from there.
  EXPECT_TRUE(h.Seek(80));
  EXPECT_EQ(ReadAll(h), (Pairs{{80, 2}, {250, 3}}));
}

TEST(FrameRateStages, LimitSourceTimesKeepIncreasingOnLongRuns) {
  // 30 fps slots are counted in 33 ms; a held frame must not be stamped past its successor.
  std::vector<int> times;
  for (int t = 0; t < 120000; t += 20) times.push_back(t);
  std::vector<int> sparse;
  for (size_t i = 0; i < times.size(); ++i)
    if (i % 5 != 3) sparse.push_back(times[i]);
  LVideoSource h = LVideoLimitFps::OpenSource(LVideoSource(new ScriptSource(kSmall, sparse)), 30);
  Pairs got = ReadAll(h, 100000);
  ASSERT_GT(got.size(), 3000u);
  for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1].first, got[i].first) << i;
  // Above 1000 fps the slots are 1 ms: still increasing, one frame per input time.
  LVideoSource fast = LVideoLimitFps::OpenSource(LVideoSource(new ScriptSource(kSmall, {0, 1, 1, 2, 5})), 5000);
  EXPECT_EQ(ReadAll(fast), (Pairs{{0, 0}, {1, 1}, {2, 3}, {5, 4}}));
}

TEST(FrameRateStages, MinimumSinkRepeatsThePreviousPictureInGaps) {
  RecordSink* rec = new RecordSink(kSmall);
  LVideoSink h = LVideoMinimumFps::OpenSink(10, LVideoSink(rec));
  EXPECT_TRUE(WriteAt(h, 50, 1));
  EXPECT_TRUE(WriteAt(h, 400, 2));
  EXPECT_EQ(Record(*rec), (Pairs{{50, 1}, {150, 1}, {250, 1}, {350, 1}, {400, 2}}));

  // After a frame at 0 the held picture is the new frame's.
  rec = new RecordSink(kSmall);
  h = LVideoMinimumFps::OpenSink(10, LVideoSink(rec));
  EXPECT_TRUE(WriteAt(h, 0, 1));
  EXPECT_TRUE(WriteAt(h, 350, 2));
  EXPECT_EQ(Record(*rec), (Pairs{{0, 1}, {100, 2}, {200, 2}, {300, 2}, {350, 2}}));

  // A failed repeat ends the write.
  rec = new RecordSink(kSmall);
  rec->nFailFrom = 2;
  h = LVideoMinimumFps::OpenSink(10, LVideoSink(rec));
  EXPECT_TRUE(WriteAt(h, 50, 1));
  EXPECT_FALSE(WriteAt(h, 400, 2));
  EXPECT_EQ(rec->written.size(), 2u);

  // No rate to divide by: refused. Above 1000 fps the repeats are 1 ms apart.
  EXPECT_TRUE(LVideoMinimumFps::OpenSink(0, LVideoSink(new RecordSink(kSmall)))->Error());
  EXPECT_TRUE(LVideoMinimumFps::OpenSource(LVideoSource(new ScriptSource(kSmall, {0})), -1)->Error());
  rec = new RecordSink(kSmall);
  h = LVideoMinimumFps::OpenSink(4000, LVideoSink(rec));
  EXPECT_TRUE(WriteAt(h, 5, 1));
  EXPECT_TRUE(WriteAt(h, 8, 2));
  EXPECT_EQ(Record(*rec), (Pairs{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 2}}));
}

TEST(FrameRateStages, MinimumSourceRepeatsInGaps) {
  LVideoSource h = LVideoMinimumFps::OpenSource(LVideoSource(new ScriptSource(kSmall, {0, 350, 380})), 10);
  EXPECT_EQ(ReadAll(h), (Pairs{{0, 0}, {100, 0}, {200, 0}, {300, 0}, {350, 1}, {380, 2}}));
  EXPECT_TRUE(h.Seek(0));
  EXPECT_EQ(ReadAll(h).size(), 6u);
}

TEST(FrameRateStages, FixedRateShowsTheNewestFrameNotLaterThanEachTime) {
  // 30 fps input over 1 s, 25 fps output.
  std::vector<int> in;
  for (int k = 0; k < 30; ++k) in.push_back(k * 1000 / 30);
  LVideoSource h(new LFixedFramerateSource(LVideoSource(new ScriptSource(kSmall, in)), 25));
  EXPECT_EQ(h->vf.fps, 25.0);
  Pairs got = ReadAll(h);
  ASSERT_GE(got.size(), 25u);
  for (size_t k = 0; k < got.size(); ++k) {
    const int t = static_cast<int>(k) * 40;
    EXPECT_EQ(got[k].first, t);
    // Newest input frame at or before t (the last one once the input has ended).
    int expect = 0;
    for (size_t i = 0; i < in.size(); ++i)
      if (in[i] <= t) expect = static_cast<int>(i);
    EXPECT_EQ(got[k].second, expect) << t;
  }
  EXPECT_TRUE(h.IsEnd());
}

TEST(FrameRateStages, FixedRateRepeatsASinglePicture) {
  ScriptSource* one = new ScriptSource(kSmall, {0});
  one->bEndAtLast = false;  // the second read times out
  LVideoSource h(new LFixedFramerateSource(LVideoSource(one), 10));
  Pairs got = ReadAll(h, 5);
  EXPECT_EQ(got, (Pairs{{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}}));
  EXPECT_FALSE(h.IsEnd());
}

TEST(FrameRateStages, FixedRateTimesIncreaseAndBadRatesFail) {
  LVideoSource fast(new LFixedFramerateSource(LVideoSource(new ScriptSource(kSmall, {0, 1, 2, 3, 4, 5})), 3000));
  Pairs got = ReadAll(fast, 5);
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1].first, got[i].first);
  LVideoSource zero(new LFixedFramerateSource(LVideoSource(new ScriptSource(kSmall, {0})), 0));
  EXPECT_TRUE(zero->Error());
  EXPECT_TRUE(zero.IsEnd());
}

TEST(FrameRateStages, TimeLapseKeepsOneFramePerInterval) {
  RecordSink* rec = new RecordSink(kSmall, 30);
  LVideoSink h(new LVideoSourceExposureLimiter(LVideoSink(rec), 1.0));
  int i = 0;
  for (int t : {0, 400, 999, 1000, 1500, 2000, 2100}) EXPECT_TRUE(WriteAt(h, t, i++));
  EXPECT_EQ(Record(*rec), (Pairs{{0, 0}, {33, 3}, {66, 5}}));
  EXPECT_EQ(h->iPosition, 66);

  rec = new RecordSink(kSmall, 30);
  h = LVideoSink(new LVideoSourceExposureLimiter(LVideoSink(rec), 0.5));
  EXPECT_TRUE(WriteAt(h, 0, 0));
  EXPECT_TRUE(WriteAt(h, 499, 1));
  EXPECT_EQ(rec->written.size(), 1u);

  // Below 1 ms the step is 1 ms; no interval at all is refused.
  rec = new RecordSink(kSmall, 1000);
  h = LVideoSink(new LVideoSourceExposureLimiter(LVideoSink(rec), 0.0001));
  EXPECT_TRUE(WriteAt(h, 0, 0));
  EXPECT_TRUE(WriteAt(h, 0, 1));
  EXPECT_TRUE(WriteAt(h, 1, 2));
  EXPECT_EQ(rec->written.size(), 2u);
  h = LVideoSink(new LVideoSourceExposureLimiter(LVideoSink(new RecordSink(kSmall)), 0));
  EXPECT_TRUE(h->Error());
  EXPECT_FALSE(WriteAt(h, 0, 0));
}

TEST(FrameRateStages, DeinterlacingRebuildsTheSecondField) {
  // Even rows 100, odd rows 200 in every plane of a padded YUV420P picture.
  LImageFormat f = Format(PF_YUV420P, 16, 8, false, 16);
  LImageBuffer pic(f);
  for (int y = 0; y < 8; ++y) memset(pic.GetData() + y * f.nWidthBytes, y % 2 ? 200 : 100, f.nWidthBytes);
  for (int y = 0; y < 4; ++y) {
    memset(pic.GetFirstScanLineU() + y * f.nWidthBytesPlanarU, y % 2 ? 200 : 100, f.nWidthBytesPlanarU);
    memset(pic.GetFirstScanLineV() + y * f.nWidthBytesPlanarV, y % 2 ? 200 : 100, f.nWidthBytesPlanarV);
  }
  LVideoSource h(new LDeinterlaceSource(LVideoSource(new ScriptSource(pic, {0}))));
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  ASSERT_TRUE(h.ReadFrame(pi, frame, 0));
  const uint8_t* y = frame.imb.GetData();
  const uint32_t s = frame.imb.imf.nWidthBytes;
  // Row 1 from rows 0, 0, 1, 2, 3: (-100 + 400 + 400 + 400 - 200 + 4) >> 3 = 113.
  EXPECT_EQ(y[1 * s + 5], 113);
  // Inner odd rows: (-200 + 400 + 400 + 400 - 200 + 4) >> 3 = 100.
  EXPECT_EQ(y[3 * s + 5], 100);
  EXPECT_EQ(y[5 * s + 15], 100);
  EXPECT_EQ(y[2 * s + 5], 100);
  // The padding stays as it was.
  EXPECT_EQ(y[1 * s + 20], 200);
  EXPECT_EQ(frame.imb.GetFirstScanLineU()[frame.imb.imf.nWidthBytesPlanarU + 3], 113);

  // Packed and bottom-up: the field order is that of the display.
  LImageFormat b = Format(PF_B8G8R8A8, 4, 8, true);
  LVideoFrame packed;
  packed.SetFrame(b, 0);
  for (int row = 0; row < 8; ++row)  // display row row is memory row 7 - row
    memset(packed.imb.GetData() + (7 - row) * b.nWidthBytes, row % 2 ? 200 : 100, b.nWidthBytes);
  DeinterlaceFrame(packed);
  EXPECT_EQ(packed.imb.GetData()[(7 - 1) * b.nWidthBytes], 113);
  EXPECT_EQ(packed.imb.GetData()[(7 - 0) * b.nWidthBytes], 100);

  // Widths that are not a multiple of 4 are left alone.
  LVideoFrame odd;
  odd.SetFrame(Format(PF_YUV420P, 722, 576), 0);
  for (int row = 0; row < 576; ++row) memset(odd.imb.GetData() + row * 722, row % 2 ? 200 : 100, 722);
  DeinterlaceFrame(odd);
  EXPECT_EQ(odd.imb.GetData()[722], 200);
}

}  // namespace video_framerate_test
