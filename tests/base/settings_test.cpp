/*
 * These tests cover the settings, from the text format of the file up to the typed getters and
 * setters. Keys are flat names in which a slash is an ordinary character, and sections, nodes and
 * child records are read out of those names. A setter writes to the file at once, and a reader has
 * to notice what other processes have written. Several tests therefore fork writers, kill one in
 * the middle of its work or make the file impossible to write. Readers opened afresh on the same
 * file then show what really reached the disk.
 */
#include "base/gen/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/gen/debuglog.h"
#include "base/gen/file.h"
#include "base/gen/prefsdomain.h"
#include "tests/common/test_env.h"

namespace base_settings_test {

namespace {

std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Accepts only a child that ended by itself with status 0, so one killed by a signal fails the
// check as well.
void WaitChild(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST(PrefsDomain, FileFormatRoundTripsAwkwardKeysAndValues) {
  // The entries contain the characters that the format uses itself: the equals sign, the comment
  // mark, the backslash and line ends, along with an empty key. Each has to be escaped on writing
  // and restored on reading.
  LPrefsDomain::Entries in = {
      {"Settings/InstallDate", "2024"},
      {"a=b", "x=y"},
      {"#hash", "line1\nline2\r\n"},
      {"back\\slash", "tab\there \x01 end\\"},
      {"Hotkey/", "Hotkey"},
      {"", "empty key"},
      {"utf8/\xC3\xA9", "\xE2\x82\xAC"},
  };
  std::string text;
  LPrefsDomain::Format(in, text);
  LPrefsDomain::Entries out;
  LPrefsDomain::Parse(text.data(), text.size(), out);
  EXPECT_EQ(out, in);
  // Every entry is one line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(in.size()) + 1);
}

TEST(PrefsDomain, ParsingIsDefensive) {
  // A line without an equals sign is skipped, but a lone "=" is an entry with an empty key and
  // value. Of two lines with the same key the later one wins. A backslash at the end is dropped, a
  // malformed \x loses the backslash and the x but keeps what follows, and an unknown escape keeps
  // its letter. A carriage return before the line end and an escaped zero byte both disappear.
  struct Case {
    const char* text;
    LPrefsDomain::Entries want;
  } cases[] = {
      {"no equals sign\n=\nk=v", {{"", ""}, {"k", "v"}}},
      {"# comment\n\r\nk=1\nk=2\n", {{"k", "2"}}},
      {"k=trailing\\", {{"k", "trailing"}}},
      {"k=\\x4\\xZZ\\q", {{"k", "4ZZq"}}},
      {"k=a\r\n", {{"k", "a"}}},
      {"k=\\x00z", {{"k", "z"}}},
  };
  for (const Case& c : cases) {
    LPrefsDomain::Entries out;
    LPrefsDomain::Parse(c.text, strlen(c.text), out);
    EXPECT_EQ(out, c.want) << c.text;
  }
}

TEST(Settings, KeysAreUsedAsGiven) {
  char key[520];
  _LSettingGetFullKeyName(key, "Settings", "InstallDate");
  EXPECT_STREQ(key, "Settings/InstallDate");
  // A section that already ends in a slash gets no second one, so both spellings of a section lead
  // to the same key.
  _LSettingGetFullKeyName(key, "Hotkey/3/", "Key");
  EXPECT_STREQ(key, "Hotkey/3/Key");

  EXPECT_TRUE(LUserSettingSetString("Settings/", "X", "1"));
  char out[260];
  EXPECT_TRUE(_LUserSettingGetString("Settings", "X", "d", out));
  EXPECT_STREQ(out, "1");
  // "Hotkey/" and "Hotkey" are different keys; "/" is no group separator.
  EXPECT_TRUE(LUserSettingSetString("Hotkey/", "", "node"));
  EXPECT_FALSE(LUserSettingTestKeyFullPathExists("Hotkey"));
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists("Hotkey/"));
  std::string text = ReadFileText(LSettingGetDomain().GetPath());
  // The line break in front makes sure that the key starts its line and isn't the tail of a longer
  // one.
  EXPECT_NE(text.find("\nSettings/X=1\n"), std::string::npos);
  EXPECT_NE(text.find("\nHotkey/=node\n"), std::string::npos);
}

TEST(Settings, TypedGettersAndDefaults) {
  // An empty value counts as absent and gives the default. Numbers are read from the front, so "
  // -12x" is -12, text without digits is 0, and values out of range stop at the limits of int. The
  // bool is not simply the number compared with zero: "abc" and "false" read as 0 but as true,
  // while "0" and "0abc" are false.
  struct Case {
    const char* stored;  // null: absent
    int asInt;
    bool asBool;
  } cases[] = {
      {nullptr, 7, true}, {"", 7, true},     {"abc", 0, true},  {"0", 0, false},
      {"0abc", 0, false}, {" -12x", -12, true}, {"99999999999", INT32_MAX, true},
      {"-99999999999", INT32_MIN, true},      {"false", 0, true},
  };
  for (const Case& c : cases) {
    // Removes the value of the case before, so that the null cases really find nothing.
    LUserSettingDeleteItem("T", "v");
    if (c.stored) LUserSettingSetString("T", "v", c.stored);
    EXPECT_EQ(LUserSettingGet<int>("T", "v", 7), c.asInt) << (c.stored ? c.stored : "(absent)");
    EXPECT_EQ(LUserSettingGet<bool>("T", "v", true), c.asBool) << (c.stored ? c.stored : "(absent)");
  }
  LUserSettingSet<int>("T", "n", 500);
  EXPECT_EQ(LUserSettingGetInt("T", "n", 0, 0, 100), 100);
  // The limits apply to the default as well: -5 is raised to 0.
  EXPECT_EQ(LUserSettingGetInt("T", "absent", -5, 0, 100), 0);
  LUserSettingSet<int>("T", "n", 42);
  EXPECT_EQ(LUserSettingGetInt("T", "n", 0, 0, 100), 42);
  LUserSettingSet<bool>("T", "b", true);
  char out[260];
  _LUserSettingGetString("T", "b", "", out);
  EXPECT_STREQ(out, "1");
  LUserSettingSet<bool>("T", "b", false);
  _LUserSettingGetString("T", "b", "", out);
  EXPECT_STREQ(out, "0");
  // A missing key makes the call return false, but the buffer still receives the default.
  EXPECT_FALSE(_LUserSettingGetString("T", "absent", "dflt", out));
  EXPECT_STREQ(out, "dflt");
}

TEST(Settings, ColoursKeepTheHighByte) {
  // Each channel has 16 bits but is stored as its high byte, from 0 to 255. So 0x12FF is stored as
  // 0x12 and comes back as 0x1200, with the low byte lost.
  LGuiColor c{uint16_t(255 << 8), uint16_t(0x12FF), 0};
  LSettingSetColor("View", "TextColor", c);
  EXPECT_EQ(LUserSettingGet<int>("View", "TextColorRed", -1), 255);
  EXPECT_EQ(LUserSettingGet<int>("View", "TextColorGreen", -1), 0x12);
  LGuiColor out;
  LSettingGetColor("View", "TextColor", LGuiColor{}, out);
  EXPECT_EQ(out.red, 65280);
  EXPECT_EQ(out.green, 0x1200);
  EXPECT_EQ(out.blue, 0);
  // The default is reduced in the same way as a stored colour, so 0x3456 comes back as 0x3400.
  LGuiColor def{0x3456, 0x7800, 0xFFFF};
  LSettingGetColor("View", "Absent", def, out);
  EXPECT_EQ(out.red, 0x3400);
  EXPECT_EQ(out.green, 0x7800);
  EXPECT_EQ(out.blue, 0xFF00);
}

TEST(Settings, LongValuesAreCutAtACharacterInBuffersOnly) {
  std::string value(258, 'a');
  value += "\xE2\x82\xAC";  // a 3-byte character across the 259-byte limit
  value += std::string(39, 'b');
  ASSERT_TRUE(LUserSettingSetString("S", "long", value.c_str()));
  char out[260];
  EXPECT_TRUE(_LUserSettingGetString("S", "long", "", out));
  // Byte 259 would be the first of the three that make up the character, so the whole character is
  // dropped and 258 bytes remain. The stored value keeps its full 300 bytes.
  EXPECT_EQ(std::string(out), std::string(258, 'a'));
  LStringLongTemplate<char> whole;
  EXPECT_TRUE(_LUserSettingGetString("S", "long", "", whole));
  EXPECT_EQ(std::string(whole.GetText()), value);

  // Wide text and monikers go through UTF-8.
  EXPECT_TRUE(LSettingSetMoniker("S", "m", "Cam\xC3\xA9ra"));
  char m[260];
  EXPECT_STREQ(LSettingGetMoniker("S", "m", "", m), "Cam\xC3\xA9ra");
  EXPECT_STREQ(LSettingGetMoniker("S", "absent", "d\xC3\xA9", m), "d\xC3\xA9");
}

TEST(Settings, DeletingSectionsAndItems) {
  // Deleting the section "Hotkey" removes the keys that begin with "Hotkey/" in upper or lower
  // case, at any depth. "Hotkeys/x" shares the letters but not the slash, and the bare key
  // "Hotkey" is not inside the section, so both stay.
  for (const char* k : {"Hotkey/", "Hotkey/MaxID", "Hotkey/3/", "Hotkey/3/Key", "HOTKEY/x", "Hotkeys/x", "Hotkey"})
    ASSERT_TRUE(LSettingGetDomain().Set(k, "v"));
  LUserSettingDeleteSection("Hotkey");
  for (const char* k : {"Hotkey/", "Hotkey/MaxID", "Hotkey/3/", "Hotkey/3/Key", "HOTKEY/x"})
    EXPECT_FALSE(LUserSettingTestKeyFullPathExists(k)) << k;
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists("Hotkeys/x"));
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists("Hotkey"));

