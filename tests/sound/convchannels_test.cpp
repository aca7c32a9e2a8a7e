/*
 * Feeds generated sound with known sample values through the channel converter, planar splitter,
 * peak limiter and surround remix, and checks the samples that come out. A process object opens an
 * input and returns a source that converts on Read; the converter and limiter hand back the input
 * itself when nothing needs changing, which shows as equal pointers. Long reads cross the internal
 * blocks to cover the state carried between them. The remix uses a globally registered resampler,
 * set before the source is opened.
 */
#include "sound/convchannels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/sound/soundtestsources.h"

namespace sound_convchannels_test {

namespace {
// Channel c of frame i holds (c + 1) * 1000 + i.
LSoundSource Numbered(uint8_t channels, int32_t length = 100000) {
  return MakeFuncSource(48000, channels, length, [](int i, int c) { return (c + 1) * 1000 + i; });
}
}  // namespace

// The mean is rounded toward zero: 3 and -4 sum to -1 and give 0, not -1. Two INT32_MAX samples
// would overflow a 32-bit sum, so it has to be wider.
TEST(ConvChannels, StereoToMonoTruncatesTowardZero) {
  struct Case {
    int l, r, mono;
  } cases[] = {{3, -4, 0}, {5, 4, 4}, {-5, -4, -4}, {INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}};
  for (auto const& c : cases) {
    LSoundSource in = MakeFuncSource(44100, 2, 10, [c](int, int ch) { return ch ? c.r : c.l; });
    LSPConvChannels toMono(1);
    LSoundSource out = toMono.OpenSource(in);
    ASSERT_EQ(out->nChannels, 1);
    int v[3];
    out->Read(v, 3);
    EXPECT_EQ(v[2], c.mono) << c.l << " " << c.r;
  }
}

// Mono, stereo and 5.1 in both directions, read past the scratch block.
TEST(ConvChannels, BetweenMonoStereoAndSixChannels) {
  // Going up repeats the input channels in turn, so stereo fills six as left, right, left, right.
  // Going down from six keeps the first channels and drops the rest; only stereo to mono mixes.
  struct Case {
    uint8_t from, to;
    std::vector<int> sourceOf;  // input channel behind each output channel
  } cases[] = {
      {1, 2, {0, 0}},          {2, 1, {}},  // mono is the mean, checked below
      {1, 6, {0, 0, 0, 0, 0, 0}}, {6, 1, {0}},
      {2, 6, {0, 1, 0, 1, 0, 1}}, {6, 2, {0, 1}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.from) << " to " << int(c.to));
    LSoundSource in = Numbered(c.from);
    LSPConvChannels process(c.to);
    LSoundSource out = process.OpenSource(in);
    ASSERT_EQ(out->nChannels, c.to);
    const int frames = LSOUND_CONVERT_BLOCK * 2 + 17;
    std::vector<int> y(static_cast<size_t>(frames) * c.to);
    out->Read(y.data(), frames);
    for (int i = 0; i < frames; i += 997) {
      for (int ch = 0; ch < c.to; ++ch) {
        int expected = c.sourceOf.empty() ? (1000 + i + 2000 + i) / 2 : (c.sourceOf[ch] + 1) * 1000 + i;
        ASSERT_EQ(y[static_cast<size_t>(i) * c.to + ch], expected) << i << " ch " << ch;
      }
    }
    EXPECT_EQ(out->GetPositionSample(), frames);
  }
  LSoundSource in = Numbered(2);
  // An equal channel count, a target of 0 or an empty source returns the input itself, without a
  // wrapper.
  EXPECT_EQ(LSPConvChannels(2).OpenSource(in).Get(), in.Get());
  EXPECT_EQ(LSPConvChannels(0).OpenSource(in).Get(), in.Get());
  LSoundSource broken;
  EXPECT_EQ(LSPConvChannels(2).OpenSource(broken).Get(), broken.Get());
}

// The result replaces the input, with the scratch area as working space. Six ints take 24 bytes,
// so a size of 8 is refused.
TEST(ConvertToPlanar, SplitsLeftAndRight) {
  int buffer[] = {10, 20, 11, 21, 12, 22};
  int scratch[6];
  EXPECT_TRUE(LConvertToPlanar(buffer, scratch, sizeof(buffer), 6));
  EXPECT_EQ(std::vector<int>(buffer, buffer + 6), (std::vector<int>{10, 11, 12, 20, 21, 22}));
  EXPECT_FALSE(LConvertToPlanar(buffer, scratch, 8, 6));
}

