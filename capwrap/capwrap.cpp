// The device table and the device exports. The library installs no signal
// handlers: those of the program that loads it stay in force.

#include <pthread.h>

#include <cstring>

#include "base/gen/stringtools.h"
#include "base/gen/utf8cut.h"
#include "capwrap/capwrapdevice.h"

// The table is a static array, so a slot's address stays the same as long as the library is
// loaded. That lets CPWRDeviceGet hand out the address itself as the handle.
CPWRDevice CPWRDevices[CPWRDeviceCount];
// Guards which slots are in use and their holder counts. CPWRDeviceGet keeps it from the search to
// the count, so two threads asking for one new name end up sharing a slot.
LLockObject CPWRDeviceMutex;

// The thread that loaded the library counts as its main thread.
static const pthread_t gLoadingThread = pthread_self();

// Turns a handle back into its slot, or null. The handle is compared as a number and not
// dereferenced until it is known to point into the table, so 0 and stray values are refused.
CPWRDevice* CPWRDeviceFromHandle(CPWRDeviceHandle handle) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(&CPWRDevices[0]);
  if (handle < first || handle >= first + sizeof(CPWRDevices)) return nullptr;
  // An address inside a slot but not at its start is no handle either.
  if ((handle - first) % sizeof(CPWRDevice) != 0) return nullptr;
  CPWRDevice* d = &CPWRDevices[(handle - first) / sizeof(CPWRDevice)];
  bool used;
  {
    LLockGuard guard(CPWRDeviceMutex);
    used = d->IsInUse();
  }
  return used ? d : nullptr;
}

// A muxed device carries both kinds, so it also answers to sound and to video: bits 4 match all
// four types. The reverse does not hold: a device with the separate bits 1 and 2 (3) is not muxed.
// A type outside the enum matches nothing.
bool CPWRBackendHasMediaType(const CPWRBackendDevice* device, CPWRDeviceMediaType type) {
  if (!device) return false;
  const uint32_t bits = device->GetMediaBits();
  switch (type) {
    case CPWRDeviceMediaTypeSound: return (bits & (CPWRMediaBitSound | CPWRMediaBitMuxed)) != 0;
    case CPWRDeviceMediaTypeVideo: return (bits & (CPWRMediaBitVideo | CPWRMediaBitMuxed)) != 0;
    case CPWRDeviceMediaTypeMuxed: return (bits & CPWRMediaBitMuxed) != 0;
    case CPWRDeviceMediaTypeAny: return (bits & (CPWRMediaBitSound | CPWRMediaBitVideo | CPWRMediaBitMuxed)) != 0;
  }
  return false;
}

namespace {
struct FinderContext {
  const char* name;
  CPWRDeviceMediaType type;
  CPWRBackendDevice* found;
};

// Enumeration callback: true moves on to the next device, false stops at the match.
bool FinderOnDevice(CPWRBackendDevice* device, void* context) {
  FinderContext* f = static_cast<FinderContext*>(context);
  const char* name = device->GetName();
  if (!name || !name[0]) return true;
  if (tstricmp(name, f->name) != 0 || !CPWRBackendHasMediaType(device, f->type)) return true;
  // The backend lends the device for the call only, so the reference taken here is what keeps it
  // alive for the caller of CPWRFindDevice.
  device->Retain();
  f->found = device;
  return false;
}

struct EnumeratorWrapper {
  ICPWRDeviceEnumerator* enumerator;
  CPWRDeviceMediaType type;
  unsigned int flags;
};

bool WrapperOnDevice(CPWRBackendDevice* device, void* context) {
  EnumeratorWrapper* w = static_cast<EnumeratorWrapper*>(context);
  const char* name = device->GetName();
  // Devices are looked up by name, so one without a name could not be asked for afterwards and is
  // not reported.
  if (!name || !name[0]) return true;
  if (!CPWRBackendHasMediaType(device, w->type)) return true;
  if (!device->IsConnected() && !(w->flags & CPWRDeviceEnumerateDisconnected)) return true;
  // The program's own answer goes back to the backend, so its false ends the enumeration.
  return w->enumerator->OnDevice(name);
}
}  // namespace

