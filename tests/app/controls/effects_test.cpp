// The effect record, the colour and caption editors and the stages they build,
// inside a host window on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/effectpanel.h"
#include "app/videoeffects.h"
#include "base/gen/settings.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "image/flip.h"

namespace app_controls_effects_test {

namespace {

// The default constructor of LVideoEffectsSettings reads this section and SaveAsDefaultSettings
// writes it, so a test can plant a single key here and then build a record to see how it is read.
constexpr char kSection[] = "VideoEffects";

class Host : public LDialog {
 public:
  ~Host() override { LQtDisposeWindow(hwndDlg); }
  bool Make() {
    if (!CreateNonResizableModalWindow(400, 700)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    return true;
  }
};

// Hands the caption back unchanged, so this callback adds no difference between the text a test
// enters and the text it checks.
class Notify : public LCaptionEffectSettingPanel2Notify {
 public:
  void EvCaptionEffectAutoText(LStringLongTemplate<char>& out, const char* text) override { out = text; }
};

// Stored settings outlive the records built from them. Clearing the section keeps one test's
// values from becoming the next test's starting values.
void ClearSection() { LUserSettingDeleteSection(kSection); }

std::string Text(LWindow& w, int id) {
  // Starts as an empty string, so the result is still valid text if GetText writes nothing.
  char text[512] = "";
  w.GetText(id, text, sizeof text);
  return text;
}

// A 16 x 8 frame of a known colourful pattern, forever.
class PatternSource : public LVideoSourceBase {
 public:
  PatternSource() {
    LImageFormat f;
    f.pf = PF_B8G8R8A8;
    f.iWidth = 16;
    f.iHeight = 8;
    f.SetDefaultAlignment();
    vf = LVideoFormat(f, 25.0, LAspectRatio(2, 1));
    // The largest int, in keeping with IsEnd, which always answers false.
    iEnd = 2147483647;
  }
  bool ReadFrame(LProcessInterface&, LVideoFrame& frame, unsigned int) override {
    // At 25 frames a second a frame lasts 40 ms, so frame 0 is stamped 0 and frame 3 is stamped
    // 120. SetFrame comes before Fill because Fill takes the size and row length from the frame's
    // own image.
    frame.SetFrame(vf, n * 40);
    Fill(frame.imb);
    iPosition = frame.iTime;
    ++n;
    return true;
  }
  bool Seek(int) override { return true; }
  bool IsEnd() const override { return false; }
  // Static, so a test can paint the expected picture without pulling a frame. The picture depends
  // on the position alone and not on n, which lets any frame of a chain be compared with it.
  static void Fill(LImageBuffer& b) {
    for (int y = 0; y < b.imf.iHeight; ++y)
      for (int x = 0; x < b.imf.iWidth; ++x) {
        // Steps between rows by nWidthBytes and not by width times 4, so padding at the end of a
        // row would do no harm.
        uint8_t* p = b.GetData() + static_cast<size_t>(y) * b.imf.nWidthBytes + static_cast<size_t>(x) * 4;
        p[0] = static_cast<uint8_t>(x * 16 + 3);
        p[1] = static_cast<uint8_t>(y * 30 + 7);
        // The pixel at x = 2, y = 3 gets the bytes 35, 97, 62 and 255. In the 16 x 8 frame only
        // the corner x = 15, y = 7 passes 255 here: 260 wraps to 4, the same way each time.
        p[2] = static_cast<uint8_t>(x * y * 2 + 50);
        p[3] = 255;
      }
  }
  int n = 0;
};

// Returns void because ASSERT_TRUE needs that. A failed read leaves this helper only; the calling
// test goes on with whatever the frame holds.
void Read(LVideoSource& s, LVideoFrame& frame) {
  LProcessInterfaceVoid pi;
  ASSERT_TRUE(s.ReadFrame(pi, frame, 1000));
}

// Compares the visible bytes of each row, alpha included, and steps through each image by its own
// row length, so padding is ignored. The size comes from a alone: b must be at least as large.
bool SamePixels(LImageBuffer const& a, LImageBuffer const& b) {
  for (int y = 0; y < a.imf.iHeight; ++y)
    if (memcmp(a.GetData() + static_cast<size_t>(y) * a.imf.nWidthBytes,
               b.GetData() + static_cast<size_t>(y) * b.imf.nWidthBytes, static_cast<size_t>(a.imf.iWidth) * 4) != 0)
      return false;
  return true;
}

// The pattern with a processor applied in place.
template <class T>
void Expected(LVideoFrame& out, T& processor) {
  // Only lends its format; no frame is read from it.
  PatternSource shape;
  out.SetFrame(shape.vf, 0);
  PatternSource::Fill(out.imb);
  LApplyImageProcess<T>(out.imb, processor);
}

// Each test starts from an empty section, so its records begin with the defaults. The host is a
// fixture member and therefore outlives the panels that tests create as locals inside it.
class ColourPanel : public testing::Test {
 protected:
  void SetUp() override {
    ClearSection();
    ASSERT_TRUE(host.Make());
  }
  void TearDown() override { ClearSection(); }
  Host host;
};

}  // namespace

// ---- the record

TEST(VideoEffectsSettings, DefaultsAndRoundTrip) {
  ClearSection();
  {
    LVideoEffectsSettings s;
    EXPECT_FALSE(s.color.enabled);
    EXPECT_EQ(s.color.effect, 0);
    EXPECT_EQ(s.bcg.brightness, 0);
    EXPECT_EQ(s.bcg.contrast, 0);
    EXPECT_DOUBLE_EQ(s.bcg.gamma, 1.0);
    EXPECT_FALSE(s.flip.horizontal || s.flip.vertical);
    const LTextTitleEffectSettings& t = s.text;
    EXPECT_STREQ(t.slText.GetText(), "");
    // Colour channels are 16 bits wide with the 8-bit value in the high byte, so full red is
    // 0xFF00.
    EXPECT_EQ(t.crColor.red, 0xFF00);
    EXPECT_EQ(t.iHeightPercent, 10);
    EXPECT_EQ(t.iMarginPercent, 3);
    EXPECT_EQ(t.Weight, 400);
    EXPECT_EQ(t.Family, 32);
    EXPECT_TRUE(t.bWrapToNextLine);
    EXPECT_EQ(t.vAlign, 2);
    EXPECT_EQ(t.hAlign, 1);
  }
  LVideoEffectsSettings s;
  s.color.enabled = true;
  s.color.effect = 3;
  s.bcg.brightness = -40;
  s.bcg.contrast = 25;
  s.bcg.gamma = 1.234;
  s.flip.horizontal = true;
  // Longer than the 260 and 512 byte buffers these tests use elsewhere, so a store or load that
  // went through a buffer of that size would show up as a shortened text.
  s.text.slText = std::string(600, 'x').c_str();
  s.text.crColor = LGuiColor{0x1200, 0x3400, 0x5600};
  s.text.crBack = LGuiColor{0x0100, 0x0200, 0x0300};
  s.text.crBorder = LGuiColor{0xA000, 0xB000, 0xC000};
  s.text.iHeightPercent = 20;
  s.text.iMarginPercent = 7;
  s.text.Weight = 700;
  s.text.bItalic = s.text.bUnderline = s.text.bStrikeOut = true;
  snprintf(s.text.szFace, sizeof s.text.szFace, "%s", "DejaVu Serif");
  s.text.iCharSet = 2;
  s.text.bWrapToNextLine = false;
  s.text.bBackground = s.text.bBorder = s.text.bFullBackground = true;
  s.text.vAlign = 0;
  s.text.hAlign = 2;
  s.SaveAsDefaultSettings();
  // Gamma is stored as a whole number of hundredths: 1.234 goes in as 123 and comes back as 1.23.
  // The third decimal is lost.
  EXPECT_EQ(LUserSettingGet<int>(kSection, "Gamma", 0), 123);
  // Just the high byte of a channel is stored, 0x34 for 0x3400, so the colours used here have zero
  // low bytes and can come back equal.
  EXPECT_EQ(LUserSettingGet<int>(kSection, "TextColorGreen", 0), 0x34);
  // A second record built from the section. It shares nothing with s, so the values below must
  // have passed through the store.
  LVideoEffectsSettings r;
  EXPECT_TRUE(r.color.enabled);
  EXPECT_EQ(r.color.effect, 3);
  EXPECT_EQ(r.bcg.brightness, -40);
  EXPECT_EQ(r.bcg.contrast, 25);
  EXPECT_DOUBLE_EQ(r.bcg.gamma, 1.23);
  EXPECT_TRUE(r.flip.horizontal);
  EXPECT_FALSE(r.flip.vertical);
  EXPECT_EQ(std::string(r.text.slText.GetText()), std::string(600, 'x'));
  EXPECT_EQ(r.text.crColor.blue, 0x5600);
  EXPECT_EQ(r.text.crBack.green, 0x0200);
  EXPECT_EQ(r.text.crBorder.red, 0xA000);
  EXPECT_EQ(r.text.iHeightPercent, 20);
  EXPECT_EQ(r.text.iMarginPercent, 7);
  EXPECT_EQ(r.text.Weight, 700);
  EXPECT_TRUE(r.text.bItalic && r.text.bUnderline && r.text.bStrikeOut);
  EXPECT_STREQ(r.text.szFace, "DejaVu Serif");
  EXPECT_EQ(r.text.iCharSet, 2);
  EXPECT_FALSE(r.text.bWrapToNextLine);
  EXPECT_TRUE(r.text.bBackground && r.text.bBorder && r.text.bFullBackground);
  EXPECT_EQ(r.text.vAlign, 0);
  EXPECT_EQ(r.text.hAlign, 2);
  ClearSection();
}

TEST(VideoEffectsSettings, StoredAlignmentsReadInRange) {
  struct Case {
    int stored, vertical, horizontal;
  } const cases[] = {{7, 2, 1}, {1, 1, 1}, {5, 2, 1}, {-1, 0, 0}, {0, 0, 0}, {2, 2, 2}, {3, 2, 1}};
  for (const Case& c : cases) {
    LUserSettingSet<int>(kSection, "TextVerticalAlign", c.stored);
    LUserSettingSet<int>(kSection, "TextHorizontalAlign", c.stored);
    const LTextTitleEffectSettings t(kSection);
    EXPECT_EQ(t.vAlign, c.vertical) << c.stored;
    EXPECT_EQ(t.hAlign, c.horizontal) << c.stored;
  }
  ClearSection();
}

TEST(VideoEffectsSettings, ResetKeepsTheWrapFlag) {
  // Wrapping defaults to true, so that value alone could not tell a kept flag from a reset one;
  // false can.
  for (bool wrap : {false, true}) {
    LTextTitleEffectSettings t(nullptr);
    t.slText = "abc";
    t.iHeightPercent = 50;
    t.bBorder = true;
    t.bWrapToNextLine = wrap;
    t.Reset();
    EXPECT_EQ(t.bWrapToNextLine, wrap);
    EXPECT_STREQ(t.slText.GetText(), "");
    EXPECT_EQ(t.iHeightPercent, 10);
    EXPECT_FALSE(t.bBorder);
  }
}

TEST(VideoEffectsSettings, GammaThreeIsClampedForTheProcessorOnly) {
  LUserSettingSet<int>(kSection, "Gamma", 3);
  LVideoEffectsSettings s;
  // A stored 3 means 0.03, which the record keeps as it is. The limit of 0.1 is applied to the
  // processor's copy, and the last check makes sure that filling the processor does not write the
  // limited value back into the record.
  EXPECT_DOUBLE_EQ(s.bcg.gamma, 0.03);
  LImgProBCG processor;
  s.bcg.FillEffectObject(processor);
  EXPECT_DOUBLE_EQ(processor.GetValues().gamma, 0.1);
  EXPECT_DOUBLE_EQ(s.bcg.gamma, 0.03);
  ClearSection();
}

// ---- the colour panel

TEST_F(ColourPanel, GammaSliderShowsAndSavesHundredths) {
  // 0.57 has no exact binary form, and 0.57 * 100 comes out slightly below 57. A conversion that
  // cut off the fraction would save 56, so this value shows whether saving rounds.
  LUserSettingSet<int>(kSection, "Gamma", 57);
  LVideoEffectsSettings s;
  LColorEffectSettingPanel panel(s, true);
  ASSERT_TRUE(panel.Init(host));
  EXPECT_EQ(panel.TBGetPosition(kColIdGamma), 57);
  EXPECT_EQ(Text(panel, kColIdGammaValue), "0.57");
  panel.TBSetPosition(kColIdGamma, 250);
  // The command is issued by hand after the slider is moved, in place of the notification a user's
  // drag would cause. It carries the position into the label and the record.
  panel.Command(kColCmdGamma, 0);
  EXPECT_EQ(Text(panel, kColIdGammaValue), "2.50");
  // Moving away and back makes the saved 57 come from the slider and not from the value first
  // loaded.
  panel.TBSetPosition(kColIdGamma, 57);
  panel.Command(kColCmdGamma, 0);
  s.SaveAsDefaultSettings();
  EXPECT_EQ(LUserSettingGet<int>(kSection, "Gamma", 0), 57);
  panel.Destroy();
}

TEST_F(ColourPanel, OpenSourceTwiceGivesEmptyUntilClosed) {
  LVideoEffectsSettings s;
  LColorEffectSettingPanel panel(s, false);
  LVideoSource input(new PatternSource);
  LVideoSource first = panel.OpenSource(input);
  EXPECT_FALSE(LVideoSourceIsEmpty(first));
  // A panel serves one chain at a time. While one is open a further call yields an empty source,
  // which callers have to check for; CloseSource makes room again, even for the same input.
  EXPECT_TRUE(LVideoSourceIsEmpty(panel.OpenSource(input)));
  panel.CloseSource();
  EXPECT_FALSE(LVideoSourceIsEmpty(panel.OpenSource(input)));
  panel.CloseSource();
  // The chain outlives the panel's handles.
  LVideoFrame frame;
  Read(first, frame);
}

TEST_F(ColourPanel, EffectZeroWithApplyFilterLeavesThePixels) {
  LVideoEffectsSettings s;
  s.color.enabled = true;
  // Effects in the record count from 1 and 0 means none, so a ticked filter with effect 0 is a
  // valid state that must leave the picture alone.
  s.color.effect = 0;
  LColorEffectSettingPanel panel(s, false);
  LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
  LVideoFrame got, original;
  Read(chain, got);
  PatternSource shape;
  original.SetFrame(shape.vf, 0);
  PatternSource::Fill(original.imb);
  EXPECT_TRUE(SamePixels(got.imb, original.imb));
  panel.CloseSource();
}

TEST_F(ColourPanel, EachFilterAndFlipEqualsItsProcessor) {
  LVideoEffectsSettings s;
  LColorEffectSettingPanel panel(s, false);
  ASSERT_TRUE(panel.Init(host));
  // Opened once, before any switch is set, so every case also shows that a change in the panel
  // reaches a chain that is already in use.
  LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
  LVideoFrame got, want;
  struct Case {
    int filter;  // list entry, -1 none
    bool h, v;
  } const cases[] = {{0, false, false}, {1, false, false}, {2, false, false},
                     {-1, true, false}, {-1, false, true},  {-1, true, true}};
  for (const Case& c : cases) {
    // For -1 the box is cleared and the list keeps its old entry, which must then have no effect
    // on the picture.
    panel.SetCheck(kColIdApplyFilter, c.filter >= 0);
    if (c.filter >= 0) panel.PDLSetCurSel(kColIdFilter, c.filter);
    panel.Command(kColIdApplyFilter, 0);
    panel.SetCheck(kColIdFlipH, c.h);
    panel.SetCheck(kColIdFlipV, c.v);
    // One command serves both boxes: in the case with only the vertical flip set, the picture can
    // turn over only if this command's handler also reads the other box.
    panel.Command(kColIdFlipH, 0);
    Read(chain, got);
    // List entries 0, 1 and 2 are black and white, negative and sepia. Each is compared with its
    // processor applied directly to the same pattern.
    if (c.filter == 0) {
      LImageProcessBlackAndWhite p;
      Expected(want, p);
    } else if (c.filter == 1) {
      LImgProNegative p;
      Expected(want, p);
    } else if (c.filter == 2) {
      LImageProcessSepia p;
      Expected(want, p);
    } else {
      // Bit 1 flips horizontally and bit 2 vertically, so both boxes together give 3.
      LImgProFlip p((c.h ? 1 : 0) | (c.v ? 2 : 0));
      Expected(want, p);
    }
    EXPECT_TRUE(SamePixels(got.imb, want.imb)) << c.filter << c.h << c.v;
  }
  panel.CloseSource();
  panel.Destroy();
}

TEST_F(ColourPanel, LiveSourceOffDisablesAndLeavesTheSwitches) {
  LVideoEffectsSettings s;
  LColorEffectSettingPanel panel(s, false);
  ASSERT_TRUE(panel.Init(host));
  LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
  // The chain is already open at this point. What follows shows that later edits go to the record
  // while the open chain keeps delivering the untouched pattern.
  panel.EnableLiveSource(false);
  for (int id : {kColIdBrightness, kColIdContrast, kColIdGamma, kColIdApplyFilter, kColIdFilter, kColIdReset,
                 kColIdFlipH, kColIdFlipV})
    EXPECT_FALSE(panel.IsControlEnabled(id)) << id;
  // Disabled controls can still be set from code, which is how the test makes edits that a user
  // could not make now.
  panel.SetCheck(kColIdApplyFilter, true);
  panel.PDLSetCurSel(kColIdFilter, 1);
  panel.Command(kColIdApplyFilter, 0);
  panel.SetCheck(kColIdFlipV, true);
  panel.Command(kColIdFlipV, 0);
  LVideoFrame got, original;
  Read(chain, got);
  PatternSource shape;
  original.SetFrame(shape.vf, 0);
  PatternSource::Fill(original.imb);
  EXPECT_TRUE(SamePixels(got.imb, original.imb));
  // The record took the edits; the next chain shows them.
  EXPECT_TRUE(s.flip.vertical);
  // List entry 1 is effect 2, because the record's numbering starts one higher than the list's.
  EXPECT_EQ(s.color.effect, 2);
  panel.EnableLiveSource(true);
  EXPECT_TRUE(panel.IsControlEnabled(kColIdFilter));
  panel.CloseSource();
  panel.Destroy();
}

TEST_F(ColourPanel, ResetDefaultsClearsEverything) {
  LVideoEffectsSettings s;
  s.bcg.brightness = 30;
  s.bcg.gamma = 2.0;
  s.color.enabled = true;
  s.color.effect = 2;
  s.flip.horizontal = s.flip.vertical = true;
  LColorEffectSettingPanel panel(s, false);
  ASSERT_TRUE(panel.Init(host));
  EXPECT_EQ(panel.PDLGetCurSel(kColIdFilter), 1);
  // One command must bring the record, the sliders, the value labels and the flip boxes back
  // together. If the controls kept their old state, the next edit could write old values into the
  // record again.
  panel.Command(kColIdReset, 0);
  EXPECT_EQ(s.bcg.brightness, 0);
  EXPECT_DOUBLE_EQ(s.bcg.gamma, 1.0);
  EXPECT_FALSE(s.color.enabled);
  EXPECT_EQ(s.color.effect, 0);
  EXPECT_FALSE(s.flip.horizontal || s.flip.vertical);
  // The slider counts in hundredths, so a gamma of 1.0 sits at 100.
  EXPECT_EQ(panel.TBGetPosition(kColIdGamma), 100);
  EXPECT_EQ(Text(panel, kColIdBrightnessValue), "0");
  EXPECT_FALSE(panel.GetCheck(kColIdFlipH));
  panel.Destroy();
}

// Frames pulled on a worker while the sliders, the filter and the flip change
// on this thread; the worker also builds a new chain now and then, as the
// recorder's thread does.
TEST_F(ColourPanel, SlidersMoveWhileAWorkerPullsFrames) {
  LVideoEffectsSettings s;
  LColorEffectSettingPanel panel(s, false);
  ASSERT_TRUE(panel.Init(host));
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0}, chains{0};
  std::thread worker([&] {
    LVideoFrame f;
    LProcessInterfaceVoid pi;
    while (!stop) {
      // Needed on every pass: with the previous chain still open, OpenSource would return an empty
      // source. On the first pass there is nothing to close.
      panel.CloseSource();
      LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
      ++chains;
      for (int i = 0; i < 20 && !stop && chain.ReadFrame(pi, f, 1000); ++i) ++frames;
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Runs through -100 to 99 and starts again, while the gamma position below climbs from 10 to
    // 309.
    panel.TBSetPosition(kColIdBrightness, i % 200 - 100);
    panel.Command(kColCmdBrightness, 0);
    panel.TBSetPosition(kColIdGamma, 10 + i % 300);
    panel.Command(kColCmdGamma, 0);
    panel.SetCheck(kColIdApplyFilter, i % 3 != 0);
    panel.PDLSetCurSel(kColIdFilter, i % 3);
    panel.Command(kColIdFilter, 0);
    panel.SetCheck(kColIdFlipH, i % 2 == 0);
    panel.Command(kColIdFlipH, 0);
  }
  // A few chains built and read through, however slowly the worker ran.
  for (int wait = 0; wait < 60000 && chains < 3; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // EXPECT and not ASSERT, because leaving the test here would destroy a std::thread that has not
  // been joined, and that ends the program. The wait above gives up after 60000 short sleeps, so a
  // slow worker leads to a failed check and not to an endless loop.
  EXPECT_GE(chains.load(), 3);
  stop = true;
  // The panel and the record are read and taken down only after the join, when no other thread can
  // still be using them.
  worker.join();
  EXPECT_GT(frames.load(), 0);
  // The worker closes a chain only at the start of its next pass, so its last one is still open
  // here.
  panel.CloseSource();
  panel.Destroy();
  // The last pass has i = 299. Brightness is 99 - 100 = -1, 299 % 3 = 2 ticks the filter and picks
  // list entry 2, stored as effect 3, and the odd number clears the horizontal flip.
  EXPECT_EQ(s.bcg.brightness, 299 % 200 - 100);
  EXPECT_TRUE(s.color.enabled);
  EXPECT_EQ(s.color.effect, 3);
  EXPECT_FALSE(s.flip.horizontal);
}

// ---- the caption panel and the effect panel

class Captions : public testing::Test {
 protected:
  void SetUp() override {
    ClearSection();
    ASSERT_TRUE(host.Make());
  }
  void TearDown() override { ClearSection(); }
  Host host;
  Notify notify;
};

TEST_F(Captions, HeightOutsideTheRangeBecomesTen) {
  struct Case {
    int stored, height;
  } const cases[] = {{0, 10}, {90, 10}, {1, 1}, {72, 72}, {30, 30}};
  // Heights from 1 to 72 are kept, while 0 and 90 give the default 10 and not the nearest limit.
  // The record is checked as well as the slider, since the corrected value is what a later save
  // would store.
  for (const Case& c : cases) {
    LUserSettingSet<int>(kSection, "TextHeightPercent", c.stored);
    LUserSettingSet<int>(kSection, "TextMarginPercent", 25);
    LVideoEffectsSettings s;
    LCaptionEffectSettingPanel2 panel(s, &notify, false);
    ASSERT_TRUE(panel.Init(host));
    EXPECT_EQ(s.text.iHeightPercent, c.height) << c.stored;
    EXPECT_EQ(panel.TBGetPosition(kCapIdHeight), c.height) << c.stored;
    // The margin is treated differently: 25 is brought down to 10 and not back to its default of
    // 3.
    EXPECT_EQ(s.text.iMarginPercent, 10);
    panel.Destroy();
  }
}

TEST_F(Captions, EditsReachTheRecordAndTheNextChain) {
  LVideoEffectsSettings s;
  LCaptionEffectSettingPanel2 panel(s, &notify, false);
  ASSERT_TRUE(panel.Init(host));
  // No chain: only the record changes.
  panel.SetText(kCapIdText, "Hello");
  panel.Command(kCapIdText, 0);
  EXPECT_STREQ(s.text.slText.GetText(), "Hello");
  // The prompt typed changes nothing.
  panel.SetText(kCapIdText, kCaptionPrompt);
  panel.Command(kCapIdText, 0);
  EXPECT_STREQ(s.text.slText.GetText(), "Hello");
  // An align command sets its value by itself, with no button state needed. Left and top are both
  // 0.
  panel.Command(kCapIdAlignLeft, 0);
  panel.Command(kCapIdAlignTop, 0);
  EXPECT_EQ(s.text.hAlign, 0);
  EXPECT_EQ(s.text.vAlign, 0);
  // Brings the buttons in line with the record, so the centre button, which matches the default
  // alignment, goes out when left comes on.
  panel.EnableControls();
  EXPECT_TRUE(panel.GetButtonCheck(kCapIdAlignLeft));
  EXPECT_FALSE(panel.GetButtonCheck(kCapIdAlignCenter));
  EXPECT_TRUE(panel.GetButtonCheck(kCapIdAlignTop));
  // Unlike the align buttons, this one is set first and then reported by its command. Bold is kept
  // as a weight, 700 in place of the normal 400.
  panel.SetButtonCheck(kCapIdBold, true);
  panel.Command(kCapIdBold, 0);
  panel.SetButtonCheck(kCapIdItalic, true);
  panel.Command(kCapIdItalic, 0);
  EXPECT_EQ(s.text.Weight, 700);
  EXPECT_TRUE(s.text.bItalic);
  EXPECT_FALSE(s.text.bUnderline);
  panel.SetCheck(kCapIdBackground, true);
  panel.Command(kCapIdBackground, 0);
  EXPECT_TRUE(s.text.bBackground);
  panel.EnableControls();
  // Each colour button follows its own box: the background is ticked and the stroke is not.
  EXPECT_TRUE(panel.IsControlEnabled(kCapIdBackColor));
  EXPECT_FALSE(panel.IsControlEnabled(kCapIdStrokeColor));
  LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
  ASSERT_NE(chain.Get(), nullptr);
  EXPECT_TRUE(panel.IsSourceOpen());
  // Updates the record and the text box together while a chain is open, without a command from the
  // box.
  panel.SetCaptionText("From the command line");
  EXPECT_STREQ(s.text.slText.GetText(), "From the command line");
  EXPECT_EQ(Text(panel, kCapIdText), "From the command line");
  panel.CloseSource();
  EXPECT_FALSE(panel.IsSourceOpen());
  panel.Destroy();
}

TEST_F(Captions, ResetDefaultsClearsTheTextAndTheControls) {
  // The stored values differ from the defaults, so a reset that skipped one of them would be
  // noticed.
  LUserSettingSet<int>(kSection, "TextHeightPercent", 40);
  LUserSettingSetString(kSection, "Text", "Old");
  LUserSettingSet<bool>(kSection, "TextWrap", false);
  LUserSettingSet<bool>(kSection, "TextBorder", true);
  LVideoEffectsSettings s;
  LCaptionEffectSettingPanel2 panel(s, &notify, false);
  ASSERT_TRUE(panel.Init(host));
  EXPECT_TRUE(panel.GetCheck(kCapIdStroke));
  LVideoSource chain = panel.OpenSource(LVideoSource(new PatternSource));
  panel.Command(kCapIdReset, 0);
  EXPECT_STREQ(s.text.slText.GetText(), "");
  // Wrapping stays as it was stored, although its default is true; Reset on the record keeps it in
  // the same way.
  EXPECT_FALSE(s.text.bWrapToNextLine);
  EXPECT_EQ(panel.TBGetPosition(kCapIdHeight), 10);
  EXPECT_FALSE(panel.GetCheck(kCapIdStroke));
  EXPECT_EQ(Text(panel, kCapIdText), "");
  panel.CloseSource();
  panel.Destroy();
}

TEST_F(Captions, TogglesShowOneEditorAtATime) {
  EffectPanel panel(notify);
  ASSERT_TRUE(panel.Init(host));
  // Puts both editors out of sight first, so the steps do not depend on which one Init leaves
  // showing.
  panel.HideEffect();
  struct Step {
    bool caption;  // which toggle
    bool captionShown, colourShown;
    const char* heading;
  } const steps[] = {{true, true, false, "Text Caption"},
                     {true, false, false, nullptr},
                     {true, true, false, "Text Caption"},
                     {false, false, true, "Color and Video Effects"},
                     {false, false, false, nullptr}};
  // Toggling the editor on show hides it, and toggling the other one swaps them in a single call,
  // as in the fourth step. A null heading means that the heading itself is hidden.
  for (const Step& s : steps) {
    if (s.caption)
      panel.ToggleCaptionEffect();
    else
      panel.ToggleColorEffect();
    EXPECT_EQ(panel.bCaption, s.captionShown);
    EXPECT_EQ(panel.bColour, s.colourShown);
    EXPECT_EQ(panel.captionPanel.IsWindowVisible(), s.captionShown);
    EXPECT_EQ(panel.colourPanel.IsWindowVisible(), s.colourShown);
    EXPECT_EQ(panel.IsControlVisible(kEffIdHeading), s.heading != nullptr);
    if (s.heading) {
      EXPECT_EQ(Text(panel, kEffIdHeading), s.heading);
    }
  }
  panel.Destroy();
}

TEST_F(Captions, ChainIsColourThenCaptionAndDestroySaves) {
  EffectPanel panel(notify);
  ASSERT_TRUE(panel.Init(host));
  LVideoSource input(new PatternSource);
  LVideoSource out = panel.OpenSource(input);
  // The outermost stage is the caption overlay, so text is drawn on a picture that has already
  // been coloured and flipped. In the other order a flip would mirror the caption too.
  ASSERT_NE(dynamic_cast<LTextOverlaySource*>(out.Get()), nullptr);
  EXPECT_TRUE(panel.colourPanel.IsSourceOpen());
  // A second chain closes the first one's stages first.
  LVideoSource again = panel.OpenSource(input);
  // Unlike the colour panel alone, this panel needs no CloseSource between two chains.
  EXPECT_NE(again.Get(), nullptr);
  panel.CloseSource();
  EXPECT_FALSE(panel.colourPanel.IsSourceOpen());
  EXPECT_FALSE(panel.captionPanel.IsSourceOpen());
  // Written straight into the record, with no control involved, so the stored values checked below
  // show that Destroy saves the record itself.
  panel.settings.bcg.contrast = 44;
  panel.settings.text.slText = "Saved";
  panel.Destroy();
  EXPECT_EQ(LUserSettingGet<int>(kSection, "Contrast", 0), 44);
  char text[260] = "";
  _LUserSettingGetString(kSection, "Text", "", text);
  EXPECT_STREQ(text, "Saved");
}

}  // namespace app_controls_effects_test
