#include "base/gen/folderiter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gen/utf8cut.h"

namespace {

constexpr uint32_t kPath = 260;

// Joins without cutting: a cut path could name another file.
bool JoinPath(char* out, const char* folder, const char* name) {
  size_t f = strlen(folder);
  size_t n = strlen(name);
  bool sep = f > 0 && folder[f - 1] != '/' && folder[f - 1] != '\\';
  if (f + (sep ? 1 : 0) + n >= kPath) return false;
  LFile::_MakeFilePath(out, folder, name);
  return true;
}

bool IsRealFolder(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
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

bool CopyLink(const char* src, const char* dst) {
  char target[4096];
  ssize_t n = readlink(src, target, sizeof target - 1);
  if (n < 0) return false;
  target[n] = 0;
  char folder[kPath];
  LFile::_GetFolderFromPath(folder, dst);
  char tmp[kPath];
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, ".tmp%08x", static_cast<unsigned>(random()));
    if (!JoinPath(tmp, folder[0] ? folder : ".", name)) return false;
    if (symlink(target, tmp) == 0) {
      if (rename(tmp, dst) == 0) return true;
      unlink(tmp);
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

int LFileOpenTempBeside(const char* target, char* out, unsigned int mode) {
  char folder[kPath];
  LFile::_GetFolderFromPath(folder, target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    snprintf(name, sizeof name, ".tmp%08x", static_cast<unsigned>(random()));
    if (!JoinPath(out, folder[0] ? folder : ".", name)) return -1;
    int fd = open(out, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd != -1 || errno != EEXIST) return fd;
  }
  return -1;
}

bool LFile::FolderIterator::Open(const char* folder, const char* pattern) {
  Close();
  if (!TestFolderExists(folder) || !LFile::IsFolder(folder)) return false;
  pDir = opendir(folder);
  if (!pDir) return false;
  LStringCopyCut(szFolder, folder, sizeof szFolder);
  LStringCopyCut(szPattern, pattern, sizeof szPattern);
  return Next();
}

bool LFile::FolderIterator::Open(const char* path) {
  if (!LFile::IsFile(path)) return Open(path, "*");
  char folder[kPath], name[kPath];
  _GetFolderFromPath(folder, path);
  _GetFileFromPath(name, path);
  return Open(folder, name[0] ? name : "*");
}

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

bool LFolderIsEmpty(const char* path) {
  LFile::FolderIterator it;
  return !it.Open(path);
}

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
  // Only a real folder is walked: a link to a folder is not entered.
  if (IsRealFolder(path)) {
    FolderIteratorAllFiles it(path);
    for (; it.IsOpen(); it.Next()) {
      if (it.IsDotFolder()) continue;
      char entry[kPath];
      if (!it.GetFilePath(entry)) continue;
      if (IsRealFolder(entry)) DeleteFolderTree(entry);
      else unlink(entry);
    }
  }
  return rmdir(path) == 0;
}

void LFile::CopyFolderFiles(const char* src, const char* dst) {
  if (!LFile::IsFolder(src)) return;
  if (!LFile::IsFolder(dst) && !CreateFolderTree(dst)) return;
  FolderIteratorAllFiles it(src);
  for (; it.IsOpen(); it.Next()) {
    if (it.IsDotFolder()) continue;
    char from[kPath], to[kPath];
    if (!it.GetFilePath(from) || !JoinPath(to, dst, it.GetFileName())) continue;
    // A link is copied as a link, so a link cycle cannot recurse for ever.
    if (IsRealFolder(from)) {
      if (mkdir(to, 0777) != 0 && errno != EEXIST) continue;
      CopyFolderFiles(from, to);
    } else {
      CopyFile(from, to);
    }
  }
}

void LFile::SetFolderSecurityAllAccess(const char* path) {
  struct stat st;
  // chmod would follow a link to whatever it points at.
  if (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return;
  chmod(path, 0755);
  if (!S_ISDIR(st.st_mode)) return;
  FolderIteratorAllFiles it(path);
  for (; it.IsOpen(); it.Next()) {
    if (it.IsDotFolder()) continue;
    char entry[kPath];
    if (it.GetFilePath(entry)) SetFolderSecurityAllAccess(entry);
  }
}

bool LFile::CopyFile(const char* src, const char* dst) {
  if (IsSameFile(src, dst)) return false;
  struct stat st;
  if (lstat(src, &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return CopyLink(src, dst);
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in == -1) return false;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  char tmp[kPath];
  int out = LFileOpenTempBeside(dst, tmp, st.st_mode & 0777);
  if (out == -1) {
    close(in);
    return false;
  }
  bool ok = true;
  static constexpr size_t kPiece = 65536;
  unsigned char* buffer = new unsigned char[kPiece];
  for (;;) {
    ssize_t r = read(in, buffer, kPiece);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!WriteAll(out, buffer, static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  delete[] buffer;
  close(in);
  if (ok) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out, times);
  }
  if (close(out) != 0) ok = false;
  if (ok && rename(tmp, dst) != 0) ok = false;
  if (!ok) unlink(tmp);
  return ok;
}

bool LFile::MoveFile(const char* oldPath, const char* newPath) { return rename(oldPath, newPath) == 0; }

bool LFile::RenameFile(const char* oldPath, const char* newPath) {
  if (TestFileExists(newPath)) return false;
  return rename(oldPath, newPath) == 0;
}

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
  if (mode != 0666) fchmod(fd, mode);

  uint64_t size = src.GetFileSizeBytes64();
  uint64_t remaining = size;
  const double step = 32768.0 / static_cast<double>(size > 32768 ? size : 32768);
  double p = 0;
  LProcessResult result = 0;
  unsigned char* buffer = new unsigned char[32768];
  while (remaining) {
    if (process.IsToStop()) {
      result = 1;
      break;
    }
    uint32_t n = remaining < 32768 ? static_cast<uint32_t>(remaining) : 32768;
    if (src._Read(buffer, n) != n || dst._Write(buffer, n) != n) {
      result = 2;
      break;
    }
    remaining -= n;
    process.SetProgress(p);
    p += step;
  }
  delete[] buffer;
  if (result == 0) {
    struct stat st;
    if (fstat(src.fd, &st) == 0) dst.SetFileModifiedTime(st.st_mtim.tv_sec);
  }
  if (close(fd) != 0 && result == 0) result = 2;
  if (result == 0 && rename(tmp, job.szDst) != 0) result = 2;
  if (result != 0) unlink(tmp);
  return result;
}
