// The main-window frame.
#include "gui/mainwindow.h"
#include "gui/sharelinks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/gen/debug.h"
#include "base/gen/genutils.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "base/linux/mainthread.h"
#include "base/linux/signalwatch.h"
#include "gui/iconids.h"
#include "gui/optionscount.h"
#include "gui/paintsurface.h"
#include "gui/savepanel.h"
#include "image/image.h"
#include "image/imagebuffer.h"
#include "video/followmouse.h"
#include "gui/timerhandler.h"
#include "gui/qt/alert.h"
#include "gui/qt/application.h"
#include "gui/qt/mainframe.h"
#include "gui/qt/menu.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"

namespace {

// Null until set, and tested before each use: without hooks the program runs as a single copy and
// answers to commands go nowhere. The struct is not copied, so it has to outlive the run.
LMainWindowInstanceHooks const* gInstanceHooks = nullptr;

// Upper limit on the arguments taken from one command line, the program's own or a forwarded one.
// Further arguments are dropped.
constexpr int kMaxForwarded = 128;

// A window description built in code, in place of an interface file.
struct NibWindow {
  // A description is found by nib and name together; the remaining fields go straight to
  // CreateCarbonWindow().
  char const* nib;
  char const* name;
  WindowClass cls;
  WindowAttributes attributes;
  int32_t w;
  int32_t h;
};
constexpr NibWindow kNibWindows[] = {
    {"main", "MainWindow", kDocumentWindowClass,
     kWindowStandardDocumentAttributes | kWindowCompositingAttribute | kWindowStandardHandlerAttribute |
         kWindowLiveResizeAttribute,
     1024, 646},
};

// False when no description has both names, or when the window could not be created. A loader
// without a nib name matches nothing.
bool CreateFromNIB(LWindow& window, LNibLoader const& loader, char const* name) {
  for (const NibWindow& d : kNibWindows)
    if (loader.nib && strcmp(d.nib, loader.nib) == 0 && strcmp(d.name, name) == 0)
      return window.CreateCarbonWindow(d.w, d.h, d.cls, d.attributes, 0);
  return false;
}

// Frees the rectangle that PostFollowedRect() sends as a long. It uses delete, so the rectangle
// has to come from new.
void FreeFollowedRect(int, long, long rect) { delete reinterpret_cast<LRectangle*>(rect); }

void PostFollowedRect(OpaqueWindowPtr* window, int message, int param, LRectangle* rect) {
  // The pointer travels as the message's long value, and FreeFollowedRect goes with it as the
  // function that disposes of it. The caller must not use rect after the post.
  LWindow::PostInterWinMessage(window, message, param, reinterpret_cast<long>(rect), &FreeFollowedRect);
}

void SignalProc(void* context) { static_cast<LMainWindow*>(context)->EvQuitSignal(); }

void DialogsClosedProc(void* context) { static_cast<LMainWindow*>(context)->EvDialogsClosed(); }

// A close held back by an alert or panel is tried again once the last has gone.
void QuitRetryProc(void* context) {
  static_cast<LMainWindow*>(context)->PostCommand(static_cast<int>(kLCommandCloseMain));
}

// Answers whether the program agrees to end, which is CmExit()'s result.
bool SessionQuitProc(void* context) { return static_cast<LMainWindow*>(context)->EvQuitRequest(true); }

}  // namespace

// To be called before Run(), which looks at the hooks first to tell a first copy from a second.
void LMainWindowSetInstanceHooks(LMainWindowInstanceHooks const* hooks) { gInstanceHooks = hooks; }

namespace {
LMainWindowHelperHooks const* gHelperHooks = nullptr;
}  // namespace

void LMainWindowSetHelperHooks(LMainWindowHelperHooks const* hooks) { gHelperHooks = hooks; }

// ---- construction

namespace {

// The toolbar's share button of a main window.
bool ShareLinkProc(LWindow& window, int command) {
  // Toolbars of other windows reach this handler too. The cast fails for them and the command is
  // reported as not handled.
  auto* main = dynamic_cast<LMainWindow*>(&window);
  return main && LToolBarShareLinkBarOrButton::HandleCommand(*main, command);
}

}  // namespace

LMainWindow::LMainWindow() {
  SetToolBarName("Main");
  LToolBar::SetShareLinkHandler(ShareLinkProc);
}

void LMainWindow::ShowShareLinkButtonMenu() {
  RECT r;
  // Without bounds for the share item there is no place to open the menu, so nothing is shown.
  if (!GetToolBarItemBounds(kShareCommand, r)) return;
  // The menu's top-left at the item's bottom-left.
  DisplayPopupMenuAtPointLeftAlign(GetShareMenu(), LPoint{r.left, r.bottom});
}

LMainWindow::~LMainWindow() {
  // The callbacks removed here were registered with this object as their context and would
  // otherwise be called on a destroyed window. Some are cleared at the end of RunMainWindow() as
  // well, but an early return from there skips that.
  if (hMainAppHandler) LQtRemoveEventHandler(hMainAppHandler);
  LIntTermSignalWatchSetHandler(nullptr, nullptr);
  LQtSetSessionQuitHandler(nullptr, nullptr);
  // Takes back the refusal that EvQuitSignal() switched on, which is not tied to this object.
  LQtRefuseAlerts(false);
  LApplication::SetQuitRetry(nullptr, nullptr);
  LApplication::SetDialogsClosedProc(nullptr, nullptr);
}

// ---- start and end

