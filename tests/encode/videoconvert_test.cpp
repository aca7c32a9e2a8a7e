/*
 * Checks how video and sound chains are wrapped to meet output settings. On the source side a
 * scripted source is wrapped and a frame pulled through the result; on the sink side a recording
 * sink is wrapped, a frame pushed in, and the record inspected. Both directions share one painted
 * picture and one set of pixel checks, so they must agree on letterboxing and cropping. The later
 * tests give the conversion set-up types and modes it has to refuse, and follow a sound chain link
 * by link to see which stages were put in front of the source.
 */
#include "encode/videoconvert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sound/convchannels.h"
#include "tests/base/process_recorder.h"
#include "tests/sound/soundtestsources.h"
#include "tests/video/stage_helpers.h"

namespace encode_videoconvert_test {

namespace {

using stagetest::Format;
using stagetest::Near;
using stagetest::PixelAt;
using stagetest::RecordSink;
using stagetest::ScriptSource;

// The arguments run blue, green, red, alpha, so red has its 255 in third place and yellow is green
// plus red.
const LPixelColour kRed(0, 0, 255, 255), kGreen(0, 255, 0, 255), kBlue(255, 0, 0, 255),
    kYellow(0, 255, 255, 255), kBlack(0, 0, 0, 255);

// 1280 x 720: yellow strips in the rows a 640 x 480 centre crop drops, red and
// blue in the columns it drops, green in the centre.
void Regions(LImageBuffer& picture) {
  stagetest::Paint(picture, Format(PF_B8G8R8A8, 1280, 720), [](int x, int y) {
    // The borders come from centring the crop: (720 - 480) / 2 = 120 rows and (1280 - 640) / 2 =
    // 320 columns. Rows are tested first, so the corners are yellow and red and blue reach only
    // from row 120 to 599.
    if (y < 120 || y >= 600) return kYellow;
    if (x < 320) return kRed;
    if (x >= 960) return kBlue;
    return kGreen;
  });
}

// Type 0 is the letterbox case and type 1 the crop case in the tests below. The other fields keep
// their defaults, so the resize is the one edit asked for.
LVideoOutputSettings::tagEditOutput Resize(int type, int w, int h) {
  LVideoOutputSettings::tagEditOutput edit;
  edit.bResize = true;
  edit.iResizeType = type;
  edit.iWidth = w;
  edit.iHeight = h;
  return edit;
}

// Letterboxed into 640 x 480: the picture is 640 x 360 between 60-row bars.
void ExpectLetterbox(LImageBuffer const& out) {
  // A failed ASSERT returns from this helper alone: it keeps the pixel reads below off a picture
  // of the wrong size, while the calling test carries on.
  ASSERT_EQ(out.imf.iWidth, 640);
  ASSERT_EQ(out.imf.iHeight, 480);
  EXPECT_TRUE(Near(PixelAt(out, 320, 20), kBlack));
  EXPECT_TRUE(Near(PixelAt(out, 320, 460), kBlack));
  // Undoing the halving and the 60-row offset shows where each sample comes from: (320, 80) is
  // source row (80 - 60) * 2 = 40, in the yellow strip, and (20, 240) is source (40, 360), in the
  // red one.
  EXPECT_TRUE(Near(PixelAt(out, 320, 80), kYellow));
  EXPECT_TRUE(Near(PixelAt(out, 320, 240), kGreen));
  EXPECT_TRUE(Near(PixelAt(out, 20, 240), kRed));
  EXPECT_TRUE(Near(PixelAt(out, 620, 240), kBlue));
}

// Cropped: only the green centre is left.
void ExpectCrop(LImageBuffer const& out) {
  ASSERT_EQ(out.imf.iWidth, 640);
  ASSERT_EQ(out.imf.iHeight, 480);
  // The four corners map to source pixels (320, 120), (959, 120), (320, 599) and (959, 599), the
  // outermost green ones, so a crop window shifted by a few pixels brings in another colour.
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}})
    EXPECT_TRUE(Near(PixelAt(out, x, y), kGreen)) << x << "," << y;
}

