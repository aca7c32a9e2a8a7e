#pragma once
// The file layer: path strings, wildcard matching, file tests and queries,
// the open modes with their advisory locks, the small file objects, and the
// special folders. Paths are UTF-8 in 260-byte buffers (at most 259 bytes);
// '/' and '\' both separate when a path is taken apart, '/' is inserted when
// one is built.
#include <cstdint>
#include <cstring>

// Timed advisory lock: tries flock(operation) with growing pauses for about ms
// milliseconds. operation carries LOCK_NB. True when the lock was obtained.
bool flocktimed(int fd, int operation, uint32_t ms);

struct OpaqueWindowPtr;

struct LBrowseFolderFlags {
  bool bMayCreateFolders = true;
};

class LFile {
 public:
  // Path strings; every out is a 260-byte buffer.
  static void _MakeFilePath(char* out, const char* folder, const char* name, const char* ext = "");
  static void _GetFolderFromPath(char* out, const char* path);
  static void _GetFileFromPath(char* out, const char* path);
  static void _GetFileNameFromPath(char* out, const char* path);
  static void _GetFileExtensionFromPath(char* out, const char* path);
  static void _ApplyNewFileExtension(char* out, const char* path, const char* ext);
  // Drops control bytes and "*/:<>?\| ; true when something is left.
  static bool PreprocessName(const char* name, char* out);
  static bool IsMatch(const char* pattern, const char* name);
  static bool IsMatchInsensitive(const char* pattern, const char* name);

  // Tests and queries.
  static bool TestFileExists(const char* path);
  static bool TestFolderExists(const char* path);
  static bool IsFile(const char* path);
  static bool IsFolder(const char* path);
  static bool TestFileReadOnly(const char* path);
  static bool TestFolderWritable(const char* folder);
  static bool IsSameFile(const char* a, const char* b);
  // True when another descriptor holds a lock that an exclusive lock would meet.
  static bool TestFileShareWriteBlocked(const char* path);
  static bool IsErrorAlreadyExists();
  static uint64_t GetFileSizeBytes64(const char* path);
  // Birth time where the file system keeps one, else the modification time.
  static bool GetFileCreateTime(int64_t& t, const char* path);
  static int64_t GetFileCreateTime(const char* path);
  static bool GetFileModifiedTime(int64_t& t, const char* path);
  static int64_t GetFileModifiedTime(const char* path);
  // The bytes an ordinary user may still write: blocks reserved for root are
  // not counted.
  static uint64_t GetDriveFreeSpace(const char* path);
  // "1 KB", "1023 Bytes"...; out holds at least 32 bytes.
  static void GetSizeFormattedBytes(uint64_t bytes, char* out);
  static bool LoadFile(const char* path, void* buffer, uint32_t n);
  // Creates a new empty file "0XXXXXX<ext>" in the folder; out is "" on failure.
  static bool GetTempFilePath(const char* folder, char* out, const char* ext);
  static bool GetTempFilePath(char* out);
  static bool GetTempFilePathWithExt(char* out, const char* ext);
  static void SetNonInheritable(int fd);

  // Open modes: a descriptor (close-on-exec) or -1. Writers take an exclusive
  // lock, readers a shared one; when the lock cannot be had, at once or within
  // ms, the open fails with errno EWOULDBLOCK and nothing is truncated.
  static int _OpenWrite(const char* path);
  static int _OpenWrite(const char* path, uint32_t ms);
  static int _OpenWriteNew(const char* path);
  static int _OpenWriteShared(const char* path);
  static int _OpenRead(const char* path);
  static int _OpenRead(const char* path, uint32_t ms);
  static int _OpenReadShared(const char* path);
  static int _OpenReadShared(const char* path, uint32_t ms);
  static int _OpenReadWrite(const char* path, uint32_t ms);
  static int _OpenAppendAlways(const char* path);
  static int _OpenAppendAlways(const char* path, uint32_t ms);

  // Folder walks, trees and copies (folderiter.h). Tree operations never
  // follow a symbolic link out of the tree: a link is removed, copied or left
  // alone as a link.
  class FolderIterator;
  class FolderIteratorAllFiles;
  // Creates the folder and any missing parents; an existing folder answers false.
  static bool CreateFolderTree(const char* path);
  // Each answers true only when every entry of the tree was handled; paths
  // of any length are walked (one the system refuses fails the walk).
  static bool DeleteFolderTree(const char* path);
  static bool CopyFolderFiles(const char* src, const char* dst);
  // Read and execute for all, write for the owner only.
  static bool SetFolderSecurityAllAccess(const char* path);
  // Writes a temporary file beside dst and renames it over dst, so a failed
  // copy leaves dst as it was; a copy onto itself is refused.
  static bool CopyFile(const char* src, const char* dst);
  static bool MoveFile(const char* oldPath, const char* newPath);
  // False when newPath exists.
  static bool RenameFile(const char* oldPath, const char* newPath);