  LUserSettingSetString("GoogleAuthCache", "AccessToken", "t");
  LUserSettingSetString("GoogleAuthCache", "__AccessToken", "t");
  // Deleting an item also removes its twin with two underscores in front, the name under which
  // passwords are kept.
  EXPECT_TRUE(LUserSettingDeleteItem("GoogleAuthCache", "AccessToken"));
  EXPECT_FALSE(LUserSettingTestExists("GoogleAuthCache", "AccessToken"));
  EXPECT_FALSE(LUserSettingTestExists("GoogleAuthCache", "__AccessToken"));
}

TEST(Settings, NodeKeysAndDirectChildren) {
  char last[260];
  // A trailing slash doesn't count as an empty last part, and a path without any slash is its own
  // last part.
  _LSettingMakePrimaryKeyFromPath(last, "a/b/c/");
  EXPECT_STREQ(last, "c");
  _LSettingMakePrimaryKeyFromPath(last, "abc");
  EXPECT_STREQ(last, "abc");

  LUserSettingSetString("GoogleAuthCache/", "", "keep");
  // Makes a node key for each level of the path, with the level's own name as its value. A node
  // that already exists keeps its value, here "keep".
  _LSettingMakeParentKeyPath(kLSettingCurrentUser, "GoogleAuthCache/Scopes/");
  char out[260];
  _LUserSettingGetString("GoogleAuthCache/", "", "", out);
  EXPECT_STREQ(out, "keep");
  _LUserSettingGetString("GoogleAuthCache/Scopes/", "", "", out);
  EXPECT_STREQ(out, "Scopes");
  // Only parts followed by a slash become nodes, so the final b gets none. The leading slash is
  // dropped, but the empty part in the middle stays in the name.
  _LSettingMakeParentKeyPath(kLSettingCurrentUser, "/a//b");
  EXPECT_TRUE(LUserSettingTestKeyFullPathExists("a//"));
  EXPECT_FALSE(LUserSettingTestKeyFullPathExists("a//b"));

  unsigned long index = 0;
  LUserSettingSetString("Hotkey/3/Sub/", "X", "1");
  // Hotkey/3/Sub/X lies one level too deep to be a direct child of record 3.
  EXPECT_FALSE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Hotkey", "3"));
  LUserSettingSetString("Hotkey/3/", "Key", "1");
  LUserSettingSetString("Hotkey/3/", "Command", "2");
  index = 0;
  EXPECT_TRUE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Hotkey", "3"));
  // Children come in the order in which they were first set, not by the alphabet, and the deeper
  // Sub entry between them is passed over.
  EXPECT_STREQ(out, "Key");
  ++index;
  EXPECT_TRUE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "hotkey", "3"));
  EXPECT_STREQ(out, "Command");
  ++index;
  EXPECT_FALSE(_LSettingFindRecord(kLSettingCurrentUser, out, index, "Hotkey", "3"));
}

