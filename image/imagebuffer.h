#pragma once
// Pictures in memory: a format and the one store that holds or lends the pixels.
#include <cstdint>

#include "base/gen/ptr.h"
#include "image/pixelformat.h"

class LProcessInterface;
typedef int LProcessResult;

// One pixel in flight: the bytes of PF_B8G8R8A8, passed as one 32-bit word.
struct LPixelColour {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t alpha = 0;

  LPixelColour() = default;
  constexpr LPixelColour(uint8_t b, uint8_t g, uint8_t r, uint8_t a) : blue(b), green(g), red(r), alpha(a) {}
  bool operator==(const LPixelColour&) const = default;
};
static_assert(sizeof(LPixelColour) == 4);

class LImageBufferStore {
 public:
  // The first byte of the pixels, or with buffer encoding 1 an array of three plane pointers.
  unsigned char* pData = nullptr;

  virtual ~LImageBufferStore() = default;
  // May this store take a picture of size bytes for a requester of store kind id?
  virtual bool IsCompatibleStore(int id, long size) const;
  virtual int GetStoreID() const;
  // A new store on the same pixels that keeps them alive and unchanged while
  // it lives, for a reader; nullptr where the pixels cannot be shared.
  virtual LImageBufferStore* Share() const;
};

// Pixels on the heap, 16-byte aligned; reused for sizes from half its own up to its own.
class LImageBufferStoreHeap : public LImageBufferStore {
 public:
  void* pAllocation = nullptr;
  uint32_t nSize = 0;

  explicit LImageBufferStoreHeap(unsigned long size);
  ~LImageBufferStoreHeap() override;
  LImageBufferStoreHeap(const LImageBufferStoreHeap&) = delete;
  LImageBufferStoreHeap& operator=(const LImageBufferStoreHeap&) = delete;
  bool IsCompatibleStore(int id, long size) const override;
  int GetStoreID() const override;
};

// Lends the pixels of another store, which must outlive it.
class LImageBufferStoreReference : public LImageBufferStore {
 public:
  const LImageBufferStore* pStore;

  explicit LImageBufferStoreReference(LImageBufferStore const& target);
  bool IsCompatibleStore(int id, long size) const override;
  int GetStoreID() const override;
  LImageBufferStore* Share() const override;
};

class LImageBuffer {
 public:
  LImageFormat imf;
  LPtr<LImageBufferStore> lpImageStore;

  LImageBuffer() = default;
  explicit LImageBuffer(LImageFormat const& format);
  LImageBuffer(const LImageBuffer&) = delete;
  LImageBuffer& operator=(const LImageBuffer&) = delete;

  void Destroy();
  // Moves other's picture here and leaves other empty.
  void Assign(LImageBuffer& other);
  void AllocateNewBuffer(LImageFormat const& format);
  // Takes a newly made store that nobody else owns.
  void AllocateNewStore(LImageFormat const& format, LImageBufferStore* store);

  bool IsValid() const;
  bool IsCompatibleStore(int id, long size) const;
  LImageBufferStore* GetStore() { return lpImageStore.p; }
  const LImageBufferStore* GetStore() const { return lpImageStore.p; }
  unsigned char* GetData() const;
  unsigned char* GetFirstScanLineU() const;
  unsigned char* GetFirstScanLineV() const;
  unsigned char* GetLastScanLine() const;

  LProcessResult Clear(LProcessInterface& pi, LPixelColour const& colour);
  LProcessResult Clear(LPixelColour const& colour);
};

void LImageBufferCopy(LImageBuffer& dst, LImageBuffer const& src);
void* LOptLargeMemCpy(void* dst, void const* src, unsigned long n);
// n a positive multiple of 128, both addresses 16-byte aligned.
void* LOptLargeMemCpySSE2(void* dst, void const* src, unsigned long n);
