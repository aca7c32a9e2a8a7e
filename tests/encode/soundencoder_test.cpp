// Sound encoders: packets, time stamps, and the sound that comes back when
// FFmpeg decodes them.
#include "encode/soundencoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/gen/component.h"
#include "base/gen/licenseterms.h"
#include "base/gen/settings.h"
#include "encode/ffmpeg/ffmpeg.h"

namespace encode_soundencoder_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A tone at half full scale on every channel.
std::vector<int> Tone(int rate, int channels, int frames, double hz) {
  std::vector<int> s(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    // Rounded to the nearest integer and starting at 0: 1000 Hz at 48000 repeats after 48 frames
    // and first peaks at frame 12, with half of LSOUND_FULL_SCALE.
    int v = static_cast<int>(std::lround(0.5 * LSOUND_FULL_SCALE * std::sin(2 * kPi * hz * i / rate)));
    for (int c = 0; c < channels; ++c) s[static_cast<size_t>(i) * channels + c] = v;
  }
  return s;
}

struct Packet {
  std::vector<uint8_t> data;
  int64_t pts;
  int32_t den;
  uint32_t flags;
};

// Feeds the sound in blocks and takes every packet after each call.
std::vector<Packet> EncodeAll(LSoundEncoder& e, std::vector<int> const& s, int channels, int block) {
  std::vector<Packet> out;
  auto take = [&] {
    LMediaPacket p;
    while (e.GetNextPacket(p)) out.push_back({std::vector<uint8_t>(p.pData, p.pData + p.nSize), p.iPTS, p.iTimeBaseDen, p.nFlags});
  };
  int frames = static_cast<int>(s.size()) / channels;
  for (int at = 0; at < frames; at += block) {
    // The last block may be shorter: 48000 frames in blocks of 2048 make 23 full ones and one of
    // 896.
    EXPECT_TRUE(e.Encode(s.data() + static_cast<size_t>(at) * channels, std::min(block, frames - at)));
    take();
  }
  EXPECT_TRUE(e.Flush());
  take();
  return out;
}

struct Decoded {
  int rate = 0;
  int channels = 0;
  std::vector<float> ch0;  // first channel
};

// Brings one sample of a decoded frame to the range -1 to 1. Planar formats keep a plane per
// channel, so i alone is the index; the others interleave, so channel ch of frame i sits at i *
// channels + ch. The 32-bit cases divide in double because a float cannot hold every 32-bit
// integer exactly.
float SampleAt(const AVFrame* f, int ch, int i, int channels) {
  switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->extended_data[ch])[i];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[i * channels + ch];
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(f->data[0])[i * channels + ch] / 32768.0f;
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(f->extended_data[ch])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(f->data[0])[i * channels + ch] / 2147483648.0);
    case AV_SAMPLE_FMT_S32P: return static_cast<float>(reinterpret_cast<const int32_t*>(f->extended_data[ch])[i] / 2147483648.0);
    default: ADD_FAILURE() << "sample format " << f->format; return 0;
  }
}

