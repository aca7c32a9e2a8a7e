// libFuzzer target: the sign-in page's title and address readers and the
// upload address in a reply's headers, on any text.
#include <cstddef>
#include <cstdint>
#include <strings.h>

#include <cstring>
#include <string>

#include "net/facebook.h"
#include "net/youtube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, strnlen(text.c_str(), text.size()));
  char code[260];
  if (LGoogleAuthCodeFromTitle(text.c_str(), code) == 1 && (strnlen(code, 260) > 259 || !code[0])) __builtin_trap();
  char token[260];
  LFacebookTokenFromAddress(text.c_str(), "https://w/connect/login_success.html", token);
  if (strnlen(token, 260) > 259) __builtin_trap();
  std::string location;
  if (LYouTubeFindLocation(text.c_str(), location) && strncasecmp(location.c_str(), "https://", 8) != 0)
    __builtin_trap();
  return 0;
}