TEST(ApplyEditOutputSettings, SourceResizeLetterboxesOrCrops) {
  LProcessInterfaceVoid pi;
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    LImageBuffer picture;
    Regions(picture);
    LVideoSource source(new ScriptSource(picture, {0}));
    LVideoSource edited = LApplyEditOutputSettings(source, Resize(type, 640, 480));
    ASSERT_FALSE(edited->Error());
    EXPECT_EQ(edited->vf.iWidth, 640);
    EXPECT_EQ(edited->vf.iHeight, 480);
    LVideoFrame frame;
    ASSERT_TRUE(edited.ReadFrame(pi, frame, 100));
    if (type == 0) ExpectLetterbox(frame.imb);
    else ExpectCrop(frame.imb);
  }
}

TEST(ApplyEditOutputSettings, SinkResizeLetterboxesOrCrops) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    // The plain pointer is kept to read the record afterwards; the handles made from it stay in
    // scope until the checks are done.
    auto* record = new RecordSink(Format(PF_B8G8R8A8, 640, 480));
    LVideoSink sink(record);
    // As the sink chain is built: the edit names the size the frames come in.
    LVideoSink edited = LApplyEditOutputSettings(Resize(type, 1280, 720), sink);
    ASSERT_FALSE(edited->Error());
    EXPECT_EQ(edited->vf.iWidth, 1280);
    EXPECT_EQ(edited->vf.iHeight, 720);
    LVideoFrame frame;
    LImageBuffer picture;
    Regions(picture);
    frame.SetFrame(picture.imf, 0);
    LImageBufferCopy(frame.imb, picture);
    ASSERT_TRUE(edited->WriteFrame(frame));
    ASSERT_EQ(record->written.size(), 1u);
    if (type == 0) ExpectLetterbox(record->last);
    else ExpectCrop(record->last);
  }
}

TEST(ApplyEditOutputSettings, FrameRateChangeOnBothSides) {
  LVideoOutputSettings::tagEditOutput edit;
  edit.bChangeFramerate = true;
  edit.dFramerate = 10.0;
  std::vector<int> times;
  // One second at 30 frames a second, in whole milliseconds: 0, 33, 66, 100, 133 and so on. At 10
  // frames a second, ten should be left.
  for (int k = 0; k < 30; ++k) times.push_back(k * 1000 / 30);

  LProcessInterfaceVoid pi;
  LVideoSource input(new ScriptSource(Format(PF_B8G8R8A8, 8, 8), times));
  LVideoSource source = LApplyEditOutputSettings(input, edit);
  std::vector<int> read;
  LVideoFrame frame;
  while (source.ReadFrame(pi, frame, 100)) read.push_back(frame.iTime);

  auto* record = new RecordSink(Format(PF_B8G8R8A8, 8, 8));
  LVideoSink sink = LApplyEditOutputSettings(edit, LVideoSink(record));
  frame.SetFrame(Format(PF_B8G8R8A8, 8, 8), 0);
  // The same picture is written thirty times with only its time changed, so the rate stage can
  // choose by time alone.
  for (int t : times) {
    frame.iTime = t;
    sink->WriteFrame(frame);
  }
  std::vector<int> written;
  for (auto const& w : record->written) written.push_back(w.time);

  // Each 100 ms slot must hold exactly one frame. Slot 1 accepts 100, 133 or 166, so the test does
  // not fix which of the three inputs stands for the slot.
  for (auto const* got : {&read, &written}) {
    ASSERT_EQ(got->size(), 10u);
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_GE((*got)[i], static_cast<int>(i) * 100);
      EXPECT_LT((*got)[i], static_cast<int>(i + 1) * 100);
    }
  }
}

