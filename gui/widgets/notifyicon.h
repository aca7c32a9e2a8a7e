#pragma once
// The main window's icon in the notification area: a click posts command 1007
// (open the window) to it, a context click asks it for its menu
// (EvNotifyIconContextMenu). Where no tray host answers there is no icon.
class LMainWindow;

class LNotifyIcon {
 public:
  enum { kCommandOpen = 1007 };
  // True when a tray host answers.
  static bool IsAvailable();
  // False, with no icon, when no tray host answers.
  static bool Show(LMainWindow& window);
  static void Hide();
  static bool IsShown();
};
