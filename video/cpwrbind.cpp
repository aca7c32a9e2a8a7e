/*
 * Loads the capture library at run time, fills a table with its entry points and forwards the CPWR
 * calls through it. CPWRInit does the loading, obtains the main pool and runs a first pass over
 * devices and formats, reporting progress and checking for a stop request. Until loading has
 * succeeded, the forwarding functions return a neutral value or do nothing. The state is held in
 * plain globals without a lock, so initialisation should be finished before other threads make
 * calls.
 */
#include "video/cpwrbind.h"

#include <cstdio>

#include "base/gen/component.h"
#include "base/gen/file.h"
#include "base/gen/stringformat.h"
#include "base/linux/eventloop.h"

namespace {

// Records that loading was attempted, not that it worked; success shows in gpCPWRLibrary being
// non-null.
bool gbCPWRInit = false;
void* gpCPWRLibrary = nullptr;
// Stays 0 until CPWRThreadInit has returned a value. A non-zero value lets later CPWRInit calls
// return at once.
uintptr_t gCPWRMainPool = 0;
CPWRFunctions gCPWR;
CPWRProgressRunner gRunner = nullptr;

// The library pointer is set only after all names were bound, so a true result means that every
// slot of the table is filled.
bool Ready() { return gbCPWRInit && gpCPWRLibrary; }

// Repeats until the handler returns false. The enumeration callbacks call this between steps, as
// the enumeration may keep the calling thread busy for long.
void ClearQueuedEvents() {
  while (LProcessEventsHandler::ClearEventQueue()) {
  }
}

// Gives the enumeration the signature a progress runner calls. The tag object carries no data
// here; its type selects the Process overload.
LProcessResult RunFirstEnumeration(LProcessInterface& process, void*) {
  CPWRLoadLibraryFormatsProcessTag tag;
  return Process(process, tag);
}

// Four characters of a code, most significant first.
void FourCharCode(uint32_t code, char* out) {
  // The code 0x32767579 yields "2vuy". Bytes outside 32 to 126 become '?', whether char is signed
  // or not, so the text can be displayed as is. The buffer must hold five characters, including
  // the final zero.
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    out[i] = c >= 32 && c < 127 ? c : '?';
  }
  out[4] = 0;
}

}  // namespace