// Answers the first device that matches both name and type, with a reference the caller has to
// release. CPWRDeviceGet passes that reference on to the slot, and Clear gives it up.
CPWRBackendDevice* CPWRFindDevice(const char* name, CPWRDeviceMediaType type) {
  if (!name || !name[0]) return nullptr;
  FinderContext f{name, type, nullptr};
  CPWRGetBackend().Enumerate(&FinderOnDevice, &f);
  return f.found;
}

// Gives up what the slot holds and leaves it empty. Capture has to end first, since the session
// still draws on the devices that are closed and released next.
void CPWRDevice::Clear() {
  if (pSession) StopCapture();
  // Nobody can reach the device any more: it is closed with the slot.
  if (pDevice && pDevice->IsOpen()) pDevice->Close();
  if (pDevice) pDevice->Release();
  if (pAudioDevice) pAudioDevice->Release();
  memset(szName, 0, sizeof(szName));
  memset(szAudioName, 0, sizeof(szAudioName));
  pDevice = nullptr;
  pAudioDevice = nullptr;
  pSession = nullptr;
  iRefCount = 0;
}

// Detaches the separate sound device. Having none counts as success. The session is stopped and
// loses its sound input and output before the device is closed, and if it is still running the
// answer is false with the device left attached.
bool CPWRDevice::CloseAudioDevice() {
  if (!szAudioName[0]) return true;
  if (pSession) {
    pSession->StopRunning();
    if (pSession->IsRunning()) return false;
    pSession->RemoveAudioInput();
    pSession->RemoveAudioOutput();
  }
  if (!pAudioDevice) return false;
  if (pAudioDevice->IsOpen()) pAudioDevice->Close();
  pAudioDevice->Release();
  pAudioDevice = nullptr;
  // The name marks an attached sound device, so it is wiped last, once the device is gone.
  memset(szAudioName, 0, sizeof(szAudioName));
  return true;
}

// ---- exports ----

CPWR_EXPORT uintptr_t CPWRThreadInit() {
  // Nothing is pooled here; the answer only has to be a non-null token.
  static thread_local int depth = 0;
  ++depth;
  // The address is that of the calling thread's own counter, so the token is good only while that
  // thread lives. Two calls on one thread give the same token and a depth of 2.
  return reinterpret_cast<uintptr_t>(&depth);
}

CPWR_EXPORT void CPWRThreadDestroy(uintptr_t pool) {
  if (pool) --*reinterpret_cast<int*>(pool);
}

CPWR_EXPORT bool CPWRIsMainThread() { return pthread_equal(pthread_self(), gLoadingThread) != 0; }

CPWR_EXPORT bool CPWRHasUsedDevices() {
  LLockGuard guard(CPWRDeviceMutex);
  bool any = false;
  for (uint32_t i = 0; i < CPWRDeviceCount && !any; ++i) any = CPWRDevices[i].IsInUse();
  return any;
}

CPWR_EXPORT bool CPWRDumpUsedDevices() { return CPWRHasUsedDevices(); }

CPWR_EXPORT void CPWRDeviceEnumerate(ICPWRDeviceEnumerator* enumerator, CPWRDeviceMediaType type, unsigned int flags) {
  if (!enumerator) return;
  EnumeratorWrapper w{enumerator, type, flags};
  CPWRGetBackend().Enumerate(&WrapperOnDevice, &w);
}

CPWR_EXPORT CPWRDeviceHandle CPWRDeviceGet(char const* name, CPWRDeviceMediaType type) {
  if (!name || !name[0]) return 0;
  LLockGuard guard(CPWRDeviceMutex);
  CPWRDevice* slot = nullptr;
  for (uint32_t i = 0; i < CPWRDeviceCount; ++i) {
    CPWRDevice& d = CPWRDevices[i];
    // The type is part of the match: a name already in the table for a sound-only device does not
    // satisfy a request for video, which goes on to look for another device.
    if (d.IsInUse() && tstricmp(d.szName, name) == 0 && CPWRBackendHasMediaType(d.pDevice, type)) {
      slot = &d;
      break;
    }
  }
  if (!slot) {
    for (uint32_t i = 0; i < CPWRDeviceCount && !slot; ++i) {
      if (!CPWRDevices[i].IsInUse()) slot = &CPWRDevices[i];
    }
    // With a full table the backend is not asked at all. The free slot is left untouched until a
    // device has been found, so a failed request changes nothing.
    CPWRBackendDevice* found = slot ? CPWRFindDevice(name, type) : nullptr;
    if (!found) return 0;
    slot->Clear();
    slot->pDevice = found;
    LStringCopyCut(slot->szName, name, sizeof(slot->szName));
    slot->iRefCount = 0;
  }
  // Each successful call adds a holder, for a new slot and a shared one alike: two calls for one
  // name give the same handle twice and need two releases.
  ++slot->iRefCount;
  return reinterpret_cast<CPWRDeviceHandle>(slot);
}

