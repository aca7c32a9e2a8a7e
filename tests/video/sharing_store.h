#pragma once
// A picture store that others can share, as a grab the display server wrote:
// counts the stores that hold its pixels.
#include <atomic>
#include <vector>

#include "image/imagebuffer.h"

namespace sharingtest {

struct SharedPixels {
  std::vector<unsigned char> bytes;
  std::atomic<int> holders{0};
};

class SharingStore : public LImageBufferStore {
 public:
  SharedPixels* pPixels;
  explicit SharingStore(SharedPixels& p) : pPixels(&p) {
    ++p.holders;
    pData = p.bytes.data();
  }
  ~SharingStore() override { --pPixels->holders; }
  LImageBufferStore* Share() const override { return new SharingStore(*pPixels); }
};

}  // namespace sharingtest
