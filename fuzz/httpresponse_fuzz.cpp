// libFuzzer target: the HTTP response reader over bytes from memory, handed
// out in pieces whose size the first byte chooses.
#include <cstddef>
#include <cstdint>

#include "net/httpsrequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  LMemoryByteReader bytes(data + 1, size - 1, data[0] % 64 + 1);
  LHTTPResponseReader response(bytes, 1000);
  LProcessInterfaceVoid pi;
  if (response.ReadStatusAndHeaders(pi) != 0) return 0;
  LStringLongTemplate<char> body;
  response.ReadBody(pi, body);
  if (body.length > LHTTPResponseReader::kMaxBody) __builtin_trap();
  return 0;
}