  // Special folders of the user (XDG) and of the install prefix.
  static bool GetUserSpecialFolder(char* out, int kind, const char* fallback);
  static void GetUserFolder(char* out);
  static void GetUserDataFolder(char* out);
  static void GetUserApplicationsFolder(char* out);
  static void GetUserPicturesFolder(char* out);
  static void GetUserVideoFolder(char* out);
  static void GetUserMusicFolder(char* out);
  static void GetUserDocumentsFolder(char* out);
  static void GetUserDesktopFolder(char* out);
  static void GetUserDownloadFolder(char* out);
  static void GetUserPreferencesFolder(char* out);
  static void GetTempFolder(char* out);
  static void GetApplicationsFolder(char* out);
  static void GetUserDataFolderApp(char* out, const char* name);
  static void GetUserDataFolderApp(char* out);
  static void GetUserDataFolderAppSubFolder(const char* sub, char* out);
  static void GetSharedDataFolderApp(char* out);
  static void GetHelpFolder(char* out);
  static bool GetInstalledApplicationExePath(char* out, const char* appName);
  // There is no sandbox: the "non-sandboxed" folders are the user's folders.
  static void GetUserFolderNonSandboxed(char* out);
  static void GetUserMusicFolderNonSandboxed(char* out);
  static void GetUserVideoFolderNonSandboxed(char* out);
  static void GetUserPicturesFolderNonSandboxed(char* out);
  static void GetUserDownloadFolderNonSandboxed(char* out);
  static bool IsPathInSandbox(const char* path);
  static bool MakeNonSandboxedFilePath(char* out, const char* path);

  // File panels of the window framework, modal over parent. path and folder
  // are 260-byte buffers; a filter is NUL-separated pairs of a description
  // and "*.ext;" patterns, ended by an empty part. On cancel, and while the
  // framework has not registered its panels, false with the buffers kept
  // (an empty folder of BrowseFolder already holds the Desktop).
  static bool BrowseFolder(OpaqueWindowPtr* parent, char* folder, const char* title, const LBrowseFolderFlags& flags,
                           const char* unused);
  static bool BrowseFolder(OpaqueWindowPtr* parent, char* folder, const char* title, const char* unused);
  static bool BrowseReadFilePath(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                 const char* filter, const char* unused1, const char* unused2, int* unused3);
  static bool BrowseReadFileOrFolderPath(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                         const char* filter, const char* unused1, const char* unused2);
  // The panel asks before an existing file is replaced; extension (without
  // its dot) is added to a name that has none of the allowed ones.
  static bool BrowseSaveFilePathOverwrite(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                          const char* filter, const char* extension, int& unused);
  static bool BrowseSaveFilePathOverwrite(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                          const char* filter, const char* extension);
  // The same without the question: the caller asks its own.
  static bool BrowseSaveFilePath(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                 const char* filter, const char* extension);
  // Executable files and scripts.
  static bool BrowseReadExecutableFilePath(OpaqueWindowPtr* parent, char* path, const char* title, char* folder,
                                           const char* unused);
};

// What a file panel is for.
enum LFileBrowseKind : int32_t {
  kLFileBrowseSave = 0,
  kLFileBrowseOpenFile = 1,
  kLFileBrowseOpenFileOrFolder = 2,
  kLFileBrowseFolder = 3,
  kLFileBrowseProgram = 4,
};

struct LFileBrowseRequest {
  OpaqueWindowPtr* parent = nullptr;
  int32_t kind = kLFileBrowseOpenFile;
  const char* title = "";
  const char* folder = "";       // where the panel opens
  const char* filter = nullptr;  // as for the Browse functions
  const char* extension = "";    // a save's default, without its dot
  bool bAskOverwrite = false;
  bool bMayCreateFolders = true;
};

// Runs a panel: on OK the chosen path (at most 259 bytes) is in path (260
// bytes) and true is answered.
typedef bool (*LFileBrowseFunction)(const LFileBrowseRequest& request, char* path);
// The window framework's panels; null unregisters. Main thread.
void LFileSetBrowseFunction(LFileBrowseFunction f);
LFileBrowseFunction LFileGetBrowseFunction();

bool LRunExternalApplicationBrowse(OpaqueWindowPtr* window, char* path, char* folder);

// Test seam for GetDriveFreeSpace: f answers in place of statvfs (null
// restores it); returns the one before.
struct statvfs;
typedef int (*LFileStatvfsFunction)(const char* path, struct statvfs* out);
LFileStatvfsFunction LFileSetStatvfsFunctionForTesting(LFileStatvfsFunction f);

// Kinds of GetUserSpecialFolder.
enum : int {
  kLFolderAppSupport = 0,
  kLFolderApplications,
  kLFolderPictures,
  kLFolderMovies,
  kLFolderMusic,
  kLFolderDocuments,
  kLFolderDesktop,
  kLFolderDownloads,
  kLFolderCaches,
  kLFolderPreferences,
};

// Install prefix ("bundle") paths; size is the caller's buffer size.
void LGetBundleFolder(char* out, uint32_t size);
void LGetBundleResourcesFolder(char* out, uint32_t size);
void LGetBundleExeFile(char* out, uint32_t size);
void LGetInstalledApplicationResourcesFolder(char* out, uint32_t size);
void LGetInstalledApplicationLXAResourcesFolder(char* out);

