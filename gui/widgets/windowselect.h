#pragma once
// The application window selector: the windows on screen in a sortable list,
// with a live preview of the chosen one; answers the window's X id.
#include <cstdint>
#include <vector>

#include "gui/framewindow.h"
#include "gui/guiresources.h"
#include "gui/listview.h"
#include "gui/paintcontrol.h"
#include "gui/timerhandler.h"
#include "video/x11/windowlist.h"

// The preview: the window's own pixels fitted into the control on grey.
class LWindowSelectionPreview : public LPaintControl {
 public:
  LGuiImage picture;

  void Paint(LPaintContext& ctx) override;
  // A grab of the window replaces the picture; a window gone keeps the last one.
  bool SetPictureOfWindow(uint32_t window);
};

class LWindowSelectionDialog : public LFrameWindow,
                               public LListViewSorter,
                               public LListViewAlternateColorHandler,
                               public LTimerHandler {
 public:
  enum {
    kListId = 1000,
    kPreviewId = 1001,
    kUpdateListId = 1002,
    kLiveUpdateId = 1003,
    kCmdSelectionChanged = 2000,
    kTimerList = 3000,
    kTimerPreview = 3001,
    kPreviewPeriodMs = 100,
  };

  // The window list of the last refresh that found one.
  std::vector<LX11WindowInfo> windows;
  int32_t iWindowNumber;
  bool bLiveUpdate;
  LWindowSelectionPreview preview;

  explicit LWindowSelectionDialog(int windowNumber);
  ~LWindowSelectionDialog() override;

  // Runs the selector and answers the chosen window's number, 0 after Cancel.
  // Without an X display it says that selection needs an X11 session and answers 0.
  static int Open(WindowRef parent, int windowNumber);

  void InitDialog() override;
  void DestroyDialog() override;
  void LayoutControls(int width, int height) override;
  void Command(int id, int) override;
  bool CmOk() override;
  bool CmCancel() override;
  void EvTimer(int id) override;

  void RefreshList();
  void SelectionChanged();
  void UpdatePreview();
};
