#pragma once
// Items to and from the session bus's dictionary a{sv}. Wire types by item
// type: 1 b, 2 x, 3 t, 4 d, 5 (x), 6 ay, 7 (ay) of 16 bytes, 8 s, 9 h; all
// distinct, so an entry of another type reads as that type's empty value.
#include <QByteArray>
#include <QDBusArgument>
#include <QVariantMap>
#include <list>

#include "helpers/xpcdata.h"

struct LXPCWireDate {
  qint64 value = 0;
};
struct LXPCWireUUID {
  QByteArray bytes;
};
Q_DECLARE_METATYPE(LXPCWireDate)
Q_DECLARE_METATYPE(LXPCWireUUID)

// A dictionary and the bytes that read items point into.
struct LXPCDictionary {
  QVariantMap map;
  std::list<QByteArray> kept;
};

// Once per process, before the first dictionary goes on the bus.
void LXPCRegisterWireTypes();

// Sets each item's key by its type; unknown types and unusable values
// (a null pointer, a closed descriptor) are skipped.
void SetXPCDictionary(void* dictionary, const LList<LXPCDataListable>& items);
// Reads every registered key present, with its registered type, to the front
// of items. Unregistered keys are never read.
void GetXPCDictionary(void* dictionary, LList<LXPCDictionaryKeyListable>& keys, LList<LXPCDataListable>& items);
// The kind of an error goes to the notify's EvConnectionError.
void ErrorHandler(LXPCErrorType kind, long connection, LXPCEventNotify* notify);

// The dictionary of a message's first argument; empty when it is none.
QVariantMap LXPCMapFromArgument(const QVariant& argument);
