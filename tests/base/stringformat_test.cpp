/*
 * Compares a printf-like formatter with the C library's snprintf, then pins down where it departs
 * from it. The same formatting runs behind a growing string, a fixed short string and bare
 * writers. The growing string takes the full text, while the fixed one stops at 259 bytes plus the
 * terminator and does not split a UTF-8 character of a %s text. Returned lengths leave out the
 * terminator, and a bare writer needs Terminate before its text is read.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

#include "base/gen/stringformat.h"

namespace base_stringformat_test {

using LString = LStringLongTemplate<char>;
using LShort = LStringShortTemplate<char>;

namespace {
// Formats through every front end and compares with the C library.
template <class... A>
void ExpectLikeSnprintf(const char* format, A... args) {
  // Results must stay under 1024 bytes, or snprintf cuts the expected text while n still counts it
  // whole.
  char expect[1024];
  int n = snprintf(expect, sizeof expect, format, args...);
  ASSERT_GE(n, 0) << format;

  LString s("previous text");
  EXPECT_EQ(s.sprintf(format, args...), static_cast<uint32_t>(n)) << format;
  EXPECT_STREQ(s.GetText(), expect) << format;
  EXPECT_EQ(s.length, strlen(expect));

  LString a("<");
  // Appending answers the whole length, so the "<" already there adds 1.
  EXPECT_EQ(a.tsprintfappend(format, args...), static_cast<uint32_t>(n) + 1) << format;
  EXPECT_EQ(std::string(a.GetText()), "<" + std::string(expect));

  LShort sh;
  uint32_t kept = n < 259 ? n : 259;
  EXPECT_EQ(sh.sprintf(format, args...), kept) << format;
  EXPECT_EQ(std::string(sh.sz), std::string(expect, kept)) << format;
}
}  // namespace

TEST(Tplprintf, ConversionsMatchTheCLibrary) {
  int local = 0;
  ExpectLikeSnprintf("%d", INT_MIN);
  ExpectLikeSnprintf("%i|%d", 42, -1);
  ExpectLikeSnprintf("%u", 4000000000u);
  ExpectLikeSnprintf("%x %X %o", 0xbeefu, 0xbeefu, 8u);
  ExpectLikeSnprintf("%c%c", 'A', 'z');
  ExpectLikeSnprintf("[%5d][%-5d][%+d][% d][%05d]", 42, 42, 5, 5, -42);
  ExpectLikeSnprintf("%#x %#o %#X", 255u, 8u, 255u);
  ExpectLikeSnprintf("%.2d|%02d|%04X", 7, 3, 255u);
  ExpectLikeSnprintf("%.2f|%2.2f|%10.3f|%-10.3f|%+.1f", 2.5, 3.14159, -1.5, 1.25, 2.0);
  ExpectLikeSnprintf("%e|%E|%.3e", 12345.678, 12345.678, -0.000123);
  ExpectLikeSnprintf("%g|%G|%g", 0.00001234, 0.00001234, 1e20);
  ExpectLikeSnprintf("%a|%A|%F", 1.0, -0.5, 3.5);
  // The division brings DBL_MAX down to about 1.8e8, so that %f stays short.
  ExpectLikeSnprintf("%f", DBL_MAX / 1e300);
  ExpectLikeSnprintf("%ld|%lu|%lx", LONG_MIN, ULONG_MAX, 0x123456789abcdefUL);
  ExpectLikeSnprintf("%lld|%llu|%llX", LLONG_MIN, ULLONG_MAX, 0xfedcba9876543210ULL);
  ExpectLikeSnprintf("%zu|%zx|%zd", SIZE_MAX, static_cast<size_t>(1) << 40, static_cast<ssize_t>(-3));
  ExpectLikeSnprintf("%jd|%ju|%td|%tu", INTMAX_MIN, UINTMAX_MAX, static_cast<ptrdiff_t>(-7),
                     static_cast<size_t>(9));
  // Values are cut to the named width: 70000 becomes 4464 for both h forms, 200 becomes -56, 300
  // becomes 44 and 0x1ff becomes ff.
  ExpectLikeSnprintf("%hd|%hu|%hhd|%hhu|%hhx", 70000, 70000u, 200, 300u, 0x1ffu);
  ExpectLikeSnprintf("%p|%p", static_cast<void*>(&local), static_cast<void*>(nullptr));
  ExpectLikeSnprintf("%18p|%-18p|", static_cast<void*>(&local), static_cast<void*>(&local));
  // The format takes no argument; the extra 0 is ignored.
  ExpectLikeSnprintf("%%|100%%", 0);
  ExpectLikeSnprintf("x=%d y=%s z=%.1f w=%lld end", 1, "two", 2.25, -5LL);
  ExpectLikeSnprintf("%s", "\xC3\xA9t\xC3\xA9");
  ExpectLikeSnprintf("plain text only", 0);
  // An int after a 64-bit value and a double: each read with its own type.
  ExpectLikeSnprintf("%lld %f %d %zu %d", 1LL << 40, 0.5, 7, static_cast<size_t>(1) << 33, 8);
}

TEST(Tplprintf, DocumentedDepartures) {
  LString s;
  struct Case { const char* format; const char* expect; } noArgs[] = {
      {"abc%", "abc"},        // format ends inside a conversion
      {"abc%12", "abc"},
      {"abc%ll", "abc"},
      {"abc%-5.", "abc"},
      {"%5%|%12.3%", "%|%"},  // width before % is ignored
      {"%y|%5y", "%y|%5y"},   // unknown letters stand as written
      {"[%L]", "[]"},         // stray modifier: nothing
      {"%*d", "d"},           // "*" is not supported and takes no argument
  };
  for (const Case& c : noArgs) {
    // No arguments are passed, so a format in this table must not reach a conversion that reads
    // one.
    s.sprintf(c.format);
    EXPECT_STREQ(s.GetText(), c.expect) << c.format;
  }

  EXPECT_EQ(s.sprintf(nullptr), 0u);
  EXPECT_STREQ(s.GetText(), "");

  EXPECT_EQ(s.sprintf("%s=%s\r\n", "key", "value"), 11u);
  EXPECT_STREQ(s.sz, "key=value\r\n");
  // %s ignores width and precision, so nothing is padded or cut.
  s.sprintf("[%10s][%.1s][%-3.2s]", "abc", "abc", "abcdef");
  EXPECT_STREQ(s.sz, "[abc][abc][abcdef]");
  // A null text prints nothing but uses up its argument, so %d still gets 5.
  s.sprintf("[%s][%J]%d", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr), 5);
  EXPECT_STREQ(s.sz, "[][]5");

  int untouched = 77;
  // %n stores nothing and prints nothing, yet takes its pointer, or %d would read that instead of
  // 3.
  s.sprintf("a%nb%d", &untouched, 3);
  EXPECT_STREQ(s.sz, "ab3");
  EXPECT_EQ(untouched, 77);
  s.sprintf("%*d|%d", 7);
  EXPECT_STREQ(s.sz, "d|7");

  s.sprintf("%c|", 0);  // a NUL character ends nothing and writes nothing
  EXPECT_STREQ(s.sz, "|");
  EXPECT_EQ(s.length, 1u);

  // A conversion wider than the 260-byte buffer is cut, nothing overflows.
  EXPECT_EQ(s.sprintf("%300d", 1), 259u);
  // The full text would be 302 characters, "1." and 300 zeros.
  EXPECT_EQ(s.sprintf("%.300f", 1.0), 259u);
}

TEST(Tplprintf, JSONEscaping) {
  LString s;
  s.sprintf("%J", "\"/\t\x01");
  EXPECT_STREQ(s.sz, "\\\"\\/\\t\\u0001");
  // The g and h after \x0b and \x1f also end those hex escapes; a letter from a to f would be read
  // into them. The two UTF-8 bytes at the end pass unchanged.
  s.sprintf("[%5J]", "a\\b\bc\fd\ne\rf\x0bg\x1fh\xC3\xA9");
  EXPECT_STREQ(s.sz, "[a\\\\b\\bc\\fd\\ne\\rf\\u000Bg\\u001Fh\xC3\xA9]");

  LString direct;
  LStringLongTemplateWriter<char> w(direct);
  LJSONEscapeStringToWriter(w, "x/y");
  w.Terminate();
  EXPECT_STREQ(direct.sz, "x\\/y");
}

TEST(Tplprintf, FixedWriterCut) {
  LShort sh;
  std::string text(300, 'a');
  EXPECT_EQ(sh.sprintf("%s", text.c_str()), 259u);
  EXPECT_EQ(std::string(sh.sz), std::string(259, 'a'));
  EXPECT_EQ(sprintf(sh, "%s", text.c_str()), 259u);

  // Cut at a UTF-8 character boundary.
  std::string accented = std::string(258, 'a') + "\xC3\xA9" + "b";
  // 258 letters leave one byte free, too few for the two-byte character, so it goes whole and the
  // b after it is not pulled up.
  EXPECT_EQ(sh.sprintf("%s", accented.c_str()), 258u);
  EXPECT_EQ(std::string(sh.sz), std::string(258, 'a'));
  std::string fits = std::string(257, 'a') + "\xC3\xA9" + "b";
  EXPECT_EQ(sh.sprintf("%s", fits.c_str()), 259u);
  EXPECT_EQ(std::string(sh.sz), fits.substr(0, 259));

  // An escape that meets the limit is cut, as any other byte.
  std::string tab = std::string(258, 'a') + "\t";
  // One byte is left: the backslash takes it and the t is lost.
  EXPECT_EQ(sh.sprintf("%J", tab.c_str()), 259u);
  EXPECT_EQ(std::string(sh.sz), std::string(258, 'a') + "\\");

  // Literal text and handed-on conversions obey the same limit.
  std::string format = std::string(255, 'f') + "%d";
  // 255 letters leave room for four of the six digits.
  EXPECT_EQ(sh.sprintf(format.c_str(), 123456), 259u);
  EXPECT_EQ(std::string(sh.sz), std::string(255, 'f') + "1234");
}

TEST(Tplprintf, FrontEnds) {
  LString s("a");
  EXPECT_EQ(s.tsprintfappend("%d", 7), 2u);
  EXPECT_STREQ(s.sz, "a7");
  EXPECT_EQ(tsprintfappend(s, "%s", "bc"), 4u);
  EXPECT_STREQ(s.sz, "a7bc");
  EXPECT_EQ(sprintf(s, "%.2f", 2.5), 4u);
  EXPECT_STREQ(s.sz, "2.50");
  EXPECT_GE(s.size, 260u);

  LShort sh;
  // The explicit template argument rules out the C library's sprintf, which is no template.
  EXPECT_EQ(sprintf<char>(sh, "%04X", 255u), 4u);
  EXPECT_STREQ(sh.sz, "00FF");

  LString big;
  std::string text(5000, 'q');
  EXPECT_EQ(big.sprintf("%s", text.c_str()), 5000u);
  EXPECT_EQ(big.sz, text);

  LString w;
  LStringLongTemplateWriter<char> writer(w);
  EXPECT_EQ(tplwprintf(writer, "%d-%s", 12, "x"), 4u);
  writer.Terminate();
  EXPECT_STREQ(w.sz, "12-x");
  char buf[8];
  LFixedLengthStringWriterTemplate<char> fixed(buf, sizeof buf);
  // Of the 8 bytes one is kept for the terminator, hence 7.
  EXPECT_EQ(tplwprintf(fixed, "%s", "0123456789"), 7u);
  fixed.Terminate();
  EXPECT_STREQ(buf, "0123456");
}

}  // namespace base_stringformat_test