int LMainWindow::Run() {
  // Each way out of Run() ends with the matching Destroy().
  LThreadRunOnMainThread::Init();
  if (gInstanceHooks) {
    const bool first = gInstanceHooks->isMainAppFirstInstance();
    gInstanceHooks->launchHelper();
    // A later copy opens no window: it hands its arguments to the first one and exits with the
    // status that comes back.
    if (!first) {
      const int status = gInstanceHooks->sendCommandLineArguments();
      gInstanceHooks->disconnectFromHelper();
      LThreadRunOnMainThread::Destroy();
      return status;
    }
  }
  int result = 0;
  // The first copy's own command line, answered as a second copy's is.
  auto own = std::make_unique<LForwardedCommandLine>();
  // Zeroed so that a null entry of gargv stays an empty string, since the loop below skips it.
  memset(own.get(), 0, sizeof *own);
  own->count = std::min<int32_t>(gargc, kMaxForwarded);
  for (int32_t i = 0; i < own->count; ++i)
    if (gargv[i]) LStringCopyCut(own->args[i], gargv[i], sizeof own->args[i]);
  // The first argument alone decides this. A count of 1 is the program name by itself, a plain
  // start.
  if (own->count > 1 && (strcmp(own->args[1], "-version") == 0 || strcmp(own->args[1], "-testapi") == 0)) {
    // Answered without the window, which does not open for them.
    auto command = std::make_unique<LQueuedCommand>();
    command->block = *own;
    command->answerID = kLOwnCommandLineAnswer;
    command->argc = LForwardedCommandLineArguments(command->block, command->texts, command->argv);
    // The reply is sent by AnswerCommand() below. pRunningCommand is not set on this path, so
    // EvAPIReplyReady() sends nothing and the command is not answered twice.
    const int answer = ExecuteCommand(command->argc, command->argv, command->reply);
    AnswerCommand(*command, command->reply, answer);
    // An answer of 0 becomes exit status 0, and any other answer becomes 2.
    result = answer == 0 ? 0 : 2;
  } else if (InitApplication()) {
    // Posted rather than run, because the window does not exist yet. The handler that takes the
    // event is installed in MainWindowInitWindow(), and the command runs once events are being
    // handled.
    if (own->count > 1) PostForwardedCommandLine(*own, kLOwnCommandLineAnswer);
    result = RunMainWindow();
  }
  if (gInstanceHooks) gInstanceHooks->disconnectFromHelper();
  LApplication::RemoveNotificationMark();
  LThreadRunOnMainThread::Destroy();
  return result;
}

void LFollowMouseRegisterWithWindows() { LSimpleFollowMouseSetPostRectProc(&PostFollowedRect); }

// The reported system passes both version checks.
bool LMainWindow::InitApplication() {
  LFilePanelsRegister();
  LFollowMouseRegisterWithWindows();
  LApplication::ShowApplication();
  return true;
}

bool LMainWindow::MainWindowInitWindow() {
  static const LQtEventTypeSpec types[] = {
      {kEventClassCommand, kEventCommandProcess},      {kEventClassCommand, kEventCommandPostMessage},
      {kEventClassCommand, kEventCommandEnableTimers}, {kEventClassCommand, kEventCommandForwardedArgs},
      {kEventClassCommand, kEventCommandPaintUpdate},  {kEventClassCommand, kEventCommandRunQueued},
      {kEventClassMenu, kEventMenuEnableItems},
      {kEventClassMenu, kEventMenuOpening},            {kEventClassMenu, kEventMenuTargetItem},
      {kEventClassMenu, kEventMenuClosed},             {kEventClassMouse, kEventMouseMoved},
  };
  // Installed once per object. The handler stays through the window's teardown and is removed in
  // the destructor.
  if (!hMainAppHandler)
    hMainAppHandler = LQtInstallEventHandler(LQtGetApplicationEventTarget(), AppEventProc,
                                             sizeof(types) / sizeof(types[0]), types, this);
  LNibLoader nib("main");
  // False makes RunMainWindow() return at once with 0.
  if (!CreateFromNIB(*this, nib, "MainWindow")) return false;
  // Ties the object to its window, so that LWindow::GetThisProperty() can find it from the window
  // handle.
  SetThisProperty(this);
  const WindowRef noParent = nullptr;
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, noParent);
  // Modal in the framework's sense; the window system keeps it modeless, or
  // it would block every other window.
  bModal = true;
  // The application menu leads the menu bar.
  LMainMenu::SetMenuFromMainWindow(*this, nullptr, 0, nullptr, 0);
  // The call above has no table and serves to name the window whose bar is used, which AddMenu()
  // needs. As the first menu added, this one gets position 0.
  MenuRef app = LMainMenu::AddMenu("Tavio");
  if (app) {
    // The application menu's own items. Hide minimises: no panel item brings
    // back a hidden window.
    LMainMenu::AppendItem(app, "About " TAVIO_PRODUCT_NAME, kLCommandAbout);
    LMainMenu::AppendSeparator(app);
    LMainMenu::AppendItem(app, "Preferences...", kLCommandPreferences);
    LMainMenu::AppendSeparator(app);
    LMainMenu::AppendItem(app, "Hide " TAVIO_PRODUCT_NAME, kLCommandMinimize);
    LMainMenu::AppendSeparator(app);
    LMainMenu::AppendItem(app, "Quit " TAVIO_PRODUCT_NAME, kLCommandQuit);
    // The shortcut is given after the items are appended, since it is set on an existing item
    // found by its command. It is the same key as in kFrameKeys.
    LMainMenu::SetShortcut(kLCommandQuit, 0x0C, kLModCommand, 'q');
  }
  return true;
}