TEST(PeakLimit, BlockSizesAndGain) {
  // A block is rate / 35 frames, or rate / 70 when streaming, held between 16 and 8192: 8000 gives
  // 228 and 114, while 400 gives 11 and is raised to 16.
  struct Case {
    int rate;
    bool streaming;
    int block;
  } cases[] = {{44100, false, 1260}, {44100, true, 630}, {8000, false, 228}, {8000, true, 114}, {400, false, 16},
               {1000000, false, 8192}};
  for (auto const& c : cases) {
    auto* s = new SineSource(c.rate, 1, 10, 1000, 1000);
    s->bStreaming = c.streaming;
    LSoundSource in(s);
    LSRCPeakLimit limit(in, 524272);
    EXPECT_EQ(limit.iBlock, c.block) << c.rate << " " << c.streaming;
    EXPECT_EQ(limit.iLookAhead, 3 * c.block);
  }
  LSoundSource in(new SineSource(44100, 1, 10, 1000, 1000));
  LSRCPeakLimit limit(in, 524272);
  // The level is the gain for a given peak: unity at the limit, slightly less just above it and
  // about half at twice the limit.
  EXPECT_EQ(limit.ConvMaxtoLev(1048576), 8387584);
  EXPECT_EQ(limit.ConvMaxtoLev(524272), LSRCPeakLimit::kUnity);
  EXPECT_EQ(limit.ConvMaxtoLev(524288), 16774656);
  EXPECT_EQ(limit.iPeakBound, 524272);
  LSRCPeakLimit big(in, 1 << 30);
  EXPECT_EQ(big.iCeiling, 4194303);
}

TEST(PeakLimit, SquareAtFullScaleAndQuietSound) {
  LSoundSource square = MakeFuncSource(44100, 2, 1000000, [](int i, int) { return (i / 50) % 2 ? -524288 : 524288; });
  LSPPeakLimit process(524272);
  LSoundSource out = process.OpenSource(square);
  ASSERT_NE(out.Get(), square.Get());
  std::vector<int> y(44100 * 2);
  out->Read(y.data(), 44100);
  // Taken as a fraction of 2^24, the level 16774656 tested above turns 524288 into 524208. Even
  // the first sample has it, since the limiter reads ahead before it delivers.
  for (int i = 0; i < 44100 * 2; ++i) ASSERT_EQ(std::abs(y[i]), 524208) << i;

  // These samples stay between -524272 and 524271, just within the limit, and must pass unchanged.
  // Reads of 1 and 1259 frames together make one 1260-frame block.
  LSoundSource quiet = MakeFuncSource(44100, 1, 1000000, [](int i, int) { return (i * 7919) % 1048544 - 524272; });
  LSoundSource q = process.OpenSource(quiet);
  std::vector<int> z = ReadAll(q, 30000, {1, 1259, 5000, 333});
  for (int i = 0; i < 30000; ++i) ASSERT_EQ(z[i], (i * 7919) % 1048544 - 524272) << i;

  // A limiter on an unusable input is not ready and writes silence.
  LSoundSource broken;
  LSoundSource dead(new LSRCPeakLimit(broken, 524272));
  std::vector<int> w(64, 77);
  dead->Read(w.data(), 64);
  EXPECT_EQ(w, std::vector<int>(64, 0));

  LSPPeakLimit high(LSOUND_PEAK_BOUND);
  EXPECT_EQ(high.OpenSource(quiet).Get(), quiet.Get());  // bound already within the limit
}

// A sine that swells from quiet to eight times full scale never leaves the
// ceiling, and quiet stretches pass at unity.
TEST(PeakLimit, HoldsTheCeilingOnAnOverdrivenSignal) {
  for (uint8_t channels : {1, 2, 3}) {
    SCOPED_TRACE(int(channels));
    LSoundSource swell = MakeFuncSource(48000, channels, 1000000, [](int i, int c) {
      double env = i < 48000 ? 0.1 : (i < 96000 ? 8.0 : 0.1);
      return static_cast<int>(env * 524288 * std::sin(2 * M_PI * 440 * (c + 1) * i / 48000.0));
    });
    LSPPeakLimit process(524272);
    LSoundSource out = process.OpenSource(swell);
    std::vector<int> y = ReadAll(out, 48000 * 3, {4096, 1, 777, 2048});
    for (size_t i = 0; i < y.size(); ++i) ASSERT_LE(std::abs(y[i]), 524272) << i;
    // Well before and after the loud second the sound is untouched.
    for (int i = 0; i < 40000 * channels; ++i) {
      // The loud part starts at frame 48000 and the limiter looks 3 * 1371 = 4113 frames ahead, so
      // the gain may move from about frame 43887; the first 40000 frames stay clear of that.
      int f = i / channels, c = i % channels;
      ASSERT_EQ(y[i], static_cast<int>(0.1 * 524288 * std::sin(2 * M_PI * 440 * (c + 1) * f / 48000.0))) << i;
    }
    SineFit loud = FitSine(y, channels, 0, 440, 48000, 60000, 90000);
    // Turning the sound down far too much would also keep it under the limit, so the loud sine
    // must retain nine tenths of it.
    EXPECT_GT(loud.amplitude, 0.9 * 524272);
    EXPECT_EQ(out->GetPositionSample(), 48000 * 3);
  }
}

