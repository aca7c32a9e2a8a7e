/*
 * Checks folder iteration, the operations on files and whole trees, and the copy job that reports
 * progress. The tests build small trees under the home folder, run one operation and read the
 * result back through std::filesystem and plain streams, independent of the code under test. Three
 * rules recur: links are handled as links and not followed, a failed or stopped copy leaves the
 * old destination in place without a temporary beside it, and a tree operation that leaves
 * something out returns false. The tests expect paths such as /one or /copy to be absent at the
 * start.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/gen/file.h"
#include "base/gen/folderiter.h"
#include "base/gen/installer.h"
#include "tests/base/process_recorder.h"
#include "tests/common/test_env.h"

namespace base_folderiter_test {

namespace fs = std::filesystem;

namespace {

std::string Home() { return tavio_test::HomeFolder(); }

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on. Existing content is replaced.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so comparisons
// use non-empty text where that matters.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Expects an iterator that already stands on its first entry, as Open leaves it, and runs it to
// the end. A set is used because directory order is not defined.
std::set<std::string> Walk(LFile::FolderIterator& it) {
  std::set<std::string> names;
  for (; it.IsOpen(); it.Next()) names.insert(it.GetFileName());
  return names;
}

// Uses lstat so that a link would report its own mode, and drops the file type bits.
mode_t Mode(const std::string& path) {
  struct stat st;
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(FolderIterator, FiltersHiddenArchiveFoldersAndPattern) {
  std::string x = Home() + "/x";
  fs::create_directories(x + "/__MACOSX");
  fs::create_directories(x + "/__MACOSXtra");
  WriteText(x + "/.hidden", "");
  WriteText(x + "/a.mov", "m");
  WriteText(x + "/b.txt", "t");

  LFile::FolderIterator it;
  // The upper-case pattern finds a.mov, so matching ignores case.
  EXPECT_TRUE(it.Open(x.c_str(), "*.MOV"));
  EXPECT_EQ(Walk(it), (std::set<std::string>{"a.mov"}));
  EXPECT_FALSE(it.Next());  // after the end

  it.Open(x.c_str());
  EXPECT_EQ(Walk(it), (std::set<std::string>{"a.mov", "b.txt"}));

  LFile::FolderIteratorAllFiles all(x.c_str());
  std::set<std::string> names;
  int dots = 0;
  for (; all.IsOpen(); all.Next()) {
    names.insert(all.GetFileName());
    // Adds 1 for "." and for "..", but not for .hidden, which merely starts with a dot.
    dots += all.IsDotFolder();
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", ".hidden", "__MACOSX", "__MACOSXtra", "a.mov", "b.txt"}));
  EXPECT_EQ(dots, 2);

  // A file path yields that file alone; a pattern path is not a folder.
  EXPECT_TRUE(it.Open((x + "/a.mov").c_str()));
  EXPECT_EQ(Walk(it), (std::set<std::string>{"a.mov"}));
  // Wildcards belong in the second argument; in the path they are taken literally, and no such
  // entry exists.
  EXPECT_FALSE(it.Open((x + "/*.mov").c_str()));
  EXPECT_FALSE(it.Open((x + "/missing").c_str(), "*"));
  EXPECT_TRUE(LFolderIsEmpty((x + "/__MACOSX").c_str()));
  EXPECT_FALSE(LFolderIsEmpty(x.c_str()));
}

TEST(FolderTree, CreateRenameMove) {
  std::string c = Home() + "/a/b/c";
  EXPECT_TRUE(LFile::CreateFolderTree(c.c_str()));
  EXPECT_TRUE(LFile::IsFolder(c.c_str()));
  // False also means that nothing was created because the folder is already there; callers cannot
  // treat it as a plain failure.
  EXPECT_FALSE(LFile::CreateFolderTree(c.c_str()));

  std::string one = Home() + "/one", two = Home() + "/two";
  WriteText(one, "1");
  WriteText(two, "2");
  // RenameFile refuses an existing target and leaves both files as they were, while MoveFile below
  // replaces it.
  EXPECT_FALSE(LFile::RenameFile(one.c_str(), two.c_str()));
  EXPECT_EQ(ReadText(one), "1");
  EXPECT_EQ(ReadText(two), "2");
  EXPECT_TRUE(LFile::MoveFile(one.c_str(), two.c_str()));
  EXPECT_FALSE(fs::exists(one));
  EXPECT_EQ(ReadText(two), "1");
  EXPECT_TRUE(LFile::RenameFile(two.c_str(), one.c_str()));
}

TEST(FolderTree, CopyFileReplacesThroughTemporaryAndRefusesItself) {
  std::string src = Home() + "/src.bin", dst = Home() + "/dst.bin";
  WriteText(src, "new contents");
  chmod(src.c_str(), 0750);
  WriteText(dst, "old");
  ASSERT_TRUE(LFile::CopyFile(src.c_str(), dst.c_str()));
  EXPECT_EQ(ReadText(dst), "new contents");
  // The mask can be read only by setting it, so the second call puts the old value back.
  mode_t mask = umask(022);
  umask(mask);
  // The mode comes from the source, less the umask: 0750 stays 0750 under 022, in place of the
  // mode dst had before.
  EXPECT_EQ(Mode(dst), 0750u & ~mask);

  // Onto itself, also through another name: refused, nothing lost.
  std::string alias = Home() + "/alias.bin";
  // A hard link shares the inode, so comparing path strings would not notice that source and
  // destination are one file.
  ASSERT_EQ(link(src.c_str(), alias.c_str()), 0);
  EXPECT_FALSE(LFile::CopyFile(src.c_str(), src.c_str()));
  EXPECT_FALSE(LFile::CopyFile(src.c_str(), alias.c_str()));
  EXPECT_EQ(ReadText(src), "new contents");

  // A missing source leaves the destination alone and no temporary behind.
  EXPECT_FALSE(LFile::CopyFile((Home() + "/missing").c_str(), dst.c_str()));
  EXPECT_EQ(ReadText(dst), "new contents");
  for (auto& e : fs::directory_iterator(Home())) EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u);

  // A link is copied as a link.
  std::string ln = Home() + "/ln", lncopy = Home() + "/lncopy";
  // The relative target must arrive unchanged; a copy that followed the link would produce a
  // regular file.
  ASSERT_EQ(symlink("src.bin", ln.c_str()), 0);
  ASSERT_TRUE(LFile::CopyFile(ln.c_str(), lncopy.c_str()));
  EXPECT_TRUE(fs::is_symlink(lncopy));
  EXPECT_EQ(fs::read_symlink(lncopy), "src.bin");
}

TEST(FolderTree, CopyDeleteAndPermissionsStayInsideTheTree) {
  std::string outside = Home() + "/outside";
  fs::create_directories(outside);
  WriteText(outside + "/keep.txt", "keep");
  chmod((outside + "/keep.txt").c_str(), 0600);

  std::string tree = Home() + "/tree";
  fs::create_directories(tree + "/sub/.hid");
  WriteText(tree + "/f.txt", "f");
  WriteText(tree + "/sub/g.txt", "g");
  WriteText(tree + "/sub/.hid/h.txt", "h");
  // Three traps for a walk that follows links: a folder outside, a file outside, and a link back
  // to the tree itself, which would never end.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/out").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/keepln").c_str()), 0);
  ASSERT_EQ(symlink(tree.c_str(), (tree + "/sub/loop").c_str()), 0);

  // Neither part of copy/deep exists yet, so the copy has to create the parents too.
  std::string copy = Home() + "/copy/deep";
  LFile::CopyFolderFiles(tree.c_str(), copy.c_str());
  EXPECT_EQ(ReadText(copy + "/sub/.hid/h.txt"), "h");
  EXPECT_EQ(ReadText(copy + "/f.txt"), "f");
  EXPECT_TRUE(fs::is_symlink(copy + "/sub/out"));
  EXPECT_TRUE(fs::is_symlink(copy + "/sub/loop"));

  LFile::SetFolderSecurityAllAccess(tree.c_str());
  EXPECT_EQ(Mode(tree + "/sub/g.txt"), 0755u);
  EXPECT_EQ(Mode(tree), 0755u);
  // Reachable from the tree only through links, so 0600 shows that the change of mode did not pass
  // through them.
  EXPECT_EQ(Mode(outside + "/keep.txt"), 0600u);

  EXPECT_TRUE(LFile::DeleteFolderTree(tree.c_str()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ReadText(outside + "/keep.txt"), "keep");
  EXPECT_TRUE(LFile::DeleteFolderTree(copy.c_str()));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  // An empty path must be refused and not be taken for the current or the root folder.
  EXPECT_FALSE(LFile::DeleteFolderTree(""));
}

TEST(CopyJob, PiecesProgressAndModificationTime) {
  std::string src = Home() + "/big.bin", dst = Home() + "/big.copy";
  std::string data(100000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteText(src, data);
  // A fixed time far in the past, so that a copy stamped with the current time cannot pass the
  // check.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, src.c_str(), times, 0);

  tavio_test::RecordingProcess p;
  LProcessCopyFile job{src.c_str(), dst.c_str()};
  EXPECT_EQ(Process(p, job), 0);
  EXPECT_EQ(ReadText(dst), data);
  ASSERT_EQ(p.progress.size(), 5u);
  // Pieces are 32768 bytes: 32768 / 100000 = 0.32768, and so on. After the opening 0, progress is
  // reported before each of the four pieces, so the last value is 0.98304 and 1 is not reported.
  const double want[] = {0, 0, 0.32768, 0.65536, 0.98304};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(p.progress[i], want[i], 1e-9);
  ASSERT_GE(p.status.size(), 2u);
  EXPECT_EQ(p.status[0], (std::pair<std::string, int>{"Copy File", 0}));
  EXPECT_EQ(p.status[1], (std::pair<std::string, int>{"big.copy", 1}));
  EXPECT_EQ(LFile::GetFileModifiedTime(dst.c_str()), 1000000000);

  std::string empty = Home() + "/empty", emptyCopy = Home() + "/empty.copy";
  WriteText(empty, "");
  utimensat(AT_FDCWD, empty.c_str(), times, 0);
  tavio_test::RecordingProcess q;
  LProcessCopyFile job2{empty.c_str(), emptyCopy.c_str()};
  EXPECT_EQ(Process(q, job2), 0);
  // With no piece to copy, just the opening report remains.
  EXPECT_EQ(q.progress, std::vector<double>{0});
  EXPECT_EQ(LFile::GetFileSizeBytes64(emptyCopy.c_str()), 0u);
  EXPECT_EQ(LFile::GetFileModifiedTime(emptyCopy.c_str()), 1000000000);
}

TEST(CopyJob, StopAndFailureKeepTheOldDestination) {
  std::string src = Home() + "/big.bin", dst = Home() + "/dst.bin";
  WriteText(src, std::string(100000, 'x'));
  WriteText(dst, "previous");

  tavio_test::RecordingProcess p;
  p.stopAfter = 1;  // after the first piece
  LProcessCopyFile job{src.c_str(), dst.c_str()};
  // The job returns 0 when done, 1 when stopped and 2 on failure.
  EXPECT_EQ(Process(p, job), 1);
  EXPECT_EQ(ReadText(dst), "previous");
  for (auto& e : fs::directory_iterator(Home())) EXPECT_NE(e.path().filename().string().rfind(".tmp", 0), 0u);

  tavio_test::RecordingProcess q;
  LProcessCopyFile onto{src.c_str(), src.c_str()};
  // Copying a file onto itself must fail before anything is written, or the source would be lost;
  // the size below confirms it is whole.
  EXPECT_EQ(Process(q, onto), 2);
  EXPECT_EQ(LFile::GetFileSizeBytes64(src.c_str()), 100000u);

  std::string inMissingFolder = Home() + "/none/dst", missing = Home() + "/missing";
  LProcessCopyFile noFolder{src.c_str(), inMissingFolder.c_str()};
  EXPECT_EQ(Process(q, noFolder), 2);
  LProcessCopyFile noSource{missing.c_str(), dst.c_str()};
  EXPECT_EQ(Process(q, noSource), 2);
  EXPECT_EQ(ReadText(dst), "previous");
}

// Trees whose paths pass 259 bytes are walked whole, and a walk that leaves
// something out says so.
TEST(FolderTree, LongPathsAreCopiedChangedAndDeleted) {
  std::string tree = Home() + "/long";
  std::string deep = tree;
  // Eight levels of 41 bytes add 328 to the path, while no single name exceeds 40 bytes.
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(40, char('a' + i));
  fs::create_directories(deep);
  ASSERT_GT(deep.size(), 300u);
  WriteText(deep + "/leaf.txt", "leaf");
  chmod((deep + "/leaf.txt").c_str(), 0600);
  fs::create_symlink("leaf.txt", deep + "/leaf.lnk");
  // The part under the tree, with its leading slash, so it can be appended to the root of a copy.
  std::string below = deep.substr(tree.size());

  std::string copy = Home() + "/longcopy";
  EXPECT_TRUE(LFile::CopyFolderFiles(tree.c_str(), copy.c_str()));
  EXPECT_EQ(ReadText(copy + below + "/leaf.txt"), "leaf");
  EXPECT_TRUE(fs::is_symlink(copy + below + "/leaf.lnk"));

  std::string installed = Home() + "/longinstall";
  EXPECT_TRUE(LInstallCopyFolderFiles(tree.c_str(), tree.c_str(), installed.c_str()));
  EXPECT_EQ(ReadText(installed + below + "/leaf.txt"), "leaf");

  EXPECT_TRUE(LFile::SetFolderSecurityAllAccess(tree.c_str()));
  EXPECT_EQ(Mode(deep + "/leaf.txt"), 0755u);
  EXPECT_EQ(Mode(deep), 0755u);

  for (std::string const& t : {tree, copy, installed}) {
    EXPECT_TRUE(LFile::DeleteFolderTree(t.c_str())) << t;
    EXPECT_FALSE(fs::exists(t)) << t;
  }
}

TEST(FolderTree, AnEntryThatCannotBeCopiedFailsTheCopy) {
  std::string tree = Home() + "/withpipe";
  fs::create_directories(tree + "/sub");
  WriteText(tree + "/sub/f.txt", "f");
  // Opening a pipe for reading blocks while it has no writer, so the copy has to recognise it by
  // its type and pass over it. The result is then false, although the other entries are copied.
  ASSERT_EQ(mkfifo((tree + "/sub/pipe").c_str(), 0600), 0);
  std::string copy = Home() + "/pipecopy";
  EXPECT_FALSE(LFile::CopyFolderFiles(tree.c_str(), copy.c_str()));
  // The rest is still copied.
  EXPECT_EQ(ReadText(copy + "/sub/f.txt"), "f");
  EXPECT_FALSE(fs::exists(copy + "/sub/pipe"));
  EXPECT_FALSE(LFile::CopyFolderFiles((Home() + "/nothing").c_str(), copy.c_str()));
  // Deleting needs no access to the content, so the pipe is no obstacle here.
  EXPECT_TRUE(LFile::DeleteFolderTree(tree.c_str()));
  EXPECT_TRUE(LFile::DeleteFolderTree(copy.c_str()));
}

}  // namespace base_folderiter_test
