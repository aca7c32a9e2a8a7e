#pragma once
// A resizable tool window with its own toolbar and status bar: the name keys
// its stored settings and names its toolbar.
#include "gui/key.h"
#include "gui/mainwindowutil.h"
#include "gui/statusbar.h"
#include "gui/toolbar.h"
#include "gui/window.h"

class LFrameWindow : public LDialog,
                     public LResizable,
                     public LModeless,
                     public LKeyHandler,
                     public LToolBar,
                     public LStatusBar {
 public:
  LFrameWindow() = default;
  ~LFrameWindow() override;

  // Only when no window exists: makes it, lays it out and runs it (the last
  // argument is not used). False when it exists already or cannot be made.
  bool Open(WindowRef parent, char const* name, int width, int height, int minWidth, int minHeight, int);
  // Stores whether the toolbar is shown, then closes the window.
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
};
