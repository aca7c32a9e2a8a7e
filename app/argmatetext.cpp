/*
 * Packs an argument list into one quoted text and unpacks such a text into a fixed block.
 */
#include "app/argmatetext.h"

#include <cstring>

#include "base/gen/commandlineparser.h"
#include "base/gen/utf8cut.h"
#include "gui/commandline.h"

namespace {

constexpr int kMaxArguments = sizeof LForwardedCommandLine::args / sizeof LForwardedCommandLine::args[0];

}  // namespace

int LArgmateQuoteArguments(int argc, char const* const* argv, std::string& text) {
  text.clear();
  const int count = argc < kMaxArguments ? argc : kMaxArguments;
  for (int i = 0; i < count; ++i) {
    text += '"';
    for (const char* p = argv[i] ? argv[i] : ""; *p; ++p) {
      // The escape keeps a quote inside an argument from ending it: say "hi" is written as "say
      // \"hi\"".
      if (*p == '"' || *p == '\\') text += '\\';
      text += *p;
    }
    text += '"';
  }
  return count < 0 ? 0 : count;
}

bool LArgmateSplitArguments(const char* text, long count, LForwardedCommandLine& block) {
  if (count < 1 || !text) return false;
  memset(&block, 0, sizeof block);
  // Limited while still a long, so a huge count cannot wrap in the cast.
  block.count = static_cast<int32_t>(count < kMaxArguments ? count : kMaxArguments);
  LCommandLineArgumentStringExpander split(text, true);
  for (int i = 0; i < block.count; ++i) {
    // The first argument is read before any NextArgument call.
    if (i > 0) {
      if (!*split.pPosition) break;
      split.NextArgument();
    }
    if (split.argument.sz) LStringCopyCut(block.args[i], split.argument.sz, sizeof block.args[i]);
  }
  return true;
}
