/*
 * Feeds the text converters legal, broken and oversized input and compares both the text and the
 * returned code or position. The conversions run between UTF-8, 32-bit and 16-bit characters, then
 * through files with byte order marks, and on to the percent, Base64, HTML and JSON forms. Small
 * helpers hide the buffers, and where a form can be reversed its output is decoded again. Writers
 * and appenders share one order of calls: write, then Terminate, then read the text.
 */
#include "base/gen/charsets.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gen/stringformat.h"
#include "tests/common/test_env.h"

namespace base_charsets_test {

namespace {

// n is the capacity handed to the converter and includes the terminator. The buffer starts out
// filled with '#', so old contents cannot pass for converted text.
std::wstring Decode(const std::string& utf8, uint32_t n, int* result) {
  std::vector<wchar_t> dst(n + 1, L'#');
  *result = LCopyUTF32FromUTF8(dst.data(), utf8.c_str(), n);
  return dst.data();
}

TEST(Charsets, Utf8Decoding) {
  struct Case { std::string in; std::wstring want; int result; };
  // Result 0 means all was converted and 2 means an illegal sequence. Decoding stops at the bad
  // sequence, keeps what came before it and ignores what follows, as the lost z shows.
  const Case cases[] = {
      {"abc", L"abc", 0},
      {"\xE2\x82\xAC", L"\x20AC", 0},
      {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600)), 0},
      {"\xC0\x80", L"", 2},                  // overlong NUL
      {"\xED\xA0\x80", L"", 2},              // encoded surrogate
      {"\xF4\x90\x80\x80", L"", 2},          // above U+10FFFF
      {"ab\xE2", L"ab", 2},                  // cut short by the end
      {"ab\xE2\x82", L"ab", 2},
      {"a\x80z", L"a", 2},                   // stray continuation byte
      {"a\xF8\x88\x80\x80\x80z", L"a", 2},   // five-byte form
      {"\xE0\x9F\xBF", L"", 2},              // overlong three-byte
      {"x\xC3\xA9y", L"x\xE9y", 0},
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(Decode(c.in, 64, &r), c.want) << c.in;
    EXPECT_EQ(r, c.result) << c.in;
  }
  int r;
  // Four places hold three characters and the terminator. The fourth character does not fit, which
  // gives result 1, while "abc" fills the space exactly and gives 0.
  EXPECT_EQ(Decode("abcd", 4, &r), L"abc");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Decode("abc", 4, &r), L"abc");
  EXPECT_EQ(r, 0);
}

TEST(Charsets, Utf8Encoding) {
  char out[16];
  const wchar_t euro[] = {0x20AC, 0};
  EXPECT_EQ(LCopyUTF8FromUTF32(out, euro, sizeof out), 0);
  EXPECT_STREQ(out, "\xE2\x82\xAC");
  // A value outside the Unicode range is replaced by U+FFFD and reported as 2. Unlike the decoder,
  // the encoder goes on after it, so the 'a' behind the negative value still arrives.
  const wchar_t big[] = {0x110000, 0};
  EXPECT_EQ(LCopyUTF8FromUTF32(out, big, sizeof out), 2);
  EXPECT_STREQ(out, "\xEF\xBF\xBD");
  const wchar_t negative[] = {static_cast<wchar_t>(-5), 'a', 0};
  EXPECT_EQ(LCopyUTF8FromUTF32(out, negative, sizeof out), 2);
  EXPECT_STREQ(out, "\xEF\xBF\xBD" "a");
  // Only whole characters within n - 1 bytes.
  const wchar_t text[] = {'a', 0xE9, 0x20AC, 0};
  // Of five bytes one is for the terminator. 'a' and 0xE9 take three, and the next character needs
  // three more, so it is left out. The result is 0 despite the cut, where the decoder would return
  // 1.
  EXPECT_EQ(LCopyUTF8FromUTF32(out, text, 5), 0);
  EXPECT_STREQ(out, "a\xC3\xA9");
}

