/*
 * Implements file access on plain descriptors with advisory flock locks: opening, queries by path,
 * temporary files, free-space figures, and raw and buffered reading and writing. The open variants
 * go through OpenLocked and differ in flags, lock kind, waiting time, truncation and start
 * position. A failed open returns -1 with errno still telling why, which IsErrorAlreadyExists
 * relies on. Locks bind only programs that also use flock, and they last until the descriptor is
 * closed. The free-space functions share one replaceable statvfs hook.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/gen/file.h"
#include "base/gen/fileroom.h"
#include "base/gen/thread.h"
#include "base/gen/utf8cut.h"

namespace {

// Closes without disturbing errno, so a failed open reports why it failed.
void CloseKeepErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// No lock, one attempt that fails at once if the file is held, or repeated attempts for a given
// time.
enum class Lock { kNone, kAtOpen, kTimed };

// Opens, then locks, then truncates: a file held by another process is never
// truncated, and an open whose lock cannot be had fails.
int OpenLocked(const char* path, int flags, mode_t mode, int lockOp, Lock lock, uint32_t ms,
               bool truncate, bool toEnd) {
  int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd == -1) return -1;
  if (lock == Lock::kAtOpen) {
    int r;
    do r = flock(fd, lockOp | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      CloseKeepErrno(fd);
      return -1;
    }
  } else if (lock == Lock::kTimed) {
    if (!flocktimed(fd, lockOp | LOCK_NB, ms)) {
      CloseKeepErrno(fd);
      return -1;
    }
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    CloseKeepErrno(fd);
    return -1;
  }
  if (toEnd) lseek(fd, 0, SEEK_END);
  return fd;
}

// Gives the mask as the kernel prints it, in octal; 022 stands in when the file or its line cannot
// be read.
mode_t CurrentUmask() {
  // Read without changing it: umask() would race with other threads.
  mode_t mask = 022;
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      unsigned int m;
      if (sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
    }
    fclose(f);
  }
  return mask;
}

}  // namespace

// Tried at short steps until the time is up, and once more at its end: a lock
// let go while waiting is taken soon after, also in the last part of the wait.
bool flocktimed(int fd, int operation, uint32_t ms) {
  constexpr uint32_t kLongestStepMs = 50;
  const uint32_t start = LGetTickCountMS();
  // The operation must include LOCK_NB, or flock itself would wait without limit. Pauses double
  // from 1 ms up to 50 ms: for ms = 100 they are 1, 2, 4, 8, 16 and 32, then the 37 ms that
  // remain, then a last try. With ms = 0 there is a single try.
  uint32_t step = 1;
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // The unsigned difference stays right when the tick count wraps.
    const uint32_t waited = LGetTickCountMS() - start;
    if (waited >= ms) break;
    Sleep(std::min(step, ms - waited));
    step = std::min(step * 2, kLongestStepMs);
  }
  // Set again because Sleep may have changed errno, and callers read it to learn that the file was
  // busy.
  errno = EWOULDBLOCK;
  return false;
}

void LFileCloseDescriptor(int fd) {
  if (fd != -1) close(fd);
}

void LFile::SetNonInheritable(int fd) {
  if (fd == -1) return;
  int flags = fcntl(fd, F_GETFD);
  if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

int LFile::_OpenWrite(const char* path) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0666, LOCK_EX, Lock::kAtOpen, 0, true, false);
}
int LFile::_OpenWrite(const char* path, uint32_t ms) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0666, LOCK_EX, Lock::kTimed, ms, true, false);
}
// O_EXCL makes an existing file an error, EEXIST, so nothing has to be truncated.
int LFile::_OpenWriteNew(const char* path) {
  return OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, 0666, LOCK_EX, Lock::kAtOpen, 0, false,
                    false);
}
// Takes a shared lock although it writes, so it can be open together with holders of other shared
// locks, such as _OpenRead.
int LFile::_OpenWriteShared(const char* path) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0666, LOCK_SH, Lock::kAtOpen, 0, true, false);
}
int LFile::_OpenRead(const char* path) {
  return OpenLocked(path, O_RDONLY, 0, LOCK_SH, Lock::kAtOpen, 0, false, false);
}
int LFile::_OpenRead(const char* path, uint32_t ms) {
  return OpenLocked(path, O_RDONLY, 0, LOCK_SH, Lock::kTimed, ms, false, false);
}
// Takes no lock, so it also opens a file that a writer holds exclusively. The variant with a time
// has nothing to wait for and ignores it.
int LFile::_OpenReadShared(const char* path) {
  return OpenLocked(path, O_RDONLY, 0, 0, Lock::kNone, 0, false, false);
}
int LFile::_OpenReadShared(const char* path, uint32_t) { return _OpenReadShared(path); }
// Keeps the content and starts at the beginning, creating the file if needed.
int LFile::_OpenReadWrite(const char* path, uint32_t ms) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0666, LOCK_EX, Lock::kTimed, ms, false, false);
}
// The position is moved to the end once, after the lock is held, so data added by the previous
// holder is already counted. O_APPEND is not used: a later seek moves where writes go.
int LFile::_OpenAppendAlways(const char* path) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0644, LOCK_EX, Lock::kAtOpen, 0, false, true);
}
int LFile::_OpenAppendAlways(const char* path, uint32_t ms) {
  return OpenLocked(path, O_RDWR | O_CREAT, 0666, LOCK_EX, Lock::kTimed, ms, false, true);
}

bool LFile::TestFileExists(const char* path) {
  if (access(path, F_OK) == 0) return true;
  // A dangling link or an entry behind an unreadable target still exists.
  struct stat st;
  return lstat(path, &st) == 0;
}

// True for a plain file of that name as well; IsFolder tells the two apart.
bool LFile::TestFolderExists(const char* path) { return TestFileExists(path); }

bool LFile::IsFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool LFile::IsFolder(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing file counts as not read-only.
bool LFile::TestFileReadOnly(const char* path) {
  if (!TestFileExists(path)) return false;
  return access(path, W_OK) != 0;
}

// Finds out by creating and removing a real file. The thread id in its name keeps threads that
// test the same folder at once from sharing a probe.
bool LFile::TestFolderWritable(const char* folder) {
  char name[32];
  snprintf(name, sizeof name, "%ld__wt", static_cast<long>(syscall(SYS_gettid)));
  char path[260];
  _MakeFilePath(path, folder, name);
  int fd = _OpenWrite(path);
  if (fd == -1) return false;
  close(fd);
  unlink(path);
  return true;
}

// Compares device and inode, so hard links and symbolic links to one file count as the same. False
// if either path cannot be read.
bool LFile::IsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Tries for an exclusive lock, which any other lock, shared or exclusive, prevents. Closing the
// descriptor gives up a lock that was obtained. A file that cannot be opened counts as not
// blocked.
bool LFile::TestFileShareWriteBlocked(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  bool blocked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return blocked;
}

// Valid only straight after the failed call, before anything else changes errno.
bool LFile::IsErrorAlreadyExists() { return errno == EEXIST; }

// Gives 0 for a missing file as well as for an empty one.
uint64_t LFile::GetFileSizeBytes64(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool LFile::GetFileCreateTime(int64_t& t, const char* path) {
  struct statx sx;
  if (statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return false;
  // File systems without a birth time give the modification time instead.
  t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  return true;
}

int64_t LFile::GetFileCreateTime(const char* path) {
  int64_t t = 0;
  return GetFileCreateTime(t, path) ? t : 0;
}

bool LFile::GetFileModifiedTime(int64_t& t, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  t = st.st_mtim.tv_sec;
  return true;
}

int64_t LFile::GetFileModifiedTime(const char* path) {
  int64_t t = 0;
  return GetFileModifiedTime(t, path) ? t : 0;
}

namespace {
std::atomic<LFileStatvfsFunction> gStatvfs{nullptr};
}  // namespace

LFileStatvfsFunction LFileSetStatvfsFunctionForTesting(LFileStatvfsFunction f) { return gStatvfs.exchange(f); }

uint64_t LFile::GetDriveFreeSpace(const char* path) {
  struct statvfs sv;
  // A path that does not exist yet is measured on the root file system.
  const char* target = TestFileExists(path) ? path : "/";
  LFileStatvfsFunction f = gStatvfs.load();
  if ((f ? f(target, &sv) : statvfs(target, &sv)) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, without the reserve for root: 1000 blocks
  // of 4096 bytes give 4096000. The cast comes first so that the product is computed in 64 bits.
  return static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
}

namespace {

// The process limit on file size can be tighter than the disk. With a limit of 1000000, a file of
// 400000 and 5000000 free, 600000 is left; a file already at the limit gets 0.
uint64_t RoomUnderLimit(uint64_t free, uint64_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const uint64_t under = limit.rlim_cur > size ? limit.rlim_cur - size : 0;
    if (under < free) return under;
  }
  return free;
}

}  // namespace

uint64_t LFileGetRoomToGrow(int fd) {
  if (fd < 0) return 0;
  struct statvfs sv;
  struct stat st;
  LFileStatvfsFunction f = gStatvfs.load();
  if (fstat(fd, &st) != 0) return 0;
  uint64_t free = 0;
  if (f) {
    char path[64];
    // The hook takes a path, so the open descriptor is given its name under /proc.
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (f(path, &sv) != 0) return 0;
  } else if (fstatvfs(fd, &sv) != 0) {
    return 0;
  }
  free = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
  return RoomUnderLimit(free, static_cast<uint64_t>(st.st_size));
}

// Works for a file that does not exist yet: its size counts as 0 and its folder is measured
// instead.
uint64_t LFileGetRoomToGrow(const char* path) {
  if (!path || !path[0]) return 0;
  uint64_t size = 0;
  struct stat st;
  if (stat(path, &st) == 0) size = static_cast<uint64_t>(st.st_size);
  char folder[4096];
  snprintf(folder, sizeof folder, "%s", path);
  if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
    // "/a/b.avi" becomes "/a", while "/b.avi" keeps its slash and becomes "/", since an empty path
    // would make statvfs fail.
    char* slash = strrchr(folder, '/');
    if (slash && slash != folder)
      *slash = 0;
    else if (slash)
      slash[1] = 0;
  }
  struct statvfs sv;
  LFileStatvfsFunction f = gStatvfs.load();
  if ((f ? f(folder, &sv) : statvfs(folder, &sv)) != 0) return 0;
  return RoomUnderLimit(static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize, size);
}

// Succeeds only if all n bytes were read; a longer file is fine and its rest is ignored. After a
// failure the buffer may be partly filled.
bool LFile::LoadFile(const char* path, void* buffer, uint32_t n) {
  LReadFile file(path);
  if (!file.IsOpen()) return false;
  uint32_t got = 0;
  while (got < n) {
    uint32_t r = file._Read(static_cast<char*>(buffer) + got, n - got);
    if (r == 0) break;
    got += r;
  }
  return got == n;
}

// Leaves an empty file in place, so the name stays taken until the caller reuses or deletes it. On
// failure out is empty.
bool LFile::GetTempFilePath(const char* folder, char* out, const char* ext) {
  _MakeFilePath(out, folder, "0XXXXXX", ext);
  size_t extLen = strlen(ext);
  // "0XXXXXX" has 7 characters, so with ".tmp" the path needs at least 11. mkostemps wants the six
  // X's directly before the extension.
  size_t len = strlen(out);
  // A path cut short lost its X's or its extension: no file then.
  if (len < 7 + extLen || strcmp(out + len - extLen, ext) != 0) {
    out[0] = 0;
    return false;
  }
  int fd = mkostemps(out, static_cast<int>(extLen), O_CLOEXEC);
  if (fd == -1) {
    out[0] = 0;
    return false;
  }
  // mkostemps creates the file for its owner only; this gives it the rights of a normally created
  // file, 0644 under a mask of 022.
  fchmod(fd, 0666 & ~CurrentUmask());
  close(fd);
  return true;
}

bool LFile::GetTempFilePath(char* out) {
  char folder[260];
  GetTempFolder(folder);
  return GetTempFilePath(folder, out, "");
}

bool LFile::GetTempFilePathWithExt(char* out, const char* ext) {
  char folder[260];
  GetTempFolder(folder);
  return GetTempFilePath(folder, out, ext);
}

// Returns 0 at the end of the file and also on an error, and may return fewer bytes than asked.
uint32_t LFileRef::_Read(void* buffer, uint32_t n) {
  if (fd == -1) return 0;
  ssize_t r;
  do r = read(fd, buffer, n);
  while (r < 0 && errno == EINTR);
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

// Makes one successful write at most and may store less than n, so callers have to compare the
// result with n.
uint32_t LFileRef::_Write(const void* buffer, uint32_t n) {
  if (fd == -1) return 0;
  ssize_t r;
  do r = write(fd, buffer, n);
  while (r < 0 && errno == EINTR);
  return r > 0 ? static_cast<uint32_t>(r) : 0;
}

uint64_t LFileRef::GetFileSizeBytes64() const {
  struct stat st;
  if (fd == -1 || fstat(fd, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// futimes sets both times at once, so the present access time is read first and written back in
// whole seconds.
bool LFileRef::SetFileModifiedTime(int64_t t) {
  struct stat st;
  if (fd == -1 || fstat(fd, &st) != 0) return false;
  timeval tv[2];
  tv[0].tv_sec = st.st_atim.tv_sec;
  tv[0].tv_usec = 0;
  tv[1].tv_sec = static_cast<time_t>(t);
  tv[1].tv_usec = 0;
  return futimes(fd, tv) == 0;
}

// Cuts the file at the current position, not at zero.
void LFileRef::Truncate() {
  if (fd == -1) return;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0) (void)!ftruncate(fd, at);
}

bool LWriteFileRef::WriteString(const char* text) {
  uint32_t n = static_cast<uint32_t>(strlen(text));
  return _Write(text, n) == n;
}

// Bytes from uPosition up to uCount are read but not yet handed out, and the descriptor stands
// just behind them.
uint32_t LReadFileBuffered::Read(void* out, uint32_t n) {
  unsigned char* dst = static_cast<unsigned char*>(out);
  uint32_t copied = 0;
  while (n > 0) {
    if (uPosition >= uCount) {
      // Large remainders skip the buffer. With 10 bytes buffered and 300 wanted, 10 are copied and
      // the other 290 come straight from the file; with 200 wanted, the buffer is refilled for the
      // last 190.
      if (n > 256) return copied + _Read(dst + copied, n);
      uPosition = 0;
      uCount = _Read(buffer, sizeof buffer);
      if (uCount == 0) return copied;
    }
    uint32_t take = uCount - uPosition;
    if (take > n) take = n;
    memcpy(dst + copied, buffer + uPosition, take);
    uPosition += take;
    copied += take;
    n -= take;
  }
  return copied;
}

uint64_t LReadFileBuffered::Tell64() {
  off_t at = fd == -1 ? -1 : lseek(fd, 0, SEEK_CUR);
  uint64_t pos = at < 0 ? 0 : static_cast<uint64_t>(at);
  // The descriptor is ahead by the unread bytes. At file offset 256 with uCount 256 and uPosition
  // 10, 246 are unread and the caller's position is 10.
  return pos - (uCount - uPosition);
}

void LReadFileBuffered::Seek64(uint64_t pos) {
  if (fd != -1) lseek(fd, static_cast<off_t>(pos), SEEK_SET);
  uPosition = uCount = 0;
}

void LReadFileBuffered::SeekOffset64(int64_t delta) {
  // Moves from the caller's position, not the descriptor's: with 246 unread bytes, a delta of 5
  // becomes -241. The buffer is then dropped, as it no longer matches.
  if (fd != -1) lseek(fd, static_cast<off_t>(delta - int64_t{uCount - uPosition}), SEEK_CUR);
  uPosition = uCount = 0;
}
