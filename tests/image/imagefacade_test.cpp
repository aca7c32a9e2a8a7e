// The image facade: codec choice, file front ends, memory forms, copy, resize, draw.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "image/image.h"
#include "tests/image/imagefile_helpers.h"

namespace image_imagefacade_test {

using namespace imgtest;

namespace {
// Chooses by name alone, so the paths need not exist. The result is -1 when the extension has no
// codec.
int CodecOf(const char* path) {
  LImageCodec c;
  c.InitFromFilePath(path);
  return c.iCodec;
}

// Returns the names as a set, so the order of readdir does not matter. A folder that cannot be
// opened gives an empty set, the same as one without entries.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.insert(e->d_name);
  closedir(d);
  return out;
}

// Refuses every codec for loading and saving alike, which separates a veto from a decoding error.
struct DenyAll : LImageCodecVetoer {
  bool AllowCodec(int, LImageIOType) override { return false; }
};
}  // namespace

TEST(ImageFacade, CodecTablesAndSettings) {
  // The cases show that letter case is ignored and that a dot in a folder name, as in /a.b/name,
  // does not count as an extension.
  struct {
    const char* path;
    int codec;
  } cases[] = {{"/a/b.JPG", 3}, {"x.jpeg", 3}, {"y.TIF", 24}, {"z.gif", -1}, {"z.jpe", -1},
               {"/a.b/name", -1}, {"p.Cr2", 11}, {"q.wbmp", 25}, {"r.tga", 23}, {"s.sr2", 22}};
  for (auto& c : cases) EXPECT_EQ(CodecOf(c.path), c.codec) << c.path;
  EXPECT_TRUE(LImage::IsLoadableImageName("a.nef"));
  EXPECT_TRUE(LImage::IsLoadableImageName("a.dng"));
  EXPECT_TRUE(LImage::IsLoadableImageName("a.wbmp"));
  EXPECT_FALSE(LImage::IsLoadableImageName("a.gif"));
  EXPECT_FALSE(LImage::IsLoadableImageName("a.mov"));
  // Loading and saving are answered separately: codec 10 can be loaded but not saved.
  EXPECT_FALSE(LImageCodec(10).IsImplemented(LImageIOTypeSave));
  EXPECT_TRUE(LImageCodec(10).IsImplemented(LImageIOTypeLoad));
  // 25 is the highest codec number in the path table above, so 26 tests the first number past it.
  EXPECT_FALSE(LImageCodec(26).IsImplemented(LImageIOTypeLoad));
  EXPECT_FALSE(LImageCodec(0).IsImplemented(static_cast<LImageIOType>(1)));
  // The index is the Encoding value and the entry its codec number. Encoding 2 has no codec, and
  // the values just outside the table, 11 and -1, must give -1 as well.
  const int expected[11] = {3, 0, -1, 5, 6, 7, 8, 9, 23, 24, 25};
  for (int e = 0; e < 11; ++e) EXPECT_EQ(LImageGetCodecFromEncoding(static_cast<LImage::Encoding>(e)), expected[e]);
  EXPECT_EQ(LImageGetCodecFromEncoding(static_cast<LImage::Encoding>(11)), -1);
  EXPECT_EQ(LImageGetCodecFromEncoding(static_cast<LImage::Encoding>(-1)), -1);
  // Values above 100 are cut to 100 and 0 is kept, but a negative value becomes 100, not 0.
  LCODEC_JPEG_EncodeSettings q;
  q.SetQuality(150);
  EXPECT_EQ(q.GetQuality(), 100);
  q.SetQuality(0);
  EXPECT_EQ(q.GetQuality(), 0);
  q.SetQuality(-5);
  EXPECT_EQ(q.GetQuality(), 100);
}

