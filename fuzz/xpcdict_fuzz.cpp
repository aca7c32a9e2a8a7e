// libFuzzer target: the helper messages' dictionary reader. The input lays out
// a received dictionary (items of every wire type, entries of the wrong type,
// keys past the key size) and the keys asked for; what is read must be well
// formed, and written and read again it must give the same items.
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDBusUnixFileDescriptor>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "base/gen/utf8cut.h"
#include "fuzz/fuzz_seeds.h"
#include "helpers/dbus/xpcdictionary.h"

namespace {

class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : p(d), end(d + n) {}
  bool Empty() const { return p >= end; }
  uint8_t Byte() { return p < end ? *p++ : 0; }
  uint64_t Word() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
    return v;
  }
  QByteArray Take(size_t n) {
    n = std::min<size_t>(n, static_cast<size_t>(end - p));
    QByteArray b(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
    p += n;
    return b;
  }
  // A key: up to 254 bytes, or (length 255) a long run past the key size.
  QByteArray Key() {
    const uint8_t n = Byte();
    if (n != 255) return Take(n);
    QByteArray stem = Take(4);
    QByteArray key;
    while (key.size() < 300 + Byte()) key += stem.isEmpty() ? QByteArray("k") : stem;
    return key;
  }

 private:
  const uint8_t* p;
  const uint8_t* end;
};

int gNullFD = -1;

