/*
 * Runs a file panel for a request, through a replacement handler if one is set and otherwise
 * through the Qt panel. LFile's Browse functions get here by RunFromBase once LFilePanelsRegister
 * has been called; other callers use Run or BrowseSaveFilePath, and all of them meet in Run. A
 * handler receives the request as it is, while the Qt panel gets the extension list already merged
 * from the default extension, filters and fileTypes.
 */
#include "gui/savepanel.h"

#include <strings.h>

#include <atomic>
#include <cstring>

#include "gui/mainmenu.h"
#include "gui/qt/savepanel.h"
#include "gui/window.h"

namespace {

std::atomic<LSavePanel::Handler> gHandler{nullptr};

void AddOnce(std::vector<std::string>& list, const std::string& ext) {
  if (ext.empty()) return;
  // The first spelling stays: "mp4" followed by "MP4" leaves only "mp4".
  for (const std::string& e : list)
    if (strcasecmp(e.c_str(), ext.c_str()) == 0) return;
  list.push_back(ext);
}

// "*.mp4;*.MOV" or "*.mp4 *.mov": the extensions after each "*.".
void ParsePattern(std::vector<std::string>& types, const char* pattern) {
  // With "*.mp4;*.MOV", p lands on "mp4", strcspn measures 3, and the search goes on from the ';'.
  // "*.*" yields "*", which is dropped.
  for (const char* p = strstr(pattern, "*."); p; p = strstr(p, "*.")) {
    p += 2;
    const size_t n = strcspn(p, "; ");
    const std::string ext(p, n);
    if (ext != "*" && !ext.empty()) types.push_back(ext);
    p += n;
  }
}

bool RunFromBase(const LFileBrowseRequest& r, char* path) {
  LSavePanelRequest request;
  request.parent = r.parent;
  request.title = r.title;
  request.folder = r.folder;
  request.defaultExtension = r.extension;
  request.confirmOverwrite = r.bAskOverwrite;
  request.kind = r.kind;
  request.fileTypes = r.filter;
  request.mayCreateFolders = r.bMayCreateFolders;
  return LSavePanel::Run(request, path);
}

}  // namespace

void ParseFileTypes(std::vector<std::string>& types, char const* filter) {
  if (!filter) return;
  for (const char* p = filter;;) {
    // The description, then the pattern; an empty pattern ends the list.
    if (!*p) return;
    // Steps over the text and its NUL, so the list needs an extra NUL at its end:
    // "MP4\0*.mp4\0\0".
    p += strlen(p) + 1;
    if (!*p) return;
    ParsePattern(types, p);
    p += strlen(p) + 1;
  }
}

std::vector<std::string> LSavePanelAllowedExtensions(const LSavePanelRequest& request) {
  std::vector<std::string> found;
  for (int i = 0; i < request.filterCount; ++i)
    if (request.filters[i].pattern) ParsePattern(found, request.filters[i].pattern);
  ParseFileTypes(found, request.fileTypes);
  std::vector<std::string> list;
  if (request.kind == kLFileBrowseSave && request.defaultExtension) AddOnce(list, request.defaultExtension);
  for (const std::string& e : found) AddOnce(list, e);
  return list;
}

bool LSavePanel::Run(const LSavePanelRequest& request, char* path) {
  path[0] = 0;
  // The menus stay off from the first of nested modal panels and alerts to the end of the last.
  if (LApplication::iDontQuitCounter == 0) LMainMenu::DisableMenus();
  // Raised after the test above, so that a nested Run finds it above zero and leaves the menus
  // alone. Every path from here must reach ReleaseDontQuit below.
  ++LApplication::iDontQuitCounter;
  bool ok = false;
  // Loaded once, so the pointer tested is the pointer called even if SetHandler stores another
  // meanwhile.
  if (const Handler handler = gHandler.load()) {
    ok = handler(request, path);
  } else {
    LQtFilePanelRequest panel;
    panel.parent = request.parent;
    panel.kind = request.kind;
    panel.title = request.title ? request.title : "";
    panel.folder = request.folder ? request.folder : "";
    panel.extensions = LSavePanelAllowedExtensions(request);
    panel.askOverwrite = request.confirmOverwrite;
    panel.mayCreateFolders = request.mayCreateFolders;
    ok = LQtFilePanelRun(panel, path);
  }
  // A modal window still up over the main window keeps them off.
  if (LApplication::ReleaseDontQuit() == 0 && LApplication::GetModalWindowCount() < 2) LMainMenu::EnableMenus();
  if (!ok) path[0] = 0;
  return ok;
}

bool LSavePanel::BrowseSaveFilePath(const LSavePanelRequest& request, char* path) {
  LSavePanelRequest save = request;
  save.kind = kLFileBrowseSave;
  return Run(save, path);
}

void LSavePanel::SetHandler(Handler handler) { gHandler.store(handler); }

void LFilePanelsRegister() { LFileSetBrowseFunction(RunFromBase); }
