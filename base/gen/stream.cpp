/*
 * Fills a caller-owned byte array, growing its storage as needed; the array's Size counts written
 * bytes, while uCapacity alone knows the spare room.
 */
#include "base/gen/stream.h"

bool LOutputStreamByteArrayBase::Open(LSizedArray<unsigned char>& array) {
  pArray = &array;
  delete[] array.p;
  array.p = nullptr;
  array.Size = 0;
  uCapacity = 0;
  uPosition = 0;
  return true;
}

uint32_t LOutputStreamByteArrayBase::WriteBase(const void* data, uint32_t n) {
  if (!pArray) return 0;
  if (n > UINT32_MAX - uPosition) return 0;  // past the 32-bit limit
  uint32_t end = uPosition + n;
  if (end > uCapacity) {
    float grown = static_cast<float>(uCapacity) * 1.5f;
    uint32_t larger = grown >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(grown);
    // One and a half times the old capacity, or more if this write needs it: at 100 bytes, ten
    // more need 110 and get 150.
    uint32_t capacity = end > larger ? end : larger;
    unsigned char* q = LMemoryLargeArrayNew<unsigned char>(capacity);
    if (!q) return 0;
    uCapacity = capacity;
    if (pArray->Size) memcpy(q, pArray->p, pArray->Size);
    delete[] pArray->p;
    pArray->p = q;
  }
  if (n) memcpy(pArray->p + uPosition, data, n);
  uPosition = end;
  if (uPosition > pArray->Size) pArray->Size = uPosition;
  return n;
}
