#include "base/gen/utf8cut.h"

#include <gtest/gtest.h>

#include <string>

namespace base_utf8cut_test {

TEST(LUTF8Cut, CutsAtCharacterBoundary) {
  struct Case { std::string text; uint32_t max; uint32_t want; };
  const Case cases[] = {
      {"abc", 5, 3},                 // shorter than the limit
      {"abcdef", 3, 3},              // ASCII cut anywhere
      {"a\xC3\xA9z", 2, 1},          // 2-byte e-acute would be split
      {"a\xC3\xA9z", 3, 3},          // ends right after it
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},  // euro signs
      {"\xF0\x9F\x8E\xA5x", 3, 0},   // 4-byte character, nothing fits
  };
  for (const Case& c : cases)
    EXPECT_EQ(LUTF8CutLength(c.text.c_str(), c.text.size(), c.max), c.want) << c.text;
}

TEST(LUTF8Cut, CopyCutTerminates) {
  std::string longText(300, 'x');
  longText[258] = '\xC3';
  longText[259] = '\xA9';
  char buf[260];
  EXPECT_EQ(LStringCopyCut(buf, longText.c_str(), sizeof buf), 258u);
  EXPECT_EQ(buf[258], 0);
}

}  // namespace base_utf8cut_test
