/*
 * Takes pictures and sound from the CPWR device library and presents them as video and sound
 * sources. All managers share one camera device object: opening a video source acquires the camera
 * and sets its format, and pictures flow only after StartCapture has supplied a clock. The
 * library's callbacks push and the sources pull: a picture goes into a single slot with a signal,
 * sound into a ring of ints with bounded waits. Sound either joins the camera's session, in which
 * case its source must exist on the same manager before the capture starts, or comes from a
 * separate recorder. The services at the end offer all this to the rest of the program.
 */
#include "video/capturedevicesource.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/gen/stringtools.h"
#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"
#include "sound/pulse/soundrecpulse.h"
#include "sound/soundrecord.h"
#include "sound/soundrecorder.h"
#include "video/cpwrbind.h"

namespace {

constexpr int32_t kPeakBound = 2097152;
// Bounds the wait in LQTCaptureDevice::ReadFrame, so that a camera that delivers nothing makes the
// read fail instead of hanging it.
constexpr uint32_t kFrameWaitMs = 1000;

struct PixelFormatRow {
  int pf;
  uint32_t fourcc;
};
// Searched from the top in both directions. The first row is also the answer for an unknown pf, so
// it has to stay first; an unknown fourcc gives 0, the pf of that same row.
const PixelFormatRow kPixelFormats[] = {
    {0, CPWRFourCC('B', 'G', 'R', 'A')}, {1, CPWRFourCC('2', '4', 'B', 'G')}, {3, CPWRFourCC('5', '5', '5', '1')},
    {2, CPWRFourCC('L', '5', '6', '5')}, {6, CPWRFourCC('y', 'u', 'v', 's')}, {7, CPWRFourCC('y', '4', '2', '0')},
    {10, 8},
};

// Shared state of every manager, under one lock.
struct DeviceListEntry {
  std::string name;
  LList<LVideoFormatListable> formats;
};

// A static inside the function is built at first use, so the lock exists whenever a caller needs
// it, whatever the order of global construction.
LLockObject& ManagerLock() {
  static LLockObject lock;
  return lock;
}
// Made by the first manager and taken away by the last; null in between.
LQTCaptureDevice* gSharedDevice = nullptr;
uint32_t gManagers = 0;
// Newest first.
std::vector<std::unique_ptr<DeviceListEntry> >& DeviceList() {
  static std::vector<std::unique_ptr<DeviceListEntry> > list;
  return list;
}

// Deep copy in the same order. The target must be empty on entry, because its first link is simply
// overwritten.
void CopyFormats(LList<LVideoFormatListable> const& from, LList<LVideoFormatListable>& to) {
  LVideoFormatListable* last = nullptr;
  for (LListIterator<LVideoFormatListable> it(from.pFirst); !it.IsEnd(); it.Next()) {
    auto* item = new LVideoFormatListable(*it.Get());
    if (last) last->pNext = item; else to.pFirst = item;
    last = item;
  }
}

class NameCollector : public ICPWRDeviceEnumerator {
 public:
  std::vector<std::string> names;
  virtual ~NameCollector() = default;
  bool OnDevice(char const* name) override {
    // The name is copied into a string of our own. Nameless devices are left out, as Acquire
    // refuses an empty name.
    if (name && name[0]) names.emplace_back(name);
    return true;
  }
};

// Appends each reported video format at the tail through pLast, which starts as null: the list
// handed in must be empty, or its items would be cut off.
class FormatCollector : public ICPWRDeviceFormatEnumerator {
 public:
  LList<LVideoFormatListable>* pList;
  LVideoFormatListable* pLast = nullptr;
  explicit FormatCollector(LList<LVideoFormatListable>& list) : pList(&list) {}
  virtual ~FormatCollector() = default;
  bool OnDeviceFormatAudio(unsigned long) override { return true; }
  bool OnDeviceFormatVideo(unsigned long format, unsigned long width, unsigned long height) override {
    LVideoFormat vf;
    vf.pf = static_cast<pixelformat_t>(GetLLibPixelFormatFromQTPixelFormat(static_cast<uint32_t>(format)));
    // Capped before the narrowing to int32_t: a width of 4294967295 would turn into -1, but
    // becomes 16384.
    vf.iWidth = static_cast<int32_t>(std::min<unsigned long>(width, 16384));
    vf.iHeight = static_cast<int32_t>(std::min<unsigned long>(height, 16384));
    // The enumeration passes only format, width and height, so rate and aspect ratio get fixed
    // values here.
    vf.fps = 30.0;
    vf.ar = LAspectRatio(0, 0);
    vf.SetDefaultAlignment();
    auto* item = new LVideoFormatListable(vf);
    if (pLast) pLast->pNext = item; else pList->pFirst = item;
    pLast = item;
    return true;
  }
};

// Whether the library offers a sound device of this name.
bool LibraryListsSoundDevice(char const* name) {
  // Enumerates the library anew on each call and compares exactly, upper and lower case included.
  if (!name || !name[0]) return false;
  NameCollector sounds;
  CPWRDeviceEnumerate(&sounds, CPWRDeviceMediaTypeSound, 0);
  for (auto const& n : sounds.names) {
    if (n == name) return true;
  }
  return false;
}

// The audio callbacks' conversion: pieces that fit the conversion buffer.
void ConvertIntoRing(LQTCaptureDeviceAudioBuffer& ring, int* convert, int convertValues,
                     unsigned char const* samples, unsigned long frames, unsigned long waitMs) {
  const unsigned long channels = 2;
  // Frames per pass, as convertValues counts single ints: room for 1000 ints takes 500 stereo
  // frames. It must be at least 2, since a piece of 0 would never advance the loop.
  const unsigned long piece = static_cast<unsigned long>(convertValues) / channels;
  auto const* in = reinterpret_cast<LSF16 const*>(samples);
  for (unsigned long done = 0; done < frames;) {
    const unsigned long n = std::min(piece, frames - done);
    ConvertSamplesIn<LSF16>(convert, in + done * channels, static_cast<int>(n * channels));
    // What finds no room within waitMs is dropped, and done advances all the same: a stalled
    // reader costs sound but cannot hold the callback forever. Each piece may wait anew.
    ring.Write(convert, n * channels, waitMs, nullptr);
    done += n;
  }
}

}  // namespace

