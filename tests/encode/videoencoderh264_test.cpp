/*
 * Feeds painted pictures to the H.264 encoder and judges what comes out. The main path is encode,
 * flush, drain the packets, decode them with libavcodec and compare the luma with the input, once
 * for each packet form. Other tests cover frame timing, refused input, the conversion between
 * length prefixes and start codes, the quality scale and the thread count. The encoder's own
 * colour converter is held against libswscale on a table of generated pictures, then against the
 * planes the encoder really holds.
 */
#include "encode/videoencoderh264.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "encode/ffmpeg/ffmpeg.h"

namespace encode_videoencoderh264_test {

namespace {

// The encoder and the readers report every picture; the checks say what matters.
const int kQuietLog = (av_log_set_level(AV_LOG_FATAL), 0);

LVideoFormat BGRAFormat(int w, int h, double fps) {
  LImageFormat imf;
  imf.pf = PF_B8G8R8A8;
  imf.iWidth = w;
  imf.iHeight = h;
  // Follows the pixel format and size because the row stride, nWidthBytes, depends on them; the
  // pixel loops step from row to row by that stride.
  imf.SetDefaultAlignment();
  return LVideoFormat(imf, fps, LAspectRatio());
}

// A smooth moving gradient that the encoder keeps well.
void Paint(LVideoFrame& f, LVideoFormat const& vf, int time, int shift) {
  f.SetFrame(vf, time);
  for (int y = 0; y < vf.iHeight; y++) {
    uint8_t* row = f.imb.GetData() + static_cast<size_t>(y) * f.imb.imf.nWidthBytes;
    for (int x = 0; x < vf.iWidth; x++) {
      // The cast wraps: at x + shift = 128 the product 256 becomes 0, so blue starts again every
      // 128 columns. Blue has the smallest weight in luma, which keeps that jump mild for the
      // encoder.
      row[4 * x] = static_cast<uint8_t>((x + shift) * 2);
      row[4 * x + 1] = static_cast<uint8_t>(y * 2);
      row[4 * x + 2] = static_cast<uint8_t>(128 + (x - y) / 2);
      row[4 * x + 3] = 255;
    }
  }
}

// Video-range luma of a BGRA pixel.
double Luma(uint8_t const* p) { return 16.0 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255.0; }

// Holds its own copy of the bytes, since Drain reuses one LMediaPacket for each call and must not
// rely on pData staying valid after the next.
struct Packet {
  std::vector<uint8_t> data;
  int64_t pts;
  int64_t dts;
  uint32_t flags;
};

// Takes packets until the encoder has none left. The tests call it after Flush, so that pictures
// still held inside the encoder are included.
std::vector<Packet> Drain(LVideoEncoderQuickTime& enc) {
  std::vector<Packet> out;
  LMediaPacket p;
  while (enc.GetNextPacket(p)) out.push_back({std::vector<uint8_t>(p.pData, p.pData + p.nSize), p.iPTS, p.iDTS, p.nFlags});
  return out;
}

// Decodes the packets with the system decoder; the record goes in as extra data.
std::vector<std::vector<uint8_t>> DecodeLuma(std::vector<Packet> const& packets, uint8_t const* avcC, uint32_t avcCSize,
                                             int w, int h) {
  std::vector<std::vector<uint8_t>> pictures;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  // Without a record the decoder has to find the parameter sets in the packets themselves, as it
  // can in the start-code form.
  if (avcC) {
    // libavcodec may read past the end of extra data, hence the zeroed padding. The context owns
    // the block and frees it in avcodec_free_context, so it must come from the av_malloc family,
    // and it must be set before avcodec_open2.
    c->extradata = static_cast<uint8_t*>(av_mallocz(avcCSize + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(c->extradata, avcC, avcCSize);
    c->extradata_size = static_cast<int>(avcCSize);
  }
  EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&] {
    // Runs until the decoder has no finished picture, which leaves it room to accept the next
    // packet.
    while (avcodec_receive_frame(c, frame) == 0) {
      EXPECT_EQ(frame->width, w);
      EXPECT_EQ(frame->height, h);
      std::vector<uint8_t> y(static_cast<size_t>(w) * h);
      // Copied row by row because linesize can be larger than the width; the padding must not end
      // up in the packed plane.
      for (int r = 0; r < h; r++) memcpy(&y[static_cast<size_t>(r) * w], frame->data[0] + r * frame->linesize[0], w);
      pictures.push_back(std::move(y));
    }
  };
  for (auto const& p : packets) {
    av_new_packet(pkt, static_cast<int>(p.data.size()));
    memcpy(pkt->data, p.data.data(), p.data.size());
    EXPECT_EQ(avcodec_send_packet(c, pkt), 0);
    av_packet_unref(pkt);
    take();
  }
  // A null packet tells the decoder that the stream has ended, so that it gives out the pictures
  // it was holding back.
  avcodec_send_packet(c, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  return pictures;
}

TEST(VideoEncoderH264, PacketsDecodeCloseToTheInputInBothForms) {
  const int w = 160, h = 120;
  LVideoFormat vf = BGRAFormat(w, h, 25.0);
  for (bool lengthPrefix : {false, true}) {
    SCOPED_TRACE(lengthPrefix ? "length prefix" : "start codes");
    LVideoEncoderQuickTime enc(vf, LFOURCC_AVC1, lengthPrefix, 768, 0, 10);
    ASSERT_FALSE(enc.bError);
    std::vector<std::vector<uint8_t>> inputs;
    for (int i = 0; i < 20; i++) {
      LVideoFrame f;
      // At 25 frames a second a picture lasts 40 ms, so picture i falls into slot i and its pts
      // can be compared with i directly.
      Paint(f, vf, i * 40, i);
      // Serves twice: to show that Encode left the picture unchanged, and later as the reference
      // for the decoded luma.
      std::vector<uint8_t> before(f.imb.GetData(), f.imb.GetData() + f.imb.imf.CalculateBufferSize());
      ASSERT_TRUE(enc.Encode(f));
      // The caller's picture is left alone.
      EXPECT_EQ(0, memcmp(before.data(), f.imb.GetData(), before.size()));
      inputs.push_back(before);
    }
    ASSERT_TRUE(enc.Flush());
    std::vector<Packet> packets = Drain(enc);
    ASSERT_EQ(packets.size(), 20u);
    for (size_t i = 0; i < packets.size(); i++) {
      // No reordering: decode order is display order.
      EXPECT_EQ(packets[i].pts, static_cast<int64_t>(i));
      EXPECT_EQ(packets[i].dts, packets[i].pts);
      EXPECT_TRUE(packets[i].flags == LVIDEOENCODER_FLAGS_I || packets[i].flags == LVIDEOENCODER_FLAGS_P);
    }
    EXPECT_EQ(packets[0].flags, LVIDEOENCODER_FLAGS_I);
    EXPECT_EQ(packets[10].flags, LVIDEOENCODER_FLAGS_I);  // key-frame interval 10
    ASSERT_NE(enc.GetExtraData(), nullptr);
    // The record begins with its version number, 1. It is there in the start-code form too, though
    // the decoder is not given it then.
    EXPECT_EQ(enc.GetExtraData()[0], 1);
    if (!lengthPrefix) {
      // SPS and PPS behind 4-byte start codes, then the slices behind 3-byte ones.
      std::vector<uint8_t> const& k = packets[0].data;
      ASSERT_GT(k.size(), 8u);
      EXPECT_EQ(0, memcmp(k.data(), "\0\0\0\1", 4));
      // The low five bits of a unit's first byte give its type: 7 is a sequence parameter set, 8 a
      // picture parameter set.
      EXPECT_EQ(k[4] & 31, 7);
      // nSPSLength includes the 4-byte start code, so the offset 4 + nSPSLength - 4 is just
      // nSPSLength, where the start code of the PPS begins.
      EXPECT_EQ(0, memcmp(k.data() + 4 + enc.nSPSLength - 4, "\0\0\0\1", 4));
      EXPECT_EQ(k[enc.nSPSLength + 4] & 31, 8);
      EXPECT_EQ(0, memcmp(k.data() + enc.nSPSLength + enc.nPPSLength, "\0\0\1", 3));
      // P frames carry no parameter sets.
      EXPECT_EQ(0, memcmp(packets[1].data.data(), "\0\0\1", 3));
    } else {
      // Every unit has a 4-byte length and together they fill the packet.
      for (auto const& p : packets) {
        size_t at = 0;
        // Each step skips a big-endian length and the unit behind it: a packet of 11 bytes with
        // one 7-byte unit goes from 0 to 4 + 7 = 11. A length that is too large or stray bytes at
        // the end leave the position different from the packet size.
        while (at + 4 <= p.data.size()) {
          uint32_t n = (p.data[at] << 24) | (p.data[at + 1] << 16) | (p.data[at + 2] << 8) | p.data[at + 3];
          at += 4 + n;
        }
        EXPECT_EQ(at, p.data.size());
      }
    }
    auto pictures = DecodeLuma(packets, lengthPrefix ? enc.GetExtraData() : nullptr,
                               lengthPrefix ? enc.GetExtraDataSize() : 0, w, h);
    ASSERT_EQ(pictures.size(), inputs.size());
    for (size_t i = 0; i < pictures.size(); i++) {
      // The mean absolute luma error over the picture must stay below 3 levels. An average allows
      // for single pixels that compression changes more.
      double sum = 0;
      uint32_t stride = vf.nWidthBytes;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
          sum += std::fabs(pictures[i][static_cast<size_t>(y) * w + x] - Luma(&inputs[i][y * stride + 4 * x]));
      EXPECT_LT(sum / (w * h), 3.0) << "picture " << i;
    }
  }
}

TEST(VideoEncoderH264, GapsRepeatTheLastPictureAndSameSlotFramesAreSkipped) {
  LVideoFormat vf = BGRAFormat(64, 48, 30.0);
  LVideoEncoderQuickTime enc(vf, LFOURCC_AVC1, false, 512, 0, 0);
  ASSERT_FALSE(enc.bError);
  // Three slots at 30 frames a second make 100 ms, the spacing of the repeated pictures expected
  // below.
  EXPECT_EQ(enc.iRepeatStep, 3);
  LVideoFrame f;
  Paint(f, vf, 0, 0);
  ASSERT_TRUE(enc.Encode(f));
  Paint(f, vf, 10, 1);  // same 1/30 s slot as time 0
  // Encode reports success although the picture gives no packet: 10 ms is 0.3 of a slot, so it
  // falls into slot 0, which is already taken.
  ASSERT_TRUE(enc.Encode(f));
  // 1000 ms is slot 30. The gap is filled with repeats at 3, 6 and so on up to 27, and the new
  // picture follows at 30, which makes eleven packets.
  Paint(f, vf, 1000, 2);
  ASSERT_TRUE(enc.Encode(f));
  ASSERT_TRUE(enc.Flush());
  std::vector<Packet> packets = Drain(enc);
  std::vector<int64_t> pts;
  for (auto const& p : packets) pts.push_back(p.pts);
  EXPECT_EQ(pts, (std::vector<int64_t>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
  // After Flush nothing more is taken.
  EXPECT_FALSE(enc.Encode(f));
}

TEST(VideoEncoderH264, RefusesWhatItCannotEncode) {
  // The width of 63 is odd. The encoder reports this through bError after construction, and Encode
  // keeps refusing pictures from then on, even one with a size that would be fine elsewhere.
  LVideoEncoderQuickTime odd(BGRAFormat(63, 48, 25.0), LFOURCC_AVC1, false, 512, 0, 0);
  EXPECT_TRUE(odd.bError);
  LVideoEncoderQuickTime other(BGRAFormat(64, 48, 25.0), 0x6D703476u, false, 512, 0, 0);
  EXPECT_TRUE(other.bError);
  EXPECT_EQ(other.GetExtraData(), nullptr);
  LVideoEncoderQuickTime ok(BGRAFormat(64, 48, 25.0), LFOURCC_AVC1, false, 512, 0, 0);
  // A frame that never had SetFrame called holds no picture; a working encoder has to turn it
  // down.
  LVideoFrame empty;
  EXPECT_FALSE(ok.Encode(empty));
  LVideoFrame f;
  Paint(f, BGRAFormat(64, 48, 25.0), 0, 0);
  EXPECT_FALSE(odd.Encode(f));
}

TEST(VideoEncoderH264, StartCodeConversion) {
  LVideoFormat vf = BGRAFormat(64, 48, 25.0);
  LVideoEncoderQuickTime enc(vf, LFOURCC_AVC1, false, 512, 0, 0);
  ASSERT_FALSE(enc.bError);
  // Two units, then a length that claims more than remains.
  const uint8_t in[] = {0, 0, 0, 2, 0x65, 0xAA, 0, 0, 0, 1, 0x41, 0, 0, 0, 9, 0x41, 0x42};
  LVector<unsigned char> out;
  uint32_t n = LVideoEncoderQuickTime::ConvertFrameToBSF(out, &enc, in, sizeof in, false);
  // The lengths 2 and 1 each become a 3-byte start code, giving 5 + 4 = 9 bytes. The last length
  // claims 9 bytes with 2 left, so the conversion stops there and keeps what it has.
  const uint8_t want[] = {0, 0, 1, 0x65, 0xAA, 0, 0, 1, 0x41};
  ASSERT_EQ(n, sizeof want);
  EXPECT_EQ(0, memcmp(out.p, want, n));
  // Six bytes cover just the first unit, and the last argument asks for the parameter sets in
  // front. The 5 is a 3-byte start code plus the 2 bytes of the unit.
  n = LVideoEncoderQuickTime::ConvertFrameToBSF(out, &enc, in, 6, true);
  ASSERT_EQ(n, enc.nSPSLength + enc.nPPSLength + 5u);
  EXPECT_EQ(0, memcmp(out.p, enc.sps.p, enc.nSPSLength));
  EXPECT_EQ(0, memcmp(out.p + enc.nSPSLength, enc.pps.p, enc.nPPSLength));
  // Annex B with 3- and 4-byte start codes back to lengths.
  const uint8_t annexB[] = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3};
  // The output vector is used again, so the result must replace the earlier content. Each start
  // code, whether 3 or 4 bytes long, becomes a 4-byte length, so 12 bytes grow to 13.
  n = LH264AnnexBToLengthPrefixed(out, annexB, sizeof annexB);
  const uint8_t lengths[] = {0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3};
  ASSERT_EQ(n, sizeof lengths);
  EXPECT_EQ(0, memcmp(out.p, lengths, n));
}

TEST(VideoEncoderH264, QualityMapsToConstantQuality) {
  // The scales run in opposite directions: a higher quality setting gives a lower rate factor,
  // which means finer quantisation. Settings above 1023 are held at the value for 1023.
  EXPECT_DOUBLE_EQ(LVideoEncoderH264QualityToCRF(512), 23.0);
  EXPECT_GT(LVideoEncoderH264QualityToCRF(0), LVideoEncoderH264QualityToCRF(256));
  EXPECT_GT(LVideoEncoderH264QualityToCRF(256), LVideoEncoderH264QualityToCRF(512));
  EXPECT_GT(LVideoEncoderH264QualityToCRF(512), LVideoEncoderH264QualityToCRF(768));
  EXPECT_GT(LVideoEncoderH264QualityToCRF(768), LVideoEncoderH264QualityToCRF(1023));
  EXPECT_DOUBLE_EQ(LVideoEncoderH264QualityToCRF(5000), LVideoEncoderH264QualityToCRF(1023));
}

// The converted planes of a picture, rows packed.
struct Planes {
  int w = 0, h = 0, cw = 0, ch = 0;
  std::vector<uint8_t> p[3];
  // Plane 0 is luma at full size; planes 1 and 2 are chroma at half size rounded up, so a 17 x 9
  // picture has 9 x 5 chroma samples.
  int Width(int i) const { return i ? cw : w; }
  int Height(int i) const { return i ? ch : h; }
};

// The conversion the encoder made with the scaler before: bilinear, BGRA to YUV420P.
Planes Swscale(LImageBuffer const& src) {
  Planes out;
  out.w = src.imf.iWidth;
  out.h = src.imf.iHeight;
  out.cw = (out.w + 1) / 2;
  out.ch = (out.h + 1) / 2;
  SwsContext* c = sws_getContext(out.w, out.h, AV_PIX_FMT_BGRA, out.w, out.h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                 nullptr, nullptr, nullptr);
  EXPECT_NE(c, nullptr);
  if (!c) return out;
  // Rows of 64-byte multiples with room behind: the scaler may write whole vectors.
  const int strides[3] = {(out.w + 63) & ~63, (out.cw + 63) & ~63, (out.cw + 63) & ~63};
  std::vector<uint8_t> buf[3];
  uint8_t* dst[3];
  for (int i = 0; i < 3; i++) {
    buf[i].assign(static_cast<size_t>(strides[i]) * (out.Height(i) + 2), 0);
    dst[i] = buf[i].data();
  }
  // In an upside-down buffer the top row is last in memory. Starting there with a negative stride
  // lets the scaler read from top to bottom without a flipped copy.
  const uint8_t* in[1] = {src.imf.bUpsideDown ? src.GetLastScanLine() : src.GetData()};
  const int inStride[1] = {src.imf.bUpsideDown ? -static_cast<int>(src.imf.nWidthBytes)
                                               : static_cast<int>(src.imf.nWidthBytes)};
  EXPECT_EQ(sws_scale(c, in, inStride, 0, out.h, dst, strides), out.h);
  sws_freeContext(c);
  // Drops the padding behind each row, so the planes have the same layout as those from Own and
  // can be compared index by index.
  for (int i = 0; i < 3; i++)
    for (int r = 0; r < out.Height(i); r++)
      out.p[i].insert(out.p[i].end(), buf[i].begin() + static_cast<ptrdiff_t>(r) * strides[i],
                      buf[i].begin() + static_cast<ptrdiff_t>(r) * strides[i] + out.Width(i));
  return out;
}

// Runs the encoder's converter into planes whose strides equal their widths. The planes are sized
// beforehand because the converter is given only pointers and strides and cannot enlarge them.
Planes Own(LImageBuffer const& src) {
  Planes out;
  out.w = src.imf.iWidth;
  out.h = src.imf.iHeight;
  out.cw = (out.w + 1) / 2;
  out.ch = (out.h + 1) / 2;
  for (int i = 0; i < 3; i++) out.p[i].assign(static_cast<size_t>(out.Width(i)) * out.Height(i), 0);
  uint8_t* planes[3] = {out.p[0].data(), out.p[1].data(), out.p[2].data()};
  const int strides[3] = {out.w, out.cw, out.cw};
  EXPECT_TRUE(LVideoEncoderConvertBGRAToYUV420P(src, planes, strides));
  return out;
}

enum class Content { Gradient, Solid, VerticalBars, Noise };

void Fill(LImageBuffer& b, Content content, int seed) {
  // Seeding here makes noise and alpha the same on each run with the same C library, so a failing
  // picture can be produced again.
  srand(static_cast<unsigned>(seed));
  // The casts keep the low eight bits, so each seed gives its own colour; seed 2 gives blue 74,
  // green 233 and red 182.
  const uint8_t solid[3] = {static_cast<uint8_t>(seed * 37), static_cast<uint8_t>(255 - seed * 11),
                            static_cast<uint8_t>(seed * 91)};
  for (int y = 0; y < b.imf.iHeight; y++) {
    uint8_t* row = b.GetData() + static_cast<size_t>(y) * b.imf.nWidthBytes;
    for (int x = 0; x < b.imf.iWidth; x++) {
      uint8_t* p = row + 4 * x;
      switch (content) {
        case Content::Gradient:
          // At most two levels from pixel to pixel.
          p[0] = static_cast<uint8_t>(x * 255 / std::max(127, b.imf.iWidth - 1));
          // The floor of 127 limits the slope on small pictures: at height 31, dividing by 30
          // would step 8 or 9 levels a row, too steep for the chroma tolerance in the comparison.
          p[1] = static_cast<uint8_t>(y * 255 / std::max(127, b.imf.iHeight - 1));
          p[2] = static_cast<uint8_t>(64 + 128 * (x + b.imf.iHeight - 1 - y) /
                                      std::max(127, b.imf.iWidth + b.imf.iHeight - 2));
          break;
        case Content::Solid:
          memcpy(p, solid, 3);
          break;
        case Content::VerticalBars: {
          // Bars 8 pixels wide in the colours of a test chart.
          static const uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                              {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
          // The eight colours repeat after 64 columns. Bars start at multiples of 8, so no 2 x 2
          // chroma block straddles two colours.
          memcpy(p, kBars[(x / 8) % 8], 3);
          break;
        }
        case Content::Noise:
          p[0] = static_cast<uint8_t>(rand());
          p[1] = static_cast<uint8_t>(rand());
          p[2] = static_cast<uint8_t>(rand());
          break;
      }
      p[3] = static_cast<uint8_t>(rand());  // alpha plays no part
    }
  }
}

// The own converter stays within a level of the scaler's luma, and within
// two levels of its chroma where the picture is smooth (the scaler weighs
// four chroma rows, the own converter two); on noise, where the
// scaler's 4-row chroma filter and the 2x2 mean part, the means agree.
TEST(VideoEncoderH264, OwnConversionMatchesTheScalersOnATableOfPictures) {
  struct Case {
    int w, h;
    Content content;
    bool upsideDown;
  } cases[] = {
      {2, 2, Content::Solid, false},         {17, 9, Content::Solid, false},
      {33, 31, Content::Gradient, false},    {64, 48, Content::Gradient, true},
      {161, 121, Content::Gradient, false},  {1920, 1080, Content::Gradient, false},
      {47, 15, Content::VerticalBars, false}, {640, 360, Content::VerticalBars, true},
      {31, 17, Content::Noise, false},       {320, 240, Content::Noise, false},
  };
  int seed = 1;
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " content " +
                 std::to_string(static_cast<int>(c.content)) + (c.upsideDown ? " upside down" : ""));
    LImageFormat imf;
    imf.pf = PF_B8G8R8A8;
    imf.iWidth = c.w;
    imf.iHeight = c.h;
    imf.SetDefaultAlignment();
    imf.bUpsideDown = c.upsideDown;
    LImageBuffer src(imf);
    ASSERT_TRUE(src.IsValid());
    // The seed goes up with each case, so the two solid pictures differ in colour.
    Fill(src, c.content, seed++);
    const Planes own = Own(src), ref = Swscale(src);
    ASSERT_EQ(ref.p[0].size(), own.p[0].size());
    for (int i = 0; i < 3; i++) {
      // The scaler reads past an odd picture's last column and row for chroma; the own converter does not.
      const int cols = i && (c.w & 1) ? own.cw - 1 : own.Width(i);
      // Only chroma of an odd size loses its last row or column: for 17 x 9, 8 x 4 of the 9 x 5
      // samples are compared, while luma is compared in full.
      const int rows = i && (c.h & 1) ? own.ch - 1 : own.Height(i);
      int worst = 0;
      double sumOwn = 0, sumRef = 0;
      for (int r = 0; r < rows; r++)
        for (int x = 0; x < cols; x++) {
          const size_t at = static_cast<size_t>(r) * own.Width(i) + x;
          worst = std::max(worst, std::abs(own.p[i][at] - ref.p[i][at]));
          sumOwn += own.p[i][at];
          sumRef += ref.p[i][at];
        }
      // Keeps the division defined if trimming leaves no samples, as it would for chroma of a
      // picture one pixel wide.
      const int n = std::max(1, rows * cols);
      if (i == 0 || c.content != Content::Noise)
        EXPECT_LE(worst, i == 0 ? 1 : 2) << "plane " << i;
      else
        EXPECT_NEAR(sumOwn / n, sumRef / n, 1.0) << "plane " << i;
    }
    // Alpha is random even in solid pictures, so a converter that let it into the sum would give
    // more than one value here.
    if (c.content == Content::Solid) {
      // One colour gives one value per plane, the edges of odd pictures included.
      for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::count(own.p[i].begin(), own.p[i].end(), own.p[i][0]), static_cast<long>(own.p[i].size()))
            << "plane " << i;
    }
  }
}

// The encoder converts screen pictures with the own converter: its picture
// holds exactly what the converter gives, and the scaler's within a level.
TEST(VideoEncoderH264, EncoderPictureIsTheOwnConversion) {
  LVideoFormat vf = BGRAFormat(96, 64, 30.0);
  LVideoEncoderQuickTime enc(vf, LFOURCC_AVC1, false, 512, 0, 0);
  ASSERT_FALSE(enc.bError);
  LVideoFrame f;
  Paint(f, vf, 0, 3);
  ASSERT_TRUE(enc.Encode(f));
  // Converts the frame after Encode has seen it, which works because Encode leaves the caller's
  // pixels unchanged. The encoder's picture is read before anything else is encoded, while it
  // still holds this frame.
  const Planes own = Own(f.imb);
  for (int i = 0; i < 3; i++)
    for (int r = 0; r < own.Height(i); r++)
      ASSERT_EQ(0, memcmp(enc.pPicture->data[i] + static_cast<ptrdiff_t>(r) * enc.pPicture->linesize[i],
                          own.p[i].data() + static_cast<size_t>(r) * own.Width(i), own.Width(i)))
          << "plane " << i << " row " << r;
  // Planes that cannot hold the picture are refused.
  std::vector<uint8_t> small(16);
  // The buffer has 16 bytes for a 96 x 64 picture, so the converter must check strides and
  // pointers before it writes anything. The first call has rows of 8 where 96 are needed, the
  // second has wide enough rows but a null plane.
  uint8_t* planes[3] = {small.data(), small.data(), small.data()};
  const int tooNarrow[3] = {8, 4, 4};
  EXPECT_FALSE(LVideoEncoderConvertBGRAToYUV420P(f.imb, planes, tooNarrow));
  uint8_t* missing[3] = {small.data(), nullptr, small.data()};
  const int strides[3] = {96, 48, 48};
  EXPECT_FALSE(LVideoEncoderConvertBGRAToYUV420P(f.imb, missing, strides));
}

TEST(VideoEncoderH264, ThreadsFollowTheSettingWithinTheUsableProcessorsAndTheCap) {
  // The result is the setting, or the usable count when the setting is zero or negative, limited
  // by the usable count and by 4, and at least 1. So 8 on 2 gives 2, -3 on 6 gives 4, and 4 on 0
  // gives 1.
  struct {
    int configured, usable, want;
  } cases[] = {
      {1, 8, 1}, {2, 8, 2}, {4, 8, 4}, {8, 8, 4}, {16, 32, 4},  // the cap
      {8, 2, 2}, {4, 3, 3}, {8, 1, 1},                          // a process pinned to fewer processors
      {0, 2, 2}, {0, 8, 4}, {-3, 6, 4},                         // no setting: the usable processors
      {4, 0, 1}, {0, 0, 1},                                     // no processor count: one thread
  };
  for (auto const& c : cases)
    EXPECT_EQ(LVideoEncoderH264Threads(c.configured, c.usable), c.want) << c.configured << " on " << c.usable;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 asks about the calling thread. The mask holds the processors it may run on, which
  // can be fewer than the machine has.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(LVideoEncoderH264UsableProcessors(), CPU_COUNT(&set));
  // The encoder asks for that many.
  const int old = LFFMPEGManager::iThreadsCount;
  for (int configured : {1, 2, 8}) {
    // The setting is a static shared by encoders, so it has to be in place before the constructor
    // opens the codec with its thread count.
    LFFMPEGManager::iThreadsCount = configured;
    LVideoEncoderQuickTime enc(BGRAFormat(64, 48, 30.0), LFOURCC_AVC1, false, 512, 0, 0);
    ASSERT_FALSE(enc.bError);
    EXPECT_EQ(enc.pCodec->thread_count, LVideoEncoderH264Threads(configured, CPU_COUNT(&set))) << configured;
  }
  // Static state outlasts the test, so the earlier value is put back for tests that run later in
  // the same process.
  LFFMPEGManager::iThreadsCount = old;
}

}  // namespace

}  // namespace encode_videoencoderh264_test
