// The main window's menus, tool bar and tool tips.
#include "app/mainmenus.h"

#include <cstdio>

#include "app/maindialog.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "gui/iconids.h"
#include "gui/qt/mainframe.h"

namespace {
constexpr uint32_t kCmd = kLModCommand;
constexpr uint32_t kOpt = kLModOption;
constexpr uint32_t kFn = kLKeyCharFunction;
}  // namespace

// One table serves the menu, the tool bar and EvKeyDown, so the keys shown and the keys obeyed
// agree. An entry gives either a key code or, with code 0, a character. The tool tips spell out F5
// to F8 as fixed text, so they must be changed along with the keys here.
const LKeyToCommandMap kMainKeyMap[kMainKeyMapCount] = {
    {0, kCmd, ',', kLCommandPreferences},
    {0, kCmd, 'L', kCmdFindDlg},
    {0, kCmd, 'R', kCmdSchedule},
    {96, 0, kFn, kCmdRecord},
    {97, 0, kFn, kCmdPause},
    {98, 0, kFn, kCmdStop},
    {100, 0, kFn, kIdSnapshot},
    {100, 0, kFn, kCmdSnapshot},
    {36, kOpt, 13, kCmdFullScreen},
    {53, 0, 0, kCmdLeaveFullScreen},
    {0, kCmd, 'W', kLCommandCloseWindow},
};

// An id of -1 opens a menu when it has a text and closes it when it has none; 0 is a separator.
// Negated commands are the items that carry a check mark. Openings and closings must balance,
// because UpdateMenuKeyboardShortcuts counts the depth by them.
const LMenuItem kMainMenu[kMainMenuCount] = {
    {-1, "File"},
    {kCmdRecord, "&Record"},
    {kCmdPause, "&Pause"},
    {kCmdStop, "&Stop"},
    {0, nullptr},
    {kCmdSnapshot, "Capture Snap-Shot"},
    {0, nullptr},
    {kCmdSchedule, "Schedule Recording..."},
    {kCmdFindDlg, "Manage Recordings..."},
    {-1, nullptr},
    {-1, "Screen Capture"},
    {kCmdSelectRect, "Select Desktop Rectangle to Capture..."},
    {kCmdSelectWindow, "Select Application Window to Capture..."},
    {kCmdWholeDesktop, "Capture Whole Desktop"},
    {0, nullptr},
    {-kCmdFollowMouse, "Follow Mouse Cursor"},
    {-1, "Zoom"},
    {-kCmdZoom25, "25%"},
    {-2332, "50%"},
    {-2333, "75%"},
    {-2334, "100%"},
    {-2335, "150%"},
    {-kCmdZoom200, "200%"},
    {-1, nullptr},
    {-1, nullptr},
    {-1, "Effects"},
    {-kCmdCaptionPanel, "Text Caption"},
    {-kCmdColourPanel, "Color and Video Effects"},
    {kCmdWatermark, "Watermark Image..."},
    {-1, nullptr},
    {-1, "View"},
    {-kCmdActualSize, "Show Preview at Actual Size"},
    {kCmdFullScreen, "Full Screen"},
    {-1, nullptr},
};