int LMainWindow::RunMainWindow() {
  // The bar needs the window before it can be built.
  if (!MainWindowInitWindow()) return 0;
  static const LQtEventTypeSpec types[] = {
      {kEventClassWindow, kEventWindowExpanding}, {kEventClassWindow, kEventWindowCollapsing},
      {kEventClassWindow, kEventWindowShowing},   {kEventClassWindow, kEventWindowShown},
      {kEventClassWindow, kEventWindowHiding},    {kEventClassWindow, kEventWindowClose},
      {kEventClassWindow, kEventWindowClosed},    {kEventClassWindow, kEventWindowActivated},
      {kEventClassWindow, kEventWindowDeactivated}, {kEventClassWindow, kEventWindowGetClickModality},
  };
  // Goes in before the first ShowWindow(), so the window's show, hide and activation events reach
  // MainWindowEventHandler() from the start.
  hMainWindowHandler = LQtInstallEventHandler(LQtGetWindowEventTarget(hwndDlg), WindowEventProc,
                                              sizeof(types) / sizeof(types[0]), types, this);
  // Kept hidden while its contents are built. MainWindowInitCommon() shows it at the end, if the
  // settings say so.
  ShowWindow(false);
  LQtSelectWindow(hwndDlg);
  LIntTermSignalWatchSetHandler(SignalProc, this);
  LQtSetSessionQuitHandler(SessionQuitProc, this);
  LApplication::SetDialogsClosedProc(DialogsClosedProc, this);
  MainWindowInitCommon();
  // Puts the main window under any dialog on the modal stack. IsDialogOpen() relies on this:
  // anything else on top counts as a dialog. EndMainWindow() takes it off again.
  LApplication::PushModalWindow(hwndDlg);
  // 0 means that no command is running. HandleAppCommand() uses that to tell an outermost command
  // from a nested one.
  gwDebugCurrentCommand = 0;
  int result = 0;
  // A quit during the start-up has already ended the run.
  if (!bEventLoopQuit) {
    // Lets EndMainWindow() know whether there is a loop to quit.
    bEventLoopRunning = true;
    result = LQtRunApplicationEventLoop();
    bEventLoopRunning = false;
  }
  // A loop ended by anything but the close still takes the window down in
  // order: the recording finished, the settings stored, the helpers let go.
  if (!bEventLoopQuit) {
    StoreToolbarState(IsToolBarVisible());
    EndMainWindow();
  }
  gwDebugCurrentCommand = 4;
  LIntTermSignalWatchSetHandler(nullptr, nullptr);
  LQtSetSessionQuitHandler(nullptr, nullptr);
  LApplication::SetDialogsClosedProc(nullptr, nullptr);
  return result;
}

void LMainWindow::MainWindowInitCommon() {
  // While this is set, Close() just notes the request in bCloseAfterStart, which is looked at on
  // the last line here.
  bSettingUp = true;
  SetCaptionDefaultDocument("", false);
  SetDockIcon("300");
  pOwner = this;
  bubble.Init(*this);
  StatusBarInit(*this, 800);
  infoBar.Init();
  // Timers stay off until the window is complete, so that no timer works on half-built controls.
  LTimerHandler::Enable(false);
  InitDialog();
  if (gHelperHooks) gHelperHooks->launchHelpers();
  ResizableInitCharUnits(*this, "MainWindow", 128, 38, 128, 38);
  LDebugHangDetectorInit();
  gwDebugCurrentCommand = 2;
  LUserSettingSet<int>("Settings", "FirstRun", 1);
  SetMetalLookFromSettings();
  EvSetMetalLook(IsMetalLook());
  EnableControls();
  EnableWindow(true);
  // Set before the layout and before the window can be shown, once InitDialog() has made the
  // controls.
  bWindowInitialised = true;
  RelayoutControls(*this);
  if (LUserSettingGet<int>("Settings", "MainWindowShownAtStartup", 1) != 0) ShowWindow(true);
  HandleAppEvent(kEventAppActivated, LFourCC("APPa"), -1);
  InitKeyHandler(*this);
  LTimerHandler::Enable(true);
  bSettingUp = false;
  // Posted and not called, so that the close runs from the event loop after RunMainWindow() has
  // finished its own preparations.
  if (bCloseAfterStart) PostCommand(static_cast<int>(kLCommandCloseMain));
}

void LMainWindow::Close(int) { Close(); }

// Ends the program, or puts the end off. Set-up in progress and an open modal window lead to
// another try later; a raised iDontQuitCounter just drops the request, and a retry is then up to
// the quit-retry callback set by EvQuitSignal().
void LMainWindow::Close() {
  // Torn down halfway, the set-up would go on over a closed window (and
  // write the run-lock file again): the close waits for its end.
  if (bSettingUp) {
    bCloseAfterStart = true;
    return;
  }
  StoreToolbarState(IsToolBarVisible());
  if (LApplication::iDontQuitCounter != 0) return;
  // The modal window has merely been sent a cancel and is still open at this point. The posted
  // close comes back here, once for each window of a stack, until none is left.
  if (CloseTopModalWindow()) {
    // Retried once the modal window has gone.
    PostCommand(static_cast<int>(kLCommandCloseMain));
    return;
  }
  EndMainWindow();
}

void LMainWindow::EndMainWindow() {
  // Makes a second call harmless: RunMainWindow() and a late close can both arrive here, but the
  // teardown runs once.
  if (bEventLoopQuit) return;
  bClosing = true;
  // Commands still waiting (for a dialog the end cancelled) are answered;
  // behind a running command, once it has been.
  if (!pRunningCommand) AnswerQueuedCommandsNotRun();
  ClearEventQueue();
  LApplication::PopModalWindow();
  MainWindowDestroyCommon();
  LApplication::SetApplicationEventLoopFinished();
  bEventLoopQuit = true;
  // False when the loop has already returned by itself and RunMainWindow() is doing the teardown.
  if (bEventLoopRunning) LQtQuitApplicationEventLoop();
}

void LMainWindow::MainWindowDestroyCommon() {
  if (aboutBox.IsOpen()) aboutBox.CloseWithOk();
  // Hidden while the window handler is still installed, so the hide events are still handled. The
  // handler is removed further down.
  ShowWindow(false);
  if (gHelperHooks) gHelperHooks->disconnectHelpers();
  ResizableDestroy();
  WindowSizeSettingsStore("MainWindow");
  if (hMainWindowHandler) LQtRemoveEventHandler(hMainWindowHandler);
  hMainWindowHandler = nullptr;
  // From here on the menu code has no window, and MenuEventHandler() refuses typed keys to the
  // menus.
  LMainMenu::Reset();
  DestroyKeyHandler();
  DestroyCommon();
  EvMainWindowUtilBaseDestroy(nullptr);
  LDebugHangDetectorDestroy();
  gwDebugCurrentCommand = 3;
}

