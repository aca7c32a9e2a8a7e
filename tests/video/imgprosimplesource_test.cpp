/*
 * Checks the image effects when LImgProSimpleSource wraps a video source, using a synthetic source
 * whose bytes can be recomputed from the frame number alone. A test builds the chain, pulls a
 * frame through the handle, regenerates the untouched frame with the same formula and compares
 * pixel by pixel against an expectation function. The table of cases lets one test body run over
 * the five effects. Tests keep raw pointers to the inner source and the stage so they can change
 * settings, but the LVideoSource handle owns both, so those pointers are good only while the
 * handle lives.
 */
#include "video/imgprosimplesource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace video_imgprosimplesource_test {

namespace {
// Counts destructor runs across the whole program, so a test that reads it has to reset it first.
std::atomic<int> gPatternDestroyed{0};

LImageFormat Format(pixelformat_t pf, int w, int h) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return f;
}

// The sum wraps modulo 256: frame 0 starts with 3, 40, 77 and frame 1 with 14, 51, 88. Since 37 is
// odd, pixels in different columns of a 7-wide row always differ, which lets a mirrored row be
// told from a straight one.
uint8_t PatternByte(int frame, size_t k) { return static_cast<uint8_t>(k * 37 + frame * 11 + 3); }

// Frames n = 0, 1, ... 40 ms apart with a known pattern; fails from frame failAt on and
// ends (no error) after frame endAt - 1.
class PatternSource : public LVideoSourceBase {
 public:
  int nNext = 0;
  int nFailAt;
  int nEndAt;

  // The default limits lie far beyond what the short tests read, so a test sets only the one it
  // wants to reach. The odd width of 7 gives a middle column that mirroring leaves in place.
  PatternSource(pixelformat_t pf, int failAt = 1000, int endAt = 1000) : nFailAt(failAt), nEndAt(endAt) {
    vf = LVideoFormat(Format(pf, 7, 5), 25.0, LAspectRatio(4, 3));
    iEnd = 2147483647;
  }
  ~PatternSource() override { ++gPatternDestroyed; }

  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    // Failure is tested before the end, so it wins when both limits are reached. nNext stays put,
    // so further reads fail again until a seek moves it back.
    if (nNext >= nFailAt) {
      SetError(LVIDEO_ERROR_FAILED);
      return false;
    }
    if (nNext >= nEndAt) return false;
    // Frames are stamped 5, 45, 85 and so on; the offset makes the position after the first frame
    // differ from 0.
    frame.SetFrame(vf, nNext * 40 + 5);
    const size_t n = frame.imb.imf.CalculateBufferSize();
    // Fills the whole buffer, whatever the planes or row padding, so whole buffers can be compared
    // with memcmp.
    for (size_t k = 0; k < n; ++k) frame.imb.GetData()[k] = PatternByte(nNext, k);
    iPosition = frame.iTime;
    ++nNext;
    return true;
  }
  bool Seek(int ms) override {
    // Whole division maps a frame's own time back to its index: 45 / 40 gives 1, and 0 gives 0.
    nNext = ms / 40;
    return true;
  }
  bool IsEnd() const override { return nNext >= nEndAt; }
};

// For packed pixels of 4 bytes only. Rows are stepped by nWidthBytes, which may be larger than the
// width times 4, and y counts rows in memory order. Coordinates are not checked.
LPFB8G8R8A8 Pixel(LImageBuffer const& b, int x, int y) {
  LPFB8G8R8A8 p;
  memcpy(&p, b.GetData() + static_cast<size_t>(y) * b.imf.nWidthBytes + static_cast<size_t>(x) * 4, 4);
  return p;
}

// The frame the pattern source gives for frame n.
void Original(LVideoFrame& f, PatternSource& shape, int n) {
  // Only the format is taken from the source, not its state, so this can be called after the
  // source has moved on. The time is left at 0, as the comparisons look at pixels alone.
  f.SetFrame(shape.vf, 0);
  for (size_t k = 0; k < f.imb.imf.CalculateBufferSize(); ++k) f.imb.GetData()[k] = PatternByte(n, k);
}

using Expect = std::function<LPFB8G8R8A8(LImageBuffer const& orig, int x, int y)>;