TEST(ImageFacade, LoadErrors) {
  const std::string dir = TestFolder();
  LImageBuffer b;
  // One recorder serves all the jobs. Its error holds only the last text set, so each job's text
  // is checked before the next job runs, while the statuses pile up.
  RecordingProcess pi;
  // The extension is a known one, so the absent file is the only reason for this failure.
  LProcessImageLoadFile missing((dir + "/none.png").c_str(), 3000, nullptr, b);
  EXPECT_EQ(Process(pi, missing), 2);
  EXPECT_EQ(pi.error, "The file could not be found.");

  WriteBytes(dir + "/a.gif", {'G', 'I', 'F'});
  LProcessImageLoadFile gif((dir + "/a.gif").c_str(), 3000, nullptr, b);
  EXPECT_EQ(Process(pi, gif), 2);
  EXPECT_EQ(pi.error, "The file type is not recognized.");

  // Two bytes are enough to pass the check by name but not to decode. The same file therefore
  // gives the veto text with DenyAll and the loading text without it.
  WriteBytes(dir + "/a.bmp", {'B', 'M'});
  DenyAll deny;
  LProcessImageLoadFile vetoed((dir + "/a.bmp").c_str(), 3000, &deny, b);
  EXPECT_EQ(Process(pi, vetoed), 2);
  EXPECT_EQ(pi.error, "The file format is not supported.");

  LProcessImageLoadFile bad((dir + "/a.bmp").c_str(), 3000, nullptr, b);
  EXPECT_EQ(Process(pi, bad), 2);
  EXPECT_EQ(pi.error, "The image could not be loaded.");
  EXPECT_NE(std::find(pi.statuses.begin(), pi.statuses.end(), "Loading a.bmp"), pi.statuses.end());
  // The static form reports no text; it returns the bits per pixel, or 0 on failure.
  EXPECT_EQ(LImage::Load(b, (dir + "/a.bmp").c_str(), 3000), 0);
}

TEST(ImageFacade, SaveFailuresLeaveTargetAndNoTemporaryFile) {
  const std::string dir = TestFolder() + "/out";
  // The folder must be new, because the checks below compare its complete contents.
  ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 4, 3);
  FillPattern(img);
  LImageEncodeSettings settings;

  // Raw codecs have no writer: 2 without a text.
  WriteBytes(dir + "/a.dng", {1, 2, 3});
  // The recorder is fresh here, so an empty error proves that the first job set no text. After the
  // GIF job below it would prove nothing.
  RecordingProcess pi;
  LProcessImageSaveFile dng(img, (dir + "/a.dng").c_str(), settings, 3000, nullptr);
  EXPECT_EQ(Process(pi, dng), 2);
  EXPECT_EQ(pi.error, "");
  EXPECT_EQ(ReadBytes(dir + "/a.dng"), (std::vector<unsigned char>{1, 2, 3}));

  LProcessImageSaveFile gif(img, (dir + "/a.gif").c_str(), settings, 3000, nullptr);
  EXPECT_EQ(Process(pi, gif), 2);
  EXPECT_EQ(pi.error, "The file type is not recognized.");

  // A picture the PNG writer cannot take: the codec fails.
  LImageBuffer yuv;
  MakePicture(yuv, PF_YUYV422, 4, 2);
  // A one-byte file stands at the target path, so that a writer touching it before the failure
  // would be noticed.
  WriteBytes(dir + "/b.png", {9});
  LProcessImageSaveFile png(yuv, (dir + "/b.png").c_str(), settings, 3000, nullptr);
  EXPECT_EQ(Process(pi, png), 2);
  EXPECT_EQ(pi.error, "The image could not be saved");
  EXPECT_EQ(ReadBytes(dir + "/b.png"), (std::vector<unsigned char>{9}));

  // This setting makes the BMP writer fail on the 32-bit picture. It is set back to 0 before the
  // good save.
  settings.bmp.iPixelFormat = 2;
  EXPECT_FALSE(LImage::Save(img, (dir + "/c.bmp").c_str(), settings, 3000));
  // Neither the refused GIF nor the failed BMP may appear, nor any temporary name.
  EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"a.dng", "b.png"}));

  // A good save replaces the target whole and leaves nothing else behind.
  settings.bmp.iPixelFormat = 0;
  EXPECT_TRUE(LImage::Save(img, (dir + "/b.png").c_str(), settings, 3000));
  EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"a.dng", "b.png"}));
  LImageBuffer back;
  // 32 bits per pixel means that the alpha channel came back too, so the next check compares alpha
  // as well.
  EXPECT_EQ(LImage::Load(back, (dir + "/b.png").c_str(), 3000), 32);
  EXPECT_EQ(MaxDiff(Pixels(back), Pixels(img), true), 0);
  // Passes when the cache folder is empty and also when it does not exist.
  EXPECT_TRUE(FolderEntries(TestFolder() + "/.cache").empty());
}