bool LMainWindow::CmExit() {
  // The order matters: CmCancel(), which may refuse, is asked last, when nothing else holds the
  // program open. False means the program goes on.
  if (LApplication::iDontQuitCounter != 0 || AreOtherModalsOpen() || !CmCancel()) return false;
  Close();
  return true;
}

// Answers a second start without arguments: the window is brought back if minimised, and the
// application shown.
void LMainWindow::CmOpen() {
  if (LQtIsWindowCollapsed(hwndDlg)) LQtCollapseWindow(hwndDlg, false);
  LApplication::ShowApplication();
}

namespace {
// The modal window in front of the main window: the active one, or else the
// top of the modal stack (the window system need not report an active window).
LWindow* FrontModal(WindowRef main) {
  // Null handles, the main window itself, windows without an object and windows that are not modal
  // are passed over, so the second candidate counts whenever the first does not qualify.
  for (WindowRef w : {LQtGetActiveWindow(), LApplication::GetFrontMostModalWindow()}) {
    if (!w || w == main) continue;
    LWindow* object = LWindow::GetThisProperty(w);
    if (object && object->IsModal()) return object;
  }
  return nullptr;
}
}  // namespace

bool LMainWindow::AreOtherModalsOpen() const { return FrontModal(hwndDlg) != nullptr; }

bool LMainWindow::CloseTopModalWindow() {
  LWindow* modal = FrontModal(hwndDlg);
  if (!modal) return false;
  // Marks the window as closing and posts a cancel, which the window deals with later. True means
  // that one was found, not that it has gone.
  modal->bClosing = true;
  modal->PostCommand(static_cast<int>(kLCommandCancel));
  return true;
}

bool LMainWindow::EvQuitRequest(bool sessionEnding) {
  // Set and not cleared again, even if CmExit() refuses. It changes how kLCommandCloseMain treats
  // open alerts.
  if (sessionEnding) bSessionEnding = true;
  LApplication::ShowApplication();
  return CmExit();
}

void LMainWindow::EvQuitSignal() {
  bSessionEnding = true;
  // Makes RunQueuedCommands() answer waiting commands instead of starting them.
  bQuitSignalled = true;
  if (bEventLoopQuit) return;
  // Nothing may hold the end back: alerts go (those opened during the end
  // too), modal windows are cancelled, and the close is retried until they
  // have gone.
  LQtRefuseAlerts(true);
  // New alerts are refused before the open ones are dismissed, so none can appear in between.
  LQtDismissAlerts();
  LApplication::SetQuitRetry(&QuitRetryProc, this);
  // The close is posted because the cancelled window needs the event loop to go away.
  // HandleAppCommand() tries again when the command arrives.
  if (LApplication::iDontQuitCounter != 0 || AreOtherModalsOpen()) {
    CloseTopModalWindow();
    PostCommand(static_cast<int>(kLCommandCloseMain));
    return;
  }
  Close();
}

// ---- menus

namespace {
// Shortcuts of the frame's own items.
const LKeyToCommandMap kFrameKeys[] = {
    {0x0C, kLModCommand, 'q', kLCommandQuit},
    {0x2E, kLModCommand, 'm', kLCommandMinimize},
    {0x2E, kLModCommand | kLModOption, 'm', kLCommandMinimizeAll},
    {0x2C, kLModCommand, '/', 9020},
    {0x0D, kLModCommand, 'w', kLCommandCloseWindow},
};
// Counted from the table, so a new frame key needs no change here.
constexpr unsigned long kFrameKeyCount = sizeof(kFrameKeys) / sizeof(kFrameKeys[0]);
}  // namespace

bool LMainWindow::EvKeyDown(LKey key) {
  // An empty key would compare equal to table entries without a key, so it is turned away first.
  if (key.IsEmpty() || (key.keyCode == 0 && key.character == 0)) return false;
  // The menu table is searched before the frame's, so an entry given to SetMenu() wins when both
  // have the same key. Without a menu table, the frame's keys still work.
  for (const auto& [table, count] : {std::pair{pMenuKeys, nMenuKeys}, std::pair{kFrameKeys, kFrameKeyCount}})
    for (unsigned long i = 0; table && i < count; ++i)
      if (LKey(table[i].keyCode, table[i].modifiers, static_cast<uint8_t>(table[i].character)) == key) {
        PostCommand(static_cast<int>(table[i].command));
        return true;
      }
  // Escape and the cancel command would end the main window: not taken here.
  return false;
}

void LMainWindow::SetMenu(LMenuItem const* items, unsigned long count, LKeyToCommandMap const* keys,
                          unsigned long keyCount) {
  // The pointer is kept for EvKeyDown(), not a copy of the table, so the table must live as long
  // as this window uses it.
  pMenuKeys = keys;
  nMenuKeys = keyCount;
  LMainMenu::SetMenuFromMainWindow(*this, items, count, keys, keyCount);
  // A "Help" menu from the table is dropped and made again by AddStandardMenuItems(), which places
  // it after "Window" at the end of the bar.
  RemoveHelpMenu();
  AddStandardMenuItems();
}

