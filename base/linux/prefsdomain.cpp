/*
 * Keeps key=value settings in a text file that several processes may share. Reads go through
 * Current, which answers either the changes held back after a failed write or a cache that Refresh
 * keeps in step with the file. Changes go through Edit, which takes a lock file, refreshes,
 * applies the change to a copy and has WriteFile replace the file whole. Parse and Format mirror
 * each other, so an escape added to one needs the other. The mutex guards the cache and the
 * held-back entries; Refresh and Current expect their caller to hold it.
 */
#include "base/gen/prefsdomain.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/gen/debuglog.h"
#include "base/gen/file.h"

namespace {

// How long an edit waits for the lock file before it counts the settings as not writable.
constexpr uint32_t kLockWaitMs = 10000;

// One number for comparing file times exactly: 2 s and 5 ns become 2000000005.
int64_t TimeNs(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// write may take only a part, so the loop goes on with the rest and repeats an interrupted call.
// An answer of 0 counts as failure, or the loop might never end.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Fails as soon as the text would pass limit; a file of exactly limit bytes is still accepted.
// After a failure out may hold the part read so far.
bool ReadAll(int fd, std::string& out, uint64_t limit) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (out.size() + size_t(r) > limit) return false;
    out.append(buf, size_t(r));
  }
}

// Keeps each entry on one line with one bare '=' in it. Other control bytes become two hex digits,
// so 0x1B is written as \x1B; bytes from 0x80 up pass unchanged, which leaves UTF-8 text readable.
void AppendEscaped(std::string& out, const std::string& s, bool isKey) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '=': out += "\\="; break;
      default:
        // A leading '#' would read as a comment line.
        if (isKey && i == 0 && c == '#') {
          out += "\\#";
        } else if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Unescapes line[from, to) into out; stops at an unescaped '=' when stopAtEquals.
// Answers the position it stopped at.
size_t Unescape(const char* line, size_t from, size_t to, bool stopAtEquals, std::string& out) {
  // With stopAtEquals, a\=b=c puts a=b into out and stops at position 4, the bare '='.
  size_t i = from;
  while (i < to) {
    char c = line[i];
    if (c == '=' && stopAtEquals) return i;
    if (c != '\\') {
      if (c != 0) out += c;  // a stray NUL byte is dropped
      ++i;
      continue;
    }
    if (i + 1 >= to) return to;  // a lone backslash at the end is dropped
    char e = line[i + 1];
    i += 2;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        // Both digits must lie before the end of the range. Digits 1B give 1 * 16 + 11 = 27;
        // without two good digits only the \x is lost, so \xG1 reads as G1.
        int h = i < to ? HexValue(line[i]) : -1;
        int l = i + 1 < to ? HexValue(line[i + 1]) : -1;
        if (h >= 0 && l >= 0) {
          // \x00 adds nothing, just like a raw NUL: Get hands values on as C strings, which would
          // end there.
          if (h || l) out += char(h * 16 + l);
          i += 2;
        }
        break;
      }
      case 0: break;
      default: out += e;  // \\ \= \# and anything unknown stand for themselves
    }
  }
  return i;
}

}  // namespace

LPrefsDomain::LPrefsDomain(const char* fileName, bool privateFile)
    : sFileName(fileName), bPrivate(privateFile) {}

std::string LPrefsDomain::GetPath() const {
  char folder[260];
  LFile::GetUserPreferencesFolder(folder);
  char path[260];
  LFile::_MakeFilePath(path, folder, sFileName.c_str());
  return path;
}

