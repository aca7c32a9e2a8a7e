#pragma once
// The program's side of the capture-device library: the library is found as
// the component "capwrap6", loaded by path and bound by name. The CPWR
// functions declared in capwrap/capwrap.h are defined here as trampolines that
// answer 0 (false, no handle, transport mode 0) until the library is bound, so
// the program works without capture devices when it is missing.
#include "base/gen/process.h"
#include "capwrap/capwrap.h"

// The bound exports; all or none.
struct CPWRFunctions {
  decltype(&::CPWRThreadInit) ThreadInit = nullptr;
  decltype(&::CPWRThreadDestroy) ThreadDestroy = nullptr;
  decltype(&::CPWRHasUsedDevices) HasUsedDevices = nullptr;
  decltype(&::CPWRDumpUsedDevices) DumpUsedDevices = nullptr;
  decltype(&::CPWRDeviceEnumerate) DeviceEnumerate = nullptr;
  decltype(&::CPWRDeviceGet) DeviceGet = nullptr;
  decltype(&::CPWRDeviceRetain) DeviceRetain = nullptr;
  decltype(&::CPWRDeviceRelease) DeviceRelease = nullptr;
  decltype(&::CPWRDeviceFormatEnumerate) DeviceFormatEnumerate = nullptr;
  decltype(&::CPWRDeviceOpen) DeviceOpen = nullptr;
  decltype(&::CPWRDeviceClose) DeviceClose = nullptr;
  decltype(&::CPWRDeviceCloseAudioDevice) DeviceCloseAudioDevice = nullptr;
  decltype(&::CPWRDeviceCloseAllAudioDevices) DeviceCloseAllAudioDevices = nullptr;
  decltype(&::CPWRDeviceIsOpened) DeviceIsOpened = nullptr;
  decltype(&::CPWRDeviceHasMediaType) DeviceHasMediaType = nullptr;
  decltype(&::CPWRDeviceIsTransportAvailable) DeviceIsTransportAvailable = nullptr;
  decltype(&::CPWRDeviceGetTransportMode) DeviceGetTransportMode = nullptr;
  decltype(&::CPWRDeviceSetTransportMode) DeviceSetTransportMode = nullptr;
  decltype(&::CPWRDeviceStartCapture) DeviceStartCapture = nullptr;
  decltype(&::CPWRDeviceStartCaptureWithAudioDevice) DeviceStartCaptureWithAudioDevice = nullptr;
  decltype(&::CPWRDeviceStopCapture) DeviceStopCapture = nullptr;
  decltype(&::CPWRDeviceStopRecording) DeviceStopRecording = nullptr;
  decltype(&::CPWRDeviceIsCapturing) DeviceIsCapturing = nullptr;
  decltype(&::CPWRDeviceGetSMPTETime) DeviceGetSMPTETime = nullptr;
  decltype(&::CPWRDeviceInvalidateCaptureVideoCallBack) DeviceInvalidateCaptureVideoCallBack = nullptr;
  decltype(&::CPWRDeviceInvalidateCaptureAudioCallBack) DeviceInvalidateCaptureAudioCallBack = nullptr;
  decltype(&::CPWRDeviceIsConnected) DeviceIsConnected = nullptr;
  decltype(&::CPWRDeviceIsUsedByAnotherApplication) DeviceIsUsedByAnotherApplication = nullptr;
  decltype(&::CPWRDeviceSMPTE2Milliseconds) DeviceSMPTE2Milliseconds = nullptr;

  // Looks every export up in the loaded image; one missing clears them all.
  bool Bind(void* image);
  void Clear() { *this = CPWRFunctions(); }
};

// Main thread: loads and binds the library once, makes the main thread's pool
// and runs the first enumeration of every device and format under a progress
// dialog. A failed load is not retried.
bool CPWRInit();
// After CPWRInit: whether the library is bound.
bool CPWRIsLoaded();

// Runs the first enumeration with its status text ("Initializing capture
// devices..."). The window framework registers one that shows a modal
// progress dialog; without one it runs without a dialog.
typedef LProcessResult (*CPWRProcessProc)(LProcessInterface& process, void* context);
typedef LProcessResult (*CPWRProgressRunner)(char const* text, CPWRProcessProc proc, void* context);
void CPWRSetProgressRunner(CPWRProgressRunner runner);

struct CPWRLoadLibraryFormatsProcessTag {};

// Opens each connected device once so the library fills its format cache;
// the progress shows device names and "%ix%i (%s)" of each format.
class CPWRLoadLibraryFormatsEnumerator : public ICPWRDeviceEnumerator, public ICPWRDeviceFormatEnumerator {
 public:
  LProcessInterface& process;

  explicit CPWRLoadLibraryFormatsEnumerator(LProcessInterface& p);
  virtual ~CPWRLoadLibraryFormatsEnumerator() = default;
  bool OnDevice(char const* name) override;
  bool OnDeviceFormatAudio(unsigned long format) override;
  bool OnDeviceFormatVideo(unsigned long format, unsigned long width, unsigned long height) override;
};

// 1 when stopped, else 0.
LProcessResult Process(LProcessInterface& process, CPWRLoadLibraryFormatsProcessTag& tag);
