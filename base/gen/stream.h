#pragma once
// Byte streams: typed reads over a buffered file or a block of memory, typed
// and chunked writes over a file or a growing byte array, so one codec body
// serves a file and memory alike. Sizes are 32-bit where the stored formats
// are; positions are 64-bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/gen/array.h"
#include "base/gen/file.h"
#include "base/gen/process.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "typed reads assume a little-endian host");

// Typed reads over a base that offers ReadBase and Peek.
template <class Base>
class LInputStream : public Base {
 public:
  uint32_t Read(void* buffer, uint32_t n) { return Base::ReadBase(buffer, n); }

  bool ReadUInt16LE(unsigned short& v) { return Base::ReadBase(&v, 2) == 2; }
  bool ReadUInt32LE(unsigned int& v) { return Base::ReadBase(&v, 4) == 4; }
  // After a short read the value holds the bytes that arrived, unreversed.
  bool ReadUInt16BE(unsigned short& v) {
    if (Base::ReadBase(&v, 2) != 2) return false;
    v = __builtin_bswap16(v);
    return true;
  }
  bool ReadUInt32BE(unsigned int& v) {
    if (Base::ReadBase(&v, 4) != 4) return false;
    v = __builtin_bswap32(v);
    return true;
  }
};

// A buffered read file; opened with LReadFile::Open(path, ms).
template <class F>
class LInputStreamFileBase : public F {
 public:
  uint32_t ReadBase(void* buffer, uint32_t n) { return F::Read(buffer, n); }
  uint32_t Peek(void* buffer, uint32_t n) {
    uint64_t at = F::Tell64();
    uint32_t got = F::Read(buffer, n);
    F::Seek64(at);
    return got;
  }
};

// A view of memory the caller owns and keeps alive.
class LInputStreamBufferBase {
 public:
  const unsigned char* pStart = nullptr;
  uint64_t uSize = 0;
  const unsigned char* pCurrent = nullptr;
  uint64_t uRemaining = 0;

  void Attach(const void* data, uint64_t size) {
    pStart = pCurrent = static_cast<const unsigned char*>(data);
    uSize = uRemaining = data ? size : 0;
  }
  uint64_t GetPosition() const { return uSize - uRemaining; }
  uint32_t ReadBase(void* buffer, uint32_t n) {
    uint32_t k = n < uRemaining ? n : static_cast<uint32_t>(uRemaining);
    if (k) memcpy(buffer, pCurrent, k);
    pCurrent += k;
    uRemaining -= k;
    return k;
  }
  uint32_t Peek(void* buffer, uint32_t n) const {
    uint32_t k = n < uRemaining ? n : static_cast<uint32_t>(uRemaining);
    if (k) memcpy(buffer, pCurrent, k);
    return k;
  }
  // Stays within the block: forward stops at the end, backward at the start.
  void SeekOffset(int64_t delta) {
    uint64_t pos = GetPosition();
    if (delta >= 0) {
      uint64_t d = static_cast<uint64_t>(delta);
      pos = d >= uRemaining ? uSize : pos + d;
    } else {
      uint64_t d = static_cast<uint64_t>(-(delta + 1)) + 1;  // no overflow at INT64_MIN
      pos = d >= pos ? 0 : pos - d;
    }
    SetPosition(pos);
  }
  void SetPosition(uint64_t pos) {
    if (pos > uSize) pos = uSize;
    pCurrent = pStart + pos;
    uRemaining = uSize - pos;
  }
};

class LInputStreamFile : public LInputStream<LInputStreamFileBase<LReadFileBuffered>> {};

class LInputStreamBuffer : public LInputStream<LInputStreamBufferBase> {
 public:
  LInputStreamBuffer() = default;
  LInputStreamBuffer(const void* data, uint64_t size) { Attach(data, size); }
};

// Moves to the absolute offset and peeks n bytes: 0 when the offset cannot
// be reached (past the end, or at 2^31 in memory and 2^32 in a file).
inline size_t LStreamGetBytesAtOffset(LInputStreamBuffer& stream, void* buffer, uint64_t offset, size_t n) {
  stream.SetPosition(offset);
  if (offset > stream.uSize || stream.GetPosition() >= (uint64_t{1} << 31)) return 0;
  return stream.Peek(buffer, n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n));
}
inline size_t LStreamGetBytesAtOffset(LInputStreamFile& stream, void* buffer, uint64_t offset, size_t n) {
  stream.Seek64(offset);
  uint64_t at = stream.Tell64();
  if (at != offset || at >= (uint64_t{1} << 32)) return 0;
  return stream.Peek(buffer, n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n));
}

// The get-bytes-at-position callback of a direct-access data provider
// through which an image reader reads a stream; info is the stream.
template <class Stream>
size_t GetBytesAtOffsetCallback(void* info, void* buffer, int64_t offset, size_t n) {
  if (offset < 0) return 0;
  return LStreamGetBytesAtOffset(*static_cast<Stream*>(info), buffer, static_cast<uint64_t>(offset), n);
}

// Typed writes and the chunked write with progress over a base that offers
// WriteBase.
template <class Base>
class LOutputStream : public Base {
 public:
  LOutputStream() = default;
  virtual ~LOutputStream() = default;

  uint32_t Write(const void* data, uint32_t n) { return Base::WriteBase(data, n); }
  bool WriteUInt16LE(unsigned short v) { return Base::WriteBase(&v, 2) == 2; }
  bool WriteUInt32LE(unsigned int v) { return Base::WriteBase(&v, 4) == 4; }
  bool WriteUInt64LE(unsigned long long v) { return Base::WriteBase(&v, 8) == 8; }
  bool WriteUInt16BE(unsigned short v) {
    v = __builtin_bswap16(v);
    return Base::WriteBase(&v, 2) == 2;
  }
  bool WriteUInt32BE(unsigned int v) {
    v = __builtin_bswap32(v);
    return Base::WriteBase(&v, 4) == 4;
  }

  // In pieces of 8192 bytes: 0 done, 1 stopped, 2 a short write.
  LProcessResult Write(LProcessInterface& process, const void* data, uint32_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t left = n;
    while (left) {
      uint32_t piece = left < 8192 ? left : 8192;
      if (Base::WriteBase(p, piece) != piece) return 2;
      p += piece;
      left -= piece;
      process.SetProgress(1.0 - static_cast<double>(left) / static_cast<double>(n));
      if (process.IsToStop()) return 1;
    }
    return 0;
  }
};

// A write file, closed when made; opened with LWriteFile::Open(path, ms).
template <class F>
class LOutputStreamFileBase : public F {
 public:
  uint32_t WriteBase(const void* data, uint32_t n) { return F::_Write(data, n); }
};

// Writes into an array the caller owns; the array's Size is the furthest
// byte written. Limited to 2^32 - 1 bytes.
class LOutputStreamByteArrayBase {
 public:
  LSizedArray<unsigned char>* pArray = nullptr;
  uint32_t uCapacity = 0;
  uint32_t uPosition = 0;

  // Starts empty: the array's storage is released.
  bool Open(LSizedArray<unsigned char>& array);
  uint32_t WriteBase(const void* data, uint32_t n);
};

class LOutputStreamFile : public LOutputStream<LOutputStreamFileBase<LWriteFile>> {
 public:
  ~LOutputStreamFile() override = default;
};

class LOutputStreamByteArray : public LOutputStream<LOutputStreamByteArrayBase> {
 public:
  LOutputStreamByteArray() = default;
  explicit LOutputStreamByteArray(LSizedArray<unsigned char>& array) { Open(array); }
  ~LOutputStreamByteArray() override = default;
};
