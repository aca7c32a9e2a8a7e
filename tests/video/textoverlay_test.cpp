/*
 * Checks the text overlay: token expansion, caption placement and colours, scrolling, changes from
 * another thread, and the copying back of drawn blocks into a YUV420P frame. Real fonts are
 * replaced by BoxPainter, which draws text as a plain box, so expected pixels can be worked out by
 * hand. The Caption fixture installs it as the global painter; Draw sends one black frame through
 * an overlay source, and Lit finds the box that was painted. The last test compares the block copy
 * with a simple loop written out here.
 */
#include "video/textoverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "frame_pictures.h"
#include "image/rotoclip.h"
#include "stage_helpers.h"

namespace video_textoverlay_test {

using namespace stagetest;

namespace {

// Tokens at 09:07:03 on 5 March 2014.
struct tm FixedTime() {
  // tm counts years from 1900 and months from 0, so tm_mon 2 is March.
  struct tm t {};
  t.tm_year = 2014 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 3;
  return t;
}

std::string Expand(const char* text, unsigned ms) {
  LStringLongTemplate<char> out;
  const uint32_t n = LTextOverlayParseTextAt(out, text, ms, FixedTime());
  // Holds for every text expanded through here: the return value is the length of the result
  // without its terminating zero.
  EXPECT_EQ(n, strlen(out.GetText()));
  return out.GetText();
}

// A painter whose glyphs are boxes: every character is half the font height
// wide, every line one font height high. The text box is filled with the text
// colour at the drawing alpha, ringed by the border colour when outlined, over
// the background colour when the box is asked for.
struct BoxFont : LTextOverlayFont {
  LTextOverlayFontSpec spec;
};

// Keeps references to the picture and the font, so both must outlive the canvas; the style is
// copied.
struct BoxCanvas : LTextOverlayCanvas {
  LImageBuffer& image;
  BoxFont const& font;
  LTextOverlayStyle style;
  float alpha = 1.0f;

  BoxCanvas(LImageBuffer& i, BoxFont const& f, LTextOverlayStyle const& s) : image(i), font(f), style(s) {}
  void Put(int x, int y, LPixelColour c, float a) {
    // Text may lie partly outside the picture, as it does while scrolling, so such pixels are
    // dropped here instead of in each drawing loop.
    if (x < 0 || y < 0 || x >= image.imf.iWidth || y >= image.imf.iHeight) return;
    auto* p = reinterpret_cast<LPixelColour*>(image.GetData() + static_cast<size_t>(y) * image.imf.nWidthBytes) + x;
    // Moves d towards s by the share a; the 0.5 rounds to nearest. White over black at half alpha
    // gives 0 + 255 × 0.5 + 0.5 = 128, the value the opacity test expects.
    auto mix = [a](uint8_t d, uint8_t s) { return static_cast<uint8_t>(d + (s - d) * a + 0.5f); };
    *p = LPixelColour(mix(p->blue, c.blue), mix(p->green, c.green), mix(p->red, c.red), 255);
  }
  void FillBackground() override {
    for (int y = 0; y < image.imf.iHeight; ++y)
      for (int x = 0; x < image.imf.iWidth; ++x) Put(x, y, style.background, 1.0f);
  }
  void MeasureText(const char* text, int width, int& w, int& h) override {
    // Halving a font height of 1 would give 0, so a glyph is at least one pixel wide.
    const int glyph = std::max(1, font.spec.iHeight / 2);
    int lines = 1, longest = 0, run = 0;
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') {
        ++lines;
        run = 0;
        continue;
      }
      // With 12-pixel glyphs and a width of 30, the third character would need 36 and opens a new
      // line. Testing run > 0 puts at least one character on each line, even when the width is
      // smaller than a glyph.
      if ((run + 1) * glyph > width && run > 0) {  // wraps at the width
        ++lines;
        run = 0;
      }
      longest = std::max(longest, ++run);
    }
    w = longest * glyph;
    h = lines * font.spec.iHeight;
  }
  void SetAlpha(float a) override { alpha = a; }
  void DrawText(const char*, int x, int y, int w, int h, int) override {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) {
        // The ring is one pixel wide and lies inside the box, so an outline does not change the
        // measured size.
        const bool edge = i == x || j == y || i == x + w - 1 || j == y + h - 1;
        // The background goes on first and the text colour is mixed over it, so at partial alpha
        // some of the background shows through.
        if (style.bBackground) Put(i, j, style.background, alpha);
        Put(i, j, edge && style.bOutline ? style.border : style.text, alpha);
      }
  }
};

