/*
 * Walks folders by pattern and copies, deletes, renames and re-permissions files and whole trees.
 * Copies are written to a temporary file beside the target and renamed over it only when complete,
 * so a failed copy leaves the old target intact. Tree functions go on after a failed entry and
 * report the failure at the end, and they treat symbolic links as entries, never as folders to
 * enter. FolderIterator keeps fixed 260-byte buffers, whereas the tree walks use strings without
 * that limit.
 */
#include "base/gen/folderiter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/gen/utf8cut.h"

namespace {

constexpr uint32_t kPath = 260;

// Joins without cutting: a cut path could name another file.
bool JoinPath(char* out, const char* folder, const char* name) {
  // The total must stay below 260 to leave room for the terminator: a folder of 250 characters
  // without a final slash takes a name of 8, but not of 9.
  size_t f = strlen(folder);
  size_t n = strlen(name);
  bool sep = f > 0 && folder[f - 1] != '/' && folder[f - 1] != '\\';
  if (f + (sep ? 1 : 0) + n >= kPath) return false;
  LFile::_MakeFilePath(out, folder, name);
  return true;
}

// lstat looks at the entry itself, so a link to a folder gives false. The tree functions depend on
// this to stay inside their tree.
bool IsRealFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tree walks build their paths without a length limit: an entry whose path
// is too long for the system fails its operation instead of being skipped.
std::string Join(const std::string& folder, const char* name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// "/x/a" gives "/x", "/a" gives "/" and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The names in a folder, "." and ".." left out; false when it cannot be read whole.
bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  bool ok = errno == 0;
  closedir(d);
  return ok;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The temporary file lies in the target's folder because rename works only within one file system.
// O_EXCL refuses a name already in use, and up to 100 random names are tried; any other error ends
// the search at once.
int OpenTempBeside(const std::string& target, std::string& tmp, unsigned int mode) {
  std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, ".tmp%08x", static_cast<unsigned>(random()));
    tmp = Join(folder, name);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd != -1 || errno != EEXIST) return fd;
  }
  return -1;
}

