#pragma once
// Chunked settings files: each chunk is a 12-byte little-endian header (id 16
// bits, type 16 bits, data size 64 bits) and its data, which is a value or
// further chunks. Sound processes keep their settings in them.
//
// Files are outside input: every chunk must lie inside its parent and the
// file, or the reader stops and reports the file as bad.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/stream.h"

enum : uint16_t { LSDF_TYPE_BOOL = 1 };
enum : uint16_t { LSDF_ID_PROCESS_FLAG = 0x2000 };

// A chunk carried along unread, to be written back in its old place.
struct LSDFUnknownChunk : LListable<LSDFUnknownChunk> {
  uint16_t id = 0;
  uint16_t type = 0;
  unsigned char* pData = nullptr;  // owned
  uint32_t nDataSize = 0;
  int32_t iOrder = -1;

  LSDFUnknownChunk() = default;
  LSDFUnknownChunk(const LSDFUnknownChunk&) = delete;
  LSDFUnknownChunk& operator=(const LSDFUnknownChunk&) = delete;
  ~LSDFUnknownChunk() { delete[] pData; }
};

template <class T>
struct LSDFChunkInfo : LListable<LSDFChunkInfo<T>> {
  uint16_t id = 0;
  uint16_t type = 0;
  uint64_t uDataStart = 0;  // file offset after the header
  uint64_t uDataSize = 0;
  int32_t iOrder = -1;  // position among its siblings
  LList<LSDFUnknownChunk> unknown;
};

template <class T>
class LSDFWriter {
 public:
  T stream;
  bool bOk = false;  // the first failure clears it; later calls then do nothing
  LList<LSDFChunkInfo<T>> chunks;  // open chunks, innermost first

  bool Open(char const* path);

  // Before a chunk of a known order, the innermost open chunk's pending
  // unknown chunks of lower order are written. order -1 writes none.
  bool StartChunk(uint16_t id, uint16_t type, int order);
  // Ends the innermost open chunk and fills in its size.
  bool EndChunk(uint16_t id);
  bool WriteBool(uint16_t id, bool value, int order);
  bool WriteUnknownChunk(LSDFUnknownChunk const& chunk);

 private:
  bool WriteHeader(uint16_t id, uint16_t type);
};

template <class T>
class LSDFReader {
 public:
  T stream;
  bool bOk = false;
  uint64_t uFileSize = 0;

  bool Open(char const* path);
  // Reads the header at the current position; a short read clears ok.
  bool StartNextChunk(LSDFChunkInfo<T>& info);
};

template <class T>
class LSDFReaderChunkIterator {
 public:
  LSDFReader<T>& reader;
  LSDFChunkInfo<T> info;  // the current chunk; its order counts the chunks read
  uint64_t uParentEnd;
  bool bValid = false;

  // The chunks of the whole file, or of one chunk's data; starts on the first.
  explicit LSDFReaderChunkIterator(LSDFReader<T>& reader);
  LSDFReaderChunkIterator(LSDFReader<T>& reader, LSDFChunkInfo<T> const& parent);

  bool StartNextChunk();
  bool Next();

 private:
  uint64_t uNext;  // offset of the next header
};
