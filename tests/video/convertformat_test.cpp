/*
 * Feeds painted pictures through the video conversion stages and checks single pixels, formats and
 * times of what comes out. When reading, Paint fills a picture, ScriptSource serves it at scripted
 * times, a stage wraps that source and ReadOne pulls one frame through the chain. When writing,
 * WriteFrame pushes a frame through the stages into a RecordSink. Sources and sinks sit in counted
 * handles, so a raw pointer kept beside one is good while a handle in the chain lives. The test
 * that replaces the registered scaler factory puts the old one back.
 */
#include "video/convertformat.h"

#include <gtest/gtest.h>

#include "tests/video/stage_helpers.h"
#include "video/framerate.h"
#include "video/watermark.h"

namespace video_convertformat_test {

using namespace stagetest;

namespace {
// The arguments run blue, green, red, alpha: 40, 140, 230 is an orange in that order and a blue in
// the reverse one.
const LPixelColour kBlack(0, 0, 0, 255);
const LPixelColour kOrange(40, 140, 230, 255);
const LPixelColour kBlue(220, 60, 20, 255);

LPixelColour Solid(int, int) { return kOrange; }

LVideoSource SolidSource(LImageFormat const& f, LAspectRatio ar = LAspectRatio()) {
  LImageBuffer pic;
  Paint(pic, f, Solid);
  // Three frames, 40 ms apart, so a test can read a second one and see its time. The handle takes
  // over the new source.
  return LVideoSource(new ScriptSource(pic, {0, 40, 80}, ar));
}

// Each call moves the source on by one frame: two calls on a SolidSource give the times 0 and 40.
bool ReadOne(LVideoSource& s, LVideoFrame& frame) {
  LProcessInterfaceVoid pi;
  return s.ReadFrame(pi, frame, 100);
}
}  // namespace

TEST(ConvertVideoFormat, NothingToDoGivesTheSameHandle) {
  LVideoSource s = SolidSource(Format(PF_B8G8R8A8, 64, 48));
  // Taken before the conversion, so that the new handle shows up as exactly one more reference.
  const uint32_t before = s->nRefCount;
  // Size and pixel format come from the source itself, which leaves nothing to convert.
  LVideoFormat want(s->vf, 30.0, LAspectRatio());
  LVideoSource h = LConvertVideoFormat(s, want, false);
  EXPECT_EQ(h.Get(), s.Get());
  EXPECT_EQ(s->nRefCount, before + 1);
  // A failed source gives a failed handle.
  LVideoSource empty;
  EXPECT_TRUE(LConvertVideoFormat(empty, want, false)->Error());
}

// Source and wanted format pairs: the delivered format, a pixel inside the picture
// and, where the picture is padded, a pixel of the bars.
TEST(ConvertVideoFormat, AdaptsSourcesToSizeAspectAndPixelFormat) {
  // Pixel positions are in the delivered picture, not in the source.
  struct Case {
    LImageFormat in;
    LAspectRatio inAr;
    LImageFormat want;
    LAspectRatio wantAr;
    int insideX, insideY, barX, barY;  // bar -1: none
  } cases[] = {
      {Format(PF_B8G8R8A8, 64, 48), {}, Format(PF_YUV420P, 64, 48), {}, 10, 10, -1, -1},
      // Letterbox: 128 x 72 fitted into 64 x 48 is 64 x 36 with 6 rows above and below.
      {Format(PF_B8G8R8A8, 128, 72), {}, Format(PF_B8G8R8A8, 64, 48), {}, 32, 24, 32, 2},
      {Format(PF_YUYV422, 64, 48), {}, Format(PF_B8G8R8A8, 32, 24), {}, 16, 12, -1, -1},
      {Format(PF_YUV420P, 64, 48), {}, Format(PF_YUV420P, 96, 48), {}, 48, 24, 4, 24},
      {Format(PF_R8G8B8A8, 64, 48), {}, Format(PF_B8G8R8A8, 32, 24), {}, 16, 12, -1, -1},
      {Format(PF_B8G8R8, 40, 30), {}, Format(PF_B5G6R5, 80, 60), {}, 40, 30, -1, -1},
      // Padded rows, stored bottom-up.
      {Format(PF_B8G8R8A8, 64, 48, true, 12), {}, Format(PF_YUV420P, 72, 48), {}, 36, 24, 1, 24},
      {Format(PF_YUV420P, 64, 48, false, 8), {}, Format(PF_B8G8R8A8, 32, 32), {}, 16, 16, 16, 1},
      // 720 x 576 at 16:9 becomes 1024 x 576 square pixels.
      {Format(PF_YUV420P, 720, 576), {16, 9}, Format(PF_YUV420P, 1024, 576), {}, 512, 288, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.pf << " " << c.in.iWidth << "x" << c.in.iHeight << " -> " << c.want.pf
                                    << " " << c.want.iWidth << "x" << c.want.iHeight);
    // A new source for each case, because reading moves it on and the time checks below expect to
    // start at 0.
    LVideoSource s = SolidSource(c.in, c.inAr);
    LVideoSource h = LConvertVideoFormat(s, LVideoFormat(c.want, 25.0, c.wantAr), false);
    ASSERT_FALSE(h->Error());
    // The handle must already announce the final format before a frame is read; the frame is then
    // held to the same values.
    EXPECT_EQ(h->vf.pf, c.want.pf);
    EXPECT_EQ(h->vf.iWidth, c.want.iWidth);
    EXPECT_EQ(h->vf.iHeight, c.want.iHeight);
    LVideoFrame frame;
    ASSERT_TRUE(ReadOne(h, frame));
    EXPECT_EQ(frame.imb.imf.pf, c.want.pf);
    EXPECT_EQ(frame.imb.imf.iWidth, c.want.iWidth);
    EXPECT_EQ(frame.imb.imf.iHeight, c.want.iHeight);
    EXPECT_EQ(frame.iTime, 0);
    // PF_B5G6R5 keeps five bits of blue and red, so neighbouring levels lie 256 / 32 = 8 apart.
    // The other formats need room just for conversion rounding.
    const int tolerance = c.want.pf == PF_B5G6R5 ? 8 : 6;
    EXPECT_TRUE(Near(PixelAt(frame.imb, c.insideX, c.insideY), kOrange, tolerance));
    // Bars come from the fitted size. 64 x 48 fits 96 x 48 unscaled and leaves (96 - 64) / 2 = 16
    // columns a side, so x = 4 is a bar; in a width of 72 they are 4 columns, hence x = 1.
    if (c.barX >= 0) {
      EXPECT_TRUE(Near(PixelAt(frame.imb, c.barX, c.barY), kBlack, 20));
    }
    // The second frame shows that conversion passes on the source's times instead of stamping its
    // own.
    ASSERT_TRUE(ReadOne(h, frame));
    EXPECT_EQ(frame.iTime, 40);
  }
}

TEST(ConvertVideoFormat, KeepsTheRowOrderOfABottomUpPicture) {
  // Top half blue, bottom half orange, stored bottom-up with padded rows.
  LImageBuffer pic;
  // The painter gets picture coordinates with y counted from the top, whatever the storage order,
  // so y < 24 is the upper half.
  Paint(pic, Format(PF_B8G8R8A8, 64, 48, true, 16), [](int, int y) { return y < 24 ? kBlue : kOrange; });
  LVideoSource s(new ScriptSource(pic, {0}));
  for (pixelformat_t pf : {PF_YUV420P, PF_B8G8R8, PF_YUYV422}) {
    SCOPED_TRACE(pf);
    // The three passes share one source that holds a single frame. Without going back to 0, the
    // second pass would find nothing left to read.
    s->Seek(0);
    LVideoSource h = LConvertVideoFormat(s, LVideoFormat(Format(pf, 32, 24), 30, {}), false);
    LVideoFrame frame;
    ASSERT_TRUE(ReadOne(h, frame));
    // Rows 2 and 21 of 24 lie well away from the seam at row 12, so scaling cannot mix the colours
    // there. A flipped picture would swap the two results.
    EXPECT_TRUE(Near(PixelAt(frame.imb, 16, 2), kBlue));
    EXPECT_TRUE(Near(PixelAt(frame.imb, 16, 21), kOrange));
  }
}

TEST(ConvertVideoFormat, CanvasCropsAndPadsAroundTheCentre) {
  // 640 x 480 into 720 x 576: 40 columns and 48 rows of padding before the picture.
  LVideoSource s = SolidSource(Format(PF_B8G8R8A8, 640, 480));
  LVideoSource h = LVPResizeCanvas::OpenSource(s, 720, 576);
  LVideoFrame frame;
  ASSERT_TRUE(ReadOne(h, frame));
  // Tolerance 0 works because the canvas moves pixels without scaling or converting them. Checking
  // both sides of an edge catches a shift by a single pixel.
  EXPECT_TRUE(Near(PixelAt(frame.imb, 39, 300), kBlack, 0));
  EXPECT_TRUE(Near(PixelAt(frame.imb, 40, 300), kOrange, 0));
  EXPECT_TRUE(Near(PixelAt(frame.imb, 300, 47), kBlack, 0));
  EXPECT_TRUE(Near(PixelAt(frame.imb, 300, 48), kOrange, 0));
  // The last picture pixel: 40 + 640 - 1 = 679 and 48 + 480 - 1 = 527.
  EXPECT_TRUE(Near(PixelAt(frame.imb, 679, 527), kOrange, 0));
  EXPECT_TRUE(Near(PixelAt(frame.imb, 680, 527), kBlack, 0));

  // 641 x 481 cropped to 320 x 240 starts at 160, 120 of the input.
  LImageBuffer pic;
  // The odd sizes test the rounding: (641 - 320) / 2 and (481 - 240) / 2 drop their halves and
  // give 160 and 120. A start one column or row earlier would put kBlue at 0, 0.
  Paint(pic, Format(PF_B8G8R8A8, 641, 481), [](int x, int y) { return x >= 160 && y >= 120 ? kOrange : kBlue; });
  LVideoSource c = LVPResizeCanvas::OpenSource(LVideoSource(new ScriptSource(pic, {0})), 320, 240);
  ASSERT_TRUE(ReadOne(c, frame));
  EXPECT_EQ(frame.imb.imf.iWidth, 320);
  EXPECT_TRUE(Near(PixelAt(frame.imb, 0, 0), kOrange, 0));
}

TEST(ConvertVideoFormat, StagesAreChosenByWhatDiffers) {
  // YUYV422 is scaled as B8G8R8A8; YUV420P stays planar.
  EXPECT_EQ(LVPScaleBi::OpenSource(SolidSource(Format(PF_YUYV422, 64, 48)), 32, 24, false)->vf.pf, PF_B8G8R8A8);
  EXPECT_EQ(LVPScaleBi::OpenSource(SolidSource(Format(PF_YUV420P, 64, 48)), 32, 24, false)->vf.pf, PF_YUV420P);
  // 4:3 on 720 x 576 is 768 wide, labelled unset.
  LVideoSource a = LVPFixAspect::OpenSource(SolidSource(Format(PF_YUV420P, 720, 576), {4, 3}), {}, false);
  // The width follows from the 576 rows: 576 * 4 / 3 = 768.
  EXPECT_EQ(a->vf.iWidth, 768);
  EXPECT_FALSE(a->vf.ar.IsSet());
  // A failed element gives a failed handle.
  EXPECT_TRUE(LVPScaleBi::OpenSource(LVideoSource(), 32, 24, false)->Error());
  EXPECT_TRUE(LVPResizeCanvas::OpenSink(32, 24, LVideoSink())->Error());
}

TEST(ConvertVideoFormat, RotatesAndClips) {
  // Blue top-left quarter on orange.
  LImageBuffer pic;
  Paint(pic, Format(PF_B8G8R8A8, 64, 48), [](int x, int y) { return x < 32 && y < 24 ? kBlue : kOrange; });
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_YUV420P}) {
    SCOPED_TRACE(pf);
    LImageBuffer in;
    LImageFormat f = Format(pf, 64, 48);
    // The buffer gets its format first; the copy or conversion below then fills it, so both passes
    // turn the same picture.
    in.AllocateNewBuffer(f);
    if (pf == PF_B8G8R8A8) LImageBufferCopy(in, pic);
    else LConvertPixelFormat(in, pic);
    // The all-zero rectangle clips nothing: the whole 64 x 48 picture comes out as 48 x 64. The
    // 4:3 label is there to show that a quarter turn drops it.
    LVideoSource r90(new LRotoClipSource(LVideoSource(new ScriptSource(in, {0}, {4, 3})), 90, LRectangle{0, 0, 0, 0}));
    EXPECT_EQ(r90->vf.iWidth, 48);
    EXPECT_EQ(r90->vf.iHeight, 64);
    EXPECT_FALSE(r90->vf.ar.IsSet());
    LVideoFrame frame;
    ASSERT_TRUE(ReadOne(r90, frame));
    // A quarter turn takes the top-left corner to the top-right or the bottom-left.
    const bool cw = Near(PixelAt(frame.imb, 40, 8), kBlue);
    const bool ccw = Near(PixelAt(frame.imb, 8, 56), kBlue);
    // The test leaves the direction of the turn open but wants exactly one. The 32 x 24 blue
    // quarter becomes 24 x 32, so 40, 8 lies in it after one turn and 8, 56 after the other.
    EXPECT_NE(cw, ccw);
    EXPECT_TRUE(Near(PixelAt(frame.imb, 8, 8), kOrange) || Near(PixelAt(frame.imb, 40, 56), kOrange));

    // The rectangle applies to the turned picture. Cut before the turn, the same area would hold
    // the blue quarter.
    LVideoSource r180(new LRotoClipSource(LVideoSource(new ScriptSource(in, {0})), 180, LRectangle{0, 0, 32, 24}));
    ASSERT_TRUE(ReadOne(r180, frame));
    EXPECT_EQ(frame.imb.imf.iWidth, 32);
    EXPECT_EQ(frame.imb.imf.iHeight, 24);
    // The top-left quarter of the half-turned picture is its old bottom-right: orange.
    EXPECT_TRUE(Near(PixelAt(frame.imb, 16, 12), kOrange));
  }
  // A source without a valid format fails the stage.
  LVideoSource bad(new LRotoClipSource(LVideoSource(), 90, LRectangle{0, 0, 0, 0}));
  EXPECT_TRUE(bad->Error());
}