void LMainWindow::AddStandardMenuItems() {
  const LKeyToCommandMap* kKeys = kFrameKeys;
  const unsigned long nKeys = kFrameKeyCount;
  // Removed and made again, so repeated calls do not add a second "Window" menu.
  RemoveMenu("Window");
  MenuRef window = LMainMenu::AddMenu("Window");
  if (window) {
    LMainMenu::AppendSeparator(window);
    LMainMenu::AppendItem(window, "Maximize", kLCommandMaximize);
    LMainMenu::AppendItem(window, "Minimize", kLCommandMinimize, kKeys, nKeys);
    LMainMenu::AppendItem(window, "Minimize All", kLCommandMinimizeAll, kKeys, nKeys);
    LMainMenu::AppendSeparator(window);
    LMainMenu::AppendItem(window, "Bring All to Front", kLCommandBringAllToFront);
    LMainMenu::AppendItem(window, "Arrange in Front", kLCommandArrangeInFront);
  }
  MenuRef help = LMainMenu::GetMenuByCaption("Help");
  if (!help) help = LMainMenu::AddMenu("Help");
  // Filled while empty, so a "Help" menu that already has items keeps them and gets no second set.
  if (help && LQtCountMenuItems(help) == 0) {
    LMainMenu::AppendItem(help, TAVIO_PRODUCT_NAME " Help", 9020, kKeys, nKeys);
    LMainMenu::AppendSeparator(help);
    LMainMenu::AppendItem(help, "Tavio Home Page", 3333);
    LMainMenu::AppendItem(help, "Technical Support Page", 3336);
    LMainMenu::AppendItem(help, "Send Improvement Suggestion or Feedback", 3337);
    LMainMenu::AppendItem(help, "Send Bug Report", 3338);
    LMainMenu::AppendItem(help, "Sign up to Newsletter", 3340);
    LMainMenu::AppendSeparator(help);
    LMainMenu::AppendItem(help, "Like QOR Software on Facebook", 9030);
    LMainMenu::AppendItem(help, "Follow QOR Software on Twitter", 9031);
    LMainMenu::AppendItem(help, "Follow QOR Software on Google+", 9032);
    LMainMenu::AppendSeparator(help);
    LMainMenu::AppendItem(help, "QOR Software Home Page", 3339);
  }
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  // Position 1 is the menu after the application menu, which MainWindowInitWindow() put at 0. It
  // stands in for "File" under another name.
  if (!file) file = LMainMenu::GetMenu(1);
  if (file) {
    // These entries are appended without a look at what the menu holds, counting on SetMenu()
    // having just rebuilt it from the table.
    LMainMenu::AppendSeparator(file);
    LMainMenu::AppendItem(file, "Close Window", kLCommandCloseWindow, kKeys, nKeys);
  }
}

void LMainWindow::MenuDeleteItems() {
  RemoveMenu("Window");
  RemoveHelpMenu();
}

void LMainWindow::RemoveMenu(MenuRef menu) {
  if (menu) LMainMenu::DeleteMenu(menu);
}

void LMainWindow::RemoveMenu(char const* caption) { RemoveMenu(LMainMenu::GetMenuByCaption(caption)); }

void LMainWindow::RemoveHelpMenu() { RemoveMenu("Help"); }

void LMainWindow::EnableMenuItemList(unsigned const* ids, bool enable) { LMainMenu::EnableMenuItemList(ids, enable); }

// The middle argument is ignored, and any nonzero check sets the mark.
void LMainWindow::CheckMenuItem(unsigned id, unsigned, unsigned check) { LMainMenu::CheckMenuItem(id, check != 0); }

void LMainWindow::CheckMenuRadioItem(unsigned first, unsigned last, unsigned id) {
  LMainMenu::CheckMenuRadioItem(first, last, id);
}

void LMainWindow::SetMenuItemText(unsigned id, char const* text) { LMainMenu::SetMenuTitle(id, text); }

// The key table is not used here: the text changes and the item's shortcut is not touched.
void LMainWindow::SetMenuItemText(unsigned id, char const* text, LKeyToCommandMap const*, unsigned long) {
  LMainMenu::SetMenuTitle(id, text);
}

// Inserted after the item with this id. The separator gets command 0, so it cannot be told from
// others by its id.
void LMainWindow::InsertMenuItemSeparator(unsigned id) { LMainMenu::InsertMenuSeparator(id, 0); }

void LMainWindow::EnableMenuItem(unsigned id, bool enable) { LMainMenu::EnableMenuItem(id, enable); }

void LMainWindow::EnableMenuItemRange(unsigned first, unsigned last, bool enable) {
  LMainMenu::EnableMenuItemRange(first, last, enable);
}

// Marks the item in each menu of the bar that has it, whereas LMainMenu::CheckMenuItem() stops at
// the first.
void LMainWindow::CheckMenuItem(unsigned id, bool check) {
  for (uint32_t i = 0; i < LMainMenu::GetMenuCount(); ++i)
    LQtSetMenuCommandMark(LMainMenu::GetMenu(i), id, check ? kMenuMarkCheck : kMenuMarkNone);
}

void LMainWindow::RemoveMenuItem(unsigned id) { LMainMenu::RemoveMenuItem(id); }

void LMainWindow::InsertMenuItem(unsigned id, unsigned existing, char const* text, unsigned) {
  LMainMenu::InsertMenuItem(id, existing, text);
}

void LMainWindow::SetMenuItemText(unsigned id, char const* text, unsigned) { LMainMenu::SetMenuTitle(id, text); }

void LMainWindow::SetAppIcon(char const* iconName) { SetDockIcon(iconName); }

void LMainWindow::CmHelp() { LOpenHelpPage(hwndDlg, "index"); }

// ---- dock tile and title