// ---- pixel formats

uint32_t GetQTPixelFormatFromLLibPixelFormat(int pf) {
  for (auto const& r : kPixelFormats) {
    if (r.pf == pf) return r.fourcc;
  }
  return kPixelFormats[0].fourcc;
}

int GetLLibPixelFormatFromQTPixelFormat(uint32_t fourcc) {
  for (auto const& r : kPixelFormats) {
    if (r.fourcc == fourcc) return r.pf;
  }
  // The same value as the BGRA row, so a caller cannot tell an unknown fourcc from that format.
  return 0;
}

// ---- sound ring

LQTCaptureDeviceAudioBuffer::LQTCaptureDeviceAudioBuffer(unsigned long capacity)
    : nCapacity(capacity + 1), pData(std::make_unique_for_overwrite<int[]>(capacity + 1)) {}

LQTCaptureDeviceAudioBuffer::~LQTCaptureDeviceAudioBuffer() = default;

unsigned long LQTCaptureDeviceAudioBuffer::Held() {
  LLockGuard guard(lock);
  return HeldLocked();
}

// Waits at most once for room, then stores what fits and returns that count. With room for 8
// values, 6 held and n = 4, the space is 2: if nobody reads during the wait, 2 values are stored
// and 2 are left to the caller.
unsigned long LQTCaptureDeviceAudioBuffer::Write(int const* values, unsigned long n, unsigned long waitMs,
                                                 unsigned long* available) {
  // Reset before the space is measured: a read that frees room between the measuring and the wait
  // then leaves its signal standing. Resetting later would wipe it out and wait the full time for
  // nothing.
  soSpace.Reset();
  unsigned long space;
  {
    LLockGuard guard(lock);
    // One slot of nCapacity stays unused, so that equal read and write positions mean empty and
    // never full; the constructor allocates the extra slot.
    space = nCapacity - 1 - HeldLocked();
  }
  if (space < n) soSpace.WaitSignal(static_cast<unsigned int>(waitMs));
  unsigned long k, held;
  {
    LLockGuard guard(lock);
    // Measured again, since a reader may have made room during the wait, which was done without
    // the lock.
    space = nCapacity - 1 - HeldLocked();
    k = std::min(n, space);
    for (unsigned long i = 0; i < k;) {
      // Copies up to the end of the array, then from its start. With nCapacity 9, nWrite 7 and k
      // 4, the first pass fills slots 7 and 8, the second slots 0 and 1.
      const unsigned long run = std::min(k - i, nCapacity - nWrite);
      memcpy(pData.get() + nWrite, values + i, run * sizeof(int));
      nWrite = (nWrite + run) % nCapacity;
      i += run;
    }
    held = HeldLocked();
  }
  if (k) soData.Signal();
  if (available) *available = held;
  return k;
}

// Always fills all n values of dst, with zeros for what is missing; the result tells how many are
// real. A null dst takes nothing out and only waits for data.
unsigned long LQTCaptureDeviceAudioBuffer::Read(int* dst, unsigned long n, unsigned long waitMs,
                                                unsigned long* available) {
  // As in Write, the reset comes before the look at the ring, so that data arriving in between is
  // not missed.
  soData.Reset();
  unsigned long held;
  {
    LLockGuard guard(lock);
    held = HeldLocked();
  }
  // With a null dst the wait takes place even if data is held: it ends with the next write or the
  // timeout.
  if (held < n || !dst) soData.WaitSignal(static_cast<unsigned int>(waitMs));
  if (!dst) {
    if (available) *available = Held();
    return 0;
  }
  unsigned long k;
  {
    LLockGuard guard(lock);
    held = HeldLocked();
    k = std::min(n, held);
    for (unsigned long i = 0; i < k;) {
      const unsigned long run = std::min(k - i, nCapacity - nRead);
      memcpy(dst + i, pData.get() + nRead, run * sizeof(int));
      nRead = (nRead + run) % nCapacity;
      i += run;
    }
    held = HeldLocked();
  }
  if (k < n) memset(dst + k, 0, (n - k) * sizeof(int));
  // Only a read that took something wakes the writer; otherwise it would wake to a ring as full as
  // before.
  if (k) soSpace.Signal();
  if (available) *available = held;
  return k;
}

