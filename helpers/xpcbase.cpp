/*
 * Registers keys at the front of a list and finds a client's connection by name and number.
 */
#include "helpers/xpcbase.h"

#include <strings.h>

#include "base/gen/utf8cut.h"

LXPCBase::~LXPCBase() = default;

void LXPCBase::AddKey(const char* key, LXPCDataType type) {
  auto* k = new LXPCDictionaryKeyListable;
  LStringCopyCut(k->key, key ? key : "", sizeof k->key);
  k->type = type;
  k->pNext = keys.pFirst;
  keys.pFirst = k;
}

LXPCClient::~LXPCClient() { connections.Clear(); }

LXPCConnectionClient* LXPCClient::Find(const char* name, unsigned long number) const {
  if (!name) return nullptr;
  char cut[kLXPCKeySize];
  LStringCopyCut(cut, name, sizeof cut);
  // With two connections of the same name and number the newest is found, since the list runs
  // newest first.
  for (LXPCConnection* c = connections.pFirst; c; c = c->pNext) {
    auto* cc = static_cast<LXPCConnectionClient*>(c);
    if (cc->number == number && strcasecmp(cc->name, cut) == 0) return cc;
  }
  return nullptr;
}
