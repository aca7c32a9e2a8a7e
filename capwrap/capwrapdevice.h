#pragma once
// The library's device table and capture sessions.

#include <atomic>
#include <cstdint>

#include "base/gen/mutex.h"
#include "capwrap/capwrap.h"
#include "capwrap/capwrapbackend.h"
#include "capwrap/capwrapconvert.h"

constexpr uint32_t CPWRConvertSamplesBufferSize = 65535;

// Receives frames for the caller's video callback.
class CPWRDeviceDecompressedVideoOutputDelegate {
 public:
  CPWRVideoCallBack pVideoCallBack = nullptr;
  void* VideoCallBackData = nullptr;
  SMPTETime* pSMPTETimeStamp = nullptr;
  SMPTETime SMPTETimeStampHolder{};
  LLockObject DelegateMutex;

  CPWRDeviceDecompressedVideoOutputDelegate(CPWRVideoCallBack callBack, void* data)
      : pVideoCallBack(callBack), VideoCallBackData(data) {}
  void Deliver(const CPWRConvertedFrame& frame, const SMPTETime* timeCode);
};

// Converts sound for the caller's sound callback.
class CPWRDeviceDecompressedAudioOutputDelegate {
 public:
  CPWRAudioCallBack pAudioCallBack = nullptr;
  void* AudioCallBackData = nullptr;
  CPWRSoundFormat OutputStreamDescription;
  CPWRSoundConverter AudioConverter;
  uint8_t ConvertSamplesBuffer[CPWRConvertSamplesBufferSize];
  LLockObject DelegateMutex;

  // Zero arguments select 44100 Hz, 2 channels, 2 bytes, flags 12.
  CPWRDeviceDecompressedAudioOutputDelegate(CPWRAudioCallBack callBack, void* data, unsigned int flags,
                                            unsigned long rate, unsigned long channels, unsigned long bytes);
  void Deliver(const uint8_t* data, uint32_t bytes, const CPWRSoundFormat& format);

 private:
  static void DeliverChunk(const uint8_t* chunk, uint32_t frames, void* self);
};

// The video output: the pixel-buffer attributes and the delegate it calls.
struct CPWRVideoOutput {
  uint32_t uFormat = 0;
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  CPWRFrameConverter Converter;
  CPWRDeviceDecompressedVideoOutputDelegate* pDelegate = nullptr;
};

struct CPWRAudioOutput {
  CPWRDeviceDecompressedAudioOutputDelegate* pDelegate = nullptr;
};

// A capture session: the device input, an optional separate sound input, and
// the outputs. Delivery runs on the backend's threads; every output pointer
// is changed only under its lock, which delivery holds.
class CPWRSession {
 public:
  CPWRBackendDevice* pInput = nullptr;       // retained
  CPWRBackendDevice* pAudioInput = nullptr;  // retained
  CPWRVideoOutput* pVideoOutput = nullptr;
  CPWRAudioOutput* pAudioOutput = nullptr;
  LLockObject loVideo;
  LLockObject loAudio;
  std::atomic<bool> bRunning{false};

  CPWRSession();
  ~CPWRSession();
  CPWRSession(const CPWRSession&) = delete;
  CPWRSession& operator=(const CPWRSession&) = delete;

  bool IsRunning() const { return bRunning.load(); }
  bool StartRunning();
  void StopRunning();

  // Detach a delegate from its output; the caller deletes the one answered.
  CPWRDeviceDecompressedVideoOutputDelegate* DetachVideoDelegate();
  CPWRDeviceDecompressedAudioOutputDelegate* DetachAudioDelegate();
  void SetVideoDelegate(CPWRDeviceDecompressedVideoOutputDelegate* d);
  void SetAudioDelegate(CPWRDeviceDecompressedAudioOutputDelegate* d);
  void RemoveVideoOutput();
  void RemoveAudioOutput();
  void RemoveAudioInput();

 private:
  class MainSink : public ICPWRBackendSink {
   public:
    CPWRSession* p = nullptr;
    void OnBackendFrame(const CPWRBackendFrame& frame) override { p->OnFrame(frame); }
    void OnBackendSound(const uint8_t* d, uint32_t n, const CPWRSoundFormat& f) override { p->OnSound(d, n, f); }
    void OnBackendEnded() override { p->bRunning = false; }
  };
  // The separate sound device: its end leaves the session running.
  class AudioSink : public ICPWRBackendSink {
   public:
    CPWRSession* p = nullptr;
    void OnBackendFrame(const CPWRBackendFrame&) override {}
    void OnBackendSound(const uint8_t* d, uint32_t n, const CPWRSoundFormat& f) override { p->OnSound(d, n, f); }
    void OnBackendEnded() override {}
  };
  MainSink sinkMain;
  AudioSink sinkAudio;
  bool bAudioStreaming = false;

  void OnFrame(const CPWRBackendFrame& frame);
  void OnSound(const uint8_t* data, uint32_t bytes, const CPWRSoundFormat& format);
};

// One slot of the device table.
struct CPWRDevice {
  char szName[260];
  char szAudioName[260];
  CPWRBackendDevice* pDevice;       // retained while the slot is in use
  CPWRBackendDevice* pAudioDevice;  // retained, or none
  CPWRSession* pSession;
  int iRefCount;

  bool IsInUse() const { return szName[0] != 0 && pDevice != nullptr && iRefCount >= 0; }
  bool CloseAudioDevice();
  // Detaches the callbacks; the session keeps running.
  void StopRecording();
  // Ends the session and frees it; the device stays open.
  void StopCapture();
  // Releases the devices and empties the slot.
  void Clear();
};

constexpr uint32_t CPWRDeviceCount = 64;
extern CPWRDevice CPWRDevices[CPWRDeviceCount];
extern LLockObject CPWRDeviceMutex;

// The slot a handle names when it is valid, else null. Takes the table lock
// for the check.
CPWRDevice* CPWRDeviceFromHandle(CPWRDeviceHandle handle);

bool CPWRBackendHasMediaType(const CPWRBackendDevice* device, CPWRDeviceMediaType type);
// The first device whose name matches ignoring case and that has the media
// type, retained; or null.
CPWRBackendDevice* CPWRFindDevice(const char* name, CPWRDeviceMediaType type);

// Format lists of a device, cached by its unique id.
bool CPWRDeviceFormatEnumerateEx(CPWRBackendDevice* device, ICPWRDeviceFormatEnumerator* enumerator);
