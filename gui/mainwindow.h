#pragma once
// The frame of the application's one main window: its start and end, the
// program's main loop, the application event handler through which every menu
// command, quit request, forwarded command line and cross-thread notice
// passes, the standard Window and Help menus, the dock tile and the title.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "gui/aboutbox.h"
#include "gui/commandline.h"
#include "gui/infobar.h"
#include "gui/key.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowutil.h"
#include "gui/notifybubble.h"
#include "gui/statusbar.h"
#include "gui/toolbar.h"
#include "gui/window.h"

// Commands of the frame.
enum : uint32_t {
  kLCommandQuit = LFourCC("quit"),
  kLCommandPreferences = LFourCC("pref"),
  kLCommandAbout = LFourCC("abou"),
  kLCommandCloseMain = LFourCC("ExNc"),
  kLCommandMinimize = LFourCC("mini"),
  kLCommandMaximize = LFourCC("maxi"),
  kLCommandMinimizeAll = LFourCC("mina"),
  kLCommandBringAllToFront = LFourCC("bfrt"),
  kLCommandArrangeInFront = LFourCC("frnt"),
  kLCommandCloseWindow = LFourCC("clos"),
};

// The program's own application events (class 'cmds').
enum : uint32_t {
  kEventCommandForwardedArgs = LFourCC("Lmra"),
  kEventCommandEnableTimers = LFourCC("Lmfe"),
  kEventCommandPaintUpdate = LFourCC("PaiU"),
  // The queued command lines run, unless a command or dialog still holds them.
  kEventCommandRunQueued = LFourCC("Lrqc"),
};



class LNotifyBubbleContainer {
 public:
  LWindow* pOwner = nullptr;
  LNotifyBubble bubble;
  // Any thread: asks the main thread to show the bubble; the last request is
  // also kept for tests.
  void NotifyTray(char const* text, char const* caption, int icon, int seconds) {
    {
      std::lock_guard<std::mutex> hold(bubbleLock);
      lastBubble.text = text ? text : "";
      lastBubble.caption = caption ? caption : "";
      lastBubble.icon = icon;
      lastBubble.seconds = seconds;
      ++lastBubble.count;
    }
    LNotifyBubble::PostShow(text, caption, icon, seconds);
  }
  struct BubbleRequest {
    std::string text, caption;
    int icon = 0, seconds = 0, count = 0;
  };
  BubbleRequest LastBubble() {
    std::lock_guard<std::mutex> hold(bubbleLock);
    return lastBubble;
  }

 private:
  std::mutex bubbleLock;
  BubbleRequest lastBubble;
};

// The first-copy test and the command-line relay, registered by the program;
// without them every copy runs alone.
struct LMainWindowInstanceHooks {
  bool (*isMainAppFirstInstance)();
  void (*launchHelper)();
  // Relays the command line to the first copy: the second copy's exit status.
  int (*sendCommandLineArguments)();
  void (*disconnectFromHelper)();
  // The reply to a forwarded command line is final, before its task runs;
  // answerID is the relay's number for it (0 none). May be null.
  void (*forwardedCommandAnswered)(int count, char const* const* args, char const* reply, int result,
                                   long answerID);
};
void LMainWindowSetInstanceHooks(LMainWindowInstanceHooks const* hooks);
// The answer number of the first copy's own command line: its answer goes to
// its own standard output.
constexpr long kLOwnCommandLineAnswer = -1;
// The follow-mouse stage's rectangles reach its notify window as posted
// inter-window messages (freed when dropped). The main window registers this
// as it starts.
void LFollowMouseRegisterWithWindows();
// The helpers the window starts while it initialises and lets go of at its end.
struct LMainWindowHelperHooks {
  void (*launchHelpers)();
  void (*disconnectHelpers)();
};
void LMainWindowSetHelperHooks(LMainWindowHelperHooks const* hooks);