TEST(ConvertVideoFormat, AdaptsSinks) {
  struct Case {
    LImageFormat sink;
    LAspectRatio sinkAr;
    LImageFormat written;
    LAspectRatio writtenAr;
    int insideX, insideY, barX, barY;
  } cases[] = {
      // 128 x 72 frames into a 64 x 48 YUV420P sink: fitted 64 x 36, bars of 6 rows.
      {Format(PF_YUV420P, 64, 48), {}, Format(PF_B8G8R8A8, 128, 72), {}, 32, 24, 32, 2},
      {Format(PF_YUYV422, 64, 48), {}, Format(PF_B8G8R8A8, 64, 48), {}, 32, 24, -1, -1},
      {Format(PF_B8G8R8A8, 32, 24), {}, Format(PF_YUV420P, 64, 48, false, 4), {}, 16, 12, -1, -1},
      // A 4:3-labelled stream into a square-pixel 64 x 48 sink: stretched to 64 wide.
      {Format(PF_B8G8R8A8, 64, 48), {}, Format(PF_B8G8R8A8, 48, 48), {4, 3}, 32, 24, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.written.pf << " " << c.written.iWidth << " -> " << c.sink.pf);
    // The sink handle owns the recorder; rec stays usable for the checks because the handle lives
    // to the end of the pass.
    RecordSink* rec = new RecordSink(c.sink);
    LVideoSink sink(rec);
    LVideoSink h = LConvertVideoFormat(LVideoFormat(c.written, 30, c.writtenAr), sink);
    ASSERT_FALSE(h->Error());
    LVideoFrame frame;
    // A time other than 0 shows that the stages carry it through to the sink.
    frame.iTime = 80;
    Paint(frame.imb, c.written, Solid);
    ASSERT_TRUE(h->WriteFrame(frame));
    // One frame in must give one frame out, neither held back nor repeated.
    ASSERT_EQ(rec->written.size(), 1u);
    EXPECT_EQ(rec->written[0].time, 80);
    EXPECT_EQ(rec->written[0].format.pf, c.sink.pf);
    EXPECT_EQ(rec->written[0].format.iWidth, c.sink.iWidth);
    EXPECT_EQ(rec->written[0].format.iHeight, c.sink.iHeight);
    EXPECT_TRUE(Near(PixelAt(rec->last, c.insideX, c.insideY), kOrange, 8));
    if (c.barX >= 0) {
      EXPECT_TRUE(Near(PixelAt(rec->last, c.barX, c.barY), kBlack, 20));
    }
    // The outermost handle has to report the position too, since the caller sees that one and not
    // the inner sink.
    EXPECT_EQ(h->iPosition, 80);
  }
}

