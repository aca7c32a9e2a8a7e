// Device formats: sound formats by code, and one main video size (probed from
// the first frame) followed by the standard smaller sizes. Cached per device
// id for the life of the library.

#include "capwrap/capwrapdeviceformat.h"

#include <cstdlib>
#include <cstring>

#include "base/gen/signalobject.h"
#include "base/gen/stringtools.h"
#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"
#include "base/linux/eventloop.h"
#include "capwrap/capwrapdevice.h"

// Builds and caches the list of formats each device offers. CPWRDeviceFormatEnumerateEx looks the
// device up by its unique id; on a miss it turns the backend's descriptions into entries of a
// holder, sorts them and replays them to the caller. Video sizes come from a main format, found by
// running the device briefly until a frame arrives, plus the smaller standard sizes. Two static
// lists keep the probed main formats and the finished holders apart.
bool CPWRDeviceFormatSet::Add(const CPWRDeviceFormat& f) {
  for (uint32_t i = 0; i < uCount; ++i) {
    if (aFormats[i] == f) return false;
  }
  if (uCount >= kMaxFormats) return false;
  aFormats[uCount++] = f;
  return true;
}

// Largest width first, then largest height, then lowest format code. Sound entries have zero
// sizes, so their code alone orders them.
int CPWRDeviceFormatSet::CompareFunc(void const* pa, void const* pb) {
  const CPWRDeviceFormat& a = *static_cast<const CPWRDeviceFormat*>(pa);
  const CPWRDeviceFormat& b = *static_cast<const CPWRDeviceFormat*>(pb);
  if (a.width != b.width) return a.width > b.width ? -1 : 1;
  if (a.height != b.height) return a.height > b.height ? -1 : 1;
  if (a.format != b.format) return a.format < b.format ? -1 : 1;
  return 0;
}

void CPWRDeviceFormatSet::Sort() { qsort(aFormats, uCount, sizeof(CPWRDeviceFormat), &CompareFunc); }

// A duplicate or a full set makes Add refuse the entry. That is ignored, because a false answer
// here would end the enumeration that is filling the holder.
bool CPWRDeviceFormatHolder::OnDeviceFormatAudio(unsigned long format) {
  Audio.Add({static_cast<uint32_t>(format), 0, 0, 0});
  return true;
}

bool CPWRDeviceFormatHolder::OnDeviceFormatVideo(unsigned long format, unsigned long width, unsigned long height) {
  Video.Add({static_cast<uint32_t>(format), static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0});
  return true;
}

// A false answer from the enumerator ends only the list being replayed; after the sound formats
// the video formats still follow.
void CPWRDeviceFormatHolder::EnumerateFormats(ICPWRDeviceFormatEnumerator& e) const {
  for (uint32_t i = 0; i < Audio.uCount; ++i) {
    if (!e.OnDeviceFormatAudio(Audio[i].format)) break;
  }
  for (uint32_t i = 0; i < Video.uCount; ++i) {
    if (!e.OnDeviceFormatVideo(Video[i].format, Video[i].width, Video[i].height)) break;
  }
}

static LList<CPWRDeviceData<CPWRDeviceFormat>> DefaultVideoFormats;
static LList<CPWRDeviceData<CPWRDeviceFormatHolder>> DevicesFormats;

// In rising order, closed by a zero width that ends the loop over it.
static const uint32_t resolutions[][2] = {{160, 120}, {320, 240}, {352, 288}, {640, 480}, {1280, 720}, {1920, 1080},
                                          {0, 0}};

// The answer points into the list node, so the caller can fill or change the cached entry in
// place.
template <class T>
static T* CPWRFindDeviceData(LList<CPWRDeviceData<T>>& list, char const* id) {
  for (LListIterator<CPWRDeviceData<T>> it(list.pFirst); !it.IsEnd(); it.Next()) {
    if (tstricmp(it.Get()->szID, id) == 0) return &it.Get()->Data;
  }
  return nullptr;
}

template <class T>
static T* CPWRAddDeviceData(LList<CPWRDeviceData<T>>& list, char const* id) {
  auto* node = new CPWRDeviceData<T>;
  LStringCopyCut(node->szID, id, sizeof(node->szID));
  list.AddAfter(node, LListIterator<CPWRDeviceData<T>>());
  return &node->Data;
}

namespace {
// Notes the first frames of a briefly running device.
class CPWRDEviceGetDefaultVideoFormatDelegate : public ICPWRBackendSink {
 public:
  CPWRDeviceFormat* pFormatHolder;
  LSignalObject Condition;
  LLockObject loFormat;

  explicit CPWRDEviceGetDefaultVideoFormatDelegate(CPWRDeviceFormat* holder) : pFormatHolder(holder) {}

  void OnBackendFrame(const CPWRBackendFrame& frame) override {
    const uint32_t format = CPWRNativeDeliveryFormat(frame.uFormat);
    // When the format stays the same, the device's own row length is kept, including any padding;
    // otherwise it is computed for the delivery format.
    uint32_t bpr = frame.uFormat == format ? frame.uBytesPerRow : CPWRPixelBytesPerRow(format, frame.uWidth);
    {
      LLockGuard guard(loFormat);
      *pFormatHolder = {format, frame.uWidth, frame.uHeight, bpr};
    }
    // Signalled only after the format is stored, so the woken thread finds it complete.
    Condition.Signal();
  }
  void OnBackendSound(const uint8_t*, uint32_t, const CPWRSoundFormat&) override {}
  void OnBackendEnded() override {}

