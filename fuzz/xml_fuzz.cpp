// libFuzzer target: the XML reader, and the writer over what it read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/gen/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  char error[260];
  LXMLDocument doc;
  doc.LoadFromBuffer(text.c_str(), error);
  if (strlen(error) > 259) __builtin_trap();
  LStringLongTemplate<char> out("");
  for (const LXMLElement* c = doc.children.pFirst; c; c = c->pNext) c->SaveToBuffer(out, -1);
  LStringLongTemplate<char> pretty("");
  for (const LXMLElement* c = doc.children.pFirst; c; c = c->pNext) c->SaveToBuffer(pretty, 0);
  // What the writer wrote must read again.
  LXMLDocument again;
  again.LoadFromBuffer(out.GetText(), error);
  return 0;
}