CPWR_EXPORT bool CPWRDeviceRetain(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  LLockGuard guard(CPWRDeviceMutex);
  // The lookup has let go of the lock by now and the last holder may have left in between, so the
  // slot is checked again before it is counted.
  bool ok = d->IsInUse();
  if (ok) ++d->iRefCount;
  return ok;
}

CPWR_EXPORT bool CPWRDeviceRelease(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  // The last holder going away ends a running capture too, so the camera is
  // not left streaming into a slot nobody can reach. The slot is emptied
  // under the lock, but the capture is ended outside it: ending waits for a
  // running callback, which may itself be waiting for the table.
  bool ok;
  CPWRDevice last{};
  bool clear = false;
  {
    LLockGuard guard(CPWRDeviceMutex);
    ok = d->IsInUse();
    if (ok && --d->iRefCount <= 0) {
      // The plain copy takes over the slot's references without adding any. Zeroing the slot in
      // the same locked step leaves the copy as their one owner, so Clear releases them once.
      last = *d;
      memset(d, 0, sizeof(*d));
      clear = true;
    }
  }
  if (clear) last.Clear();
  return ok;
}

CPWR_EXPORT bool CPWRDeviceFormatEnumerate(CPWRDeviceHandle handle, ICPWRDeviceFormatEnumerator* enumerator) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  return CPWRDeviceFormatEnumerateEx(d->pDevice, enumerator);
}

CPWR_EXPORT bool CPWRDeviceOpen(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  if (d->pDevice->IsOpen()) return true;
  return d->pDevice->Open();
}

CPWR_EXPORT bool CPWRDeviceClose(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  if (!d->pDevice->IsOpen()) return true;
  // A closed device cannot go on feeding a session.
  if (d->pSession) d->StopCapture();
  d->pDevice->Close();
  if (d->pAudioDevice && d->pAudioDevice->IsOpen()) d->pAudioDevice->Close();
  return true;
}

CPWR_EXPORT bool CPWRDeviceCloseAudioDevice(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  if (!d) return false;
  return d->CloseAudioDevice();
}

CPWR_EXPORT bool CPWRDeviceCloseAllAudioDevices() {
  bool all = true;
  for (uint32_t i = 0; i < CPWRDeviceCount; ++i) {
    // A failure does not end the loop; the remaining slots still get their turn. Slots without a
    // sound device answer true.
    if (!CPWRDevices[i].CloseAudioDevice()) all = false;
  }
  return all;
}

CPWR_EXPORT bool CPWRDeviceIsOpened(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  return d && d->pDevice->IsOpen();
}

CPWR_EXPORT bool CPWRDeviceHasMediaType(CPWRDeviceHandle handle, CPWRDeviceMediaType type) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  return d && CPWRBackendHasMediaType(d->pDevice, type);
}

// No device of the backends has tape transport controls.
CPWR_EXPORT bool CPWRDeviceIsTransportAvailable(CPWRDeviceHandle) { return false; }

CPWR_EXPORT CPWRDeviceTransportMode CPWRDeviceGetTransportMode(CPWRDeviceHandle handle) {
  // An invalid handle gives Stop, the zero value, while a valid one gives Unavailable.
  return CPWRDeviceFromHandle(handle) ? CPWRDeviceTransportUnavailable : CPWRDeviceTransportStop;
}

CPWR_EXPORT void CPWRDeviceSetTransportMode(CPWRDeviceHandle, CPWRDeviceTransportMode) {}

CPWR_EXPORT bool CPWRDeviceIsConnected(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  return d && d->pDevice->IsConnected();
}

CPWR_EXPORT bool CPWRDeviceIsUsedByAnotherApplication(CPWRDeviceHandle handle) {
  CPWRDevice* d = CPWRDeviceFromHandle(handle);
  return d && d->pDevice->IsInUseByAnotherApplication();
}
