// The formatting engine against the C library on the same mix of conversions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/gen/stringformat.h"

namespace {
const char* const kName = "Recording 2013-07-04 \"capture\"";
const char* const kPath = "/home/user/Videos/Recording.avi";
const int kFrames = 12345;
const unsigned kFourcc = 0x3234;
const double kRate = 29.97;

// %J has no C library counterpart; its argument goes through %s there.
const char* const kFormat = "file=%s frames=%d code=%04X fps=%.2f title=\"%J\"\n";
const char* const kFormatC = "file=%s frames=%d code=%04X fps=%.2f title=\"%s\"\n";

void BM_LongSprintf(benchmark::State& state) {
  LStringLongTemplate<char> s;
  for (auto _ : state) {
    s.sprintf(kFormat, kPath, kFrames, kFourcc, kRate, kName);
    benchmark::DoNotOptimize(s.sz);
  }
}
BENCHMARK(BM_LongSprintf);

void BM_ShortSprintf(benchmark::State& state) {
  LStringShortTemplate<char> s;
  for (auto _ : state) {
    s.sprintf(kFormat, kPath, kFrames, kFourcc, kRate, kName);
    benchmark::DoNotOptimize(s.sz);
  }
}
BENCHMARK(BM_ShortSprintf);

void BM_Snprintf(benchmark::State& state) {
  char buf[260];
  for (auto _ : state) {
    snprintf(buf, sizeof buf, kFormatC, kPath, kFrames, kFourcc, kRate, kName);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Snprintf);

// Literal text and %s only: the engine copies these itself.
void BM_LongSprintfTextOnly(benchmark::State& state) {
  LStringLongTemplate<char> s;
  for (auto _ : state) {
    s.sprintf("path: %s name: %s\n", kPath, kName);
    benchmark::DoNotOptimize(s.sz);
  }
}
BENCHMARK(BM_LongSprintfTextOnly);

void BM_SnprintfTextOnly(benchmark::State& state) {
  char buf[260];
  for (auto _ : state) {
    snprintf(buf, sizeof buf, "path: %s name: %s\n", kPath, kName);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_SnprintfTextOnly);
}  // namespace

BENCHMARK_MAIN();
