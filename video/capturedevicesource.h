#pragma once
// Video and sound sources over the devices of the capture library: the list of
// devices with their formats, the application's one open camera, the frames it
// delivers through a one-frame slot, and the sound of the same capture session
// (or of a sound input recorded on its own) through a ring.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/gen/list.h"
#include "base/gen/mutex.h"
#include "base/gen/ptr.h"
#include "base/gen/signalobject.h"
#include "capwrap/capwrap.h"
#include "sound/sinktosource.h"
#include "sound/soundsource.h"
#include "video/capturedevice.h"
#include "video/videosource.h"

struct LQTCaptureDeviceEntry : LListable<LQTCaptureDeviceEntry> {
  char name[260] = {};
};

// The pixel formats asked of the library, by the program's pixel format code.
uint32_t GetQTPixelFormatFromLLibPixelFormat(int pf);
int GetLLibPixelFormatFromQTPixelFormat(uint32_t fourcc);

// A ring of sample values between one writing and one reading thread.
class LQTCaptureDeviceAudioBuffer {
 public:
  explicit LQTCaptureDeviceAudioBuffer(unsigned long capacity);
  ~LQTCaptureDeviceAudioBuffer();
  LQTCaptureDeviceAudioBuffer(const LQTCaptureDeviceAudioBuffer&) = delete;
  LQTCaptureDeviceAudioBuffer& operator=(const LQTCaptureDeviceAudioBuffer&) = delete;

  // Waits up to waitMs for room only when n values do not fit; writes what
  // fits. available: the values held afterwards.
  unsigned long Write(int const* values, unsigned long n, unsigned long waitMs, unsigned long* available);
  // Waits up to waitMs when fewer than n are held; the rest of n is silence.
  // A null dst only waits for data.
  unsigned long Read(int* dst, unsigned long n, unsigned long waitMs, unsigned long* available);
  unsigned long Held();

 private:
  LLockObject lock;
  LSignalObject soSpace;
  LSignalObject soData;
  unsigned long nCapacity;  // values + 1
  std::unique_ptr<int[]> pData;
  unsigned long nRead = 0;
  unsigned long nWrite = 0;

  unsigned long HeldLocked() const { return (nWrite + nCapacity - nRead) % nCapacity; }
};

class LQTCaptureDeviceAudio;

// The application's one open camera.
class LQTCaptureDevice {
 public:
  std::atomic<bool> bCapturing{false};
  LSignalObject soFrame;
  LVideoFormat vf;
  LSyncClockBase const* pClock = nullptr;
  CPWRDeviceHandle hDevice = 0;
  char szName[260] = {};
  LVideoFrame frSlot;
  LLockObject loSlot;
  int32_t iStartTime = 0;
  LQTCaptureDeviceAudio* pSoundDevice = nullptr;
  // Frames the callback copied into the slot, for the benchmark.
  std::atomic<uint64_t> nSlotCopies{0};

  LQTCaptureDevice() = default;
  ~LQTCaptureDevice() { Destroy(); }
  LQTCaptureDevice(const LQTCaptureDevice&) = delete;
  LQTCaptureDevice& operator=(const LQTCaptureDevice&) = delete;

  // True when the handle held is for this name; false for another name.
  bool Acquire(char const* name);
  void UnAcquire();
  void SetFormat(LVideoFormat const& format);
  bool GetFormatsList(LList<LVideoFormatListable>& list);
  bool CaptureStart(LQTCaptureDeviceAudio* sound);
  void CaptureStop();
  bool ReadFrame(LVideoFrame& frame);
  bool ProcessWaitNextFrame(LProcessInterface& pi, unsigned int timeoutMs);
  bool CapturePoll() { return true; }
  void Clear();
  void Destroy();

  static void VideoCallBack(unsigned char const* pixels, unsigned long pixelFormat, unsigned long width,
                            unsigned long height, unsigned long bytesPerRow, SMPTETime const* timeCode,
                            void* userData);
  void OnVideo(unsigned char const* pixels, unsigned long width, unsigned long height, unsigned long bytesPerRow);
};

// The device list and the shared device, for every manager alike.
class LQTCaptureManager {
 public:
  std::atomic<uint32_t> nRefCount{1};
  LQTCaptureDeviceAudio* pSoundDevice = nullptr;

  LQTCaptureManager();
  ~LQTCaptureManager();
  LQTCaptureManager(const LQTCaptureManager&) = delete;
  LQTCaptureManager& operator=(const LQTCaptureManager&) = delete;

