// The MP3 file source and its decoder, on files made by the LAME binding (and
// libavcodec's libshine where present), checked against libavcodec's decoder.
#include "sound/mp3source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/gen/genutils.h"
#include "sound/mp3tables.h"
#include "tests/sound/mp3_fixtures.h"

namespace sound_mp3source_test {

namespace {

// The test files go straight into the directory that HOME names, so HOME has to be set in the
// environment.
std::string TempPath(const char* name) { return std::string(getenv("HOME")) + "/" + name; }

// A path that cannot be opened gives an empty vector, not an error, so callers that index into the
// bytes rely on the file having been written.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Truncating lets a test write a shorter stream over a longer one at the same path without
// leftover bytes at the end.
void WriteBytes(const std::string& path, std::vector<uint8_t> const& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The mode goes into nChannelMode unchanged. Fields not set here keep what the default constructor
// of the settings gives them.
LMp3EncodeSettings Cbr(int kbps, int mode = 1, bool crc = false) {
  LMp3EncodeSettings s;
  s.bConstantBitRate = true;
  s.nCBRBitRate = static_cast<uint16_t>(kbps);
  s.nChannelMode = static_cast<uint8_t>(mode);
  s.bErrorProtection = crc;
  return s;
}

// Both limits are in the same unit as the constant rate of Cbr, and the quality is fixed at 4, so
// the cases differ only in limits and channel mode.
LMp3EncodeSettings Vbr(int lo, int hi, int mode = 1) {
  LMp3EncodeSettings s;
  s.bConstantBitRate = false;
  s.nVBRMinBitRate = static_cast<uint16_t>(lo);
  s.nVBRMaxBitRate = static_cast<uint16_t>(hi);
  s.nVBRQuality = 4;
  s.nChannelMode = static_cast<uint8_t>(mode);
  return s;
}

// Encodes seconds * rate samples per channel, 88200 for the default 2 seconds at 44100 Hz. A
// failed encode is recorded with EXPECT because ASSERT needs a void function; the path is returned
// all the same, so the caller's own checks run next.
std::string MakeFile(const char* name, LMp3EncodeSettings const& s, int rate, int channels, LMp3Signal signal,
                     double seconds = 2.0) {
  std::string path = TempPath(name);
  auto pcm = LMp3MakeSignal(signal, rate, channels, static_cast<int>(seconds * rate));
  EXPECT_TRUE(LMp3EncodeFile(path, s, rate, channels, pcm));
  return path;
}

// Raw samples from the construction on, up to the end sample and a frame more.
std::vector<int> ReadAll(LMP3Source& src) {
  // Read counts samples per channel, while the vector holds one int per channel for each of them,
  // hence the factor on the size only. The length is taken before reading starts.
  int32_t frames = src.iEndSample + src.nSamplesPerFrame;
  std::vector<int> out(static_cast<size_t>(frames) * src.nChannels);
  src.Read(out.data(), frames);
  return out;
}

struct Comparison {
  int offset = 0;  // ours[i + offset] matches the reference's i
  double snr = 0;
  // Stays at 1e9 when no frame is loud enough to be judged.
  double worstFrameSnr = 1e9;
};

// Finds the shift between the two decodes first, because their delays may differ, then measures
// the error at that shift. Both inputs are interleaved and have to be on the same scale, since no
// gain is fitted.
Comparison Compare(std::vector<int> const& ours, std::vector<float> const& ref, int channels, int frameSamples) {
  Comparison c;
  int64_t n = static_cast<int64_t>(std::min(ours.size(), ref.size()) / channels);
  // The offset of least difference over a stretch in the middle.
  int64_t mid = n / 2, span = std::min<int64_t>(4096, n / 4);
  // The best sum so far also ends the inner loop early: a shift is given up as soon as its partial
  // error reaches it. That keeps the search over 8001 shifts cheap.
  double best = 1e300;
  for (int d = -4000; d <= 4000; ++d) {
    double e = 0;
    for (int64_t i = mid; i < mid + span && e < best; ++i) {
      int64_t j = i + d;
      // A shift that leaves our samples gets the starting value of best, so it can never win; if
      // all shifts did, the offset would stay 0.
      if (j < 0 || j >= static_cast<int64_t>(ours.size() / channels)) {
        e = 1e300;
        break;
      }
      for (int ch = 0; ch < channels; ++ch) {
        double diff = ours[j * channels + ch] - ref[i * channels + ch];
        e += diff * diff;
      }
    }
    if (e < best) best = e, c.offset = d;
  }
  // Both decoders differ at the edges of the stream; compare inside.
  int64_t first = 2 * frameSamples, last = static_cast<int64_t>(ref.size() / channels) - 2 * frameSamples;
  // The index into our samples is i + offset, so the end is also held two frames short of our own
  // length after the shift.
  last = std::min<int64_t>(last, static_cast<int64_t>(ours.size() / channels) - c.offset - 2 * frameSamples);
  double signal = 0, noise = 0;
  // Only whole frames are measured; a remainder shorter than a frame at the end is left out.
  for (int64_t f = first; f + frameSamples <= last; f += frameSamples) {
    // Sums kept per frame show a short fault that the total over the whole stream would average
    // away.
    double fs = 0, fn = 0;
    for (int64_t i = f; i < f + frameSamples; ++i)
      for (int ch = 0; ch < channels; ++ch) {
        double r = ref[i * channels + ch];
        double diff = ours[(i + c.offset) * channels + ch] - r;
        fs += r * r;
        fn += diff * diff;
      }
    signal += fs, noise += fn;
    // A frame carries signal above -40 dB of full scale.
    if (fs / (frameSamples * channels) > 5242.88 * 5242.88)
      c.worstFrameSnr = std::min(c.worstFrameSnr, 10 * std::log10(fs / std::max(fn, 1e-9)));
  }
  // The floor under the noise keeps the result finite when both decodes are identical. A noise
  // energy of one part in 10^8 of the signal gives 80 dB.
  c.snr = 10 * std::log10(signal / std::max(noise, 1e-9));
  return c;
}

// The sample rate also picks the MPEG version: 44100 and 48000 give MPEG-1, 22050 gives MPEG-2,
// 11025 and 8000 give MPEG-2.5.
struct DecodeCase {
  const char* name;
  LMp3EncodeSettings settings;
  int rate;
  int channels;
  LMp3Signal signal;
};

}  // namespace

TEST(Mp3Source, DecodesLikeLibavcodec) {
  // The cases vary rate control, channel mode, checksum and MPEG version, since each changes the
  // header, the side information or the tables that the decoder has to use.
  const DecodeCase cases[] = {
      {"cbr128.mp3", Cbr(128), 44100, 2, LMp3Signal::Tone},
      {"cbr192.mp3", Cbr(192), 44100, 2, LMp3Signal::Noise},
      {"cbr320.mp3", Cbr(320, 0), 48000, 2, LMp3Signal::Clicks},
      {"vbr.mp3", Vbr(32, 320), 44100, 2, LMp3Signal::Clicks},
      {"mono.mp3", Cbr(64), 44100, 1, LMp3Signal::Tone},
      {"joint48.mp3", Cbr(160, 1), 48000, 2, LMp3Signal::Noise},
      {"crc.mp3", Cbr(128, 1, true), 44100, 2, LMp3Signal::Clicks},
      {"mpeg2.mp3", Cbr(64), 22050, 2, LMp3Signal::Clicks},
      {"mpeg2mono.mp3", Vbr(8, 64), 22050, 1, LMp3Signal::Noise},
      {"mpeg25.mp3", Cbr(32), 11025, 2, LMp3Signal::Tone},
      {"mpeg25_8k.mp3", Cbr(24), 8000, 1, LMp3Signal::Clicks},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeFile(c.name, c.settings, c.rate, c.channels, c.signal);
    LMp3Reference ref;
    ASSERT_TRUE(LMp3DecodeWithFFmpeg(path, ref));
    LMP3Source src(path.c_str(), true);
    ASSERT_EQ(src.nStatus, 0);
    EXPECT_EQ(src.iRate, ref.rate);
    EXPECT_EQ(src.nChannels, ref.channels);
    // For 1152 samples at 44100 Hz this is about 26 ms, which makes the tolerance below about 52
    // ms.
    double frameTime = static_cast<double>(src.nSamplesPerFrame) / src.iRate;
    // The demuxer counts whole frames where the LAME extension says the
    // delay and padding; either length is within two frames.
    double gapless = static_cast<double>(src.GetEndSample()) / src.iRate;
    // iEndSample counts the raw decoded samples, with the encoder's delay and padding still in;
    // GetEndSample leaves them out.
    double whole = static_cast<double>(src.iEndSample) / src.iRate;
    EXPECT_LE(std::min(std::fabs(gapless - ref.duration), std::fabs(whole - ref.duration)), 2 * frameTime);
    std::vector<int> ours = ReadAll(src);
    Comparison cmp = Compare(ours, ref.samples, src.nChannels, src.nSamplesPerFrame);
    printf("%-16s offset %5d (delay %d)  SNR %.1f dB, worst frame %.1f dB\n", c.name, cmp.offset, src.iDelay, cmp.snr,
           cmp.worstFrameSnr);
    // 80 dB over the stream allows an error of about 1/10000 of the signal's RMS amplitude. The 60
    // dB for a single frame allow 1/1000, as a quiet frame has less signal to set against the same
    // rounding.
    EXPECT_GE(cmp.snr, 80.0);
    EXPECT_GE(cmp.worstFrameSnr, 60.0);
    unlink(path.c_str());
  }
}

namespace {

// Frame byte ranges of an MPEG-1 or 2 Layer III stream without tags.
struct FrameSpan {
  // The size is cut to the bytes that are left, so at + size never passes the end of the buffer,
  // even for a truncated last frame.
  size_t at, size;
};

// Walks from header to header by the computed frame length, and moves on byte by byte only where
// no sync is found. Just the sync bits are checked, so other data that looks like a header would
// be taken as a frame; a tag frame from the encoder counts as a frame too.
std::vector<FrameSpan> SplitFrames(std::vector<uint8_t> const& b, size_t from = 0) {
  std::vector<FrameSpan> out;
  size_t i = from;
  while (i + 4 <= b.size()) {
    // The sync is eleven set bits: the whole first byte and the top three bits of the second.
    if (b[i] != 0xFF || (b[i + 1] & 0xE0) != 0xE0) {
      ++i;
      continue;
    }
    LMP3Header h;
    // Maps the two version bits to the numbering of LMP3Header: 3 is MPEG-1 and becomes 0, 2 is
    // MPEG-2 and becomes 1, 0 is MPEG-2.5 and becomes 2. The reserved value 1 becomes 3. A second
    // byte of 0xFB has version bits 3, so it gives 0.
    static const int kVersions[4] = {2, 3, 1, 0};
    h.iVersion = kVersions[(b[i + 1] >> 3) & 3];
    // MPEG-1 has its own row of bit rates and the other versions share the second. The factor
    // turns kbit/s into bit/s.
    h.iBitRate = gMp3BitRates[h.iVersion == 0 ? 0 : 1][b[i + 2] >> 4] * 1000;
    h.iSampleRateIndex = (b[i + 2] >> 2) & 3;
    h.iPadding = (b[i + 2] >> 1) & 1;
    int len = h.GetFrameLength();
    // A length that does not reach past the four header bytes cannot be a frame, and a length of 0
    // would keep the loop on the same spot for good.
    if (len <= 4) break;
    out.push_back({i, std::min<size_t>(static_cast<size_t>(len), b.size() - i)});
    i += static_cast<size_t>(len);
  }
  return out;
}

// Copies the frames from first up to but not including end. An end past the last frame is cut, and
// first >= end gives an empty result.
std::vector<uint8_t> Join(std::vector<uint8_t> const& b, std::vector<FrameSpan> const& frames, size_t first, size_t end) {
  std::vector<uint8_t> out;
  for (size_t k = first; k < end && k < frames.size(); ++k)
    out.insert(out.end(), b.begin() + static_cast<long>(frames[k].at), b.begin() + static_cast<long>(frames[k].at + frames[k].size));
  return out;
}

// Positions count ints, not samples per channel, so callers multiply by the channel count. What
// lies past the end is filled with 0, which matches the silence expected of a read beyond the
// stream.
std::vector<int> Range(std::vector<int> const& v, size_t from, size_t count) {
  std::vector<int> out(count, 0);
  for (size_t i = 0; i < count && from + i < v.size(); ++i) out[i] = v[from + i];
  return out;
}

// Compares exactly four bytes and returns the first match, so the tag must have at least four
// characters. Callers test for std::string::npos.
size_t FindTag(std::vector<uint8_t> const& b, const char* tag) {
  for (size_t i = 0; i + 4 <= b.size(); ++i)
    if (memcmp(b.data() + i, tag, 4) == 0) return i;
  return std::string::npos;
}

}  // namespace

TEST(Mp3Source, ProcessorPathsAgree) {
  std::string a = MakeFile("paths_a.mp3", Cbr(128), 44100, 2, LMp3Signal::Clicks);
  std::string b = MakeFile("paths_b.mp3", Vbr(8, 64), 22050, 1, LMp3Signal::Noise);
  for (auto const& path : {a, b}) {
    // The switch is global to the program. It is saved here and put back after both decodes, so
    // that the other tests run with the processor's real setting.
    unsigned char saved = gbOptCPUSupportSSE;
    gbOptCPUSupportSSE = 1;
    LMP3Source vectorised(path.c_str(), false);
    std::vector<int> v = ReadAll(vectorised);
    // The second source is both constructed and read after the switch, so each decode runs wholly
    // under one setting.
    gbOptCPUSupportSSE = 0;
    LMP3Source plain(path.c_str(), false);
    std::vector<int> p = ReadAll(plain);
    gbOptCPUSupportSSE = saved;
    ASSERT_EQ(v.size(), p.size());
    int worst = 0;
    bool signal = false;
    for (size_t i = 0; i < v.size(); ++i) {
      worst = std::max(worst, std::abs(v[i] - p[i]));
      // Guards against a vacuous pass: two silent decodes would agree as well. 10000 is about 2%
      // of the full scale of 2^19.
      signal = signal || std::abs(v[i]) > 10000;
    }
    EXPECT_TRUE(signal);
    // The two paths may round differently before the conversion to int, so a difference of one
    // step is accepted.
    EXPECT_LE(worst, 1) << path;
    unlink(path.c_str());
  }
}

// One source is read straight through as the reference; a second one jumps about in the same file
// and has to deliver the same samples at each target.
TEST(Mp3Source, SeekGivesTheSamplesOfAStraightRead) {
  struct Case {
    const char* name;
    LMp3EncodeSettings settings;
    int rate, channels;
  } cases[] = {{"seek_cbr.mp3", Cbr(128), 44100, 2},
               {"seek_vbr.mp3", Vbr(32, 320), 44100, 2},
               {"seek_lsf.mp3", Vbr(8, 64), 22050, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeFile(c.name, c.settings, c.rate, c.channels, LMp3Signal::Clicks, 3.0);
    LMP3Source straight(path.c_str(), false);
    ASSERT_EQ(straight.nStatus, 0);
    std::vector<int> all = ReadAll(straight);
    LMP3Source src(path.c_str(), false);  // its frame cache starts empty
    int spf = src.nSamplesPerFrame, ch = src.nChannels, delay = src.iDelay;
    int end = straight.GetEndSample();
    // The order mixes forward and backward jumps. The targets lie at the start, inside the first
    // frame, just past frame borders, in the middle and near the end, where the read runs over the
    // end, and the last lies beyond it.
    const int targets[] = {0, 5, 3 * spf + 7, 8 * spf + 1, 9 * spf + 100, end / 2, end / 2 - 3000, end - 100, end + 500};
    for (int pass = 0; pass < 2; ++pass) {
      for (int t : targets) {
        SCOPED_TRACE(t);
        src.Seek(t);
        EXPECT_EQ(src.GetPositionSample(), t);
        // 2000 samples are longer than one frame of 1152 and than three of 576, so the frames
        // decoded after the jump are checked as well as the one it lands in.
        std::vector<int> got(static_cast<size_t>(2000) * ch);
        src.Read(got.data(), 2000);
        // Seek counts from the first sample after the delay, whereas the straight read starts at
        // the raw beginning. Target t is therefore found at t + delay.
        EXPECT_EQ(got, Range(all, static_cast<size_t>(t + delay) * ch, got.size()));
      }
      ReadAll(src);  // the second pass seeks with a full cache
    }
    unlink(path.c_str());
  }
}

TEST(Mp3Source, LameExtensionDelayAndPadding) {
  std::string path = MakeFile("delay.mp3", Vbr(32, 320), 44100, 2, LMp3Signal::Tone);
  auto bytes = ReadBytes(path);
  size_t lame = FindTag(bytes, "LAME");
  ASSERT_NE(lame, std::string::npos);
  // The three bytes hold two 12-bit numbers: the delay is 0x240 and the padding 0x3E8, with the
  // middle byte split between them.
  bytes[lame + 21] = 0x24, bytes[lame + 22] = 0x03, bytes[lame + 23] = 0xE8;  // 576 and 1000
  WriteBytes(path, bytes);
  LMP3Source src(path.c_str(), true);
  ASSERT_EQ(src.nStatus, 0);
  EXPECT_EQ(src.iDelay, 576);
  EXPECT_EQ(src.iPadding, 1000);
  // 1576 is the delay and the padding together: 576 + 1000.
  EXPECT_EQ(src.GetEndSample(), src.iEndSample - 1576);
  // Moving away first makes the next call a real jump back. iPosition counts raw samples, so
  // position 0 for the caller is 576 in it.
  src.Seek(100);
  src.Seek(0);
  EXPECT_EQ(src.iPosition, 576);
  EXPECT_TRUE(src.bExactFrameCount);
  unlink(path.c_str());
}

TEST(Mp3Source, ConstantFrameLengthWithPadding) {
  std::string path = MakeFile("cbr417.mp3", Cbr(128), 44100, 2, LMp3Signal::Noise);
  LMP3Source src(path.c_str(), false);
  ASSERT_EQ(src.nStatus, 0);
  EXPECT_FALSE(src.bVariableBitRate);
  EXPECT_TRUE(src.bPaddingSeen);
  // 144 * 128000 / 44100 = 417.959 bytes. Frames hold whole bytes, so the stream mixes 417 and
  // 418, using the padding bit to keep the average.
  EXPECT_NEAR(src.dFrameLength, 417.959, 0.001);
  int len = src.firstHeader.GetFrameLength();
  EXPECT_TRUE(len == 417 || len == 418) << len;
  unlink(path.c_str());
}

TEST(Mp3Source, VariableRateFoundFromTheFifthHeader) {
  auto pcm = LMp3MakeSignal(LMp3Signal::Noise, 44100, 2, 44100);
  std::string a = TempPath("rate_a.mp3"), b = TempPath("rate_b.mp3");
  ASSERT_TRUE(LMp3EncodeFile(a, Cbr(128), 44100, 2, pcm, false));
  ASSERT_TRUE(LMp3EncodeFile(b, Cbr(192), 44100, 2, pcm, false));
  auto ba = ReadBytes(a), bb = ReadBytes(b);
  auto fa = SplitFrames(ba), fb = SplitFrames(bb);
  // Leaves frames on both sides of the latest change, which comes at 20.
  ASSERT_GT(fa.size(), 30u);
  // With 4 frames of the first file, the fifth header already has the new rate and the stream
  // counts as constant. With 5, the fifth still has the old rate and the sixth differs, so it
  // counts as variable.
  struct Case {
    size_t changeAt;  // frames of the first file before the second's
    bool variable;
  } cases[] = {{1, false}, {3, false}, {4, false}, {5, true}, {20, true}};
  std::string path = TempPath("rate_mix.mp3");
  for (auto const& c : cases) {
    SCOPED_TRACE(c.changeAt);
    auto mix = Join(ba, fa, 0, c.changeAt);
    // The second file is entered at the same frame index, so the mix is as long as that file. The
    // audio around the joint may not decode cleanly, but only the rate flag is checked and no
    // samples are read.
    auto rest = Join(bb, fb, c.changeAt, fb.size());
    mix.insert(mix.end(), rest.begin(), rest.end());
    WriteBytes(path, mix);
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    EXPECT_EQ(src.bVariableBitRate, c.variable);
  }
  for (auto const& p : {a, b, path}) unlink(p.c_str());
}

TEST(Mp3Source, SilenceAndMonoHalfRate) {
  std::string path = TempPath("silent.mp3");
  std::vector<int> zeros(44100 * 2, 0);
  ASSERT_TRUE(LMp3EncodeFile(path, Cbr(128), 44100, 2, zeros));
  {
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    std::vector<int> all = ReadAll(src);
    // Exact zeros are demanded, so neither the encoder's delay nor the filter bank may leave even
    // a value of 1.
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](int v) { return v == 0; }));
  }
  std::string mono = MakeFile("mono22.mp3", Cbr(32), 22050, 1, LMp3Signal::Tone, 1.0);
  LMP3Source src(mono.c_str(), false);
  ASSERT_EQ(src.nStatus, 0);
  // At the lower sampling rates a frame has one granule of 576 samples, where MPEG-1 has two.
  EXPECT_EQ(src.nSamplesPerFrame, 576);
  EXPECT_EQ(src.nChannels, 1);
  EXPECT_EQ(src.iRate, 22050);
  unlink(path.c_str());
  unlink(mono.c_str());
}

