// The PCX, PNM, PSD, Sun raster and WBMP codecs over file streams: the same bytes
// as over memory, and the same picture back.
#include <gtest/gtest.h>

#include "tests/image/imagefile_helpers.h"

namespace image_codecfiles_test {

using namespace imgtest;

TEST(CodecFiles, FileAndMemoryStreamsAgree) {
  const struct {
    const char* ext;
    int codec;
    LImage::Encoding encoding;
    int bpp;
  } cases[] = {{".pcx", 5, LImage::PCX, 24}, {".ppm", 7, LImage::PNM, 24}, {".psd", 8, LImage::PSD, 24},
               {".ras", 9, LImage::RAS, 24}, {".wbmp", 25, LImage::WBMP, 2}};
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 33, 9);
  {
    // Black and white, so the dithering writer keeps every pixel too.
    LImageIterator it(img, OrderTL());
    for (int i = 0; it.IsInside(); it.Advance(), ++i)
      it.Write(i % 3 ? LPixelColour(0, 0, 0, 255) : LPixelColour(255, 255, 255, 255));
  }
  for (const auto& c : cases) {
    const std::string path = TestFolder() + "/picture" + c.ext;
    ASSERT_TRUE(LImage::Save(img, path.c_str(), LImageEncodeSettings(), 3000)) << c.ext;
    std::vector<unsigned char> memory;
    ASSERT_EQ(SaveBytes(img, c.codec, memory), 0);
    EXPECT_EQ(ReadBytes(path), memory) << c.ext;
    LImageBuffer fromFile, fromMemory;
    EXPECT_EQ(LImage::Load(fromFile, path.c_str(), 3000), c.bpp) << c.ext;
    EXPECT_EQ(LImage::Load(fromMemory, memory.data(), memory.size(), c.encoding), c.bpp) << c.ext;
    EXPECT_EQ(Pixels(fromFile), Pixels(img)) << c.ext;
    EXPECT_EQ(Pixels(fromMemory), Pixels(img)) << c.ext;
    // A cut file fails through the file front end as well.
    std::vector<unsigned char> cut(memory.begin(), memory.begin() + memory.size() / 2);
    WriteBytes(path, cut);
    LImageBuffer broken;
    EXPECT_EQ(LImage::Load(broken, path.c_str(), 3000), 0) << c.ext;
  }
}

}  // namespace image_codecfiles_test