  static bool FillDeviceList();
  static void FillFormatsListForDevice(char const* name, LList<LVideoFormatListable>& list);
  static void GetDefaultVideoFormatForDevice(char const* name, LVideoFormat& format);
  static void GetDeviceList(LList<LQTCaptureDeviceEntry>& list);
  static void GetFormatsListForDevice(char const* name, LList<LVideoFormatListable>& list);
  static LVideoSource GetVideoSource(LCountedPtr<LQTCaptureManager> const& manager, LVideoCaptureDevice const& device);
  static LSoundSource GetSoundSource(LCountedPtr<LQTCaptureManager> const& manager,
                                     LSoundCaptureDevice const& device, bool fromSession);
  static bool ReadFrame(LCountedPtr<LQTCaptureManager> const& manager, LProcessInterface& pi, LVideoFrame& frame,
                        unsigned int timeoutMs);
  static void CloseQTKitCaptureSessions();
  // The shared device while a manager lives, for the stages and the tests.
  static LQTCaptureDevice* GetSharedDevice();
  bool StartCapture();
};

class LQTCaptureVideoSource : public LVideoSourceBase {
 public:
  LCountedPtr<LQTCaptureManager> manager;

  LQTCaptureVideoSource(LCountedPtr<LQTCaptureManager> const& m, LVideoFormat const& format);
  ~LQTCaptureVideoSource() override;
  bool ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) override;
  bool Seek(int) override { return false; }
  bool IsEnd() const override;
  bool StartCapture(LSyncClockBase const& clock) override;
  bool StopCapture() override;
};

// The sound the library delivers with the capture session, 44100 Hz stereo.
class LQTCaptureDeviceAudio : public LSoundSourceBase {
 public:
  static constexpr unsigned long kRingValues = 5292000;  // 60 s
  static constexpr int kConvertValues = 16384;
  static constexpr unsigned long kWaitMs = 150;

  char szName[260] = {};
  LQTCaptureDeviceAudioBuffer ring{kRingValues};
  std::unique_ptr<int[]> pConvert;
  int32_t iPosition = 0;
  int32_t iEnd = 0;
  bool bStreaming = true;
  mutable LLockObject lock;

  explicit LQTCaptureDeviceAudio(char const* name);
  ~LQTCaptureDeviceAudio() override;

  static void AudioCallBack(unsigned char const* samples, unsigned int formatFlags, unsigned long sampleRate,
                            unsigned long channels, unsigned long bytesPerSample, unsigned long frames,
                            void* userData);
  void OnAudio(unsigned char const* samples, unsigned long frames);
  // The end: the position and what the ring holds, under the lock.
  void UpdateEnd();

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t) override {}
  bool IsStreaming() const override { return true; }
  void WaitForStreamingData(int milliseconds) override;
};

class LQTCaptureSoundRecorder;

// The sound of a capture: from the capture session, or recorded from the
// sound input on its own into a ring.
class LQTCaptureSoundSource : public LSoundSourceBase {
 public:
  LCountedPtr<LQTCaptureManager> manager;
  LSinkToSource* pRing = nullptr;
  LSoundSink sink;
  LSoundSource inner;
  std::unique_ptr<LQTCaptureSoundRecorder> pRecorder;
  bool bSession = false;

  LQTCaptureSoundSource(LCountedPtr<LQTCaptureManager> const& m, char const* moniker, int rate, uint8_t channels,
                        bool fromSession);
  ~LQTCaptureSoundSource() override;

  void Read(int* buffer, int frames) override;
  int32_t GetPositionSample() const override;
  int32_t GetEndSample() const override;
  void Seek(int32_t frame) override;
  bool IsStreaming() const override;
  void WaitForStreamingData(int milliseconds) override;
};

LVideoSource LDSOpenCaptureSource(LVideoCaptureDevice const& device);
LSoundSource LDSOpenCaptureSource(LSoundCaptureDevice const& device, LSyncClockBase const& clock, bool fromSession);
bool LDSOpenCaptureSources(LVideoCaptureDevice const& device, LSoundCaptureDevice const& soundDevice,
                           LVideoSource& video, LSoundSource& sound, LSyncClockBase const& clock, bool fromSession);

// Registers these sources with the capture-device services; what they do not
// open goes on to the services registered before.
void LCaptureDeviceSourcesRegisterServices();
