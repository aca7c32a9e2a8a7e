#pragma once
// A resizable tool window with its own toolbar and status bar: the name keys
// its stored settings and names its toolbar.
#include <cstdint>

#include "gui/key.h"
#include "gui/mainwindowutil.h"
#include "gui/statusbar.h"
#include "gui/toolbar.h"
#include "gui/window.h"

// Moves the window's control with the id by dx pixels; nothing without one.
void LWindowPanelHelperShiftControl(LWindow& window, int id, int dx);

class LFrameWindow : public LDialog,
                     public LResizable,
                     public LModeless,
                     public LKeyHandler,
                     public LToolBar,
                     public LStatusBar {
 public:
  LFrameWindow() = default;
  ~LFrameWindow() override;

  // Only when no window exists: makes it at the size (character units, 8 by
  // 17 pixels) stored under the name, lays it out and runs it (the last
  // argument is not used). False when it exists already or cannot be made.
  bool Open(WindowRef parent, char const* name, int width, int height, int minWidth, int minHeight, int);
  // Stores whether the toolbar is shown and the window's size, then closes it.
  void Close(int id) override;
  // The area below the toolbar and above the status bar.
  void _LayoutBase(int& x, int& y, int& w, int& h) override;
  bool MapKeyToCommand(LKey key, LKeyToCommandMap const* table, unsigned long count);
  bool EvKeyDown(LKey key) override { return MapKeyToCommand(key, nullptr, 0); }
  void SetToolBar(LWindow& window, ToolBarItem const* items, unsigned long count, LKeyToCommandMap const* keys,
                  unsigned long keyCount) override {
    SetToolBarWithHelp(window, items, count, keys, keyCount);
  }
  void LayoutControls(int, int) override {}

  char const* szName = "";

 private:
  // The stored size is restored once the bars exist, as the window shows.
  static bool RestoreSizeProc(LQtEvent& event, void* userData);
  EventHandlerRef hRestoreHandler = nullptr;
  int32_t iDefaultW = 0, iDefaultH = 0, iMinW = 0, iMinH = 0;
};

// A resizable modal dialog whose size is stored under a settings section.
class LResizableDialog : public LMacKeyDialog<LDialog>, public LResizable, public LModeless {
 public:
  LResizableDialog() = default;
  ~LResizableDialog() override;

  // When the window exists already: shows it and answers false. Otherwise
  // makes it (sizes in character units, 8 by 17 pixels) at the size stored
  // under the section, centred on the parent's monitor, and runs it; answers
  // the run's result.
  bool Open(WindowRef parent, char const* section, int width, int height, int minWidth, int minHeight, int icon);
  // Stops the key handler and stores the window's size; subclasses call it
  // from DestroyDialog.
  void ResizableDialogDestroy();
  void DestroyDialog() override { ResizableDialogDestroy(); }
  void Close(int id) override;
  void LayoutControls(int, int) override {}

  char const* szSection = "";

 private:
  bool bSizeStored = false;
};

// Hides the controls of an id range by moving them 2000 pixels to the right
// from End to its own end.
template <class D>
class LWindowPanelHelper {
 public:
  static constexpr int kShift = 2000;

  LWindowPanelHelper(D& dialog, int firstId) : pDialog(&dialog), iFirstId(firstId), iLastId(firstId - 1) {}
  LWindowPanelHelper(LWindowPanelHelper const&) = delete;
  LWindowPanelHelper& operator=(LWindowPanelHelper const&) = delete;
  ~LWindowPanelHelper() { Shift(-kShift); }

  void End(int lastId) {
    iLastId = lastId;
    Shift(kShift);
  }

  D* pDialog;
  int iFirstId;
  int iLastId;

 private:
  void Shift(int dx) {
    for (int id = iFirstId; id <= iLastId; ++id) LWindowPanelHelperShiftControl(*pDialog, id, dx);
  }
};
