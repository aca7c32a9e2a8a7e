/*
 * Checks the subtitle containers: how a stream is found by index, how a stream links its clips in
 * order, and that a video sink carries a container of its own. Clips are made on the heap and
 * handed to AddClip, after which the container releases them.
 */
#include "video/subtitle.h"

#include <gtest/gtest.h>

#include "image/imagebuffer.h"
#include "video/videosource.h"

namespace video_subtitle_test {

namespace {
LSubtitleClip* Clip(int start, int duration, const char* text) {
  auto* c = new LSubtitleClip;
  c->iStart = start;
  c->iDuration = duration;
  c->szText = text;
  return c;
}
}  // namespace

TEST(Subtitles, StreamLookupFallsBackToTheFirst) {
  LSubtitleContainer c;
  EXPECT_EQ(c.nReserved, 0u);
  EXPECT_EQ(c.GetCount(), 0);
  LSubtitleStream& first = c.GetSubtitleStream(0);  // made on demand
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(first.iType, 0);
  EXPECT_EQ(first.clips.pFirst, nullptr);
  first.iType = LSUBTITLE_TEXT;
  LSubtitleStream& second = c.GetSubtitleStream(1);
  EXPECT_EQ(&second, &first);  // index 1 is past the end
  // Indexing streams directly makes the missing entry, whereas GetSubtitleStream(1) above fell
  // back without adding one.
  c.streams[1].iType = LSUBTITLE_SSA;
  EXPECT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.GetSubtitleStream(1).iType, LSUBTITLE_SSA);
  // The address taken before the list grew is still good, so adding a stream does not move earlier
  // ones.
  EXPECT_EQ(&c.GetSubtitleStream(5), &first);
  EXPECT_EQ(&c.GetSubtitleStream(static_cast<unsigned long>(-1)), &first);
  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
}

TEST(Subtitles, ClipsKeepOrderTextAndBitmaps) {
  LSubtitleContainer c;
  LSubtitleStream& s = c.GetSubtitleStream(0);
  s.AddClip(Clip(0, 1500, "first"));
  s.AddClip(Clip(1500, 2000, "second"));
  auto* bitmap = Clip(4000, -1, "");
  bitmap->bHasBitmap = true;
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 4;
  f.iHeight = 2;
  f.SetDefaultAlignment();
  bitmap->pBitmap.reset(new LImageBuffer(f));
  s.AddClip(bitmap);

  const char* expected[] = {"first", "second", ""};
  int starts[] = {0, 1500, 4000};
  int i = 0;
  // Starts filled to show that GetText replaces the old text instead of appending.
  LStringLongTemplate<char> text("left over");
  for (LSubtitleClip* k = s.clips.pFirst; k; k = k->pNext, ++i) {
    // Keeps an overlong list from running past the arrays.
    ASSERT_LT(i, 3);
    k->GetText(text);
    EXPECT_STREQ(text.GetText(), expected[i]);
    EXPECT_EQ(k->iStart, starts[i]);
    EXPECT_FALSE(k->bWritten);
  }
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(s.clips.pFirst->pNext->pNext->pBitmap.get()->IsValid());
}

TEST(Subtitles, EverySinkCarriesAContainer) {
  LVideoSink sink;
  LSubtitleContainer& c = sink->GetSubtitles();
  c.GetSubtitleStream(0).AddClip(Clip(0, 100, "x"));
  EXPECT_EQ(sink->subtitles.GetCount(), 1);
  // c refers into the closed sink and must not be used afterwards.
  sink.Close();  // the sink's container and its clips go with it
  EXPECT_EQ(sink->GetSubtitles().GetCount(), 0);
}

}  // namespace video_subtitle_test
