// The main window's command interface: argument lists in, reply, result,
// queued task and stored settings out. The window has not finished starting,
// so tasks are queued and not run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/maincommands.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "tests/common/test_env.h"

namespace app_controls_commandinterface_test {

namespace {

namespace fs = std::filesystem;

// Gives each test its own window, with the video and snapshot settings pointing at two existing
// folders. Run hands a list to the window, and the getters read the stored settings back, so a
// test can tell a refused folder from an accepted one.
class CommandInterface : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, which could not work without a
    // window.
    ASSERT_TRUE(w.CreateCarbonWindow(400, 300, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    videos = tavio_test::HomeFolder() + "/videos";
    snaps = tavio_test::HomeFolder() + "/snaps";
    fs::create_directories(videos);
    fs::create_directories(snaps);
    LSettings::SetVideoFolderPath(videos.c_str());
    LSettings::SetSnapshotFolderPath(snaps.c_str());
  }
  void TearDown() override { w.DestroyCommon(); }

  // The list holds options only, with no program name in front. Each call reuses reply, so a test
  // has to check it before the next Run.
  int Run(std::vector<const char*> args) {
    return w.ExecuteCommand(static_cast<int>(args.size()), args.data(), reply);
  }
  static std::string VideoFolder() {
    char f[260];
    LSettings::GetVideoFolderPath(f);
    return f;
  }
  static std::string SnapshotFolder() {
    char f[260];
    LSettings::GetSnapshotFolderPath(f);
    return f;
  }

  MainDialog w;
  char reply[LQORAPIServerHandler::kReplySize];
  std::string videos, snaps;
};

// One row of the table: the list, what ExecuteCommand returns, the reply text, the number of the
// queued task with 0 for none, and whether the task is to be delayed.
struct Case {
  std::vector<const char*> args;
  int result;
  const char* reply;
  int task;
  bool delayed;
};

}  // namespace

// All rows run on the same window, so a row that expects task 0 after one that queued a task also
// proves that a new list drops the old task.
TEST_F(CommandInterface, RepliesResultsAndTasks) {
  const Case cases[] = {
      {{"-testapi"}, -1, "API Test Fail (No data).", 0, false},
      {{"-testapi", "word"}, 0, "API Test OK [word].", 0, false},
      {{"-record"}, 0, "OK", 1, false},
      {{"-RESUME"}, 0, "OK", 1, false},
      {{"-pause"}, 0, "OK", 2, false},
      {{"-Restart"}, 0, "OK", 3, false},
      {{"-stop"}, 0, "OK", 4, false},
      {{"-snapshot"}, 0, "OK", 5, false},
      {{"-play"}, 0, "OK", 6, false},
      {{"-exit"}, 0, "OK", 7, false},
      // The last task wins.
      {{"-record", "-pause", "-stop"}, 0, "OK", 4, false},
      // "-format" must be written exactly; its value is then a command of its own.
      {{"-FORMAT"}, -2, "Unknown Command: -FORMAT", 0, false},
      {{"-FORMAT", "mp4"}, -2, "Unknown Command: mp4", 0, false},
      {{"-format", "MP4"}, 0, "OK", 0, false},
      {{"-format", "Fast Capture", "-record"}, 0, "OK", 1, false},
      {{"-format", "Fast", "Capture"}, -2, "Unknown Command: Capture", 0, false},
      {{"-format", "xyz", "-record"}, -2, "Unknown Format: xyz", 1, false},
      // A later error replaces an earlier one; later options still count.
      {{"-bad", "-snapshot", "-worse"}, -2, "Unknown Command: -worse", 5, false},
      // A missing value is no error.
      {{"-format"}, 0, "OK", 0, false},
      {{"-record", "-file"}, 0, "OK", 1, false},
      {{"-record", "-sound"}, 0, "OK", 1, false},
      {{"-sound", "loud", "-stop"}, 0, "OK", 4, false},
      {{"-source", "sideways", "-stop"}, 0, "OK", 4, false},
      {{"-text"}, 0, "OK", 0, false},
      {{"-text", "-record"}, 0, "OK", 0, false},
      {{"-logon", "-record"}, 0, "OK", 1, false},
      // Delays: "-ms" without a value still delays, by 2000 ms.
      {{"-ms", "500", "-record"}, 0, "OK", 1, true},
      {{"-ms", "-40", "-record"}, 0, "OK", 1, true},
      {{"-record", "-ms"}, 0, "OK", 1, true},
      {{"-source", "network", "-record"}, 0, "OK", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    // The flag starts as the opposite of the expected value, so the check below passes only if the
    // command really sets it.
    w.bCommandDelayed = !c.delayed;
    EXPECT_EQ(Run(c.args), c.result);
    EXPECT_STREQ(reply, c.reply);
    // "-testapi" leaves task and delay as they were, so the flag still holds the inverted value
    // and the checks below would fail.
    if (strcmp(c.args[0], "-testapi") == 0) continue;
    EXPECT_EQ(w.iCommandLineTask, c.task);
    EXPECT_EQ(w.bCommandDelayed, c.delayed);
  }
  // Checked after the whole table, so the rows that follow "-logon" must not clear the flag.
  EXPECT_TRUE(w.bLogonStart);
}

TEST_F(CommandInterface, ExitWithADialogOpenAnswersThatItCannot) {
  // The window has started; an alert is up.
  w.bStarted = true;
  // The counter is static and outlives this test, so each increment needs its decrement. The
  // checks between them are EXPECT, which carries on after a failure, so the decrement is reached.
  ++LApplication::iDontQuitCounter;
  EXPECT_EQ(Run({"-format", "mp4", "-exit"}), -2);
  EXPECT_STREQ(reply, "Cannot Exit: a dialog is open.");
  EXPECT_EQ(w.iCommandLineTask, 0);
  EXPECT_TRUE(w.IsWindowValid());
  --LApplication::iDontQuitCounter;
  // Back to the state before the start; with the counter raised again, the same option must now be
  // queued.
  w.bStarted = false;
  // Delayed, or before the start, it is queued as before.
  ++LApplication::iDontQuitCounter;
  EXPECT_EQ(Run({"-exit"}), 0);
  EXPECT_EQ(w.iCommandLineTask, 7);
  --LApplication::iDontQuitCounter;
}

TEST_F(CommandInterface, VersionAndSelfTestLeaveTheWindowAlone) {
  // A task and a delay are set first, so that a command that reset them would be noticed.
  w.iCommandLineTask = 3;
  w.bCommandDelayed = true;
  for (std::vector<const char*> args : {std::vector<const char*>{"-version"}, {"-testapi", "x"}, {"-testapi"}}) {
    Run(args);
    EXPECT_EQ(w.iCommandLineTask, 3);
    EXPECT_TRUE(w.bCommandDelayed);
  }
  EXPECT_EQ(Run({"-version"}), 0);
  EXPECT_STREQ(reply, "2.14");
}

// A short format name comes back with a dot in front and its letters' case unchanged, while a name
// with a space comes back as it is. A value that already has the dot, or is only the beginning of
// a name, is unknown.
TEST_F(CommandInterface, FormatValuesAreSelectedAsWritten) {
  struct F {
    const char* value;
    const char* selected;  // null: unknown
  };
  const F cases[] = {
      {"mp4", ".mp4"},       {"MP4", ".MP4"},           {"webm", ".webm"},           {"Dv", ".Dv"},
      {"fast capture", "fast capture"}, {"Fast Capture", "Fast Capture"}, {"xbox 360", "xbox 360"},
      {"PlayStation 3", "PlayStation 3"}, {".mp4", nullptr}, {"mp", nullptr}, {"", nullptr},
      {"Fast", nullptr},
  };
  for (const F& c : cases) {
    // The buffer starts with text in it, so an unknown value must empty it and not just leave it
    // alone.
    char out[300] = "junk";
    EXPECT_EQ(MainCommandFormatText(c.value, out, sizeof out), c.selected != nullptr) << c.value;
    EXPECT_STREQ(out, c.selected ? c.selected : "") << c.value;
  }
}

TEST_F(CommandInterface, FileTakesOnlyAPlainName) {
  const std::string tooLong(260, 'x');
  // Both kinds of slash, the two folder names made of dots, control characters and an overlong
  // name are refused.
  const char* bad[] = {"", ".", "..", "a/b", "../up", "a\\b", "tab\there", "del\x7F", tooLong.c_str()};
  for (const char* name : bad) {
    // A name of an earlier command list is not this one's.
    strcpy(w.szCommandFileName, "earlier");
    EXPECT_EQ(Run({"-file", name, "-record"}), -2) << name;
    EXPECT_EQ(std::string(reply), std::string("Invalid File Name: ") + name);
    EXPECT_STREQ(w.szCommandFileName, "");
    // The bad name makes the result -2, but the recording after it is still queued, now without a
    // name.
    EXPECT_EQ(w.iCommandLineTask, 1);
  }
  // The name and the current extension fit in 255 bytes.
  char ext[260];
  char format[260];
  LSettings::GetVideoFormat(format);
  LSettings::GetVideoExtensionFromVideoFormat(ext, format);
  // With an extension of 4 bytes this is a name of 251. One more byte, tried below, must be
  // refused.
  const std::string longest(255 - strlen(ext), 'y');
  // "...dots" shows that leading dots are allowed when the name is not just "." or "..", and "été"
  // that bytes beyond ASCII are.
  const char* good[] = {"My Recording", "x.mp4", "...dots", "été", longest.c_str()};
  for (const char* name : good) {
    // Kept for the task of its own list (queued: the window has not started).
    EXPECT_EQ(Run({"-file", name, "-snapshot"}), 0) << name;
    EXPECT_STREQ(w.szCommandFileName, name);
    // Alone it names nothing: no later snapshot or recording takes it.
    EXPECT_EQ(Run({"-file", name}), 0) << name;
    EXPECT_STREQ(w.szCommandFileName, "");
  }
  const std::string over = longest + "y";
  EXPECT_EQ(Run({"-file", over.c_str()}), -2);
  // The next list without "-file" has no name.
  EXPECT_EQ(Run({"-file", "clip", "-record"}), 0);
  EXPECT_EQ(Run({"-snapshot"}), 0);
  EXPECT_STREQ(w.szCommandFileName, "");
}

// The name must match a file exactly, with no extension added, and links are judged by where they
// lead: "inner.mp4" stays inside the folder and is found, "link.mp4" leads out of it and is not.
TEST_F(CommandInterface, PlayTakesOnlyARegularFileOfTheRecordingFolder) {
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command looks for it.
  std::ofstream(videos + "/clip.mp4") << "x";
  fs::create_directories(videos + "/sub");
  const std::string outside = tavio_test::HomeFolder() + "/outside.mp4";
  std::ofstream(outside) << "x";
  fs::create_symlink(outside, videos + "/link.mp4");
  fs::create_symlink(videos + "/clip.mp4", videos + "/inner.mp4");
  struct P {
    const char* name;
    bool found;
  };
  const P cases[] = {{"clip.mp4", true}, {"inner.mp4", true}, {"clip", false},
                     {"sub", false},     {"link.mp4", false}, {"missing.mp4", false}};
  for (const P& c : cases) {
    EXPECT_EQ(Run({"-file", c.name, "-play"}), c.found ? 0 : -2) << c.name;
    EXPECT_STREQ(reply, c.found ? "OK" : (std::string("File Not Found: ") + c.name).c_str());
    // Unlike a recording after a bad name, a play task whose file is not found is not queued at
    // all.
    EXPECT_EQ(w.iCommandLineTask, c.found ? 6 : 0);
    EXPECT_STREQ(w.szCommandFileName, c.found ? c.name : "");
  }
  char path[260];
  // The name is set directly, without Run, to test the lookup by itself. The result is a resolved
  // path, so it is compared with the canonical one, which also holds if the home folder is reached
  // through a link.
  strcpy(w.szCommandFileName, "clip.mp4");
  ASSERT_TRUE(w.GetCommandPlayFile(path));
  EXPECT_EQ(std::string(path), fs::canonical(videos + "/clip.mp4").string());
}

// A refused folder gives -2 and leaves both settings as they were, yet the snapshot after it is
// still queued. The mixed case of the options shows that their spelling may vary.
TEST_F(CommandInterface, FoldersMustBeAbsoluteExistingAndWritable) {
  const std::string fresh = tavio_test::HomeFolder() + "/fresh";
  fs::create_directories(fresh);
  const std::string file = tavio_test::HomeFolder() + "/plain.txt";
  std::ofstream(file) << "x";
  const char* bad[] = {"relative/folder", "", "/no/such/folder/here", file.c_str()};
  for (const char* option : {"-videodir", "-SnapshotDir"}) {
    for (const char* folder : bad) {
      EXPECT_EQ(Run({option, folder, "-snapshot"}), -2) << option << " " << folder;
      EXPECT_EQ(std::string(reply), std::string("Invalid Folder: ") + folder);
      EXPECT_EQ(w.iCommandLineTask, 5);
      EXPECT_EQ(VideoFolder(), videos);
      EXPECT_EQ(SnapshotFolder(), snaps);
    }
  }
  // Root may write whatever the permission bits say, so the locked folder would be accepted and
  // the check would fail.
  if (geteuid() != 0) {
    const std::string locked = tavio_test::HomeFolder() + "/locked";
    fs::create_directories(locked);
    chmod(locked.c_str(), 0500);
    EXPECT_EQ(Run({"-videodir", locked.c_str()}), -2);
    EXPECT_EQ(VideoFolder(), videos);
    // Write permission is given back so that the folder does not stay locked after the test.
    chmod(locked.c_str(), 0700);
  }
  // A good folder followed by a task: both take effect.
  EXPECT_EQ(Run({"-snapshotdir", fresh.c_str(), "-record"}), 0);
  EXPECT_EQ(SnapshotFolder(), fresh);
  EXPECT_EQ(w.iCommandLineTask, 1);
  EXPECT_EQ(Run({"-VIDEODIR", fresh.c_str()}), 0);
  EXPECT_EQ(VideoFolder(), fresh);
}

TEST_F(CommandInterface, LongRepliesAreCutAtACharacterBoundary) {
  // Two-byte characters: the cut may not split one.
  std::string word;
  while (word.size() < 9000) word += "\xC3\xA9";
  // The long word goes through three replies with prefixes of different lengths, so the cut falls
  // at different places in the two-byte characters.
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"-testapi", word.c_str()}, {word.c_str()}, {"-format", word.c_str()}}) {
    Run(args);
    const size_t n = strlen(reply);
    EXPECT_LT(n, static_cast<size_t>(LQORAPIServerHandler::kReplySize));
    // The upper limit leaves room for the terminator; the lower one shows that no more than the
    // split character is lost.
    EXPECT_GT(n, static_cast<size_t>(LQORAPIServerHandler::kReplySize - 4));
    // Everything after the prefix is whole two-byte characters.
    const char* e = strstr(reply, "\xC3\xA9");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(strlen(e) % 2, 0u);
    // 0xA9 is the second byte of the character, so the reply ends on a whole one, and the closing
    // "]." of the "-testapi" reply has been cut away.
    EXPECT_EQ(static_cast<unsigned char>(reply[n - 1]), 0xA9);
  }
  // A three-byte character across the end is dropped whole.
  std::string euro = std::string(LQORAPIServerHandler::kReplySize - 2 - strlen("Unknown Command: "), 'a') + "\xE2\x82\xAC";
  Run({euro.c_str()});
  EXPECT_EQ(strlen(reply), strlen("Unknown Command: ") + euro.size() - 3);
}

}  // namespace app_controls_commandinterface_test