TEST(Mp3Source, FirstFrameNeedingTheReservoirIsNotOutput) {
  std::string path = MakeFile("reservoir.mp3", Cbr(128), 44100, 2, LMp3Signal::Clicks);
  auto bytes = ReadBytes(path);
  auto frames = SplitFrames(bytes);
  // Starts a few frames in, then moves on to the first frame whose data begins in earlier frames.
  // Cutting there takes away bytes that this frame needs.
  size_t k = 5;
  // Reads the 9-bit count of bytes that a frame borrows from before it: byte 4 and the top bit of
  // byte 5. This place holds because the file has no checksum, which would otherwise sit between
  // header and side information. Bytes 0x01 0x80 give 3.
  auto mainDataBegin = [&](size_t f) {
    const uint8_t* h = bytes.data() + frames[f].at;
    return (h[4] << 1) | (h[5] >> 7);
  };
  while (k < frames.size() && mainDataBegin(k) == 0) ++k;
  ASSERT_LT(k, frames.size() - 5);
  auto cut = Join(bytes, frames, k, frames.size());
  WriteBytes(path, cut);
  LMP3Source src(path.c_str(), false);
  ASSERT_EQ(src.nStatus, 0);
  ReadAll(src);
  // frames.size() - k frames are left and the first of them yields no samples. With 80 frames and
  // k = 5, 75 are left and 74 * 1152 = 85248 samples are expected.
  EXPECT_EQ(src.iEndSample, static_cast<int32_t>(frames.size() - k - 1) * 1152);
  unlink(path.c_str());
}

