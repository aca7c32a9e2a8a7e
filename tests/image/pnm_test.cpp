// PNM: the six forms on load and save, sample scaling, headers with comments, damaged files.
#include <gtest/gtest.h>

#include <string>

#include "image/pnm.h"
#include "tests/image/imagefile_helpers.h"

namespace image_pnm_test {

using namespace imgtest;

namespace {
constexpr int kPNM = 7;

std::vector<unsigned char> Text(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

LImageEncodeSettings TypeSettings(int type) {
  LImageEncodeSettings s;
  s.pnm.iFileType = type;
  return s;
}
}  // namespace

TEST(PnmCodec, HandMadeFiles) {
  LImageBuffer img;
  int bpp = 0;
  std::vector<unsigned char> ppm = Text("P6\n2 1\n255\n");
  for (unsigned v : {10, 20, 30, 40, 50, 60}) ppm.push_back(static_cast<unsigned char>(v));
  ASSERT_EQ(LoadBytes(ppm, kPNM, img, &bpp), 0);
  EXPECT_EQ(bpp, 24);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(30, 20, 10, 255));
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(60, 50, 40, 255));
  // Scaling by maxval; a comment between width and height.
  ASSERT_EQ(LoadBytes(Text("P2 2 # two\n1 15 15 7"), kPNM, img, &bpp), 0);
  EXPECT_EQ(bpp, 8);
  EXPECT_EQ(PixelAt(img, 0, 0).red, 255);
  EXPECT_EQ(PixelAt(img, 1, 0).red, 119);
  std::vector<unsigned char> wide = Text("P5 1 1 1000\n");
  wide.push_back(0x03);
  wide.push_back(0xE8);
  ASSERT_EQ(LoadBytes(wide, kPNM, img, &bpp), 0);
  EXPECT_EQ(bpp, 16);
  EXPECT_EQ(PixelAt(img, 0, 0).green, 255);
  std::vector<unsigned char> wide6 = Text("P6 1 1 65535\n");
  for (unsigned v : {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}) wide6.push_back(static_cast<unsigned char>(v));
  ASSERT_EQ(LoadBytes(wide6, kPNM, img, &bpp), 0);
  EXPECT_EQ(bpp, 48);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(0, 127, 255, 255));
  // P1 without separators; P3 with comments between samples.
  ASSERT_EQ(LoadBytes(Text("P1 4 1 0101"), kPNM, img, &bpp), 0);
  EXPECT_EQ(bpp, 1);
  EXPECT_EQ(PixelAt(img, 0, 0).red, 255);
  EXPECT_EQ(PixelAt(img, 1, 0).red, 0);
  EXPECT_EQ(PixelAt(img, 3, 0).red, 0);
  ASSERT_EQ(LoadBytes(Text("P3 1 1 255 1 #c\n 2 3 # trailing comment without end"), kPNM, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0), LPixelColour(3, 2, 1, 255));
  // P4 of width 10: two bytes a row, the last six bits ignored.
  std::vector<unsigned char> p4 = Text("P4 10 2\n");
  for (unsigned v : {0x80, 0x7F, 0x00, 0x40}) p4.push_back(static_cast<unsigned char>(v));
  ASSERT_EQ(LoadBytes(p4, kPNM, img), 0);
  EXPECT_EQ(PixelAt(img, 0, 0).red, 0);
  EXPECT_EQ(PixelAt(img, 1, 0).red, 255);
  EXPECT_EQ(PixelAt(img, 8, 0).red, 255);
  EXPECT_EQ(PixelAt(img, 9, 0).red, 0);
  EXPECT_EQ(PixelAt(img, 8, 1).red, 255);
  EXPECT_EQ(PixelAt(img, 9, 1).red, 0);
}

TEST(PnmCodec, RefusedFiles) {
  const char* bad[] = {
      "P5 1 1 255#x",           // raw: the byte after maxval must be white space
      "P2 1 1 0 0",             // maxval 0 would divide by zero
      "P2 1 1 65536 0",         // maxval above 16 bits
      "P7 1 1 255 0",           // unknown type
      "Q2 1 1 255 0",           // not "P"
      "P1 2 1 02",              // PBM digit other than 0 or 1
      "P2 2 1 255 7",           // one sample short
      "P3 1 1 255 1 2",         // one channel short
      "P2 0 1 255 ",            // no pixels
      "P2 99999999999 1 255 0",  // beyond 32 bits
      "P2 1",                   // no height
      "P2 1 1 #unended",        // comment cut off before maxval
  };
  for (const char* text : bad) {
    LImageBuffer img;
    RecordingProcess rec;
    EXPECT_EQ(LoadBytes(Text(text), kPNM, img, nullptr, &rec), 2) << text;
    EXPECT_EQ(rec.error, "The image could not be loaded.") << text;
  }
  LImageBuffer img;
  std::vector<unsigned char> cut = Text("P6 2 1 255\n");
  cut.insert(cut.end(), 5, 9);
  EXPECT_EQ(LoadBytes(cut, kPNM, img), 2);
}

