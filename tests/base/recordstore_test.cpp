/*
 * Checks records that are kept as one file each, with their fields as escaped name=value pairs. A
 * test opens or creates a record through a list, changes its fields and then looks at the file
 * that Flush or Invalidate leaves. Some tests change the same file from outside, even from a
 * second process, to see which side wins. Others cover the parsing rules, renames, failed saves
 * and deletion during iteration.
 */
#include "base/gen/recordstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/test_env.h"

namespace base_recordstore_test {

namespace {

typedef LDataStoreList<LFileStoreDataStore, LScheduleRecord> ScheduleList;
typedef LDataStoreListIterator<LFileStoreDataStore, LScheduleRecord> ScheduleIterator;

std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces the whole file. SetUp makes only the store folder, so the tests construct the list
// before they write into its ScheduleTasks folder.
void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

class RecordStore : public testing::Test {
 protected:
  void SetUp() override {
    folder = tavio_test::HomeFolder() + "/store";
    // The result is ignored, as the folder may exist already.
    mkdir(folder.c_str(), 0777);
    store = LFileStoreDataStore(folder.c_str());
  }
  std::string File(const char* name) { return folder + "/ScheduleTasks/" + name; }

  std::string folder;
  LFileStoreDataStore store;
};

TEST_F(RecordStore, FileFormatAndNames) {
  ScheduleList list(store, "ScheduleTasks");
  {
    // The inner block ends the record's life before the iterator reads the same file.
    LScheduleRecord r;
    list.CreateNewRecord(r, "Task 1/2");
    r.SetString("Title", "a&b");
    r.SetInt("Days", 5);
    EXPECT_TRUE(r.Flush());
  }
  // Escaping the slash as %2F keeps the record name a single file name, and escaping & as %26
  // keeps the value from being split into two fields.
  EXPECT_EQ(ReadFileText(File("Task%201%2F2.dat")), "Title=a%26b&Days=5");
  ScheduleIterator it(list);
  ASSERT_FALSE(it.IsEnd());
  EXPECT_STREQ(it.Get().szName, "Task 1/2");
  char out[260];
  it.Get().GetString("Title", "", out);
  EXPECT_STREQ(out, "a&b");
  EXPECT_EQ(it.Get().GetInt("Days", 0), 5);
  it.Next();
  EXPECT_TRUE(it.IsEnd());
}

TEST_F(RecordStore, ReadingRules) {
  LList<LRecordField> fields;
  std::string longName(80, 'n');
  // The empty piece and the nameless "=x" are skipped, b gets an empty value, + becomes a space
  // and %21 becomes "!". The name of 80 letters is cut to 63, and the second a stays a field of
  // its own.
  LFileStoreListBase::ParseFields(("a=1&&=x&b&c=x+y%21&" + longName + "=v&a=2").c_str(), fields);
  std::string got;
  for (LRecordField* f = fields.pFirst; f; f = f->pNext) got += std::string(f->name) + ":" + f->value.GetText() + ";";
  EXPECT_EQ(got, "a:1;b:;c:x y!;" + std::string(63, 'n') + ":v;a:2;");
  LStringLongTemplate<char> text;
  LFileStoreListBase::FormatFields(fields, text);
  // Writing is not the exact reverse of reading: the space comes back as %20 instead of +, and "!"
  // is left unescaped.
  EXPECT_EQ(std::string(text.GetText()), "a=1&b=&c=x%20y!&" + std::string(63, 'n') + "=v&a=2");
}

// Names the reader cuts to nothing, or fields made without a name, are left out
// both when reading and when writing, so what is read can be written back.
TEST_F(RecordStore, FieldsWithoutANameAreLeftOutBothWays) {
  // Made of UTF-8 continuation bytes, so cutting the name to 63 bytes finds no whole character to
  // keep. In the third case below, 62 letters and a two-byte letter make 64 bytes; the cut would
  // split that letter, so all of it goes and 62 remain.
  const std::string cutToNothing = std::string(64, '\266') + "\006=";
  struct Case {
    std::string text;
    std::string fields;
  } cases[] = {
      {cutToNothing, ""},
      {"a=1&" + cutToNothing + "&b=2", "a:1;b:2;"},
      {std::string(62, 'x') + "\303\251=v", std::string(62, 'x') + ":v;"},
  };
  for (const Case& c : cases) {
    LList<LRecordField> fields;
    LFileStoreListBase::ParseFields(c.text.c_str(), fields);
    std::string got;
    for (LRecordField* f = fields.pFirst; f; f = f->pNext) got += std::string(f->name) + ":" + f->value.GetText() + ";";
    EXPECT_EQ(got, c.fields) << c.text;
    LStringLongTemplate<char> written;
    LFileStoreListBase::FormatFields(fields, written);
    LList<LRecordField> again;
    LFileStoreListBase::ParseFields(written.GetText(), again);
    std::string back;
    for (LRecordField* f = again.pFirst; f; f = f->pNext) back += std::string(f->name) + ":" + f->value.GetText() + ";";
    EXPECT_EQ(back, got) << c.text;
  }

  LList<LRecordField> made;
  // Built by hand because the parser does not produce a field without a name.
  made.pFirst = new LRecordField("", "lost", true);
  made.pFirst->pNext = new LRecordField("k", "v", true);
  LStringLongTemplate<char> text;
  LFileStoreListBase::FormatFields(made, text);
  EXPECT_STREQ(text.GetText(), "k=v");
}

TEST_F(RecordStore, UnchangedValuesWriteNothingAndNumbersAreHandedOut) {
  ScheduleList list(store, "ScheduleTasks");
  // Occupies number 1, so the record without a name further down must be saved as 2.
  WriteFileText(File("1.dat"), "");
  LScheduleRecord r;
  list.CreateNewRecord(r, "x");
  list.Delete("x");
  r.Invalidate();
  LScheduleRecord n;
  list.CreateNewRecord(n, "tmp");
  n.szName[0] = 0;  // attached with no name
  n.SetString("k", "v");
  EXPECT_TRUE(n.Flush());
  EXPECT_STREQ(n.szName, "2");
  EXPECT_EQ(ReadFileText(File("2.dat")), "k=v");

  LScheduleRecord o;
  ASSERT_TRUE(list.Open(o, "2"));
  o.SetString("k", "v");
  // Setting the value it already has does not count as a change. Flush then succeeds without
  // writing, and the text put into the file from outside stays.
  EXPECT_FALSE(o.bModified);
  WriteFileText(File("2.dat"), "k=changed elsewhere");
  EXPECT_TRUE(o.Flush());
  EXPECT_EQ(ReadFileText(File("2.dat")), "k=changed elsewhere");

  EXPECT_FALSE(list.Open(o, "absent"));
  EXPECT_FALSE(o.IsAttached());
  // Attaches the record without creating a file. The file appears only when Invalidate saves the
  // pending field.
  list.OpenAlways(o, "absent");
  EXPECT_TRUE(o.IsAttached());
  EXPECT_FALSE(list.TestRecordExists("absent"));
  o.SetString("f", "1");
  o.Invalidate();
  EXPECT_EQ(ReadFileText(File("absent.dat")), "f=1");
}

// Both sides start from the same file. The parent changes Title and Both, the child changes Days
// and Both and adds Extra. The parent saves last, so it wins Both, while Days and Extra come from
// the child.
TEST_F(RecordStore, MergeOnSaveWithAnotherProcess) {
  ScheduleList list(store, "ScheduleTasks");
  WriteFileText(File("t.dat"), "Title=old&Days=1&Both=0");
  LScheduleRecord r;
  ASSERT_TRUE(list.Open(r, "t"));
  r.SetString("Title", "mine");
  r.SetString("Both", "mine");
  // The child also inherits a copy of r with its pending changes. Leaving by _exit skips the
  // destructors, so that copy is not saved from the child.
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    int status = 0;
    {
      ScheduleList other(store, "ScheduleTasks");
      LScheduleRecord c;
      if (!other.Open(c, "t")) _exit(1);
      c.SetString("Days", "7");
      c.SetString("Both", "theirs");
      c.SetString("Extra", "only in file");
      status = c.Flush() ? 0 : 2;
      c.Invalidate();
    }
    _exit(status);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(r.Flush());
  EXPECT_EQ(ReadFileText(File("t.dat")), "Title=mine&Days=7&Both=mine&Extra=only%20in%20file");
  char out[260];
  // Flush also brings the other side's fields into the record in memory, not just into the file.
  r.GetString("Extra", "", out);
  EXPECT_STREQ(out, "only in file");
}

TEST_F(RecordStore, RenamingAndRefusedRenames) {
  ScheduleList list(store, "ScheduleTasks");
  WriteFileText(File("a.dat"), "v=a");
  WriteFileText(File("taken.dat"), "v=taken");
  LScheduleRecord r;
  ASSERT_TRUE(list.Open(r, "a"));
  // Changing szName asks for a rename at the next Flush. The name is taken here, so the change is
  // saved under the old name and the other record stays as it was.
  strcpy(r.szName, "taken");
  r.SetString("v", "A");
  EXPECT_TRUE(r.Flush());
  EXPECT_EQ(ReadFileText(File("a.dat")), "v=A");
  EXPECT_EQ(ReadFileText(File("taken.dat")), "v=taken");
  strcpy(r.szName, "b");
  r.SetString("v", "B");
  EXPECT_TRUE(r.Flush());
  EXPECT_FALSE(list.TestRecordExists("a"));
  EXPECT_EQ(ReadFileText(File("b.dat")), "v=B");
  // szSavedName follows the name on disk, so it changes once the rename has succeeded.
  EXPECT_STREQ(r.szSavedName, "b");
}

TEST_F(RecordStore, AFailedSaveKeepsTheChanges) {
  ScheduleList list(store, "ScheduleTasks");
  LScheduleRecord r;
  list.CreateNewRecord(r, "r");
  r.SetString("k", "v");
  // The list folder is gone: the file cannot be opened.
  std::string cmd = "rm -rf '" + folder + "/ScheduleTasks'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_FALSE(r.Flush());
  EXPECT_TRUE(r.bModified);
  // The field keeps its mark as well, so the second Flush still knows what to write once the
  // folder is back.
  EXPECT_TRUE(r.fields.pFirst->bChanged);
  mkdir((folder + "/ScheduleTasks").c_str(), 0777);
  EXPECT_TRUE(r.Flush());
  EXPECT_FALSE(r.bModified);
  EXPECT_EQ(ReadFileText(File("r.dat")), "k=v");
}

TEST_F(RecordStore, DeletingThroughTheIteratorDropsPendingChanges) {
  ScheduleList list(store, "ScheduleTasks");
  WriteFileText(File("one.dat"), "v=1");
  WriteFileText(File("two.dat"), "v=2");
  WriteFileText(File("three.dat"), "v=3");
  // Listed, but loaded under ".dat": on a case-sensitive file system it is skipped.
  WriteFileText(File("upper.DAT"), "v=u");
  WriteFileText(File(".hidden.dat"), "v=h");
  WriteFileText(File("note.txt"), "v=t");
  std::set<std::string> names;
  // The header has no step: Delete moves the iterator on by itself, and the other branch calls
  // Next. Doing both would skip a record.
  for (ScheduleIterator it(list); !it.IsEnd();) {
    names.insert(it.Get().szName);
    if (!strcmp(it.Get().szName, "two")) {
      // Leaves a change pending on the record about to be deleted; saving it afterwards would
      // bring the file back, which the last check rules out.
      it.Get().SetString("v", "changed");
      EXPECT_TRUE(list.Delete(it));
    } else {
      it.Next();
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(list.TestRecordExists("two"));
  EXPECT_EQ(access(File("two.dat").c_str(), F_OK), -1);
}

}  // namespace

}  // namespace base_recordstore_test
