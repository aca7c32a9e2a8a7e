// libFuzzer target: a forwarded command line from its block to the reply.
// The input lays out the block (a count, then texts separated by NUL bytes; a
// text longer than a slot fills it unterminated); the block's texts go to
// ExecuteCommand, whose handler answers with the command interface's reply
// formats. Every reply stays NUL-terminated within its 8192 bytes, and a reply
// cut short ends on a whole UTF-8 character.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/argmatetext.h"
#include "fuzz/fuzz_seeds.h"
#include "gui/commandline.h"

namespace {

constexpr size_t kReply = LQORAPIServerHandler::kReplySize;
const char* const kFormats[] = {"Unknown Command: %s", "Unknown Format: %s", "Invalid File Name: %s",
                                "Invalid Folder: %s", "File Not Found: %s"};

bool IsUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The reply is the formatted text, whole or cut before a character.
void CheckReply(const char* reply, const char* format, const char* text) {
  const size_t n = strnlen(reply, kReply);
  if (n >= kReply) __builtin_trap();
  const int full = snprintf(nullptr, 0, format, text);
  std::string whole(static_cast<size_t>(full) + 1, '\0');
  snprintf(whole.data(), whole.size(), format, text);
  whole.resize(static_cast<size_t>(full));
  if (whole.compare(0, n, reply, n) != 0) __builtin_trap();
  if (n < whole.size()) {
    if (whole.size() < kReply - 1) __builtin_trap();
    if (IsUTF8(whole) && (static_cast<unsigned char>(whole[n]) & 0xC0) == 0x80) __builtin_trap();
    if (kReply - 1 - n > 4) __builtin_trap();
  }
}

class Handler : public LQORAPIServerHandler {
 public:
  int calls = 0;
  int EvAPICommand(int argc, char const* const* argv, char* reply) override {
    ++calls;
    snprintf(reply, kReplySize, "OK");
    for (int i = 0; i < argc; ++i) {
      if (!argv[i] || strnlen(argv[i], 260) > 259) __builtin_trap();
      const char* format = kFormats[static_cast<unsigned char>(argv[i][0]) % 5];
      SetReply(reply, format, argv[i]);
      CheckReply(reply, format, argv[i]);
    }
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string folder = fuzz_seeds::Folder();
  if (folder.empty()) return 0;
  // Blocks the first copy makes of what a later copy sends, laid out as the input.
  const std::vector<std::vector<const char*>> lines = {
      {"/usr/bin/tavio", "-testapi", "hello"},
      {"/usr/bin/tavio", "-version"},
      {"/usr/bin/tavio", "-record", "-file", "take \xC3\xA9", "-ms", "250", "-bad"},
  };
  int made = 0;
  for (const auto& line : lines) {
    std::string text;
    const int count = LArgmateQuoteArguments(static_cast<int>(line.size()), line.data(), text);
    auto block = std::make_unique<LForwardedCommandLine>();
    if (!LArgmateSplitArguments(text.c_str(), count, *block)) continue;
    std::string seed(reinterpret_cast<const char*>(&block->count), sizeof block->count);
    for (int i = 0; i < block->count; ++i) seed.append(block->args[i], strlen(block->args[i]) + 1);
    std::string name = "block" + std::to_string(made++);
    fuzz_seeds::Write(folder, name.c_str(), seed);
  }
  fuzz_seeds::Done(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(int32_t)) return 0;
  auto block = std::make_unique<LForwardedCommandLine>();
  memset(block.get(), 0, sizeof *block);
  memcpy(&block->count, data, sizeof block->count);
  const uint8_t* p = data + sizeof block->count;
  const uint8_t* end = data + size;
  for (int i = 0; i < 128 && p < end; ++i) {
    const uint8_t* stop = static_cast<const uint8_t*>(memchr(p, 0, static_cast<size_t>(end - p)));
    const size_t n = static_cast<size_t>((stop ? stop : end) - p);
    memcpy(block->args[i], p, n < sizeof block->args[i] ? n : sizeof block->args[i]);
    p += n + 1;
  }

  static char slots[128][260];
  const char* argv[128];
  const int n = LForwardedCommandLineArguments(*block, slots, argv);
  const int expected = block->count < 2 ? 0 : (block->count > 128 ? 128 : block->count) - 1;
  if (n != expected) __builtin_trap();

  // The reply in a buffer of exactly its size, so a write past it is caught.
  std::unique_ptr<char[]> reply(new char[kReply]);
  memset(reply.get(), 'x', kReply);
  Handler handler;
  const int result = handler.ExecuteCommand(n, argv, reply.get());
  if (strnlen(reply.get(), kReply) >= kReply) __builtin_trap();
  if (n == 0 && (result != -2 || handler.calls)) __builtin_trap();
  if (n > 0 && !strcmp(argv[0], "-testapi")) {
    if (handler.calls) __builtin_trap();
    if (n > 1) CheckReply(reply.get(), "API Test OK [%s].", argv[1]);
  }

  // A text of any length: the cut before a character that does not fit whole.
  const uint8_t* from = p < end ? p : data;
  const std::string text(reinterpret_cast<const char*>(from), strnlen(reinterpret_cast<const char*>(from), static_cast<size_t>(end - from)));
  std::string repeated;
  while (!text.empty() && repeated.size() < kReply + 8) repeated += text;
  LQORAPIServerHandler::SetReply(reply.get(), "Unknown Command: %s", repeated.c_str());
  CheckReply(reply.get(), "Unknown Command: %s", repeated.c_str());
  return 0;
}