TEST(ImageFacade, MemoryForms) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 5, 4);
  FillPattern(img);
  LSizedArray<unsigned char> out;
  // The array starts with a byte of old content. Save must replace it and not append, so the
  // signature is expected at index 0.
  out.SetArrayCapacity(3);
  out.p[0] = 7;
  out.Size = 1;
  // GIF pictures are written into memory for the animated-GIF writer.
  LImage::Save(img, out, LImage::GIF);
  // The GIF header and logical screen descriptor alone take 6 + 7 = 13 bytes.
  ASSERT_GT(out.Size, 13u);
  EXPECT_EQ(memcmp(out.p, "GIF87a", 6), 0);
  EXPECT_EQ(out.p[out.Size - 1], ';');
  LImage::Save(img, out, LImage::PNG);
  ASSERT_GT(out.Size, 8u);
  // The hex escape ends at P, which is not a hex digit, so these are four separate bytes.
  EXPECT_EQ(memcmp(out.p, "\x89PNG", 4), 0);
  LImageBuffer back;
  EXPECT_EQ(LImage::Load(back, out.p, out.Size, LImage::PNG), 24);
  EXPECT_EQ(MaxDiff(Pixels(back), Pixels(img), false), 0);
  // The encoding argument decides, not the content: the array still holds the PNG that has just
  // loaded, yet asking for GIF gives 0.
  EXPECT_EQ(LImage::Load(back, out.p, out.Size, LImage::GIF), 0);
  EXPECT_EQ(LImage::LoadResource(back, 5, LImage::GIF), 0);
  EXPECT_EQ(LImage::LoadResource(back, 987654, LImage::PNG), 0);
}

// Every writable format, several pixel formats, sizes and row orders.
TEST(ImageFacade, RoundTripsThroughEveryWritableFormat) {
  // One row per extension; tolerance is the largest channel difference accepted after saving and
  // loading.
  struct Format {
    const char* ext;
    bool alpha;     // keeps alpha of a 32-bit picture
    int tolerance;  // lossy codecs
    bool anyFormat;  // own codecs read every RGB format through the iterators
  } formats[] = {{".bmp", false, 0, true},  {".tga", true, 0, true},   {".png", true, 0, false},
                 {".tif", true, 0, false},  {".jp2", true, 0, false},  {".jpg", false, 12, false}};
  const pixelformat_t pfs[] = {PF_B8G8R8A8, PF_B8G8R8, PF_B5G6R5, PF_B5G5R5X1};
  const int sizes[][2] = {{1, 1}, {7, 5}, {33, 17}};
  LImageEncodeSettings settings;
  // Needed for the zero tolerance of .jp2 in the table above.
  settings.jpeg2000.iMode = 0;  // lossless
  int n = 0;
  for (const Format& f : formats)
    for (pixelformat_t pf : pfs)
      for (auto& s : sizes)
        for (int layout = 0; layout < 3; ++layout) {
          // Layout 0 is top-down with the default stride, 1 is bottom-up, and 2 adds 12 bytes of
          // padding to each row.
          LImageBuffer img;
          MakePicture(img, pf, s[0], s[1], layout == 1, layout == 2 ? 12 : 0);
          if (f.tolerance) {
            // Lossy: a smooth picture.
            LImageIterator it(img, OrderTL());
            // The largest picture, 33 x 17, reaches 32 x 5 = 160 and 16 x 7 = 112, so the
            // gradients never wrap around in 8 bits and no hard edge disturbs the lossy codec.
            for (int i = 0; it.IsInside(); it.Advance(), ++i)
              it.Write(LPixelColour(static_cast<uint8_t>(i % s[0] * 5), static_cast<uint8_t>(i / s[0] * 7), 128, 255));
          } else {
            // Alpha varies only where both the pixel format and the file format keep it; elsewhere
            // it is 255.
            FillPattern(img, pf == PF_B8G8R8A8 && f.alpha);
          }
          // The counter gives each combination its own file, so a load cannot pick up the result
          // of an earlier round.
          const std::string path = TestFolder() + "/rt" + std::to_string(n++) + f.ext;
          // Only PF_B5G6R5 can be refused, and only by the formats without anyFormat. For those
          // the save itself must report false.
          const bool writable = f.anyFormat || pf == PF_B8G8R8A8 || pf == PF_B8G8R8 || pf == PF_B5G5R5X1;
          ASSERT_EQ(LImage::Save(img, path.c_str(), settings, 3000), writable) << path;
          if (!writable) continue;
          LImageBuffer back;
          ASSERT_GT(LImage::Load(back, path.c_str(), 3000), 0) << path;
          ASSERT_EQ(back.imf.iWidth, s[0]);
          ASSERT_EQ(back.imf.iHeight, s[1]);
          const int tolerance = f.tolerance;
          // Both sides are read through the iterators, so the loss from storing 5 or 6 bits per
          // channel is already in img and lossless formats can demand 0 for 16-bit pictures too.
          EXPECT_LE(MaxDiff(Pixels(back), Pixels(img), pf == PF_B8G8R8A8 && f.alpha), tolerance)
              << path << " pf " << pf << " layout " << layout;
        }
}