// ---- shared device

bool LQTCaptureDevice::Acquire(char const* name) {
  // One camera for the whole program: another name while one is held fails
  // rather than handing out the held camera's picture.
  if (hDevice) return name && tstricmp(szName, name) == 0;
  if (!name || !name[0]) return false;
  // The handle must be released on the way out if the device turns out not to be connected; only a
  // connected one is kept in hDevice.
  CPWRDeviceHandle h = CPWRDeviceGet(name, CPWRDeviceMediaTypeVideo);
  if (!h) return false;
  if (!CPWRDeviceIsConnected(h)) {
    CPWRDeviceRelease(h);
    return false;
  }
  hDevice = h;
  LStringCopyCut(szName, name, sizeof szName);
  return true;
}

// Repeated Acquire calls for the held name succeed without being counted, so one call here lets go
// for all of them. The capture is stopped first because that needs the handle.
void LQTCaptureDevice::UnAcquire() {
  if (!hDevice) return;
  CaptureStop();
  CPWRDeviceRelease(hDevice);
  hDevice = 0;
  szName[0] = 0;
}

// Takes effect at the next CaptureStart. OnVideo compares against the same field, so a new size
// set during a capture makes it drop the pictures still coming in the old one.
void LQTCaptureDevice::SetFormat(LVideoFormat const& format) {
  if (hDevice) vf = format;
}

// False also when a held device reports no video format at all; FillFormatsListForDevice then
// supplies a default.
bool LQTCaptureDevice::GetFormatsList(LList<LVideoFormatListable>& list) {
  list.Clear();
  if (!hDevice) return false;
  FormatCollector collector(list);
  CPWRDeviceFormatEnumerate(hDevice, &collector);
  return list.pFirst != nullptr;
}

// Needs an acquired device and a clock, and refuses while a capture runs. A null sound captures
// the picture alone.
bool LQTCaptureDevice::CaptureStart(LQTCaptureDeviceAudio* sound) {
  pSoundDevice = sound;
  if (bCapturing || !pClock || !hDevice) return false;
  LImageFormat imf = vf;
  imf.SetDefaultAlignment();
  {
    LLockGuard guard(loSlot);
    // The slot gets its buffer before the callbacks can run, as OnVideo copies only into a valid
    // slot and never allocates.
    frSlot.SetFrame(imf, 0);
  }
  // A signal left from an earlier capture would let ReadFrame hand out the slot before any new
  // picture is in it.
  soFrame.Reset();
  if (!CPWRDeviceOpen(hDevice)) return false;
  const uint32_t fourcc = GetQTPixelFormatFromLLibPixelFormat(vf.pf);
  bool ok;
  if (sound) {
    // The 44100, 2, 2 must agree with the test in AudioCallBack, which discards blocks of any
    // other layout.
    ok = CPWRDeviceStartCaptureWithAudioDevice(hDevice, sound->szName, &VideoCallBack, this, fourcc,
                                               static_cast<unsigned long>(vf.iWidth),
                                               static_cast<unsigned long>(vf.iHeight),
                                               &LQTCaptureDeviceAudio::AudioCallBack, sound, 0, 44100, 2, 2,
                                               nullptr);
  } else {
    ok = CPWRDeviceStartCapture(hDevice, &VideoCallBack, this, fourcc, static_cast<unsigned long>(vf.iWidth),
                                static_cast<unsigned long>(vf.iHeight), nullptr, nullptr, 0, 0, 0, 0, nullptr);
  }
  if (!ok) return false;
  iStartTime = pClock->GetTime();
  bCapturing = true;
  return true;
}

// Does nothing unless a capture runs, so UnAcquire and the sources may call it freely. The
// callbacks are detached before the recording stops, with the same function and user data they
// were started with.
void LQTCaptureDevice::CaptureStop() {
  if (!hDevice || !bCapturing) return;
  CPWRDeviceInvalidateCaptureVideoCallBack(hDevice, &VideoCallBack, this);
  if (pSoundDevice) CPWRDeviceInvalidateCaptureAudioCallBack(hDevice, &LQTCaptureDeviceAudio::AudioCallBack, pSoundDevice);
  CPWRDeviceStopRecording(hDevice);
  bCapturing = false;
}

