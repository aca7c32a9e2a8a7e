/*
 * Translates between the helpers' typed key and value lists and the variant maps that travel over
 * D-Bus. SetXPCDictionary fills a map from a list, and GetXPCDictionary reads requested keys back
 * into one. Dates and UUIDs are wrapped in small structures, so that their signatures tell them
 * apart from plain numbers and bytes. Byte and string values are handed out as pointers, so the
 * dictionary's kept store holds the data behind them.
 */
#include "helpers/dbus/xpcdictionary.h"

#include <fcntl.h>

#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <cmath>
#include <mutex>

// Writes one 64-bit number inside a structure, which gives the signature "(x)" that
// GetXPCDictionary asks for when it reads a date.
QDBusArgument& operator<<(QDBusArgument& a, const LXPCWireDate& d) {
  a.beginStructure();
  a << d.value;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, LXPCWireDate& d) {
  a.beginStructure();
  a >> d.value;
  a.endStructure();
  return a;
}
// Bytes inside a structure have the signature "(ay)", while plain data is "ay".
QDBusArgument& operator<<(QDBusArgument& a, const LXPCWireUUID& u) {
  a.beginStructure();
  a << u.bytes;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, LXPCWireUUID& u) {
  a.beginStructure();
  a >> u.bytes;
  a.endStructure();
  return a;
}

void LXPCRegisterWireTypes() {
  static std::once_flag once;
  // Qt D-Bus can't marshal the two structures until they are registered; the flag makes repeated
  // calls cheap and keeps threads from registering twice.
  std::call_once(once, [] {
    qDBusRegisterMetaType<LXPCWireDate>();
    qDBusRegisterMetaType<LXPCWireUUID>();
  });
}

namespace {

// Numbers travel in the 32-bit range, widened with their sign.
long Low32(long v) { return static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// The range is checked before the cast, which would otherwise turn 4294967299 into descriptor 3.
// F_GETFD fails for a number that isn't open.
bool IsOpenFD(long fd) { return fd >= 0 && fd <= INT32_MAX && fcntl(static_cast<int>(fd), F_GETFD) != -1; }

// A received double, truncated toward zero, in the 32-bit range; what has no
// whole value there reads 0.
long DoubleToValue(double d) {
  // Casting a double outside the 64-bit range is undefined, so such values leave first. The upper
  // literal rounds to 2^63, the first value that doesn't fit. The lower test also drops -2^63,
  // whose low 32 bits are 0 anyway. Otherwise -2.9 gives -2, and 4294967297.0 gives 1.
  if (!std::isfinite(d) || d >= 9223372036854775807.0 || d <= -9223372036854775808.0) return 0;
  return Low32(static_cast<long>(static_cast<int64_t>(d)));
}

// The structure's content, or false when the entry is no structure of that signature.
template <class T>
bool ReadStructure(const QVariant& v, const char* signature, T& out) {
  // The variant holds the type itself if it was filled in this process, and a packed QDBusArgument
  // if it came over the bus.
  if (v.metaType() == QMetaType::fromType<T>()) {
    out = v.value<T>();
    return true;
  }
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return false;
  const QDBusArgument arg = v.value<QDBusArgument>();
  // Checked before unpacking, because reading an argument as the wrong type doesn't give a usable
  // value.
  if (arg.currentSignature() != QLatin1String(signature)) return false;
  arg >> out;
  return true;
}

}  // namespace

void SetXPCDictionary(void* dictionary, const LList<LXPCDataListable>& items) {
  LXPCRegisterWireTypes();
  QVariantMap& map = static_cast<LXPCDictionary*>(dictionary)->map;
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    const QString key = QString::fromUtf8(e->key);
    const void* p = reinterpret_cast<const void*>(e->value);
    switch (e->type) {
      case LXPCDataTypeBool: map.insert(key, e->value != 0); break;
      case LXPCDataTypeInt64: map.insert(key, static_cast<qlonglong>(Low32(e->value))); break;
      case LXPCDataTypeUInt64:
        // The sign is widened first: 0xFFFFFFFF becomes -1 and travels as 18446744073709551615.
        // GetXPCDictionary cuts it back to -1.
        map.insert(key, static_cast<qulonglong>(static_cast<qlonglong>(Low32(e->value))));
        break;
      case LXPCDataTypeDouble: map.insert(key, static_cast<double>(Low32(e->value))); break;
      case LXPCDataTypeDate: map.insert(key, QVariant::fromValue(LXPCWireDate{static_cast<qint64>(e->value)})); break;
      case LXPCDataTypeData:
        // Null data with a size is left out of the map, while null with size 0 is sent as empty
        // data.
        if (!p && e->size) break;
        map.insert(key, QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(p ? e->size : 0)));
        break;
      case LXPCDataTypeUUID:
        if (!p) break;
        map.insert(key, QVariant::fromValue(LXPCWireUUID{QByteArray(static_cast<const char*>(p), 16)}));
        break;
      case LXPCDataTypeString:
        if (!p) break;
        map.insert(key, QString::fromUtf8(static_cast<const char*>(p)));
        break;
      case LXPCDataTypeFD:
        if (!IsOpenFD(e->value)) break;
        // QDBusUnixFileDescriptor duplicates the descriptor, so the caller still owns its own and
        // has to close it.
        map.insert(key, QVariant::fromValue(QDBusUnixFileDescriptor(static_cast<int>(e->value))));
        break;
      default: break;
    }
  }
}