// The Recordings tip here holds until UpdateToolTips replaces it with one that names its keys.
const LToolBar::ToolBarItem kMainToolBar[kMainToolBarCount] = {
    {LToolBar::kKindSelectable, kCmdSourceDevice, kIconWebCamera, "Device", "Device", "Record from a web camera", 0, 0},
    {LToolBar::kKindSelectable, kCmdSourceNetwork, kIconGlobe, "Network", "Network", "Record from a network camera", 0,
     0},
    {LToolBar::kKindSelectable, kCmdSourceScreen, kIconScreen, "Screen", "Screen", "Record the screen", 0, 0},
    {LToolBar::kKindSeparator, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {LToolBar::kKindButton, kCmdSchedule, kIconClock, "Schedule", "Schedule", "Schedule for automatic recording", 0, 0},
    {LToolBar::kKindButton, kCmdFindDlg, kIconFilmStrip, "Recordings", "Recordings",
     "Play and Manage Recording(s) in Output Folder", 0, 0},
    {LToolBar::kKindSeparator, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {LToolBar::kKindButton, kLCommandPreferences, kIconGear, "Preferences", "Preferences",
     "Adjust Program Preferences", 0, 0},
};

// The pair of null pointers ends the list.
const LHelpLinksData kMainHelpLinks[3] = {
    {"See Recommended Hardware", "+capture/acc/index"},
    {"Video Tutorials", "+capture/tutorial"},
    {nullptr, nullptr},
};

namespace {

constexpr char kFinderTip[] = "Play and Manage Recording(s) in Output Folder";

// withHotKey is used as a format with one argument, so it must hold exactly one %s.
struct ButtonTip {
  int id;
  char const* plain;
  char const* withHotKey;
  int hotKeyCommand;
};
const ButtonTip kButtonTips[] = {
    {kIdRecord, "Record (F5)", "Record (F5) or (%s)", kHotKeyRecord},
    {kIdPause, "Pause (F6)", "Pause (F6) or (%s)", kHotKeyPause},
    {kIdStop, "Stop (F7)", "Stop (F7) or (%s)", kHotKeyStop},
    {kIdSnapshot, "Capture a snap-shot to a .jpg or .png file (F8)",
     "Capture a snap-shot to a .jpg or .png file (F8) or (%s)", kHotKeySnapshot},
};

// At most 259 bytes, cut on a character boundary.
void FitTip(char* out260, char const* text) { LStringCopyCut(out260, text, 260); }

}  // namespace

// The first four texts repeat the plain ones of kButtonTips and should change together with them.
// The selection map has no hot key and keeps its tip.
const LWindow::ToolListItem kMainToolTips[kMainToolTipCount] = {
    {kIdRecord, "Record (F5)"},
    {kIdPause, "Pause (F6)"},
    {kIdStop, "Stop (F7)"},
    {kIdSnapshot, "Capture a snap-shot to a .jpg or .png file (F8)"},
    {kIdSelectionMap, "Selection map"},
};

void MainDialog::CreateMenu() {
  SetMenu(kMainMenu, kMainMenuCount, kMainKeyMap, kMainKeyMapCount);
  // A newly built menu carries no check marks, so they are set again from the members and the
  // settings. This matters whenever UpdateMenuKeyboardShortcuts rebuilds it.
  CheckMenuItem(static_cast<unsigned>(kCmdActualSize), bActualSizePreview);
  CheckMenuItem(static_cast<unsigned>(kCmdColourPanel), bColourPanel);
  CheckMenuItem(static_cast<unsigned>(kCmdCaptionPanel), bCaptionPanel);
  CheckMenuItem(static_cast<unsigned>(kCmdFollowMouse), LUserSettingGet<bool>("Settings", "FollowCursor", false));
  CmUpdateZoomSettings(LUserSettingGet<int>("Settings", "Zoom", 100));
}

void MainDialog::UpdateMenuKeyboardShortcuts() {
  // The table's menus; the application menu stays, Window and Help are made again.
  int depth = 0;
  // Only outermost menus are looked up. "Screen Capture" is met at depth 0 and deleted; "Zoom" is
  // met at depth 1 and goes with its parent. The two closings after it bring the depth back to 0
  // for "Effects".
  for (const LMenuItem& item : kMainMenu) {
    if (item.id != -1) continue;
    if (!item.text) {
      --depth;
      continue;
    }
    if (depth++ == 0)
      if (MenuRef menu = LQtMenuBarFindMenu(hwndDlg, item.text)) LMainMenu::DeleteMenu(menu);
  }
  // The old items must be gone before CreateMenu fills the bar again from the same table.
  MenuDeleteItems();
  CreateMenu();
  // The help links lived in the Help menu just deleted.
  helpLinks.Init(*this, kMainHelpLinks);
}

void MainDialog::CreateToolBar() { SetToolBar(*this, kMainToolBar, kMainToolBarCount, kMainKeyMap, kMainKeyMapCount); }

void MainDialog::UpdateToolTips() {
  char finderKey[260];
  LKey(0, kLKeyCommand, 'L').GetDescription(finderKey);
  char text[600], tip[260];
  // Plain tips first, so a button whose hot key was removed loses the old key text; the loop
  // further down skips such buttons.
  for (const ButtonTip& b : kButtonTips) UpdateTool(FindControlHandle(b.id), b.plain, nullptr, nullptr, 0);
  // Written to the larger buffer and then cut by FitTip, as snprintf straight into the tip could
  // split a multi-byte character.
  snprintf(text, sizeof text, "%s (%s)", kFinderTip, finderKey);
  FitTip(tip, text);
  SetToolBarItemToolTip(static_cast<unsigned long>(kCmdFindDlg), tip);
  // Each command's active hot key, as the menus show it.
  char key[260];
  for (const ButtonTip& b : kButtonTips) {
    if (!GetHotKey(key, b.hotKeyCommand)) continue;
    snprintf(text, sizeof text, b.withHotKey, key);
    FitTip(tip, text);
    UpdateTool(FindControlHandle(b.id), tip, nullptr, nullptr, 0);
  }
  // The finder has both a window key and perhaps a hot key, so its tip names the two when the
  // second is active.
  if (GetHotKey(key, kHotKeyFinder)) {
    snprintf(text, sizeof text, "%s (%s) or (%s)", kFinderTip, finderKey, key);
    FitTip(tip, text);
    SetToolBarItemToolTip(static_cast<unsigned long>(kCmdFindDlg), tip);
  }
}