// A mismatch ends this helper at the first wrong pixel but not the calling test, which goes on
// with its next statement.
void ExpectFrame(LVideoFrame const& got, LImageBuffer const& orig, const Expect& expect, const char* what) {
  for (int y = 0; y < orig.imf.iHeight; ++y)
    for (int x = 0; x < orig.imf.iWidth; ++x) {
      const LPFB8G8R8A8 e = expect(orig, x, y), g = Pixel(got.imb, x, y);
      // The casts to int in the message make the channels print as numbers; a uint8_t would be
      // streamed as a character.
      ASSERT_TRUE(e.blue == g.blue && e.green == g.green && e.red == g.red && e.alpha == g.alpha)
          << what << " at " << x << "," << y << ": " << int(g.blue) << " " << int(g.green) << " " << int(g.red)
          << " " << int(g.alpha) << " expected " << int(e.blue) << " " << int(e.green) << " " << int(e.red) << " "
          << int(e.alpha);
    }
}

const Expect kSame = [](LImageBuffer const& o, int x, int y) { return Pixel(o, x, y); };
const Expect kMirrored = [](LImageBuffer const& o, int x, int y) { return Pixel(o, o.imf.iWidth - 1 - x, y); };

struct EffectCase {
  const char* name;
  // Returns a new stage that the caller must hand to an LVideoSource. The base type hides which
  // effect it is, hence the dynamic_casts in the tests.
  std::function<LVideoProcessSourceBase*(LVideoSource const&)> make;
  Expect fresh;  // what a newly built (enabled) source does to a frame
};

std::vector<EffectCase> Cases() {
  return {
      {"black and white", [](LVideoSource const& s) { return new LImgProSimpleSource<LImageProcessBlackAndWhite>(s); },
       [](LImageBuffer const& o, int x, int y) {
         LPFB8G8R8A8 p = Pixel(o, x, y);
         // The weights add up to 256, so the shift by 8 brings the sum back to 0..255: white stays
         // 255, and pure red gives 76 * 255 >> 8 = 75. Alpha is kept.
         const uint8_t g = static_cast<uint8_t>((76 * p.red + 155 * p.green + 25 * p.blue) >> 8);
         p.blue = p.green = p.red = g;
         return p;
       }},
      {"negative", [](LVideoSource const& s) { return new LImgProSimpleSource<LImgProNegative>(s); },
       [](LImageBuffer const& o, int x, int y) {
         LPFB8G8R8A8 p = Pixel(o, x, y);
         p.blue = static_cast<uint8_t>(255 - p.blue);
         p.green = static_cast<uint8_t>(255 - p.green);
         p.red = static_cast<uint8_t>(255 - p.red);
         return p;
       }},
      {"sepia", [](LVideoSource const& s) { return new LImgProSimpleSource<LImageProcessSepia>(s); },
       [](LImageBuffer const& o, int x, int y) {
         LPFB8G8R8A8 p = Pixel(o, x, y), q;
         // The expectation calls the effect's own pixel function at strength 1.0, so this case
         // checks that the stage applies it to each pixel, not the sepia formula itself.
         LImageProcessSepia::Frame{1.0}.LPixApplyEffect(p, q);
         return q;
       }},
      {"brightness-contrast-gamma", [](LVideoSource const& s) { return new LImgProSimpleSource<LImgProBCG>(s); },
       kSame},
      {"flip", [](LVideoSource const& s) { return new LImgProSimpleSource<LImgProFlip>(s); }, kSame},
  };
}

TEST(ImgProSimpleSource, NewSourcesApplyTheirDefaultsAndTrackThePosition) {
  for (const EffectCase& c : Cases()) {
    PatternSource* inner = new PatternSource(PF_B8G8R8A8);
    LVideoSource src(c.make(LVideoSource(inner)));
    EXPECT_EQ(src->GetFormat().iWidth, 7) << c.name;  // the wrapped source's format
    LProcessInterfaceVoid pi;
    LVideoFrame frame, orig;
    for (int n = 0; n < 3; ++n) {
      ASSERT_TRUE(src.ReadFrame(pi, frame, 100)) << c.name;
      EXPECT_EQ(src->GetPosition(), n * 40 + 5) << c.name;
      Original(orig, *inner, n);
      ExpectFrame(frame, orig.imb, c.fresh, c.name);
    }
  }
}

