#include "sound/convertrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/sound/soundtestsources.h"

namespace sound_convertrate_test {

namespace {
const std::vector<int> kOddSizes = {1, 7, 333, 4097, 2048, 13, 999, 8191, 64, 5};

class CollectSink : public LSoundSinkBase {
 public:
  std::vector<int> values;
  int32_t iSought = -1;
  CollectSink(int32_t rate, uint8_t channels) : LSoundSinkBase(rate, channels) {}
  void Write(int const* buffer, int frames) override {
    values.insert(values.end(), buffer, buffer + static_cast<size_t>(frames) * nChannels);
    AddPosition(frames);
  }
  void Seek(int32_t frame) override { iSought = frame; }
};
}  // namespace

TEST(ConvertRate, FilterDesign) {
  struct Case {
    int in, out, L, M;
  } cases[] = {{48000, 44100, 147, 160}, {44100, 48000, 160, 147}, {44100, 22050, 1, 2}, {11025, 48000, 640, 147}};
  for (auto const& c : cases) {
    LConvertRateBase d(c.in, c.out, 63, false, false);
    EXPECT_EQ(d.L, c.L) << c.in << " to " << c.out;
    EXPECT_EQ(d.M, c.M) << c.in << " to " << c.out;
  }
  LConvertRateBase approx(48000, 44100, 63, false, true);
  EXPECT_NEAR(static_cast<double>(approx.M) / approx.L, 48000.0 / 44100.0, 0.0001);

  // Every phase passes a constant at unity within 0.03 %.
  LConvertRateBase d(48000, 44100, 63, false, false);
  for (int p = 0; p < d.L; ++p) {
    int64_t sum = 0;
    for (int k = 0; k < 63; ++k) sum += d.pCoefficients[static_cast<size_t>(p) * d.nStride + k];
    EXPECT_GE(sum, 65530) << p;
    EXPECT_LE(sum, 65549) << p;
  }
  EXPECT_NEAR(LConvertRateBase::Izero(0), 1.0, 1e-12);
  EXPECT_NEAR(static_cast<double>(LConvertRateBase::Izero(2)), 2.2795853, 1e-6);
}

TEST(ConvertRate, ProcessBuildsOneOrTwoStages) {
  LSPConvertRate to44(44100, false);
  LSoundSource same(new SineSource(44100, 1, 1000, 1000, 1000));
  EXPECT_EQ(to44.OpenSource(same).Get(), same.Get());

  LSoundSource high(new SineSource(192000, 1, 1000, 1000, 1000));
  LSoundSourceBase* original = high.Get();
  LSoundSource out = to44.OpenSource(high);
  EXPECT_EQ(out->iRate, 44100);
  ASSERT_NE(high.Get(), original);  // the caller's handle now holds the first stage
  EXPECT_EQ(high->iRate, 88200);
  EXPECT_EQ(static_cast<LSoundProcessBase*>(high.Get())->input.Get(), original);

  LSoundSource s176(new SineSource(176400, 1, 1000, 1000, 1000));
  LSoundSourceBase* o176 = s176.Get();
  LSoundSource one = to44.OpenSource(s176);
  EXPECT_EQ(s176.Get(), o176);
  EXPECT_EQ(static_cast<LSoundProcessBase*>(one.Get())->input.Get(), o176);

  LSoundSource broken;  // status 1 passes through untouched
  EXPECT_EQ(to44.OpenSource(broken).Get(), broken.Get());
}

// Every pair of the common rates: a sine keeps its frequency and level,
// shows no step where the input blocks meet, and the length comes out right
// over many reads of odd sizes.
TEST(ConvertRate, SinesBetweenCommonRates) {
  const int rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
  const double amplitude = 200000;
  for (int in : rates)
    for (int out : rates) {
      if (in == out) continue;
      SCOPED_TRACE(testing::Message() << in << " to " << out);
      const double freq = 441;
      int32_t length = in * 3 / 2;  // 1.5 s: several internal blocks of the input
      LSoundSource src(new SineSource(in, 1, freq, amplitude, length));
      LSPConvertRate process(out, false);
      LSoundSource conv = process.OpenSource(src);
      ASSERT_EQ(conv->iRate, out);
      int32_t frames = conv->GetEndSample();
      EXPECT_NEAR(frames, static_cast<double>(length) * out / in, 2.0);
      std::vector<int> y = ReadAll(conv, frames, kOddSizes);
      EXPECT_EQ(conv->GetPositionSample(), frames);
      // Away from the start and the end, where the filter meets silence.
      SineFit fit = FitSine(y, 1, 0, freq, out, out / 20, frames - out / 20);
      // 192 kHz to 8 kHz runs through 16 kHz, and 63 taps at 192 kHz cannot cut
      // that low without a droop in the pass band (-0.65 dB at 441 Hz).
      EXPECT_NEAR(fit.amplitude / amplitude, 1.0, in / out >= 24 ? 0.08 : 0.005);
      EXPECT_LT(fit.maxResidual / amplitude, 0.01);
    }
}

TEST(ConvertRate, StereoChannelsStaySeparate) {
  LSoundSource src(new SineSource(44100, 2, 500, 300000, 44100));  // 500 Hz left, 1000 Hz right
  LSRCConvertRate* stage = new LSRCConvertRate(src, 48000, false, false);
  LSoundSource conv(stage);
  std::vector<int> y = ReadAll(conv, 40000, kOddSizes);
  for (int c = 0; c < 2; ++c) {
    SineFit fit = FitSine(y, 2, c, 500.0 * (c + 1), 48000, 2000, 38000);
    EXPECT_NEAR(fit.amplitude / 300000, 1.0, 0.005) << c;
    EXPECT_LT(fit.maxResidual / 300000, 0.01) << c;
  }
}

TEST(ConvertRate, LoudAndQuietInputsKeepTheirScale) {
  struct Case {
    double amplitude;
  } cases[] = {{20000}, {2000000}};  // quiet: no block shift; loud: above 16 bits
  for (auto const& c : cases) {
    LSoundSource src(new SineSource(48000, 1, 1000, c.amplitude, 48000));
    LSoundSource conv(new LSRCConvertRate(src, 44100, false, false));
    std::vector<int> y = ReadAll(conv, 40000, kOddSizes);
    auto* stage = static_cast<LSRCConvertRate*>(conv.Get());
    EXPECT_EQ(stage->nShift != 0, c.amplitude > 32767) << c.amplitude;
    SineFit fit = FitSine(y, 1, 0, 1000, 44100, 2000, 38000);
    EXPECT_NEAR(fit.amplitude / c.amplitude, 1.0, 0.005) << c.amplitude;
    EXPECT_LT(fit.maxResidual / c.amplitude, 0.01) << c.amplitude;
  }
  // A constant comes out within 0.03 %.
  LSoundSource dc = MakeFuncSource(48000, 1, 100000, [](int, int) { return 300000; });
  LSoundSource conv(new LSRCConvertRate(dc, 44100, false, false));
  std::vector<int> y = ReadAll(conv, 20000, kOddSizes);
  for (int i = 100; i < 20000; ++i) ASSERT_NEAR(y[i], 300000, 90) << i;
}

TEST(ConvertRate, PositionsEndAndSeek) {
  auto* sine = new SineSource(44100, 1, 1000, 100000, 100);
  sine->bStreaming = true;
  LSoundSource src(sine);
  LSoundSource conv(new LSRCConvertRate(src, 48000, false, false));
  EXPECT_EQ(conv->GetEndSample(), 71);
  EXPECT_EQ(conv->iPeakBound, LSOUND_PEAK_BOUND);  // above 2^20: not doubled

  // Reading from a seek point gives what reading through to it gives.
  LSoundSource a(new SineSource(44100, 1, 1000, 100000, 44100));
  LSoundSource ca(new LSRCConvertRate(a, 48000, false, false));
  std::vector<int> whole = ReadAll(ca, 30000, kOddSizes);
  for (int32_t at : {0, 1, 5, 12345, 29000}) {
    LSoundSource b(new SineSource(44100, 1, 1000, 100000, 44100));
    LSoundSource cb(new LSRCConvertRate(b, 48000, false, false));
    cb->Seek(at);
    EXPECT_EQ(cb->GetPositionSample(), at);
    std::vector<int> part = ReadAll(cb, 30000 - at, kOddSizes);
    for (int i = 0; i < 30000 - at; ++i) ASSERT_NEAR(part[i], whole[at + i], 2) << at << " + " << i;
    EXPECT_EQ(cb->GetPositionSample(), 30000);
  }
  long v = 0;
  EXPECT_FALSE(ca->ControlMessage(2, nullptr));
  EXPECT_TRUE(ca->ControlMessage(2, &v));
  EXPECT_EQ(v, a->GetPositionSample());
  v = 7;
  EXPECT_TRUE(ca->ControlMessage(3, &v));
  EXPECT_EQ(a->GetPositionSample(), 7);

  LSoundSource bad(new LSRCConvertRate(a, 0, false, false));
  EXPECT_EQ(bad->iRate, 44100);
  EXPECT_EQ(bad->nStatus, LSOUND_STATUS_BAD_FORMAT);
}

TEST(SinkConvertRate, HalvesTheRateAndFlushesTheTail) {
  auto* target = new CollectSink(22050, 1);
  LSoundSink t(target);
  {
    LSinkConvertRate opener(44100);
    LSoundSink sink = opener.OpenSink(t, false);
    ASSERT_NE(sink.Get(), target);
    std::vector<int> block(4410, 16000);
    for (int i = 0; i < 10; ++i) sink->Write(block.data(), 4410);
    EXPECT_EQ(sink->iPosition, 44100);
    EXPECT_EQ(target->values.size(), 22046u);
  }
  EXPECT_EQ(target->values.size(), 22050u);
  for (size_t i = 10; i < 22040; ++i) ASSERT_NEAR(target->values[i], 16000, 16000 * 0.01) << i;  // 15 taps pass DC at +0.46 %

  LSinkConvertRate same(22050);
  EXPECT_EQ(same.OpenSink(t, false).Get(), target);
}

// A write far larger than the input store is taken in pieces and gives what
// small writes give.
TEST(SinkConvertRate, LargeWritesMatchSmallOnes) {
  SineSource gen(48000, 2, 700, 400000, 200000);
  std::vector<int> in(200000 * 2);
  gen.Read(in.data(), 200000);
  std::vector<int> results[2];
  for (int large = 0; large < 2; ++large) {
    auto* target = new CollectSink(44100, 2);
    LSoundSink t(target);
    {
      LSoundSink sink(new LSinkConvertRateBase(t, 48000, false));
      if (large) {
        sink->Write(in.data(), 200000);
      } else {
        for (int done = 0, i = 0; done < 200000; ++i) {
          int n = std::min(kOddSizes[i % kOddSizes.size()], 200000 - done);
          sink->Write(in.data() + done * 2, n);
          done += n;
        }
      }
    }
    results[large] = target->values;
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NEAR(results[0].size() / 2.0, 200000.0 * 44100 / 48000, 2);
  for (int c = 0; c < 2; ++c) {
    SineFit fit = FitSine(results[0], 2, c, 700.0 * (c + 1), 44100, 1000, 180000);
    EXPECT_NEAR(fit.amplitude / 400000, 1.0, 0.01) << c;
    EXPECT_LT(fit.maxResidual / 400000, 0.01) << c;
  }
}

TEST(SinkConvertRate, SeekFlushesAndMapsThePosition) {
  auto* target = new CollectSink(48000, 1);
  target->iPosition = 48000;  // one second in
  LSoundSink t(target);
  auto* conv = new LSinkConvertRateBase(t, 44100, false);
  LSoundSink sink(conv);
  EXPECT_EQ(conv->iPosition, 44100);
  std::vector<int> block(1000, 5000);
  sink->Write(block.data(), 1000);
  size_t before = target->values.size();
  sink->Seek(14700);
  EXPECT_GT(target->values.size(), before);  // drained on seek
  EXPECT_EQ(target->iSought, 16000);
  EXPECT_EQ(conv->iPosition, 14700);
}

TEST(SinkConvertRate, SteepDownStepKeepsItsLength) {
  auto* target = new CollectSink(8000, 1);
  LSoundSink t(target);
  {
    LSoundSink sink(new LSinkConvertRateBase(t, 192000, false));
    std::vector<int> block(10, 100);
    for (int i = 0; i < 19200; ++i) sink->Write(block.data(), 10);
  }
  EXPECT_NEAR(static_cast<double>(target->values.size()), 8000, 1);
}

// Samples whose signs follow the taps drive a 32-tap sum past 32 bits; the
// output is still the exact filter value, not a wrapped one.
TEST(ConvertRate, WorstCaseSumsDoNotWrap) {
  LConvertRateBase half(88200, 44100, 63, false, false);  // one phase: output j is centred on input 2j
  ASSERT_EQ(half.L, 1);
  const int32_t* c = half.pCoefficients;
  int64_t s1 = 0, s2 = 0;
  for (int k = 0; k < 63; ++k) (k < 32 ? s1 : s2) += 32767 * static_cast<int64_t>(c[k] < 0 ? -c[k] : c[k]);
  ASSERT_GT(s1, INT32_MAX);
  int32_t expected = static_cast<int32_t>(((s1 >> 1) + (s2 >> 1) + 16384) >> 15);

  LSoundSource in = MakeFuncSource(88200, 2, 8000, [c](int i, int ch) {
    int k = i - (2000 - 31);
    if (k < 0 || k > 62) return 0;
    int v = c[k] < 0 ? -32767 : 32767;
    return ch ? -v : v;
  });
  LSoundSource conv(new LSRCConvertRate(in, 44100, false, false));
  std::vector<int> y = ReadAll(conv, 2000, kOddSizes);
  EXPECT_EQ(y[2 * 1000], expected);
  EXPECT_EQ(y[2 * 1000 + 1], -expected);
}

// The vector sums give exactly what a plain 64-bit sum gives: output j is
// the filter row of its phase over the input from frame j * M / L - 31, at
// unit scale while no sample passes 16 bits. Random samples reach every
// lane's worst case now and then; reads of odd sizes and two channels cover
// the paths for pairs of frames, single frames and the channel pairing.
TEST(ConvertRate, VectorSumsEqualAPlainSum) {
  struct Case {
    int in, out, channels;
  } cases[] = {{48000, 44100, 2}, {44100, 48000, 2}, {192000, 88200, 2}, {88200, 44100, 1}, {8000, 48000, 3},
               {11025, 48000, 2}, {48000, 8000, 1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.out << ", " << c.channels << " channels");
    const int32_t length = c.in / 2;
    std::vector<int> x(static_cast<size_t>(length) * c.channels);
    uint32_t seed = 12345;
    for (int& v : x) {
      seed = seed * 1664525u + 1013904223u;
      int r = static_cast<int>(seed >> 16) % 65535 - 32767;  // full 16-bit range, a third at the extremes
      v = (seed & 0x300) == 0 ? (r < 0 ? -32767 : 32767) : r;
    }
    LSoundSource src =
        MakeFuncSource(c.in, static_cast<uint8_t>(c.channels), length,
                       [&x, &c, length](int i, int ch) {  // silence past the end, as the filter reads on
                         return i < length ? x[static_cast<size_t>(i) * c.channels + ch] : 0;
                       });
    auto* stage = new LSRCConvertRate(src, c.out, false, false);
    LSoundSource conv(stage);
    const int frames = conv->GetEndSample() - 40;
    std::vector<int> y = ReadAll(conv, frames, kOddSizes);
    const int L = stage->L, M = stage->M;
    int bad = 0;
    for (int j = 0; j < frames; ++j) {
      const int64_t start = static_cast<int64_t>(j) * M / L - 31;
      const int phase = static_cast<int>(static_cast<int64_t>(j) * M % L);
      const int32_t* row = stage->pCoefficients + static_cast<size_t>(phase) * stage->nStride;
      for (int ch = 0; ch < c.channels; ++ch) {
        int64_t s[2] = {0, 0};
        for (int k = 0; k < 63; ++k) {
          const int64_t i = start + k;
          const int64_t v = i < 0 || i >= length ? 0 : x[static_cast<size_t>(i) * c.channels + ch];
          s[k / 32] += row[k] * v;
        }
        const int64_t want = ((s[0] >> 1) + (s[1] >> 1) + 16384) >> 15;
        if (y[static_cast<size_t>(j) * c.channels + ch] != want && bad++ < 3)
          ADD_FAILURE() << "frame " << j << " channel " << ch << ": " << y[static_cast<size_t>(j) * c.channels + ch]
                        << " against " << want;
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace sound_convertrate_test
