#pragma once
// Video inputs named by monikers: a capture device's display name, or one of
// the two pseudo-devices whose moniker carries the whole description of a
// screen capture or a network camera. Also the services through which the
// device sources answer for their devices, and the logic of the device
// pop-ups of the option pages.
#include <cstdint>
#include <string>
#include <vector>

#include "base/gen/list.h"
#include "base/gen/process.h"
#include "image/rotoclip.h"
#include "sound/soundsource.h"
#include "video/videosource.h"

struct OpaqueWindowPtr;

struct SIZE {
  int32_t cx;
  int32_t cy;
};

// Both prefixes are exactly 16 characters; they decide the kind.
constexpr char kLScreenCaptureMonikerPrefix[] = "QORScreenCapture";
constexpr char kLIPCameraMonikerPrefix[] = "QORIPCamrCapture";
constexpr uint32_t kLMonikerPrefixLength = 16;

class LVideoCaptureDevice {
 public:
  char szMoniker[260];  // at most 259 characters
  int32_t iFormat = 0;  // index into the device's format list
  LAspectRatio ar;      // 0:0 takes the format's

  LVideoCaptureDevice();
  LVideoCaptureDevice(const LVideoCaptureDevice& other) = default;
  LVideoCaptureDevice(char const* moniker, int32_t format, LAspectRatio const& ratio);
  LVideoCaptureDevice(char const* section, char const* key);
  LVideoCaptureDevice& operator=(const LVideoCaptureDevice& other) = default;
  bool operator==(const LVideoCaptureDevice& other) const;

  // The window reference is the window system's 32-bit window id, or null.
  void SetScreenCaptureDevice(LRectangle const& rect, double rate, int reserved, OpaqueWindowPtr* window, SIZE size,
                              bool disableAero, bool capture16bit, bool showCursor, bool highlightCursor,
                              int windowId);
  bool GetScreenCaptureParameters(LRectangle& rect, double& rate, int& reserved, OpaqueWindowPtr*& window,
                                  SIZE& size, bool& disableAero, bool& capture16bit, bool& showCursor,
                                  bool& highlightCursor, int& windowId) const;
  // False, and the moniker unchanged, when the encoded form would not fit 259
  // characters: a cut address or password would name another camera.
  bool SetIPCameraDevice(char const* url, char const* user, char const* password);
  // Each out is 260 bytes. True when the address is not empty.
  bool GetIPCameraParameters(char* url, char* user, char* password) const;

  bool IsScreenCapture() const;
  bool IsIPCamera() const;
  bool IsCaptureDevice() const;
  bool IsDVCamera() const;

  void GetFirstAvailableDevice(unsigned int flags);
  void GetFormatsList(LList<LVideoFormatListable>& list) const;
  LVideoFormat GetVideoFormat() const;
  bool TestCaptureDevice() const;

  // A network camera's password is kept as the password twin of the key,
  // never in the stored moniker.
  void LoadSettings(char const* section, char const* key);
  void SaveSettings(char const* section, char const* key) const;
};

// The moniker with a network camera's password left out, for showing it and
// for naming sessions (out: 260 bytes). Other monikers are copied.
void LVideoCaptureMonikerWithoutPassword(char* out, char const* moniker);

class LSoundCaptureDevice {
 public:
  char szMoniker[260];

  LSoundCaptureDevice();
  explicit LSoundCaptureDevice(char const* moniker);
  void GetFirstAvailableDevice();
  // A moniker that the sound input list lacks while it lists others (the
  // input is gone) becomes the default input's; true then, with a message
  // for the user (260 bytes). An empty moniker or list changes nothing.
  bool ReplaceWhenGone(char* message);
};

// What the device sources of the capture library, the screen, the network
// camera and the sound input answer for their devices. The sources register
// one at start; until then (and in tests) every answer is empty or failed.
class LCaptureDeviceServices {
 public:
  virtual ~LCaptureDeviceServices() = default;

  // The refreshed list of capture devices.
  virtual void GetDeviceList(std::vector<std::string>& names, unsigned int flags);
  virtual void GetFormatsList(char const* moniker, LList<LVideoFormatListable>& list);
  virtual LVideoFormat GetDefaultFormat(char const* moniker);
  virtual LVideoSource OpenCaptureSource(LVideoCaptureDevice const& device);
  virtual void GetSoundRecordDeviceList(std::vector<std::string>& names);
  // out: 260 bytes, empty when there is none.
  virtual void GetDefaultSoundRecordDevice(char* out);