TEST(ImgProSimpleSource, DisabledSourcesPassFramesUnchanged) {
  for (const EffectCase& c : Cases()) {
    PatternSource* inner = new PatternSource(PF_B8G8R8A8);
    LVideoProcessSourceBase* stage = c.make(LVideoSource(inner));
    LVideoSource src(stage);
    LProcessInterfaceVoid pi;
    LVideoFrame frame, orig;
    // The first frame is read with the effect on, which shows that the stage was working before it
    // is switched off.
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, 0);
    ExpectFrame(frame, orig.imb, c.fresh, c.name);

    // Switched off between frames: the next frame passes as it came.
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImgProNegative>*>(stage)) s->bEnabled = false;
    // Just one of these casts matches the stage at hand; the others give null and are skipped.
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImageProcessBlackAndWhite>*>(stage)) s->bEnabled = false;
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImageProcessSepia>*>(stage)) s->bEnabled = false;
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImgProBCG>*>(stage)) {
      // Settings away from neutral, because a new stage of this kind leaves frames as they are and
      // the test could not tell disabled from enabled.
      s->processor.UpdateSettings(80, 20, 1.5);
      s->bEnabled = false;
    }
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImgProFlip>*>(stage)) {
      s->processor.iMode = 3;
      s->bEnabled = false;
    }
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    // A disabled stage must still follow the position of the wrapped source.
    EXPECT_EQ(src->GetPosition(), 45) << c.name;
    Original(orig, *inner, 1);
    ExpectFrame(frame, orig.imb, kSame, c.name);
  }
}

TEST(ImgProSimpleSource, SettingsChangedBetweenFramesApplyToTheNextFrame) {
  LProcessInterfaceVoid pi;
  LVideoFrame frame, orig;
  {
    PatternSource* inner = new PatternSource(PF_B8G8R8A8);
    auto* bcg = new LImgProSimpleSource<LImgProBCG>(LVideoSource(inner));
    LVideoSource src(bcg);
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    bcg->processor.UpdateSettings(50, 0, 1.0);
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, 1);
    ExpectFrame(frame, orig.imb, [](LImageBuffer const& o, int x, int y) {
      LPFB8G8R8A8 p = Pixel(o, x, y);
      // The addition is done in int, so 230 + 50 is 280 and is clamped to 255 instead of wrapping
      // to 24.
      p.blue = static_cast<uint8_t>(std::min(p.blue + 50, 255));
      p.green = static_cast<uint8_t>(std::min(p.green + 50, 255));
      p.red = static_cast<uint8_t>(std::min(p.red + 50, 255));
      return p;
    }, "brightness +50");
    // Settings replace the earlier ones and do not add up: a leftover +50 would show in the next
    // frame.
    bcg->processor.UpdateSettings(0, 0, 1.0);  // back to neutral
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, 2);
    ExpectFrame(frame, orig.imb, kSame, "neutral again");
  }
  {
    PatternSource* inner = new PatternSource(PF_B8G8R8A8);
    auto* flip = new LImgProSimpleSource<LImgProFlip>(LVideoSource(inner));
    LVideoSource src(flip);
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    flip->processor.iMode = 1;
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, 1);
    ExpectFrame(frame, orig.imb, kMirrored, "flip mode 1");
  }
}

TEST(ImgProSimpleSource, PlanarFramesPassEveryEffectUnchanged) {
  for (const EffectCase& c : Cases()) {
    PatternSource* inner = new PatternSource(PF_YUV420P);
    LVideoProcessSourceBase* stage = c.make(LVideoSource(inner));
    // Brightness and flip start out neutral, so they get settings that would alter a packed frame;
    // otherwise an unchanged planar frame would prove nothing.
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImgProBCG>*>(stage)) s->processor.UpdateSettings(80, 20, 1.5);
    if (auto* s = dynamic_cast<LImgProSimpleSource<LImgProFlip>*>(stage)) s->processor.iMode = 3;
    LVideoSource src(stage);
    LProcessInterfaceVoid pi;
    LVideoFrame frame, orig;
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, 0);
    const size_t n = orig.imb.imf.CalculateBufferSize();
    // Must hold before the memcmp below, which reads n bytes from both buffers.
    ASSERT_EQ(frame.imb.imf.CalculateBufferSize(), n);
    EXPECT_EQ(memcmp(frame.imb.GetData(), orig.imb.GetData(), n), 0) << c.name;
  }
}

TEST(ImgProSimpleSource, ErrorsAndEndOfStreamPassThrough) {
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  {
    LVideoSource src(new LImgProSimpleSource<LImgProNegative>(LVideoSource(new PatternSource(PF_B8G8R8A8, 2))));
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    EXPECT_EQ(src->GetPosition(), 45);
    EXPECT_FALSE(src->Error());
    EXPECT_FALSE(src.ReadFrame(pi, frame, 100));
    EXPECT_EQ(src->GetPosition(), 45);  // kept from the last good frame
    EXPECT_TRUE(src->Error());
    EXPECT_EQ(src->GetErrorCode(), LVIDEO_ERROR_FAILED);
    // The pattern source's own IsEnd is still false here, as it compares 2 with 1000; the end
    // reported to the caller follows from the error.
    EXPECT_TRUE(src.IsEnd());
    EXPECT_FALSE(src.ReadFrame(pi, frame, 100));
  }
  {
    // The end limit of 1 gives one good frame and then a plain end: the read fails, but no error
    // is set.
    LVideoSource src(new LImgProSimpleSource<LImgProFlip>(LVideoSource(new PatternSource(PF_B8G8R8A8, 1000, 1))));
    EXPECT_FALSE(src.IsEnd());
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    EXPECT_TRUE(src.IsEnd());
    EXPECT_FALSE(src.ReadFrame(pi, frame, 100));
    EXPECT_FALSE(src->Error());
    EXPECT_EQ(src->GetPosition(), 5);
    // Seek reaches the wrapped source.
    EXPECT_TRUE(src.Seek(0));
    EXPECT_FALSE(src.IsEnd());
  }
}

