// The server's sources as the sound input devices.
#include <cstdio>
#include <cstring>

#include "base/gen/mutex.h"
#include "base/gen/utf8cut.h"
#include "sound/pulse/pulseconnect.h"
#include "sound/soundrecord.h"

namespace {

// State for one listing, on the caller's stack. The loop's thread fills it while the caller waits;
// WaitOperation cancels on a time-out, so no late callback can write to it.
struct SourceWalk {
  pa_threaded_mainloop* loop;
  LList<LSoundRecordDeviceListItem>* list;
  LSoundRecordDeviceListItem* last = nullptr;
  int count = 0;
};

bool NameTaken(LList<LSoundRecordDeviceListItem> const& list, char const* name) {
  for (auto* e = list.pFirst; e; e = e->pNext)
    if (strcmp(e->name, name) == 0) return true;
  return false;
}

// Called once for each source and then once more with eol set, at the end or on an error, which
// wakes the waiter. The info is valid only during the call, so its strings are copied.
void SourceInfoCallback(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* w = static_cast<SourceWalk*>(user);
  if (eol || !info) {
    pa_threaded_mainloop_signal(w->loop, 0);
    return;
  }
  auto* item = new LSoundRecordDeviceListItem;
  item->id = info->index;
  LStringCopyCut(item->szServerName, info->name ? info->name : "", sizeof(item->szServerName));
  // Falls back to the server's name, which is why that one is filled in first.
  char const* shown = info->description && info->description[0] ? info->description : item->szServerName;
  // Two inputs of one description (two alike cards, their monitors) get the
  // server's name beside it so the user can tell them apart.
  if (NameTaken(*w->list, shown)) {
    // With two sources described as "USB Mic", the first stays "USB Mic" and the second gets its
    // server name in brackets.
    char both[600];
    snprintf(both, sizeof(both), "%s (%s)", shown, item->szServerName);
    LStringCopyCut(item->name, both, sizeof(item->name));
  } else {
    LStringCopyCut(item->name, shown, sizeof(item->name));
  }
  if (w->last) w->last->pNext = item; else w->list->pFirst = item;
  w->last = item;
  ++w->count;
}

struct PortWalk {
  pa_threaded_mainloop* loop;
  LList<LSoundRecordDeviceListItem>* list;
  int count = 0;
  bool found = false;
};

void Append(LList<LSoundRecordDeviceListItem>& list, uint32_t id, char const* name) {
  auto* item = new LSoundRecordDeviceListItem;
  item->id = id;
  LStringCopyCut(item->name, name, sizeof(item->name));
  LSoundRecordDeviceListItem* last = list.pFirst;
  while (last && last->pNext) last = last->pNext;
  if (last) last->pNext = item; else list.pFirst = item;
}

// Lists what can be chosen within one source: its ports if it has some, otherwise its channels.
// The id of an entry is its index from 0 within that source.
void PortInfoCallback(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* w = static_cast<PortWalk*>(user);
  if (eol || !info) {
    pa_threaded_mainloop_signal(w->loop, 0);
    return;
  }
  w->found = true;
  if (info->n_ports > 0) {
    for (uint32_t i = 0; i < info->n_ports; ++i) {
      char const* d = info->ports[i]->description;
      Append(*w->list, i, d && d[0] ? d : "Default");
    }
    w->count = static_cast<int>(info->n_ports);
  } else if (info->sample_spec.channels == 1) {
    Append(*w->list, 0, "Default");
    w->count = 1;
  } else {
    // Ids count from 0 but names from 1: a stereo source without ports gives 0 "Channel 1" and 1
    // "Channel 2".
    for (uint32_t c = 0; c < info->sample_spec.channels; ++c) {
      char name[32];
      snprintf(name, sizeof(name), "Channel %d", static_cast<int>(c + 1));
      Append(*w->list, c, name);
    }
    w->count = info->sample_spec.channels;
  }
}

struct ServerWalk {
  pa_threaded_mainloop* loop;
  char name[260] = {};
};

// Comes once, with no end marker, so it signals on every call, even when there is no default name
// to copy.
void ServerInfoCallback(pa_context*, const pa_server_info* info, void* user) {
  auto* w = static_cast<ServerWalk*>(user);
  if (info && info->default_source_name) LStringCopyCut(w->name, info->default_source_name, sizeof(w->name));
  pa_threaded_mainloop_signal(w->loop, 0);
}

}  // namespace

int LSoundRecordDevice::GetSoundRecordDeviceList(LList<LSoundRecordDeviceListItem>& list) {
  list.Clear();
  LPulseConnection c;
  char error[260];
  if (!c.Connect("Tavio", error)) return 0;
  SourceWalk w{c.pLoop, &list};
  {
    // The lock covers only the request and the wait. It has to be released before the connection's
    // destructor, which stops the loop's thread.
    LLockGuard guard(c);
    c.WaitOperation(pa_context_get_source_info_list(c.pContext, SourceInfoCallback, &w));
  }
  // Counts the sources that arrived, so a walk cut short by the time-out still returns a count
  // that matches the list.
  return w.count;
}

uint8_t LSoundRecordDevice::GetSoundRecordDeviceChannelsById(unsigned long id, LList<LSoundRecordDeviceListItem>& list) {
  list.Clear();
  LPulseConnection c;
  char error[260];
  if (!c.Connect("Tavio", error)) return 0;
  PortWalk w{c.pLoop, &list};
  {
    LLockGuard guard(c);
    c.WaitOperation(pa_context_get_source_info_by_index(c.pContext, static_cast<uint32_t>(id), PortInfoCallback, &w));
  }
  // Stays 0 when the server knows no source of this id, since the callback then gets no info.
  return static_cast<uint8_t>(w.count);
}

bool LSoundRecordDevice::GetDefaultSoundRecordDevice(int& index, char* name) {
  // Set before connecting, so every failure leaves -1 and an empty name.
  index = -1;
  if (name) name[0] = 0;
  LPulseConnection c;
  char error[260];
  if (!c.Connect("Tavio", error)) return false;
  ServerWalk s{c.pLoop};
  LList<LSoundRecordDeviceListItem> list;
  SourceWalk w{c.pLoop, &list};
  {
    LLockGuard guard(c);
    c.WaitOperation(pa_context_get_server_info(c.pContext, ServerInfoCallback, &s));
    c.WaitOperation(pa_context_get_source_info_list(c.pContext, SourceInfoCallback, &w));
  }
  int i = 0;
  for (auto* e = list.pFirst; e; e = e->pNext) {
    // Entries without a name are not counted in the index: if the second of three is nameless, the
    // third has index 1.
    if (!e->name[0]) continue;
    // Compared by the server's name, because the shown name may be a description with an addition.
    if (strcmp(e->szServerName, s.name) == 0) {
      index = i;
      if (name) LStringCopyCut(name, e->name, 260);
      return true;
    }
    ++i;
  }
  return false;
}
