#pragma once
// The window system's file panel, application-modal. Main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "gui/qt/types.h"

enum : int32_t {
  kLQtPanelSave = 0,
  kLQtPanelOpenFile = 1,
  kLQtPanelOpenFileOrFolder = 2,
  kLQtPanelFolder = 3,
  kLQtPanelProgram = 4,
};

struct LQtFilePanelRequest {
  WindowRef parent = nullptr;
  int32_t kind = kLQtPanelOpenFile;
  const char* title = "";
  const char* folder = "";
  // Allowed extensions in any case; a save's first is its default. Empty:
  // any file.
  std::vector<std::string> extensions;
  bool askOverwrite = false;
  bool mayCreateFolders = true;
};

// True with the chosen path in path (260 bytes). A path over 259 bytes is
// refused with an alert and the panel stays open.
bool LQtFilePanelRun(const LQtFilePanelRequest& request, char* path);
// The extension to save with: name's own when allowed, else name plus the
// default. Empty extensions leave the name.
std::string LQtFilePanelSaveName(const std::string& name, const std::vector<std::string>& extensions);
// Regular files that may run: executable ones and scripts ("#!").
bool LQtIsProgramFile(const char* path);
// Rejects the open file panels; answers how many.
int LQtDismissFilePanels();
