#pragma once
// Sound capture devices of the sound server: its recording sources, and the
// sound of a camera that the server knows as a source of the same hardware.

#include <cstdint>
#include <memory>

#include "capwrap/capwrapbackend.h"

struct CPWRPulseSourceInfo {
  char szName[260];         // the server's source name, the unique id
  char szDescription[260];  // display name
  char szSysfsPath[260];    // hardware path under /sys, or empty
  uint32_t uRate;
  uint32_t uChannels;
};

// The server's recording sources (monitors left out); answers how many were
// filled. No server: 0.
uint32_t CPWRPulseListSources(CPWRPulseSourceInfo* out, uint32_t max);

// Records one source on a thread of its own and hands s16 sound to a sink.
class CPWRPulseRecorder {
 public:
  CPWRPulseRecorder() = default;
  CPWRPulseRecorder(const CPWRPulseRecorder&) = delete;
  CPWRPulseRecorder& operator=(const CPWRPulseRecorder&) = delete;
  ~CPWRPulseRecorder() { Stop(); }

  bool Start(const char* sourceName, uint32_t rate, uint32_t channels, ICPWRBackendSink* sink);
  void Stop();

 private:
  std::unique_ptr<CPWRPumpThread> pThread;
};

// A recording source as a sound-only device.
CPWRBackendDevice* CPWRPulseMakeDevice(const CPWRPulseSourceInfo& info);
