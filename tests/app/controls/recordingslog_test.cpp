// The recordings log as the finder edits it, and the finder's helpers that
// need no window.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/recordingslog.h"

namespace app_controls_recordingslog_test {

namespace {

// Checks the recordings log against real files on disk, and some finder helpers as plain
// functions. A log test creates a fresh temporary directory, writes log text into it, loads it
// through LRecordingsLog, edits it with RemoveFirst and Append, calls Save and compares the file's
// bytes with what is expected. The expected bytes come from the same entry builder as the input,
// so a comparison covers escaping and line ends too. The directory is deleted when its owner goes
// out of scope, so paths taken from it hold only until then. The helper tests run tables of inputs
// and need no files.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char t[] = "/tmp/tavio-finder-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// A missing file reads as an empty string, the same as an empty one. Tests that care about the
// difference ask access() instead.
std::string Read(std::string const& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream closes on return, so the bytes are on file before
// the next reader opens it.
void Write(std::string const& path, std::string const& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// One entry as the main window's writer appends it.
std::string Entry(std::string const& name, std::string const& time, std::string const& device,
                  std::string const& duration) {
  LXMLDocument document;
  LXMLElement* recording = document.AddElement("Recording");
  recording->AddElement("FileName")->SetElementData(name.c_str());
  recording->AddElement("FileTime")->SetElementData(time.c_str());
  recording->AddElement("Device")->SetElementData(device.c_str());
  recording->AddElement("Duration")->SetElementData(duration.c_str());
  LStringLongTemplate<char> out("");
  // Saves the top-level elements one after another instead of the document itself, because a log
  // is a plain run of Recording elements with no root around them.
  for (LXMLElement const* c = document.children.pFirst; c; c = c->pNext) c->SaveToBuffer(out, -1);
  return std::string(out.GetText(), out.length);
}

}  // namespace

TEST(RecordingsLog, WrittenBackByteForByteWithEntitiesAndEmptyChildren) {
  TempDir dir;
  const std::string log = dir.path + "/recordings.log";
  const std::string text = Entry("/v/a & b.mp4", "2026-01-02 03:04:05", "Screen <1> \"x\"", "00:00:05:000") +
                           Entry("/v/c.mp4", "", "Camera", "00:01:00:000") +
                           Entry("/v/d.mp4", "2026-01-02 03:04:06", "Screen", "00:00:01:500");
  // These two checks guard the premise: if the input held no escaped character and no self-closed
  // element, the comparison at the end would pass without testing either.
  ASSERT_NE(text.find("&amp;"), std::string::npos);
  ASSERT_NE(text.find("<FileTime/>"), std::string::npos);
  Write(log, text);
  LRecordingsLog first(log.c_str());
  ASSERT_TRUE(first.Load());
  // A removal and an addition that cancel out give the same bytes back.
  first.Append("/v/e.mp4", "2026-01-02 03:04:07", "Screen", "00:00:02:000");
  ASSERT_TRUE(first.RemoveFirst("/v/e.mp4"));
  ASSERT_TRUE(first.Save());
  EXPECT_EQ(Read(log), text);
}

TEST(RecordingsLog, FindMatchesNameAndTimeExactlyThroughTheFirstEntry) {
  TempDir dir;
  const std::string log = dir.path + "/recordings.log";
  Write(log, Entry("/v/a.mp4", "2026-01-02 03:04:05", "First", "00:00:05:000") +
                 Entry("/v/a.mp4", "2026-01-02 03:04:05", "Second", "00:00:06:000") +
                 "<Recording><FileName>/v/nofiletime.mp4</FileName>\n<Device>X</Device>\n</Recording>\n" +
                 "<Recording><FileTime>2026-01-02 03:04:05</FileTime>\n<Device>Y</Device>\n</Recording>\n" +
                 "<Recording><FileName>/v/nodevice.mp4</FileName>\n<FileTime>t</FileTime>\n</Recording>\n");
  LRecordingsLog l(log.c_str());
  ASSERT_TRUE(l.Load());
  // A null device means that no entry may be found. Empty strings mean an entry is found whose
  // Device and Duration children are absent. So a missing FileTime does not match an empty time,
  // while a missing Device still lets the entry match and reads as empty.
  const struct {
    char const *name, *time, *device, *duration;
  } cases[] = {
      {"/v/a.mp4", "2026-01-02 03:04:05", "First", "00:00:05:000"},
      {"/v/a.mp4", "2026-01-02 03:04:06", nullptr, nullptr},
      {"/v/A.mp4", "2026-01-02 03:04:05", nullptr, nullptr},
      {"/v/nofiletime.mp4", "", nullptr, nullptr},
      {"", "2026-01-02 03:04:05", nullptr, nullptr},
      {"/v/nodevice.mp4", "t", "", ""},
  };
  for (auto const& c : cases) {
    LRecordingsLog::Entry const* e = l.Find(c.name, c.time);
    if (!c.device) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->device, c.device);
    EXPECT_EQ(e->duration, c.duration);
  }
  // Removing the first entry makes the second one found; entries lacking children stay in the file.
  ASSERT_TRUE(l.RemoveFirst("/v/a.mp4"));
  // Looked up afresh after the removal; the entry pointers from the loop above are not used again.
  ASSERT_NE(l.Find("/v/a.mp4", "2026-01-02 03:04:05"), nullptr);
  EXPECT_EQ(l.Find("/v/a.mp4", "2026-01-02 03:04:05")->device, "Second");
  ASSERT_TRUE(l.Save());
  const std::string after = Read(log);
  EXPECT_EQ(after.find("First"), std::string::npos);
  EXPECT_NE(after.find("nofiletime"), std::string::npos);
  EXPECT_NE(after.find("<Device>Y</Device>"), std::string::npos);
  EXPECT_NE(after.find("nodevice"), std::string::npos);
}

TEST(RecordingsLog, AnEntryAppendedWhileOpenSurvivesTheRewrite) {
  TempDir dir;
  const std::string log = dir.path + "/recordings.log";
  Write(log, Entry("/v/a.mp4", "t1", "A", "00:00:01:000") + Entry("/v/b.mp4", "t2", "B", "00:00:02:000"));
  LRecordingsLog l(log.c_str());
  ASSERT_TRUE(l.Load());
  ASSERT_TRUE(l.RemoveFirst("/v/a.mp4"));
  l.Append("/v/renamed.mp4", "t3", "A", "00:00:01:000");
  // The main window appends a recording meanwhile.
  {
    // Written straight to the file, past the loaded object, so l knows nothing of this entry until
    // it saves.
    std::ofstream f(log, std::ios::binary | std::ios::app);
    f << Entry("/v/new.mp4", "t4", "N", "00:00:04:000");
  }
  ASSERT_TRUE(l.Save());
  // Writing back only what was loaded would lose the new entry. The expected order is what the
  // file holds now, less the removed entry, with the object's own addition last.
  EXPECT_EQ(Read(log), Entry("/v/b.mp4", "t2", "B", "00:00:02:000") + Entry("/v/new.mp4", "t4", "N", "00:00:04:000") +
                           Entry("/v/renamed.mp4", "t3", "A", "00:00:01:000"));
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + dir.path + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(RecordingsLog, AMissingOrBrokenLogIsNeverWritten) {
  TempDir dir;
  const std::string missing = dir.path + "/recordings.log";
  LRecordingsLog none(missing.c_str());
  EXPECT_FALSE(none.Load());
  EXPECT_EQ(none.Find("/v/a.mp4", "t"), nullptr);
  none.Append("/v/a.mp4", "t", "d", "0");
  // With no log loaded, Save reports success although an entry was appended, and creates no file.
  // This differs from the log below that vanishes after loading, where Save returns false.
  EXPECT_TRUE(none.Save());
  EXPECT_NE(access(missing.c_str(), F_OK), 0);

  // A log that was good at open but is gone at close is not made again.
  Write(missing, Entry("/v/a.mp4", "t1", "A", "0"));
  LRecordingsLog gone(missing.c_str());
  ASSERT_TRUE(gone.Load());
  ASSERT_TRUE(gone.RemoveFirst("/v/a.mp4"));
  unlink(missing.c_str());
  EXPECT_FALSE(gone.Save());
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// Markup the reader takes but that would be written back unreadably: the
// save is refused and the file stays byte for byte as it was.
TEST(RecordingsLog, ALogThatWouldBeWrittenUnreadablyIsLeftAsItIs) {
  TempDir dir;
  const std::string path = dir.path + "/recordings.log";
  const std::string odd = "<!DOCTYPE r [<!ENTITY x \"y\">]><r xmlENTITY x \"y\";&#x:0AC;&nbsp;<e>/</r>";
  const std::string text = odd + Entry("/v/a.mp4", "t1", "A", "1");
  Write(path, text);
  LRecordingsLog log(path.c_str());
  ASSERT_TRUE(log.Load());
  // Shows that the entry behind the odd markup was really read, so the refused save below cannot
  // be put down to a failed load.
  ASSERT_NE(log.Find("/v/a.mp4", "t1"), nullptr);
  log.Append("/v/b.mp4", "t2", "B", "2");
  EXPECT_FALSE(log.Save());
  EXPECT_EQ(Read(path), text);

  // A log the writer writes readably is saved as before.
  Write(path, Entry("/v/a.mp4", "t1", "A", "1"));
  LRecordingsLog good(path.c_str());
  ASSERT_TRUE(good.Load());
  good.Append("/v/b.mp4", "t2", "B", "2");
  EXPECT_TRUE(good.Save());
  EXPECT_EQ(Read(path), Entry("/v/a.mp4", "t1", "A", "1") + Entry("/v/b.mp4", "t2", "B", "2"));
}

TEST(FinderHelpers, SizesCompareByTheirUnits) {
  // Units step by 1024: 5 GB is 5 * 1024 = 5120 MB, hence equal. Text without a number, such as
  // "KB" alone, is unreadable.
  const struct {
    char const *a, *b;
    bool readable;
    int result;
  } cases[] = {
      {"900 KB", "2 MB", true, -1}, {"1 GB", "1 TB", true, -1}, {"5 GB", "5120 MB", true, 0},
      {"1023 Bytes", "1 KB", true, -1}, {"3 MB", "2 MB", true, 1}, {"", "1 KB", false, 0}, {"KB", "1 KB", false, 0},
  };
  for (auto const& c : cases) {
    // No case expects 99, so a helper that returned true without setting the result would be
    // caught.
    int r = 99;
    EXPECT_EQ(LFindCompareSizes(c.a, c.b, r), c.readable) << c.a << " " << c.b;
    if (c.readable) {
      EXPECT_EQ(r, c.result) << c.a << " " << c.b;
    }
  }
}

TEST(FinderHelpers, NewNamesAreCleanedAndCut) {
  const std::string longName(150, 'x');
  const std::string folder200 = "/" + std::string(199, 'f');
  // 259 bytes despite the name: the slash and 258 letters. With the 4 of ".mp4" that is 263,
  // already over the limit of 255.
  const std::string folder300 = "/" + std::string(258, 'f');
  // 60 two-byte characters: 120 bytes.
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\xC3\xA9";
  // Result 1 means the trimmed name equals the old one regardless of case, 2 that nothing is left
  // after cleaning, and 0 that out holds the new name. With the 200-byte folder, 255 - 200 - 4
  // leaves 51 bytes. The two-byte characters then fill only 50, since a cut at 51 would split the
  // 26th.
  const struct {
    std::string typed, old, folder, ext;
    int result;
    std::string out;
  } cases[] = {
      {"Clip", "clip", "/v", ".mp4", 1, ""},
      {"  clip  ", "clip", "/v", ".mp4", 1, ""},
      {"///", "clip", "/v", ".mp4", 2, ""},
      {"   ", "clip", "/v", ".mp4", 2, ""},
      {" new:name ", "clip", "/v", ".mp4", 0, "newname"},
      {longName, "clip", "/v", ".mp4", 0, longName},
      {longName, "clip", folder200, ".mp4", 0, std::string(255 - 200 - 4, 'x')},
      // Folder and extension alone exceed 255: one character stays.
      {longName, "clip", folder300, ".mp4", 0, "x"},
      {wide, "clip", folder200, ".mp4", 0, wide.substr(0, 50)},
      {wide, "clip", folder300, ".mp4", 0, "\xC3\xA9"},
  };
  for (auto const& c : cases) {
    char out[260];
    EXPECT_EQ(LFindCleanNewName(c.typed.c_str(), c.old.c_str(), c.folder.c_str(), c.ext.c_str(), out), c.result)
        << c.typed;
    // The buffer is compared only for result 0; the other results promise nothing about it here.
    if (c.result == 0) {
      EXPECT_EQ(std::string(out), c.out) << c.typed;
    }
  }
}

TEST(FinderHelpers, OnlyWritableVideoFormatsAreListed) {
  const struct {
    char const* name;
    bool video;
  } cases[] = {{"a.mp4", true}, {"a.MKV", true}, {"a.webm", true}, {"a.m2ts", false},
               {"a.txt", false}, {"a", false},    {"a.png", false}};
  // The extension matches in either case, and a name without one is no video.
  for (auto const& c : cases) EXPECT_EQ(LFindIsVideoName(c.name), c.video) << c.name;
}

// A log the reader cannot take is renamed with the date, byte for byte, and
// the next entry starts a new one; a readable or missing log stays.
TEST(RecordingsLog, ADamagedLogIsSetAsideWithTheDate) {
  const std::string good = Entry("/v/a.mp4", "t1", "A", "00:00:01:000");
  // The zeros case relies on std::string keeping its length through Write, so all 64 zero bytes
  // reach the file. An empty log counts as undamaged.
  struct Case {
    const char* name;
    std::string text;
    bool damaged;
  } const cases[] = {
      {"cut in an entry", good + "<Recording><FileName>/v/b.mp4</File", true},
      {"unclosed entry", good + "<Recording><FileName>/v/b.mp4</FileName>\n", true},
      {"stray end", "</Recording>\n" + good, true},
      {"zeros after a crash", good + std::string(64, '\0') + good, true},
      {"good", good + Entry("/v/b.mp4", "t2", "B", "00:00:02:000"), false},
      {"empty", "", false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path + "/recordings.log";
    Write(path, c.text);
    // Filled beforehand so that the empty string expected for an undamaged log proves the call
    // cleared it.
    char aside[260] = "x";
    EXPECT_EQ(LRecordingsLogSetAsideIfDamaged(path.c_str(), aside), c.damaged);
    if (!c.damaged) {
      EXPECT_STREQ(aside, "");
      EXPECT_EQ(Read(path), c.text);
      continue;
    }
    // The damaged log must be gone from its old path, which is what lets the next entry start a
    // new file.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    const std::string name(aside);
    // rfind with position 0 tests only the start of the string, so this is a prefix check.
    ASSERT_EQ(name.rfind(dir.path + "/recordings-", 0), 0u) << name;
    // recordings-YYYY-MM-DD-HHMMSS.log
    EXPECT_EQ(name.size(), dir.path.size() + std::string("/recordings-2026-01-02-030405.log").size()) << name;
    EXPECT_EQ(Read(name), c.text);
    // A second damaged log at the same second gets a name of its own.
    Write(path, c.text);
    char second[260];
    // If the clock moves on between the two calls the names differ anyway; within the same second
    // the function has to find a free one. The read below shows that the first copy was not
    // overwritten.
    ASSERT_TRUE(LRecordingsLogSetAsideIfDamaged(path.c_str(), second));
    EXPECT_STRNE(second, aside);
    EXPECT_EQ(Read(name), c.text);
  }
  TempDir dir;
  char aside[260];
  // No file at the path is not damage, so nothing is set aside.
  EXPECT_FALSE(LRecordingsLogSetAsideIfDamaged((dir.path + "/recordings.log").c_str(), aside));
}

}  // namespace app_controls_recordingslog_test
