/*
 * Writes small GIF animations into the home folder and checks the results from two sides: Walk
 * steps through the raw blocks for tables, delays and trailer, while Decode runs the file through
 * FFmpeg to get pixels. Paint is deterministic, so a test rebuilds the expected picture from the
 * same size and shift instead of storing one. A writer must be destroyed or closed before its file
 * is read back, which is why sinks that are read from live in inner scopes. The last test covers a
 * still picture, comparing the quantizer's palette and indexes with the source and with the
 * decoded stream.
 */
#include "encode/animatedgif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "encode/videoconvert.h"
#include "encode/videooutputsettings.h"
#include "image/gif.h"
#include "image/image.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace encode_animatedgif_test {

namespace {

// HOME has to be set: a std::string cannot be built from the null pointer getenv returns
// otherwise.
std::string TempPath(const char* name) { return std::string(getenv("HOME")) + "/" + name; }

// A file that cannot be opened gives an empty vector, which Walk then rejects by its size check.
std::vector<uint8_t> ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four colour blocks with a soft gradient across each.
void Paint(LVideoFrame& f, int w, int h, int shift) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = w;
  imf.iHeight = h;
  imf.SetDefaultAlignment();
  f.SetFrame(imf, 0);
  for (int y = 0; y < h; y++) {
    // Rows are stepped by nWidthBytes and not by w * 4, since the alignment may add padding.
    uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * imf.nWidthBytes;
    for (int x = 0; x < w; x++) {
      // The left or right half picks the column of the block and the top or bottom half its row.
      // With w = 64 and shift = 8, x = 24 gives 32 * 2 / 64 = 1, so the border lies 8 pixels
      // further left than with shift 0, and x = 56 wraps back to column 0.
      int block = ((x + shift) * 2 / w) % 2 + 2 * (y * 2 / h);
      // Stored as red, green, blue; the writes below swap them into B, G, R, A order.
      static const uint8_t colours[4][3] = {{200, 30, 30}, {30, 180, 40}, {40, 60, 220}, {230, 220, 40}};
      row[4 * x + 0] = colours[block][2];
      row[4 * x + 1] = colours[block][1];
      // Scaling by 3/4 leaves room for the gradient: the brightest case is 230 * 3 / 4 = 172 plus
      // at most 59, so the byte cannot overflow.
      row[4 * x + 2] = static_cast<uint8_t>(colours[block][0] * 3 / 4 + x * 60 / w);
      row[4 * x + 3] = 255;
    }
  }
}

// The size is that of the last decoded frame, and zero frames is also the answer for a file that
// could not be opened.
struct Decoded {
  int frames = 0;
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> pictures;  // B, G, R, A rows packed
};

Decoded Decode(std::string const& path) {
  av_log_set_level(AV_LOG_FATAL);
  Decoded d;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) != 0) return d;
  avformat_find_stream_info(ic, nullptr);
  const AVCodec* codec = avcodec_find_decoder(ic->streams[0]->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, ic->streams[0]->codecpar);
  avcodec_open2(c, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet need not yield exactly one frame, so this drains whatever the decoder has ready. It
  // runs after each packet and once more after the flush.
  auto take = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      d.frames++;
      d.width = frame->width;
      d.height = frame->height;
      std::vector<uint8_t> pixels(static_cast<size_t>(frame->width) * frame->height * 4);
      // FFmpeg may pad its rows (linesize), so they are copied one by one into a packed picture.
      // Four bytes per pixel fits the B, G, R, A output of its GIF decoder.
      for (int y = 0; y < frame->height; y++)
        memcpy(&pixels[static_cast<size_t>(y) * frame->width * 4], frame->data[0] + y * frame->linesize[0],
               static_cast<size_t>(frame->width) * 4);
      d.pictures.push_back(pixels);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    avcodec_send_packet(c, pkt);
    av_packet_unref(pkt);
    take();
  }
  // A null packet starts draining; frames the decoder still holds come out in the final take.
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&ic);
  return d;
}

// The file's structure: screen descriptor, delays of the control blocks,
// whether each image has a local table, the loop block, the trailer.
struct Layout {
  // Set only when the walk arrives at a trailer byte, so data that ends early or an unknown block
  // leaves it false.
  bool ok = false;
  uint8_t screenPacked = 0;
  bool loop = false;
  // In hundredths of a second, one entry per graphic control block.
  std::vector<int> delays;
  std::vector<bool> local;
  bool trailer = false;
};