// Runs the packets through FFmpeg and collects the first channel. The AAC test passes the
// encoder's two configuration bytes as extra. Without a decoder the result is empty with rate 0,
// which ExpectTone refuses at its first check.
Decoded Decode(AVCodecID id, std::vector<Packet> const& packets, uint8_t const* extra = nullptr, int extraSize = 0) {
  Decoded d;
  const AVCodec* codec = LFF_avcodec_find_decoder(id);
  if (!codec) {
    ADD_FAILURE() << "no decoder";
    return d;
  }
  AVCodecContext* c = LFF_avcodec_alloc_context3(codec);
  if (extra) {
    // The codec context frees extradata with FFmpeg's allocator, so it has to come from there, and
    // FFmpeg requires zeroed padding after the bytes because its readers may run past the end.
    c->extradata = static_cast<uint8_t*>(LFF_av_malloc(static_cast<size_t>(extraSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    memset(c->extradata, 0, static_cast<size_t>(extraSize) + AV_INPUT_BUFFER_PADDING_SIZE);
    memcpy(c->extradata, extra, static_cast<size_t>(extraSize));
    c->extradata_size = extraSize;
  }
  EXPECT_GE(LFF_avcodec_open(c, codec), 0);
  AVFrame* f = LFF_avcodec_alloc_frame();
  auto take = [&](const AVPacket* pkt) {
    // The limit of 16 keeps a decoder that goes on returning frames without consuming the packet
    // from looping for ever.
    for (int guard = 0; guard < 16; ++guard) {
      int got = 0;
      int r = LFF_avcodec_decode_audio4(c, f, &got, pkt);
      if (got) {
        d.rate = f->sample_rate;
        d.channels = LFF_av_frame_get_channels(f);
        for (int i = 0; i < f->nb_samples; ++i) d.ch0.push_back(SampleAt(f, 0, i, d.channels));
      }
      if (r != 0 || !got) break;  // 0 with a frame: send the same packet again
    }
  };
  for (Packet const& p : packets) {
    // The decoder may read beyond the packet, so the copy gets zeroed padding at its end; pkt.size
    // still names the real length.
    std::vector<uint8_t> buf(p.data);
    buf.resize(buf.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    AVPacket pkt{};
    LFF_av_init_packet(&pkt);
    pkt.data = buf.data();
    pkt.size = static_cast<int>(p.data.size());
    take(&pkt);
  }
  // A null packet asks the decoder for frames it has delayed; there are several rounds, as a
  // single one may not empty it.
  for (int i = 0; i < 8; ++i) take(nullptr);
  LFF_avcodec_free_frame(&f);
  LFF_avcodec_free_context(&c);
  return d;
}

// Frequency by rising zero crossings and level in dB against the tone's,
// away from both ends.
void ExpectTone(Decoded const& d, double hz, double seconds) {
  ASSERT_GT(d.rate, 0);
  // A tenth of a second is left out at both ends, where codec delay and padding distort the tone:
  // 4800 samples at 48000. The next check makes sure that more than twice that remains in between.
  size_t skip = static_cast<size_t>(d.rate / 10);
  ASSERT_GT(d.ch0.size(), 4 * skip);
  EXPECT_GE(d.ch0.size(), static_cast<size_t>(seconds * d.rate * 0.98));
  size_t a = skip, b = d.ch0.size() - skip;
  int crossings = 0;
  size_t first = 0, last = 0;
  double sum = 0;
  for (size_t i = a; i < b; ++i) {
    sum += static_cast<double>(d.ch0[i]) * d.ch0[i];
    if (d.ch0[i - 1] < 0 && d.ch0[i] >= 0) {
      if (!crossings) first = i;
      last = i;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 2);
  // n crossings enclose n - 1 periods. At 48000 and 1000 Hz, 800 crossings span 799 * 48 = 38352
  // samples, and 799 * 48000 / 38352 is 1000. The check above rules out a division by 0.
  double f = (crossings - 1) * static_cast<double>(d.rate) / static_cast<double>(last - first);
  EXPECT_NEAR(f, hz, 3.0);
  double db = 10 * std::log10(sum / static_cast<double>(b - a) / (0.125));  // tone power 0.5^2 / 2
  EXPECT_NEAR(db, 0.0, 3.0);
}

// The length of the MPEG audio Layer III frame at p, 0 when no header is there.
size_t Mp3FrameLength(uint8_t const* p, size_t left) {
  static const int kRates1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
  static const int kFreq[] = {44100, 48000, 32000, 0};
  // A header starts with eleven set bits, and the layer field must hold 1, which stands for Layer
  // III.
  if (left < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0 || ((p[1] >> 1) & 3) != 1) return 0;
  int version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int kbps = (version == 3 ? kRates1 : kRates2)[p[2] >> 4];
  int rate = kFreq[(p[2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  // Table entries of 0 mark indexes without a usable value, so this also guards the division
  // below.
  if (!kbps || !rate || version == 1) return 0;
  // An MPEG-1 frame has 1152 samples, hence 1152 / 8 = 144; the lower versions have half as many.
  // At 160 kbps and 48000 this is 144 * 160000 / 48000 = 480 bytes, and one more with the padding
  // bit.
  return static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / rate + ((p[2] >> 1) & 1));
}

// The decoder takes one MP3 frame per packet; the encoder's packets carry
// whatever LAME produced, so the test cuts them into frames. Each packet's
// time is checked against the frames that came before it.
std::vector<Packet> Mp3Frames(std::vector<Packet> const& packets, int samplesPerFrame) {
  std::vector<uint8_t> all;
  std::vector<Packet> frames;
  for (Packet const& p : packets) {
    int64_t before = 0;
    // Walks the stream collected so far from its start and counts the frames that begin there; the
    // new packet is appended after the check, so it does not count itself.
    for (size_t at = 0; at < all.size();) {
      size_t n = Mp3FrameLength(all.data() + at, all.size() - at);
      if (!n) break;
      at += n;
      ++before;
    }
    // LAME holds back at most a few frames and its start delay.
    EXPECT_NEAR(static_cast<double>(p.pts), static_cast<double>(before * samplesPerFrame), 5000.0);
    all.insert(all.end(), p.data.begin(), p.data.end());
  }
  for (size_t at = 0; at < all.size();) {
    size_t n = Mp3FrameLength(all.data() + at, all.size() - at);
    EXPECT_GT(n, 0u) << "at " << at << " of " << all.size();
    if (!n || at + n > all.size()) break;
    frames.push_back({std::vector<uint8_t>(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n)), 0, 0, 0});
    at += n;
  }
  return frames;
}

}  // namespace

// ---- PCM

TEST(SoundEncoderPCM, PacketsHeaderAndDecodedTone) {
  // A payload is 2880 bytes in each case: 480 frames * 2 channels * 3 bytes, 720 * 2 * 2, or 1440
  // * 1 * 2 where mono stays mono without a header. The header adds 4 bytes.
  struct Case {
    int rate, channels, bits;
    bool header;
    uint32_t size;
    int framesPerPacket;
    uint8_t byte2;
  } cases[] = {
      {48000, 2, 24, true, 2884, 480, 0x31},
      {48000, 1, 24, true, 2884, 480, 0x31},  // mono goes out as two equal channels
      {96000, 2, 16, true, 2884, 720, 0x34},
      {192000, 1, 16, false, 2880, 1440, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    LSoundEncoderPCM e;
    ASSERT_TRUE(e.Init(c.rate, static_cast<unsigned char>(c.channels), c.bits, c.header));
    std::vector<int> s = Tone(c.rate, c.channels, c.rate, 1000);
    std::vector<Packet> p = EncodeAll(e, s, c.channels, 2048);
    // Rounded up, as Flush pads the last packet: 96000 / 720 is 133.3 and gives 134 packets.
    ASSERT_EQ(p.size(), static_cast<size_t>((c.rate + c.framesPerPacket - 1) / c.framesPerPacket));
    for (size_t i = 0; i < p.size(); ++i) {
      ASSERT_EQ(p[i].data.size(), c.size);
      EXPECT_EQ(p[i].pts, static_cast<int64_t>(i) * c.framesPerPacket);
      EXPECT_EQ(p[i].den, c.rate);
      EXPECT_EQ(p[i].flags, 1u);
      if (c.header) {
        // The first two header bytes are the payload size, high byte first: 0x0B40 is 2880.
        EXPECT_EQ(p[i].data[0], 0x0B);
        EXPECT_EQ(p[i].data[1], 0x40);
        EXPECT_EQ(p[i].data[2], c.byte2);
        uint8_t size = c.bits == 24 ? 0xC0 : 0x40;
        EXPECT_EQ(p[i].data[3], i == 0 ? (size | 0x20) : size);
      }
    }
    if (c.header) ExpectTone(Decode(AV_CODEC_ID_PCM_BLURAY, p), 1000, 1.0);
  }
}

TEST(SoundEncoderPCM, RefusesFormatsAndWaitsForFullPayload) {
  LSoundEncoderPCM e;
  EXPECT_FALSE(e.Init(44100, 2, 24, true));
  EXPECT_FALSE(e.Init(48000, 3, 24, true));
  EXPECT_FALSE(e.Init(48000, 2, 20, true));
  ASSERT_TRUE(e.Init(48000, 2, 16, false));
  std::vector<int> s(100, LSOUND_FULL_SCALE * 4);  // beyond full scale: held, not wrapped
  // 50 stereo frames of 16 bits fill 200 of the 2880 bytes, so no packet is ready until Flush pads
  // the rest with zeros. The held peak is 32767, stored high byte first as 0x7F, 0xFF.
  ASSERT_TRUE(e.Encode(s.data(), 50));
  LMediaPacket p;
  EXPECT_FALSE(e.GetNextPacket(p));
  ASSERT_TRUE(e.Flush());
  ASSERT_TRUE(e.GetNextPacket(p));
  ASSERT_EQ(p.nSize, 2880u);
  EXPECT_EQ(p.pData[0], 0x7F);
  EXPECT_EQ(p.pData[1], 0xFF);
  EXPECT_EQ(p.pData[200], 0);  // padding
  EXPECT_FALSE(e.GetNextPacket(p));
  // A full ring refuses the block whole.
  std::vector<int> big(384002, 0);
  EXPECT_FALSE(e.Encode(big.data(), 192001));
}

// ---- AAC

TEST(SoundEncoderAAC, AudioSpecificConfig) {
  // The two bytes pack 5 bits of object type, 4 of rate index and 4 of channel configuration.
  // 44100 stereo is 00010 0100 0010 plus three zero bits, which is 0x12 0x10; 8 channels use
  // configuration 7, hence 0xB8.
  struct Case {
    int rate, channels;
    uint8_t b0, b1;
  } cases[] = {{44100, 2, 0x12, 0x10}, {48000, 1, 0x11, 0x88}, {48000, 6, 0x11, 0xB0}, {48000, 8, 0x11, 0xB8},
               {96000, 2, 0x10, 0x10}, {8000, 1, 0x15, 0x88}};
  for (Case const& c : cases) {
    uint8_t asc[2];
    LAACMakeAudioSpecificConfig(asc, LQT_AAC_LC, c.rate, static_cast<unsigned char>(c.channels));
    EXPECT_EQ(asc[0], c.b0) << c.rate << " " << c.channels;
    EXPECT_EQ(asc[1], c.b1) << c.rate << " " << c.channels;
  }
}

TEST(SoundEncoderAAC, EncodesToneInMonoStereoAndSurround) {
  for (int channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    LSoundEncoderAAC e(48000, static_cast<unsigned char>(channels), 64 * channels, true);
    ASSERT_FALSE(e.bFailed);
    ASSERT_EQ(e.info.nExtraDataSize, 2u);
    // 64 kbps per channel, and 1000 / 8 = 125 turns kilobits into bytes: stereo gives 16000.
    EXPECT_EQ(e.info.iByteRate, 64 * channels * 125);
    std::vector<Packet> p = EncodeAll(e, Tone(48000, channels, 96000, 440), channels, 2048);
    ASSERT_GE(p.size(), 94u);
    for (size_t i = 0; i < p.size(); ++i) {
      // The first packet decodes to the codec's 1024 frames of start-up
      // delay, which lie before the first frame given.
      EXPECT_EQ(p[i].pts, static_cast<int64_t>(i) * 1024 - 1024);
      EXPECT_EQ(p[i].den, 48000);
      EXPECT_GT(p[i].data.size(), 0u);
      EXPECT_LT(p[i].data.size(), 6144u * channels);
    }
    Decoded d = Decode(AV_CODEC_ID_AAC, p, e.encoder.GetExtraData(), 2);
    EXPECT_EQ(d.channels, channels);
    ExpectTone(d, 440, 2.0);
  }
}

// After a failed constructor the object must still take calls, and they have to return false
// instead of producing packets.
TEST(SoundEncoderAAC, NothingAfterFailure) {
  LSoundEncoderAAC e(48000, 9, 128, false);  // more channels than AAC carries here
  EXPECT_TRUE(e.bFailed);
  EXPECT_EQ(e.info.nExtraDataSize, 0u);
  EXPECT_EQ(e.encoder.GetExtraData(), nullptr);
  int s[9] = {};
  EXPECT_FALSE(e.Encode(s, 1));
  EXPECT_FALSE(e.Flush());
  LMediaPacket p;
  EXPECT_FALSE(e.GetNextPacket(p));
}

// ---- MP3

TEST(SoundEncoderMP3, EncodesToneInMonoStereoAndSurround) {
  for (int channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    LMp3EncodeSettings settings;
    // Starts as true so that the constructor has to clear it; the test for a missing library
    // starts it as false, so that there it has to be set.
    bool failed = true;
    LSoundEncoderMP3 e(48000, static_cast<unsigned char>(channels), 160, settings, failed);
    ASSERT_FALSE(failed);
    std::vector<Packet> p = EncodeAll(e, Tone(48000, channels, 96000, 1000), channels, 2048);
    ASSERT_FALSE(p.empty());
    int64_t last = -1;
    for (Packet const& q : p) {
      EXPECT_GE(q.pts, last);
      EXPECT_LE(q.pts, 96000);
      EXPECT_EQ(q.den, 48000);
      EXPECT_EQ(q.flags, 1u);
      last = q.pts;
    }
    Decoded d = Decode(AV_CODEC_ID_MP3, Mp3Frames(p, 1152));
    EXPECT_EQ(d.rate, 48000);
    ExpectTone(d, 1000, 2.0);
  }
}

// LAME's output for one large block no longer overruns its buffer: all of it
// comes back.
TEST(SoundEncoderMP3, LargeBlocksLoseNothing) {
  LMp3EncodeSettings settings;
  settings.nCBRBitRate = 320;
  bool failed = true;
  LSoundEncoderMP3 e(48000, 2, 320, settings, failed);
  ASSERT_FALSE(failed);
  std::vector<Packet> p = EncodeAll(e, Tone(48000, 2, 144000, 1000), 2, 72000);
  ASSERT_EQ(p.size(), 3u);  // two blocks and the flush
  EXPECT_EQ(p[0].pts, 0);
  EXPECT_EQ(p[1].pts, 72000);
  EXPECT_EQ(p[2].pts, 144000);
  size_t bytes = 0;
  for (Packet const& q : p) bytes += q.data.size();
  // Three seconds at 320000 bits per second are 120000 bytes; a loss of more than 6000 bytes fails
  // here.
  EXPECT_NEAR(static_cast<double>(bytes), 3.0 * 320000 / 8, 3.0 * 320000 / 8 * 0.05);
  ExpectTone(Decode(AV_CODEC_ID_MP3, Mp3Frames(p, 1152)), 1000, 3.0);
}

TEST(SoundEncoderMP3, VariableBitRateFromSettings) {
  LUserSettingSet<bool>("MP3Encoder", "ConstantBitRate", false);
  LUserSettingSet<int>("MP3Encoder", "VBRQuality", 2);
  // Takes up the user settings as it is built, so both have to be set before this line.
  LMp3EncodeSettings settings;
  ASSERT_FALSE(settings.bConstantBitRate);
  bool failed = true;
  LSoundEncoderMP3 e(44100, 2, 128, settings, failed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(e.sink.encoder.lame.lame_get_VBR(e.sink.encoder.pContext), vbr_default);
  EXPECT_EQ(e.sink.encoder.lame.lame_get_VBR_q(e.sink.encoder.pContext), 2);
  ExpectTone(Decode(AV_CODEC_ID_MP3, Mp3Frames(EncodeAll(e, Tone(44100, 2, 88200, 1000), 2, 2048), 1152)), 1000, 2.0);
}

TEST(SoundEncoderMP3, MissingLameFailsWithItsValues) {
  // The library name is shared by all encoders, so it is put back after the inner scope has
  // destroyed the failed one; the load that follows shows that the normal library is found again.
  const char* old = LLameDLLMP3Encoder::SetLibraryForTesting("/nonexistent/libmp3lame.so.0");
  {
    LMp3EncodeSettings settings;
    bool failed = false;
    LSoundEncoderMP3 e(48000, 2, 128, settings, failed);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(e.sink.encoder.bLoaded);
    int s[4] = {1, 2, 3, 4};
    EXPECT_FALSE(e.Encode(s, 2));
    EXPECT_FALSE(e.Flush());
    LMediaPacket p;
    EXPECT_FALSE(e.GetNextPacket(p));
    e.sink.Write(s, 2);  // a failed sink ignores sound
    EXPECT_EQ(e.sink.GetOutputSize(), 0u);
  }
  LLameDLLMP3Encoder::SetLibraryForTesting(old);
  LLameDLLMP3Encoder lame;
  EXPECT_TRUE(lame.bLoaded);
  EXPECT_EQ(LLameDLLInterface::GetFunctionCount(), 33);
}

// The library as loaded goes on the credits once, however many encoders load it.
TEST(Mp3Encoder, LoadingPutsTheLibraryOnTheCreditsOnce) {
  LLameDLLMP3Encoder first, second;
  ASSERT_TRUE(first.bLoaded);
  decltype(&::get_lame_version) version = nullptr;
  // The version is asked from the image the encoder loaded, so the expected text follows the
  // installed library.
  ASSERT_TRUE(LDLLLoadFunction(first.lame.hImage, "get_lame_version", &version));
  LStringLongTemplate<char> terms, credits;
  LGetLicenseTermsAndCredits(terms, credits);
  const std::string want = std::string("LAME ") + version() + " (https://lame.sourceforge.io/)";
  const std::string text = credits.GetText();
  const size_t at = text.find(want);
  EXPECT_NE(at, std::string::npos) << text;
  // Searching on from one character past the first match finds a second entry, if there is one.
  // With no first match, at + 1 wraps to 0 and the search starts from the beginning.
  EXPECT_EQ(text.find(want, at + 1), std::string::npos) << text;
  EXPECT_NE(std::string(terms.GetText()).find("Licence: GNU Lesser General Public License"), std::string::npos);
}

}  // namespace encode_soundencoder_test
