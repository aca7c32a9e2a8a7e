#pragma once
// Typed message items shared by the program and its helper programs. A message
// is one flat dictionary of named keys; both sides hold it as a list of items.
#include <cstdint>

#include "base/gen/list.h"

enum LXPCDataType : int32_t {
  LXPCDataTypeNone = 0,
  LXPCDataTypeBool = 1,
  LXPCDataTypeInt64 = 2,
  LXPCDataTypeUInt64 = 3,
  LXPCDataTypeDouble = 4,
  LXPCDataTypeDate = 5,
  LXPCDataTypeData = 6,
  LXPCDataTypeUUID = 7,
  LXPCDataTypeString = 8,
  LXPCDataTypeFD = 9,
};

enum LXPCErrorType : int32_t {
  LXPCErrorOther = 0,
  LXPCErrorConnectionInvalid = 1,
  LXPCErrorConnectionInterrupted = 2,
  LXPCErrorTerminationImminent = 3,
};

constexpr uint32_t kLXPCKeySize = 260;

// value holds a number (32-bit range; a date keeps all 64 bits) or, for types
// 6 to 8, a pointer; size is the byte count of type 6.
struct LXPCData {
  char key[kLXPCKeySize];
  LXPCDataType type;
  long value;
  uint32_t size;
};

struct LXPCDataListable {
  char key[kLXPCKeySize] = {};
  LXPCDataType type = LXPCDataTypeNone;
  long value = -1;
  uint32_t size = 0;
  LXPCDataListable* pNext = nullptr;

  // Key cut to 259 bytes at a character boundary; the item goes to the front.
  static LXPCDataListable* CreateAndAddToList(const char* key, LXPCDataType type, long value, unsigned long size,
                                              LList<LXPCDataListable>& list);
};

struct LXPCDictionaryKeyListable {
  char key[kLXPCKeySize] = {};
  LXPCDataType type = LXPCDataTypeNone;
  LXPCDictionaryKeyListable* pNext = nullptr;
};

// The callbacks of the message link. Items and the pointers inside them are
// valid only during the call.
class LXPCEventNotify {
 public:
  virtual void EvConnectionError(long connection, LXPCErrorType kind) = 0;
  virtual void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) = 0;
  virtual void EvReplyReceived(long connection, const LList<LXPCDataListable>& items) = 0;
  virtual void EvMessageSent(long connection) = 0;

 protected:
  ~LXPCEventNotify() = default;
};

// Copies the list, in list order, into count items of out (which holds count).
uint32_t LXPCDataListCount(const LList<LXPCDataListable>& list);
void LXPCDataListToArray(const LList<LXPCDataListable>& list, LXPCData* out);