  virtual LVideoSource OpenScreenSource(LVideoCaptureDevice const& device);
  virtual LVideoSource OpenIPCameraSource(LProcessInterface& process, LVideoCaptureDevice const& device);
  virtual LSoundSource OpenSoundSource(LSoundCaptureDevice const& device, uint32_t clockStartMs);
  // A capture device and its sound from the capture library.
  virtual void OpenDeviceSources(LVideoCaptureDevice const& device, LSoundCaptureDevice const& sound,
                                 LVideoSource& video, LSoundSource& soundSource, uint32_t clockStartMs);
};

// Services that hand every call to the ones registered before (pNext, set
// before use); a source's services override only what they answer.
class LCaptureDeviceServicesForward : public LCaptureDeviceServices {
 public:
  LCaptureDeviceServices* pNext = nullptr;

  void GetDeviceList(std::vector<std::string>& names, unsigned int flags) override;
  void GetFormatsList(char const* moniker, LList<LVideoFormatListable>& list) override;
  LVideoFormat GetDefaultFormat(char const* moniker) override;
  LVideoSource OpenCaptureSource(LVideoCaptureDevice const& device) override;
  void GetSoundRecordDeviceList(std::vector<std::string>& names) override;
  void GetDefaultSoundRecordDevice(char* out) override;
  LVideoSource OpenScreenSource(LVideoCaptureDevice const& device) override;
  LVideoSource OpenIPCameraSource(LProcessInterface& process, LVideoCaptureDevice const& device) override;
  LSoundSource OpenSoundSource(LSoundCaptureDevice const& device, uint32_t clockStartMs) override;
  void OpenDeviceSources(LVideoCaptureDevice const& device, LSoundCaptureDevice const& sound, LVideoSource& video,
                         LSoundSource& soundSource, uint32_t clockStartMs) override;
};

// Null restores the empty services.
void LCaptureDeviceServicesSet(LCaptureDeviceServices* services);
// Puts services in front of the registered ones, unless they are already in
// the chain: a second registration would make it a loop.
void LCaptureDeviceServicesAdd(LCaptureDeviceServicesForward& services);
LCaptureDeviceServices& LCaptureDeviceServicesGet();

bool LOpenVideoAudioCaptureSources(LProcessInterface& process, LVideoCaptureDevice const& device,
                                   LSoundCaptureDevice const& soundDevice, LVideoSource& video, LSoundSource& sound);

// The controls of a dialog as the device pop-ups use them; the window
// framework's dialogs implement it. A pop-up item has a label and a moniker.
class LDeviceControlDialog {
 public:
  virtual ~LDeviceControlDialog() = default;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void PopupClear(int id) = 0;
  virtual void PopupAdd(int id, char const* label, char const* moniker) = 0;
  virtual int PopupGetCount(int id) = 0;
  // -1 when nothing is selected.
  virtual int PopupGetSelected(int id) = 0;
  virtual void PopupSelect(int id, int index) = 0;
  // The moniker of an item, empty when out of range (out: 260 bytes).
  virtual void PopupGetMoniker(int id, int index, char* out) = 0;
  // Selects the first item whose non-empty moniker occurs in text, else the
  // first item; nothing for an empty list.
  virtual void PopupSelectMoniker(int id, char const* text);
  virtual bool GetCheck(int id) = 0;
  virtual void SetCheck(int id, bool check) = 0;
};

class LVideoCaptureDeviceControl {
 public:
  int idRangeFirst, idRangeLast, idDeviceList, idFormatList, idSpare1, idSpare2, idSpare3, idWideCheck, idExtraList;
  bool bEnabled = true;
  LDeviceControlDialog* pDialog = nullptr;

  LVideoCaptureDeviceControl(int rangeFirst, int rangeLast, int deviceList, int formatList, int spare1, int spare2,
                             int spare3, int wideCheck, int extraList);

  void Init(LDeviceControlDialog& dialog, LVideoCaptureDevice const& device, unsigned int flags);
  void FillDeviceList(unsigned int flags);
  void FillFormatList();
  void Update(LVideoCaptureDevice const& device);
  void Changed();
  void Enable(bool enable);
  void EnableControls();
  // True when the choice differs from device; device takes it.
  bool Apply(LVideoCaptureDevice& device) const;
  void Destroy();

 private:
  void GetSelectedMoniker(char* out) const;
};

class LSoundCaptureDeviceControl {
 public:
  int idDeviceList;
  bool bEnabled = true;
  LDeviceControlDialog* pDialog = nullptr;

  LSoundCaptureDeviceControl(int deviceList, int, int) : idDeviceList(deviceList) {}

  void Init(LDeviceControlDialog& dialog, LSoundCaptureDevice const& device);
  void FillDeviceList();
  bool Apply(LSoundCaptureDevice& device) const;
  void Enable(bool enable);
  void EnableControls();
  void Destroy();
};
