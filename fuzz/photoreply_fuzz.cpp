// libFuzzer target: the photo service's reply reader on any text; the first
// line of the input is the element looked for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/flickr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, strnlen(input.c_str(), input.size()));
  size_t lf = input.find('\n');
  std::string element = lf == std::string::npos ? "frob" : input.substr(0, lf);
  std::string text = lf == std::string::npos ? input : input.substr(lf + 1);
  char out[260];
  int code = 0;
  LFlickrClient::GetValueFromXMLString(text.c_str(), element.c_str(), out, code);
  if (strnlen(out, 260) > 259) __builtin_trap();
  LFlickrClient::GetErrorMessage(code);
  return 0;
}
