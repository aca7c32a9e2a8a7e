/*
 * Runs text, URL, property list and array wrappers on small inputs and compares what comes back,
 * then does the same for a few user name and number helpers. Text is held as 16-bit units, so
 * expected lengths count units and not bytes or characters. Paths are turned into escaped URLs and
 * back, and property lists are written to one file in the test home folder that is overwritten for
 * each input. The last test changes LOGNAME and USER for the whole process and has to restore them
 * before it ends.
 */
#include "base/linux/cfwrap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/gen/charsets.h"
#include "base/gen/sysquery.h"
#include "tests/common/test_env.h"

namespace base_cfwrap_test {

namespace {

// Takes the size from length and not from the terminator, so a wrong length shows up in the
// comparison.
std::string Utf8(const LCFString& s) {
  LStringLongTemplate<char> out;
  s.GetString(out);
  return std::string(out.GetText(), out.length);
}

TEST(CFString, SetAndGet) {
  LCFString s("Caf\xC3\xA9 \xF0\x9F\x8E\xA5");
  EXPECT_EQ(s.length, 7u);  // the emoji takes a surrogate pair
  EXPECT_EQ(Utf8(s), "Caf\xC3\xA9 \xF0\x9F\x8E\xA5");
  // An illegal fourth byte keeps the first three characters.
  s.SetString("abc\xFF" "def");
  EXPECT_EQ(Utf8(s), "abc");
  char dst[6];
  LCFString five("abcde");
  five.GetString(dst, 6);
  EXPECT_STREQ(dst, "abcde");
  // Five two-byte characters against room for five bytes and the terminator: two take four bytes,
  // and the third is dropped whole instead of being split.
  LCFString wide("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
  wide.GetString(dst, 6);
  EXPECT_STREQ(dst, "\xC3\xA9\xC3\xA9");
  // Wide input is cut unit by unit, while the same kind of character given as UTF-8 becomes a
  // surrogate pair, as the next lines show.
  LCFString fromWide(L"x\x1F600");
  EXPECT_EQ(fromWide.units[1], 0xF600);  // cut to 16 bits
  wchar_t w[8];
  s.SetString("\xF0\x9F\x8E\xA5");
  s.GetString(w, 8);
  EXPECT_EQ(w[0], 0xD83C);
  EXPECT_EQ(w[1], 0xDFA5);
  LStringLongTemplate<wchar_t> ws;
  s.GetString(ws);
  EXPECT_EQ(ws.length, 2u);
  LCFString copy;
  copy.CreateCopyFrom(s);
  EXPECT_EQ(Utf8(copy), "\xF0\x9F\x8E\xA5");
  LCFString empty;
  // The buffer starts non-empty, so the check proves that an empty string writes its terminator.
  char kept[8] = "x";
  empty.GetString(kept, 8);
  EXPECT_STREQ(kept, "");
  LUnicodeString u("a\xE2\x82\xAC");
  EXPECT_EQ(u.length, 2u);
  EXPECT_EQ(u.sz[1], 0x20AC);
  EXPECT_EQ(u.sz[2], 0);
}

TEST(CFURL, PathsRoundTripEscaped) {
  const std::string home = tavio_test::HomeFolder();
  // Space, percent, hash and question mark have a meaning of their own in a URL. Unescaped, they
  // would end the path early or be read as an escape on the way back.
  const std::string paths[] = {home + "/with space/clip 1.mov", home + "/100% sure#1?.mov",
                               home + "/caf\xC3\xA9+x.mov", "/"};
  for (const std::string& p : paths) {
    LCFURL url;
    ASSERT_TRUE(url.CreateFromFullPath(p.c_str()));
    EXPECT_EQ(std::string(url.sz).find(' '), std::string::npos);
    char back[260];
    url.GetString(back, sizeof back);
    EXPECT_EQ(back, p);
  }
  // The folder exists before its URL is built. The URL ends in a slash that the path did not have,
  // and GetString drops it again, so the path comes back unchanged.
  std::string folder = home + "/a folder";
  mkdir(folder.c_str(), 0777);
  LCFURL url;
  url.CreateFromFullPath(folder.c_str());
  EXPECT_EQ(std::string(url.sz), "file://" + home + "/a%20folder/");
  char back[260];
  url.GetString(back, sizeof back);
  EXPECT_EQ(back, folder);
}

TEST(CFURL, WebAddresses) {
  LCFURL url;
  EXPECT_TRUE(url.CreateFromWebURL("https://example.org/a?b=c%20d"));
  // The object still holds the good address from the line above; the refused one must leave it
  // invalid, not with the old value.
  EXPECT_FALSE(url.CreateFromWebURL("not a url"));
  EXPECT_FALSE(url.IsValid());
  EXPECT_FALSE(url.CreateFromWebURL("http://x/%zz"));
  EXPECT_FALSE(url.CreateFromWebURL("no-scheme"));
  EXPECT_FALSE(url.CreateFromWebURL("https://a/`rm -rf`"));
  EXPECT_FALSE(LCFURL::GotoURL("bad url"));
}

TEST(CFURL, BundleUrls) {
  LCFURL url;
  ASSERT_TRUE(url.CreateFromApplicationBundleExeFile());
  char path[260];
  url.GetString(path, sizeof path);
  // Relies on the test program's path containing this name, so renaming the program means changing
  // it here too.
  EXPECT_NE(std::string(path).find("tavio_base_tests"), std::string::npos);
}

// Returns void because ASSERT_EQ can only be used in such functions. O_TRUNC matters, since later
// texts are shorter than the first and would otherwise keep its tail.
void Write(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

TEST(CFDictionary, ReadsXmlPropertyList) {
  std::string path = tavio_test::HomeFolder() + "/info.plist";
  Write(path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <key>Name</key><string>Caf&#233; &amp; &lt;b&gt;</string>\n"
        "  <!-- a comment -->\n"
        "  <key>Count</key><integer>42</integer>\n"
        "  <key>Huge</key><integer>99999999999</integer>\n"
        "  <key>Rate</key><real>29.97</real>\n"
        "  <key>On</key><true/>\n"
        "  <key>Nested</key><dict><key>x</key><array><string>y</string></array></dict>\n"
        "  <key>Empty</key><string/>\n"
        "</dict>\n</plist>\n");
  LCFDictionary d;
  ASSERT_TRUE(d.CreateFromFullPath(path.c_str()));
  // A missing key leaves the buffer as it was, so a caller can put a default there first. An empty
  // element is a value and does overwrite it.
  char out[64] = "previous";
  d.GetValueAsString("Missing", out, sizeof out);
  EXPECT_STREQ(out, "previous");
  d.GetValueAsString("Name", out, sizeof out);
  EXPECT_STREQ(out, "Caf\xC3\xA9 & <b>");
  d.GetValueAsString(LCFString("Empty"), out, sizeof out);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(d.GetValueAsInt32("Count"), 42);
  EXPECT_EQ(d.GetValueAsInt32(LCFString("Count")), 42);
  // Numbers are fitted to 32 bits: a larger integer is clamped to INT32_MAX, a real loses its
  // fraction (29.97 gives 29) and true gives 1. A nested dictionary gives 0, the same as a missing
  // key.
  EXPECT_EQ(d.GetValueAsInt32("Huge"), INT32_MAX);
  EXPECT_EQ(d.GetValueAsInt32("Rate"), 29);
  EXPECT_EQ(d.GetValueAsInt32("On"), 1);
  EXPECT_EQ(d.GetValueAsInt32("Nested"), 0);
  EXPECT_EQ(d.GetValueAsInt32("Missing"), 0);

  // The last text is well formed but its root is an array, which is refused too. Count was 42
  // before the first round, so reading 0 shows that a failed load drops the earlier contents.
  const std::string bad[] = {"", "not a plist", "<plist><dict><key>a</key>",
                             "<plist><dict><key>a</key><string>x</dict></plist>",
                             "<plist><array></array></plist>"};
  for (const std::string& b : bad) {
    Write(path, b);
    EXPECT_FALSE(d.CreateFromFullPath(path.c_str())) << b;
    EXPECT_EQ(d.GetValueAsInt32("Count"), 0);
  }
  // 200 arrays are opened and none is closed; the load has to return false at that depth too.
  std::string deep = "<plist><dict><key>a</key>";
  for (int i = 0; i < 200; ++i) deep += "<array>";
  Write(path, deep);
  EXPECT_FALSE(d.CreateFromFullPath(path.c_str()));
  EXPECT_FALSE(d.CreateFromFullPath("/nonexistent.plist"));
}

TEST(CFArray, Count) {
  LCFArray<int> a;
  EXPECT_EQ(a.GetCount(), 0u);
  const int v[] = {1, 2, 3};
  a.Set(v, 3);
  EXPECT_EQ(a.GetCount(), 3u);
  a.Release();
  EXPECT_EQ(a.GetCount(), 0u);
}

TEST(SysQuery, UserNameAndCodes) {
  const char* l = getenv("LOGNAME");
  const char* u = getenv("USER");
  // The values are copied before the first setenv, which may invalidate the pointers from getenv.
  // Afterwards l and u only tell whether the variable was set at all.
  std::string oldLogname = l ? l : "", oldUser = u ? u : "";
  // An empty LOGNAME counts as not set, so USER is used. When both have a value LOGNAME wins, and
  // with neither the name is empty.
  setenv("LOGNAME", "", 1);
  setenv("USER", "someone", 1);
  char name[260];
  LGetUserName(name);
  EXPECT_STREQ(name, "someone");
  setenv("LOGNAME", "first", 1);
  LGetUserName(name);
  EXPECT_STREQ(name, "first");
  unsetenv("LOGNAME");
  unsetenv("USER");
  LGetUserName(name);
  EXPECT_STREQ(name, "");
  if (l) setenv("LOGNAME", oldLogname.c_str(), 1);
  if (u) setenv("USER", oldUser.c_str(), 1);
  char code[5];
  // The highest byte comes first: 0x63, 0x6D, 0x64, 0x73. Zero bytes turn into spaces, so the text
  // has four characters in either case.
  LGetFourCharCode(0x636D6473, code);  // 'cmds'
  EXPECT_STREQ(code, "cmds");
  LGetFourCharCode(0x00616200, code);
  EXPECT_STREQ(code, " ab ");
  // Halves go away from zero; rounding to even would give 2 and -2 here.
  EXPECT_EQ(Round(2.5), 3.0);
  EXPECT_EQ(Round(-2.5), -3.0);
  EXPECT_EQ(Round(-0.4), 0.0);
  EXPECT_EQ(Round(1.49f), 1.0f);
  uint64_t v = 0x0102030405060708ull;
  LEndianReverse(v);
  EXPECT_EQ(v, 0x0807060504030201ull);
}

}  // namespace

}  // namespace base_cfwrap_test