TEST(Charsets, RoundTrips) {
  // The last text holds U+FFFF and U+10FFFF, the highest values of the three-byte and the
  // four-byte form.
  const std::string texts[] = {"", "plain", "Caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x8E\xA5 clip",
                               "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"};
  for (const std::string& t : texts) {
    wchar_t wide[64];
    char back[256];
    ASSERT_EQ(LCopyUTF32FromUTF8(wide, t.c_str(), 64), 0) << t;
    ASSERT_EQ(LCopyUTF8FromUTF32(back, wide, sizeof back), 0) << t;
    EXPECT_EQ(back, t);
  }
  // 16-bit units: characters of the basic plane survive both ways.
  unsigned short units[64];
  char back[256];
  LCopyUnicodeFromUTF8(units, "Caf\xC3\xA9 \xE2\x82\xAC", 64);
  EXPECT_EQ(units[3], 0xE9);
  EXPECT_EQ(units[5], 0x20AC);
  LCopyUTF8FromUnicode(back, units, sizeof back);
  EXPECT_STREQ(back, "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(Charsets, SixteenBitUnitsAreSingleCharacters) {
  const unsigned short pair[] = {0xD83D, 0xDE00, 0};
  char out[16];
  // Each half of the pair is encoded by itself as three bytes; the two are not joined into one
  // four-byte character. LCopyUTF32FromUTF8 refuses such encoded surrogates with result 2.
  LCopyUTF8FromUnicode(out, pair, sizeof out);
  EXPECT_STREQ(out, "\xED\xA0\xBD\xED\xB8\x80");
  unsigned short units[8];
  // The other direction makes no pair either: 0x1F600 keeps its low 16 bits, 0xF600, and takes one
  // unit.
  LCopyUnicodeFromUTF8(units, "\xF0\x9F\x98\x80", 8);
  EXPECT_EQ(units[0], 0xF600);
  EXPECT_EQ(units[1], 0);
  // The valid beginning survives an illegal sequence.
  EXPECT_EQ(LCopyUnicodeFromUTF8(units, "abc\xC1xyz", 8), 2);
  EXPECT_EQ(units[2], 'c');
  EXPECT_EQ(units[3], 0);
  wchar_t wide[4];
  LCopyUTF32FromUnicode(wide, pair, 4);
  EXPECT_EQ(wide[0], 0xD83D);
  EXPECT_EQ(wide[1], 0xDE00);
  const wchar_t w[] = {0x1F600, 'a', 'b', 'c', 0};
  // Three places give two units and the terminator, so 'b' and 'c' are dropped.
  LCopyUnicodeFromUTF32(units, w, 3);
  EXPECT_EQ(units[0], 0xF600);
  EXPECT_EQ(units[1], 'a');
  EXPECT_EQ(units[2], 0);
  LStringLongTemplate<char> s("old");
  LCopyFromUnicode(s, pair);
  // The earlier text is replaced, not extended: two units of three bytes each make 6.
  EXPECT_EQ(s.length, 6u);
}

TEST(Charsets, BoundedCopy) {
  char out[8];
  // The return value counts the bytes copied without the terminator. Of the five usable bytes two
  // characters take four, and the third would be split. With a size of 1 only the terminator fits.
  EXPECT_EQ(utf8strlcpy(out, "\xC3\xA9\xC3\xA9\xC3\xA9", 6), 4u);
  EXPECT_STREQ(out, "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(utf8strlcpy(out, "abc\xE2\x82", 8), 3u);  // cut short: stops
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(utf8strlcpy(out, "abc", 1), 0u);
  EXPECT_STREQ(out, "");
}

// Writes the bytes by their size, since the 16-bit samples contain zero bytes that would end a C
// string early.
std::string LoadAuto(const std::string& bytes, bool* ok = nullptr) {
  std::string path = tavio_test::HomeFolder() + "/text.txt";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  LStringLongTemplate<char> out;
  bool r = LLoadTextAutoChar(path.c_str(), out);
  if (ok) *ok = r;
  return std::string(out.GetText(), out.length);
}

TEST(Charsets, ByteOrderMarks) {
  struct Case { std::string bytes; std::string want; };
  // FF FE announces low byte first, FE FF high byte first; the mark itself never reaches the
  // output. Bytes without a full mark are passed on as they are, even a lone FF. The explicit
  // lengths keep the zero bytes, and the literal is split before "A" because A would otherwise be
  // read as another hex digit of the escape.
  const Case cases[] = {
      {std::string("\xFF\xFE" "A\0B\0", 6), "AB"},
      {std::string("\xFE\xFF\0A\0B", 6), "AB"},
      {std::string("\xFF\xFE\xAC\x20", 4), "\xE2\x82\xAC"},
      {std::string("\xFF\xFE" "A\0B", 5), "AB"},  // odd byte completed with 0
      {std::string("\xFF\xFE", 2), ""},
      {"\xEF\xBB\xBFhello", "hello"},
      {"\xEF\xBB\xBF", ""},
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"", ""},
      {"\xFF", "\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadAuto(c.bytes), c.want);
  // A failed load must leave the caller's text untouched.
  LStringLongTemplate<char> out("kept");
  EXPECT_FALSE(LLoadTextAutoChar("/nonexistent/file", out));
  EXPECT_FALSE(LLoadText("/nonexistent/file", out));
  EXPECT_STREQ(out.GetText(), "kept");
}

std::string UriEncode(const char* text) {
  LStringLongTemplate<char> out;
  LURIEncode(out, text);
  return out.GetText();
}

TEST(Charsets, PercentForms) {
  struct Case { const char* text; const char* encoded; };
  const Case cases[] = {
      {"a b", "a%20b"},
      {"AZaz09-_.!~", "AZaz09-_.!~"},
      {"a+b/c?d=e&f", "a%2Bb%2Fc%3Fd%3De%26f"},
      {"\xC3\xA9", "%C3%A9"},
      {"100%", "100%25"},
      {"", ""},
  };
  // Each text is encoded and the expected form decoded again, so both directions are held to the
  // same table. Characters beyond ASCII are escaped byte by byte.
  for (const Case& c : cases) {
    EXPECT_EQ(UriEncode(c.text), c.encoded);
    char dst[260];
    LURIDecode(dst, c.encoded);
    EXPECT_STREQ(dst, c.text);
  }
  char fixed[260];
  // 200 spaces would need 600 characters as %20, far more than the buffer holds, so the output has
  // to stop by 259.
  std::string longText(200, ' ');
  LURIEncode(fixed, longText.c_str());
  EXPECT_LE(strlen(fixed), 259u);

  struct Dec { const char* text; const char* want; uint32_t at; };
  // The third value is the input position where decoding ended, not the output length. A plus
  // becomes a space, %00 is left out without ending the text, and an incomplete or non-hex escape
  // is consumed but produces nothing.
  const Dec decs[] = {
      {"a+b%2Fc%00d", "a b/cd", 11}, {"a%4", "a", 3}, {"a%", "a", 2}, {"%zz", "", 3},
      {"%e9", "\xE9", 3},
  };
  for (const Dec& d : decs) {
    char dst[260];
    EXPECT_EQ(LURIDecode(dst, d.text), d.at) << d.text;
    EXPECT_STREQ(dst, d.want) << d.text;
  }
  LStringLongTemplate<char> s;
  LStringLongTemplateWriter<char> w(s);
  // Decoding stops at the given character and returns its position, so a caller finds the '=' at 3
  // and can go on behind it.
  EXPECT_EQ(LURIDecodeToWriterDirect(w, "key=val&x=1", '='), 3u);
  w.Terminate();
  EXPECT_STREQ(s.GetText(), "key");
  LStringLongTemplateWriter<char> w2(s);
  // Here either character of the set ends the value. The 6 counts input, where %20 takes three
  // places, while the decoded text has only four characters.
  EXPECT_EQ(LURIDecodeToWriterDirect(w2, "va%20l&x=1", "&;"), 6u);
  w2.Terminate();
  EXPECT_STREQ(s.GetText(), "va l");
}

std::string B64(const std::string& data, int flags) {
  // The text starts with junk to show that encoding replaces it. The predicted length is checked
  // as an upper bound, not as an exact size.
  LStringLongTemplate<char> out("junk");
  LBase64Encode<char>(reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<uint32_t>(data.size()), out, flags);
  EXPECT_LE(out.length, Base64EncodeGetRequiredLength(data.size(), flags));
  return std::string(out.GetText(), out.length);
}

std::string Unb64(const std::string& text) {
  LStringLongTemplate<char> in(text.c_str());
  LSizedArray<unsigned char> out;
  LBase64Decode<char>(in, out);
  return std::string(reinterpret_cast<char*>(out.p), out.Size);
}

TEST(Charsets, Base64) {
  struct Case { std::string data; int flags; std::string want; };
  const std::string b57(57, 'x'), b58(58, 'x');
  std::string x76;
  for (int i = 0; i < 19; ++i) x76 += "eHh4";
  // Flag 1 leaves out the '=' padding and flag 2 the line breaks. 57 bytes make 19 groups of three
  // and thus a full line of 76 characters, which gets its break even when nothing follows. With 58
  // bytes the remaining one starts a second line, and that short line ends without a break.
  const Case cases[] = {
      {"abc", 0, "YWJj"},
      {"abcd", 0, "YWJjZA=="},
      {"abcd", 1, "YWJjZA"},
      {"abcde", 0, "YWJjZGU="},
      {"", 0, ""},
      {b57, 0, x76 + "\r\n"},
      {b58, 0, x76 + "\r\neA=="},
      {b58, 2, x76 + "eA=="},
      {b58, 3, x76 + "eA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(B64(c.data, c.flags), c.want) << c.data.size() << " " << c.flags;
    EXPECT_EQ(Unb64(c.want), c.data);
  }
  // Line breaks and blanks between the characters are skipped, and text without any valid
  // character decodes to nothing.
  EXPECT_EQ(Unb64("YWJj\r\nZA=="), "abcd");
  EXPECT_EQ(Unb64("Y W J j"), "abc");
  EXPECT_EQ(Unb64("YWJjZ"), "abc");  // one character carries no whole byte
  EXPECT_EQ(Unb64("!!!"), "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(Unb64(B64(all, 0)), all);
  EXPECT_EQ(DecodeBase64Char('='), -1);
  EXPECT_EQ(DecodeBase64Char('/'), 63);
  // The bound may be roomy: 57 bytes produce 78 characters with their break, yet 80 are asked for.
  EXPECT_EQ(Base64EncodeGetRequiredLength(57, 0), 80u);
  EXPECT_EQ(Base64EncodeGetRequiredLength(3, 2), 4u);
}

TEST(Charsets, HtmlAndJsonForms) {
  struct Case { const char* text; const char* html; const char* json; };
  const Case cases[] = {
      {"a&b", "a&amp;b", "a&b"},
      {"<x y=\"1\">", "&lt;x y=&quot;1&quot;&gt;", "<x y=\\\"1\\\">"},
      {"it's", "it's", "it's"},
      {"a/b\\c\n\t\x0B", "a/b\\c\n\t\x0B", "a\\/b\\\\c\\n\\t\\u000B"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    LStringLongTemplate<char> s("prefix ");
    // The appender keeps the text already there, so the prefix has to survive in front of the
    // encoded part.
    LStringLongTemplateAppender<char> a(s);
    LHTMLEncodeToWriterSimple(a, c.text);
    a.Terminate();
    EXPECT_EQ(std::string(s.GetText()), std::string("prefix ") + c.html);
    LStringLongTemplate<char> j;
    LUTF8EncodeWriter w(j);
    LJSONEscapeStringToWriter<LStringLongTemplateWriter<char>, char>(w, c.text);
    w.Terminate();
    EXPECT_STREQ(j.GetText(), c.json);
  }
  char fixed[260];
  LFixedLengthStringWriterTemplate<char> f(fixed, sizeof fixed);
  // 100 ampersands grow to 500 characters; the fixed writer must stay within its 260 bytes,
  // terminator included.
  std::string many(100, '&');
  LHTMLEncodeToWriterSimple(f, many.c_str());
  f.Terminate();
  EXPECT_LE(strlen(fixed), 259u);
}

}  // namespace

}  // namespace base_charsets_test
