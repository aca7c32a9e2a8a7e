// The main window's menus, tool bar and tool tips.
#include "app/mainmenus.h"

#include "app/maindialog.h"

namespace {
constexpr uint32_t kCmd = kLModCommand;
constexpr uint32_t kOpt = kLModOption;
constexpr uint32_t kFn = kLKeyCharFunction;
}  // namespace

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
    {-2331, "25%"},
    {-2332, "50%"},
    {-2333, "75%"},
    {-2334, "100%"},
    {-2335, "150%"},
    {-2336, "200%"},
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

const LToolBar::ToolBarItem kMainToolBar[kMainToolBarCount] = {
    {LToolBar::kKindSelectable, kCmdSourceDevice, 352, "Device", "Device", "Record from a web camera", 0, 0},
    {LToolBar::kKindSelectable, kCmdSourceNetwork, 353, "Network", "Network", "Record from a network camera", 0, 0},
    {LToolBar::kKindSelectable, kCmdSourceScreen, 354, "Screen", "Screen", "Record the screen", 0, 0},
    {LToolBar::kKindSeparator, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {LToolBar::kKindButton, kCmdSchedule, 355, "Schedule", "Schedule", "Schedule for automatic recording", 0, 0},
    {LToolBar::kKindButton, kCmdFindDlg, 356, "Recordings", "Recordings",
     "Play and Manage Recording(s) in Output Folder", 0, 0},
    {LToolBar::kKindSeparator, 0, 0, nullptr, nullptr, nullptr, 0, 0},
    {LToolBar::kKindButton, kLCommandPreferences, 301, "Preferences", "Preferences", "Adjust Program Preferences", 0,
     0},
};

const LHelpLinksData kMainHelpLinks[3] = {
    {"See Recommended Hardware", "+capture/acc/index"},
    {"Video Tutorials", "+capture/tutorial"},
    {nullptr, nullptr},
};

void MainDialog::CreateMenu() { SetMenu(nullptr, 0, nullptr, 0); }
void MainDialog::CreateToolBar() {}
void MainDialog::UpdateToolTips() {}
