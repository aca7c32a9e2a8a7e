#pragma once
// Joins a thread that writes sound into a sink with a thread that reads the
// same sound from a source, through a byte ring of 3.5 s of 44100 Hz stereo.
#include <atomic>
#include <cstdint>

#include "base/gen/mutex.h"
#include "base/gen/ptr.h"
#include "sound/ringbuffer.h"
#include "sound/soundsource.h"

class LSinkToSourceBase {
 public:
  static constexpr uint32_t kRingBytes = 1234800;

  std::atomic<uint32_t> nRefCount{1};  // the sink and the source live on different threads
  int32_t iRate;
  uint8_t nChannels;
  int32_t iPeakBound;
  uint32_t nBytesPerFrame;
  std::atomic<bool> bSinkAttached{false};
  std::atomic<bool> bSourceAttached{false};
  LRingBufferBytes ring{kRingBytes};
  LLockObject lock;  // around each ring write

  LSinkToSourceBase(int32_t rate, uint8_t channels, int32_t peakBound);

  // Waits while the ring is full and a source is attached; drops the rest
  // when none is. Only whole frames enter the ring.
  void Write(int const* samples, int frames);
  // Waits while the ring is empty and a sink is attached; pads with silence.
  void Read(int* buffer, int frames);
  uint32_t GetFramesReadable();
};

class LSinkToSourceSink : public LSoundSinkBase {
 public:
  LCountedPtr<LSinkToSourceBase> shared;

  explicit LSinkToSourceSink(LCountedPtr<LSinkToSourceBase> const& base);
  ~LSinkToSourceSink() override;
  void Write(int const* samples, int frames) override;
};

class LSinkToSourceSource : public LSoundSourceBase {
 public:
  LCountedPtr<LSinkToSourceBase> shared;

  explicit LSinkToSourceSource(LCountedPtr<LSinkToSourceBase> const& base);
  ~LSinkToSourceSource() override;

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override { return 0; }
  // The frames buffered now.
  int32_t GetEndSample() const override;
  bool IsStreaming() const override;
  void WaitForStreamingData(int milliseconds) override;
};

class LSinkToSource {
 public:
  LCountedPtr<LSinkToSourceBase> shared;

  LSinkToSource(int32_t rate, uint8_t channels, int32_t peakBound);
  LSoundSink OpenSink();
  LSoundSource OpenSource();
};
