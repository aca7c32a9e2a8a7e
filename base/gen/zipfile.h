#pragma once
// Unpacking zip archives, and the registry of sectioned text files ("dat"
// files of name=value lines) that saves every modified file at exit.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/mutex.h"
#include "base/gen/stringlong.h"

class LZipFile {
 public:
  char szText[3][260];
  char cSetting;
  bool bFlag;
  char szPath[260];
  char szFolder[260];
  LList<LStringListable> lists[4];

  LZipFile(const char* path, bool flag);
  void Clear();
  // Unpacks every entry into destination (created when missing), replacing
  // existing files. Refuses the whole archive, writing nothing, when an
  // entry's name would leave the destination (absolute, "..") or an entry is
  // a symbolic link. Files are written beside their target and renamed over
  // it; nothing becomes writable by group or others.
  bool ExtractAllFiles(const char* destination);
};

bool LZipFileExtractAllFiles(const char* archive, const char* destination);

struct LDatFileNativeItem : LListable<LDatFileNativeItem> {
  char szName[260];
  LStringLongTemplate<char> value;
  LDatFileNativeItem() { szName[0] = 0; }
};

struct LDatFileNativeSection : LListable<LDatFileNativeSection> {
  char szName[260];
  LList<LDatFileNativeItem> items;
  LDatFileNativeSection() { szName[0] = 0; }
};

struct LDatFileNativeFile : LListable<LDatFileNativeFile> {
  char szPath[260];
  mutable bool bModified = false;
  mutable int64_t tModified = 0;  // after the last save, seconds since 1970
  mutable uint32_t uSize = 0;     // after the last save; 0 for 4 GiB or more
  LList<LDatFileNativeSection> sections;

  LDatFileNativeFile() { szPath[0] = 0; }
  LDatFileNativeFile(const LDatFileNativeFile&) = delete;
  LDatFileNativeFile& operator=(const LDatFileNativeFile&) = delete;
  // Saves when modified.
  ~LDatFileNativeFile();
  // "[section]", then "name=value" lines, then an empty line, each ended by
  // CR LF and cut at 550 bytes. Written beside the file and renamed over it;
  // a file that cannot be written stays marked modified.
  void Save() const;
};

class LDatFileNativeSystem {
 public:
  LLockObject lock;
  LList<LDatFileNativeFile> files;

  LDatFileNativeSystem() = default;
  ~LDatFileNativeSystem();
};

extern LDatFileNativeSystem gDatFileNativeSystem;