// All or nothing: either each slot in the table is filled, or the table is cleared and false
// returned.
bool CPWRFunctions::Bind(void* image) {
  struct Row {
    char const* name;
    void** slot;
  };
  // Pairs each export name with the address of its function pointer. Viewing those as void**
  // relies on function and data pointers having the same representation, as they do on systems
  // with dlsym. The slot types are not checked against the library, so a signature changed on one
  // side goes unnoticed.
  const Row table[] = {
      {"CPWRThreadInit", reinterpret_cast<void**>(&ThreadInit)},
      {"CPWRThreadDestroy", reinterpret_cast<void**>(&ThreadDestroy)},
      {"CPWRHasUsedDevices", reinterpret_cast<void**>(&HasUsedDevices)},
      {"CPWRDumpUsedDevices", reinterpret_cast<void**>(&DumpUsedDevices)},
      {"CPWRDeviceEnumerate", reinterpret_cast<void**>(&DeviceEnumerate)},
      {"CPWRDeviceGet", reinterpret_cast<void**>(&DeviceGet)},
      {"CPWRDeviceRetain", reinterpret_cast<void**>(&DeviceRetain)},
      {"CPWRDeviceRelease", reinterpret_cast<void**>(&DeviceRelease)},
      {"CPWRDeviceFormatEnumerate", reinterpret_cast<void**>(&DeviceFormatEnumerate)},
      {"CPWRDeviceOpen", reinterpret_cast<void**>(&DeviceOpen)},
      {"CPWRDeviceClose", reinterpret_cast<void**>(&DeviceClose)},
      {"CPWRDeviceCloseAudioDevice", reinterpret_cast<void**>(&DeviceCloseAudioDevice)},
      {"CPWRDeviceCloseAllAudioDevices", reinterpret_cast<void**>(&DeviceCloseAllAudioDevices)},
      {"CPWRDeviceIsOpened", reinterpret_cast<void**>(&DeviceIsOpened)},
      {"CPWRDeviceHasMediaType", reinterpret_cast<void**>(&DeviceHasMediaType)},
      {"CPWRDeviceIsTransportAvailable", reinterpret_cast<void**>(&DeviceIsTransportAvailable)},
      {"CPWRDeviceGetTransportMode", reinterpret_cast<void**>(&DeviceGetTransportMode)},
      {"CPWRDeviceSetTransportMode", reinterpret_cast<void**>(&DeviceSetTransportMode)},
      {"CPWRDeviceStartCapture", reinterpret_cast<void**>(&DeviceStartCapture)},
      {"CPWRDeviceStartCaptureWithAudioDevice", reinterpret_cast<void**>(&DeviceStartCaptureWithAudioDevice)},
      {"CPWRDeviceStopCapture", reinterpret_cast<void**>(&DeviceStopCapture)},
      {"CPWRDeviceStopRecording", reinterpret_cast<void**>(&DeviceStopRecording)},
      {"CPWRDeviceIsCapturing", reinterpret_cast<void**>(&DeviceIsCapturing)},
      {"CPWRDeviceGetSMPTETime", reinterpret_cast<void**>(&DeviceGetSMPTETime)},
      {"CPWRDeviceInvalidateCaptureVideoCallBack", reinterpret_cast<void**>(&DeviceInvalidateCaptureVideoCallBack)},
      {"CPWRDeviceInvalidateCaptureAudioCallBack", reinterpret_cast<void**>(&DeviceInvalidateCaptureAudioCallBack)},
      {"CPWRDeviceIsConnected", reinterpret_cast<void**>(&DeviceIsConnected)},
      {"CPWRDeviceIsUsedByAnotherApplication", reinterpret_cast<void**>(&DeviceIsUsedByAnotherApplication)},
      {"CPWRDeviceSMPTE2Milliseconds", reinterpret_cast<void**>(&DeviceSMPTE2Milliseconds)},
  };
  // Stops the build when a row is added or dropped without this number being adjusted.
  static_assert(sizeof(table) / sizeof(table[0]) == 29);
  for (Row const& row : table) {
    // The library's names carry no leading underscore on this system.
    if (!LDLLLoadFunction<void>(image, row.name, row.slot)) {
      // Earlier rows may already have been written, so they are wiped to leave no half-filled
      // table.
      Clear();
      return false;
    }
  }
  return true;
}

// Has to be called before CPWRInit to have an effect on the first enumeration, which otherwise
// runs without a progress display.
void CPWRSetProgressRunner(CPWRProgressRunner runner) { gRunner = runner; }

bool CPWRIsLoaded() { return Ready(); }

// Loading is tried once per process: after a failure, later calls return false without touching
// the file again. If the library loaded but the pool came back as 0, the next call asks for a pool
// and enumerates again.
bool CPWRInit() {
  if (gCPWRMainPool) return true;
  if (gbCPWRInit) {
    if (!gpCPWRLibrary) return false;
  } else {
    // Set before the attempt so that each early return below counts as a final failure.
    gbCPWRInit = true;
    char path[260];
    if (!LComponentGetPathDownload("capwrap6", path, nullptr) || !LFile::TestFileExists(path)) return false;
    void* image = LDLLLoadImage(path);
    if (!image) return false;
    // A library without every export is not used at all; it stays loaded,
    // as unloading code that may have started threads is not safe.
    if (!gCPWR.Bind(image)) return false;
    // From here on Ready() is true, which the CPWRThreadInit call below depends on; before this
    // line it would just return 0.
    gpCPWRLibrary = image;
  }
  gCPWRMainPool = CPWRThreadInit();
  // The result of the enumeration is not looked at, so a user who stops it still gets an
  // initialised library.
  if (gRunner) {
    gRunner("Initializing capture devices...", &RunFirstEnumeration, nullptr);
  } else {
    LProcessInterfaceVoid process;
    process.SetStatus("Initializing capture devices...", 0);
    RunFirstEnumeration(process, nullptr);
  }
  return true;
}