// Relies on the block lengths in the file to find the next block, so one wrong length shows up as
// an unknown block kind or a missing trailer.
Layout Walk(std::vector<uint8_t> const& b) {
  Layout l;
  if (b.size() < 13 || memcmp(b.data(), "GIF89a", 6) != 0) return l;
  l.screenPacked = b[10];
  // The signature takes 6 bytes and the screen descriptor 7; a global colour table, if its bit is
  // set, follows directly.
  size_t at = 13;
  // The low three bits n stand for 2^(n+1) colours of 3 bytes: n = 1 gives 3 << 2 = 12 bytes, n =
  // 7 gives 768.
  if (l.screenPacked & 0x80) at += 3u << ((l.screenPacked & 7) + 1);
  while (at < b.size()) {
    uint8_t kind = b[at++];
    if (kind == ';') {
      // True only if nothing follows the trailer byte.
      l.trailer = at == b.size();
      l.ok = true;
      return l;
    }
    if (kind == '!') {
      uint8_t label = b[at++];
      // Here b[at] is the length byte of the sub-block and b[at + 1] its flags, so the
      // little-endian delay sits at +2 and +3.
      if (label == 0xF9) l.delays.push_back(b[at + 2] | (b[at + 3] << 8));
      // The 11 name bytes are followed by a 3-byte sub-block: the value 1 and a 16-bit repeat
      // count, where 0 means looping for ever.
      if (label == 0xFF && memcmp(&b[at + 1], "NETSCAPE2.0", 11) == 0)
        l.loop = b[at + 12] == 3 && b[at + 13] == 1 && b[at + 14] == 0 && b[at + 15] == 0;
      while (at < b.size() && b[at]) at += 1u + b[at];
      // Steps over the zero length byte that ends the chain of sub-blocks.
      at++;
      continue;
    }
    if (kind != ',') return l;
    // Position and size of the image take 8 bytes, then comes the byte with the local table bit.
    uint8_t packed = b[at + 8];
    at += 9;
    l.local.push_back(packed & 0x80);
    if (packed & 0x80) at += 3u << ((packed & 7) + 1);
    at++;  // code size
    while (at < b.size() && b[at]) at += 1u + b[at];
    at++;
  }
  return l;
}

LVideoFormat Format(int w, int h) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = w;
  imf.iHeight = h;
  imf.SetDefaultAlignment();
  return LVideoFormat(imf, 15.0, LAspectRatio());
}

// Writes frames at the given times; answers the file's bytes.
std::vector<uint8_t> WriteGIF(std::string const& path, std::vector<int> const& times, int w = 64, int h = 48) {
  {
    // The inner scope destroys the sink before ReadAll runs, so the bytes read are those of the
    // finished file.
    LAnimatedGIFSink sink(Format(w, h), path.c_str());
    EXPECT_FALSE(sink.Error());
    for (size_t i = 0; i < times.size(); i++) {
      LVideoFrame f;
      Paint(f, w, h, static_cast<int>(i) * 8);
      f.iTime = times[i];
      EXPECT_TRUE(sink.WriteFrame(f));
    }
  }
  return ReadAll(path);
}

TEST(AnimatedGIF, FramesDecodeBackWithTheirDelaysAndColours) {
  std::string path = TempPath("three.gif");
  auto bytes = WriteGIF(path, {0, 66, 133});
  Layout l = Walk(bytes);
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.trailer);
  EXPECT_TRUE(l.loop);
  // A delay is the distance to the next frame, cut to whole hundredths: 66 ms and 67 ms both give
  // 6. The last frame has no successor and gets 100.
  EXPECT_EQ(l.delays, (std::vector<int>{6, 6, 100}));
  // The first frame's table serves as the global one, so only the later frames carry their own.
  EXPECT_EQ(l.local, (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(l.screenPacked & 0x80);
  Decoded d = Decode(path);
  ASSERT_EQ(d.frames, 3);
  EXPECT_EQ(d.width, 64);
  EXPECT_EQ(d.height, 48);
  for (int i = 0; i < 3; i++) {
    LVideoFrame f;
    Paint(f, 64, 48, i * 8);
    // Largest difference of a single colour channel in the frame; alpha, every fourth byte, is
    // left out.
    int worst = 0;
    for (int y = 0; y < 48; y++) {
      uint8_t const* in = f.imb.GetData() + static_cast<size_t>(y) * f.imb.imf.nWidthBytes;
      uint8_t const* out = &d.pictures[i][static_cast<size_t>(y) * 64 * 4];
      for (int x = 0; x < 64 * 4; x++)
        if (x % 4 != 3) worst = std::max(worst, std::abs(in[x] - out[x]));
    }
    EXPECT_LE(worst, 8) << "frame " << i;
  }
  unlink(path.c_str());
}

// Only differences between times count: {500, 500, 520} gives 0, then 20 ms / 10 = 2, then the
// fixed 100 of the last frame, and the start at 500 has no effect.
TEST(AnimatedGIF, DelayEdges) {
  struct Case {
    std::vector<int> times;
    std::vector<int> delays;
  } cases[] = {
      {{0}, {100}},
      {{500, 500, 520}, {0, 2, 100}},
      {{0, 700000}, {65535, 100}},  // 700 s does not fit: the longest delay
      {{300, 100}, {0, 100}},       // time running backwards
  };
  std::string path = TempPath("delays.gif");
  for (auto const& c : cases) {
    Layout l = Walk(WriteGIF(path, c.times));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.delays, c.delays);
    // Frames with a delay of 0 must still be written as pictures of their own.
    EXPECT_EQ(Decode(path).frames, static_cast<int>(c.times.size()));
  }
  // 65535 is the most the 16-bit delay field holds; 655359 / 10 is cut to the same value.
  EXPECT_EQ(LAnimatedGIFDelay(655350), 65535);
  EXPECT_EQ(LAnimatedGIFDelay(655359), 65535);
  EXPECT_EQ(LAnimatedGIFDelay(-10), 0);
  unlink(path.c_str());
}

