// A stand-in for the client library that records what the binding hands it.
// Built once whole and once without XPCClientResume and what follows it.
#include <cstring>
#include <string>
#include <vector>

#include "helpers/xpcbase.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::vector<std::string> gKeys;
int gConnects = 0;
}  // namespace

FAKE_EXPORT bool XPCClientConnect(LXPCClient*, const char*, unsigned long, bool) { return ++gConnects > 0; }
FAKE_EXPORT void XPCClientDisconnect(LXPCClient*, const char*, unsigned long) {}
FAKE_EXPORT void XPCClientSuspend(LXPCClient*, const char*, unsigned long) {}
#ifndef FAKE_WITHOUT_RESUME
FAKE_EXPORT void XPCClientResume(LXPCClient*, const char*, unsigned long) {}
FAKE_EXPORT void XPCClientSendMessage(LXPCClient*, const char*, unsigned long, const LXPCData* items,
                                      unsigned long count, bool) {
  gKeys.clear();
  for (unsigned long i = 0; i < count; ++i) gKeys.emplace_back(items[i].key);
}
FAKE_EXPORT void XPCClientAddKey(LXPCClient*, const char*, LXPCDataType) {}
#endif

// The keys of the last message, joined by blanks.
FAKE_EXPORT void FakeLastKeys(char* out, unsigned long size) {
  std::string all;
  for (const std::string& k : gKeys) all += (all.empty() ? "" : " ") + k;
  strncpy(out, all.c_str(), size - 1);
  out[size - 1] = 0;
}