CPWRLoadLibraryFormatsEnumerator::CPWRLoadLibraryFormatsEnumerator(LProcessInterface& p) : process(p) {
  process.SetProgressIndeterminateOn();
  ClearQueuedEvents();
}

// Uses this same object as the callback for the device's formats, so their events arrive in the
// two methods below. The handle from CPWRDeviceGet is released once the formats are through; a
// device that gives no handle is skipped. Returns false as soon as a stop was requested.
bool CPWRLoadLibraryFormatsEnumerator::OnDevice(char const* name) {
  process.SetStatus(name, 0);
  CPWRDeviceHandle h = CPWRDeviceGet(name, CPWRDeviceMediaTypeAny);
  if (h) CPWRDeviceFormatEnumerate(h, this);
  ClearQueuedEvents();
  if (h) CPWRDeviceRelease(h);
  return !process.IsToStop();
}

// Audio formats are not displayed; the callback still serves the event queue and passes on a stop
// request.
bool CPWRLoadLibraryFormatsEnumerator::OnDeviceFormatAudio(unsigned long) {
  ClearQueuedEvents();
  return !process.IsToStop();
}

// Shows for example "1920x1080 (2vuy)" at status index 1, while the device name was set at index
// 0. The casts are needed because %i expects an int.
bool CPWRLoadLibraryFormatsEnumerator::OnDeviceFormatVideo(unsigned long format, unsigned long width,
                                                           unsigned long height) {
  char code[5];
  FourCharCode(static_cast<uint32_t>(format), code);
  char text[260];
  snprintf(text, sizeof text, "%ix%i (%s)", static_cast<int>(width), static_cast<int>(height), code);
  process.SetStatus(text, 1);
  ClearQueuedEvents();
  return !process.IsToStop();
}

// The enumerator lives on the stack and is valid for the duration of this call only. Returns 1
// when the user stopped, 0 otherwise.
LProcessResult Process(LProcessInterface& process, CPWRLoadLibraryFormatsProcessTag&) {
  CPWRLoadLibraryFormatsEnumerator enumerator(process);
  CPWRDeviceEnumerate(&enumerator, CPWRDeviceMediaTypeAny, 0);
  return process.IsToStop() ? 1 : 0;
}

// ---- trampolines

#define CPWR_CALL(fn, fallback, ...) return Ready() ? gCPWR.fn(__VA_ARGS__) : fallback