TEST(ImageFacade, CopyClipsToBothPictures) {
  LImageBuffer src, dst;
  MakePicture(src, PF_B8G8R8, 10, 10);
  FillPattern(src);
  MakePicture(dst, PF_B8G8R8A8, 10, 10, true);
  memset(dst.GetData(), 0, dst.imf.CalculateBufferSize());
  // The destination corner (-5, -5) cuts off five columns and rows and moves the source start
  // along by as much. Source pixel (5, 5) lands on (0, 0), and a 5 x 5 block remains.
  EXPECT_EQ(LImage::Copy(src, dst, -5, -5, 0, 0, 10, 10), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      LPixelColour got = PixelAt(dst, x, y);
      if (x < 5 && y < 5)
        EXPECT_EQ(got, PatternAt(x + 5, y + 5, false)) << x << "," << y;
      else
        EXPECT_EQ(got, LPixelColour(0, 0, 0, 0)) << x << "," << y;
    }
  // Entirely right of the source: nothing, still 0.
  const std::vector<LPixelColour> before = Pixels(dst);
  // Source column 11 lies past the width of 10, so the clipped width is not positive.
  EXPECT_EQ(LImage::Copy(src, dst, 0, 0, 11, 0, 5, 5), 0);
  EXPECT_EQ(Pixels(dst), before);

  // 32-bit to 32-bit with padded source rows and a bottom-up destination.
  LImageBuffer wide, up;
  // Rows are 6 x 4 + 40 = 64 bytes apart here but not in the destination, so one block copy of the
  // whole picture would go wrong.
  MakePicture(wide, PF_B8G8R8A8, 6, 4, false, 40);
  FillPattern(wide, true);
  MakePicture(up, PF_B8G8R8A8, 6, 4, true);
  LImage::Copy(wide, up, 0, 0, 0, 0, 6, 4);
  EXPECT_EQ(Pixels(up), Pixels(wide));
}