QVariant Value(Bytes& in, uint8_t kind) {
  switch (kind % 14) {
    case 0: return bool(in.Byte() & 1);
    case 1: return static_cast<qlonglong>(in.Word());
    case 2: return static_cast<qulonglong>(in.Word());
    case 3: {
      const uint64_t bits = in.Word();
      double d;
      memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 4: return QVariant::fromValue(LXPCWireDate{static_cast<qint64>(in.Word())});
    case 5: return in.Take(in.Byte());
    case 6: return QVariant::fromValue(LXPCWireUUID{in.Take(in.Byte() % 20)});
    case 7: return QString::fromUtf8(in.Take(in.Byte()));
    case 8: return QVariant::fromValue(QDBusUnixFileDescriptor());
    case 9: return QVariant::fromValue(QDBusUnixFileDescriptor(gNullFD));
    // Wire types the reader never asks for.
    case 10: return static_cast<int>(in.Word());
    case 11: return QStringList{QString::fromUtf8(in.Take(in.Byte()))};
    case 12: return QVariantMap{{QStringLiteral("inner"), static_cast<qlonglong>(in.Word())}};
    default: return QVariant();
  }
}

// Reads keys from the dictionary; also checks every item is well formed.
void Read(LXPCDictionary& dict, LList<LXPCDictionaryKeyListable>& keys, LList<LXPCDataListable>& items) {
  GetXPCDictionary(&dict, keys, items);
  for (LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    if (strnlen(e->key, kLXPCKeySize) >= kLXPCKeySize) __builtin_trap();
    if (e->type < LXPCDataTypeBool || e->type > LXPCDataTypeFD) __builtin_trap();
    const long v = e->value;
    if (e->type != LXPCDataTypeDate && e->type != LXPCDataTypeData && e->type != LXPCDataTypeUUID &&
        e->type != LXPCDataTypeString && (v < INT32_MIN || v > INT32_MAX))
      __builtin_trap();
    if (e->type == LXPCDataTypeData && v) {
      // Every byte of the item is readable.
      volatile uint8_t sum = 0;
      for (uint32_t i = 0; i < e->size; ++i) sum = sum + reinterpret_cast<const uint8_t*>(v)[i];
    }
    if (e->type == LXPCDataTypeString && v) {
      volatile size_t n = strlen(reinterpret_cast<const char*>(v));
      (void)n;
    }
    if (e->type == LXPCDataTypeUUID && v) {
      volatile uint8_t last = reinterpret_cast<const uint8_t*>(v)[15];
      (void)last;
    }
  }
}

bool Same(const LXPCDataListable& a, const LXPCDataListable& b) {
  if (strcmp(a.key, b.key) || a.type != b.type) return false;
  switch (a.type) {
    case LXPCDataTypeData:
      return a.size == b.size && (!a.size || !memcmp(reinterpret_cast<const void*>(a.value),
                                                     reinterpret_cast<const void*>(b.value), a.size));
    case LXPCDataTypeUUID:
      return !a.value == !b.value &&
             (!a.value || !memcmp(reinterpret_cast<const void*>(a.value), reinterpret_cast<const void*>(b.value), 16));
    case LXPCDataTypeString:
      return !a.value == !b.value &&
             (!a.value || !strcmp(reinterpret_cast<const char*>(a.value), reinterpret_cast<const char*>(b.value)));
    // A descriptor is a new one each time it is read.
    case LXPCDataTypeFD: return (a.value >= 0) == (b.value >= 0);
    default: return a.value == b.value;
  }
}

// The writer leaves out what has no usable value: no text, no identifier, no open descriptor.
bool Written(const LXPCDataListable& e) {
  if (e.type == LXPCDataTypeString || e.type == LXPCDataTypeUUID) return e.value != 0;
  if (e.type == LXPCDataTypeFD) return e.value >= 0;
  return true;
}

void CloseDescriptors(const LList<LXPCDataListable>& items) {
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext)
    if (e->type == LXPCDataTypeFD && e->value >= 0) close(static_cast<int>(e->value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LXPCRegisterWireTypes();
  gNullFD = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const std::string folder = fuzz_seeds::Folder();
  if (folder.empty()) return 0;
  // Layouts of the messages the program sends: a key, a wire type and a value.
  auto add = [](std::string& s, const char* key, uint8_t kind, const std::string& value) {
    s += static_cast<char>(strlen(key));
    s += key;
    s += static_cast<char>(kind);
    s += value;
  };
  const std::string eight(8, '\x01');
  std::string every;
  every += '\x0A';
  add(every, "Command", 1, eight);
  add(every, "Ready", 0, "\x01");
  add(every, "Count", 2, eight);
  add(every, "Level", 3, std::string("\x3F\xF0\0\0\0\0\0\0", 8));
  add(every, "When", 4, eight);
  add(every, "Data", 5, std::string("\x04" "abcd"));
  add(every, "Id", 6, std::string("\x10") + std::string(16, '\x7E'));
  add(every, "Path", 7, std::string("\x0A" "/tmp/\xC3\xA9t\xC3\xA9"));
  add(every, "File", 9, "");
  add(every, "Wrong", 10, eight);
  every += "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A";
  fuzz_seeds::Write(folder, "every", every);
  std::string oversized;
  oversized += '\x02';
  oversized += '\xFF';
  oversized += "\xC3\xA9xy";
  oversized += '\x60';
  oversized += '\x07';
  oversized += "\x03" "abc";
  add(oversized, "Command", 7, std::string("\x03" "run"));
  oversized += "\x08\x01";
  fuzz_seeds::Write(folder, "oversized", oversized);
  fuzz_seeds::Done(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  LXPCDictionary received;
  std::vector<QByteArray> names;
  const int count = in.Byte() % 16;
  for (int i = 0; i < count && !in.Empty(); ++i) {
    QByteArray key = in.Key();
    const uint8_t kind = in.Byte();
    received.map.insert(QString::fromUtf8(key), Value(in, kind));
    names.push_back(key);
  }
  // The keys asked for, each once, with a type each: those present (cut to the
  // key size as a caller's key would be) and one that is not.
  LList<LXPCDictionaryKeyListable> keys;
  std::set<QString> asked;
  names.push_back("absent");
  for (const QByteArray& name : names) {
    auto* k = new LXPCDictionaryKeyListable;
    LStringCopyCut(k->key, name.constData(), sizeof k->key);
    k->type = static_cast<LXPCDataType>(in.Byte() % 11);
    // Keys that are not UTF-8 can meet as one key on the bus: asked once too.
    if (!asked.insert(QString::fromUtf8(k->key)).second) {
      delete k;
      continue;
    }
    k->pNext = keys.pFirst;
    keys.pFirst = k;
  }
  // The bus's argument form of the dictionary is read as the dictionary.
  if (LXPCMapFromArgument(QVariant(received.map)) != received.map) __builtin_trap();

  LList<LXPCDataListable> items;
  Read(received, keys, items);

  // Written and read again, the same items.
  LXPCDictionary written;
  SetXPCDictionary(&written, items);
  LList<LXPCDataListable> again;
  Read(written, keys, again);
  const LXPCDataListable* a = items.pFirst;
  const LXPCDataListable* b = again.pFirst;
  for (;; a = a->pNext, b = b->pNext) {
    while (a && !Written(*a)) a = a->pNext;
    if (!a || !b) break;
    if (!Same(*a, *b)) __builtin_trap();
  }
  if (a || b) __builtin_trap();
  CloseDescriptors(items);
  CloseDescriptors(again);
  return 0;
}