namespace {

constexpr int kDockTileSize = 128;

// The program's icon at tile size with an icon drawn over its bottom-right
// quarter; the window shows it in the task bar.
void ShowDockTile(WindowRef window, LGuiIcon const* badge) {
  // Drawn at every change of the badge: loaded once.
  static const LGuiIcon own(kIconNormal);
  // The icons are drawn into a 128 by 128 buffer with the badge at 64, 64, which is its
  // bottom-right quarter. If the buffer cannot be made, the window keeps the icon it has.
  LImageBuffer tile;
  LImage::New(tile, kDockTileSize, kDockTileSize, PF_B8G8R8A8);
  if (!tile.IsValid()) return;
  // Starts fully transparent, so that pixels the icons leave out stay see-through.
  tile.Clear(LPixelColour(0, 0, 0, 0));
  {
    // The inner block ends the painter before the pixels are read for the image.
    LImageBufferPainterDirect ctx(tile);
    own.DrawIcon(ctx.painter, 0, 0, kDockTileSize, kDockTileSize);
    if (badge) badge->DrawIcon(ctx.painter, 64, 64, 64, 64);
  }
  const LImageFormat& f = tile.imf;
  // Without a stored row width the rows are taken as packed, at 4 bytes per pixel: 128 pixels give
  // 512 bytes.
  ImageRef image = LQtImageCreateFromPremultipliedRows(tile.GetData(), f.iWidth, f.iHeight,
                                                       static_cast<int32_t>(f.nWidthBytes ? f.nWidthBytes : f.iWidth * 4));
  LQtSetWindowIconImage(window, image);
  LQtImageRelease(image);
}

}  // namespace

void LMainWindow::SetDockIcon(char const* iconName) {
  if (!iconName) return;
  // 300 stands for the program's own icon without a badge. Any other name replaces the whole icon,
  // is not drawn as a badge, and leaves iDockBadge as it was.
  if (atoi(iconName) == 300) {
    ShowDockTile(hwndDlg, nullptr);
    iDockBadge = 300;
    return;
  }
  LGuiIcon icon(iconName);
  // An icon that cannot be found leaves the present one in place.
  if (icon.IsEmpty()) return;
  ImageRef image = icon.CreateCGImageRefWithSpecificSize(kDockTileSize);
  LQtSetWindowIconImage(hwndDlg, image);
  LQtImageRelease(image);
}

void LMainWindow::SetDockIconBadgeBottomRight(char const* iconName) {
  // A null name counts as 300 and removes the badge. The number is stored before the icon is
  // loaded, so it is kept even if the icon turns out empty and the plain tile is shown.
  iDockBadge = iconName ? atoi(iconName) : 300;
  if (iDockBadge == 300) {
    ShowDockTile(hwndDlg, nullptr);
    return;
  }
  LGuiIcon badge(iconName);
  ShowDockTile(hwndDlg, badge.IsEmpty() ? nullptr : &badge);
}

void LMainWindow::SetIconState(int state) {
  // Room enough for any 32-bit int: the longest, -2147483648, takes 11 characters and the ending
  // zero.
  char name[16];
  snprintf(name, sizeof name, "%d", state);
  SetDockIconBadgeBottomRight(name);
}

void LMainWindow::SetCaptionDefaultDocument(char const* path, bool modified) {
  if (!path) path = "";
  char file[260] = "";
  if (path[0]) {
    // Just the part after the last slash is shown: "/tmp/clip.avi" adds " - clip.avi" to the
    // title. A path without a slash is used whole, and an empty or null one adds nothing.
    char const* slash = strrchr(path, '/');
    snprintf(file, sizeof file, " - %s", slash ? slash + 1 : path);
  }
  char title[600];
  snprintf(title, sizeof title, "%s by QOR Software%s%s", TAVIO_PRODUCT_NAME, file, "");
  SetCaption(title);
  LQtSetWindowModified(hwndDlg, modified);
}

void LMainWindow::_LayoutBase(int& x, int& y, int& w, int& h) {
  x = 0;
  // The toolbar's height comes off the top first: a client area 646 high with a toolbar of 40
  // leaves y at 40 and h at 606. The status bar and then the info bar are laid out within what
  // remains.
  y = GetToolbarHeightPixels(hwndDlg);
  GetClientSize(w, h);
  h -= y;
  StatusBarLayout(w, h);
  infoBar.Layout(x, y, w, h);
}

// ---- events

bool LMainWindow::PostForwardedCommandLine(LForwardedCommandLine const& block, long answerID) {
  // The application's guard is the one any thread may take.
  const LQtPostGuard guard = LQtGetApplicationPostGuard();
  // Without a guard nothing is posted and the caller gets false, so no answer will follow for that
  // answerID.
  if (!guard) return false;
  LQtEvent e(kEventClassCommand, kEventCommandForwardedArgs);
  // The block and the answer id are stored under the same two names and types with which
  // MainAppEventHandler() reads them back.
  e.Set(kLParamData1, block);
  e.Set(kLParamData2, answerID);
  return LQtPostEvent(guard, e);
}

void LMainWindow::HandleForwardedCommandLine(LForwardedCommandLine const* block, long answerID) {
  if (!block) return;
  // The command lives on the heap, so its block, texts and argv stay at the same address while the
  // queue passes the pointer along.
  auto command = std::make_unique<LQueuedCommand>();
  command->block = *block;
  command->answerID = answerID;
  if (command->block.count > 1)
    command->argc = LForwardedCommandLineArguments(command->block, command->texts, command->argv);
  // The end waits for no dialog: with one open it is refused at once.
  if (IsDialogOpen() && command->argc > 0 && CommandEndsProgram(command->argc, command->argv)) {
    // Refused before it is queued, since it would otherwise wait for the dialog while the sender
    // waits for its answer.
    AnswerCommand(*command, "Cannot Exit: a dialog is open.", -2);
    return;
  }
  // Queued even when it could run at once, so that commands are taken in the order they came.
  commandQueue.push_back(std::move(command));
  // A command that runs (in a dialog's loop, say) takes the new one up after it.
  if (pRunningCommand || iDeferredTasks) return;
  RunQueuedCommands();
}

