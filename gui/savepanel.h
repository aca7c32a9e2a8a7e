#pragma once
// The save panel: asks for the path of a file to write. The window system's
// panel answers unless a replacement (a test double) is set.
#include "gui/qt/types.h"

struct LSaveFilter {
  const char* description;  // "MP4 files"
  const char* pattern;      // "*.mp4"
};

struct LSavePanelRequest {
  WindowRef parent = nullptr;
  const char* title = "";
  const char* folder = "";
  const LSaveFilter* filters = nullptr;
  int filterCount = 0;
  const char* defaultExtension = "";  // without its dot
  bool confirmOverwrite = false;
};

class LSavePanel {
 public:
  // path: 260 bytes, the chosen file; false (and "") when cancelled.
  using Handler = bool (*)(const LSavePanelRequest& request, char* path);

  static bool BrowseSaveFilePath(const LSavePanelRequest& request, char* path);
  // Null restores the window system's panel.
  static void SetHandler(Handler handler);
};