// Walks the requested keys, not the map. A key that isn't in the map adds no entry, but one with
// the wrong type adds an entry with the value 0, or -1 for a descriptor.
void GetXPCDictionary(void* dictionary, LList<LXPCDictionaryKeyListable>& keys, LList<LXPCDataListable>& items) {
  auto* d = static_cast<LXPCDictionary*>(dictionary);
  for (const LXPCDictionaryKeyListable* k = keys.pFirst; k; k = k->pNext) {
    const auto found = d->map.constFind(QString::fromUtf8(k->key));
    if (found == d->map.constEnd()) continue;
    const QVariant& v = found.value();
    const QMetaType t = v.metaType();
    long value = 0;
    uint32_t size = 0;
    switch (k->type) {
      case LXPCDataTypeBool:
        if (t == QMetaType::fromType<bool>()) value = v.toBool() ? 1 : 0;
        break;
      case LXPCDataTypeInt64:
        if (t == QMetaType::fromType<qlonglong>()) value = Low32(static_cast<long>(v.toLongLong()));
        break;
      case LXPCDataTypeUInt64:
        if (t == QMetaType::fromType<qulonglong>()) value = Low32(static_cast<long>(v.toULongLong()));
        break;
      case LXPCDataTypeDouble:
        if (t == QMetaType::fromType<double>()) value = DoubleToValue(v.toDouble());
        break;
      case LXPCDataTypeDate: {
        LXPCWireDate date;
        if (ReadStructure(v, "(x)", date)) value = static_cast<long>(date.value);
        break;
      }
      case LXPCDataTypeData:
        if (t == QMetaType::fromType<QByteArray>()) {
          // The copy in kept outlives the temporary, so the pointer taken from it stays good as
          // long as kept holds it.
          d->kept.push_back(v.toByteArray());
          value = reinterpret_cast<long>(d->kept.back().constData());
          size = static_cast<uint32_t>(d->kept.back().size());
        }
        break;
      case LXPCDataTypeUUID: {
        LXPCWireUUID uuid;
        // Readers of a UUID count on 16 bytes, so another length is passed on as a null pointer.
        if (ReadStructure(v, "(ay)", uuid) && uuid.bytes.size() == 16) {
          d->kept.push_back(uuid.bytes);
          value = reinterpret_cast<long>(d->kept.back().constData());
        }
        break;
      }
      case LXPCDataTypeString:
        if (t == QMetaType::fromType<QString>()) {
          d->kept.push_back(v.toString().toUtf8());
          value = reinterpret_cast<long>(d->kept.back().constData());
        }
        break;
      case LXPCDataTypeFD:
        // 0 is a valid descriptor, so failure needs a value of its own.
        value = -1;
        if (t == QMetaType::fromType<QDBusUnixFileDescriptor>()) {
          const QDBusUnixFileDescriptor fd = v.value<QDBusUnixFileDescriptor>();
          // The wrapper closes its descriptor when it goes out of scope, so the receiver gets a
          // duplicate, which it has to close. The duplicate isn't inherited by programs started
          // with exec.
          if (fd.isValid()) value = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        }
        break;
      // Goes on with the next key, so an unknown type adds no entry.
      default: continue;
    }
    LXPCDataListable::CreateAndAddToList(k->key, k->type, value, size, items);
  }
}

void ErrorHandler(LXPCErrorType kind, long connection, LXPCEventNotify* notify) {
  if (notify) notify->EvConnectionError(connection, kind);
}

QVariantMap LXPCMapFromArgument(const QVariant& argument) {
  if (argument.metaType() == QMetaType::fromType<QVariantMap>()) return argument.toMap();
  // Anything but a string-to-variant map gives an empty map, which the caller can't tell from a
  // message without entries.
  if (argument.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
  const QDBusArgument arg = argument.value<QDBusArgument>();
  if (arg.currentSignature() != QLatin1String("a{sv}")) return {};
  QVariantMap map;
  arg >> map;
  return map;
}
