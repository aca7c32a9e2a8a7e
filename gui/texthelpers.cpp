/*
 * Turns mnemonic texts into display texts by copying them byte by byte without their single
 * ampersands, and asks the file manager to show a path. For a folder an entry inside it is tried
 * first, with the folder's own path as the fallback.
 */
#include "gui/texthelpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/linux/reveal.h"

void LStripAmpersand(char* dst, char const* src) {
  if (!src) {
    dst[0] = 0;
    return;
  }
  while (*src) {
    // A single '&' is dropped and the loop looks again at what follows. Of "&&" the second is
    // copied, so "Save && E&xit" becomes "Save & Exit".
    if (*src == '&') {
      ++src;
      if (*src != '&') continue;
    }
    *dst++ = *src++;
  }
  *dst = 0;
}

void LPrepareForDisplay(char* dst, char const* src) { LStripAmpersand(dst, src); }

void LPrepareForMenuItem(char* dst, char const* src) {
  size_t n = 0;
  for (char const* p = src; p && *p && *p != '\t' && n < 259; ++p) {
    if (*p == '&') {
      if (p[1] != '&') continue;
      ++p;
    }
    dst[n++] = *p;
  }
  dst[n] = 0;
}

namespace {

// The first entry of the folder, in listing order, that is neither a folder
// nor a link; false when there is none.
bool FirstPlainEntry(char const* folder, char* out, size_t size) {
  DIR* d = opendir(folder);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    const int n = snprintf(out, size, "%s/%s", folder, e->d_name);
    // A path that did not fit is skipped, since a cut one could name another entry.
    if (n < 0 || static_cast<size_t>(n) >= size) continue;
    struct stat st;
    if (lstat(out, &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    found = true;
    break;
  }
  closedir(d);
  return found;
}

}  // namespace

void LRevealInFinder(char const* path) {
  if (!path || !path[0]) return;
  struct stat st;
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    char entry[PATH_MAX];
    if (FirstPlainEntry(path, entry, sizeof entry) && LRevealItemInFileManager(entry)) return;
  }
  LRevealItemInFileManager(path);
}