// The slot holds just the newest picture: a slow reader skips pictures instead of falling behind.
// The wait happens before the lock is taken, otherwise OnVideo could not store the picture being
// waited for.
bool LQTCaptureDevice::ReadFrame(LVideoFrame& frame) {
  if (!soFrame.WaitSignal(kFrameWaitMs)) return false;
  LLockGuard guard(loSlot);
  // Reset and copy share the lock under which OnVideo stores and signals, so a picture stored
  // afterwards signals again and is not lost.
  soFrame.Reset();
  frame.Assign(frSlot);
  return true;
}

// This must leave the signal set, because the manager's ReadFrame goes on to wait for the same
// signal when it fetches the picture.
bool LQTCaptureDevice::ProcessWaitNextFrame(LProcessInterface& pi, unsigned int timeoutMs) {
  return pi.ProcessWaitSignal(soFrame, timeoutMs) == 0;
}

// Only forgets the handle without releasing it, hence UnAcquire comes first in Destroy.
void LQTCaptureDevice::Clear() {
  bCapturing = false;
  soFrame.Reset();
  vf = LVideoFormat();
  pClock = nullptr;
  hDevice = 0;
  szName[0] = 0;
  frSlot.imb.Destroy();
  iStartTime = 0;
  pSoundDevice = nullptr;
}

void LQTCaptureDevice::Destroy() {
  UnAcquire();
  Clear();
}

// CaptureStart passes the device itself as userData, which leads the static callback back to the
// object.
void LQTCaptureDevice::VideoCallBack(unsigned char const* pixels, unsigned long, unsigned long width,
                                     unsigned long height, unsigned long bytesPerRow, SMPTETime const*,
                                     void* userData) {
  if (userData) static_cast<LQTCaptureDevice*>(userData)->OnVideo(pixels, width, height, bytesPerRow);
}

void LQTCaptureDevice::OnVideo(unsigned char const* pixels, unsigned long width, unsigned long height,
                               unsigned long bytesPerRow) {
  if (!pixels || vf.iWidth <= 0 || vf.iHeight <= 0) return;
  // The slot was laid out for the size in vf; a picture of another size is dropped, not scaled.
  if (width != static_cast<unsigned long>(vf.iWidth) || height != static_cast<unsigned long>(vf.iHeight)) return;
  LLockGuard guard(loSlot);
  if (frSlot.IsValid() && pClock) {
    // Time since the start of the capture: with a start at 5000, a picture arriving at 5040 gets
    // 40.
    frSlot.iTime = pClock->GetTime() - iStartTime;
    LImageFormat const& f = frSlot.imb.imf;
    uint8_t* dst = frSlot.imb.GetData();
    const size_t slotSize = f.CalculateBufferSize();
    const size_t stride = f.nWidthBytes;
    // Copied as one block when the rows agree, or when the format has no plain rows to step
    // through. The zero test also protects the division by stride below.
    if (bytesPerRow == stride || f.iBufferEncoding != 0 || stride == 0) {
      memcpy(dst, pixels, std::min<size_t>(static_cast<size_t>(bytesPerRow) * height, slotSize));
    } else {
      // Rows of another length: each row is cut or left short, never past the slot.
      const size_t row = std::min<size_t>(bytesPerRow, stride);
      // The row count is bounded by the slot as well: 405504 bytes at a stride of 1408 hold 288
      // rows. Were the source rows 1472 bytes long, 1408 of each would be copied while the source
      // still advances by 1472.
      const size_t rows = std::min<size_t>(height, slotSize / stride);
      for (size_t y = 0; y < rows; ++y) memcpy(dst + y * stride, pixels + y * bytesPerRow, row);
    }
    ++nSlotCopies;
    soFrame.Signal();
  }
}

// ---- manager

LQTCaptureManager::LQTCaptureManager() {
  LLockGuard guard(ManagerLock());
  // Sources opened separately have managers of their own, yet all of them reach the same camera
  // through this object.
  if (!gSharedDevice) gSharedDevice = new LQTCaptureDevice;
  ++gManagers;
}

LQTCaptureManager::~LQTCaptureManager() {
  LQTCaptureDevice* done = nullptr;
  {
    LLockGuard guard(ManagerLock());
    if (gManagers > 0 && --gManagers == 0) {
      done = gSharedDevice;
      // Cleared under the lock, so a manager created from now on makes a new device instead of
      // picking up the one about to be deleted.
      gSharedDevice = nullptr;
    }
  }
  // Stopping waits for a running callback: not under the lock.
  delete done;
}

// Null when no manager exists; callers have to test it.
LQTCaptureDevice* LQTCaptureManager::GetSharedDevice() { return gSharedDevice; }