// Each key comes out once, at the place of its first line: a=1, b=2, a=3 gives a=3, b=2. Spaces
// around '=' are kept as part of the key or value.
void LPrefsDomain::Parse(const char* text, size_t n, Entries& out) {
  out.clear();
  std::unordered_map<std::string, size_t> seen;
  size_t pos = 0;
  while (pos < n) {
    size_t end = pos;
    while (end < n && text[end] != '\n') ++end;
    size_t lineEnd = end;
    // Accepts CRLF line ends; a carriage return that belongs to a value is written as \r and is
    // not touched here.
    if (lineEnd > pos && text[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd > pos && text[pos] != '#') {
      std::string key, value;
      size_t eq = Unescape(text, pos, lineEnd, true, key);
      // A line without '=' is not a setting.
      if (eq < lineEnd && text[eq] == '=') {
        Unescape(text, eq + 1, lineEnd, false, value);
        auto it = seen.find(key);
        if (it != seen.end()) {
          out[it->second].second = std::move(value);  // the last one wins
        } else {
          // Must come before the move below, which empties key; out.size() is the position the new
          // entry is about to get.
          seen.emplace(key, out.size());
          out.emplace_back(std::move(key), std::move(value));
        }
      }
    }
    pos = end + 1;
  }
}

void LPrefsDomain::Format(const Entries& entries, std::string& out) {
  out = "# Settings: one key=value a line; \\\\, \\n, \\r, \\= and \\xHH are escapes.\n";
  for (const auto& e : entries) {
    AppendEscaped(out, e.first, true);
    out += '=';
    AppendEscaped(out, e.second, false);
    out += '\n';
  }
}

// The index holds positions in entries, so the two must change together or Get would answer
// another key's value.
void LPrefsDomain::SetCache(Entries&& e) {
  entries = std::move(e);
  index.clear();
  for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first, i);
}

// True means that entries and index match the file, with a missing file counting as an empty one.
// After false the cache is invalid and must not be used.
bool LPrefsDomain::Refresh(const std::string& path) {
  if (path != sCachedPath) {
    bCacheValid = false;
    sCachedPath = path;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      bCacheValid = false;
      return false;
    }
    // Repeated reads of a missing file keep the empty cache instead of building it anew.
    if (!bCacheValid || !bFileMissing) {
      SetCache(Entries());
      bFileMissing = true;
      bCacheValid = true;
    }
    return true;
  }
  Identity id{st.st_dev, st.st_ino, st.st_size, TimeNs(st.st_mtim), TimeNs(st.st_ctim)};
  // A file replaced by rename normally has another inode, and one changed in place another time or
  // size, so an equal identity spares the read and the parse.
  if (bCacheValid && !bFileMissing && id == cachedId) return true;

  // The file is only ever replaced whole, so a plain read sees one version;
  // its identity is taken from the open descriptor.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) {
    bCacheValid = false;
    // The file went away between stat and open; starting over lets the missing-file branch above
    // handle it.
    return errno == ENOENT ? Refresh(path) : false;
  }
  std::string text;
  // The size check turns down a large file before reading; ReadAll checks again because the file
  // may grow meanwhile.
  bool ok = fstat(fd, &st) == 0 && uint64_t(st.st_size) <= kLPrefsDomainMaxFileSize &&
            ReadAll(fd, text, kLPrefsDomainMaxFileSize);
  close(fd);
  if (!ok) {
    bCacheValid = false;
    return false;
  }
  Entries parsed;
  Parse(text.data(), text.size(), parsed);
  SetCache(std::move(parsed));
  cachedId = Identity{st.st_dev, st.st_ino, st.st_size, TimeNs(st.st_mtim), TimeNs(st.st_ctim)};
  bFileMissing = false;
  bCacheValid = true;
  return true;
}

// Held-back changes come first, without a look at the disk, so the program sees its own settings
// after a failed write. Null means that the file could not be read.
const LPrefsDomain::Entries* LPrefsDomain::Current() {
  if (bPending) return &pendingEntries;
  return Refresh(GetPath()) ? &entries : nullptr;
}

bool LPrefsDomain::Get(const char* key, LStringLongTemplate<char>& out) {
  std::lock_guard<std::mutex> lock(mutex);
  const Entries* e = Current();
  if (!e) return false;
  // The index describes only the cached entries; the held-back ones are searched one by one.
  if (e == &entries) {
    auto it = index.find(key);
    if (it == index.end()) return false;
    out = entries[it->second].second.c_str();
    return true;
  }
  for (const auto& kv : *e) {
    if (kv.first == key) {
      out = kv.second.c_str();
      return true;
    }
  }
  return false;
}

bool LPrefsDomain::Has(const char* key) {
  std::lock_guard<std::mutex> lock(mutex);
  const Entries* e = Current();
  if (!e) return false;
  if (e == &entries) return index.count(key) != 0;
  for (const auto& kv : *e)
    if (kv.first == key) return true;
  return false;
}

void LPrefsDomain::CopyKeyList(std::vector<std::string>& out) {
  std::lock_guard<std::mutex> lock(mutex);
  out.clear();
  const Entries* e = Current();
  if (!e) return;
  for (const auto& kv : *e) out.push_back(kv.first);
}

