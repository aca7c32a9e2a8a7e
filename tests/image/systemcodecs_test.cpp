// The system codecs: files made here with the libraries themselves, options,
// resolutions, and damaged files.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>

#include "image/systemcodecs.h"
#include "tests/image/imagefile_helpers.h"

namespace image_systemcodecs_test {

using namespace imgtest;

namespace {
// libpng hands over the file in pieces, in order. The pointer given to png_set_write_fn comes back
// through png_get_io_ptr, so the vector must outlive the writer.
void PngWrite(png_structp png, png_bytep d, png_size_t n) {
  auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  v->insert(v->end(), d, d + n);
}
// Nothing is buffered here, but the function is still needed: given a null flush function, libpng
// falls back on its own, which treats the pointer as a FILE.
void PngFlush(png_structp) {}

// A 16-bit grey-and-alpha PNG of 3 x 2 written by libpng directly.
std::vector<unsigned char> GreyAlphaPng16() {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, 3, 2, 16, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  unsigned char rows[2][12];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // A pixel takes four bytes, grey then alpha, each with the high byte first. Pixel (2, 1)
      // gets grey 40 * (2 + 3) = 200 and alpha 255 - 40 = 215, which the reading test expects. The
      // low bytes 0x11 and 0x22 must vanish in the reduction to 8 bits.
      unsigned char* p = rows[y] + 4 * x;
      p[0] = static_cast<unsigned char>(40 * (x + 3 * y));
      p[1] = 0x11;
      p[2] = static_cast<unsigned char>(255 - 20 * x);
      p[3] = 0x22;
    }
  png_bytep pointers[2] = {rows[0], rows[1]};
  // Adam7 goes over the picture in several passes. png_write_image makes them all, which is why it
  // needs every row at once.
  png_write_image(png, pointers);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A palette PNG with one transparent entry.
std::vector<unsigned char> PalettePng() {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  png_set_PLTE(png, info, palette, 2);
  // The list covers only entry 0, red, and makes it fully transparent. Entries beyond its end
  // count as opaque, so blue keeps alpha 255.
  png_byte trans[1] = {0};
  png_set_tRNS(png, info, trans, 1, nullptr);
  png_write_info(png, info);
  unsigned char row[2] = {0, 1};
  png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A grey JPEG written by libjpeg directly.
std::vector<unsigned char> GreyJpeg() {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates the memory itself and may move it as the file
  // grows. Pointer and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on the input colour space, so that has to be set first, and the quality
  // after them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  unsigned char row[16];
  memset(row, 128, sizeof row);
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<unsigned char> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  // Destroying the compressor does not release the output buffer; it belongs to the caller and is
  // freed once copied.
  free(buffer);
  return out;
}

// A bottom-left-origin 8-bit grey TIFF written by libtiff into a file.
std::vector<unsigned char> GreyTiff(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // With this origin, scanline 0 is the bottom row. A reader must therefore show {30, 40} on top
  // and {10, 20} below.
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  unsigned char rows[2][2] = {{10, 20}, {30, 40}};
  TIFFWriteScanline(t, rows[0], 0, 0);
  TIFFWriteScanline(t, rows[1], 1, 0);
  // Closing writes the directory that makes the file readable, so it must come before the bytes
  // are read back.
  TIFFClose(t);
  return ReadBytes(path);
}
}  // namespace

TEST(SystemCodecs, ReadsFilesOfOtherWriters) {
  LImageBuffer img;
  int bpp = 0;
  // The codec numbers in these tests are 3 for JPEG, 4 for JPEG 2000, 6 for PNG, 17 for RAW and 24
  // for TIFF.
  ASSERT_EQ(LoadBytes(GreyAlphaPng16(), 6, img, &bpp), 0);
  EXPECT_EQ(bpp, 32);
  EXPECT_EQ(img.imf.pf, PF_B8G8R8A8);
  EXPECT_EQ(PixelAt(img, 2, 1), LPixelColour(200, 200, 200, 215));
  ASSERT_EQ(LoadBytes(PalettePng(), 6, img, &bpp), 0);
  EXPECT_EQ(PixelAt(img, 0, 0).alpha, 0);
  // LPixelColour takes blue first, so this is the opaque blue entry of the palette.
  EXPECT_EQ(PixelAt(img, 1, 0), LPixelColour(255, 0, 0, 255));
  RecordingProcess pi;
  ASSERT_EQ(LoadBytes(GreyJpeg(), 3, img, &bpp, &pi), 0);
  EXPECT_EQ(pi.statuses.front(), "Decoding JPEG image");
  EXPECT_EQ(bpp, 8);
  EXPECT_NEAR(PixelAt(img, 5, 5).green, 128, 1);
  EXPECT_EQ(PixelAt(img, 5, 5).red, PixelAt(img, 5, 5).blue);
  // Bottom-left storage comes out with the top row first.
  ASSERT_EQ(LoadBytes(GreyTiff(TestFolder() + "/g.tif"), 24, img, &bpp), 0);
  EXPECT_EQ(bpp, 8);
  EXPECT_EQ(PixelAt(img, 0, 0).red, 30);
  EXPECT_EQ(PixelAt(img, 1, 1).red, 20);
  // The content decides: a PNG behind the JPEG codec still loads.
  EXPECT_EQ(LoadBytes(PalettePng(), 3, img), 0);
}

TEST(SystemCodecs, QualityAndResolution) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8, 64, 48);
  FillPattern(img);
  img.imf.HorizontalResolution = 3780;  // 96 per inch
  img.imf.VerticalResolution = 2835;
  LImageEncodeSettings s;
  std::vector<unsigned char> best, worst;
  s.jpeg.SetQuality(100);
  ASSERT_EQ(SaveBytes(img, 3, best, s), 0);
  s.jpeg.SetQuality(10);
  ASSERT_EQ(SaveBytes(img, 3, worst, s), 0);
  EXPECT_LT(worst.size(), best.size());
  LImageBuffer back;
  ASSERT_EQ(LoadBytes(best, 3, back), 0);
  // The fraction is cut off, not rounded: 3780 per metre is 37.8 per centimetre, stored as 37, and
  // 28.35 becomes 28.
  EXPECT_EQ(back.imf.HorizontalResolution, 3700u);  // whole dots per centimetre
  EXPECT_EQ(back.imf.VerticalResolution, 2800u);
  for (int codec : {6, 24}) {
    std::vector<unsigned char> file;
    ASSERT_EQ(SaveBytes(img, codec, file), 0);
    ASSERT_EQ(LoadBytes(file, codec, back), 0);
    EXPECT_NEAR(back.imf.HorizontalResolution, 3780u, 1u) << codec;
    EXPECT_NEAR(back.imf.VerticalResolution, 2835u, 1u) << codec;
  }
  // JPEG 2000: mode 0 is lossless whatever the quality; mode 1 uses the quality.
  std::vector<unsigned char> lossless, lossy;
  // The same quality of 50 is used for both modes, so the smaller second file comes from the mode
  // alone.
  s.jpeg2000.iMode = 0;
  s.jpeg2000.iQuality = 50;
  RecordingProcess pi;
  ASSERT_EQ(SaveBytes(img, 4, lossless, s, &pi), 0);
  EXPECT_EQ(pi.statuses.front(), "Encoding JPEG 2000 image");
  ASSERT_EQ(LoadBytes(lossless, 4, back), 0);
  EXPECT_EQ(MaxDiff(Pixels(back), Pixels(img), false), 0);
  s.jpeg2000.iMode = 1;
  ASSERT_EQ(SaveBytes(img, 4, lossy, s), 0);
  EXPECT_LT(lossy.size(), lossless.size());
  // JPEG ignores alpha; PNG keeps it straight.
  LImageBuffer rgba;
  MakePicture(rgba, PF_B8G8R8A8, 4, 4);
  // Alpha 0 is the telling case: colours multiplied by alpha would all turn to 0, while both
  // formats must bring them back.
  rgba.Clear(LPixelColour(200, 100, 50, 0));
  std::vector<unsigned char> jpg, png;
  ASSERT_EQ(SaveBytes(rgba, 3, jpg), 0);
  ASSERT_EQ(LoadBytes(jpg, 3, back), 0);
  EXPECT_EQ(PixelAt(back, 1, 1).alpha, 255);
  EXPECT_NEAR(PixelAt(back, 1, 1).blue, 200, 3);
  ASSERT_EQ(SaveBytes(rgba, 6, png), 0);
  ASSERT_EQ(LoadBytes(png, 6, back), 0);
  EXPECT_EQ(PixelAt(back, 1, 1), LPixelColour(200, 100, 50, 0));
  // Formats the writers do not take.
  LImageBuffer other;
  MakePicture(other, PF_B5G6R5, 4, 4);
  for (int codec : {3, 4, 6, 24}) EXPECT_EQ(SaveBytes(other, codec, png), 2) << codec;
}

