// libFuzzer target: the command line a later copy hands to the first, split
// into the forwarded block. The input is the text (its first byte chooses the
// count); the block written back as text and split again is the same block,
// and arguments laid out by the input arrive as they were sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/argmatetext.h"
#include "base/gen/utf8cut.h"
#include "fuzz/fuzz_seeds.h"
#include "gui/commandline.h"

namespace {

constexpr int kMax = 128;
constexpr size_t kSlot = sizeof LForwardedCommandLine::args[0];

void CheckBlock(const LForwardedCommandLine& block) {
  if (block.count < 1 || block.count > kMax) __builtin_trap();
  for (int i = 0; i < kMax; ++i)
    if (strnlen(block.args[i], kSlot) >= kSlot) __builtin_trap();
}

bool SameBlock(const LForwardedCommandLine& a, const LForwardedCommandLine& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i)
    if (strcmp(a.args[i], b.args[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzz_seeds::Folder();
  if (folder.empty()) return 0;
  // Command lines as a later copy writes them, behind the count byte.
  const std::vector<std::vector<const char*>> lines = {
      {"/usr/bin/tavio"},
      {"/usr/bin/tavio", "-record", "-ms", "500"},
      {"/usr/bin/tavio", "-file", "My \"best\" take\\1", "-text", "Ünïcödé ✓", "-format", "Fast Capture"},
      {"/usr/bin/tavio", "", "-videodir", "/tmp/a b", ""},
  };
  int n = 0;
  for (const auto& line : lines) {
    std::string text;
    const int count = LArgmateQuoteArguments(static_cast<int>(line.size()), line.data(), text);
    std::string seed(1, static_cast<char>(count));
    seed += text;
    std::string name = "quoted" + std::to_string(n++);
    fuzz_seeds::Write(folder, name.c_str(), seed);
  }
  fuzz_seeds::Done(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Counts around the limits: negative, zero, up to past 128.
  const long count = static_cast<long>(static_cast<int8_t>(data[0])) + (data[0] & 0x80 ? 0 : 3);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto block = std::make_unique<LForwardedCommandLine>();
  const bool split = LArgmateSplitArguments(text.c_str(), count, *block);
  if (split != (count >= 1)) __builtin_trap();
  if (split) {
    CheckBlock(*block);
    // Written back as text and split again: the same block.
    std::vector<const char*> argv;
    for (int i = 0; i < block->count; ++i) argv.push_back(block->args[i]);
    std::string quoted;
    if (LArgmateQuoteArguments(block->count, argv.data(), quoted) != block->count) __builtin_trap();
    auto again = std::make_unique<LForwardedCommandLine>();
    if (!LArgmateSplitArguments(quoted.c_str(), block->count, *again)) __builtin_trap();
    if (!SameBlock(*block, *again)) __builtin_trap();
  }

  // The input's NUL-separated pieces as a command line: each arrives cut to
  // whole characters within the slot, and at most 128 of them.
  std::vector<std::string> pieces;
  for (size_t at = 0; at <= text.size() && pieces.size() < 200;) {
    size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& p : pieces) argv.push_back(p.c_str());
  std::string quoted;
  const int sent = LArgmateQuoteArguments(static_cast<int>(argv.size()), argv.data(), quoted);
  if (sent != std::min<int>(static_cast<int>(argv.size()), kMax)) __builtin_trap();
  auto received = std::make_unique<LForwardedCommandLine>();
  if (!LArgmateSplitArguments(quoted.c_str(), sent, *received)) __builtin_trap();
  CheckBlock(*received);
  if (received->count != sent) __builtin_trap();
  for (int i = 0; i < sent; ++i) {
    char expected[kSlot];
    LStringCopyCut(expected, argv[i], sizeof expected);
    if (strcmp(expected, received->args[i])) __builtin_trap();
  }
  return 0;
}
