#pragma once
// Walking the entries of one folder, and the copy job that copies one file in
// pieces under a progress interface.
#include <dirent.h>

#include "base/gen/file.h"
#include "base/gen/process.h"

// Yields the entries of one folder that pass _Matches: by default no dot
// names, no "__MACOSX" folders, and only names that match the pattern.
//   for (it.Open(folder, "*"); it.IsOpen(); it.Next()) use(it.GetFileName());
class LFile::FolderIterator {
 public:
  DIR* pDir = nullptr;
  char szName[1024];  // the current entry's name, emptied before every step
  char szFolder[260];
  char szPattern[260];

  FolderIterator() { szName[0] = szFolder[0] = szPattern[0] = 0; }
  FolderIterator(const FolderIterator&) = delete;
  FolderIterator& operator=(const FolderIterator&) = delete;
  virtual ~FolderIterator() { Close(); }

  // Positioned on the first entry that passes; false when the folder is
  // missing, unreadable or has no such entry.
  bool Open(const char* folder, const char* pattern);
  // A folder: all its entries; an existing file: that file alone.
  bool Open(const char* path);
  bool Next();
  void Close();
  bool IsOpen() const { return pDir != nullptr; }
  const char* GetFileName() const { return szName; }
  // The folder joined with the current name; false when that does not fit
  // in 259 bytes (the caller must not use a cut path).
  bool GetFilePath(char* out) const;
  bool IsFolder() const;

 protected:
  virtual bool _Matches(const char* name) const;
};

// Yields every entry, "." and ".." and hidden names included.
class LFile::FolderIteratorAllFiles : public LFile::FolderIterator {
 public:
  FolderIteratorAllFiles() = default;
  explicit FolderIteratorAllFiles(const char* path) { Open(path); }
  ~FolderIteratorAllFiles() override = default;

  bool IsDotFolder() const;
  bool IsHiddenFolder() const;

 protected:
  bool _Matches(const char*) const override { return true; }
};

// True when no entry of the folder passes the default filter.
bool LFolderIsEmpty(const char* path);

// A new file in target's folder with a random hidden name, opened for
// writing with mode less the umask; its path goes to out (260 bytes). The
// descriptor (close-on-exec), or -1.
int LFileOpenTempBeside(const char* target, char* out, unsigned int mode);

// The copy job; both paths are the caller's.
struct LProcessCopyFile {
  const char* szSrc;
  const char* szDst;
};

// Copies in pieces of 32768 bytes into a temporary file beside the
// destination, renamed over it at the end: 0 done, 1 stopped, 2 failed. A
// stop or failure leaves the destination as it was.
LProcessResult Process(LProcessInterface& process, const LProcessCopyFile& job);