TEST(Settings, SurviveAProcessRestartAndSeeOtherWriters) {
  // Warm the reader's cache first, so it must notice the other process.
  char out[260];
  EXPECT_FALSE(_LUserSettingGetString("Restart", "child", "", out));
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  // The child leaves through _exit so that it doesn't run the parent's exit handlers or go on with
  // the remaining tests.
  if (pid == 0) _exit(LUserSettingSetString("Restart", "child", "written") ? 0 : 1);
  WaitChild(pid);
  EXPECT_TRUE(_LUserSettingGetString("Restart", "child", "", out));
  EXPECT_STREQ(out, "written");
  // A fresh reader of the same file sees it too.
  LPrefsDomain fresh(kLSettingApplicationID ".conf", false);
  LStringLongTemplate<char> v;
  EXPECT_TRUE(fresh.Get("Restart/child", v));
  EXPECT_STREQ(v.GetText(), "written");
}

// Two processes write to the same file at the same time, each under its own key names. A writer
// that saved its own older picture of the file would wipe out keys the other had just added, so
// each write has to take in the current contents first. All 80 keys must be there at the end.
TEST(Settings, ConcurrentWritersKeepEachOthersKeys) {
  constexpr int kKeys = 40;
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = fork();
    ASSERT_NE(pids[w], -1);
    if (pids[w] == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i) {
        char name[32];
        snprintf(name, sizeof name, "w%d_%d", w, i);
        // The call stands before "&& ok" so that it is still made after an earlier failure.
        ok = LUserSettingSetString("Concurrent", name, name) && ok;
      }
      _exit(ok ? 0 : 1);
    }
  }
  // Both writers have to be finished before the keys are read back.
  for (pid_t p : pids) WaitChild(p);
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < kKeys; ++i) {
      char name[32], out[260];
      snprintf(name, sizeof name, "w%d_%d", w, i);
      EXPECT_TRUE(_LUserSettingGetString("Concurrent", name, "", out)) << name;
      EXPECT_STREQ(out, name);
    }
}