TEST(ConvertVideoFormat, StillPictureServesFramesUpToItsDuration) {
  LImageBuffer pic;
  Paint(pic, Format(PF_B8G8R8A8, 8, 8), Solid);
  LVideoSource s(new LImageVideoSourceBase(pic, 0.0, 1000));
  // A rate of 0.0 was passed in; the source replaces it with 30.
  EXPECT_EQ(s->vf.fps, 30.0);
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  std::vector<int> times;
  while (s.ReadFrame(pi, frame, 0)) times.push_back(frame.iTime);
  // Frames 0 to 30 make 31, because the one at exactly 1000 ms still counts. Times are rounded to
  // the nearest ms: 33.3 gives 33 and 66.7 gives 67.
  ASSERT_EQ(times.size(), 31u);
  EXPECT_EQ(times[1], 33);
  EXPECT_EQ(times[2], 67);
  EXPECT_EQ(times.back(), 1000);
  EXPECT_TRUE(s.IsEnd());
  // Seeking works again after the end was reached. 500 ms is frame 15 exactly, so no rounding
  // enters.
  EXPECT_TRUE(s.Seek(500));
  ASSERT_TRUE(s.ReadFrame(pi, frame, 0));
  EXPECT_EQ(frame.iTime, 500);
  // A picture that cannot be loaded fails the source.
  LVideoSource bad(new LImageVideoSourceBase("/nonexistent/picture.png", 25.0, 1000));
  EXPECT_EQ(bad->GetErrorCode(), LVIDEO_ERROR_FAILED);
  EXPECT_FALSE(bad.ReadFrame(pi, frame, 0));
}