// Builds the new list aside and swaps it in at the end, so other threads see either the old list
// or the complete new one.
bool LQTCaptureManager::FillDeviceList() {
  CPWRInit();
  NameCollector video;
  CPWRDeviceEnumerate(&video, CPWRDeviceMediaTypeVideo, 2);
  std::vector<std::unique_ptr<DeviceListEntry> > fresh;
  for (auto const& n : video.names) {
    auto e = std::make_unique<DeviceListEntry>();
    e->name = n;
    // Opening each device for its formats is slow: not under the lock.
    FillFormatsListForDevice(n.c_str(), e->formats);
    // Inserting at the front reverses the library's order: A, B, C ends up as C, B, A.
    fresh.insert(fresh.begin(), std::move(e));
  }
  {
    LLockGuard guard(ManagerLock());
    // The old entries are now in fresh and are freed on return, after the lock is gone.
    std::swap(DeviceList(), fresh);
  }
  return true;
}

// Asks through a device object of its own, leaving the shared camera's state alone. The list never
// ends up empty: a device that cannot be acquired or reports nothing gets one default format.
void LQTCaptureManager::FillFormatsListForDevice(char const* name, LList<LVideoFormatListable>& list) {
  list.Clear();
  {
    LQTCaptureDevice probe;
    if (probe.Acquire(name)) probe.GetFormatsList(list);
    probe.CaptureStop();
    probe.UnAcquire();
  }
  if (!list.pFirst) {
    auto* item = new LVideoFormatListable;
    GetDefaultVideoFormatForDevice(name, item->vf);
    list.pFirst = item;
  }
}

// The name plays no part: the same format is given for any device.
void LQTCaptureManager::GetDefaultVideoFormatForDevice(char const*, LVideoFormat& format) {
  format = LVideoFormat();
  format.pf = PF_B8G8R8A8;
  format.iWidth = 352;
  format.iHeight = 288;
  format.fps = 30.0;
  format.bUpsideDown = false;
  format.ar = LAspectRatio(0, 0);
  format.SetDefaultAlignment();
}

// Appends behind whatever the list already contains, unlike GetFormatsListForDevice, which clears
// it first.
void LQTCaptureManager::GetDeviceList(LList<LQTCaptureDeviceEntry>& list) {
  LLockGuard guard(ManagerLock());
  LQTCaptureDeviceEntry* last = list.pFirst;
  while (last && last->pNext) last = last->pNext;
  for (auto const& e : DeviceList()) {
    auto* item = new LQTCaptureDeviceEntry;
    LStringCopyCut(item->name, e->name.c_str(), sizeof item->name);
    if (last) last->pNext = item; else list.pFirst = item;
    last = item;
  }
}

// Answers from the last enumeration without touching a device. The result is a copy, as the
// entries may be replaced once the lock is released; an unknown or null name leaves the list
// empty.
void LQTCaptureManager::GetFormatsListForDevice(char const* name, LList<LVideoFormatListable>& list) {
  list.Clear();
  LLockGuard guard(ManagerLock());
  for (auto const& e : DeviceList()) {
    if (name && e->name == name) {
      CopyFormats(e->formats, list);
      break;
    }
  }
}

// Gives an empty source when there is no moniker or manager, when the camera cannot be acquired,
// or when the format has no size. Success does not start the capture. The source holds the manager
// and so keeps the shared device alive.
LVideoSource LQTCaptureManager::GetVideoSource(LCountedPtr<LQTCaptureManager> const& manager,
                                               LVideoCaptureDevice const& device) {
  if (!device.szMoniker[0] || !manager.get()) return LVideoSource();
  LQTCaptureDevice* shared;
  bool held, ok;
  {
    LLockGuard guard(ManagerLock());
    shared = gSharedDevice;
    // Noted before Acquire, so that a failure further down releases only a camera this call took
    // itself and not one another source is using.
    held = shared && shared->hDevice != 0;
    ok = shared && shared->Acquire(device.szMoniker);
  }
  if (!ok) return LVideoSource();
  LVideoFormat format = device.GetVideoFormat();
  {
    LLockGuard guard(ManagerLock());
    shared->SetFormat(format);
    ok = shared->hDevice != 0 && format.iWidth > 0 && format.iHeight > 0;
    if (!ok && !held) shared->UnAcquire();
  }
  if (!ok) return LVideoSource();
  return LVideoSource(new LQTCaptureVideoSource(manager, format));
}

// A recorder that fails to start shows in the status of the returned source, which is why the
// openers test IsUsable.
LSoundSource LQTCaptureManager::GetSoundSource(LCountedPtr<LQTCaptureManager> const& manager,
                                               LSoundCaptureDevice const& device, bool fromSession) {
  if (!device.szMoniker[0]) return LSoundSource();
  return LSoundSource(new LQTCaptureSoundSource(manager, device.szMoniker, 44100, 2, fromSession));
}

// Waits first through pi, so that a stop of the process can end the wait, and only then fetches
// the picture, whose signal is already set.
bool LQTCaptureManager::ReadFrame(LCountedPtr<LQTCaptureManager> const& manager, LProcessInterface& pi,
                                  LVideoFrame& frame, unsigned int timeoutMs) {
  LQTCaptureDevice* shared = gSharedDevice;
  if (!manager.get() || !shared || !shared->hDevice || pi.IsToStop()) return false;
  if (!shared->ProcessWaitNextFrame(pi, timeoutMs)) return false;
  return shared->ReadFrame(frame);
}

