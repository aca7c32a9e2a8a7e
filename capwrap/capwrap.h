/*
 * Declares what the program and the library must agree on: the handle type, the constants, the
 * enumerator interfaces, the callbacks and the exports. A program lists devices through an
 * enumerator, turns a name into a counted handle with CPWRDeviceGet, passes that handle to the
 * other device calls and gives it back with CPWRDeviceRelease. Captured pictures and sound travel
 * the other way, through the two callback types, each with the user data pointer registered for
 * it. Codes and flags are plain integers, so both sides must be built with the same values.
 */
#pragma once
// Exported interface of the capture-device library. The program loads the
// library by path and binds these functions by name, so every export keeps C
// linkage. Handles and user data are pointer-wide.

#include <stdint.h>

#if defined(CPWR_BUILDING_LIBRARY)
// While the library itself is built, the attribute keeps the exports visible to a lookup by name
// even if other symbols are hidden by default. The program's side only needs the unmangled names.
#define CPWR_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define CPWR_EXPORT extern "C"
#endif

// 0 = none; otherwise the address of a slot of the device table.
typedef uintptr_t CPWRDeviceHandle;

// Selects devices by kind; these are not the backend's media bits. Muxed is 3 here but bit 4
// there, so a value must go through CPWRBackendHasMediaType and not be used as a mask.
enum CPWRDeviceMediaType : int {
  CPWRDeviceMediaTypeAny = 0,
  CPWRDeviceMediaTypeSound = 1,
  CPWRDeviceMediaTypeVideo = 2,
  CPWRDeviceMediaTypeMuxed = 3,
};

// The library answers only with Stop and Unavailable, and setting a mode does nothing.
enum CPWRDeviceTransportMode : int {
  CPWRDeviceTransportStop = 0,
  CPWRDeviceTransportPlay = 1,
  CPWRDeviceTransportRewind = 2,
  CPWRDeviceTransportFastForward = 3,
  CPWRDeviceTransportPlayReverseFast = 4,
  CPWRDeviceTransportPlayForwardFast = 5,
  CPWRDeviceTransportUnavailable = 6,
};

// Bit 0 of the enumeration flags: report disconnected devices too.
constexpr unsigned int CPWRDeviceEnumerateDisconnected = 1;