TEST(Settings, AKilledWriterLeavesAReadableFile) {
  ASSERT_TRUE(LUserSettingSetString("Kill", "big", "start"));
  for (int round = 0; round < 3; ++round) {
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    // The child loops without end and is stopped only by the kill below.
    if (pid == 0) {
      for (int i = 0;; ++i) {
        char head[32];
        snprintf(head, sizeof head, "%08d:", i);
        // Each value is a 9-character counter followed by 200000 copies of one letter, so a cut or
        // mixed value can be recognised.
        std::string value = std::string(head) + std::string(200000, char('a' + i % 26));
        LUserSettingSetString("Kill", "big", value.c_str());
      }
    }
    // The wait grows from 30 to 50 and 70 ms so that the kill lands at different points of the
    // writing.
    usleep(30000 + round * 20000);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // A new reader has no cached values, so it sees only what the file holds.
    LPrefsDomain fresh(kLSettingApplicationID ".conf", false);
    LStringLongTemplate<char> v;
    ASSERT_TRUE(fresh.Get("Kill/big", v));
    std::string s = v.GetText();
    // The first value may still be there if the child was killed before it completed a write.
    // Otherwise the length must be complete and the letters after the counter all the same, which
    // rules out parts of two writes.
    if (s != "start") {
      ASSERT_EQ(s.size(), 9u + 200000u);
      EXPECT_EQ(s.find_first_not_of(s[9], 9), std::string::npos);
    }
  }
  // The parent still writes after the killed writer's lock went away.
  EXPECT_TRUE(LUserSettingSetString("Kill", "after", "1"));
}

}  // namespace

