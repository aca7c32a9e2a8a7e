/*
 * Checks how the LFile open functions and the file objects lock, truncate, position and wait, and
 * what the path queries, free space, temporary files and buffered reads report. Test files live
 * under tavio_test::HomeFolder(). The first two tests run one table of modes through OpenWith,
 * once against a Holder that has the file locked and once with the file free. Conflicts can arise
 * inside one process because a flock lock belongs to the open file description, not to the
 * process; a forked child covers the case of a real second process.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/gen/file.h"
#include "base/gen/thread.h"
#include "tests/common/test_env.h"

namespace base_file_open_test {

namespace {

std::string PathIn(const char* name) { return tavio_test::HomeFolder() + "/" + name; }

// O_TRUNC lets a loop reuse one path: the earlier content is gone before the new bytes go in. A
// failed ASSERT here returns from this helper alone; the calling test goes on, though it is marked
// as failed.
void WriteBytes(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// The close-on-exec flag belongs to the descriptor, so it is read with F_GETFD and not with
// F_GETFL.
bool IsCloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Holds a lock on the path through its own open file description, as another
// process would.
class Holder {
 public:
  // Public so that a test can release the lock early by closing it. Such a test then stores -1,
  // which makes the close in the destructor fail harmlessly instead of hitting a descriptor number
  // that has been reused.
  int fd;
  // LOCK_NB turns an unexpected conflict into a failed expectation; without it the test would hang
  // here. The file is created if missing but never truncated.
  Holder(const std::string& path, int op) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(flock(fd, op | LOCK_NB), 0);
  }
  // This is the one descriptor of the description, so closing it also drops the lock.
  ~Holder() { close(fd); }
};

using Opener = int (*)(const char*);
using TimedOpener = int (*)(const char*, uint32_t);

// One row describes one way to open a file and what it should do. Exactly one of open and timed is
// set; OpenWith relies on that.
struct Mode {
  const char* name;
  Opener open;
  TimedOpener timed;
  bool exclusive;   // takes an exclusive lock
  bool truncates;
  bool locks;       // takes any lock
};

// The pointer type of the column picks the overload, so the same function name can stand in both
// the plain and the timed column. The flags are the expectations of the tests below, and the word
// Append in a name is read by EveryModeUnheld.
const Mode kModes[] = {
    {"OpenWrite", LFile::_OpenWrite, nullptr, true, true, true},
    {"OpenWriteTimed", nullptr, LFile::_OpenWrite, true, true, true},
    {"OpenWriteShared", LFile::_OpenWriteShared, nullptr, false, true, true},
    {"OpenRead", LFile::_OpenRead, nullptr, false, false, true},
    {"OpenReadTimed", nullptr, LFile::_OpenRead, false, false, true},
    {"OpenReadShared", LFile::_OpenReadShared, nullptr, false, false, false},
    {"OpenReadSharedTimed", nullptr, LFile::_OpenReadShared, false, false, false},
    {"OpenReadWrite", nullptr, LFile::_OpenReadWrite, true, false, true},
    {"OpenAppendAlways", LFile::_OpenAppendAlways, nullptr, true, false, true},
    {"OpenAppendAlwaysTimed", nullptr, LFile::_OpenAppendAlways, true, false, true},
};

// Timed modes get a short wait of 40, so that the conflicting rows give up quickly.
int OpenWith(const Mode& m, const std::string& path) {
  return m.open ? m.open(path.c_str()) : m.timed(path.c_str(), 40);
}

TEST(FileOpen, EveryModeAgainstAHeldLock) {
  for (const Mode& m : kModes) {
    for (int held : {LOCK_SH, LOCK_EX}) {
      std::string path = PathIn("held.bin");
      WriteBytes(path, "precious");
      // An exclusive request conflicts with either kind of held lock, a shared one with LOCK_EX
      // alone. OpenRead against LOCK_SH gives true && (false || false), so it should open; against
      // LOCK_EX it should fail.
      bool conflicts = m.locks && (m.exclusive || held == LOCK_EX);
      {
        Holder other(path, held);
        // Cleared so that a value left from an earlier row cannot satisfy the EWOULDBLOCK check.
        errno = 0;
        int fd = OpenWith(m, path);
        if (conflicts) {
          EXPECT_EQ(fd, -1) << m.name << " held " << held;
          EXPECT_EQ(errno, EWOULDBLOCK) << m.name;
        } else {
          EXPECT_NE(fd, -1) << m.name << " held " << held;
        }
        if (fd != -1) close(fd);
      }
      // Nothing is truncated behind another holder's back.
      std::string expect = (!conflicts && m.truncates) ? "" : "precious";
      // Either 0 or the 8 bytes of "precious". A mode that truncated while opening, before it had
      // the lock, would leave 0 here in the conflicting rows.
      EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), expect.size()) << m.name << " " << held;
    }
  }
}

TEST(FileOpen, EveryModeUnheld) {
  for (const Mode& m : kModes) {
    std::string path = PathIn("free.bin");
    WriteBytes(path, "0123456789");
    int fd = OpenWith(m, path);
    ASSERT_NE(fd, -1) << m.name;
    EXPECT_TRUE(IsCloseOnExec(fd)) << m.name;
    struct stat st;
    fstat(fd, &st);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), m.truncates ? 0u : 10u) << m.name;
    // Moving by 0 from the current position reports the offset without changing it. O_APPEND alone
    // would leave it at 0 until the first write, so the 10 expected for append modes means the
    // open itself goes to the end.
    off_t at = lseek(fd, 0, SEEK_CUR);
    bool append = std::string(m.name).find("Append") != std::string::npos;
    EXPECT_EQ(at, append ? 10 : 0) << m.name;
    // Asked while fd is still open, since closing it would drop the lock. Shared locks count as
    // well, because the probe is for an exclusive one.
    if (m.locks) {
      // The lock is really held: another description cannot take an exclusive one.
      EXPECT_TRUE(LFile::TestFileShareWriteBlocked(path.c_str())) << m.name;
    } else {
      EXPECT_FALSE(LFile::TestFileShareWriteBlocked(path.c_str())) << m.name;
    }
    close(fd);
  }
}

TEST(FileOpen, LockHeldByAnotherProcess) {
  std::string path = PathIn("proc.bin");
  WriteBytes(path, "keep");
  // The child reports on ready that it has the lock, and waits on done until it may exit. This
  // replaces sleeps, so the order is certain.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Opened after the fork, so the parent has no share in this description and the child's exit
    // is enough to release the lock.
    int fd = open(path.c_str(), O_RDWR);
    flock(fd, LOCK_EX);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Skips exit handlers and the flushing of stdio buffers copied from the parent, which could
    // print test output twice.
    _exit(0);
  }
  char c;
  // Blocks until the child has tried for its lock; the attempts below must not start earlier.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(LFile::_OpenWrite(path.c_str()), -1);
  EXPECT_EQ(LFile::_OpenWrite(path.c_str(), 20), -1);
  EXPECT_EQ(LFile::_OpenRead(path.c_str(), 20), -1);
  EXPECT_TRUE(LFile::TestFileShareWriteBlocked(path.c_str()));
  // The shared read mode takes no lock, so it opens even beside an exclusive holder.
  int shared = LFile::_OpenReadShared(path.c_str());
  EXPECT_NE(shared, -1);
  close(shared);
  // Still the 4 bytes of "keep": the refused _OpenWrite calls did not truncate.
  EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), 4u);
  (void)!write(done[1], &c, 1);
  int status;
  // Waits for the exit itself, because that is what releases the lock.
  waitpid(child, &status, 0);
  // Released: the writer gets it now.
  LWriteFile w(path.c_str(), 20);
  EXPECT_TRUE(w.IsOpen());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(FileOpen, WriteNewRefusesExisting) {
  std::string path = PathIn("new.bin");
  LWriteFileNew first(path.c_str());
  ASSERT_TRUE(first.IsOpen());
  errno = 0;
  // The first object is still open, yet the refusal must come from the file's existence, not from
  // a lock; the error check below tells the two apart.
  LWriteFileNew second(path.c_str());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(LFile::IsErrorAlreadyExists());
  LWriteFile w;
  EXPECT_FALSE(w.OpenNew(path.c_str()));
}

TEST(FileOpen, NewFilesFollowTheUmask) {
  // Masks group write and everything for others: a request for 0666 or for 0644 comes out as 0640.
  mode_t old = umask(027);
  std::string path = PathIn("mask.bin");
  int fd = LFile::_OpenWrite(path.c_str());
  ASSERT_NE(fd, -1);
  close(fd);
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  char temp[260];
  // mkstemp creates files as 0600, so the 0640 expected below shows that temporary files follow
  // the umask too.
  ASSERT_TRUE(LFile::GetTempFilePath(tavio_test::HomeFolder().c_str(), temp, ".tmp"));
  stat(temp, &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The mask is process-wide and would otherwise leak into later tests.
  umask(old);
}

TEST(FileOpen, TimedLockGivesUp) {
  std::string path = PathIn("timed.bin");
  WriteBytes(path, "x");
  Holder other(path, LOCK_EX);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A wait of 0 is a single attempt; the next call keeps trying for 50 and must fail as well.
  EXPECT_FALSE(flocktimed(fd, LOCK_SH | LOCK_NB, 0));
  EXPECT_FALSE(flocktimed(fd, LOCK_SH | LOCK_NB, 50));
  close(fd);
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  close(other.fd);
  other.fd = -1;
  EXPECT_TRUE(flocktimed(fd, LOCK_SH | LOCK_NB, 50));
  close(fd);
}

// A lock let go while another waits for it is taken before the wait is up,
// also late in the wait (a settings write at the end failed after ten seconds
// while the file had been free for five).
TEST(FileOpen, TimedLockTakesALockLetGoWhileWaiting) {
  std::string path = PathIn("timed-late.bin");
  WriteBytes(path, "x");
  Holder other(path, LOCK_EX);
  // Lets go halfway through the wait of 6000, so a waiter that tried again too rarely near the end
  // would fail.
  std::thread letGo([&] {
    Sleep(3000);
    close(other.fd);
    other.fd = -1;
  });
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_TRUE(flocktimed(fd, LOCK_EX | LOCK_NB, 6000));
  // The join must come before the end of the scope: Holder's destructor reads the fd that the
  // thread writes, and destroying a joinable std::thread ends the program.
  letGo.join();
  close(fd);
}

TEST(FileObjects, ReadWriteAndQueries) {
  std::string path = PathIn("obj.bin");
  {
    LWriteFile w(path.c_str());
    ASSERT_TRUE(w.IsOpen());
    w.WriteIntLE<uint32_t>(0x04030201u);
    EXPECT_TRUE(w.WriteString("abc"));
    // Set after the writes, since a later write would move the time again.
    EXPECT_TRUE(w.SetFileModifiedTime(1700000000));
  }
  EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), 7u);
  EXPECT_EQ(LFile::GetFileModifiedTime(path.c_str()), 1700000000);
  int64_t created = 0;
  EXPECT_TRUE(LFile::GetFileCreateTime(created, path.c_str()));
  EXPECT_GT(created, 0);
  EXPECT_EQ(LFile::GetFileCreateTime(PathIn("missing").c_str()), 0);
  {
    LReadFile r(path.c_str());
    ASSERT_TRUE(r.IsOpen());
    EXPECT_EQ(r.ReadIntLE<uint32_t>(), 0x04030201u);
    EXPECT_EQ(r.ReadIntLE<uint8_t>(), 'a');
    // Two bytes left: they form the low half.
    EXPECT_EQ(r.ReadIntLE<uint32_t>(), 0x6362u);
    EXPECT_EQ(r.ReadIntLE<uint16_t>(), 0u);
  }
  {
    LAppendFile a(path.c_str());
    ASSERT_TRUE(a.IsOpen());
    a.WriteString("Z");
  }
  char buf[8] = {};
  EXPECT_TRUE(LFile::LoadFile(path.c_str(), buf, 8));
  EXPECT_EQ(buf[7], 'Z');
  // The file has 8 bytes by now, 4 + 3 + the appended "Z"; asking for 9 fails instead of giving a
  // short result.
  EXPECT_FALSE(LFile::LoadFile(path.c_str(), buf, 9));
  {
    LReadWriteFile rw;
    ASSERT_TRUE(rw.Open(path.c_str(), 10));
    lseek(rw.fd, 2, SEEK_SET);
    // Cuts at the current offset, hence the seek to 2 before it.
    rw.Truncate();
  }
  EXPECT_EQ(LFile::GetFileSizeBytes64(path.c_str()), 2u);

  LFileRef closed;
  EXPECT_EQ(closed._Read(buf, 4), 0u);
  EXPECT_EQ(closed._Write(buf, 4), 0u);
  EXPECT_EQ(closed.GetFileSizeBytes64(), 0u);
  EXPECT_FALSE(closed.SetFileModifiedTime(1));
}

TEST(FileObjects, Tests) {
  std::string file = PathIn("t.bin"), folder = PathIn("sub");
  WriteBytes(file, "x");
  mkdir(folder.c_str(), 0777);
  EXPECT_TRUE(LFile::TestFileExists(file.c_str()));
  EXPECT_TRUE(LFile::TestFolderExists(folder.c_str()));
  EXPECT_FALSE(LFile::TestFileExists(PathIn("nope").c_str()));
  std::string dangling = PathIn("dangling");
  ASSERT_EQ(symlink("/nonexistent/target", dangling.c_str()), 0);
  // The link itself counts as existing, although its target does not.
  EXPECT_TRUE(LFile::TestFileExists(dangling.c_str()));
  EXPECT_TRUE(LFile::IsFile(file.c_str()));
  EXPECT_FALSE(LFile::IsFile(folder.c_str()));
  EXPECT_TRUE(LFile::IsFolder(folder.c_str()));
  EXPECT_FALSE(LFile::TestFileReadOnly(PathIn("nope").c_str()));
  EXPECT_FALSE(LFile::TestFileReadOnly(file.c_str()));
  chmod(file.c_str(), 0444);
  // Root passes permission checks whatever the mode bits say, so the expectation holds for other
  // users only.
  if (geteuid() != 0) {
    EXPECT_TRUE(LFile::TestFileReadOnly(file.c_str()));
  }
  chmod(file.c_str(), 0644);
  EXPECT_TRUE(LFile::TestFolderWritable(folder.c_str()));
  EXPECT_FALSE(LFile::TestFolderWritable(PathIn("nope").c_str()));
  std::string hard = PathIn("hard");
  ASSERT_EQ(::link(file.c_str(), hard.c_str()), 0);
  EXPECT_TRUE(LFile::IsSameFile(file.c_str(), hard.c_str()));
  EXPECT_FALSE(LFile::IsSameFile(file.c_str(), folder.c_str()));
  EXPECT_FALSE(LFile::TestFileShareWriteBlocked(PathIn("nope").c_str()));
  EXPECT_GT(LFile::GetDriveFreeSpace(folder.c_str()), 0u);
  EXPECT_GT(LFile::GetDriveFreeSpace(PathIn("nope").c_str()), 0u);  // falls back to "/"
}

namespace {
std::string gStatvfsPath;
// Half the free blocks reserved for root, as a file system made with a
// reserve reports them.
int ReservedHalf(const char* path, struct statvfs* out) {
  // Remembered so that the test can check which path was asked about.
  gStatvfsPath = path;
  *out = {};
  out->f_bsize = out->f_frsize = 4096;
  out->f_blocks = 1000;
  out->f_bfree = 600;
  out->f_bavail = 300;
  return 0;
}
int Failing(const char*, struct statvfs*) { return -1; }
}  // namespace

TEST(FileObjects, FreeSpaceIsWhatAUserMayWrite) {
  std::string folder = tavio_test::HomeFolder();
  LFileStatvfsFunction old = LFileSetStatvfsFunctionForTesting(&ReservedHalf);
  // Counts f_bavail, not f_bfree: 300 blocks of 4096 bytes, where f_bfree would give 600.
  EXPECT_EQ(LFile::GetDriveFreeSpace(folder.c_str()), 300u * 4096);
  EXPECT_EQ(gStatvfsPath, folder);
  LFileSetStatvfsFunctionForTesting(&Failing);
  // Failing refuses "/" as well, so the fallback cannot help and the result is 0.
  EXPECT_EQ(LFile::GetDriveFreeSpace(folder.c_str()), 0u);
  LFileSetStatvfsFunctionForTesting(old);
}

TEST(FileObjects, TempFiles) {
  char a[260], b[260];
  ASSERT_TRUE(LFile::GetTempFilePathWithExt(a, ".mov"));
  ASSERT_TRUE(LFile::GetTempFilePath(b));
  EXPECT_NE(std::string(a), std::string(b));
  EXPECT_EQ(std::string(a).substr(strlen(a) - 4), ".mov");
  EXPECT_TRUE(LFile::IsFile(a));
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(std::string(a).rfind(tavio_test::HomeFolder() + "/.cache/0", 0), 0u);
  LFileTempPath t;
  EXPECT_TRUE(LFile::IsFile(t.sz));
  // No room left for the X's: no file, empty path.
  std::string deep(255, 'd');
  char out[260];
  // Folder 255, separator 1 and extension 4 make 260 bytes, one more than out can hold beside its
  // terminator.
  EXPECT_FALSE(LFile::GetTempFilePath(deep.c_str(), out, ".mov"));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(LFile::GetTempFilePath(PathIn("missing-folder").c_str(), out, ""));
  EXPECT_STREQ(out, "");
}

TEST(FileObjects, BufferedReader) {
  std::string path = PathIn("buf.bin");
  std::string data(20000, 0);
  // Steps of 7 give 256 different bytes before the pattern repeats, so data read from a slightly
  // wrong offset does not compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteBytes(path, data);
  LReadFileBuffered r;
  ASSERT_TRUE(r.Open(path.c_str(), 10));
  char buf[400];
  EXPECT_EQ(r.Read(buf, 100), 100u);
  EXPECT_EQ(std::string(buf, 100), data.substr(0, 100));
  EXPECT_EQ(r.Tell64(), 100u);
  // The descriptor moved by one buffer fill only.
  EXPECT_EQ(lseek(r.fd, 0, SEEK_CUR), 8192);
  // Relative to the reader's own position, 100 + 50 = 150, not to the descriptor, which is already
  // at 8192.
  r.SeekOffset64(50);
  EXPECT_EQ(r.Tell64(), 150u);
  // Empty buffer and a large read: straight from the file.
  EXPECT_EQ(r.Read(buf, 300), 300u);
  EXPECT_EQ(std::string(buf, 300), data.substr(150, 300));
  // 150 + 300: the descriptor moved by exactly the bytes asked for, without a buffer fill.
  EXPECT_EQ(lseek(r.fd, 0, SEEK_CUR), 450);
  r.Seek64(19990);
  // A read over the end returns what is left, 20000 - 19990 = 10 bytes, and the next one returns
  // 0.
  EXPECT_EQ(r.Read(buf, 100), 10u);
  EXPECT_EQ(std::string(buf, 10), data.substr(19990));
  EXPECT_EQ(r.Read(buf, 4), 0u);
  EXPECT_EQ(r.GetFileSizeBytes64(), 20000u);
  r.Seek64(8190);
  EXPECT_EQ(r.Read(buf, 2), 2u);
  EXPECT_EQ(r.Read(buf, 4), 4u);  // crosses into the next fill
  EXPECT_EQ(std::string(buf, 4), data.substr(8192, 4));
}

}  // namespace

}  // namespace base_file_open_test