TEST(PnmCodec, WriterForms) {
  LImageBuffer img, back;
  MakePicture(img, PF_B8G8R8, 9, 2);
  {
    LImageIterator it(img, OrderTL());
    for (int i = 0; it.IsInside(); it.Advance(), ++i) it.Write(i % 2 ? LPixelColour(0, 0, 0, 255) : LPixelColour(200, 200, 200, 255));
  }
  std::vector<unsigned char> file;
  ASSERT_EQ(SaveBytes(img, kPNM, file), 0);
  const std::string head = "P6\n9 2\n255\n";
  ASSERT_EQ(file.size(), head.size() + 9 * 2 * 3);
  EXPECT_EQ(std::string(file.begin(), file.begin() + head.size()), head);
  // P1: one text line per row; dark pixels are "1".
  ASSERT_EQ(SaveBytes(img, kPNM, file, TypeSettings(0)), 0);
  EXPECT_EQ(std::string(file.begin(), file.end()), "P1\n9 2\n0 1 0 1 0 1 0 1 0\n1 0 1 0 1 0 1 0 1\n");
  // P4: a 9-pixel row in two bytes.
  ASSERT_EQ(SaveBytes(img, kPNM, file, TypeSettings(3)), 0);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "P4\n9 2\n");
  ASSERT_EQ(file.size(), 7u + 4);
  EXPECT_EQ(file[7], 0x55);
  EXPECT_EQ(file[8], 0x00);
  EXPECT_EQ(file[9], 0xAA);
  EXPECT_EQ(file[10], 0x80);
  // P2: grey text with a maxval line.
  ASSERT_EQ(SaveBytes(img, kPNM, file, TypeSettings(1)), 0);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 17), "P2\n9 2\n255\n200 0 ");
  EXPECT_EQ(SaveBytes(img, kPNM, file, TypeSettings(6)), 2);
  EXPECT_EQ(SaveBytes(img, kPNM, file, TypeSettings(-1)), 2);
}

TEST(PnmCodec, RoundTripEveryType) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5A1, PF_B5G5R5X1}) {
    LImageBuffer img;
    MakePicture(img, pf, 11, 4, true, 8);
    FillPattern(img);
    for (int type = 0; type < 6; ++type) {
      std::vector<unsigned char> file;
      ASSERT_EQ(SaveBytes(img, kPNM, file, TypeSettings(type)), 0);
      LImageBuffer back;
      ASSERT_EQ(LoadBytes(file, kPNM, back), 0) << type;
      std::vector<LPixelColour> want = Pixels(img);
      LImageBuffer grey;
      if (type % 3 != 2) {
        // What the writer stores: the grey of each pixel, or black and white around the threshold.
        for (LPixelColour& c : want) {
          uint8_t g = static_cast<uint8_t>((76 * c.red + 155 * c.green + 25 * c.blue) >> 8);
          if (type % 3 == 0) g = g < 32 ? 0 : 255;
          c = LPixelColour(g, g, g, 255);
        }
      }
      // 16-bit formats grey through their own precision.
      int tolerance = (type % 3 == 1 && pf >= PF_B5G6R5) ? 8 : 0;
      if (type % 3 == 0 && pf >= PF_B5G6R5) continue;
      EXPECT_LE(MaxDiff(Pixels(back), want, false), tolerance) << pf << " " << type;
    }
  }
}

TEST(PnmCodec, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 7, 5);
  FillPattern(img);
  for (int type : {1, 2, 3, 5}) {
    std::vector<unsigned char> file;
    ASSERT_EQ(SaveBytes(img, kPNM, file, TypeSettings(type)), 0);
    TortureLoad(file, kPNM, type < 3 ? 3 : 1);
  }
  TortureLoad(Text("P5 # c\n2 2 1000\n\x01\x02\x03\x04\x05\x06\x07\x08"), kPNM);
}

}  // namespace image_pnm_test