// Works on all enumerated devices, not just the acquired one. Names are copied under the lock and
// the library is called without it; each handle obtained is released again.
void LQTCaptureManager::CloseQTKitCaptureSessions() {
  std::vector<std::string> names;
  {
    LLockGuard guard(ManagerLock());
    for (auto const& e : DeviceList()) {
      if (e->formats.pFirst) names.push_back(e->name);
    }
  }
  bool stopped = false;
  for (auto const& n : names) {
    CPWRDeviceHandle h = CPWRDeviceGet(n.c_str(), CPWRDeviceMediaTypeVideo);
    if (!h) continue;
    if (CPWRDeviceIsCapturing(h)) {
      CPWRDeviceStopCapture(h);
      stopped = true;
    }
    CPWRDeviceRelease(h);
  }
  if (stopped) CPWRDeviceCloseAllAudioDevices();
}

// Passes on the sound device that a session sound source put into this manager, or null for a
// silent capture.
bool LQTCaptureManager::StartCapture() {
  LQTCaptureDevice* shared = gSharedDevice;
  return shared && shared->CaptureStart(pSoundDevice);
}

// ---- video source

LQTCaptureVideoSource::LQTCaptureVideoSource(LCountedPtr<LQTCaptureManager> const& m, LVideoFormat const& format)
    : manager(m) {
  vf = format;
  // The largest int32_t, since a live picture has no known end; IsEnd tells by the device's state
  // instead.
  iEnd = 2147483647;
}

LQTCaptureVideoSource::~LQTCaptureVideoSource() { StopCapture(); }

bool LQTCaptureVideoSource::ReadFrame(LProcessInterface& pi, LVideoFrame& frame, unsigned int timeoutMs) {
  if (!LQTCaptureManager::ReadFrame(manager, pi, frame, timeoutMs)) return false;
  iPosition = frame.iTime;
  return true;
}

// With a camera held, the end is simply that no capture runs, which is also the case before
// StartCapture. Without a held camera the answer is false, and without a manager true.
bool LQTCaptureVideoSource::IsEnd() const {
  if (!manager.get()) return true;
  LQTCaptureDevice* shared = LQTCaptureManager::GetSharedDevice();
  return shared && shared->hDevice ? !shared->bCapturing : false;
}

// The device keeps the clock's address, not a copy, and reads it for every picture: the clock must
// outlive the capture.
bool LQTCaptureVideoSource::StartCapture(LSyncClockBase const& clock) {
  if (!manager.get()) return false;
  LQTCaptureDevice* shared = LQTCaptureManager::GetSharedDevice();
  if (!shared) return false;
  shared->pClock = &clock;
  return manager->StartCapture();
}

// Stops the shared device, and with it the capture for any other source on it.
bool LQTCaptureVideoSource::StopCapture() {
  LQTCaptureDevice* shared = LQTCaptureManager::GetSharedDevice();
  if (shared) shared->CaptureStop();
  return true;
}

// ---- session sound

LQTCaptureDeviceAudio::LQTCaptureDeviceAudio(char const* name)
    : LSoundSourceBase(44100, 2, kPeakBound), pConvert(std::make_unique_for_overwrite<int[]>(kConvertValues)) {
  LStringCopyCut(szName, name ? name : "", sizeof szName);
}

LQTCaptureDeviceAudio::~LQTCaptureDeviceAudio() = default;

void LQTCaptureDeviceAudio::AudioCallBack(unsigned char const* samples, unsigned int, unsigned long sampleRate,
                                          unsigned long channels, unsigned long bytesPerSample, unsigned long frames,
                                          void* userData) {
  // The conversion behind this reads 16-bit stereo without checking, so blocks of another layout
  // are dropped here.
  if (sampleRate != 44100 || channels != 2 || bytesPerSample != 2 || !samples || !frames || !userData) return;
  static_cast<LQTCaptureDeviceAudio*>(userData)->OnAudio(samples, frames);
}

void LQTCaptureDeviceAudio::OnAudio(unsigned char const* samples, unsigned long frames) {
  ConvertIntoRing(ring, pConvert.get(), kConvertValues, samples, frames, kWaitMs);
  UpdateEnd();
}

// The end is the position and what the ring holds, both read under the lock:
// a count taken before a read that the position already passed would put the
// end beyond the data, and the reader would get silence for it.
void LQTCaptureDeviceAudio::UpdateEnd() {
  LLockGuard guard(lock);
  // The ring counts ints, the end counts frames: at position 44100 with 8820 ints held, 4410
  // frames are ready and the end is 48510.
  iEnd = LSoundAddFrames(iPosition, static_cast<int32_t>(ring.Held() / nChannels));
}