TEST(Mp3Source, TagsAndVbriHeader) {
  std::string path = MakeFile("tags.mp3", Vbr(32, 320), 44100, 2, LMp3Signal::Tone);
  auto plain = ReadBytes(path);
  std::vector<int> reference;
  {
    LMP3Source src(path.c_str(), false);
    reference = ReadAll(src);
  }
  // A good ID3v2 tag in front and an ID3v1 tag behind.
  {
    // The tag size is stored as four bytes of 7 bits each, so 0, 0, 2, 0 means 2 * 128 = 256.
    std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0, 0, 0, 2, 0};  // 256 bytes follow
    // 0xFF bytes look like the start of a frame sync, so the tag has to be skipped by its size; a
    // search through it would meet false headers.
    b.insert(b.end(), 256, 0xFF);
    b.insert(b.end(), plain.begin(), plain.end());
    std::vector<uint8_t> v1(128, 0);
    memcpy(v1.data(), "TAG", 3);
    b.insert(b.end(), v1.begin(), v1.end());
    WriteBytes(path, b);
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    EXPECT_EQ(src.file.nAudioEnd, b.size() - 128);
    EXPECT_EQ(ReadAll(src), reference);
  }
  // A size byte with its top bit set: no tag, its bytes are searched instead.
  {
    std::vector<uint8_t> b = {'I', 'D', '3', 4, 0, 0, 0, 0x80, 0, 0x10};
    b.insert(b.end(), 300, 0x11);
    b.insert(b.end(), plain.begin(), plain.end());
    WriteBytes(path, b);
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    // The 10 bytes of the rejected tag header and the 300 filler bytes are all passed over. 0x11
    // never forms a sync, so the first header found is the real one.
    EXPECT_EQ(src.firstHeader.iSkipped, 310);
    EXPECT_EQ(src.firstHeader.nOffset, 310u);
    EXPECT_EQ(ReadAll(src), reference);
  }
  // A VBRI header where the Xing header was.
  {
    std::vector<uint8_t> b = plain;
    size_t xing = FindTag(b, "Xing");
    ASSERT_NE(xing, std::string::npos);
    // The frame count is big-endian and follows the four letters and four bytes of flags.
    uint32_t frames = (b[xing + 8] << 24) | (b[xing + 9] << 16) | (b[xing + 10] << 8) | b[xing + 11];
    // The old header is zeroed first, so nothing of it is left to supply a count beside the new
    // one.
    std::fill(b.begin() + static_cast<long>(xing), b.begin() + static_cast<long>(xing) + 160, 0);
    // A VBRI header belongs 36 bytes into the frame. In an MPEG-1 stereo frame the Xing header
    // sits there too, after 4 header bytes and 32 of side information, so it can be replaced in
    // place. The VBRI frame count is at offset 14.
    memcpy(b.data() + xing, "VBRI", 4);
    b[xing + 14] = static_cast<uint8_t>(frames >> 24), b[xing + 15] = static_cast<uint8_t>(frames >> 16);
    b[xing + 16] = static_cast<uint8_t>(frames >> 8), b[xing + 17] = static_cast<uint8_t>(frames);
    WriteBytes(path, b);
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    EXPECT_TRUE(src.bVariableBitRate);
    EXPECT_TRUE(src.bExactFrameCount);
    EXPECT_EQ(src.iFrameCount, static_cast<int32_t>(frames));
    EXPECT_EQ(ReadAll(src), reference);
  }
  // A frame count the audio cannot hold is not taken as exact.
  {
    std::vector<uint8_t> b = plain;
    size_t xing = FindTag(b, "Xing");
    b[xing + 8] = 0x7F, b[xing + 9] = 0xFF, b[xing + 10] = 0xFF, b[xing + 11] = 0xFF;
    WriteBytes(path, b);
    LMP3Source src(path.c_str(), true);
    ASSERT_EQ(src.nStatus, 0);
    EXPECT_FALSE(src.bExactFrameCount);
    EXPECT_TRUE(src.bVariableBitRate);
    // The length now has to come from the audio itself: 2 seconds are 88200 samples, with three
    // frames or 3456 samples of tolerance.
    EXPECT_NEAR(src.GetEndSample(), 2 * 44100, 3 * 1152);
    EXPECT_EQ(src.cache.nSlots > 0, true);
  }
  unlink(path.c_str());
}