bool CopyLink(const std::string& src, const std::string& dst) {
  char target[4096];
  ssize_t n = readlink(src.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  // readlink does not terminate what it returns; the buffer kept one byte back for this.
  target[n] = 0;
  std::string folder = FolderOf(dst);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, ".tmp%08x", static_cast<unsigned>(random()));
    std::string tmp = Join(folder, name);
    // symlink cannot replace an existing entry but rename can, so the link is made under a
    // temporary name first.
    if (symlink(target, tmp.c_str()) == 0) {
      if (rename(tmp.c_str(), dst.c_str()) == 0) return true;
      unlink(tmp.c_str());
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CopyOne(const std::string& src, const std::string& dst) {
  // A copy onto itself counts as a failure and changes nothing.
  if (LFile::IsSameFile(src.c_str(), dst.c_str())) return false;
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return CopyLink(src, dst);
  // A pipe or device is not copied (opening a pipe would wait for a writer).
  if (!S_ISREG(st.st_mode)) return false;
  // The entry may have changed since lstat. O_NONBLOCK keeps the open from waiting if it is now a
  // pipe, and the fstat below checks what was really opened.
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in == -1) return false;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  std::string tmp;
  int out = OpenTempBeside(dst, tmp, st.st_mode & 0777);
  if (out == -1) {
    close(in);
    return false;
  }
  bool ok = true;
  static constexpr size_t kPiece = 65536;
  std::vector<unsigned char> buffer(kPiece);
  for (;;) {
    ssize_t r = read(in, buffer.data(), kPiece);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  close(in);
  if (ok) {
    // Set after the last write, since each write would move the modification time again. A failure
    // here does not fail the copy.
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  // close can report a write error that came late, so it is checked before the temporary file
  // replaces the target.
  if (close(out) != 0) ok = false;
  if (ok && rename(tmp.c_str(), dst.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Names are listed in full before anything is removed, so the folder does not change while it is
// being read. The final rmdir is tried even after a failure and makes a path that is not a folder
// give false.
bool DeleteTree(const std::string& path) {
  bool ok = true;
  // Only a real folder is walked: a link to a folder is not entered.
  if (IsRealFolder(path)) {
    std::vector<std::string> names;
    ok = ListFolder(path, names);
    for (const std::string& name : names) {
      std::string entry = Join(path, name.c_str());
      if (IsRealFolder(entry)) {
        if (!DeleteTree(entry)) ok = false;
      } else if (unlink(entry.c_str()) != 0) {
        ok = false;
      }
    }
  }
  return rmdir(path.c_str()) == 0 && ok;
}

bool CopyTree(const std::string& src, const std::string& dst) {
  std::vector<std::string> names;
  bool ok = ListFolder(src, names);
  for (const std::string& name : names) {
    std::string from = Join(src, name.c_str());
    std::string to = Join(dst, name.c_str());
    // A link is copied as a link, so a link cycle cannot recurse for ever.
    if (IsRealFolder(from)) {
      // An existing target folder is merged into. A link to a folder in its place is refused, as
      // the copy would otherwise land outside the target tree.
      if ((mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) || !IsRealFolder(to) || !CopyTree(from, to)) ok = false;
    } else if (!CopyOne(from, to)) {
      ok = false;
    }
  }
  return ok;
}

bool SetTreeAccess(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  // chmod would follow a link to whatever it points at.
  if (S_ISLNK(st.st_mode)) return true;
  // Done before listing, so that a folder its owner could not read becomes readable first. Files
  // get 0755 as well.
  bool ok = chmod(path.c_str(), 0755) == 0;
  if (!S_ISDIR(st.st_mode)) return ok;
  std::vector<std::string> names;
  if (!ListFolder(path, names)) ok = false;
  for (const std::string& name : names)
    if (!SetTreeAccess(Join(path, name.c_str()))) ok = false;
  return ok;
}

}  // namespace

// The name adds a slash and 12 characters, ".tmp" and eight hex digits, hence the 13: a folder of
// 246 characters fits with its terminator, one of 247 is refused. On success the caller has to
// close the descriptor and rename or unlink the file; on failure out is not written.
int LFileOpenTempBeside(const char* target, char* out, unsigned int mode) {
  std::string tmp;
  // out holds 260 bytes: a folder too long for it gets no temporary file.
  if (FolderOf(target).size() + 13 >= kPath) return -1;
  int fd = OpenTempBeside(target, tmp, mode);
  if (fd != -1) memcpy(out, tmp.c_str(), tmp.size() + 1);
  return fd;
}

// Goes straight to the first match, so false means either that the folder cannot be opened or that
// nothing in it matches.
bool LFile::FolderIterator::Open(const char* folder, const char* pattern) {
  Close();
  if (!TestFolderExists(folder) || !LFile::IsFolder(folder)) return false;
  pDir = opendir(folder);
  if (!pDir) return false;
  LStringCopyCut(szFolder, folder, sizeof szFolder);
  LStringCopyCut(szPattern, pattern, sizeof szPattern);
  return Next();
}

// A path to a file becomes a search of its folder with the file name as the pattern; any other
// path is taken as a folder with all names wanted.
bool LFile::FolderIterator::Open(const char* path) {
  if (!LFile::IsFile(path)) return Open(path, "*");
  char folder[kPath], name[kPath];
  _GetFolderFromPath(folder, path);
  _GetFileFromPath(name, path);
  return Open(folder, name[0] ? name : "*");
}

// Names come in the order the file system gives them, unsorted. At the end the folder is closed
// and szName is empty, so further calls just return false.
bool LFile::FolderIterator::Next() {
  for (;;) {
    szName[0] = 0;
    if (!pDir) return false;
    errno = 0;
    dirent* e = readdir(pDir);
    if (!e) {
      Close();
      return false;
    }
    LStringCopyCut(szName, e->d_name, sizeof szName);
    if (_Matches(szName)) return true;
  }
}

void LFile::FolderIterator::Close() {
  if (pDir) closedir(pDir);
  pDir = nullptr;
}

bool LFile::FolderIterator::GetFilePath(char* out) const { return JoinPath(out, szFolder, szName); }

bool LFile::FolderIterator::IsFolder() const {
  char path[kPath];
  return GetFilePath(path) && LFile::IsFolder(path);
}

bool LFile::FolderIterator::_Matches(const char* name) const {
  // Leaves out "." and ".." together with all hidden entries.
  if (name[0] == '.') return false;
  if (strncmp(name, "__MACOSX", 8) == 0) return false;
  return IsMatchInsensitive(szPattern, name);
}

bool LFile::FolderIteratorAllFiles::IsDotFolder() const {
  return strcmp(szName, ".") == 0 || strcmp(szName, "..") == 0;
}

bool LFile::FolderIteratorAllFiles::IsHiddenFolder() const {
  return szName[0] == '.' || strncmp(szName, "__MACOSX", 8) == 0;
}

// Also true for a missing folder and for one holding only names that the iterator skips, such as
// dot files; DeleteFolderTree would still find those.
bool LFolderIsEmpty(const char* path) {
  LFile::FolderIterator it;
  return !it.Open(path);
}

// Makes missing parents first: for "/a/b/c" with only "/a" present, "/a/b" comes before "/a/b/c".
// The comparison of parent and path stops the recursion where no shorter parent is left. A path
// that already exists gives false.
bool LFile::CreateFolderTree(const char* path) {
  if (!path[0]) return false;
  char parent[kPath];
  _GetFolderFromPath(parent, path);
  if (parent[0] && strcmp(parent, path) != 0 && !TestFileExists(parent) && !CreateFolderTree(parent))
    return false;
  return mkdir(path, 0777) == 0;
}

bool LFile::DeleteFolderTree(const char* path) {
  if (!path[0]) return false;
  return DeleteTree(path);
}

// Copies what is inside src into dst, not src itself, and replaces files of the same name.
bool LFile::CopyFolderFiles(const char* src, const char* dst) {
  if (!LFile::IsFolder(src)) return false;
  if (!LFile::IsFolder(dst) && !CreateFolderTree(dst)) return false;
  return CopyTree(src, dst);
}

bool LFile::SetFolderSecurityAllAccess(const char* path) { return SetTreeAccess(path); }

bool LFile::CopyFile(const char* src, const char* dst) { return CopyOne(src, dst); }

// Replaces an existing file at newPath, which RenameFile refuses to do. Both fail when the paths
// are on different file systems.
bool LFile::MoveFile(const char* oldPath, const char* newPath) { return rename(oldPath, newPath) == 0; }

bool LFile::RenameFile(const char* oldPath, const char* newPath) {
  if (TestFileExists(newPath)) return false;
  return rename(oldPath, newPath) == 0;
}

// Copies one file with progress and a stop check before each piece. Returns 0 when done, 1 when
// stopped and 2 on failure; the target changes only for 0.
LProcessResult Process(LProcessInterface& process, const LProcessCopyFile& job) {
  char name[kPath];
  LFile::_GetFileFromPath(name, job.szDst);
  process.SetStatus("Copy File", 0);
  process.SetStatus(name, 1);
  process.SetProgress(0);

  char folder[kPath];
  LFile::_GetFolderFromPath(folder, job.szDst);
  if (folder[0] && !LFile::TestFolderExists(folder)) return 2;
  if (LFile::IsSameFile(job.szSrc, job.szDst)) return 2;

  LReadFile src(job.szSrc, 1000);
  if (!src.IsOpen()) return 2;
  // The replacement keeps the permissions of the file it replaces.
  struct stat dstStat;
  mode_t mode = stat(job.szDst, &dstStat) == 0 ? (dstStat.st_mode & 0777) : 0666;
  char tmp[kPath];
  int fd = LFileOpenTempBeside(job.szDst, tmp, mode);
  if (fd == -1) return 2;
  LWriteFileRef dst(fd);
  // The umask may have removed bits when the file was created, so the old file's mode is set
  // again. For the default 0666 the umask is left to apply.
  if (mode != 0666) fchmod(fd, mode);

  uint64_t size = src.GetFileSizeBytes64();
  uint64_t remaining = size;
  // The share of one 32768-byte piece: 65536 bytes give 0.5, reported as 0 and then 0.5. Sizes up
  // to one piece give 1, which also avoids dividing by zero for an empty file.
  const double step = 32768.0 / static_cast<double>(size > 32768 ? size : 32768);
  double p = 0;
  LProcessResult result = 0;
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(32768);
  while (remaining) {
    if (process.IsToStop()) {
      result = 1;
      break;
    }
    uint32_t n = remaining < 32768 ? static_cast<uint32_t>(remaining) : 32768;
    // The size was fixed at the start, so a short read means that the source shrank or failed; the
    // copy is then given up.
    if (src._Read(buffer.get(), n) != n || dst._Write(buffer.get(), n) != n) {
      result = 2;
      break;
    }
    remaining -= n;
    process.SetProgress(p);
    p += step;
  }
  buffer.reset();
  if (result == 0) {
    struct stat st;
    if (fstat(src.fd, &st) == 0) dst.SetFileModifiedTime(st.st_mtim.tv_sec);
  }
  // Closed on every path, but a close error must not turn a stop, 1, into a failure, 2. The rename
  // follows only a clean close.
  if (close(fd) != 0 && result == 0) result = 2;
  if (result == 0 && rename(tmp, job.szDst) != 0) result = 2;
  if (result != 0) unlink(tmp);
  return result;
}
