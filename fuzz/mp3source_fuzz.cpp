// libFuzzer target: the MP3 file source over bytes held in a memory file:
// open (with and without the scan to the end), read, seek and read again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sound/mp3source.h"

namespace {

void ReadSome(LMP3Source& src, std::vector<int>& buf, int blocks) {
  int per = static_cast<int>(buf.size()) / src.nChannels;
  for (int i = 0; i < blocks; ++i) {
    src.Read(buf.data(), per);
    if (src.GetPositionSample() >= src.GetEndSample()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("mp3", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  {
    LMP3Source src(path, size % 2 == 1);
    std::vector<int> buf(4096);
    ReadSome(src, buf, 40);
    int32_t end = src.GetEndSample();
    int32_t targets[] = {0, static_cast<int32_t>(size % 5000), end / 2, end - 10, end + 100, -500};
    for (int32_t t : targets) {
      src.Seek(t);
      ReadSome(src, buf, 3);
    }
  }
  close(fd);
  return 0;
}
