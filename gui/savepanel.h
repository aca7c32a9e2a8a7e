#pragma once
// File panels: a file name to save, a file, a folder or a program to open.
// The window system's panel answers unless a replacement (a test double) is
// set. While a panel is open the program does not quit and the menus are off.
#include <cstdint>
#include <string>
#include <vector>

#include "base/gen/file.h"
#include "gui/qt/types.h"

struct LSaveFilter {
  const char* description;  // "MP4 files"
  const char* pattern;      // "*.mp4", or several separated by ';'
};

struct LSavePanelRequest {
  WindowRef parent = nullptr;
  const char* title = "";
  const char* folder = "";
  const LSaveFilter* filters = nullptr;
  int filterCount = 0;
  const char* defaultExtension = "";  // without its dot
  bool confirmOverwrite = false;
  int32_t kind = kLFileBrowseSave;
  // NUL-separated pairs of a description and "*.ext;" patterns, ended by an
  // empty part; its extensions are allowed after those of filters.
  const char* fileTypes = nullptr;
  bool mayCreateFolders = true;
};

// Appends every extension of every pattern of the filter, in order; "*" (all
// files) adds nothing, nor does a null or empty filter.
void ParseFileTypes(std::vector<std::string>& types, char const* filter);

// A save's default extension first, then those of filters and fileTypes, each
// once whatever its case; empty when any file will do.
std::vector<std::string> LSavePanelAllowedExtensions(const LSavePanelRequest& request);

class LSavePanel {
 public:
  // path: 260 bytes, the chosen path; false (and "") when cancelled.
  using Handler = bool (*)(const LSavePanelRequest& request, char* path);

  static bool Run(const LSavePanelRequest& request, char* path);
  static bool BrowseSaveFilePath(const LSavePanelRequest& request, char* path);
  // Null restores the window system's panel.
  static void SetHandler(Handler handler);
};

// Makes LFile's Browse functions run these panels.
void LFilePanelsRegister();
