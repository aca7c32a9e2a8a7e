#include <gtest/gtest.h>

#include <vector>

#include "video/dvcapture.h"

namespace video_dvcapture_test {

namespace {

class FixedClock : public LSyncClockBase {
 public:
  explicit FixedClock(int32_t t) : time(t) {}
  int32_t GetTime() const override { return time; }
  int32_t time;
};

LVideoFormat SmallFormat() {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = 4;
  f.iHeight = 2;
  f.SetDefaultAlignment();
  return LVideoFormat(f, 25, LAspectRatio());
}

}  // namespace

// A picture that arrived on the preview clock is not read after the capture
// clock took over: the times read never run backwards.
TEST(DVCapturerVideoSource, PictureOfTheOldClockIsNotReadAfterTheSwitch) {
  LDVCapturerVideoSourceBase source(0, SmallFormat());
  std::vector<unsigned char> pixels(4 * 2 * 4, 0x80);
  const unsigned long bgra = CPWRFourCC('B', 'G', 'R', 'A');
  FixedClock preview(5000);
  FixedClock capture(7);
  LProcessInterfaceVoid none;
  LVideoFrame frame;
  ASSERT_TRUE(source.StartCapture(preview));
  source.OnVideo(pixels.data(), bgra, 4, 2, 16);
  ASSERT_TRUE(source.StartCapture(capture));
  EXPECT_FALSE(source.ReadFrame(none, frame, 0));
  source.OnVideo(pixels.data(), bgra, 4, 2, 16);
  ASSERT_TRUE(source.ReadFrame(none, frame, 0));
  EXPECT_EQ(frame.iTime, 7);
}

}  // namespace video_dvcapture_test