TEST(ImgProSimpleSource, ReleasingTheChainReleasesEveryStage) {
  gPatternDestroyed = 0;
  PatternSource* inner = new PatternSource(PF_B8G8R8A8);
  LVideoSource chain(inner);
  // Each new stage is built from the current handle before the assignment replaces it, so the
  // earlier stages live on through the one wrapped around them.
  chain = LVideoSource(new LImgProSimpleSource<LImageProcessBlackAndWhite>(chain));
  chain = LVideoSource(new LImgProSimpleSource<LImgProNegative>(chain));
  chain = LVideoSource(new LImgProSimpleSource<LImageProcessSepia>(chain));
  chain = LVideoSource(new LImgProSimpleSource<LImgProBCG>(chain));
  chain = LVideoSource(new LImgProSimpleSource<LImgProFlip>(chain));
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  ASSERT_TRUE(chain.ReadFrame(pi, frame, 100));
  // Black and white, then negative, then sepia; the neutral ones leave it.
  LVideoFrame orig;
  Original(orig, *inner, 0);
  ExpectFrame(frame, orig.imb, [](LImageBuffer const& o, int x, int y) {
    LPFB8G8R8A8 p = Pixel(o, x, y), q;
    // Input and output are the same pixel here, so the effect works in place. The calls follow the
    // order in which the stages were wrapped, innermost first.
    LImageProcessBlackAndWhite::LPixApplyEffect(p, p);
    LImgProNegative().LPixApplyEffect(p, p);
    LImageProcessSepia::Frame{1.0}.LPixApplyEffect(p, q);
    return q;
  }, "chain");
  EXPECT_EQ(gPatternDestroyed, 0);
  chain.Close();
  // Exactly 1: closing the outermost handle releases the source through five stages, once.
  EXPECT_EQ(gPatternDestroyed, 1);
}

// The owner changes the settings while another thread pulls frames: every frame is
// processed with one set of values, never half with the old and half with the new.
TEST(ImgProSimpleSource, SettingsChangedWhileFramesArePulled) {
  PatternSource* inner = new PatternSource(PF_B8G8R8A8, 100000, 100000);
  auto* flip = new LImgProSimpleSource<LImgProFlip>(LVideoSource(inner));
  LVideoSource src(flip);
  std::atomic<bool> done{false};
  std::thread owner([&] {
    for (int i = 0; !done; ++i) {
      // The two low bits of i run through four combinations: only i % 4 == 1 gives mode 1 while
      // enabled and so a mirrored frame; the other three leave the frame as it was.
      flip->processor.iMode = i & 1;
      flip->bEnabled = (i & 2) == 0;
      std::this_thread::yield();
    }
  });
  LProcessInterfaceVoid pi;
  LVideoFrame frame, orig;
  int same = 0, mirrored = 0;
  for (int n = 0; n < 300; ++n) {
    ASSERT_TRUE(src.ReadFrame(pi, frame, 100));
    Original(orig, *inner, n);
    // Both start true and are cleared by the first pixel that disagrees. A frame flipped in part
    // clears both and fails the check below. The middle column matches either way and decides
    // nothing.
    bool isSame = true, isMirrored = true;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        const LPFB8G8R8A8 g = Pixel(frame.imb, x, y), a = Pixel(orig.imb, x, y), b = Pixel(orig.imb, 6 - x, y);
        isSame = isSame && memcmp(&g, &a, 4) == 0;
        isMirrored = isMirrored && memcmp(&g, &b, 4) == 0;
      }
    ASSERT_TRUE(isSame || isMirrored) << "frame " << n;
    same += isSame;
    mirrored += isMirrored;
  }
  done = true;
  // The thread writes through flip, which src owns, so it has to finish before src goes out of
  // scope.
  owner.join();
  // How the frames split between the two depends on thread scheduling, so only the sum is checked.
  EXPECT_GT(same + mirrored, 0);
}
}  // namespace

}  // namespace video_imgprosimplesource_test
