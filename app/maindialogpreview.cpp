// Preview, capture source, layout and the window's display modes.
#include "app/maindialog.h"

void MainDialog::LayoutControls(int width, int height) {
  const int mode = GetCaptureMode();
  ShowControl(kIdSelectionMap, mode == 0);
  if (bFullScreen) {
    rcErrorPanel = RECT{0, 0, width, height};
    MoveControlPixels(kIdPreview, 0, 0, width, height);
    errorPanel.MovePixels(0, 0, width, height);
    ShowControl(kIdLogo, false);
    return;
  }
  // The origin and the room left by the tool bar and the status bar.
  int x = 0, y = 0, w = width, h = height;
  _LayoutBase(x, y, w, h);
  const int areaHeight = h - kPreviewStripHeight > 0 ? h - kPreviewStripHeight : 0;
  const int panelWidth = IsEffectPanelShown() ? width - (x + kEffectPanelWidth) : width - x;
  rcErrorPanel = RECT{x, y, x + (panelWidth > 0 ? panelWidth : 0), y + areaHeight};

  int pw = rcErrorPanel.right - rcErrorPanel.left, ph = areaHeight, px = x, py = y;
  if (bActualSizePreview && bActualSizeRectValid) {
    const int aw = rcActualSize.right - rcActualSize.left, ah = rcActualSize.bottom - rcActualSize.top;
    if (pw > aw && ph > ah) {
      px = x + (pw - aw) / 2;
      py = y + (ph - ah) / 2;
      pw = aw;
      ph = ah;
    }
  }
  MoveControlPixels(kIdPreview, px, py, pw, ph);
  errorPanel.MovePixels(rcErrorPanel.left, rcErrorPanel.top, rcErrorPanel.right - rcErrorPanel.left, areaHeight);

  const int areaBottom = y + areaHeight;
  const int row = areaBottom + kButtonRowOffset;
  int mapWidth = 0;
  if (mode == 0) {
    LRectangle display{0, 0, 0, 0};
    LMonitorInfo::GetMonitorRect(0, display);
    const int dw = display.right - display.left, dh = display.bottom - display.top;
    if (dh > 0) mapWidth = 78 * dw / dh;
  }
  int x0 = (width - (mapWidth + 666)) / 2;
  if (x0 < 0) x0 = 0;
  MoveControlPixels(kIdRecord, x0, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdPause, x0 + 80, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdStop, x0 + 160, row, 76, kButtonRowHeight);
  MoveControlPixels(kIdSnapshot, x0 + 590, row, 76, kButtonRowHeight);
  outputPanel.MovePixels(0, areaBottom, width, kOutputPanelHeight);
  capturePanel.MovePixels(x0 + 240, row, kEffectPanelWidth, kButtonRowHeight);
  timelapsePanel.MovePixels(x0 + 240, row, kEffectPanelWidth, kButtonRowHeight);
  MoveControlPixels(kIdSelectionMap, x0 + 674, row - 12, mapWidth, 78);
  MoveControlPixels(kIdLogo, width - 122, row - 8, 114, 76);
  ShowControl(kIdLogo, mapWidth + x0 + 674 + 122 < width);
}

void MainDialog::GetErrorPanelRect(RECT& rect) const { rect = rcErrorPanel; }

void MainDialog::StartPreview() {}
void MainDialog::StopPreview() {}
void MainDialog::InitCapture() {}
void MainDialog::CmChangeSourceCapture(int) {}
bool MainDialog::ChangeSourceCaptureDevice(int) { return false; }
void MainDialog::CmScreenResolutionChanged() {}
void MainDialog::GetWindowSizeInfo(int& minWidth, int& minHeight, LRectangle& monitor, int& left, int& top,
                                   int& extraWidth, int& extraHeight) const {
  minWidth = kMainMinWidth;
  minHeight = kMainMinHeight;
  monitor = LRectangle{0, 0, 0, 0};
  left = top = extraWidth = extraHeight = 0;
}
void MainDialog::SwitchToActualSizePreview() {}
void MainDialog::CmActualSize() {}
void MainDialog::CmToggleFullScreenMode() {}
bool MainDialog::IsToHidePreview() const { return false; }
void MainDialog::CmMinimize() {}
void MainDialog::CmOpenMini() {}
void MainDialog::EvShowWindow() {}
void MainDialog::EvHideWindow() {}