TEST(Mp3Source, DamagedStreams) {
  std::string path = MakeFile("damaged.mp3", Cbr(128), 44100, 2, LMp3Signal::Tone, 3.0);
  auto bytes = ReadBytes(path);
  auto frames = SplitFrames(bytes);
  std::vector<int> reference;
  {
    LMP3Source src(path.c_str(), false);
    reference = ReadAll(src);
  }
  // Writes the altered stream, decodes it and demands that the first sameFrames frames equal the
  // undamaged decode exactly. It returns the end sample as it stands after reading and seeking,
  // for the caller to bound.
  auto check = [&](std::vector<uint8_t> const& b, size_t sameFrames, const char* what) -> int32_t {
    SCOPED_TRACE(what);
    WriteBytes(path, b);
    LMP3Source src(path.c_str(), false);
    EXPECT_EQ(src.nStatus, 0);
    std::vector<int> got = ReadAll(src);
    // 1152 samples of two channels per frame, counted in ints like the vectors.
    size_t n = sameFrames * 1152 * 2;
    if (got.size() < n) {
      ADD_FAILURE() << "too short";
      return 0;
    }
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n), reference.begin()));
    // Past the end: silence, and seeking still works.
    std::vector<int> tail(4096, 1);
    src.Read(tail.data(), 2048);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](int v) { return v == 0; }));
    src.Seek(1000);
    src.Read(tail.data(), 2048);
    return src.iEndSample;
  };
  // Truncated inside a frame.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(frames[60].at + 100));
  // The cut is in frame 60, and agreement is asked up to 58, which leaves a margin for the
  // encoder's tag frame and for data shared between neighbouring frames. The two cases below keep
  // the same distance of two.
  int32_t end = check(cut, 58, "truncated");
  EXPECT_LE(end, 61 * 1152);
  EXPECT_GE(end, 58 * 1152);
  // Garbage between two frames.
  std::vector<uint8_t> garbage = bytes;
  std::vector<uint8_t> junk(700);
  // The mask keeps each byte below 0x80, so the junk holds no sync byte; i = 7 gives 259 & 0x7F =
  // 3. The decoder has to search past all 700 bytes to the next frame.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>((i * 37) & 0x7F);
  garbage.insert(garbage.begin() + static_cast<long>(frames[40].at), junk.begin(), junk.end());
  // The break may cost a few frames but not the rest of the stream.
  EXPECT_GE(check(garbage, 38, "garbage"), static_cast<int32_t>(frames.size() - 3) * 1152);
  // The end of one frame overwritten.
  std::vector<uint8_t> damaged = bytes;
  // The header of frame 50 stays whole, so the chain of frame lengths is unbroken and only the
  // coded data is hit. The bytes may belong to this frame or, through the reservoir, to a later
  // one.
  for (size_t i = frames[50].at + frames[50].size - 60; i < frames[50].at + frames[50].size; ++i) damaged[i] = 0xFF;
  check(damaged, 48, "damaged");
  unlink(path.c_str());
}

