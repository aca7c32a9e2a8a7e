#pragma once
// A preference domain: one text file of key=value lines under the user's
// configuration folder. Every change rewrites the whole file into a temporary
// file in the same folder and renames it over the old one, under an advisory
// lock on a lock file beside it, so a crash leaves the old or the new file.
// Reads go through a parsed copy that is dropped whenever the file's identity
// (device, inode, size, times) changes, so other processes' writes are seen.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/gen/stringlong.h"

class LPrefsDomain {
 public:
  typedef std::vector<std::pair<std::string, std::string>> Entries;

  // fileName is taken inside $XDG_CONFIG_HOME; a private file is readable by
  // its owner only (0600).
  LPrefsDomain(const char* fileName, bool privateFile);
  LPrefsDomain(const LPrefsDomain&) = delete;
  LPrefsDomain& operator=(const LPrefsDomain&) = delete;

  // True when the key has a value (an empty one counts).
  bool Get(const char* key, LStringLongTemplate<char>& out);
  bool Has(const char* key);
  // The keys in file order.
  void CopyKeyList(std::vector<std::string>& out);

  // Each answers whether the file was written (or needed no change). A change
  // that cannot be written is still seen by this process's reads until the
  // program ends or a later write succeeds; the first such failure is logged.
  bool Set(const char* key, const char* value);
  bool Remove(const char* key);
  // Removes every key that begins with prefix, compared without regard to case.
  bool RemovePrefix(const char* prefix);
  // Runs edit over the current entries under the lock; edit answers whether
  // it changed anything, and only then is the file rewritten.
  bool Edit(const std::function<bool(Entries&)>& edit);

  // The file's full path for the current environment.
  std::string GetPath() const;

  // Parsing and writing of the file's text, open for tests and fuzzing.
  static void Parse(const char* text, size_t n, Entries& out);
  static void Format(const Entries& entries, std::string& out);

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const Identity&) const = default;
  };

  // Brings the cache up to the file on disk. False when the file exists but
  // cannot be read: writers then refuse, so nothing is lost.
  bool Refresh(const std::string& path);
  bool WriteFile(const std::string& path, const Entries& entries);
  void SetCache(Entries&& entries);
  // What reads see: the changes kept after a failed write, else the file.
  const Entries* Current();

  std::string sFileName;
  bool bPrivate;
  std::mutex mutex;
  std::string sCachedPath;
  bool bCacheValid = false;
  bool bFileMissing = true;
  Identity cachedId;
  Entries entries;
  std::unordered_map<std::string, size_t> index;
  bool bPending = false;
  bool bFailureLogged = false;
  Entries pendingEntries;
};

// Largest domain file read; a bigger one is left alone and treated as unreadable.
constexpr uint64_t kLPrefsDomainMaxFileSize = 64u << 20;
