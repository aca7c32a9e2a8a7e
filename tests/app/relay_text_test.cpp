// The relayed command line's text: quoted by the second copy, split into the
// block by the first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/argmate.h"
#include "gui/mainwindow.h"

namespace app_relay_text_test {

namespace {

// The text is split with the count that the quoting returned, not with args.size(), so the result
// shows what survives both steps. sentCount, when given, receives that count.
std::vector<std::string> RoundTrip(const std::vector<std::string>& args, int* sentCount = nullptr) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::string text;
  const int count = LArgmateQuoteArguments(static_cast<int>(argv.size()), argv.data(), text);
  if (sentCount) *sentCount = count;
  auto block = std::make_unique<LForwardedCommandLine>();
  EXPECT_TRUE(LArgmateSplitArguments(text.c_str(), count, *block));
  std::vector<std::string> out;
  for (int i = 0; i < block->count; ++i) out.emplace_back(block->args[i]);
  return out;
}

}  // namespace

TEST(RelayText, QuotesEachArgumentAndEscapesQuotesAndBackslashes) {
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"/bin/tavio", "-record"}, R"("/bin/tavio""-record")"},
      {{"a b"}, R"("a b")"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(c:\x\)"}, R"("c:\\x\\")"},
      {{""}, R"("")"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv;
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    std::string text;
    EXPECT_EQ(LArgmateQuoteArguments(static_cast<int>(argv.size()), argv.data(), text),
              static_cast<int>(c.args.size()));
    EXPECT_EQ(text, c.text);
  }
}

TEST(RelayText, EveryArgumentComesBackExactly) {
  const std::vector<std::vector<std::string>> cases = {
      {"/usr/bin/tavio", "-record"},
      {"p", "two words", "  lead and trail  "},
      {"p", R"(a "quoted" word)", R"(")", R"("")"},
      {"p", R"(back\ slash before blank)", R"(ends in \)", R"(\)", R"(\\)", R"(\")"},
      {"p", "", "middle", ""},
      {"p", "Grüße – 録画", "tab\there", "new\nline"},
      {"p", "-testapi", R"(a b "c" \d\ e\)"},
  };
  for (const auto& args : cases) EXPECT_EQ(RoundTrip(args), args);
}

TEST(RelayText, LongArgumentsAreCutAtACharacterBoundary) {
  // 300 bytes are more than a slot takes; 259 of them come back.
  const std::string ascii(300, 'x');
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "é";  // 200 bytes
  wide = "xx" + wide + wide;                  // 402 bytes: the 259th byte starts a character
  // In wide the two-byte characters start at even offsets, 2 to 400. A cut at 259 bytes would keep
  // only the first half of the character at offset 258, so the whole character goes and 258 bytes
  // remain.
  const std::vector<std::string> got = RoundTrip({"p", ascii, wide});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], std::string(259, 'x'));
  EXPECT_EQ(got[2], wide.substr(0, 258));
}

// The quoting side already stops at 128 and returns that number, so the last argument to arrive is
// arg127. The splitting side applies the same limit to a count it is handed.
TEST(RelayText, AtMost128ArgumentsTravelAndAreStored) {
  std::vector<std::string> args;
  for (int i = 0; i < 200; ++i) args.push_back("arg" + std::to_string(i));
  int sent = 0;
  const std::vector<std::string> got = RoundTrip(args, &sent);
  EXPECT_EQ(sent, 128);
  ASSERT_EQ(got.size(), 128u);
  EXPECT_EQ(got.back(), "arg127");

  // A count of 200 with the text of three fills three slots and stores 128.
  auto block = std::make_unique<LForwardedCommandLine>();
  ASSERT_TRUE(LArgmateSplitArguments(R"("a""b""c")", 200, *block));
  EXPECT_EQ(block->count, 128);
  EXPECT_STREQ(block->args[2], "c");
  EXPECT_STREQ(block->args[3], "");
  EXPECT_STREQ(block->args[127], "");
}

TEST(RelayText, NoCountOrNoTextIsRefused) {
  auto block = std::make_unique<LForwardedCommandLine>();
  // Zero, a negative count and a null text make the split return false.
  EXPECT_FALSE(LArgmateSplitArguments(R"("a")", 0, *block));
  EXPECT_FALSE(LArgmateSplitArguments(R"("a")", -3, *block));
  EXPECT_FALSE(LArgmateSplitArguments(nullptr, 2, *block));
}

}  // namespace app_relay_text_test
