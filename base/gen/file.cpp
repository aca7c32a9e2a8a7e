/*
 * Splits and joins path strings, cleans and matches file names, and formats byte counts, working
 * on text alone without touching the file system. Results go into buffers the caller supplies. The
 * path functions share one length limit and shorten what does not fit instead of reporting it. No
 * state is kept between calls, so they can be used in any order.
 */
#include "base/gen/file.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "base/gen/utf8cut.h"

namespace {

constexpr uint32_t kPathMax = 259;

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Length of text cut to at most max bytes at a character boundary.
uint32_t CutLength(const char* text, uint32_t max) {
  // Looking one byte past max is enough to learn that the text is too long, so a very long string
  // is not scanned to its end.
  return LUTF8CutLength(text, static_cast<uint32_t>(strnlen(text, max + 1)), max);
}

}  // namespace

// out may be the same buffer as folder, but not as name or ext: the folder is written first and
// would overwrite them.
void LFile::_MakeFilePath(char* out, const char* folder, const char* name, const char* ext) {
  // One byte is held back for the separator that may follow.
  uint32_t len = CutLength(folder, kPathMax - 1);
  if (out != folder) memmove(out, folder, len);
  if (len > 0 && !IsSeparator(out[len - 1])) out[len++] = '/';
  out[len] = 0;
  // Name and extension share what is left; a cut never splits a character.
  uint32_t nameLen = static_cast<uint32_t>(strlen(name));
  uint32_t room = kPathMax - len;
  uint32_t take = LUTF8CutLength(name, nameLen, room);
  memmove(out + len, name, take);
  len += take;
  // A name that had to be cut gets no extension, not even a part of one.
  if (take == nameLen) {
    uint32_t extTake = LUTF8CutLength(ext, static_cast<uint32_t>(strlen(ext)), kPathMax - len);
    memmove(out + len, ext, extTake);
    len += extTake;
  }
  out[len] = 0;
}

void LFile::_GetFolderFromPath(char* out, const char* path) {
  uint32_t len = CutLength(path, kPathMax);
  uint32_t last = 0;
  for (uint32_t i = 0; i < len; ++i)
    if (IsSeparator(path[i])) last = i;
  // Index 0 means either no separator or one at the very start: "/a" gives "/", while "a" gives an
  // empty folder.
  if (last == 0) {
    bool root = path[0] == '/';
    if (root) out[0] = '/';
    out[root ? 1 : 0] = 0;
    return;
  }
  memmove(out, path, last);
  out[last] = 0;
}

void LFile::_GetFileFromPath(char* out, const char* path) {
  const char* file = path;
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p)) file = p + 1;
  LStringCopyCut(out, file, kPathMax + 1);
}

void LFile::_GetFileNameFromPath(char* out, const char* path) {
  char file[kPathMax + 1];
  _GetFileFromPath(file, path);
  char* dot = strrchr(file, '.');
  // A dot in first place belongs to the name: ".profile" stays whole, while "a.tar.gz" becomes
  // "a.tar".
  if (dot && dot != file) *dot = 0;
  strcpy(out, file);
}

// The result includes the dot. Each separator clears the dot found so far, so "a.b/c" gives an
// empty extension.
void LFile::_GetFileExtensionFromPath(char* out, const char* path) {
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    if (IsSeparator(*p))
      dot = nullptr;
    else if (*p == '.')
      dot = p;
  }
  if (!dot) {
    out[0] = 0;
    return;
  }
  LStringCopyCut(out, dot, kPathMax + 1);
}

void LFile::_ApplyNewFileExtension(char* out, const char* path, const char* ext) {
  uint32_t len = CutLength(path, kPathMax);
  int64_t dot = -1;
  for (uint32_t i = 0; i < len; ++i) {
    if (IsSeparator(path[i]))
      dot = -1;
    else if (path[i] == '.')
      dot = i;
  }
  if (out != path) memmove(out, path, len);
  // ext brings its own dot: "a.txt" with ".bak" is cut at 1 and becomes "a.bak"; without a dot in
  // the file name, ext is appended.
  uint32_t at = dot > 0 ? static_cast<uint32_t>(dot) : len;
  uint32_t take = LUTF8CutLength(ext, static_cast<uint32_t>(strlen(ext)), kPathMax - at);
  memmove(out + at, ext, take);
  out[at + take] = 0;
}

bool LFile::PreprocessName(const char* name, char* out) {
  uint32_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    if (*p < 32 || strchr("\"*/:<>?\\|", *p)) continue;
    if (n == kPathMax) {
      // Full: a character split by the limit is dropped whole.
      if ((*p & 0xC0) == 0x80) {
        while (n > 0 && (static_cast<unsigned char>(out[n - 1]) & 0xC0) == 0x80) --n;
        // After 258 ASCII bytes, the first byte of a two-byte character fills the last place; it
        // is removed here and n ends at 258.
        if (n > 0 && static_cast<unsigned char>(out[n - 1]) >= 0xC0) --n;
      }
      break;
    }
    out[n++] = static_cast<char>(*p);
  }
  out[n] = 0;
  return n > 0;
}

namespace {

bool Match(const char* p, const char* c) {
  for (;;) {
    if (*p == 0) return *c == 0;
    // With the name used up, only stars may remain in the pattern, since they alone match nothing.
    if (*c == 0) {
      while (*p == '*') ++p;
      return *p == 0;
    }
    if (*p == *c || *p == '?') {
      ++p;
      ++c;
      continue;
    }
    if (*p != '*') return false;
    if (p[1] == 0) return true;
    // Tries the rest of the pattern at each remaining position: for "*.txt" and "a.b.txt", ".txt"
    // fails at 0, 1 and 2 and matches at 3.
    for (; *c; ++c)
      if (Match(p + 1, c)) return true;
    return false;
  }
}

}  // namespace

bool LFile::IsMatch(const char* pattern, const char* name) { return Match(pattern, name); }

bool LFile::IsMatchInsensitive(const char* pattern, const char* name) {
  char p[kPathMax + 1], n[kPathMax + 1];
  LStringCopyCut(p, pattern, sizeof p);
  LStringCopyCut(n, name, sizeof n);
  // The cast matters because tolower is undefined for negative char values, which UTF-8 bytes
  // above 127 can be.
  for (char* s = p; *s; ++s) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
  for (char* s = n; *s; ++s) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
  return Match(p, n);
}

void LFile::GetSizeFormattedBytes(uint64_t n, char* out) {
  // The shifts round down: 2047 gives "1 KB", and one byte less than 1 MB gives "1023 KB".
  if (n >= (uint64_t{1} << 40))
    snprintf(out, 32, "%" PRIu64 " TB", n >> 40);
  else if (n >= (uint64_t{1} << 30))
    snprintf(out, 32, "%" PRIu64 " GB", n >> 30);
  else if (n >= (uint64_t{1} << 20))
    snprintf(out, 32, "%" PRIu64 " MB", n >> 20);
  else if (n >= 1024)
    snprintf(out, 32, "%" PRIu64 " KB", n >> 10);
  else
    snprintf(out, 32, "%" PRIu64 " Bytes", n);
}