struct BoxPainter : LTextOverlayPainter {
  // Counts the fonts made, so a test can tell that changed settings led to a new one. Atomic
  // because setters and frame reading run on different threads.
  std::atomic<int> fonts{0};
  LTextOverlayFont* CreateFont(LTextOverlayFontSpec const& spec) override {
    ++fonts;
    auto* f = new BoxFont;
    f->spec = spec;
    return f;
  }
  LTextOverlayCanvas* OpenCanvas(LImageBuffer& picture, LTextOverlayFont const& font,
                                 LTextOverlayStyle const& style) override {
    // Put treats pixels as four bytes in top-down rows, so other layouts are refused. A YUV
    // caption can therefore only appear if the overlay offers a converted picture.
    if (picture.imf.pf != PF_B8G8R8A8 || picture.imf.bUpsideDown) return nullptr;
    return new BoxCanvas(picture, static_cast<BoxFont const&>(font), style);
  }
};

// Channels have 16 bits with the 8-bit value in the high byte: 0xFF00 is drawn as 255.
LGuiColor White() { return LGuiColor{0xFF00, 0xFF00, 0xFF00}; }

class Caption : public testing::Test {
 protected:
  BoxPainter painter;
  void SetUp() override { LTextOverlaySetPainter(&painter); }
  // The painter is a member of the fixture and dies with it, so the global pointer must not keep
  // it.
  void TearDown() override { LTextOverlaySetPainter(nullptr); }