namespace {

std::vector<std::string> gLogged;
// The log hook is a plain function pointer and can't carry any state, so the lines are collected
// in a global that each case clears first.
void CatchLog(LDebugLogLevel, const char* line) { gLogged.emplace_back(line); }

// Returns a marker for a missing key, so that it can be told from a key with an empty value.
std::string Value(LPrefsDomain& d, const char* key) {
  LStringLongTemplate<char> v;
  return d.Get(key, v) ? std::string(v.GetText()) : std::string("<none>");
}

}  // namespace

// A settings file that cannot be written keeps the new values for the rest of
// the run, says so once in the debug log, and takes them once it can.
TEST(PrefsDomain, AFailedWriteIsKeptForTheRunAndLoggedOnce) {
  struct Case {
    const char* name;
    bool folderInPlace;  // else a full disk: writes fail past a size limit
  } cases[] = {{"folder", true}, {"full", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gLogged.clear();
    LDebugLogFunction old = LDebugLogSetFunctionForTesting(&CatchLog);
    LPrefsDomain d((std::string("failing-") + c.name + ".conf").c_str(), false);
    // Both keys reach the file while it can still be written, which gives the later failures an
    // old value to replace and a key to remove.
    ASSERT_TRUE(d.Set("k", "old"));
    ASSERT_TRUE(d.Set("gone", "1"));
    std::string path = d.GetPath();
    rlimit oldLimit{};
    void (*oldHandler)(int) = SIG_DFL;
    if (c.folderInPlace) {
      // A folder in place of the file makes writing fail even for a privileged user, whom
      // permission bits would not stop.
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else {
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
      rlimit limit = oldLimit;
      // Only the soft limit is lowered, so the process may raise it again afterwards.
      limit.rlim_cur = 16;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      // Going over the limit normally ends the process with this signal. With the signal ignored,
      // the write fails with an error instead.
      oldHandler = signal(SIGXFSZ, SIG_IGN);
    }
    // The calls report the failed write, yet their changes must be visible through the same
    // object, including the removal.
    EXPECT_FALSE(d.Set("k", "new"));
    EXPECT_FALSE(d.Set("added", "2"));
    EXPECT_FALSE(d.Remove("gone"));
    EXPECT_EQ(Value(d, "k"), "new");
    EXPECT_EQ(Value(d, "added"), "2");
    EXPECT_EQ(Value(d, "gone"), "<none>");
    EXPECT_TRUE(d.Has("added"));
    std::vector<std::string> keys;
    d.CopyKeyList(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"k", "added"}));
    // Three writes failed but just one line was logged, and it has to name the file.
    ASSERT_EQ(gLogged.size(), 1u);
    EXPECT_NE(gLogged[0].find(path), std::string::npos) << gLogged[0];
    // Nothing half-written is left beside the file.
    char folder[260];
    LFile::_GetFolderFromPath(folder, path.c_str());
    for (auto const& e : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();

    if (c.folderInPlace) {
      // The file was deleted earlier, so in this case everything the fresh reader finds below must
      // have been written again from memory.
      ASSERT_EQ(rmdir(path.c_str()), 0);
    } else {
      // The limit has to be lifted before the next write, and the former signal handling is put
      // back with it.
      setrlimit(RLIMIT_FSIZE, &oldLimit);
      signal(SIGXFSZ, oldHandler);
    }
    // Writable again: the kept changes and the new one reach the file.
    EXPECT_TRUE(d.Set("later", "3"));
    LPrefsDomain fresh((std::string("failing-") + c.name + ".conf").c_str(), false);
    EXPECT_EQ(Value(fresh, "k"), "new");
    EXPECT_EQ(Value(fresh, "added"), "2");
    EXPECT_EQ(Value(fresh, "gone"), "<none>");
    EXPECT_EQ(Value(fresh, "later"), "3");
    // The write that succeeded added nothing to the log.
    EXPECT_EQ(gLogged.size(), 1u);
    LDebugLogSetFunctionForTesting(old);
    unlink(path.c_str());
    // The lock is a file of its own beside the settings file, so it is removed separately.
    unlink((path + ".lock").c_str());
  }
}

}  // namespace base_settings_test
