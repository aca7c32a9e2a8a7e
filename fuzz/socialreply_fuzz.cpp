// libFuzzer target: the upload replies' offsets and the category list, on
// any text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/facebook.h"
#include "net/youtube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  uint64_t offset = 0;
  if (LFacebookReadOffset(text.c_str(), "start_offset", offset) && offset >= 10000000000000000ull) __builtin_trap();
  LFacebookReadOffset(text.c_str(), "end_offset", offset);
  LList<LStringListable> ids, titles;
  LYouTubeReadCategories(text.c_str(), ids, titles);
  return 0;
}
