#pragma once
// The recordings log as the finder sees it: loaded once, looked up through an
// index by file name and creation time, edited in memory, and written back at
// close by re-reading the file, applying the finder's own removals and
// additions, and renaming a finished temporary file over it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/gen/xml.h"

class LRecordingsLog {
 public:
  struct Entry {
    std::string device, duration;
  };

  // path: the log file (260 bytes at most).
  explicit LRecordingsLog(char const* path);
  LRecordingsLog(LRecordingsLog const&) = delete;
  LRecordingsLog& operator=(LRecordingsLog const&) = delete;

  // False (and unusable) when the file cannot be read without an error.
  bool Load();
  bool IsUsable() const { return bUsable; }
  bool IsModified() const { return !edits.empty(); }

  // The first entry whose "FileName" and "FileTime" equal the texts exactly;
  // null when none (entries lacking either never match).
  Entry const* Find(char const* fileName, char const* fileTime) const;
  // Removes the first entry whose "FileName" equals the path; true when one was.
  bool RemoveFirst(char const* fileName);
  void Append(char const* fileName, char const* fileTime, char const* device, char const* duration);

  // Writes the edits back; nothing to do, or an unusable log, answers true
  // without writing. The file as it is now is the base, so entries appended
  // meanwhile stay; a log that is gone or unreadable now is left alone (false).
  bool Save() const;

  char szPath[260];

 private:
  struct Edit {
    bool bAdd;
    std::string fileName, fileTime, device, duration;
  };
  static bool RemoveFirstIn(LXMLDocument& document, char const* fileName);
  static void AppendTo(LXMLDocument& document, Edit const& edit);
  void BuildIndex();

  LXMLDocument document;
  bool bUsable = false;
  std::vector<Edit> edits;
  std::unordered_map<std::string, Entry> index;
};

// A log that exists but cannot be read is set aside, renamed
// "recordings-YYYY-MM-DD-HHMMSS.log" (local time) in its folder, so that the
// next entry starts a new one. asidePath (260 bytes) gets the new name. True
// when the log was set aside; a missing or readable log is left alone.
bool LRecordingsLogSetAsideIfDamaged(char const* path, char* asidePath);

// The finder's helpers that need no window.
// Three-way comparison of two "Size" cells ("%u %c"); false when either does
// not read so (the caller then compares the texts).
bool LFindCompareSizes(char const* a, char const* b, int& result);
// Cleans a new name for a rename: blanks trimmed, rejected characters removed,
// cut when longer than 100 characters so that folder, name and extension fit
// in 255 bytes, at least one character kept and ending on a whole UTF-8
// character. out: 260 bytes. 0 good, 1 the same as old (any case), 2 empty.
int LFindCleanNewName(char const* typed, char const* oldName, char const* folder, char const* extension, char* out);
// True for a name the finder lists as a video (a writable video format).
bool LFindIsVideoName(char const* name);