TEST(ImageFacade, ResizeKeepsAspect) {
  // Source size, box and expected result. 400 x 100 in a 50 x 50 box gives a height of 12.5, cut
  // to 12. For 1000 x 1 the height would fall to 0, and the expected result is the source size.
  struct {
    int sw, sh, bw, bh, w, h;
  } cases[] = {{400, 100, 50, 50, 50, 12}, {640, 480, 320, 320, 320, 240}, {1000, 1, 10, 10, 1000, 1},
               {1, 1000, 10, 10, 1, 1000}};
  for (auto& c : cases) {
    LImageBuffer src, dst;
    LImage::New(src, c.sw, c.sh, PF_B8G8R8);
    src.Clear(LPixelColour(1, 2, 3, 255));
    EXPECT_EQ(LImage::Resize(src, dst, c.bw, c.bh, true, LImage::ResizeNearest), 0);
    EXPECT_EQ(dst.imf.iWidth, c.w);
    EXPECT_EQ(dst.imf.iHeight, c.h);
  }
  LImageBuffer src, dst;
  MakePicture(src, PF_B8G8R8A8, 8, 8);
  src.Clear(LPixelColour(10, 20, 30, 255));
  src.imf.HorizontalResolution = 2835;
  // A block half outside the source scales what lies inside; nothing stale comes along.
  for (LImage::ResizeFilter filter : {LImage::ResizeNearest, LImage::ResizeBilinear}) {
    // The 8 x 8 block starts at (4, 4) of an 8 x 8 picture, so only its upper left quarter has
    // source pixels.
    EXPECT_EQ(LImage::Resize(src, dst, 4, 4, 8, 8, 4, 4, false, filter), 0);
    ASSERT_TRUE(dst.IsValid());
    EXPECT_EQ(dst.imf.HorizontalResolution, 2835u);
    EXPECT_EQ(PixelAt(dst, 0, 0), LPixelColour(10, 20, 30, 255));
  }
  // A zero width is not reported as an error, but the valid picture left in dst by the loop above
  // must be gone.
  EXPECT_EQ(LImage::Resize(src, dst, 0, 5, false, LImage::ResizeNearest), 0);
  EXPECT_FALSE(dst.IsValid());
}

namespace {
// Copies the pixels during the call, so the tests do not depend on how long the passed image
// lives.
struct RecordingContext : LImageDrawContext {
  std::vector<LPixelColour> pixels;
  int x = 0, y = 0, calls = 0;
  bool opaque = false;
  float alpha = 0;
  void DrawImage(const LImageBuffer& image, int px, int py, bool op, float a) override {
    ++calls;
    x = px;
    y = py;
    opaque = op;
    alpha = a;
    pixels = Pixels(image);
  }
};
}  // namespace

TEST(ImageFacade, DrawHandsOverUprightPictures) {
  for (pixelformat_t pf : {PF_B8G8R8A8, PF_B8G8R8, PF_B5G5R5X1})
    for (int layout = 0; layout < 3; ++layout) {
      LImageBuffer img;
      MakePicture(img, pf, 5, 3, layout == 1, layout == 2 ? 36 : 0);
      FillPattern(img, true);
      RecordingContext ctx;
      // AlphaDraw must pass the pixels' own alpha on unchanged and hand over the factor 0.5
      // separately.
      LImage::AlphaDraw(&ctx, img, 3, 4, 0.5);
      ASSERT_EQ(ctx.calls, 1);
      EXPECT_EQ(ctx.x, 3);
      EXPECT_FLOAT_EQ(ctx.alpha, 0.5f);
      EXPECT_EQ(MaxDiff(ctx.pixels, Pixels(img), true), 0) << pf << " " << layout;
      // The same picture through Draw must arrive fully opaque, although its pattern was filled
      // with varying alpha.
      LImage::Draw(&ctx, img, 0, 0);
      for (const LPixelColour& c : ctx.pixels) EXPECT_EQ(c.alpha, 255);
    }
  LImageBuffer yuv;
  // A 5-6-5 picture is not handed to the context, and a null context must be tolerated, so the
  // call count stays 0.
  MakePicture(yuv, PF_B5G6R5, 4, 4);
  RecordingContext ctx;
  LImage::Draw(&ctx, yuv, 0, 0);
  LImage::Draw(nullptr, yuv, 0, 0);
  EXPECT_EQ(ctx.calls, 0);
}

}  // namespace image_imagefacade_test