// Before the main window is pushed the stack has no top, which counts as no dialog.
bool LMainWindow::IsDialogOpen() const {
  if (LApplication::iDontQuitCounter != 0) return true;
  // Modal windows go on the stack above the main window.
  const WindowRef top = LApplication::GetFrontMostModalWindow();
  return top && top != hwndDlg;
}

void LMainWindow::EvDialogsClosed() {
  // Later, once the dialog's own code has run to its end.
  if (!commandQueue.empty() && !bEventLoopQuit) {
    const LQtPostGuard guard = LQtGetApplicationPostGuard();
    LQtEvent e(kEventClassCommand, kEventCommandRunQueued);
    if (guard) LQtPostEvent(guard, e);
  }
}

void LMainWindow::AnswerQueuedCommandsNotRun() {
  while (!commandQueue.empty()) {
    // Taken off the queue before it is answered, so a command cannot be answered twice if the
    // answer leads back here.
    std::unique_ptr<LQueuedCommand> command = std::move(commandQueue.front());
    commandQueue.pop_front();
    AnswerCommand(*command, "Not Run: Tavio is quitting.", -2);
  }
}

void LMainWindow::EndDeferredTask() {
  // The count does not go below 0. When it reaches 0 the waiting commands start, unless one is
  // running, whose own loop takes them up.
  if (iDeferredTasks > 0) --iDeferredTasks;
  if (iDeferredTasks == 0 && !pRunningCommand) RunQueuedCommands();
}

// Runs the commands one after another. The conditions are tested afresh in each round, because a
// command may end the program or open a dialog. Callers make sure that no command is running
// already.
void LMainWindow::RunQueuedCommands() {
  while (!commandQueue.empty()) {
    if (bEventLoopQuit || bQuitSignalled) {
      AnswerQueuedCommandsNotRun();
      break;
    }
    // A dialog of the program is open: the commands run once it has closed.
    if (IsDialogOpen()) return;
    std::unique_ptr<LQueuedCommand> command = std::move(commandQueue.front());
    commandQueue.pop_front();
    // While set, it keeps a nested event loop from starting another command and tells
    // EvAPIReplyReady() whom to answer. It must be cleared before the command is freed at the end
    // of the round.
    pRunningCommand = command.get();
    RunQueuedCommand(*command);
    pRunningCommand = nullptr;
  }
  // A command may have left the timers off; they are switched on again unless the program has
  // ended.
  if (!bEventLoopQuit && !LTimerHandler::IsEnabled()) LTimerHandler::Enable(true);
}

void LMainWindow::RunQueuedCommand(LQueuedCommand& command) {
  int count = command.block.count;
  if (count > kMaxForwarded) count = kMaxForwarded;
  // A count of 1 is the program name alone, so the window is brought up. A count of 0 or less does
  // nothing and sends no answer.
  if (count == 1) {
    CmOpen();
    AnswerCommand(command, "", 0);
  } else if (count > 1) {
    command.reply[0] = 0;
    // The returned value is not sent from here: a running command gets its answer through
    // EvAPIReplyReady().
    ExecuteCommand(command.argc, command.argv, command.reply);
  }
}

void LMainWindow::EvAPIReplyReady(char const* reply, int result) {
  // A reply that arrives with no command running is dropped, as there is nobody to send it to.
  if (pRunningCommand) AnswerCommand(*pRunningCommand, reply, result);
}

void LMainWindow::AnswerCommand(LQueuedCommand& command, char const* reply, int result) {
  // The hook is optional, as are the hooks as a whole. The answer id lets the receiver match the
  // reply to its command.
  if (gInstanceHooks && gInstanceHooks->forwardedCommandAnswered)
    gInstanceHooks->forwardedCommandAnswered(command.argc, command.argv, reply, result, command.answerID);
}

bool LMainWindow::AppEventProc(LQtEvent& event, void* userData) {
  return static_cast<LMainWindow*>(userData)->MainAppEventHandler(event);
}

bool LMainWindow::MainAppEventHandler(LQtEvent& event) {
  const uint32_t cls = event.GetClass();
  const uint32_t kind = event.GetKind();
  if (cls == kEventClassMenu) {
    if (kind == kEventMenuEnableItems) {
      // A pop-up menu raises the same events. They must not refresh the main menu or, further
      // down, change the count of open menus.
      if (bIsUsingPopupMenu) return false;
      EnableMainMenu();
      CheckAndHandleWindowEvent(LFourCC("WNDm"));
      return false;
    }
    if (kind == kEventMenuTargetItem) {
      menuEventQueueClearer.StopRedrawTimer();
      return true;
    }
    if (bIsUsingPopupMenu) return false;
    // Opening and closing have to stay paired. Both are passed over for pop-ups, so the count
    // stays even.
    if (kind == kEventMenuOpening) menuEventQueueClearer.IncrementMenuCounter();
    if (kind == kEventMenuClosed) menuEventQueueClearer.DecrementMenuCounter();
    return true;
  }
  if (cls == kEventClassMouse) return false;
  if (cls != kEventClassCommand) return false;
  switch (kind) {
    case kEventCommandEnableTimers:
      LTimerHandler::Enable(true);
      return false;
    case kEventCommandRunQueued:
      // Tested again on arrival, because a command or a deferred task may have started since the
      // event was posted.
      if (!pRunningCommand && !iDeferredTasks) RunQueuedCommands();
      return false;
    case kEventCommandForwardedArgs: {
      // The block travels by value; anything else (a null block) is ignored.
      auto block = std::make_unique<LForwardedCommandLine>();
      long answerID = 0;
      event.Get(kLParamData2, answerID);
      // If the block cannot be read, null is passed on and the event has no effect.
      HandleForwardedCommandLine(event.Get(kLParamData1, *block) ? block.get() : nullptr, answerID);
      return false;
    }
    case kEventCommandProcess:
      return HandleAppCommand(event);
    default:
      // Inter-window posts and paint updates are delivered on their views.
      return false;
  }
}