TEST(Mp3Source, RefusedFiles) {
  // Status 4 stands for a file that is not there; 3 is given below for files that exist but are
  // refused.
  EXPECT_EQ(LMP3Source(TempPath("missing.mp3").c_str(), false).nStatus, 4);
  std::string path = TempPath("refused.mp3");
  WriteBytes(path, std::vector<uint8_t>(5000, 0x55));
  EXPECT_EQ(LMP3Source(path.c_str(), false).nStatus, 3);
  WriteBytes(path, {});
  EXPECT_EQ(LMP3Source(path.c_str(), false).nStatus, 3);
  // 4 GiB or more: offsets and positions are 32-bit.
  std::string big = MakeFile("big.mp3", Cbr(128), 44100, 2, LMp3Signal::Tone, 0.5);
  // The file still begins with valid frames, so only its size can be the reason for refusal. In 32
  // bits the length would wrap round to 10.
  ASSERT_EQ(truncate(big.c_str(), 0x100000000ll + 10), 0);
  LMP3Source src(big.c_str(), true);
  EXPECT_EQ(src.nStatus, 3);
  // A refused source has to remain usable: nChannels is valid, Read overwrites the ones with
  // silence and Seek returns.
  std::vector<int> buf(1024 * src.nChannels, 1);
  src.Read(buf.data(), 1024);
  src.Seek(100);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](int v) { return v == 0; }));
  unlink(big.c_str());
  unlink(path.c_str());
}