// The trailing comma passes an empty variadic argument, so the macro expands to a call without
// parameters. The macro contains the return itself and so has to be the last statement of a
// function.
uintptr_t CPWRThreadInit() { CPWR_CALL(ThreadInit, 0, ); }
// Functions without a result test Ready() themselves, since the macro would have to combine a void
// call with a fallback value.
void CPWRThreadDestroy(uintptr_t pool) {
  if (Ready()) gCPWR.ThreadDestroy(pool);
}
void CPWRDeviceEnumerate(ICPWRDeviceEnumerator* enumerator, CPWRDeviceMediaType type, unsigned int flags) {
  if (Ready()) gCPWR.DeviceEnumerate(enumerator, type, flags);
}
// Returns 0 when the library is not loaded, the same value that OnDevice treats as no device.
CPWRDeviceHandle CPWRDeviceGet(char const* name, CPWRDeviceMediaType type) { CPWR_CALL(DeviceGet, 0, name, type); }
bool CPWRDeviceRetain(CPWRDeviceHandle h) { CPWR_CALL(DeviceRetain, false, h); }
// Balances the reference obtained from CPWRDeviceGet or CPWRDeviceRetain.
bool CPWRDeviceRelease(CPWRDeviceHandle h) { CPWR_CALL(DeviceRelease, false, h); }
bool CPWRDeviceFormatEnumerate(CPWRDeviceHandle h, ICPWRDeviceFormatEnumerator* enumerator) {
  CPWR_CALL(DeviceFormatEnumerate, false, h, enumerator);
}
bool CPWRDeviceOpen(CPWRDeviceHandle h) { CPWR_CALL(DeviceOpen, false, h); }
bool CPWRDeviceClose(CPWRDeviceHandle h) { CPWR_CALL(DeviceClose, false, h); }
bool CPWRDeviceCloseAllAudioDevices() { CPWR_CALL(DeviceCloseAllAudioDevices, false, ); }
bool CPWRDeviceIsOpened(CPWRDeviceHandle h) { CPWR_CALL(DeviceIsOpened, false, h); }
bool CPWRDeviceHasMediaType(CPWRDeviceHandle h, CPWRDeviceMediaType type) {
  CPWR_CALL(DeviceHasMediaType, false, h, type);
}
// Without the library the transport is reported as stopped.
CPWRDeviceTransportMode CPWRDeviceGetTransportMode(CPWRDeviceHandle h) {
  CPWR_CALL(DeviceGetTransportMode, CPWRDeviceTransportStop, h);
}
// A false result also covers the library not being loaded, in which case neither callback has been
// handed to anyone.
bool CPWRDeviceStartCapture(CPWRDeviceHandle h, CPWRVideoCallBack videoCallBack, void* videoData,
                            unsigned long pixelFormat, unsigned long width, unsigned long height,
                            CPWRAudioCallBack audioCallBack, void* audioData, unsigned int formatFlags,
                            unsigned long sampleRate, unsigned long channels, unsigned long bytesPerSample,
                            char const* moviePath) {
  CPWR_CALL(DeviceStartCapture, false, h, videoCallBack, videoData, pixelFormat, width, height, audioCallBack,
            audioData, formatFlags, sampleRate, channels, bytesPerSample, moviePath);
}
// Takes the same arguments as CPWRDeviceStartCapture plus the name of an audio device, inserted
// after the handle. The long parameter list is forwarded by position, so its order must match the
// function pointer's.
bool CPWRDeviceStartCaptureWithAudioDevice(CPWRDeviceHandle h, char const* audioDeviceName,
                                           CPWRVideoCallBack videoCallBack, void* videoData,
                                           unsigned long pixelFormat, unsigned long width, unsigned long height,
                                           CPWRAudioCallBack audioCallBack, void* audioData, unsigned int formatFlags,
                                           unsigned long sampleRate, unsigned long channels,
                                           unsigned long bytesPerSample, char const* moviePath) {
  CPWR_CALL(DeviceStartCaptureWithAudioDevice, false, h, audioDeviceName, videoCallBack, videoData, pixelFormat,
            width, height, audioCallBack, audioData, formatFlags, sampleRate, channels, bytesPerSample, moviePath);
}
bool CPWRDeviceStopCapture(CPWRDeviceHandle h) { CPWR_CALL(DeviceStopCapture, false, h); }
bool CPWRDeviceStopRecording(CPWRDeviceHandle h) { CPWR_CALL(DeviceStopRecording, false, h); }
bool CPWRDeviceIsCapturing(CPWRDeviceHandle h) { CPWR_CALL(DeviceIsCapturing, false, h); }
bool CPWRDeviceInvalidateCaptureVideoCallBack(CPWRDeviceHandle h, CPWRVideoCallBack callBack, void* userData) {
  CPWR_CALL(DeviceInvalidateCaptureVideoCallBack, false, h, callBack, userData);
}
bool CPWRDeviceInvalidateCaptureAudioCallBack(CPWRDeviceHandle h, CPWRAudioCallBack callBack, void* userData) {
  CPWR_CALL(DeviceInvalidateCaptureAudioCallBack, false, h, callBack, userData);
}
// False can mean either a disconnected device or no library; CPWRIsLoaded tells the two apart.
bool CPWRDeviceIsConnected(CPWRDeviceHandle h) { CPWR_CALL(DeviceIsConnected, false, h); }

#undef CPWR_CALL
