#include "base/gen/genutils.h"
#include "base/gen/debug.h"
#include "base/gen/thread.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

int32_t gargc = 0;
char** gargv = nullptr;

bool LUnixAppInitCommon(int argc, char** argv) {
  LDebugThreadDataStartThread("MAIN");
  // The crash handlers need the report path, which comes from the environment.
  LExceptionHandlerInstaller();
  // The file-creation mask stays as the user set it: files are created 0666 and
  // folders 0777 less the umask, so nothing becomes writable by others.
  LUnixAppCopyCommandLineArguments(argc, argv);
  LGetLocale(LC_ALL);
  LSetMaximumNumberOfOpenFiles();
  return true;
}

void LUnixAppCopyCommandLineArguments(int argc, char** argv) {
  // Kept for the whole run, never freed.
  gargc = 0;
  gargv = new char*[argc > 0 ? argc + 1 : 1];
  for (int i = 0; i < argc; ++i) {
    if (i == 1 && strncmp(argv[i], "-psn", 4) == 0) continue;
    gargv[gargc++] = argv[i];
  }
  gargv[gargc] = nullptr;
}

void LMacDestroyCommon() {}

namespace {
bool bLocaleInited = false;
const char* szLocale = nullptr;
}  // namespace

const char* LGetLocale(int category) {
  if (bLocaleInited) return szLocale;
  bLocaleInited = true;
  char identifier[6];
  LGetUserLocaleIdentifier(identifier);
  szLocale = LApplyLocaleIdentifier(identifier, category);
  return szLocale;
}

const char* LApplyLocaleIdentifier(const char* identifier, int category) {
  if (!setlocale(LC_ALL, identifier) && identifier[0]) {
    // Linux names the UTF-8 variant of a locale with its codeset.
    char name[16];
    strcpy(name, identifier);
    strcat(name, ".UTF-8");
    setlocale(LC_ALL, name);
  }
  return setlocale(category, nullptr);
}

int LSetMaximumNumberOfOpenFiles() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // Raise only: a larger limit set by the user stays.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= 4096) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return 0;
  limit.rlim_cur = 4096;
  return setrlimit(RLIMIT_NOFILE, &limit);
}

bool LIsUserRoot() {
  if (getuid() == 0) return true;
  const char* user = getenv("USER");
  return strcmp(user ? user : "", "root") == 0;
}

uint32_t LMemoryGetFreeHeapSize() {
  rlimit limit;
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= 4294967295u)
    return 4294967295u;
  return static_cast<uint32_t>(limit.rlim_cur);
}

void randomize() {
  srand(LGetTickCountMS());
  srand(static_cast<unsigned int>(time(nullptr)) ^ static_cast<unsigned int>(rand()));
}

void LMemoryPrefault(void* data, size_t size) {
  if (!data || size == 0) return;
  auto* begin = static_cast<unsigned char*>(data);
  unsigned char* end = begin + size;
#ifdef MADV_POPULATE_WRITE
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize > 0) {
    const uintptr_t page = static_cast<uintptr_t>(pageSize);
    auto* first = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1));
    auto* last = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(end) & ~(page - 1));
    if (first < last && madvise(first, static_cast<size_t>(last - first), MADV_POPULATE_WRITE) == 0) {
      // The parts of the first and last pages.
      memset(begin, 0, static_cast<size_t>(first - begin));
      memset(last, 0, static_cast<size_t>(end - last));
      return;
    }
  }
#endif
  memset(begin, 0, size);
}
