// libFuzzer target: the URL helpers of the network library; the input is a
// URL, a line feed, and a redirection's location.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/httpurl.h"
#include "net/ipsocket.h"

namespace {
// max is the buffer's size less one: strnlen looks at max + 1 bytes at most, so a 260-byte buffer
// with no terminator gives 260 > 259 and traps without a read past its end.
void Check(const char* text, size_t max) {
  if (strnlen(text, max + 1) > max) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, strnlen(input.c_str(), input.size()));
  size_t lf = input.find('\n');
  // With no line feed lf is npos, so the whole input is the URL and the location is empty.
  std::string url = input.substr(0, lf), location = lf == std::string::npos ? "" : input.substr(lf + 1);
  char host[260], path[1024], protocol[260], path2[260], port[260], parent[260], bare[260];
  ProcessHTTPSplitHost(url.c_str(), host, path, sizeof path);
  Check(host, 259);
  Check(path, 1023);
  if (path[0] && path[0] != '/') __builtin_trap();
  uint16_t p = SplitPortFromAddr(host, bare, 80);
  Check(bare, 259);
  // A host without a colon must give back the 80 passed in; with one, any port is accepted.
  if (strchr(bare, ':') || (strchr(host, ':') == nullptr && p != 80)) __builtin_trap();
  // This reuses host, so the checks that compare it with bare and p come first.
  ProcessHTTPSplitURL(url.c_str(), protocol, host, path2, port);
  Check(protocol, 259);
  Check(host, 259);
  Check(path2, 259);
  Check(port, 259);
  LHTTPGetURLParent(parent, url.c_str());
  Check(parent, 259);
  LHTTPGetReturnCode(url.c_str());
  LURLGetProtocol(protocol, url.c_str());
  Check(protocol, 259);
  LURLGetHost(host, url.c_str());
  Check(host, 259);
  LURLIsValid(url.c_str());
  LStringLongTemplate<char> out;
  LHTTPResolveRedirection(out, url.c_str(), location.c_str());
  return 0;
}
