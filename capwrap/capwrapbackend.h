#pragma once
// The device backend behind the library: what stands in for the system's
// capture framework. One backend is compiled into each build of the library.

#include <atomic>
#include <cstdint>

#include "base/gen/thread.h"
#include "capwrap/capwrap.h"

// Media-type bits of a backend device.
constexpr uint32_t CPWRMediaBitSound = 1;
constexpr uint32_t CPWRMediaBitVideo = 2;
constexpr uint32_t CPWRMediaBitMuxed = 4;

// Pixel format of compressed frames (motion JPEG), decoded by the library.
constexpr uint32_t CPWRPixelFormatJPEG = CPWRFourCC('j', 'p', 'e', 'g');

// One format description of a device. Media type as CPWRDeviceMediaType
// (1 sound, 2 video, 3 muxed); a size of 0 means unknown.
struct CPWRFormatDescription {
  uint32_t uMediaType = 0;
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
};

// Linear PCM layout, interleaved.
struct CPWRSoundFormat {
  uint32_t uFlags = 0;
  uint32_t uRate = 0;
  uint32_t uChannels = 0;
  uint32_t uBytesPerSample = 0;

  uint32_t BytesPerFrame() const { return uChannels * uBytesPerSample; }
  bool operator==(const CPWRSoundFormat& o) const {
    return uFlags == o.uFlags && uRate == o.uRate && uChannels == o.uChannels && uBytesPerSample == o.uBytesPerSample;
  }
};

// A frame as the device delivered it; valid only during the sink call.
struct CPWRBackendFrame {
  const uint8_t* pData = nullptr;
  uint32_t uSize = 0;
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uBytesPerRow = 0;
  const SMPTETime* pTimeCode = nullptr;
};

// Receives a running stream's data on the backend's threads.
class ICPWRBackendSink {
 public:
  virtual void OnBackendFrame(const CPWRBackendFrame& frame) = 0;
  virtual void OnBackendSound(const uint8_t* data, uint32_t bytes, const CPWRSoundFormat& format) = 0;
  // The device went away or failed; no further data comes.
  virtual void OnBackendEnded() = 0;

 protected:
  ~ICPWRBackendSink() = default;
};

// What a stream is asked for. Zero fields leave the choice to the device.
struct CPWRStreamRequest {
  bool bVideo = false;
  bool bSound = false;
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
};

// A device of the backend, counted: shared by the table, enumerations and
// streams that may outlive either.
class CPWRBackendDevice {
 public:
  void Retain() { iRefs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (iRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  virtual const char* GetName() const = 0;
  // Empty when the device has none.
  virtual const char* GetUniqueID() const = 0;
  virtual uint32_t GetMediaBits() const = 0;
  virtual bool IsConnected() const = 0;
  virtual bool IsInUseByAnotherApplication() const = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Fills up to max descriptions; answers how many.
  virtual uint32_t GetFormatDescriptions(CPWRFormatDescription* out, uint32_t max) = 0;
  // Starts delivery to the sink on the backend's own threads; the device must
  // be open. One stream at a time.
  virtual bool StartStream(const CPWRStreamRequest& request, ICPWRBackendSink* sink) = 0;
  // Returns once no sink call runs any more. Harmless when not streaming.
  virtual void StopStream() = 0;

 protected:
  CPWRBackendDevice() = default;
  virtual ~CPWRBackendDevice() = default;

 private:
  std::atomic<int> iRefs{1};
};

class CPWRBackend {
 public:
  virtual ~CPWRBackend() = default;
  // Calls onDevice for each device in order until it answers false. The device
  // is valid during the call; Retain it to keep it.
  virtual void Enumerate(bool (*onDevice)(CPWRBackendDevice* device, void* context), void* context) = 0;
};

// The backend compiled into this build; made on first use, lives until unload.
CPWRBackend& CPWRGetBackend();

// A thread that calls Pump until it answers false or the thread is asked to
// stop. Backends run their streams on these.
class CPWRPumpThread : public LThread {
 public:
  // One step of the stream; false ends the thread.
  virtual bool Pump() = 0;

 protected:
  void ThreadFunction() override {
    while (!IsToStop() && Pump()) {
    }
  }
};
