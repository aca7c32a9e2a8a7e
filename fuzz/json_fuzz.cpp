// libFuzzer target: the tree reader and the path reader on any text, with
// look-ups; the first line of the input is a look-up path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.substr(0, strnlen(input.c_str(), input.size()));
  size_t lf = input.find('\n');
  std::string path = lf == std::string::npos ? "a" : input.substr(0, lf);
  std::string text = lf == std::string::npos ? input : input.substr(lf + 1);

  LProcessInterfaceVoid pi;
  LJSONDocument doc;
  if (doc.Read(pi, text.c_str()) == 0) {
    char out[260];
    doc.GetString(path.c_str(), out);
    if (strnlen(out, 260) > 259) __builtin_trap();
    doc.GetBool(path.c_str(), false);
    for (int i = 0; doc.GetChild(i); ++i) doc.GetChild(i)->GetChild(path.c_str());
  }

  LStringLongTemplate<char> t(text.c_str());
  LJSONreader simple(t);
  char out[260];
  simple.GetString(path.c_str(), "default", out);
  if (strnlen(out, 260) > 259) __builtin_trap();
  LStringLongTemplate<char> whole;
  simple.GetString(path.c_str(), "default", whole);
  return 0;
}