void LQTCaptureDeviceAudio::Read(int* buffer, int frames) {
  if (frames <= 0) return;
  // Done before taking the lock, because it may wait; under the lock it would block UpdateEnd and
  // the position queries meanwhile.
  ring.Read(buffer, static_cast<unsigned long>(frames) * nChannels, kWaitMs, nullptr);
  LLockGuard guard(lock);
  // Advances by all frames asked for, including those filled with silence, so the position follows
  // what the reader consumed.
  iPosition = LSoundAddFrames(iPosition, frames);
  iEnd = LSoundAddFrames(iPosition, static_cast<int32_t>(ring.Held() / nChannels));
}

int32_t LQTCaptureDeviceAudio::GetPositionSample() const {
  LLockGuard guard(lock);
  return iPosition;
}

int32_t LQTCaptureDeviceAudio::GetEndSample() const {
  LLockGuard guard(lock);
  return iEnd;
}

// Lasts about the full time even if sound arrives early: the null read returns at the next write,
// the end is brought up to date, and the rest is slept away.
void LQTCaptureDeviceAudio::WaitForStreamingData(int milliseconds) {
  if (milliseconds <= 0) return;
  const uint32_t start = LGetTickCountMS();
  ring.Read(nullptr, 1, static_cast<unsigned long>(milliseconds), nullptr);
  UpdateEnd();
  // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 4 gives
  // 10.
  const uint32_t spent = LGetTickCountMS() - start;
  if (spent < static_cast<uint32_t>(milliseconds)) Sleep(static_cast<uint32_t>(milliseconds) - spent);
}

// ---- sound source

class LQTCaptureSoundRecorder : public LSoundRecorderTemplate<LSoundRecLLPA> {};

LQTCaptureSoundSource::LQTCaptureSoundSource(LCountedPtr<LQTCaptureManager> const& m, char const* moniker, int rate,
                                             uint8_t channels, bool fromSession)
    : LSoundSourceBase(44100, 2, kPeakBound), manager(m) {
  // The session takes only an input the library lists; any other (a monitor
  // of an output) is recorded on its own, never left silent.
  bSession = fromSession && LibraryListsSoundDevice(moniker);
  if (bSession) {
    auto* audio = new LQTCaptureDeviceAudio(moniker);
    inner = LSoundSource(audio);
    // The inner source owns the object; the manager only borrows the pointer for StartCapture, and
    // the destructor takes it back.
    if (manager.get()) manager->pSoundDevice = audio;
    return;
  }
  // Only a separate recording honours the requested rate and channels; a session stays at 44100
  // and 2.
  iRate = rate;
  nChannels = channels;
  CPWRDeviceCloseAllAudioDevices();
  // The recorder writes into the sink end, and inner reads from the source end of the same ring.
  pRing = new LSinkToSource(rate, channels, kPeakBound);
  sink = pRing->OpenSink();
  inner = pRing->OpenSource();
  pRecorder = std::make_unique<LQTCaptureSoundRecorder>();
  pRecorder->input.device = LSoundRecordDevice(moniker, 0);
  // Nobody shows this recorder's levels: its blocks do not wake the main thread.
  pRecorder->bReportLevels = false;
  // A negative index fails without Start being tried. The constructor cannot return a failure, so
  // it is left in nStatus.
  if (pRecorder->input.device.iDeviceIndex < 0 ||
      !pRecorder->Start(sink, LSoundTime(0), LdB<signed char>(LDB_FLOOR), LSoundTime(0), LSOUNDREC_RECORD_AT_ONCE))
    nStatus = LSOUND_STATUS_NO_SOURCE;
}

LQTCaptureSoundSource::~LQTCaptureSoundSource() {
  // The reading side goes first: a recorder waiting for room in a full ring
  // then drops its block and sees the stop, instead of waiting for a reader
  // that is gone.
  inner.Close();
  if (pRecorder) pRecorder->Stop();
  sink.Close();
  pRecorder.reset();
  // Freed last, after both ends are closed and the recorder that writes to it is gone.
  delete pRing;
  // Otherwise a later StartCapture on this manager would hand the library a sound device that no
  // longer exists.
  if (bSession && manager.get()) manager->pSoundDevice = nullptr;
}

// Without a manager the buffer is still filled, with silence, as the caller will use it either
// way.
void LQTCaptureSoundSource::Read(int* buffer, int frames) {
  if (manager.get()) {
    inner->Read(buffer, frames);
  } else if (frames > 0) {
    memset(buffer, 0, static_cast<size_t>(frames) * nChannels * sizeof(int));
  }
}

int32_t LQTCaptureSoundSource::GetPositionSample() const { return manager.get() ? inner->GetPositionSample() : 0; }
int32_t LQTCaptureSoundSource::GetEndSample() const { return manager.get() ? inner->GetEndSample() : 0; }
void LQTCaptureSoundSource::Seek(int32_t frame) {
  if (manager.get()) inner->Seek(frame);
}
bool LQTCaptureSoundSource::IsStreaming() const { return manager.get() && inner->IsStreaming(); }
void LQTCaptureSoundSource::WaitForStreamingData(int milliseconds) {
  if (manager.get()) inner->WaitForStreamingData(milliseconds);
}

