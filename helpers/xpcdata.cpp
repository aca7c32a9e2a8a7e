/*
 * Builds message lists by prepending and flattens them into arrays, so items added as A, B come
 * out as B, A.
 */
#include "helpers/xpcdata.h"

#include "base/gen/utf8cut.h"

LXPCDataListable* LXPCDataListable::CreateAndAddToList(const char* key, LXPCDataType type, long value,
                                                       unsigned long size, LList<LXPCDataListable>& list) {
  auto* item = new LXPCDataListable;
  LStringCopyCut(item->key, key ? key : "", sizeof item->key);
  item->type = type;
  // A pointer is stored as it is, without copying its bytes, so they must stay valid while the
  // list is in use.
  item->value = value;
  item->size = static_cast<uint32_t>(size);
  item->pNext = list.pFirst;
  list.pFirst = item;
  return item;
}

uint32_t LXPCDataListCount(const LList<LXPCDataListable>& list) {
  uint32_t n = 0;
  for (const LXPCDataListable* e = list.pFirst; e; e = e->pNext) ++n;
  return n;
}

void LXPCDataListToArray(const LList<LXPCDataListable>& list, LXPCData* out) {
  // With an empty list nothing is written to out.
  for (const LXPCDataListable* e = list.pFirst; e; e = e->pNext, ++out) {
    static_assert(sizeof out->key == sizeof e->key);
    for (uint32_t i = 0; i < kLXPCKeySize; ++i) out->key[i] = e->key[i];
    out->type = e->type;
    out->value = e->value;
    out->size = e->size;
  }
}