// A picture stream with no global table and a local one of 4 colours.
std::vector<uint8_t> LocalTableGIF(uint8_t red) {
  // A 4 x 2 screen; the top bit of 0x70 is clear, so no global table follows.
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x70, 0, 0};
  // 0x81 announces a local table of 3 << 2 = 12 bytes, the four colours inserted next.
  g.insert(g.end(), {',', 0, 0, 0, 0, 4, 0, 2, 0, 0x81});
  g.insert(g.end(), {red, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  std::vector<uint8_t> indexes(8, 0);
  indexes[1] = 1;
  indexes[2] = 2;
  // Appends the compressed image data to g, for indexes of 2 bits. Pixel 1 is green, pixel 2 blue,
  // and the other six use the colour given by red.
  LGIFCompress(indexes.data(), indexes.size(), 2, g);
  g.push_back(';');
  return g;
}

TEST(AnimatedGIF, FirstFrameWithItsOwnTableMakesItTheGlobalOne) {
  std::string path = TempPath("local.gif");
  {
    LAnimatedGIFSink sink(Format(4, 2), path.c_str());
    LAnimatedGIFFrame a, b;
    auto sa = LocalTableGIF(250);
    auto sb = LocalTableGIF(100);
    ASSERT_TRUE(a.SetGIFStream(sa.data(), static_cast<uint32_t>(sa.size())));
    ASSERT_TRUE(b.SetGIFStream(sb.data(), static_cast<uint32_t>(sb.size())));
    EXPECT_TRUE(a.bNotGIF87a);
    EXPECT_EQ(a.colourTable.size(), 12u);
    ASSERT_TRUE(sink.WriteAnimatedGIFFrame(a, 100));
    ASSERT_TRUE(sink.WriteAnimatedGIFFrame(b, 100));
  }
  auto bytes = ReadAll(path);
  Layout l = Walk(bytes);
  ASSERT_TRUE(l.ok);
  // Global-table bit and size (4 colours) follow the table written.
  EXPECT_EQ(l.screenPacked & 0x87, 0x81);
  EXPECT_EQ(l.local, (std::vector<bool>{false, true}));
  Decoded d = Decode(path);
  ASSERT_EQ(d.frames, 2);
  EXPECT_EQ(d.pictures[0][2], 250);  // red of the first pixel, from each frame's table
  EXPECT_EQ(d.pictures[1][2], 100);
  // Byte 4 + 1 is the green channel of the second pixel, which uses table entry 1.
  EXPECT_EQ(d.pictures[0][4 + 1], 255);
  unlink(path.c_str());
}

TEST(AnimatedGIF, UnwritablePathIsErrorTwoAndRefusesFrames) {
  LAnimatedGIFSink sink(Format(8, 8), TempPath("no/such/folder/x.gif").c_str());
  EXPECT_EQ(sink.GetErrorCode(), 2);
  LVideoFrame f;
  Paint(f, 8, 8, 0);
  EXPECT_FALSE(sink.WriteFrame(f));
  // A pixel format the writer does not take is declared as B8G8R8A8.
  LVideoFormat yuv = Format(8, 8);
  yuv.pf = PF_YUV420P;
  LAnimatedGIFSink other(yuv, TempPath("yuv.gif").c_str());
  EXPECT_EQ(other.GetFormat().pf, PF_B8G8R8A8);
  // The sink is still alive here; POSIX allows a name to be removed while the file is open.
  unlink(TempPath("yuv.gif").c_str());
}

TEST(AnimatedGIF, ConversionOpensItForTheGIFType) {
  LVideoOutputSettings s(LVIDEO_OUTPUT_GIF, "");
  LProcessInterfaceVoid process;
  std::string path = TempPath("convert.gif");
  LVideoFormat vf = Format(32, 16);
  // A rate of 0 leaves the choice to ConvertBase, which writes 30 back into vf.
  vf.fps = 0;
  LVideoSink video;
  LSoundSink sound;
  ASSERT_TRUE(LVideoConvert::ConvertBase(process, vf, 0, 0, path.c_str(), video, sound, s, nullptr, nullptr));
  EXPECT_EQ(vf.fps, 30.0);
  LVideoFrame f;
  Paint(f, 32, 16, 0);
  EXPECT_TRUE(video->WriteFrame(f));
  // Without closing first, Decode could meet an unfinished file.
  video.Close();
  EXPECT_EQ(Decode(path).frames, 1);
  unlink(path.c_str());
  EXPECT_FALSE(LVideoConvert::ConvertBase(process, vf, 0, 0, TempPath("none/x.gif").c_str(), video, sound, s,
                                          nullptr, nullptr));
}

TEST(GIFPicture, ManyColoursAreCutTo256AndStayClose) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8;
  imf.iWidth = 97;
  imf.iHeight = 61;
  // The bottom row comes first in memory, hence the 60 - y here and in the comparison, while the
  // quantizer's indexes run from the top.
  imf.bUpsideDown = true;
  imf.SetDefaultAlignment();
  LImageBuffer img(imf);
  for (int y = 0; y < 61; y++) {
    uint8_t* row = img.GetData() + static_cast<size_t>(60 - y) * imf.nWidthBytes;
    for (int x = 0; x < 97; x++) {
      // Blue differs in each column and green in each row, so all 97 * 61 = 5917 pixels have
      // different colours and the palette has to be reduced.
      row[3 * x] = static_cast<uint8_t>(x * 255 / 96);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 60);
      row[3 * x + 2] = static_cast<uint8_t>((x * y) % 256);
    }
  }
  LGIFIndexedPicture q;
  ASSERT_TRUE(LGIFQuantize(img, q));
  EXPECT_LE(q.palette.size(), 3u * 256);
  EXPECT_EQ(q.indexes.size(), 97u * 61);
  double total = 0;
  for (int y = 0; y < 61; y++) {
    uint8_t const* row = img.GetData() + static_cast<size_t>(60 - y) * imf.nWidthBytes;
    for (int x = 0; x < 97; x++) {
      // The palette is in R, G, B order and the picture in B, G, R, so the channels are compared
      // crosswise.
      uint8_t const* pal = &q.palette[3 * q.indexes[static_cast<size_t>(y) * 97 + x]];
      total += std::abs(pal[0] - row[3 * x + 2]) + std::abs(pal[1] - row[3 * x + 1]) + std::abs(pal[2] - row[3 * x]);
    }
  }
  EXPECT_LT(total / (97 * 61 * 3), 12.0);
  // The whole stream decodes to the same indexes' colours.
  LSizedArray<unsigned char> out;
  // Save has to arrive at the same palette and indexes as the separate LGIFQuantize call above,
  // because the decoded pixels are compared exactly.
  LImage::Save(img, out, LImage::GIF);
  ASSERT_GT(out.Size, 0u);
  std::string path = TempPath("picture.gif");
  {
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<char const*>(out.p), out.Size);
  }
  Decoded d = Decode(path);
  ASSERT_EQ(d.frames, 1);
  for (int i = 0; i < 97 * 61; i++) {
    uint8_t const* pal = &q.palette[3 * q.indexes[static_cast<size_t>(i)]];
    ASSERT_EQ(d.pictures[0][4 * i + 2], pal[0]) << i;
    ASSERT_EQ(d.pictures[0][4 * i], pal[2]) << i;
  }
  unlink(path.c_str());
  // Saving to a ".gif" path still has no codec.
  LImageEncodeSettings settings;
  EXPECT_FALSE(LImage::Save(img, TempPath("x.gif").c_str(), settings, 1000));
}

}  // namespace

}  // namespace encode_animatedgif_test
