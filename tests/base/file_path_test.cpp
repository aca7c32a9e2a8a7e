/*
 * Checks the path helpers of LFile that work on text: joining, splitting, changing extensions,
 * cleaning names, matching wildcards and formatting sizes. Results go into buffers of 260 bytes,
 * 259 plus the terminator, and much of the file probes what happens at that limit: text is cut
 * between UTF-8 characters, never inside one. Most tests walk a table of cases, and both slash and
 * backslash count as separators.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/gen/file.h"

namespace base_file_path_test {

namespace {

// The result is copied into a string before the local buffer goes away.
std::string Make(const char* folder, const char* name, const char* ext) {
  char out[260];
  LFile::_MakeFilePath(out, folder, name, ext);
  return out;
}

// A separator is added only when the folder is not empty and does not already end in one of the
// two kinds.
TEST(FilePath, MakeFilePath) {
  EXPECT_EQ(Make("/tmp/", "a", ".txt"), "/tmp/a.txt");
  EXPECT_EQ(Make("/tmp", "a", ".txt"), "/tmp/a.txt");
  EXPECT_EQ(Make("C:\\x\\", "a", ".txt"), "C:\\x\\a.txt");
  EXPECT_EQ(Make("", "a", ".txt"), "a.txt");
  EXPECT_EQ(Make("/", "a", ""), "/a");
  // Extending in place.
  char out[260] = "/home/u";
  // The output buffer is also the folder argument, so the function must not clear or overwrite it
  // before reading it.
  LFile::_MakeFilePath(out, out, "clip", ".mov");
  EXPECT_STREQ(out, "/home/u/clip.mov");
}

TEST(FilePath, MakeFilePathCutsAtCharacterBoundary) {
  std::string folder(250, 'f');
  std::string name = "abcd\xE2\x82\xAC\xE2\x82\xAC";  // two euro signs
  std::string got = Make(folder.c_str(), name.c_str(), ".mov");
  // The second euro sign would need bytes 259 to 261, so it is dropped whole, and the extension
  // after it is lost too.
  EXPECT_LE(got.size(), 259u);
  // 250 + '/' + "abcd" + one euro sign = 258; the second does not fit.
  EXPECT_EQ(got, folder + "/abcd\xE2\x82\xAC");
  // A folder longer than 258 bytes is cut to 258 (at a character boundary).
  std::string longFolder = std::string(257, 'g') + "\xC3\xA9";
  // 257 + 2 bytes exceed 258, so the two-byte character goes. With "/x" the result has 259 bytes
  // and just fits.
  got = Make(longFolder.c_str(), "x", "");
  EXPECT_EQ(got, std::string(257, 'g') + "/x");
}

TEST(FilePath, TakingApart) {
  // The cases fix some less obvious rules: the last dot starts the extension, a leading dot gives
  // a name that is also its own extension, dots in the folder part do not count, and the folder of
  // "/a" stays "/" while that of "\a" is empty.
  struct Case { const char* path; const char* folder; const char* file; const char* name; const char* ext; };
  const Case cases[] = {
      {"/x/archive.tar.gz", "/x", "archive.tar.gz", "archive.tar", ".gz"},
      {"/x/.profile", "/x", ".profile", ".profile", ".profile"},
      {"/x.y/z", "/x.y", "z", "z", ""},
      {"/a", "/", "a", "a", ""},
      {"a", "", "a", "a", ""},
      {"/a/b/", "/a/b", "", "", ""},
      {"C:\\dir\\clip.mov", "C:\\dir", "clip.mov", "clip", ".mov"},
      {"mixed/dir\\clip.avi", "mixed/dir", "clip.avi", "clip", ".avi"},
      {"x.y\\z", "x.y", "z", "z", ""},
      {"\\a", "", "a", "a", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    char out[260];
    LFile::_GetFolderFromPath(out, c.path);
    EXPECT_STREQ(out, c.folder) << c.path;
    LFile::_GetFileFromPath(out, c.path);
    EXPECT_STREQ(out, c.file) << c.path;
    LFile::_GetFileNameFromPath(out, c.path);
    EXPECT_STREQ(out, c.name) << c.path;
    LFile::_GetFileExtensionFromPath(out, c.path);
    EXPECT_STREQ(out, c.ext) << c.path;
  }
}

TEST(FilePath, LongPathsStayWithinLimit) {
  // 300 bytes with a separator beyond byte 259 and a character at the limit.
  std::string path = "/" + std::string(256, 'd') + "\xC3\xA9" + "/" + std::string(40, 'f');
  char out[260];
  // The first 259 bytes are 1 + 256 + 2, so the second separator sits at index 259, just outside
  // what the folder function considers. The file function below does look at the whole path.
  LFile::_GetFolderFromPath(out, path.c_str());
  EXPECT_STREQ(out, "/");  // the second separator lies beyond the limit
  LFile::_GetFileFromPath(out, path.c_str());
  EXPECT_EQ(std::string(out), std::string(40, 'f'));
  std::string longName = "/" + std::string(258, 'n') + "\xE2\x82\xAC";
  LFile::_GetFileFromPath(out, longName.c_str());
  EXPECT_EQ(std::string(out), std::string(258, 'n'));
  // Slash and 258 letters fill all 259 bytes, which leaves no room for the extension; it is left
  // out whole, not cut to a part.
  LFile::_ApplyNewFileExtension(out, longName.c_str(), ".mov");
  EXPECT_EQ(strlen(out), 259u);
  EXPECT_EQ(std::string(out), "/" + std::string(258, 'n'));
}

TEST(FilePath, ApplyNewExtension) {
  struct Case { const char* path; const char* ext; const char* want; };
  // A dot counts as an extension only inside the last component and not as its first character, so
  // ".txt" gains a second extension. Of several extensions just the last is replaced.
  const Case cases[] = {
      {"a/b.txt", ".mov", "a/b.mov"},
      {"a.b/c", ".mov", "a.b/c.mov"},
      {".txt", ".mov", ".txt.mov"},
      {"a.b\\c", ".mov", "a.b\\c.mov"},
      {"/x/clip.tar.gz", ".mp4", "/x/clip.tar.mp4"},
      {"clip", "", "clip"},
  };
  for (const Case& c : cases) {
    char out[260];
    LFile::_ApplyNewFileExtension(out, c.path, c.ext);
    EXPECT_STREQ(out, c.want) << c.path;
  }
  char inPlace[260] = "/v/clip.avi";
  LFile::_ApplyNewFileExtension(inPlace, inPlace, ".mkv");
  EXPECT_STREQ(inPlace, "/v/clip.mkv");
}

TEST(FilePath, PreprocessName) {
  char out[260];
  // Forbidden characters are removed, not replaced, so the parts around them close up. If nothing
  // remains, the call returns false with an empty result.
  EXPECT_TRUE(LFile::PreprocessName("a:b/c?.mov", out));
  EXPECT_STREQ(out, "abc.mov");
  EXPECT_FALSE(LFile::PreprocessName("???", out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(LFile::PreprocessName("\"x\"*<y>|\\\t\n\x01z", out));
  EXPECT_STREQ(out, "xyz");
  EXPECT_TRUE(LFile::PreprocessName("Caf\xC3\xA9 clip", out));
  EXPECT_STREQ(out, "Caf\xC3\xA9 clip");
  // The limit drops a character that it would split.
  std::string name = std::string(258, 'a') + "\xC3\xA9" + "zz";
  EXPECT_TRUE(LFile::PreprocessName(name.c_str(), out));
  // The two-byte character would end at byte 260. Copying stops there: the "z" after it would fit
  // into the free byte but is not pulled forward.
  EXPECT_EQ(std::string(out), std::string(258, 'a'));
  name = std::string(300, 'b');
  LFile::PreprocessName(name.c_str(), out);
  EXPECT_EQ(strlen(out), 259u);
}

TEST(FilePath, Wildcards) {
  struct Case { const char* pattern; const char* name; bool match; bool insensitive; };
  // The pattern must cover the whole name: "*" takes any run including none, "?" exactly one
  // character, and an empty pattern matches just the empty name. The two flags differ only where
  // case differs.
  const Case cases[] = {
      {"*.mov", "clip.mov", true, true},
      {"*.MOV", "clip.mov", false, true},
      {"a?c", "abc", true, true},
      {"*", "", true, true},
      {"a*", "a", true, true},
      {"*x", "", false, false},
      {"*b*", "abc", true, true},
      {"a*c", "abxbc", true, true},
      {"a*c", "abxbd", false, false},
      {"?", "", false, false},
      {"", "", true, true},
      {"", "a", false, false},
      {"A?C", "abc", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LFile::IsMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_EQ(LFile::IsMatchInsensitive(c.pattern, c.name), c.insensitive)
        << c.pattern << " " << c.name;
  }
}

TEST(FilePath, SizeFormatted) {
  struct Case { uint64_t n; const char* want; };
  // Division rounds down, so 1536 gives 1 KB and 1048575 gives 1023 KB. TB is the largest unit:
  // the 64-bit maximum divided by 2^40 is 16777215.
  const Case cases[] = {
      {0, "0 Bytes"}, {1023, "1023 Bytes"}, {1024, "1 KB"}, {1536, "1 KB"},
      {1048575, "1023 KB"}, {1ull << 20, "1 MB"}, {1ull << 30, "1 GB"}, {5ull << 40, "5 TB"},
      {UINT64_MAX, "16777215 TB"},
  };
  for (const Case& c : cases) {
    char out[32];
    LFile::GetSizeFormattedBytes(c.n, out);
    EXPECT_STREQ(out, c.want);
  }
}

}  // namespace

}  // namespace base_file_path_test