TEST(PeakLimit, PositionSeekAndMessages) {
  LSoundSource in = Numbered(1);
  LSoundSource out(new LSRCPeakLimit(in, 524272));
  EXPECT_EQ(out->GetPositionSample(), 0);
  int v[100];
  out->Read(v, 100);
  EXPECT_EQ(out->GetPositionSample(), 100);
  EXPECT_EQ(in->GetPositionSample(), 3 * 1371);  // 48000 / 35 per block, three read ahead
  long ahead = 0;
  EXPECT_TRUE(out->ControlMessage(4, &ahead));
  // Message 4 reports how far the input is ahead of the output: 4113 frames read, 100 delivered,
  // 4013 left.
  EXPECT_EQ(ahead, 3 * 1371 - 100);
  out->Seek(5000);
  out->Read(v, 10);
  EXPECT_EQ(v[0], 1000 + 5000);
  EXPECT_EQ(out->GetPositionSample(), 5010);
  EXPECT_EQ(out->GetEndSample(), 100000);
}

namespace {
// A stand-in resampler: each output channel is the mean of the input channels.
struct FakeRemix {
  int inCh, outCh;
  // Counts contexts created but not yet freed; the masks below record the last create call.
  static inline int live = 0;
  static inline uint64_t lastIn = 0, lastOut = 0;
};
void* FakeCreate(uint64_t outMask, uint64_t inMask, int) {
  FakeRemix::lastIn = inMask;
  FakeRemix::lastOut = outMask;
  ++FakeRemix::live;
  // Each set bit of a mask is one channel, so 0x60F gives 6 and 0x3 gives 2.
  return new FakeRemix{__builtin_popcountll(inMask), __builtin_popcountll(outMask)};
}
int FakeConvert(void* context, float* out, int outFrames, float const* in, int inFrames) {
  auto* r = static_cast<FakeRemix*>(context);
  int n = std::min(outFrames, inFrames);
  for (int i = 0; i < n; ++i) {
    float sum = 0;
    for (int c = 0; c < r->inCh; ++c) sum += in[i * r->inCh + c];
    for (int c = 0; c < r->outCh; ++c) out[i * r->outCh + c] = sum / r->inCh;
  }
  return n;
}
void FakeFree(void* context) {
  --FakeRemix::live;
  delete static_cast<FakeRemix*>(context);
}
const LSoundRemixFunctions kFake = {FakeCreate, FakeConvert, FakeFree};
}  // namespace

TEST(SurroundMix, RemixesThroughTheRegisteredResampler) {
  EXPECT_EQ(LSpeakerLayoutGetMask(LSpeakerLayout5Point1), 0x60Fu);
  EXPECT_EQ(LSpeakerLayoutGetMask(LSpeakerLayoutStereoDownmix), 0x60000000u);
  EXPECT_EQ(LSpeakerLayoutGetMask(27), 0u);
  EXPECT_EQ(LSpeakerMaskGetChannels(LSpeakerLayoutGetMask(LSpeakerLayoutOctagonal)), 8);

  LSoundRemixRegister(&kFake);
  {
    // The six channels hold 6000 to 36000, and their mean is 126000 / 6 = 21000. The inner scope
    // destroys the sources before the live count is checked for a leaked context.
    LSoundSource six = MakeFuncSource(48000, 6, 100000, [](int, int c) { return (c + 1) * 6000; });
    LPRSurroundSoundMix process(LSpeakerLayout5Point1, LSpeakerLayoutStereo);
    LSoundSource out = process.OpenSource(six);
    ASSERT_EQ(out->nChannels, 2);
    EXPECT_TRUE(static_cast<LPRSurroundSoundMixBase*>(out.Get())->bReady);
    EXPECT_EQ(FakeRemix::lastIn, 0x60Fu);
    EXPECT_EQ(FakeRemix::lastOut, 0x3u);
    const int frames = LSOUND_CONVERT_BLOCK + 100;
    std::vector<int> y(frames * 2);
    out->Read(y.data(), frames);
    for (int i = 0; i < frames * 2; ++i) ASSERT_NEAR(y[i], 21000, 1) << i;
  }
  EXPECT_EQ(FakeRemix::live, 0);

  // Not ready: the caller's buffer is overwritten with silence.
  struct Case {
    // Each case lacks one condition: a registered resampler, a known layout, or an input with as
    // many channels as the layout.
    LSpeakerLayout from;
    uint8_t inputChannels;
    bool registered;
  } cases[] = {{LSpeakerLayout5Point1, 6, false}, {static_cast<LSpeakerLayout>(40), 6, true},
               {LSpeakerLayout5Point1, 2, true}};
  for (auto const& c : cases) {
    LSoundRemixRegister(c.registered ? &kFake : nullptr);
    LSoundSource in = MakeFuncSource(48000, c.inputChannels, 1000, [](int, int) { return 7; });
    LSoundSource out = LPRSurroundSoundMix(c.from, LSpeakerLayoutStereo).OpenSource(in);
    EXPECT_FALSE(static_cast<LPRSurroundSoundMixBase*>(out.Get())->bReady);
    std::vector<int> y(200, 12345);
    out->Read(y.data(), 100);
    EXPECT_EQ(y, std::vector<int>(200, 0));
  }
  // The registration is global, so it is cleared before later tests run.
  LSoundRemixRegister(nullptr);
}

}  // namespace sound_convchannels_test
