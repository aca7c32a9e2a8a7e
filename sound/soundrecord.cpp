/*
 * Resolves sound inputs by position, name or id, and passes notices to one registered receiver.
 * The lookups fetch a new list on each call and keep nothing, so an index can stand for another
 * device as soon as the server's list changes. Positions count named entries only, in the two Find
 * loops as in ItemAt, so an index found by one lookup fits the others. The notice receiver and its
 * context are globals under one mutex.
 */
#include "sound/soundrecord.h"

#include <cstring>
#include <mutex>

#include "base/gen/utf8cut.h"

namespace {

// The listed entry at a position, counting only named entries.
LSoundRecordDeviceListItem const* ItemAt(LList<LSoundRecordDeviceListItem> const& list, int index) {
  if (index < 0) return nullptr;
  int i = 0;
  for (auto* e = list.pFirst; e; e = e->pNext) {
    if (!e->name[0]) continue;
    // The comparison uses i before it is raised: with the names "", "A", "B", index 1 gives "B".
    if (i++ == index) return e;
  }
  return nullptr;
}

}  // namespace

LSoundRecordDevice::LSoundRecordDevice() {
  char name[260];
  int index = -1;
  if (GetDefaultSoundRecordDevice(index, name)) iDeviceIndex = index;
  // Without a default input the index is still -1, and the test stops before asking for channels.
  iStereoPair = iDeviceIndex >= 0 && GetListChannelCount(iDeviceIndex) > 1 ? 1 : 0;
}

LSoundRecordDevice::LSoundRecordDevice(char const* deviceName, int inputIndex) {
  int index = -1;
  unsigned long id = 0;
  // An absent device leaves the member defaults: device -1, input 0, no pair.
  if (!deviceName || !FindDeviceByName(deviceName, index, id)) return;
  iDeviceIndex = index;
  LList<LSoundRecordDeviceListItem> inputs;
  const int count = GetSoundRecordDeviceChannelsById(id, inputs);
  // An index outside the list is dropped and entry 0 stays chosen. Asking for entry 5 of 2
  // therefore ends with input 0 and iStereoPair 1.
  if (ItemAt(inputs, inputIndex)) iInputIndex = inputIndex;
  iStereoPair = iInputIndex == 0 && count > 1 ? 1 : 0;
}

uint32_t LSoundRecordDevice::GetDeviceID() const {
  unsigned long id = 0;
  return FindDeviceByIndex(iDeviceIndex, id, nullptr) ? static_cast<uint32_t>(id) : 0;
}

int LSoundRecordDevice::GetListDeviceCount() {
  LList<LSoundRecordDeviceListItem> list;
  return GetSoundRecordDeviceList(list);
}

bool LSoundRecordDevice::FindDeviceById(unsigned long id, int& index, char* name) {
  index = -1;
  if (name) name[0] = 0;
  LList<LSoundRecordDeviceListItem> list;
  GetSoundRecordDeviceList(list);
  int i = 0;
  for (auto* e = list.pFirst; e; e = e->pNext) {
    if (!e->name[0]) continue;
    if (e->id == id) {
      index = i;
      // The caller's buffer must hold 260 bytes, like the name in the entry.
      if (name) LStringCopyCut(name, e->name, 260);
      return true;
    }
    ++i;
  }
  return false;
}

// The name must not be null, as it goes straight to strcmp. Of several devices with equal names
// the first is found; id is written only on a match.
bool LSoundRecordDevice::FindDeviceByName(char const* name, int& index, unsigned long& id) {
  index = -1;
  LList<LSoundRecordDeviceListItem> list;
  GetSoundRecordDeviceList(list);
  int i = 0;
  for (auto* e = list.pFirst; e; e = e->pNext) {
    if (!e->name[0]) continue;
    if (strcmp(e->name, name) == 0) {
      index = i;
      id = e->id;
      return true;
    }
    ++i;
  }
  return false;
}

bool LSoundRecordDevice::GetListItem(int index, LSoundRecordDeviceListItem& item) {
  if (index < 0) return false;
  LList<LSoundRecordDeviceListItem> list;
  GetSoundRecordDeviceList(list);
  auto const* e = ItemAt(list, index);
  if (!e) return false;
  item.id = e->id;
  memcpy(item.name, e->name, sizeof(item.name));
  memcpy(item.szServerName, e->szServerName, sizeof(item.szServerName));
  // The copy belongs to no list, so it must not carry a link into the local one.
  item.pNext = nullptr;
  return true;
}

bool LSoundRecordDevice::FindDeviceByIndex(int index, unsigned long& id, char* name) {
  if (name) name[0] = 0;
  LSoundRecordDeviceListItem item;
  if (!GetListItem(index, item)) return false;
  id = item.id;
  if (name) LStringCopyCut(name, item.name, 260);
  return true;
}

bool LSoundRecordDevice::GetListDeviceName(int index, char* name) {
  unsigned long id = 0;
  return FindDeviceByIndex(index, id, name);
}

uint8_t LSoundRecordDevice::GetListChannelCount(int index) {
  unsigned long id = 0;
  if (!FindDeviceByIndex(index, id, nullptr)) return 0;
  LList<LSoundRecordDeviceListItem> inputs;
  return GetSoundRecordDeviceChannelsById(id, inputs);
}

LdB<signed char> LSoundRecordDevice::_GetVolume(LSoundRecordDevice const&) { return LdB<signed char>(0); }

namespace {
std::mutex gNoticeLock;
LSoundInputNoticeProc gNoticeProc = nullptr;
void* gNoticeContext = nullptr;
}  // namespace

void LSoundInputSetNoticeReceiver(LSoundInputNoticeProc proc, void* context) {
  // LSoundInputNotice holds this lock during its call, so getting it means the old receiver has
  // returned and its context is no longer in use.
  std::lock_guard<std::mutex> hold(gNoticeLock);
  gNoticeProc = proc;
  gNoticeContext = context;
}

void LSoundInputNotice(char const* text) {
  std::lock_guard<std::mutex> hold(gNoticeLock);
  // Called with the lock held: a receiver that sends a notice or changes the receiver from here
  // would lock the same non-recursive mutex twice.
  if (gNoticeProc) gNoticeProc(gNoticeContext, text ? text : "");
}