TEST(ApplyEditOutputSettings, AspectIsSquaredBeforeTheResize) {
  // 720 x 576 shown at 16:9 is 1024 x 576 in square pixels: no bars needed.
  LImageBuffer picture;
  stagetest::Paint(picture, Format(PF_B8G8R8A8, 720, 576), [](int, int) { return kGreen; });
  LVideoSource source(new ScriptSource(picture, {0}, LAspectRatio(16, 9)));
  LVideoSource edited = LApplyEditOutputSettings(source, Resize(0, 1024, 576));
  ASSERT_FALSE(edited->Error());
  // Once the pixels are square the aspect ratio must be gone, or a later stage would stretch the
  // picture a second time. Fitting the stored 720 x 576 instead would leave bars (1024 - 720) / 2
  // = 152 columns wide, which the samples at x = 0 and 1023 would hit.
  EXPECT_FALSE(edited->vf.ar.IsSet());
  LProcessInterfaceVoid pi;
  LVideoFrame frame;
  ASSERT_TRUE(edited.ReadFrame(pi, frame, 100));
  ASSERT_EQ(frame.imb.imf.iWidth, 1024);
  ASSERT_EQ(frame.imb.imf.iHeight, 576);
  for (int x : {0, 512, 1023}) EXPECT_TRUE(Near(PixelAt(frame.imb, x, 288), kGreen)) << x;
}

TEST(ApplyEditOutputSettings, NoEditKeepsTheElementAndErrorsGiveEmptyHandles) {
  LVideoOutputSettings::tagEditOutput none;
  LVideoSource source(new ScriptSource(Format(PF_B8G8R8A8, 8, 8), {0}));
  // Comparing the pointers shows that the very same element comes back, not a stage that merely
  // passes frames on.
  EXPECT_EQ(LApplyEditOutputSettings(source, none).Get(), source.Get());
  LVideoSink sink(new RecordSink(Format(PF_B8G8R8A8, 8, 8)));
  EXPECT_EQ(LApplyEditOutputSettings(none, sink).Get(), sink.Get());

  EXPECT_TRUE(LApplyEditOutputSettings(LVideoSource(), Resize(0, 640, 480))->Error());
  EXPECT_TRUE(LApplyEditOutputSettings(Resize(0, 640, 480), LVideoSink())->Error());
}

TEST(VideoConvert, ConvertBaseSetsFrameRateAndRefusesTypesWithoutWriter) {
  tavio_test::RecordingProcess process;
  std::string path = std::string(getenv("HOME")) + "/out.x";
  for (int type : {int{LVIDEO_OUTPUT_UNUSED7}, int{LVIDEO_OUTPUT_DPG}, int{LVIDEO_OUTPUT_HLS}, 99}) {
    SCOPED_TRACE(type);
    LVideoOutputSettings settings(type, "");
    // A rate of 0.0 means none was given. The format goes in by reference, and 30.0 is filled in
    // even though the call then fails.
    LVideoFormat format(Format(PF_B8G8R8A8, 64, 48), 0.0, LAspectRatio());
    LVideoSink video;
    LSoundSink sound;
    EXPECT_FALSE(
        LVideoConvert::ConvertBase(process, format, 44100, 2, path.c_str(), video, sound, settings, nullptr, nullptr));
    EXPECT_EQ(format.fps, 30.0);  // the caller sees the change
    EXPECT_TRUE(video->Error());
  }
  // A set rate is left alone.
  LVideoOutputSettings settings(LVIDEO_OUTPUT_DPG, "");
  LVideoFormat format(Format(PF_B8G8R8A8, 64, 48), 25.0, LAspectRatio());
  LVideoSink video;
  LSoundSink sound;
  LVideoConvert::ConvertBase(process, format, 0, 0, path.c_str(), video, sound, settings, nullptr, nullptr);
  EXPECT_EQ(format.fps, 25.0);
}

TEST(VideoConvert, JobWithUnknownModeFails) {
  tavio_test::RecordingProcess process;
  LVideoOutputSettings settings(LVIDEO_OUTPUT_HLS, "");
  LVideoFormat format(Format(PF_B8G8R8A8, 64, 48), 30.0, LAspectRatio());
  for (int mode : {int{LVIDEOCONVERT_MODE_SINKS}, 3, -1}) {
    LProcessDataVideoConvert job(format, 0, 0, "/nowhere/out.m3u8", settings, false);
    // The mode is overwritten after construction, so the three jobs differ in nothing else and
    // each must end with 2.
    job.iMode = mode;
    EXPECT_EQ(Process(process, job), 2);
  }
}

