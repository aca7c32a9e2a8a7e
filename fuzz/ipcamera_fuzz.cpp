// libFuzzer target: a network camera's answer fed from memory through the
// byte reader: the response check, the header blocks, the part splitter and
// the JPEG completeness test.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "video/ipcamerastream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte chooses how the bytes arrive and whether a response head comes first.
  const uint32_t piece = 1u + (data[0] & 0x7F) * 97u;
  const bool response = (data[0] & 0x80) != 0;
  LIPCameraMemoryReader reader(data + 1, size - 1, piece);
  LIPCameraStream stream(reader);
  if (response) {
    LIPCameraResponse r;
    char text[260];
    text[259] = 1;
    if (!stream.ReadResponse(r, text)) {
      if (strnlen(text, 260) > 259) __builtin_trap();
      return 0;
    }
    if (r.iFrameRate < 0 || r.iFrameRate > kLIPCameraMaxFrameRate || r.iWidth < 0 || r.iWidth > kLIPCameraMaxSide ||
        r.iHeight < 0 || r.iHeight > kLIPCameraMaxSide)
      __builtin_trap();
  }
  std::vector<uint8_t> picture;
  bool hasTime = false;
  int64_t time = 0;
  for (int parts = 0; parts < 64 && stream.ReadPart(picture, hasTime, time); ++parts) {
    if (picture.size() > kLIPCameraMaxPicture) __builtin_trap();
    bool whole = !picture.empty() && IsCompleteJPEGFrame(picture.data(), picture.data() + picture.size());
    // Growing the buffer a byte at a time must reach the same answer.
    LJPEGCompletenessScanner scanner;
    bool grown = false;
    for (size_t n = 1; n <= picture.size() && !grown; ++n) grown = scanner.IsComplete(picture.data(), n);
    if (whole && !grown) __builtin_trap();
    int w = 0, h = 0;
    if (LJPEGGetFrameSize(picture.data(), picture.size(), w, h) && (w < 0 || h < 0 || w > 65535 || h > 65535))
      __builtin_trap();
  }
  // The whole input as one picture, too.
  std::vector<uint8_t> all(data, data + size);
  IsCompleteJPEGFrame(all.data(), all.data() + all.size());
  return 0;
}