  // White text, blue background and red border differ in colour, so one pixel tells which part was
  // painted there.
  static LTextTitleEffectSettings Settings(const char* text) {
    LTextTitleEffectSettings s;
    s.slText = text;
    s.crColor = White();
    s.crBack = LGuiColor{0, 0, 0xFF00};
    s.crBorder = LGuiColor{0xFF00, 0, 0};
    return s;
  }
  // One black frame through a caption.
  static void Draw(LTextTitleEffectSettings const& s, LVideoFrame& out, int w = 640, int h = 480,
                   pixelformat_t pf = PF_B8G8R8A8, float opacity = 1.0f) {
    LImageBuffer black;
    Paint(black, Format(pf, w, h), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
    auto* script = new ScriptSource(black, {0});
    LVideoSource src(LTextOverlaySource::OpenSource(LVideoSource(script), s, nullptr, true, false,
                                                    LTextOverlaySource::ScrollNone));
    // Opacity is not among the settings, so it is set on the opened source, before the frame is
    // read.
    static_cast<LTextOverlaySource*>(src.Get())->fOpacity = opacity;
    LProcessInterfaceVoid pi;
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  }
  // The box of non-black pixels (right and bottom exclusive), skipping pixel 0, 0.
  static LRectangle Lit(LImageBuffer const& frame) {
    LImageBuffer b(Format(PF_B8G8R8A8, frame.imf.iWidth, frame.imf.iHeight));
    if (frame.imf.pf == PF_B8G8R8A8) LImageBufferCopy(b, frame);
    else LConvertPixelFormat(b, frame);
    // Starts inverted so that the first lit pixel sets all four sides. A frame with none keeps
    // right at −1, which is how a test recognises an untouched picture.
    LRectangle r{1 << 30, 1 << 30, -1, -1};
    for (int y = 0; y < b.imf.iHeight; ++y)
      for (int x = 0; x < b.imf.iWidth; ++x) {
        // ScriptSource stores the frame index in the first byte, so this pixel may differ from
        // black without any caption.
        if (x == 0 && y == 0) continue;
        LPixelColour p = reinterpret_cast<const LPixelColour*>(b.GetData() + y * b.imf.nWidthBytes)[x];
        // The threshold leaves room for the small errors of a YUV conversion, which would
        // otherwise count as lit.
        if (p.red < 40 && p.green < 40 && p.blue < 40) continue;
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
    return r;
  }
};

}  // namespace

TEST(CaptionTokens, ExpandAsTheyStand) {
  struct {
    const char* text;
    unsigned ms;
    const char* expected;
  } cases[] = {
      {"Rec %YYYY%-%MM%-%DD% %HH%:%MIN%:%SS%", 0, "Rec 2014-03-05 09:07:03"},
      {"%time%", 3600000 + 2 * 60000 + 5000 + 42, "1:02:05.042"},
      {"%timenoms%", 3600000 + 2 * 60000 + 5000 + 42, "1:02:05"},
      {"%time%", 25 * 3600000u, "25:00:00.000"},
      {"%foo% bar", 0, " bar"},
      {"100%% sure", 0, "100% sure"},
      {"50% off", 0, "50% off"},
      {"%yyyy%/%Mm%/%dd% %TIME%", 61000, "2014/03/05 0:01:01.000"},
      {"", 0, ""},
      {"%", 0, "%"},
      {"a%%%b", 0, "a%%b"},
  };
  // Case does not matter in names, unknown names vanish, %% gives one percent sign, and a sign
  // without a partner stays. Hours are not wrapped at 24: 3725042 ms reads 1:02:05.042, and 25
  // hours read 25:00:00.000.
  for (auto const& c : cases) EXPECT_EQ(Expand(c.text, c.ms), c.expected) << c.text;
  // A name longer than 259 characters vanishes like any unknown one.
  std::string longName = "x%" + std::string(400, 'Y') + "%y";
  // All 400 letters go together with both percent signs, so only the x before and the y after
  // remain.
  EXPECT_EQ(Expand(longName.c_str(), 0), "xy");
}

TEST(CaptionTokens, CurrentTimeIsTaken) {
  LStringLongTemplate<char> out;
  EXPECT_EQ(LTextOverlayParseText(out, "%YYYY%", 0), 4u);
  EXPECT_GE(atoi(out.GetText()), 2024);
}

// Margins are percentages of each side: 10 % of 640 × 480 is 64 across and 48 down. Across, 5 more
// pixels are added on the side the text is aligned to, so a right-aligned box starts at 640 − 51 −
// 69 = 520. The 51 is 4 × 12 for the text plus 3. Unknown alignment values fall back to the top
// left.
TEST_F(Caption, FontHeightAndPlacementFollowTheFrame) {
  struct {
    const char* what;
    int vAlign, hAlign, margin;
    int left, top;  // expected box corner; -1: centred
  } cases[] = {
      // 480 × 5 % = 24-pixel font; "abcd" is 4 × 12 wide, the box 51.
      {"bottom, left, 10 %", 2, 0, 10, 64 + 5, 480 - 24 - 48},
      {"top, right, 10 %", 0, 2, 10, 640 - 51 - 69, 48},
      {"centre, centre", 1, 1, 10, 320 - 25, (480 - 24) / 2},
      {"bad alignment is top-left", 7, -3, 0, 5, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    LTextTitleEffectSettings s = Settings("abcd");
    s.iHeightPercent = 5;
    s.iMarginPercent = c.margin;
    s.vAlign = c.vAlign;
    s.hAlign = c.hAlign;
    LVideoFrame out;
    Draw(s, out);
    LRectangle r = Lit(out.imb);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.right - r.left, 51);
    EXPECT_EQ(r.bottom - r.top, 24);
  }
}

TEST_F(Caption, RenderModesAndOpacityReachThePainter) {
  struct {
    const char* what;
    bool border, background, full;
    float opacity;
    LPixelColour inside, edge, outside;
  } cases[] = {
      {"plain", false, false, false, 1.0f, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {"outline", true, false, false, 1.0f, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 0, 0, 255}},
      {"full background", false, false, true, 1.0f, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}},
      {"half opacity", false, false, false, 0.5f, {128, 128, 128, 255}, {128, 128, 128, 255}, {0, 0, 0, 255}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    LTextTitleEffectSettings s = Settings("ab");
    s.iHeightPercent = 10;  // 48-pixel font, box 2 × 24 + 3 = 51
    s.vAlign = 0;
    s.hAlign = 0;
    s.iMarginPercent = 0;
    s.bBorder = c.border;
    s.bBackground = c.background;
    s.bFullBackground = c.full;
    LVideoFrame out;
    Draw(s, out, 640, 480, PF_B8G8R8A8, c.opacity);
    // The box covers x 5 to 55 and y 0 to 47, so 20, 20 lies inside, 5, 20 on its left edge and
    // 300, 300 well outside. Expected colours are listed blue first.
    EXPECT_TRUE(Near(PixelAt(out.imb, 20, 20), c.inside, 1));
    EXPECT_TRUE(Near(PixelAt(out.imb, 5, 20), c.edge, 1));
    EXPECT_TRUE(Near(PixelAt(out.imb, 300, 300), c.outside, 1));
  }
}

TEST_F(Caption, YuvFrameIsCaptionedAndStaysYuv) {
  LTextTitleEffectSettings s = Settings("abc");
  s.iHeightPercent = 10;
  s.vAlign = 1;
  s.hAlign = 1;
  LVideoFrame out;
  Draw(s, out, 320, 240, PF_YUV420P);
  EXPECT_EQ(out.imb.imf.pf, PF_YUV420P);
  // The font is 24 pixels high and the box 3 × 12 + 3 = 39 wide, so the frame's centre is inside
  // it. The bounds are loose because the colour passes through YUV.
  EXPECT_GT(PixelAt(out.imb, 160, 120).green, 200);
  EXPECT_LT(PixelAt(out.imb, 20, 20).green, 10);
}

TEST_F(Caption, WithoutPainterOrTextFramesPassUntouched) {
  for (bool withPainter : {false, true}) {
    LTextOverlaySetPainter(withPainter ? &painter : nullptr);
    LTextTitleEffectSettings s = Settings(withPainter ? "" : "abc");
    LVideoFrame out;
    Draw(s, out, 64, 48, PF_YUV420P);
    EXPECT_EQ(Lit(out.imb).right, -1);
  }
}

TEST_F(Caption, SingleFrameModeDeliversOneFrameAtTimeZero) {
  LImageBuffer black;
  Paint(black, Format(PF_B8G8R8A8, 32, 32), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
  LVideoSource src(LTextOverlaySource::OpenSource(LVideoSource(new ScriptSource(black, {500, 540, 580})),
                                                  Settings("x"), nullptr, true, true,
                                                  LTextOverlaySource::ScrollNone));
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  // The script's first frame is at 500, so the time is rewritten and not passed on.
  EXPECT_EQ(out.iTime, 0);
  // The script still has frames at 540 and 580; the end comes from the overlay itself, and seeking
  // makes the one frame available again.
  EXPECT_FALSE(src.ReadFrame(pi, out, 100));
  EXPECT_TRUE(src.IsEnd());
  ASSERT_TRUE(src.Seek(0));
  EXPECT_FALSE(src.IsEnd());
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  EXPECT_EQ(out.iTime, 0);
}

TEST_F(Caption, LiveSourceDoesNotScroll) {
  LImageBuffer black;
  Paint(black, Format(PF_B8G8R8A8, 200, 100), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
  auto* script = new ScriptSource(black, {0, 1000});
  // The largest int stands for a source without a known end. There is no duration to scroll over,
  // so the box stays at its 5-pixel inset for both frames, though scrolling was asked for.
  script->iEnd = 2147483647;
  LTextTitleEffectSettings s = Settings("ab");
  s.iHeightPercent = 20;  // 20-pixel font, box 23 wide
  s.iMarginPercent = 0;
  s.vAlign = 0;
  s.hAlign = 0;
  LVideoSource src(LTextOverlaySource::OpenSource(LVideoSource(script), s, nullptr, true, false,
                                                  LTextOverlaySource::ScrollLeft));
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(src.ReadFrame(pi, out, 100));
    EXPECT_EQ(Lit(out.imb).left, 5);
  }
}

TEST_F(Caption, SourceWithDurationScrolls) {
  LImageBuffer black;
  Paint(black, Format(PF_B8G8R8A8, 200, 100), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
  auto* script = new ScriptSource(black, {500});
  // The frame at 500 is half way to the end. The box travels from −23, just hidden on the left, to
  // 200, just past the right edge, and the usual inset is not applied.
  script->iEnd = 1000;
  LTextTitleEffectSettings s = Settings("ab");
  s.iHeightPercent = 20;
  s.vAlign = 0;
  s.hAlign = 0;
  LVideoSource src(LTextOverlaySource::OpenSource(LVideoSource(script), s, nullptr, true, false,
                                                  LTextOverlaySource::ScrollLeft));
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  ASSERT_TRUE(src.ReadFrame(pi, out, 100));
  // x = trunc(0.5 × (23 + 200)) − 23
  EXPECT_EQ(Lit(out.imb).left, 111 - 23);
}

TEST_F(Caption, SettersFromAnotherThreadWhileFramesAreDrawn) {
  LImageBuffer black;
  Paint(black, Format(PF_B8G8R8A8, 160, 120), [](int, int) { return LPixelColour{0, 0, 0, 255}; });
  std::vector<int> times(200);
  for (int i = 0; i < 200; ++i) times[i] = i * 33;
  LVideoSource src(LTextOverlaySource::OpenSource(LVideoSource(new ScriptSource(black, times)), Settings("%time%"),
                                                  nullptr, true, false, LTextOverlaySource::ScrollNone));
  auto* caption = static_cast<LTextOverlaySource*>(src.Get());
  std::atomic<bool> done{false};
  // Lets the reader wait for one full round of setters, so that changes really overlap with the
  // drawing.
  std::atomic<int> rounds{0};
  std::thread panel([&] {
    for (int i = 0; !done.load(); ++i, ++rounds) {
      caption->SetFont(8 + i % 20, 400 + i % 300, 0, i % 2, i % 3 == 0, i % 2 ? "Sans" : "", false);
      caption->SetMargin(i % 30, i % 40);
      caption->SetText(i % 5 ? "abc" : "a\nlonger line");
      // Runs through 0 to 7, which is every combination of the three lowest mode bits.
      caption->SetRenderMode(static_cast<unsigned char>(i % 8));
      // Puts the low byte of i into the high byte of red; the cast to 16 bits wraps, so the value
      // stays valid for any number of rounds.
      caption->SetColorText(LGuiColor{static_cast<uint16_t>(i << 8), 0, 0});
      caption->SetPosition(static_cast<LTextOverlaySource::VerticalAlign>(i % 3),
                           static_cast<LTextOverlaySource::HorizontalAlign>(i % 3));
    }
  });
  LProcessInterfaceVoid pi;
  LVideoFrame out;
  while (rounds.load() == 0) std::this_thread::yield();
  int read = 0;
  while (read < 200 && src.ReadFrame(pi, out, 100)) ++read;
  EXPECT_EQ(read, 200);
  done = true;
  panel.join();
  // More than one font shows that the new settings were picked up between frames.
  EXPECT_GT(painter.fonts.load(), 1);
}

namespace {

// Fills a picture with bytes that look random but depend only on the seed and layout, so two calls
// with the same arguments give identical buffers. Padding is filled too, which lets whole buffers
// be compared.
void Picture(LImageBuffer& b, pixelformat_t pf, int w, int h, uint32_t seed) {
  LImageFormat f;
  f.pf = pf;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  b.AllocateNewBuffer(f);
  uint32_t x = seed * 2654435761u + 1;
  const size_t n = f.CalculateBufferSize();
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after very few steps.
    b.GetData()[i] = static_cast<uint8_t>(x >> 24);
  }
}

}  // namespace

// Only the 2 x 2 blocks with a changed pixel go back, as a block-by-block
// loop puts them: runs of blocks, single pixels, odd sizes and short rows.
TEST(TextOverlay, PutBackDrawnBlocksAsABlockByBlockLoop) {
  struct Case {
    const char* name;
    int w, h, left, top;
    int every;  // a pixel changed in every n-th place; 1 all, 0 none
  } const cases[] = {
      {"all changed", 48, 10, 4, 2, 1},      {"none changed", 48, 10, 4, 2, 0},
      {"sparse", 64, 12, 0, 0, 37},         {"dense", 70, 9, 6, 4, 3},
      {"odd width and height", 33, 7, 2, 2, 5}, {"narrower than a run", 15, 5, 8, 6, 2},
      {"one pixel in a run", 32, 2, 0, 0, 59}, {"wide", 130, 6, 10, 0, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves 6 columns on the right and 4 rows below the part, where stray writes would show. left
    // and top are even in every case, so the part's 2 × 2 blocks line up with the frame's chroma
    // samples.
    const int W = c.left + c.w + 6, H = c.top + c.h + 4;
    LImageBuffer image;
    Picture(image, PF_YUV420P, W, H, 1);
    LImageBuffer part;
    Picture(part, PF_YUV420P, c.w, c.h, 2);
    LImageBuffer before;
    Picture(before, PF_B8G8R8A8, c.w, c.h, 3);
    LImageBuffer drawn;
    Picture(drawn, PF_B8G8R8A8, c.w, c.h, 3);
    // Counts pixels row by row and also picks the byte to flip, so a change in any channel, alpha
    // included, must count. At width 64 with every 37th place, place 74 is row 1, column 10, and
    // 74 & 3 selects byte 2.
    int place = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x, ++place)
        if (c.every && place % c.every == 0) drawn.GetData()[y * drawn.imf.nWidthBytes + 4 * x + (place & 3)] ^= 0x40;
    LImageBuffer expected;
    Picture(expected, PF_YUV420P, W, H, 1);
    for (int by = 0; by < c.h; by += 2)
      for (int bx = 0; bx < c.w; bx += 2) {
        bool changed = false;
        // The limits cut blocks at the right and bottom of odd sizes: 33 columns end in a block
        // one pixel wide.
        for (int y = by; y < std::min(by + 2, c.h); ++y)
          for (int x = bx; x < std::min(bx + 2, c.w); ++x)
            changed = changed || memcmp(drawn.GetData() + y * drawn.imf.nWidthBytes + 4 * x,
                                        before.GetData() + y * before.imf.nWidthBytes + 4 * x, 4) != 0;
        if (!changed) continue;
        for (int y = by; y < std::min(by + 2, c.h); ++y)
          for (int x = bx; x < std::min(bx + 2, c.w); ++x)
            expected.GetData()[(c.top + y) * expected.imf.nWidthBytes + c.left + x] =
                part.GetData()[y * part.imf.nWidthBytes + x];
        // Chroma has one sample per block, so coordinates are halved: top 2, by 4, left 4 and bx 6
        // give row 3, column 5. One changed pixel is enough to replace the sample for the whole
        // block.
        const size_t at = static_cast<size_t>((c.top + by) / 2) * expected.imf.nWidthBytesPlanarU + (c.left + bx) / 2;
        const size_t from = static_cast<size_t>(by / 2) * part.imf.nWidthBytesPlanarU + bx / 2;
        expected.GetFirstScanLineU()[at] = part.GetFirstScanLineU()[from];
        expected.GetFirstScanLineV()[at] = part.GetFirstScanLineV()[from];
      }
    LTextOverlayPutBackDrawnBlocks(image, c.left, c.top, part, drawn, before);
    // Compares the entire buffer. image and expected began with the same seed, so a write outside
    // the changed blocks fails as surely as a missing one.
    EXPECT_EQ(memcmp(image.GetData(), expected.GetData(), image.imf.CalculateBufferSize()), 0);
  }
}

}  // namespace video_textoverlay_test