TEST(VideoConvert, DefaultSpeakerLayouts) {
  EXPECT_EQ(LSpeakerLayoutForChannels(1), LSpeakerLayoutMono);
  EXPECT_EQ(LSpeakerLayoutForChannels(2), LSpeakerLayoutStereo);
  EXPECT_EQ(LSpeakerLayoutForChannels(6), LSpeakerLayout5Point1Back);
  // With no channels there is no layout; the same -1 is passed to MatchSound below in place of a
  // layout.
  EXPECT_EQ(LSpeakerLayoutForChannels(0), -1);
}

// Drops the samples and only moves its position on. MatchSound needs it for the rate and channel
// count to aim at.
class CountSink : public LSoundSinkBase {
 public:
  CountSink(int rate, int channels) : LSoundSinkBase(rate, static_cast<uint8_t>(channels)) {}
  void Write(int const*, int frames) override { AddPosition(frames); }
};

// Walks from the outermost stage towards the source through each stage's input, and stops at the
// first element that is not an LSoundProcessBase. The pointers are borrowed, so the chain must
// outlive the call.
bool HasStage(LSoundSource const& chain, bool (*is)(LSoundSourceBase*)) {
  for (LSoundSourceBase* p = chain.Get(); p;) {
    if (is(p)) return true;
    auto* stage = dynamic_cast<LSoundProcessBase*>(p);
    p = stage ? stage->input.Get() : nullptr;
  }
  return false;
}

TEST(VideoConvert, SoundIsMatchedToTheSink) {
  struct Case {
    int inRate, inChannels, outRate, outChannels;
    // Whether a mixing stage is expected: true where the channel counts differ, false where only
    // the rate changes or nothing does.
    bool mix;
  };
  auto isMix = [](LSoundSourceBase* p) { return dynamic_cast<LPRSurroundSoundMixBase*>(p) != nullptr; };
  for (Case c : {Case{44100, 2, 48000, 1, true}, Case{48000, 1, 48000, 2, true}, Case{44100, 2, 48000, 2, false},
                 Case{48000, 2, 48000, 2, false}}) {
    SCOPED_TRACE(testing::Message() << c.inRate << "/" << c.inChannels << " -> " << c.outRate << "/" << c.outChannels);
    // Full scale both ways: the limiter must bring it under its ceiling.
    auto fullScale = [](int32_t f, int) { return (f & 1) ? LSOUND_FULL_SCALE : -LSOUND_FULL_SCALE; };
    LSoundSource original =
        MakeFuncSource(c.inRate, static_cast<uint8_t>(c.inChannels), c.inRate, fullScale);
    // MatchSound replaces the handle it is given, so the unwrapped source is kept aside to compare
    // with the end of the chain.
    LSoundSource sound = original;
    CountSink sink(c.outRate, c.outChannels);
    LVideoConvert::MatchSound(sound, sink, static_cast<LSpeakerLayout>(-1));
    EXPECT_EQ(sound->iRate, c.outRate);
    EXPECT_EQ(sound->nChannels, c.outChannels);
    EXPECT_EQ(HasStage(sound, isMix), c.mix);
    if (c.inRate == c.outRate && !c.mix) {
      // Only the limiter in front of the source.
      auto* limiter = dynamic_cast<LSoundProcessBase*>(sound.Get());
      ASSERT_NE(limiter, nullptr);
      EXPECT_EQ(limiter->input.Get(), original.Get());
      std::vector<int> out = ReadAll(sound, 4096, {4096});
      // ASSERT ends the test at the first sample over the ceiling, where EXPECT could report
      // thousands.
      for (int v : out) ASSERT_LE(std::abs(v), 0x7FFF0);
    }
  }
}

}  // namespace

}  // namespace encode_videoconvert_test
