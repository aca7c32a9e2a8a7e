/*
 * Answers questions about the machine and the user's environment: SSE support, locale and system
 * version. The CPU flags are filled by a global object's constructor during static initialisation,
 * while the locale is read anew on each call. The version is fixed, and the IsOS tests compare
 * against it through VersionTest.
 */
#include "base/gen/genutils.h"
#include "base/gen/utf8cut.h"

#include <cpuid.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

unsigned char gbOptCPUSupportSSE = 0;
unsigned char gbOptCPUSupportSSE2 = 0;

LOptCPU::LOptCPU() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // When leaf 1 is not available the call returns 0 and both flags keep their 0.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    gbOptCPUSupportSSE = (edx >> 25) & 1;
    gbOptCPUSupportSSE2 = (edx >> 26) & 1;
  }
}

LOptCPU gLOptCPU;

void LGetUserLocaleIdentifier(char (&identifier)[6]) {
  identifier[0] = 0;
  // The environment's locale, as setlocale would pick it; the identifier is its
  // language_TERRITORY part, without codeset or modifier.
  const char* env = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    env = getenv(name);
    // An empty variable counts as unset, so the next name is tried.
    if (env && *env) break;
    env = nullptr;
  }
  if (!env) return;
  char id[260];
  size_t n = strcspn(env, ".@");
  if (n >= sizeof id) n = sizeof id - 1;
  memcpy(id, env, n);
  id[n] = 0;
  // "de_DE.UTF-8" arrives as "de_DE", which with its terminator fills the six bytes exactly;
  // longer names are cut.
  LStringCopyCut(identifier, id, sizeof identifier);
}

// The reported system is 10.10.5, so every "this release or later" test up to
// 10.10 answers true.
void LGetOSVersion(unsigned char& major, unsigned char& minor) {
  major = 10;
  minor = 10;
}

void LGetOSVersion(unsigned char& major, unsigned char& minor, unsigned char& patch) {
  LGetOSVersion(major, minor);
  patch = 5;
}

bool LIsOSVersionAtLeast(unsigned char major, unsigned char minor, unsigned char wantMinor) {
  return major > 10 || (major == 10 && minor >= wantMinor);
}

namespace {
template <unsigned char WantMinor>
bool VersionTest() {
  // Each WantMinor has its own flag and answer.
  static std::once_flag once;
  static bool answer = false;
  std::call_once(once, [] {
    unsigned char major = 0, minor = 0;
    LGetOSVersion(major, minor);
    answer = LIsOSVersionAtLeast(major, minor, WantMinor);
  });
  return answer;
}
}  // namespace

bool IsOSMacLeopardOrLater() { return VersionTest<5>(); }
bool IsOSMacSnowLeopardOrLater() { return VersionTest<6>(); }
bool IsOSMacLionOrLater() { return VersionTest<7>(); }
bool IsOSMacMountainLionOrLater() { return VersionTest<8>(); }
bool IsOSMacMavericksOrLater() { return VersionTest<9>(); }
bool IsOSYosemiteOrLater() { return VersionTest<10>(); }