// ---- openers

LVideoSource LDSOpenCaptureSource(LVideoCaptureDevice const& device) {
  LCountedPtr<LQTCaptureManager> manager(new LQTCaptureManager);
  LVideoSource source = LQTCaptureManager::GetVideoSource(manager, device);
  if (source->Error()) return LVideoSource();
  return source;
}

// The clock is not used. This manager is new and has no video source, so nothing here starts a
// session for the sound.
LSoundSource LDSOpenCaptureSource(LSoundCaptureDevice const& device, LSyncClockBase const&, bool fromSession) {
  LCountedPtr<LQTCaptureManager> manager(new LQTCaptureManager);
  LSoundSource sound = LQTCaptureManager::GetSoundSource(manager, device, fromSession);
  if (!sound->IsUsable()) return LSoundSource();
  return sound;
}

// Both sources get the same manager, which is how the sound device reaches the video source's
// StartCapture. The result speaks for the video alone; unusable sound just comes back as an empty
// source.
bool LDSOpenCaptureSources(LVideoCaptureDevice const& device, LSoundCaptureDevice const& soundDevice,
                           LVideoSource& video, LSoundSource& sound, LSyncClockBase const&, bool fromSession) {
  LCountedPtr<LQTCaptureManager> manager(new LQTCaptureManager);
  video = LQTCaptureManager::GetVideoSource(manager, device);
  sound = LQTCaptureManager::GetSoundSource(manager, soundDevice, fromSession);
  if (!sound->IsUsable()) sound = LSoundSource();
  return !video->Error();
}

// ---- services

namespace {

class LCaptureDeviceSourceServices : public LCaptureDeviceServicesForward {
 public:
  // Enumerates again on each call, which opens every camera for its formats and can take a while.
  void GetDeviceList(std::vector<std::string>& names, unsigned int) override {
    names.clear();
    LQTCaptureManager::FillDeviceList();
    LList<LQTCaptureDeviceEntry> list;
    LQTCaptureManager::GetDeviceList(list);
    for (LListIterator<LQTCaptureDeviceEntry> it(list.pFirst); !it.IsEnd(); it.Next())
      names.emplace_back(it.Get()->name);
  }
  void GetFormatsList(char const* moniker, LList<LVideoFormatListable>& list) override {
    LQTCaptureManager::GetFormatsListForDevice(moniker, list);
    // A device not enumerated yet is asked directly.
    if (!list.pFirst) LQTCaptureManager::FillFormatsListForDevice(moniker, list);
  }
  LVideoFormat GetDefaultFormat(char const* moniker) override {
    LVideoFormat vf;
    LQTCaptureManager::GetDefaultVideoFormatForDevice(moniker, vf);
    return vf;
  }
  LVideoSource OpenCaptureSource(LVideoCaptureDevice const& device) override {
    LVideoSource v = LDSOpenCaptureSource(device);
    // A failure becomes a source that carries an error instead of an empty one.
    return v->Error() ? LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED)) : v;
  }
  // The sound server's inputs, monitors of its outputs included, by the
  // names the user sees.
  void GetSoundRecordDeviceList(std::vector<std::string>& names) override {
    names.clear();
    LList<LSoundRecordDeviceListItem> list;
    LSoundRecordDevice::GetSoundRecordDeviceList(list);
    for (LListIterator<LSoundRecordDeviceListItem> it(list.pFirst); !it.IsEnd(); it.Next())
      if (it.Get()->name[0]) names.emplace_back(it.Get()->name);
  }
  // The system's default input, by the name the sound input list gives it.
  void GetDefaultSoundRecordDevice(char* out) override {
    int index = -1;
    char name[260];
    // Emptied first, so that out is a valid empty string when there is no default input.
    out[0] = 0;
    if (LSoundRecordDevice::GetDefaultSoundRecordDevice(index, name)) LStringCopyCut(out, name, 260);
  }
  LSoundSource OpenSoundSource(LSoundCaptureDevice const& device, uint32_t) override {
    LSyncClockBase clock;
    // No camera is involved, so the input is recorded on its own.
    return LDSOpenCaptureSource(device, clock, false);
  }
  void OpenDeviceSources(LVideoCaptureDevice const& device, LSoundCaptureDevice const& sound, LVideoSource& video,
                         LSoundSource& soundSource, uint32_t) override {
    LSyncClockBase clock;
    // Asks for sound within the camera's session; an input the library does not list still falls
    // back to a separate recording.
    LDSOpenCaptureSources(device, sound, video, soundSource, clock, true);
    if (video->Error()) video = LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  }
};

}  // namespace

void LCaptureDeviceSourcesRegisterServices() {
  // Static because the chain goes on pointing at it after this function returns. A repeated call
  // changes nothing, as the object is then already in the chain.
  static LCaptureDeviceSourceServices services;
  LCaptureDeviceServicesAdd(services);
}
