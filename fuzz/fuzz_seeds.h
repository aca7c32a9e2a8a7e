#pragma once
// Seeds made by the program's own writers when a target starts: scripts/fuzz.sh
// names an empty folder in TAVIO_FUZZ_SEEDS, which libFuzzer then reads as a corpus.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace fuzz_seeds {

// The seed folder, or "" when none was asked for or it holds seeds already.
inline std::string Folder() {
  const char* folder = getenv("TAVIO_FUZZ_SEEDS");
  if (!folder || !folder[0]) return "";
  mkdir(folder, 0700);
  std::string probe = std::string(folder) + "/.made";
  if (access(probe.c_str(), F_OK) == 0) return "";
  return folder;
}

inline void Write(const std::string& folder, const char* name, const void* data, size_t size) {
  std::string path = folder + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) return;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) unlink(path.c_str());
  close(fd);
}

inline void Write(const std::string& folder, const char* name, const std::string& bytes) {
  Write(folder, name, bytes.data(), bytes.size());
}

// Marks the folder as made (a hidden file, which libFuzzer skips).
inline void Done(const std::string& folder) { Write(folder, ".made", "", 0); }

// A private HOME and XDG tree under /tmp, so a target never touches the user's files.
inline std::string PrivateHome() {
  char path[] = "/tmp/tavio-fuzz-home-XXXXXX";
  if (!mkdtemp(path)) abort();
  std::string home = path;
  for (const char* sub : {"/.config", "/.local", "/.local/share", "/.cache", "/.local/state"})
    mkdir((home + sub).c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_DATA_DIRS");
  return home;
}

}  // namespace fuzz_seeds
