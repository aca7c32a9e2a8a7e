/*
 * Checks that a property list survives being written as XML and read back, and that launchd job
 * files are placed and named correctly. The round trip fills a dictionary through the different
 * setters, compares parts of the text, reads the values back and writes them again to compare
 * whole files. The other tests cover wrong types, malformed input and labels that would leave the
 * target folder. Files go under the test home folder.
 */
#include "base/linux/plist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/test_env.h"

namespace base_plist_test {

namespace {
// Gives an empty string when the file cannot be opened.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

TEST(Plist, RoundTrip) {
  const std::string path = tavio_test::HomeFolder() + "/job.plist";
  LPlist p;
  // Holds the characters XML must escape and a two-byte UTF-8 letter, which is expected in the
  // file as raw bytes.
  char label[260] = "tavio.job <1> & \xC3\xA9";
  p.SetValue("Label", label);
  p.SetValue("Count", -42);
  LPlist inner;
  inner.SetValue("Hour", 7);
  inner.SetValue("Minute", 30);
  p.SetValue("StartCalendarInterval", inner);
  // Three slots but a count of 2: slot 1 was never set and must be stored as an empty string, and
  // slot 2 lies past the count and must be left out.
  LArray<LStringLongTemplate<char>> args(3);
  args.p[0] = "/usr/bin/tavio";
  args.p[2] = "not stored";
  p.SetValue("ProgramArguments", args, 2);
  LArray<LPlist> days(2);
  days.p[0].SetValue("Weekday", 1);
  days.p[1].SetValue("Weekday", 5);
  p.SetValue("Days", days, 2);
  ASSERT_TRUE(p.WriteToFile(path.c_str()));
  const std::string first = Read(path);
  EXPECT_NE(first.find("<key>Label</key>\n\t<string>tavio.job &lt;1&gt; &amp; \xC3\xA9</string>"), std::string::npos);
  // Keys are written in byte order.
  EXPECT_LT(first.find("<key>Count</key>"), first.find("<key>Days</key>"));
  EXPECT_LT(first.find("<key>ProgramArguments</key>"), first.find("<key>StartCalendarInterval</key>"));

  LPlist q;
  ASSERT_TRUE(q.CreateFromFile(path.c_str()));
  char text[260];
  ASSERT_TRUE(q.GetValue("Label", text));
  EXPECT_STREQ(text, label);
  const LPlist::Value* v = nullptr;
  ASSERT_TRUE(q.GetValue("Count", v));
  EXPECT_EQ(v->type, LCFDictionary::kInteger);
  EXPECT_STREQ(v->value.GetText(), "-42");
  ASSERT_TRUE(q.GetValue("ProgramArguments", v));
  ASSERT_EQ(v->type, LCFDictionary::kArray);
  ASSERT_NE(v->children.pFirst, nullptr);
  EXPECT_STREQ(v->children.pFirst->value.GetText(), "/usr/bin/tavio");
  ASSERT_NE(v->children.pFirst->pNext, nullptr);
  EXPECT_EQ(v->children.pFirst->pNext->type, LCFDictionary::kString);
  EXPECT_STREQ(v->children.pFirst->pNext->value.GetText(), "");
  EXPECT_EQ(v->children.pFirst->pNext->pNext, nullptr);
  ASSERT_TRUE(q.GetValue("Days", v));
  ASSERT_EQ(v->type, LCFDictionary::kArray);
  ASSERT_NE(v->children.pFirst, nullptr);
  EXPECT_EQ(v->children.pFirst->type, LCFDictionary::kDictionary);
  // Written again, the file is the same.
  const std::string again = tavio_test::HomeFolder() + "/again.plist";
  ASSERT_TRUE(q.WriteToFile(again.c_str()));
  // Identical bytes show that reading kept the order, types and text of everything the writer puts
  // out.
  EXPECT_EQ(Read(again), first);
  // A copy is independent of its source.
  LPlist c;
  c = q;
  q.SetValue("Count", 1);
  ASSERT_TRUE(c.GetValue("Count", v));
  EXPECT_STREQ(v->value.GetText(), "-42");
}

TEST(Plist, WrongKindsAndBadInput) {
  LPlist p;
  p.SetValue("N", 3);
  // Starts as "x" so that the empty text below proves the failed read cleared the buffer.
  char text[260] = "x";
  EXPECT_FALSE(p.GetValue("N", text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(p.GetValue("Missing", text));
  EXPECT_TRUE(p.TestKeyExists("N"));
  EXPECT_FALSE(p.TestKeyExists("Missing"));
  // The string class overload must refuse an integer value just as the char array does.
  LStringLongTemplate<char> s;
  EXPECT_FALSE(p.GetValue("N", s));
  // Text that is not UTF-8 makes no string and stores nothing.
  p.SetValue("Bad", "a\xFF");
  EXPECT_FALSE(p.TestKeyExists("Bad"));
  // A setter replaces the old value.
  p.SetValue("N", "three");
  ASSERT_TRUE(p.GetValue("N", text));
  EXPECT_STREQ(text, "three");

  // A file that cannot be read leaves the dictionary as it was.
  const std::string path = tavio_test::HomeFolder() + "/bad.plist";
  // The string element is never closed, so parsing fails partway; the old key N must survive that.
  std::ofstream(path) << "<plist><dict><key>a</key><string>x</dict></plist>";
  EXPECT_FALSE(p.CreateFromFile(path.c_str()));
  EXPECT_TRUE(p.TestKeyExists("N"));
  // The path names a folder, which cannot be opened for writing as a file.
  EXPECT_FALSE(p.WriteToFile(tavio_test::HomeFolder().c_str()));
  // Released, it holds nothing and writes nothing.
  p.Release();
  EXPECT_FALSE(p.TestKeyExists("N"));
  EXPECT_FALSE(p.WriteToFile(path.c_str()));
}

TEST(Launchd, WritesJobFile) {
  LPlist p;
  char label[260] = "job1";
  p.SetValue("Label", label);
  char out[260];
  ASSERT_TRUE(LLaunchd::WriteToUserLaunchAgentsFolder(p, out));
  const std::string folder = tavio_test::HomeFolder() + "/Library/LaunchAgents";
  // The file name comes from the label: "job1" gives job1.plist.
  EXPECT_EQ(std::string(out), folder + "/job1.plist");
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: the folder is for its owner
  // alone, while the job file may be read by others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(out, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  LPlist back;
  ASSERT_TRUE(back.CreateFromFile(out));
  EXPECT_TRUE(back.TestKeyExists("Label"));
  // A label must stay one name inside the folder.
  for (const char* bad : {"../job", "", "a/b"}) {
    strcpy(label, bad);
    p.SetValue("Label", label);
    EXPECT_FALSE(LLaunchd::WriteToUserLaunchAgentsFolder(p, out)) << bad;
    // The buffer still held the path of the earlier success, so an empty string shows that a
    // refusal clears it.
    EXPECT_STREQ(out, "");
  }
}

}  // namespace base_plist_test