// Writes a temporary file beside the target and renames it over the old one, so readers see either
// the old or the new text. It must be in the same folder, as rename does not cross file systems.
bool LPrefsDomain::WriteFile(const std::string& path, const Entries& e) {
  std::string text;
  Format(e, text);
  static std::atomic<uint32_t> counter{0};
  std::string temp;
  int fd = -1;
  // Only a name already taken leads to another try. Process 42 with counter 0 at 1234 ns would use
  // the ending .42.0.1234.tmp.
  for (int attempt = 0; attempt < 100 && fd == -1; ++attempt) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".%d.%u.%ld.tmp", int(getpid()), counter++, long(now.tv_nsec));
    temp = path + suffix;
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bPrivate ? 0600 : 0666);
    if (fd == -1 && errno != EEXIST) return false;
  }
  if (fd == -1) return false;
  // The mode given to open is cut by the umask; this sets the exact bits.
  if (bPrivate) fchmod(fd, 0600);
  // The data must be on disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  bool ok = WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  // close stands first so that it runs even when the write failed; its own failure counts too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  char folder[260];
  LFile::_GetFolderFromPath(folder, path.c_str());
  int dfd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd != -1) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// The callback changes the list it is given and answers whether anything changed. The result is
// true only when the file is in step with the list, so a change that is merely held back answers
// false.
bool LPrefsDomain::Edit(const std::function<bool(Entries&)>& edit) {
  std::lock_guard<std::mutex> lock(mutex);
  std::string path = GetPath();
  char folder[260];
  LFile::_GetFolderFromPath(folder, path.c_str());
  mkdir(folder, 0700);
  // The lock has a file of its own because the settings file is replaced by each write: a lock on
  // it would stay with the old inode.
  std::string lockPath = path + ".lock";
  LReadWriteFile lockFile;
  // Without the lock another writer's change could be lost, and an unreadable
  // file would be replaced by what this process knows: the file is left alone.
  bool writable = lockFile.Open(lockPath.c_str(), kLockWaitMs) && Refresh(path);
  // After a failed write this process goes on from its own changes.
  Entries copy = bPending ? pendingEntries : entries;
  // With nothing changed the file is not rewritten, unless earlier changes are still held back:
  // then any edit, even an empty one, tries again to write them.
  if (!edit(copy) && !bPending) return writable;
  int error = 0;
  if (writable) {
    if (WriteFile(path, copy)) {
      bPending = false;
      bFailureLogged = false;
      pendingEntries.clear();
      bCacheValid = false;  // read back by identity at the next access
      return Refresh(path);
    }
    error = errno;
  } else {
    error = errno;
  }
  // The change is kept for the rest of the run; the failure is logged once.
  pendingEntries = std::move(copy);
  bPending = true;
  if (!bFailureLogged) {
    bFailureLogged = true;
    LDebugLog(LDEBUGLOG_ERROR, "Settings file %s cannot be written (%s); changes are kept until the program ends",
              path.c_str(), error ? strerror(error) : "unreadable");
  }
  return false;
}

// An equal value counts as no change and causes no write. A changed key keeps its place in the
// file, a new one goes to the end.
bool LPrefsDomain::Set(const char* key, const char* value) {
  return Edit([&](Entries& e) {
    for (auto& kv : e) {
      if (kv.first == key) {
        if (kv.second == value) return false;
        kv.second = value;
        return true;
      }
    }
    e.emplace_back(key, value);
    return true;
  });
}

// Removing a key that does not exist is no failure: the answer then depends on whether the file
// could be locked and read.
bool LPrefsDomain::Remove(const char* key) {
  return Edit([&](Entries& e) {
    for (auto it = e.begin(); it != e.end(); ++it) {
      if (it->first == key) {
        e.erase(it);
        return true;
      }
    }
    return false;
  });
}

// Compares without regard to case, unlike Set and Remove: the prefix win also removes Window. An
// empty prefix matches every key.
bool LPrefsDomain::RemovePrefix(const char* prefix) {
  size_t n = strlen(prefix);
  return Edit([&](Entries& e) {
    size_t before = e.size();
    std::erase_if(e, [&](const auto& kv) { return strncasecmp(kv.first.c_str(), prefix, n) == 0; });
    return e.size() != before;
  });
}
