// libFuzzer target: the settings file reader, from text and from the file:
// what is read writes back to the same entries, and a change made through the
// file keeps every other entry.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "base/gen/prefsdomain.h"
#include "fuzz/fuzz_seeds.h"

namespace {

const char kFile[] = "fuzz.settings";
std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_seeds::PrivateHome();
  LPrefsDomain domain(kFile, true);
  gPath = domain.GetPath();
  const std::string folder = fuzz_seeds::Folder();
  if (folder.empty()) return 0;
  // Files the writer makes: plain values, escapes, a key made of odd bytes.
  const LPrefsDomain::Entries sets[] = {
      {{"Settings/VideoFolder", "/home/user/Videos"}, {"Settings/Sound", "1"}, {"Settings/IPcamURL", ""}},
      {{"#key=with\\escapes", "line\nbreak\r=\x01\x7F"}, {"Caption/Text", "Ünïcödé ✓"}},
      {{"a", "1"}, {"b", "2"}, {"a/b/c", std::string(300, 'v')}},
  };
  int n = 0;
  for (const auto& entries : sets) {
    std::string text;
    LPrefsDomain::Format(entries, text);
    std::string name = "written" + std::to_string(n++);
    fuzz_seeds::Write(folder, name.c_str(), text);
  }
  fuzz_seeds::Done(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  LPrefsDomain::Entries entries, again;
  LPrefsDomain::Parse(text, size, entries);
  std::string written;
  LPrefsDomain::Format(entries, written);
  LPrefsDomain::Parse(written.data(), written.size(), again);
  if (again != entries) __builtin_trap();

  // The same bytes as the file on disk.
  int fd = open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return 0;
  const bool whole = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!whole) return 0;
  LPrefsDomain domain(kFile, true);
  std::vector<std::string> keys;
  domain.CopyKeyList(keys);
  if (keys.size() != entries.size()) __builtin_trap();
  LStringLongTemplate<char> value;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The reader drops NUL bytes, so every key can be asked for by name.
    if (keys[i] != entries[i].first) __builtin_trap();
    if (!domain.Get(keys[i].c_str(), value) || entries[i].second != value.GetText()) __builtin_trap();
  }
  // A change goes to the disk before it returns: slow, so one input in eight.
  if (size % 8 != 0 || !domain.Set("fuzz/added", "value")) return 0;
  LPrefsDomain reread(kFile, true);
  std::vector<std::string> after;
  reread.CopyKeyList(after);
  // The other entries stay as they were; a new key comes last.
  if (std::find(keys.begin(), keys.end(), "fuzz/added") == keys.end()) keys.push_back("fuzz/added");
  if (after != keys) __builtin_trap();
  return 0;
}
