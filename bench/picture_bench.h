#pragma once
// Pictures for the image benchmarks, and libswscale run on them.
#include <benchmark/benchmark.h>

#include <cstdint>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/image_format.h"
#include "image/imagebuffer.h"

// A picture full of noise, so no routine takes a shortcut on flat areas.
inline LImageBuffer* BenchMakePicture(pixelformat_t pf, int w, int h, uint32_t seed) {
  const LImageFormat f = BenchFormat(pf, w, h);
  auto* b = new LImageBuffer(f);
  for (uint32_t i = 0; i < f.CalculateBufferSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b->GetData()[i] = static_cast<unsigned char>(seed >> 16);
  }
  return b;
}

// The planes as libswscale takes them.
inline void BenchPlanes(const LImageBuffer& b, uint8_t* data[4], int stride[4]) {
  data[0] = b.GetData();
  stride[0] = static_cast<int>(b.imf.nWidthBytes);
  data[1] = b.imf.pf == PF_YUV420P ? b.GetFirstScanLineU() : nullptr;
  stride[1] = static_cast<int>(b.imf.nWidthBytesPlanarU);
  data[2] = b.imf.pf == PF_YUV420P ? b.GetFirstScanLineV() : nullptr;
  stride[2] = static_cast<int>(b.imf.nWidthBytesPlanarV);
  data[3] = nullptr;
  stride[3] = 0;
}

// Output pixels per second.
inline void BenchSetPixelRate(benchmark::State& state, int w, int h) {
  state.counters["Mpixel/s"] =
      benchmark::Counter(w * static_cast<double>(h) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs sws from src into dst for every iteration; takes over and frees all three.
inline void BenchRunSwscale(benchmark::State& state, SwsContext* sws, LImageBuffer* src, LImageBuffer* dst) {
  if (sws) {
    uint8_t* sd[4];
    uint8_t* dd[4];
    int ss[4], ds[4];
    BenchPlanes(*src, sd, ss);
    BenchPlanes(*dst, dd, ds);
    for (auto _ : state) {
      sws_scale(sws, sd, ss, 0, src->imf.iHeight, dd, ds);
      benchmark::DoNotOptimize(dst->GetData());
      benchmark::ClobberMemory();
    }
    BenchSetPixelRate(state, dst->imf.iWidth, dst->imf.iHeight);
    sws_freeContext(sws);
  } else {
    state.SkipWithError("no swscale context");
  }
  delete src;
  delete dst;
}