namespace {
// The factory is registered as a plain function address and has no object to count in, hence the
// global.
int gMade = 0;
LVideoSourceBase* FailingScaler(LVideoSource const&, LVideoFormat const&, bool) {
  ++gMade;
  return nullptr;
}
}  // namespace

TEST(ConvertVideoFormat, FallsBackToTheOwnScalerWhenTheRegisteredOneFails) {
  // Kept so that it can be put back before the first assertion, as a failing ASSERT leaves the
  // test at once and later tests would inherit the failing factory.
  LSwscaleSourceFactory old = LVideoGetSwscaleSourceFactory();
  LVideoRegisterSwscaleSourceFactory(&FailingScaler);
  // The last argument, true, is what brings the registered factory into play.
  LVideoSource h = LVPScaleBi::OpenSource(SolidSource(Format(PF_B8G8R8A8, 64, 48)), 32, 24, true);
  LVideoRegisterSwscaleSourceFactory(old);
  EXPECT_EQ(gMade, 1);
  // The cast names the stage that took over after the null answer.
  ASSERT_NE(dynamic_cast<LVideoScaleBiSource*>(h.Get()), nullptr);
  LVideoFrame frame;
  ASSERT_TRUE(ReadOne(h, frame));
  EXPECT_TRUE(Near(PixelAt(frame.imb, 16, 12), kOrange, 2));
}