// Four-character codes of the pixel formats that frames are delivered in.
constexpr uint32_t CPWRFourCC(char a, char b, char c, char d) {
  // The first character lands in the highest byte: '2vuy' becomes 0x32767579. Each char goes
  // through uint8_t first, because a negative char would otherwise spread its sign bits over the
  // neighbouring characters.
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
constexpr uint32_t CPWRPixelFormat2vuy = CPWRFourCC('2', 'v', 'u', 'y');  // UYVY
constexpr uint32_t CPWRPixelFormatYuvs = CPWRFourCC('y', 'u', 'v', 's');  // YUYV
// Four bytes a pixel, in memory in the order blue, green, red, alpha.
constexpr uint32_t CPWRPixelFormatBGRA = CPWRFourCC('B', 'G', 'R', 'A');
constexpr uint32_t CPWRSoundFormatLPCM = CPWRFourCC('l', 'p', 'c', 'm');

// Sample format flags of the sound callback.
constexpr unsigned int CPWRSoundFlagFloat = 1;
// The flags combine by or: packed signed little-endian integers are 4 + 8 = 12, packed
// little-endian floats 1 + 8 = 9.
constexpr unsigned int CPWRSoundFlagBigEndian = 2;
// With neither this flag nor the float flag, integers count as unsigned with silence at the
// midpoint, which is 128 for 8 bits.
constexpr unsigned int CPWRSoundFlagSignedInteger = 4;
// Does not alter how a sample is read or written, but formats are compared with all their flags,
// so a difference here alone rules out the plain copy in the sound converter.
constexpr unsigned int CPWRSoundFlagPacked = 8;
// The sound converter refuses formats with this flag, as it expects the channels of a frame side
// by side.
constexpr unsigned int CPWRSoundFlagNonInterleaved = 32;

// The system's time-code record.
struct SMPTETime {
  // The record is handed over by pointer, so the order and widths of its fields (24 bytes in all)
  // are part of the interface.
  int16_t mSubframes;
  int16_t mSubframeDivisor;
  uint32_t mCounter;
  uint32_t mType;
  uint32_t mFlags;
  int16_t mHours;
  int16_t mMinutes;
  int16_t mSeconds;
  int16_t mFrames;
};

struct CPWRDeviceFormat {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t extra;

  // Compares all four fields, so formats of one code and size still differ if extra does.
  bool operator==(const CPWRDeviceFormat& o) const {
    return format == o.format && width == o.width && height == o.height && extra == o.extra;
  }
};

// Implemented by the program and called by the library. The protected destructor keeps anyone from
// deleting an enumerator through this interface, so it stays with whoever made it.
class ICPWRDeviceEnumerator {
 public:
  // Answer true for the next device, false to stop. The name belongs to the device, which is lent
  // for the call only, so copy it to keep it.
  virtual bool OnDevice(char const* name) = 0;

 protected:
  ~ICPWRDeviceEnumerator() = default;
};

// Sound and video formats arrive through separate methods, because only video has a size to
// report. Ownership is as for ICPWRDeviceEnumerator.
class ICPWRDeviceFormatEnumerator {
 public:
  virtual bool OnDeviceFormatAudio(unsigned long format) = 0;
  virtual bool OnDeviceFormatVideo(unsigned long format, unsigned long width, unsigned long height) = 0;

 protected:
  ~ICPWRDeviceFormatEnumerator() = default;
};

// The pixels are valid only during the call.
typedef void (*CPWRVideoCallBack)(unsigned char const* pixels, unsigned long pixelFormat, unsigned long width,
                                  unsigned long height, unsigned long bytesPerRow, SMPTETime const* timeCode,
                                  void* userData);
// Interleaved samples, valid only during the call.
typedef void (*CPWRAudioCallBack)(unsigned char const* samples, unsigned int formatFlags, unsigned long sampleRate,
                                  unsigned long channels, unsigned long bytesPerSample, unsigned long frames,
                                  void* userData);

// C linkage leaves parameter types out of the exported names, so a changed signature still binds
// and then fails at run time. Change both sides together.
CPWR_EXPORT uintptr_t CPWRThreadInit();
CPWR_EXPORT void CPWRThreadDestroy(uintptr_t pool);
CPWR_EXPORT bool CPWRIsMainThread();
CPWR_EXPORT bool CPWRHasUsedDevices();
CPWR_EXPORT bool CPWRDumpUsedDevices();
CPWR_EXPORT void CPWRDeviceEnumerate(ICPWRDeviceEnumerator* enumerator, CPWRDeviceMediaType type, unsigned int flags);
// Gives 0 for an empty name, an unknown device or a full table. Any other answer counts as one
// holder and has to be matched by one CPWRDeviceRelease.
CPWR_EXPORT CPWRDeviceHandle CPWRDeviceGet(char const* name, CPWRDeviceMediaType type);
CPWR_EXPORT bool CPWRDeviceRetain(CPWRDeviceHandle handle);
// False means the handle was not in use. After the last holder's release the slot may be given to
// another device, so the handle must not be used again.
CPWR_EXPORT bool CPWRDeviceRelease(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceFormatEnumerate(CPWRDeviceHandle handle, ICPWRDeviceFormatEnumerator* enumerator);
CPWR_EXPORT bool CPWRDeviceOpen(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceClose(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceCloseAudioDevice(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceCloseAllAudioDevices();
CPWR_EXPORT bool CPWRDeviceIsOpened(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceHasMediaType(CPWRDeviceHandle handle, CPWRDeviceMediaType type);
CPWR_EXPORT bool CPWRDeviceIsTransportAvailable(CPWRDeviceHandle handle);
CPWR_EXPORT CPWRDeviceTransportMode CPWRDeviceGetTransportMode(CPWRDeviceHandle handle);
CPWR_EXPORT void CPWRDeviceSetTransportMode(CPWRDeviceHandle handle, CPWRDeviceTransportMode mode);
CPWR_EXPORT bool CPWRDeviceStartCapture(CPWRDeviceHandle handle, CPWRVideoCallBack videoCallBack, void* videoData,
                                        unsigned long pixelFormat, unsigned long width, unsigned long height,
                                        CPWRAudioCallBack audioCallBack, void* audioData, unsigned int formatFlags,
                                        unsigned long sampleRate, unsigned long channels, unsigned long bytesPerSample,
                                        char const* moviePath);
CPWR_EXPORT bool CPWRDeviceStartCaptureWithAudioDevice(CPWRDeviceHandle handle, char const* audioDeviceName,
                                                       CPWRVideoCallBack videoCallBack, void* videoData,
                                                       unsigned long pixelFormat, unsigned long width,
                                                       unsigned long height, CPWRAudioCallBack audioCallBack,
                                                       void* audioData, unsigned int formatFlags,
                                                       unsigned long sampleRate, unsigned long channels,
                                                       unsigned long bytesPerSample, char const* moviePath);
CPWR_EXPORT bool CPWRDeviceStopCapture(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceStopRecording(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceIsCapturing(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceGetSMPTETime(CPWRDeviceHandle handle, SMPTETime* out);
CPWR_EXPORT bool CPWRDeviceInvalidateCaptureVideoCallBack(CPWRDeviceHandle handle, CPWRVideoCallBack callBack,
                                                          void* userData);
CPWR_EXPORT bool CPWRDeviceInvalidateCaptureAudioCallBack(CPWRDeviceHandle handle, CPWRAudioCallBack callBack,
                                                          void* userData);
CPWR_EXPORT bool CPWRDeviceIsConnected(CPWRDeviceHandle handle);
CPWR_EXPORT bool CPWRDeviceIsUsedByAnotherApplication(CPWRDeviceHandle handle);
CPWR_EXPORT unsigned int CPWRDeviceSMPTE2Milliseconds(SMPTETime const* time);