// A descriptor that is not owned: copies copy the number, nothing is closed.
class LFileRef {
 public:
  int32_t fd = -1;

  LFileRef() = default;
  explicit LFileRef(int32_t d) : fd(d) {}
  bool IsOpen() const { return fd != -1; }
  uint32_t _Read(void* buffer, uint32_t n);
  uint32_t _Write(const void* buffer, uint32_t n);
  uint64_t GetFileSizeBytes64() const;
  bool SetFileModifiedTime(int64_t t);
  void Truncate();
};

class LReadFileRef : public LFileRef {
 public:
  using LFileRef::LFileRef;
  // Little-endian; bytes missing at the end of the file read as 0.
  template <class T>
  T ReadIntLE() {
    unsigned char b[sizeof(T)] = {};
    _Read(b, sizeof(T));
    T v = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(b[i]) << (8 * i)));
    return v;
  }
};

class LWriteFileRef : public LFileRef {
 public:
  using LFileRef::LFileRef;
  template <class T>
  void WriteIntLE(T v) {
    unsigned char b[sizeof(T)];
    for (uint32_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    _Write(b, sizeof(T));
  }
  bool WriteString(const char* text);
};

void LFileCloseDescriptor(int fd);

// Owning file objects: closed on destruction and before every Open.
template <class Base>
class LOwnedFile : public Base {
 public:
  LOwnedFile() = default;
  LOwnedFile(const LOwnedFile&) = delete;
  LOwnedFile& operator=(const LOwnedFile&) = delete;
  ~LOwnedFile() { Close(); }
  void Close() {
    if (this->fd != -1) LFileCloseDescriptor(this->fd);
    this->fd = -1;
  }

 protected:
  bool Take(int d) {
    Close();
    this->fd = d;
    return d != -1;
  }
};

class LReadFile : public LOwnedFile<LReadFileRef> {
 public:
  LReadFile() = default;
  explicit LReadFile(const char* path) { Take(LFile::_OpenRead(path)); }
  LReadFile(const char* path, uint32_t ms) { Take(LFile::_OpenRead(path, ms)); }
  [[nodiscard]] bool Open(const char* path, uint32_t ms) { return Take(LFile::_OpenRead(path, ms)); }
};

class LWriteFile : public LOwnedFile<LWriteFileRef> {
 public:
  LWriteFile() = default;
  explicit LWriteFile(const char* path) { Take(LFile::_OpenWrite(path)); }
  LWriteFile(const char* path, uint32_t ms) { Take(LFile::_OpenWrite(path, ms)); }
  [[nodiscard]] bool Open(const char* path) { return Take(LFile::_OpenWrite(path)); }
  [[nodiscard]] bool Open(const char* path, uint32_t ms) { return Take(LFile::_OpenWrite(path, ms)); }
  [[nodiscard]] bool OpenNew(const char* path) { return Take(LFile::_OpenWriteNew(path)); }
};

class LWriteFileNew : public LOwnedFile<LWriteFileRef> {
 public:
  explicit LWriteFileNew(const char* path) { Take(LFile::_OpenWriteNew(path)); }
};

class LAppendFile : public LOwnedFile<LWriteFileRef> {
 public:
  LAppendFile() = default;
  explicit LAppendFile(const char* path) { Take(LFile::_OpenAppendAlways(path)); }
  [[nodiscard]] bool Open(const char* path, uint32_t ms) { return Take(LFile::_OpenAppendAlways(path, ms)); }
};

class LReadWriteFile : public LOwnedFile<LWriteFileRef> {
 public:
  LReadWriteFile() = default;
  [[nodiscard]] bool Open(const char* path, uint32_t ms) { return Take(LFile::_OpenReadWrite(path, ms)); }
};

class LSharedReadFile : public LOwnedFile<LReadFileRef> {
 public:
  explicit LSharedReadFile(const char* path) { Take(LFile::_OpenReadShared(path)); }
  LSharedReadFile(const char* path, uint32_t ms) { Take(LFile::_OpenReadShared(path, ms)); }
};

class LSharedWriteFile : public LOwnedFile<LWriteFileRef> {
 public:
  LSharedWriteFile() = default;
  [[nodiscard]] bool Open(const char* path) { return Take(LFile::_OpenWriteShared(path)); }
};

// An LReadFile with an 8192-byte read buffer for small reads.
class LReadFileBuffered : public LReadFile {
 public:
  LReadFileBuffered() = default;
  [[nodiscard]] bool Open(const char* path, uint32_t ms) {
    uPosition = uCount = 0;
    return LReadFile::Open(path, ms);
  }
  uint32_t Read(void* buffer, uint32_t n);
  uint64_t Tell64();
  void Seek64(uint64_t pos);
  void SeekOffset64(int64_t delta);
  uint64_t GetFileSizeBytes64() const { return LFileRef::GetFileSizeBytes64(); }

 private:
  unsigned char buffer[8192];
  uint32_t uPosition = 0;
  uint32_t uCount = 0;
};

// The path of a new empty temporary file, made with the object.
class LFileTempPath {
 public:
  char sz[260];
  LFileTempPath() { LFile::GetTempFilePath(sz); }
};