// A source that lends its frames is asked to keep some for its reader only
// through stages that hand its frames on; a stage with buffers of its own
// keeps the question from it.
TEST(ConvertFormat, HeldFramesAreAskedOnlyThroughStagesThatHandTheSourcesFramesOn) {
  class LendingSource : public ScriptSource {
   public:
    int asked = 0;
    LendingSource() : ScriptSource(Format(PF_B8G8R8A8, 32, 24), {0}) {}
    // Counts each message before looking at it, so a question that is refused still leaves a
    // trace.
    bool ControlMessage(int message, long* value) override {
      ++asked;
      return message == kLVideoControlHeldFrames && value && *value == 10;
    }
  };
  struct Case {
    const char* name;
    std::function<LVideoSource(LVideoSource const&)> wrap;
    // Both the answer expected from the chain and whether the question may reach the source.
    bool lends;
  };
  const Case cases[] = {
      {"none", [](LVideoSource const& s) { return s; }, true},
      {"watermark", [](LVideoSource const& s) { return LVideoSource(LWatermarkSource2::OpenSource(s)); }, true},
      {"same pixel format", [](LVideoSource const& s) { return LVideoSource(new LPixelFormatConverterVideoSource(s, PF_B8G8R8A8)); }, true},
      {"frame-rate limit", [](LVideoSource const& s) { return LVideoSource(new LVideoLimitFpsSource(s, 10)); }, true},
      {"other pixel format", [](LVideoSource const& s) { return LVPConvertPixelFormat::OpenSource(s, PF_YUV420P); }, false},
      {"scaled", [](LVideoSource const& s) { return LVPScaleBi::OpenSource(s, 16, 12, false); }, false},
      {"canvas", [](LVideoSource const& s) { return LVPResizeCanvas::OpenSource(s, 40, 30); }, false},
      {"fixed frame rate", [](LVideoSource const& s) { return LVideoSource(new LFixedFramerateSource(s, 25)); }, false},
      {"minimum frame rate", [](LVideoSource const& s) { return LVideoSource(new LVideoMinimumFpsSource(s, 5)); }, false},
      {"watermark over a scaled one", [](LVideoSource const& s) {
         // The watermark passes the question down, but the scaler below it has its own buffers and
         // stops it there.
         return LVideoSource(LWatermarkSource2::OpenSource(LVPScaleBi::OpenSource(s, 16, 12, false)));
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* source = new LendingSource;
    LVideoSource chain = c.wrap(LVideoSource(source));
    ASSERT_FALSE(chain->Error());
    long held = 10;
    EXPECT_EQ(chain->ControlMessage(kLVideoControlHeldFrames, &held), c.lends);
    // The answer alone is not enough: a stage that asked the source and then said no would also
    // return false, but leave a count of 1.
    EXPECT_EQ(source->asked, c.lends ? 1 : 0);
  }
}

}  // namespace video_convertformat_test
