/*
 * Turns the callbacks of a message link into a list of events that a test can count and read. A
 * callback builds its event with Make, which notes the current thread, copies items through
 * AddItems and Record where there are some, and appends it with Add. One mutex guards the list, so
 * delivery and the test may run on different threads. Tests poll Count, then read copies through
 * Of, and call Clear before a new question.
 */
#pragma once
// Records what the link delivers, with the thread it came on.
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <string>
#include <vector>

#include "helpers/xpcdata.h"

namespace tavio_test {

struct RecordedItem {
  std::string key;
  int type = 0;
  long value = 0;
  uint32_t size = 0;
  std::string bytes;  // types 6, 7 and 8; for 9 what the descriptor reads
  bool null = false;  // a pointer type without its pointer
};

struct RecordedEvent {
  int slot = -1;  // 0 error, 1 message, 2 reply, 3 sent
  long connection = 0;
  int kind = -1;
  bool onMainThread = false;
  std::vector<RecordedItem> items;
};

// Payloads are copied while the callback runs, so for pointer types a test reads bytes later and
// does not follow the address left in value.
inline RecordedItem Record(const LXPCData& d) {
  RecordedItem r;
  r.key = d.key;
  r.type = d.type;
  r.value = d.value;
  r.size = d.size;
  const char* p = reinterpret_cast<const char*>(d.value);
  if (d.type == LXPCDataTypeData || d.type == LXPCDataTypeUUID || d.type == LXPCDataTypeString) {
    r.null = p == nullptr;
    // A string ends at its zero byte, a uuid is 16 bytes whatever its size says, and data goes by
    // size because it may contain zeros.
    if (p) r.bytes = d.type == LXPCDataTypeString ? std::string(p) : std::string(p, d.type == LXPCDataTypeUUID ? 16 : d.size);
  } else if (d.type == LXPCDataTypeFD && d.value >= 0) {
    char buf[64];
    const ssize_t n = read(static_cast<int>(d.value), buf, sizeof buf);
    if (n > 0) r.bytes.assign(buf, static_cast<size_t>(n));
    // Recording uses the descriptor up: one read of at most 64 bytes, then the close. The number
    // in value must not be used afterwards.
    close(static_cast<int>(d.value));
  }
  return r;
}

class Recorder : public LXPCEventNotify {
 public:
  std::mutex lock;
  std::vector<RecordedEvent> events;

  void EvConnectionError(long connection, LXPCErrorType kind) override {
    RecordedEvent e = Make(0, connection);
    e.kind = kind;
    Add(std::move(e));
  }
  void EvMessageReceived(long connection, long, const LList<LXPCDataListable>& items) override {
    RecordedEvent e = Make(1, connection);
    AddItems(e, items);
    Add(std::move(e));
  }
  void EvReplyReceived(long connection, const LList<LXPCDataListable>& items) override {
    RecordedEvent e = Make(2, connection);
    AddItems(e, items);
    Add(std::move(e));
  }
  void EvMessageSent(long connection) override { Add(Make(3, connection)); }

  size_t Count(int slot) {
    std::lock_guard<std::mutex> l(lock);
    size_t n = 0;
    for (const RecordedEvent& e : events) n += e.slot == slot;
    return n;
  }
  // Returns copies, so the caller can index the result without holding the lock.
  std::vector<RecordedEvent> Of(int slot) {
    std::lock_guard<std::mutex> l(lock);
    std::vector<RecordedEvent> out;
    for (const RecordedEvent& e : events)
      if (e.slot == slot) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(lock);
    events.clear();
  }

 private:
  static RecordedEvent Make(int slot, long connection) {
    RecordedEvent e;
    e.slot = slot;
    e.connection = connection;
    // This must run on the thread that delivers the callback, and the application object must
    // already exist.
    e.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    return e;
  }
  static void AddItems(RecordedEvent& e, const LList<LXPCDataListable>& items) {
    for (const LXPCDataListable* i = items.pFirst; i; i = i->pNext) {
      LXPCData d{};
      for (uint32_t k = 0; k < kLXPCKeySize; ++k) d.key[k] = i->key[k];
      d.type = i->type;
      d.value = i->value;
      d.size = i->size;
      e.items.push_back(Record(d));
    }
  }
  void Add(RecordedEvent e) {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(std::move(e));
  }
};

}  // namespace tavio_test