TEST(Mp3EncodeSettings, TakesTheParametersOfAnExistingMp3File) {
  struct Case {
    const char* name;
    LMp3EncodeSettings settings;
    int channels;
  } cases[] = {{"cont192.MP3", Cbr(192, 1), 2},
               {"contvbr.mp3", Vbr(64, 256, 0), 2},
               {"contmono.mp3", Cbr(64, 3), 1},
               {"contcrc.mp3", Cbr(128, 0, true), 2}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeFile(c.name, c.settings, 44100, c.channels, LMp3Signal::Noise, 1.0);
    LMp3EncodeSettings s(path.c_str());
    EXPECT_EQ(s.bConstantBitRate, c.settings.bConstantBitRate);
    EXPECT_EQ(s.bErrorProtection, c.settings.bErrorProtection);
    // Mode 3 is single channel, so a one-channel file reports it whatever mode was asked for.
    EXPECT_EQ(s.nChannelMode, c.channels == 1 ? 3 : c.settings.nChannelMode);
    if (c.settings.bConstantBitRate) {
      EXPECT_EQ(s.nCBRBitRate, c.settings.nCBRBitRate);
      EXPECT_TRUE(s.bHighQuality);
    } else {
      EXPECT_EQ(s.nVBRMinBitRate, c.settings.nVBRMinBitRate);
    }
    // A recording into the file goes on with its parameters.
    LMp3EncodeSinkDLL sink(nullptr, s, 44100, static_cast<unsigned char>(c.channels));
    ASSERT_FALSE(sink.bFailed);
    // The values are asked of LAME's own context, so a parameter lost between the settings and the
    // encoder shows up here.
    auto& l = sink.encoder.lame;
    EXPECT_EQ(l.lame_get_error_protection(sink.encoder.pContext), c.settings.bErrorProtection ? 1 : 0);
    if (c.settings.bConstantBitRate) EXPECT_EQ(l.lame_get_brate(sink.encoder.pContext), c.settings.nCBRBitRate);
    else EXPECT_EQ(l.lame_get_VBR_min_bitrate_kbps(sink.encoder.pContext), c.settings.nVBRMinBitRate);
    unlink(path.c_str());
  }
}