bool LMainWindow::HandleAppCommand(LQtEvent& event) {
  HICommand cmd{0, 0};
  if (!event.Get(kEventParamDirectObject, cmd)) return false;
  // The choice made in a pop-up menu is recorded for the code that opened it and not run as a
  // command. The flag is reset, so the next command is treated normally.
  if (bIsUsingPopupMenu) {
    bIsUsingPopupMenu = false;
    idPopupMenuItemSelected = cmd.commandID;
    return false;
  }
  const uint32_t id = cmd.commandID;
  if (id == 0) return false;
  if (cmd.attributes & kHICommandFromMenu) LQtClearKeyboardFocus(LQtGetActiveWindow());
  // Commands can nest, for instance through a dialog's loop, so the outer one's id is kept and put
  // back afterwards.
  const uint32_t saved = gwDebugCurrentCommand.load();
  gwDebugCurrentCommand = id;
  bool result = true;
  char url[260];
  switch (id) {
    case kLCommandMinimize:
      SizeWindowMinimize();
      break;
    case kLCommandMaximize:
      ShowWindow(true);
      SizeWindowMaximize();
      break;
    case kLCommandMinimizeAll:
      // Every other window is modal over this one; minimising it takes them along.
      SizeWindowMinimize();
      break;
    case kLCommandQuit:
    // The main window's own cancel is a close that CmCancel may refuse.
    case kLCommandCancel:
      CmExit();
      break;
    case kLCommandPreferences:
      CmSettings();
      break;
    case kLCommandHelp:
    case 9020:
      CmHelp();
      break;
    // Dismissing alerts is tried first, and a modal window is cancelled if there were none. If
    // either worked, the close is posted again; otherwise Close() decides.
    case kLCommandCloseMain:
      // A quit by signal is not held back by alerts, nor by a window of
      // ours that holds the end (an alert with a check box opened meanwhile).
      if (bSessionEnding && LApplication::iDontQuitCounter != 0 && (LQtDismissAlerts() > 0 || CloseTopModalWindow()))
        PostCommand(static_cast<int>(kLCommandCloseMain));
      else
        Close();
      break;
    case kLCommandAbout:
      if (!aboutBox.IsOpen()) aboutBox.Open(hwndDlg);
      break;
    case kLCommandBringAllToFront:
      LApplication::ShowApplication();
      break;
    case kLCommandCloseWindow:
      ShowWindow(false);
      break;
    case kLCommandArrangeInFront:
      ShowWindow(true);
      // False although the window was shown, so the event is reported as not handled.
      result = false;
      break;
    case 2422:
    case 2423:
      // 2422 switches the look on and 2423 switches it off.
      EvSetMetalLook(id == 2422);
      break;
    case 3333:
      LOpenQORWebPage("+capture/index");
      break;
    case 3336:
      LOpenQORWebPage("+capture/support");
      break;
    case 3337:
      CmHelpSendFeedback("");
      break;
    case 3338:
      // The address is opened if it could be built in the buffer; otherwise the command does
      // nothing.
      if (LDebugMakeBugReportURL(url, sizeof url,
                                 "software=" TAVIO_PRODUCT_SOFTWARE "&version=" TAVIO_PRODUCT_VERSION))
        LOpenWebAddress(url);
      break;
    case 3339:
      LOpenQORWebPage("+index");
      break;
    case 3340:
      CmHelpNewsletterSignup();
      break;
    case 9030:
      LOpenWebAddress(LGetWebAddress(kLWebFacebook));
      break;
    case 9031:
      LOpenWebAddress(LGetWebAddress(kLWebTwitter));
      break;
    case 9032:
      LOpenWebAddress(LGetWebAddress(kLWebGooglePlus));
      break;
    default:
      // Share commands are tried before the general handler. For the rest the saved id is put back
      // first, and the bookkeeping after the switch is skipped.
      if (LToolBarShareLinkBarOrButton::HandleCommand(*this, static_cast<int>(id))) break;
      gwDebugCurrentCommand = saved;
      return HandleCommandEvent(event, cmd);
  }
  // A command run inside another does not count as the last one; just the outermost does.
  if (saved == 0) gwDebugLastCommand = id;
  gwDebugCurrentCommand = saved;
  // Counted by the low 16 bits, so an id of 70000 would be counted as 4464.
  LOptionsCount(static_cast<unsigned short>(id & 0xFFFF));
  return result;
}

bool LMainWindow::WindowEventProc(LQtEvent& event, void* userData) {
  return static_cast<LMainWindow*>(userData)->MainWindowEventHandler(event);
}

bool LMainWindow::MainWindowEventHandler(LQtEvent& event) {
  if (event.GetClass() != kEventClassWindow) return false;
  switch (event.GetKind()) {
    case kEventWindowActivated:
      // While another window holds the main window back, the activation ends here and OnActivate()
      // does not run.
      if (!LApplication::IsModalWindowAvailable(hwndDlg)) return true;
      OnActivate();
      return false;
    case kEventWindowDeactivated:
      OnDeactivate();
      return false;
    case kEventWindowGetClickModality:
      // Which window is modal is the window system's to enforce.
      return false;
    // Showing and shown both lead to OnShow(), so it can run twice for a single show and has to
    // bear that.
    case kEventWindowShowing:
    case kEventWindowShown:
    case kEventWindowExpanding:
      OnShow();
      return false;
    case kEventWindowCollapsing:
    case kEventWindowHiding:
      OnHide();
      return false;
    case kEventWindowClose:
      // The close box hides the main window; the program goes on.
      ShowWindow(false);
      // True marks the event as handled, so the window is not destroyed by default handling.
      // Ending the program goes through kLCommandQuit or kLCommandCloseMain.
      return true;
    case kEventWindowClosed:
      CheckAndHandleWindowEvent(LFourCC("WNDc"));
      return false;
    default:
      return false;
  }
}