TEST(SystemCodecs, DamagedFilesFailCleanly) {
  LImageBuffer img;
  MakePicture(img, PF_B8G8R8A8, 19, 11);
  FillPattern(img, true);
  LImageEncodeSettings s;
  for (int codec : {3, 4, 6, 24}) {
    std::vector<unsigned char> file;
    ASSERT_EQ(SaveBytes(img, codec, file, s), 0);
    // The added 1 keeps the last argument above zero for files shorter than 60 bytes.
    TortureLoad(file, codec, file.size() / 60 + 1);
  }
  TortureLoad(GreyAlphaPng16(), 6);
  // Nothing a camera reader knows, and an empty file.
  std::vector<unsigned char> junk(300, 0x41);
  LImageBuffer out;
  RecordingProcess pi;
  EXPECT_EQ(LoadBytes(junk, 17, out, nullptr, &pi), 2);
  EXPECT_EQ(pi.error, "The image could not be loaded.");
  EXPECT_EQ(pi.statuses.front(), "Decoding RAW image");
  EXPECT_EQ(LoadBytes({}, 6, out), 2);
  // A PNG that names a size beyond the limits.
  std::vector<unsigned char> huge = PalettePng();
  // The width is a big-endian number at offset 16, after the 8-byte signature and the length and
  // type of the first chunk. Setting byte 17 to 1 turns 2 into 65538.
  huge[16] = 0x00;
  huge[17] = 0x01;  // width 65536 + 2
  EXPECT_EQ(LoadBytes(huge, 6, out), 2);
}

}  // namespace image_systemcodecs_test