  // Waits about five seconds for a frame. The main thread does so in slices of 100 ms to handle
  // events in between, while another thread can block in one go. The format itself arrives through
  // pFormatHolder.
  bool wait() {
    if (CPWRIsMainThread()) {
      // Keep the program's windows alive while the camera starts.
      const unsigned int start = LGetTickCountMS();
      while (LGetTickCountMS() - start <= 4999) {
        LProcessClearEventQueue();
        if (Condition.WaitSignal(100)) return true;
      }
      return false;
    }
    Condition.WaitSignal(5000);
    return false;
  }
};
}  // namespace

// Leaves the device open or closed as it was found. If it cannot be opened or sends no frame, the
// format is left unchanged.
static void ProbeDefaultVideoFormat(CPWRBackendDevice* device, CPWRDeviceFormat* format) {
  const bool wasOpen = device->IsOpen();
  if (!wasOpen && !device->Open()) return;
  CPWRDEviceGetDefaultVideoFormatDelegate delegate(format);
  CPWRStreamRequest req;
  req.bVideo = true;
  if (device->StartStream(req, &delegate)) {
    delegate.wait();
    // The backend was given the address of a delegate on this stack, so the stream stops before
    // the function returns.
    device->StopStream();
  }
  if (!wasOpen) device->Close();
}

// Reports the main video format of a description and the standard sizes below it.
static bool EnumerateVideoDescription(CPWRBackendDevice* device, const CPWRFormatDescription& desc,
                                      ICPWRDeviceFormatEnumerator* e) {
  // A zero format means that no main format is known yet.
  CPWRDeviceFormat main{};
  if (device->GetMediaBits() & CPWRMediaBitMuxed) {
    // Muxed devices get a fixed size and are not probed.
    main = {CPWRPixelFormatBGRA, 720, 576, 0};
  } else {
    const char* id = device->GetUniqueID();
    if (id && id[0]) {
      CPWRDeviceFormat* node = CPWRFindDeviceData(DefaultVideoFormats, id);
      if (!node) {
        // Added before the probe, so a failed one is remembered too: its zero format leads to the
        // fallback below, and later calls do not wait again.
        node = CPWRAddDeviceData(DefaultVideoFormats, id);
        ProbeDefaultVideoFormat(device, node);
      }
      if (node->format != 0) main = {node->format, node->width, node->height, 0};
    }
    if (main.format == 0) {
      main.format = CPWRPixelFormatBGRA;
      // Without a probed format the description's size is used, or 640x480 if it has none.
      if (desc.uWidth || desc.uHeight) {
        main.width = desc.uWidth;
        main.height = desc.uHeight;
      } else {
        main.width = 640;
        main.height = 480;
      }
    }
  }
  if (!e->OnDeviceFormatVideo(main.format, main.width, main.height)) return false;
  for (uint32_t i = 0; resolutions[i][0]; ++i) {
    // Both sides must be strictly smaller. A main size of 1280x720 adds 160x120, 320x240, 352x288
    // and 640x480, but not itself.
    if (resolutions[i][0] < main.width && resolutions[i][1] < main.height) {
      if (!e->OnDeviceFormatVideo(main.format, resolutions[i][0], resolutions[i][1])) return false;
    }
  }
  return true;
}

static bool EnumerateDescription(CPWRBackendDevice* device, const CPWRFormatDescription& desc,
                                 ICPWRDeviceFormatEnumerator* e) {
  switch (desc.uMediaType) {
    case CPWRDeviceMediaTypeSound: return e->OnDeviceFormatAudio(desc.uFormat);
    case CPWRDeviceMediaTypeVideo:
    case CPWRDeviceMediaTypeMuxed: return EnumerateVideoDescription(device, desc, e);
    // Other media types are passed over without ending the enumeration.
    default: return true;
  }
}

bool CPWRDeviceFormatEnumerateEx(CPWRBackendDevice* device, ICPWRDeviceFormatEnumerator* e) {
  if (!device || !e) return false;
  const char* id = device->GetUniqueID();
  if (!id || !id[0]) return false;
  // A cached device is not opened or asked again, so the caller gets the list as first found.
  if (CPWRDeviceFormatHolder* cached = CPWRFindDeviceData(DevicesFormats, id)) {
    cached->EnumerateFormats(*e);
    return cached->IsValid();
  }
  CPWRDeviceFormatHolder* holder = CPWRAddDeviceData(DevicesFormats, id);
  CPWRFormatDescription desc[64];
  const uint32_t n = device->GetFormatDescriptions(desc, 64);
  // The formats go into the holder, not straight to the caller, so duplicates are dropped and the
  // first call reports the same sorted order as later ones. At most 64 descriptions are read.
  for (uint32_t i = 0; i < n; ++i) EnumerateDescription(device, desc[i], holder);
  holder->Sort();
  holder->EnumerateFormats(*e);
  return true;
}
