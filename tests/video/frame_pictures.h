#pragma once
// Writes test frames as PNG files into the build folder's screenshots/ for a person to look at.
#include <unistd.h>

#include <string>
#include <sys/stat.h>

#include "base/gen/file.h"
#include "video/snapshot.h"

namespace stagetest {

inline std::string ScreenshotFolder() {
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
  folder = folder.substr(0, folder.rfind('/'));         // build-test/tests
  folder = folder.substr(0, folder.rfind('/')) + "/screenshots";
  mkdir(folder.c_str(), 0777);
  return folder;
}

inline bool SaveScreenshot(const char* name, LImageBuffer const& picture) {
  const std::string path = ScreenshotFolder() + "/" + name + ".png";
  return LSaveSnapshotAsPNG(path.c_str(), picture);
}

}  // namespace stagetest