TEST(Mp3Source, DecodesLibshineFilesWithTheirTags) {
  std::string path = TempPath("shine.mp3");
  auto pcm = LMp3MakeSignal(LMp3Signal::Tone, 44100, 2, 2 * 44100);
  if (!LMp3EncodeWithShine(path, 44100, 2, pcm)) GTEST_SKIP() << "no libshine in libavcodec";
  auto bytes = ReadBytes(path);
  // Also makes the access 128 bytes before the end valid.
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(memcmp(bytes.data(), "ID3", 3), 0);
  EXPECT_EQ(memcmp(bytes.data() + bytes.size() - 128, "TAG", 3), 0);
  LMp3Reference ref;
  ASSERT_TRUE(LMp3DecodeWithFFmpeg(path, ref));
  LMP3Source src(path.c_str(), true);
  ASSERT_EQ(src.nStatus, 0);
  // An ID3v2 header alone takes 10 bytes, so the audio must start later than that.
  EXPECT_GT(src.file.nAudioStart, 10u);
  EXPECT_EQ(src.file.nAudioEnd, bytes.size() - 128);
  EXPECT_EQ(src.iRate, ref.rate);
  EXPECT_EQ(src.nChannels, ref.channels);
  double gapless = static_cast<double>(src.GetEndSample()) / src.iRate;
  double whole = static_cast<double>(src.iEndSample) / src.iRate;
  EXPECT_LE(std::min(std::fabs(gapless - ref.duration), std::fabs(whole - ref.duration)), 2 * 1152.0 / 44100);
  Comparison cmp = Compare(ReadAll(src), ref.samples, 2, 1152);
  printf("libshine         offset %5d (delay %d)  SNR %.1f dB, worst frame %.1f dB\n", cmp.offset, src.iDelay, cmp.snr,
         cmp.worstFrameSnr);
  EXPECT_GE(cmp.snr, 80.0);
  EXPECT_GE(cmp.worstFrameSnr, 60.0);
  unlink(path.c_str());
}

TEST(Mp3Source, FullScaleIsTwoToTheNineteenAndNotClipped) {
  const int rate = 44100, frames = rate;
  struct Case {
    const char* name;
    bool square;
  } cases[] = {{"sine_fs.mp3", false}, {"square_fs.mp3", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> pcm(2 * frames);
    for (int i = 0; i < frames; ++i) {
      double s = std::sin(2 * M_PI * 1000.0 * i / rate);
      // 524287 is 2^19 - 1, the largest value in a signed 20-bit range. The square wave jumps
      // between the two extremes, while the sine only touches them.
      int v = c.square ? (s >= 0 ? 524287 : -524287) : static_cast<int>(s * 524287);
      pcm[2 * i] = pcm[2 * i + 1] = v;
    }
    std::string path = TempPath(c.name);
    ASSERT_TRUE(LMp3EncodeFile(path, Cbr(320), rate, 2, pcm));
    LMP3Source src(path.c_str(), false);
    ASSERT_EQ(src.nStatus, 0);
    std::vector<int> all = ReadAll(src);
    int peak = 0;
    for (int v : all) peak = std::max(peak, std::abs(v));
    if (c.square) {
      EXPECT_GT(peak, 524288);  // the overshoot of the edges comes through
    } else {
      // The tolerance of 5% is about 26214 steps, room for the loss in encoding.
      EXPECT_NEAR(peak, 524288, 524288 * 0.05);
    }
    unlink(path.c_str());
  }
}

namespace {

// Bits of a byte string, most significant first, zeros past its end.
struct PlainBits {
  std::vector<uint8_t> const& bytes;
  uint32_t pos = 0;
  // The position goes on counting past the end, which is how PlainCount1 notices that a quad ran
  // over.
  int Bit() {
    uint32_t at = pos++;
    return at / 8 < bytes.size() ? (bytes[at / 8] >> (7 - at % 8)) & 1 : 0;
  }
  // The first bit read becomes the highest: 1, 0, 1, 1 gives 11.
  int Get(int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
};

// The count1 region read one bit at a time: the quad's code, then a sign bit
// for each value that is not 0; a quad running past the end is dropped.
std::vector<int> PlainCount1(std::vector<uint8_t> const& bytes, uint32_t end, bool tableB) {
  PlainBits br{bytes};
  std::vector<int> out;
  // Stops at 576 values, the size of a granule, or 144 quads, even if bits are left.
  while (out.size() + 4 <= 576 && br.pos < end) {
    int q = -1;
    if (tableB) {
      // Table B is a plain 4-bit code with all bits inverted: 1111 is the quad of four zeros and
      // 0000 is 15, four nonzero values.
      q = 15 - br.Get(4);
    } else {
      int code = 0;
      // Table A has codes of 1 to 6 bits. The code grows by one bit at a time and is looked up
      // among the entries of that length; as no code is the beginning of another, the first match
      // is the right one.
      for (int len = 1; len <= 6 && q < 0; ++len) {
        code = code << 1 | br.Bit();
        for (int i = 0; i < 16; ++i)
          if (gMp3QuadLenA[i] == len && gMp3QuadCodeA[i] == code) q = i;
      }
    }
    int v[4];
    for (int i = 0; i < 4; ++i) {
      // The highest bit belongs to the first value: q = 5 gives 0, 1, 0, 1, and two sign bits
      // follow.
      v[i] = (q >> (3 - i)) & 1;
      if (v[i] && br.Bit()) v[i] = -1;
    }
    // A quad that ends exactly at the end is kept; one bit more and it is dropped whole.
    if (br.pos > end) break;
    out.insert(out.end(), v, v + 4);
  }
  return out;
}

}  // namespace

TEST(Mp3Source, Count1QuadsAsReadBitByBit) {
  struct Case {
    uint32_t seed;
    int bytes;
    int endLess;  // bits short of the data's end where the granule ends
    bool tableB;
  };
  const Case cases[] = {
      {1, 40, 0, false}, {2, 40, 3, false}, {3, 300, 0, false}, {4, 300, 5, false}, {5, 9, 0, false},
      {6, 40, 0, true},  {7, 40, 2, true},  {8, 300, 0, true},  {9, 300, 7, true},  {10, 1, 0, true},
  };
  // No file is needed: the object only serves to call DecodeHuffmanData, which works on the shared
  // data filled in below.
  LMP3Source src("/nonexistent/count1.mp3", false);
  auto sd = std::make_unique<LMP3SharedData>();
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.tableB ? " table B" : " table A"));
    std::vector<uint8_t> bytes(static_cast<size_t>(c.bytes));
    uint32_t x = c.seed * 2654435761u;
    for (uint8_t& b : bytes) {
      // A simple generator makes the bytes repeatable from the seed. The top byte is used because
      // the low bits of such a generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
    // Zeros behind the data match PlainBits, which also reads zeros past its end, so both readers
    // see the same bits when a code runs over.
    memset(sd->main.data, 0, sizeof(sd->main.data));
    memcpy(sd->main.data, bytes.data(), bytes.size());
    sd->main.nLength = static_cast<uint16_t>(bytes.size());
    sd->main.nBitPosition = 0;
    LMP3SideInfo& si = sd->side[0][0];
    // Cleared side information has no big-value pairs, so the count1 region begins at the very
    // first bit.
    si = LMP3SideInfo{};
    si.count1_table = c.tableB;
    const uint32_t end = static_cast<uint32_t>(8 * c.bytes - c.endLess);
    std::vector<int> expected = PlainCount1(bytes, end, c.tableB);
    int values[576];
    std::fill(std::begin(values), std::end(values), 99);
    src.DecodeHuffmanData(sd.get(), 0, 0, values, end);
    // The count covers whole quads, zeros inside them included, so it is the number of values
    // decoded.
    ASSERT_EQ(sd->nNonZero[0][0], static_cast<int>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values));
    // Guards against a pass in which neither reader produced anything.
    EXPECT_GT(expected.size(), 0u);
  }
}