class LMainWindow : public LMacKeyDialog<LDialog>,
                    public LToolBar,
                    public LStatusBar,
                    public LResizable,
                    public LNotifyBubbleContainer,
                    public LQORAPIServerGUILayer,
                    public LMainWindowUtilBase,
                    public LApplication {
 public:
  LMainWindow();
  ~LMainWindow() override;

  virtual void CmSettings() = 0;
  virtual void EvSetMetalLook(bool) {}
  virtual void EvNotifyIconContextMenu() = 0;
  virtual void EvNotifyBubbleLeftClicked() {}
  virtual void EvNotifyBubbleClosed() {}
  virtual void EnableMainMenu() {}
  // Keys of the menu bar's key table and of the frame's own items become
  // their commands; the menus leave keys typed in this window to it.
  bool EvKeyDown(LKey key) override;

  // The whole life of the main window; returns when it has closed.
  int Run();
  bool InitApplication();
  int RunMainWindow();
  bool MainWindowInitWindow();
  void MainWindowInitCommon();
  void MainWindowDestroyCommon();
  void Close(int id) override;
  void Close();
  // The end of Close once nothing holds it: the window taken down, the loop ended.
  void EndMainWindow();
  bool CmExit();
  void CmOpen();
  bool CloseTopModalWindow();
  bool AreOtherModalsOpen() const;

  // The quit request of the system: sessionEnding for log-out, restart and
  // shut-down; false when refused.
  bool EvQuitRequest(bool sessionEnding);
  // SIGINT or SIGTERM: a quit that is not refused.
  void EvQuitSignal();

  // Menus.
  void SetMenu(LMenuItem const* items, unsigned long count, LKeyToCommandMap const* keys, unsigned long keyCount);
  void AddStandardMenuItems();
  void MenuDeleteItems();
  void RemoveMenu(MenuRef menu);
  void RemoveMenu(char const* caption);
  void RemoveHelpMenu();
  using LWindow::CheckMenuItem;
  using LWindow::InsertMenuItemSeparator;
  using LWindow::SetMenuItemText;
  void EnableMenuItemList(unsigned const* ids, bool enable) override;
  void CheckMenuItem(unsigned id, unsigned, unsigned check) override;
  void CheckMenuRadioItem(unsigned first, unsigned last, unsigned id) override;
  void SetMenuItemText(unsigned id, char const* text) override;
  void SetMenuItemText(unsigned id, char const* text, LKeyToCommandMap const*, unsigned long) override;
  void InsertMenuItemSeparator(unsigned id) override;
  void EnableMenuItem(unsigned id, bool enable) override;
  void EnableMenuItemRange(unsigned first, unsigned last, bool enable) override;
  // Sets or clears the mark of every item with the command.
  void CheckMenuItem(unsigned id, bool check) override;
  void RemoveMenuItem(unsigned id) override;
  void InsertMenuItem(unsigned id, unsigned existing, char const* text, unsigned) override;
  void SetMenuItemText(unsigned id, char const* text, unsigned) override;
  // The dock icon.
  void SetAppIcon(char const* iconName) override;
  // The help page "index".
  void CmHelp() override;

  // Dock tile and title.
  void SetDockIcon(char const* iconName);
  void SetDockIconBadgeBottomRight(char const* iconName);
  void SetIconState(int state);
  void SetCaptionDefaultDocument(char const* path, bool modified);

  void _LayoutBase(int& x, int& y, int& w, int& h) override;
  // The main window's toolbar: the window's items, then Share and Help.
  void SetToolBar(LWindow& window, ToolBarItem const* items, unsigned long count, LKeyToCommandMap const* keys,
                  unsigned long keyCount) override {
    SetMainToolBarWithHelp(window, items, count, keys, keyCount);
  }

  // The toolbar's share menu under the bottom-left corner of item 9303.
  void ShowShareLinkButtonMenu();

  // Any thread: posts a forwarded command line to the application's handler;
  // answerID is the relay's number for its answer (0 none).
  static bool PostForwardedCommandLine(LForwardedCommandLine const& block, long answerID = 0);
  // The handler's part for one block; a null block is ignored. Commands run
  // one at a time, in the order they came: one that arrives while another
  // runs (inside its dialog, say) waits for it.
  void HandleForwardedCommandLine(LForwardedCommandLine const* block, long answerID = 0);
  void EvAPIReplyReady(char const* reply, int result) override;
  size_t QueuedCommandCount() const { return commandQueue.size(); }
  // An alert, panel or modal dialog of the program is open: command lines wait.
  bool IsDialogOpen() const;
  // The last dialog has closed: the waiting commands run soon after.
  void EvDialogsClosed();
  // A command list's task that runs later (after a delay or once the window
  // has started) holds the queue as a running command does; the end runs what
  // waited.
  void BeginDeferredTask() { ++iDeferredTasks; }
  void EndDeferredTask();

  bool HandleAppCommand(LQtEvent& event);
  bool MainAppEventHandler(LQtEvent& event);
  bool MainWindowEventHandler(LQtEvent& event);

  LAboutBox aboutBox;
  LInfoBar<LMainWindow> infoBar{*this};
  // The key table the menu bar was built with.
  LKeyToCommandMap const* pMenuKeys = nullptr;
  unsigned long nMenuKeys = 0;
  // The last badge drawn on the dock tile; 300 is none.
  int iDockBadge = 300;
  bool bEventLoopRunning = false;
  bool bEventLoopQuit = false;
  // A signal asked for the end: queued commands no longer run.
  bool bQuitSignalled = false;
  // A close asked for while the window was being set up (a signal during a
  // start-up question): it comes once the set-up is done.
  bool bSettingUp = false;
  bool bCloseAfterStart = false;

 private:
  // A forwarded command with its own arguments and reply.
  struct LQueuedCommand {
    LForwardedCommandLine block;
    long answerID = 0;
    int argc = 0;
    char texts[128][260];
    char const* argv[128];
    char reply[kReplySize];
  };
  void RunQueuedCommands();
  void RunQueuedCommand(LQueuedCommand& command);
  void AnswerQueuedCommandsNotRun();
  void AnswerCommand(LQueuedCommand& command, char const* reply, int result);
  std::deque<std::unique_ptr<LQueuedCommand>> commandQueue;
  LQueuedCommand* pRunningCommand = nullptr;
  int iDeferredTasks = 0;

  static bool AppEventProc(LQtEvent& event, void* userData);
  static bool WindowEventProc(LQtEvent& event, void* userData);
  EventHandlerRef hMainAppHandler = nullptr;
  EventHandlerRef hMainWindowHandler = nullptr;
};
