#pragma once
// The main window's key map, menu bar, tool bar and help links, and the
// command ids they share with MainDialog::Command.
#include <cstdint>

#include "gui/mainmenu.h"
#include "gui/mainwindow.h"
#include "gui/widgets/smalldialogs.h"
#include "gui/toolbar.h"

// Command ids of the menu bar, the tool bar and the key map.
enum : int32_t {
  kCmdRecord = 1001,
  kCmdPause = 1002,
  kCmdStop = 1003,
  kCmdFindDlg = 1004,
  kCmdSourceDevice = 2004,
  kCmdSourceNetwork = 2005,
  kCmdSourceScreen = 2006,
  kCmdSchedule = 2007,
  kCmdSnapshot = 2010,
  kCmdCaptionPanel = 2011,
  kCmdColourPanel = 2012,
  kCmdWatermark = 2013,
  kCmdSelectRect = 2014,
  kCmdWholeDesktop = 2017,
  kCmdActualSize = 2018,
  kCmdFollowMouse = 2019,
  kCmdFullScreen = 2020,
  kCmdLeaveFullScreen = 2021,
  kCmdSelectWindow = 2200,
  kCmdZoom25 = 2331,
  kCmdZoom200 = 2336,
  // The two help links: 9021 + their index.
  kCmdHelpHardware = 9021,
  kCmdHelpTutorials = 9022,
};

// Hot-key commands stored in the hot-key records.
enum : int32_t {
  kHotKeyRecord = 0,
  kHotKeyPause = 1,
  kHotKeyRestart = 2,
  kHotKeyStop = 3,
  kHotKeyFinder = 4,
  kHotKeySnapshot = 5,
  kHotKeyNone = 6,
  kHotKeyZoom25 = 7,
  kHotKeyZoom100 = 10,
  kHotKeyZoom200 = 12,
  kHotKeyFollowMouse = 13,
  kHotKeyCount = 14,
};

inline constexpr unsigned long kMainKeyMapCount = 11;
inline constexpr unsigned long kMainMenuCount = 34;
inline constexpr unsigned long kMainToolBarCount = 8;
inline constexpr unsigned long kMainToolTipCount = 5;

// The window's keys, first match wins (F8 is 105 before 2010).
extern const LKeyToCommandMap kMainKeyMap[kMainKeyMapCount];
extern const LMenuItem kMainMenu[kMainMenuCount];
extern const LToolBar::ToolBarItem kMainToolBar[kMainToolBarCount];
// The plain tips of the buttons and the selection map, in their order.
extern const LWindow::ToolListItem kMainToolTips[kMainToolTipCount];
// Ends with a null entry.
extern const LHelpLinksData kMainHelpLinks[3];