// The transform and window kernels give the bits of a plain sum in the same
// order, on 4 lanes and, where the processor has them, on 16.
TEST(Mp3Source, KernelsGiveTheBitsOfAPlainSum) {
  const LMP3LookupTables& t = GetMp3LookUpTable();
  const float scales[] = {1.0f, 1e-3f, 3.5e4f, 0.0f};
  std::vector<bool> widths = {false};
  if (LMP3HasWideKernels()) widths.push_back(true);
  uint32_t x = 12345;
  auto next = [&x](float scale) {
    x = x * 1664525u + 1013904223u;
    // Dividing by 2^31 maps the signed 32-bit value to the range from -1 to 1 before scaling.
    return scale * (static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f);
  };
  for (float scale : scales) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    for (int round = 0; round < 20; ++round) {
      float in[18];
      for (float& v : in) v = next(scale);
      float plain[18];
      for (int i = 0; i < 18; ++i) {
        // Float addition is not associative, so the order of this sum is part of what is checked.
        // A kernel that adds in another order can differ in the last bits.
        float s = 0;
        for (int k = 0; k < 18; ++k) s += in[k] * t.imdctLong[k][i];
        plain[i] = s;
      }
      std::vector<float> V(1024);
      for (float& v : V) v = next(scale);
      int plainOut[32];
      for (int j = 0; j < 32; ++j) {
        float s = 0;
        // Each output is a sum of 16 products, taken alternately from two places in V. The last
        // pair, m = 7 and j = 31, reads V[1023] and window[511], the ends of both arrays.
        for (int m = 0; m < 8; ++m) {
          s += V[128 * m + j] * t.window[64 * m + j];
          s += V[128 * m + 96 + j] * t.window[64 * m + 32 + j];
        }
        // The conversion cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2. The kernel must do
        // the same and not round.
        plainOut[j] = static_cast<int>(s);
      }
      for (bool wide : widths) {
        SCOPED_TRACE(wide ? "16 lanes" : "4 lanes");
        // Room for five whole vectors of 4 lanes; only the first 18 values are results and are
        // compared.
        alignas(16) float y[20];
        LMP3ImdctLong(t, in, y, wide);
        // Comparing bytes is stricter than ==, which would take 0.0 and -0.0 as equal.
        EXPECT_EQ(memcmp(y, plain, sizeof plain), 0);
        // Mono and interleaved stereo: the other channel's values stay.
        for (int step : {1, 2, 3}) {
          // 32 outputs at the widest step of 3 fill the 96 places. With step 2 the last output
          // lands at 62, and the odd places and those above must still hold the 7.
          int out[96];
          std::fill(std::begin(out), std::end(out), 7);
          LMP3WindowSum(t, V.data(), out, step, wide);
          for (int i = 0; i < 96; ++i)
            EXPECT_EQ(out[i], i % step == 0 && i / step < 32 ? plainOut[i / step] : 7) << "step " << step << " at " << i;
        }
      }
    }
  }
}

// The synthesis transform breadth first on 16 lanes gives the bits of the
// recursive one, on signals of every scale and on single impulses.
TEST(Mp3Source, WideSynthesisTransformGivesTheBitsOfTheRecursiveOne) {
  if (!LMP3HasWideKernels()) GTEST_SKIP() << "no AVX-512 here";
  const LMP3LookupTables& t = GetMp3LookUpTable();
  uint32_t x = 777;
  auto next = [&x](float scale) {
    x = x * 1664525u + 1013904223u;
    return scale * (static_cast<float>(static_cast<int32_t>(x)) / 2147483648.0f);
  };
  std::vector<std::vector<float>> inputs;
  // The transform is linear, so an impulse at one input shows that input's coefficients alone.
  // These come first in the list, so a failure at input 0 to 31 points at the input concerned.
  for (int i = 0; i < 32; ++i) {
    std::vector<float> impulse(32, 0.0f);
    impulse[static_cast<size_t>(i)] = 1.0f;
    inputs.push_back(impulse);
  }
  for (float scale : {1.0f, 1e-6f, 0.25f, 3e3f})
    for (int round = 0; round < 25; ++round) {
      std::vector<float> v(32);
      for (float& f : v) f = next(scale);
      inputs.push_back(v);
    }
  for (size_t n = 0; n < inputs.size(); ++n) {
    float narrow[32], wide[32];
    LMP3SynthesisTransform(t, inputs[n].data(), narrow, false);
    LMP3SynthesisTransform(t, inputs[n].data(), wide, true);
    // The bytes are compared, so even a difference in the sign of a zero fails.
    EXPECT_EQ(memcmp(narrow, wide, sizeof narrow), 0) << "input " << n;
  }
}

}  // namespace sound_mp3source_test
