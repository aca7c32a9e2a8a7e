#pragma once
// Base of every window, dialog and embedded panel: identity and parent links,
// lifecycle, modal and modeless runs, events turned into virtual calls and
// numeric commands.
#include <atomic>
#include <cstdint>

#include "gui/qt/events.h"
#include "gui/qt/types.h"

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct LPoint {
  int32_t x;
  int32_t y;
};

struct LKeyToCommandMap;
class LPopupMenu;
class LWindow;

// Frees the data of an inter-window message that was not delivered.
typedef void (*LInterWinMessageDropProc)(int id, long d1, long d2);

// The window's bubble tip; only hiding is needed so far.
class LMacBubbleTip {
 public:
  WindowRef window = nullptr;  // null until first shown
  void Hide() {}
};

// Counts the pop-up menus open over a window. Qt's menu tracking keeps the
// event loop turning, so no timer has to pump events meanwhile.
class LMenuEventQueueClearer {
 public:
  explicit LMenuEventQueueClearer(LWindow& w) : window(w) {}
  void IncrementMenuCounter();
  void DecrementMenuCounter();
  void StopRedrawTimer();

  LWindow& window;
  int32_t iMenuCounter = 0;
  uint32_t iRedrawCount = 0;
};

// The framework's tags (properties) on windows and views.
enum : uint32_t {
  kLTagThis = LFourCC("Thiw"),
  kLTagParentHandle = LFourCC("Pare"),
  kLTagParentObject = LFourCC("Papt"),
};

// Framework command ids.
enum : uint32_t {
  kLCommandOk = LFourCC("ok  "),
  kLCommandCancel = LFourCC("not!"),
  kLCommandHelp = LFourCC("ahlp"),
};

class LWindow {
 public:
  LWindow();
  virtual ~LWindow();
  LWindow(const LWindow&) = delete;
  LWindow& operator=(const LWindow&) = delete;

  // Virtual operations, in their fixed order.
  virtual bool _Run();
  virtual void InitDialog() {}
  virtual void DestroyDialog() {}
  virtual bool CmOk() { return true; }
  virtual bool CmCancel() { return true; }
  virtual void CmHelp() {}
  virtual void EnableControls() {}
  virtual void Command(int id, int) { (void)id; }
  virtual void EvShow() {}
  virtual void EvHide() {}
  virtual void EvActivate() {}
  virtual void EvDeactivate() {}
  virtual void InitCommon() {}
  virtual void Close(int id);
  virtual bool IsWindowEnabled();
  virtual bool IsWindowVisible();
  virtual void ShowWindow(bool show);
  virtual void RedrawWindow();
  virtual void GetCaption(char* out, unsigned long size);
  virtual void SetAppIcon(char const*) {}
  virtual void _LayoutBase(int& x, int& y, int& w, int& h);
  virtual void GetWindowPosition(int& x, int& y);
  virtual void GetWindowSize(int& w, int& h);
  virtual void GetClientSize(int& w, int& h);
  virtual void MoveWindowPixels(int x, int y, int w, int h);
  virtual void EvAppActivate() {}
  virtual void EvAppDeactivate() {}
  // Menu operations; the main window overrides them.
  virtual void EnableMenuItem(unsigned, bool) {}
  virtual void EnableMenuItemList(unsigned const*, bool) {}
  virtual void EnableMenuItemRange(unsigned, unsigned, bool) {}
  virtual void EnableMenuItems(unsigned const*, bool) {}
  virtual void CheckMenuItem(unsigned, bool) {}
  virtual void CheckMenuItem(unsigned, unsigned, unsigned) {}
  virtual void CheckMenuRadioItem(unsigned, unsigned, unsigned) {}
  virtual void SetMenuItemText(unsigned, char const*) {}
  virtual void SetMenuItemText(unsigned, char const*, unsigned) {}
  virtual void SetMenuItemText(unsigned, char const*, LKeyToCommandMap const*, unsigned long) {}
  virtual void RemoveMenuItem(unsigned) {}
  virtual void InsertMenuItem(unsigned, unsigned, char const*, unsigned) {}
  virtual void InsertMenuItemSeparator(unsigned) {}
  virtual void InsertMenuItemSeparator(unsigned, unsigned) {}
  virtual int ConvertAppCmdToHotKeyCmd(int) const { return -1; }

  // Creation.
  bool CreateCarbonWindow(int w, int h, WindowClass windowClass, WindowAttributes attributes, ThemeBrush brush);
  bool CreateUtilityWindow(int w, int h);
  bool CreateModalWindow(int w, int h, WindowAttributes attributes);
  bool CreateNonResizableModalWindow(int w, int h);
  bool CreateResizableModalWindow(int w, int h);
  bool CreateEmbeddedWindow(LWindow& host, int id);
  void DestroyEmbeddedWindow();
  void SetRootControlHandleFromHwndDlg();
  void SetThisProperty(LWindow const* window);
  void SetParent(LWindow* parent);

  // Running and closing.
  void SetModal();
  void SetModeless();
  bool IsModal() const { return bModal; }
  void DestroyCommon();
  void EnableWindow(bool enable);
  bool IsWindowValid() const;

  // Parents and captions.
  LWindow* GetParent();
  LWindow const* GetParent() const;
  WindowRef GetParentHandle() const;
  static LWindow* GetControlParent(ControlRef control);
  static WindowRef GetParentWindow(ControlRef control);
  static LWindow* GetThisProperty(WindowRef window);
  void SetCaption(char const* text);
  static void SetCaption(WindowRef window, char const* text);
  static void GetCaption(WindowRef window, char* out, unsigned long size);
  void InitCaption();

  // Size and position, pixels.
  static void GetClientRect(WindowRef window, RECT* rect);
  void GetClientSizeMinusToolbarMinusStatusBar(int& w, int& h);
  static int GetToolbarHeightPixels(WindowRef window);
  static int GetStatusbarHeightPixels(WindowRef window);
  void SizeWholeWindowPixels(int w, int h);
  void SizeWindowPixels(int w, int h);
  void SetWindowHeight(int h);
  void MoveWholeWindowPixels(int x, int y, int w, int h);
  void MoveWindowPixels(int x, int y);
  void CenterDialog();
  void CenterToParent();
  bool IsWindowMaximized();
  static bool IsWindowMaximized(WindowRef window);
  bool IsWindowMinimized();
  static bool IsWindowMinimized(WindowRef window);
  void SizeWindowMaximize();
  void SizeWindowMinimize();
  // The window's size and position under section: "Maximized", "X", "Y",
  // "Width", "Height" (client size without toolbar and status bar).
  void WindowSizeSettingsStore(char const* section);
  void WindowSizeSettingsRestore(char const* section, int defW, int defH, int minW, int minH, bool defMaximized);
  // Where a restored window goes within the available screen area: client
  // width w, height h (bars included) and the window's top-left x, y.
  struct RestorePlacement {
    int32_t w;
    int32_t h;
    int32_t x;
    int32_t y;
  };
  static RestorePlacement _WindowSizeRestorePlacement(LQtRect const& area, int storedW, int storedH, int storedX,
                                                      int storedY, int minW, int minH, int barsHeight);

  // Look and level.
  void AddWindowAttributes(unsigned long attributes);
  void RemoveWindowAttributes(unsigned long attributes);
  void SetWindowCloseButton(bool on);
  bool IsWindowAlwaysOnTop();
  void SetWindowAlwaysOnTop(bool onTop);
  bool IsWindowFloating();
  static void SetWindowTop(WindowRef window, bool top);
  static void _SetWindowTop(WindowRef window);
  bool CanHostASheet();
  void SetMetalLook(bool) {}
  bool IsMetalLook();
  void SetMetalLookFromSettings() { SetMetalLook(IsMetalLook()); }
  static int GetBackingScaleFactor(WindowRef window);
  void HideGrowBoxIfLionOrLater() {}

  // Focus (the controls' own operations come with control access).
  void SetFocusOnFirstControl();
  ControlRef GetFocus() const;

  // Controls by id: the first of control creation and access.
  static void _SetControlID(ControlRef control, int id);
  static bool _GetControlID(ControlRef control, int& id);
  static ControlRef FindControlHandle(ControlRef root, int id);
  ControlRef AddStatic(int id, char const* text, int x, int y, int w, int h = 18);
  ControlRef AddCheckBox(int id, char const* text, int x, int y, int w, int h);
  ControlRef AddButton(int id, char const* text, int bevel, int x, int y, int w, int h);
  ControlRef AddOkButton(int x, int y, int w);
  ControlRef AddCancelButton(int x, int y, int w);
  void _MoveControlPixels(ControlRef control, int x, int y, int w, int h);
  void LayoutOkCancelHelp(int x, int y, int w, int h);
  int MeasureOkButtonWidthPixels();
  int MeasureCancelButtonWidthPixels();
  void SetCheck(int id, bool check);
  bool GetCheck(int id);

  // Commands.
  void RunCommand(int id);
  void SendCommand(int id);
  void PostCommand(int id);  // any thread
  void SendParentCommand(int id);
  void PostParentCommand(int id);
  bool CheckAndHandleWindowEvent(unsigned tag);
  bool CheckAndHandleAppEvent(unsigned tag);
  static bool CheckAndHandleControlEvent(unsigned tag, ControlRef control);
  void HandleControlEvent(unsigned tag, int id, int command);
  void HandleTABSelChange(int id, int command);
  void HandleAppEvent(unsigned kind, unsigned tag, int command);
  void SetFocusHasChangedToControl(ControlRef control);

  // Inter-window messages. The post forms work from any thread; a message that
  // carries owned data passes drop, which is called with its values (on any
  // thread) when it is not delivered, so the data is freed either way.
  void SendInterWinMessage(int id, long d1, long d2);
  void PostInterWinMessage(int id, long d1, long d2, LInterWinMessageDropProc drop = nullptr);
  void SendParentInterWinMessage(int id, long d1, long d2);
  static void SendInterWinMessage(WindowRef window, int id, long d1, long d2);
  // Only posts: the window is looked up on the main thread when the message arrives.
  static void PostInterWinMessage(WindowRef window, int id, long d1, long d2, LInterWinMessageDropProc drop = nullptr);

  // Pop-up menus.
  void DisplayPopupMenu(LPopupMenu const& menu);
  void DisplayPopupMenuAtPointLeftAlign(LPopupMenu& menu, LPoint const& point);
  void _DisplayPopupMenu(LPopupMenu const& menu, int x, int y);

  // Other.
  static bool ClearEventQueue();
  static void SendRelayoutMessage(WindowRef window);
  static bool IsCarbonCommand(HICommand const& command);
  static bool IsFourDigitCommand(uint32_t id, uint32_t& number);

  // Display reconfiguration.
  void HandleScreenResolutionChanged(int command);
  void UninstallScreenEventHandler();
  void ScreenEventHandler(bool before);

  // Power.
  void HandlePowerEventsStart();
  static void HandlePowerEventsStop();
  void SetPowerDownDeny();
  static void SetPowerDownAllow();
  void HandlePowerSuspendStandBy(int command, bool& deny);
  void HandlePowerResume(int command);
  void SetDisplaySleepDeny();
  static void SetDisplaySleepAllow();
  // The answers to the system's questions before it sleeps or powers off.
  static bool PowerCanSystemSleep();
  static bool PowerCanSystemPowerOff();
  // A sleep notice: true before sleeping, false after waking.
  static void PowerEventHandler(bool goingToSleep);

  // Event handling used by the framework itself.
  bool WindowEventHandler(LQtEvent& event);
  bool AppEventHandler(LQtEvent& event);
  bool HandleCommandEvent(LQtEvent& event, HICommand& command);
  void OnShow();
  void OnHide();
  void OnActivate();
  void OnDeactivate();
  static bool WindowEventHandlerProc(LQtEvent& event, void* userData);
  static bool AppEventHandlerProc(LQtEvent& event, void* userData);
  void InstallWindowEventHandler();

  // Fields, in their fixed order.
  bool bRunning = false;
  bool bResultOk = true;
  bool bClosing = false;
  bool bButtonTracking = false;
  WindowRef hwndDlg = nullptr;
  ControlRef hRootControl = nullptr;
  bool bTopLevel = true;
  char szCaption[260];
  bool bModal = true;
  // Where PostCommand and PostInterWinMessage post to: the guard of the root
  // view, 0 while there is none. Read from any thread.
  std::atomic<LQtPostGuard> hEventQueue{0};
  EventHandlerRef hAppEventHandler = nullptr;
  int32_t iNextParkX = 100;
  LMacBubbleTip bubbleTip;
  LMenuEventQueueClearer menuEventQueueClearer;
  EventHandlerRef hWindowEventHandler = nullptr;

  // Shared by all windows.
  static bool bIsUsingPopupMenu;
  static uint32_t idPopupMenuItemSelected;
  static LPopupMenu const* currentPopupMenu;
  static bool bIsChangingTabControl;
  static bool bIsSettingDateTimePicker;
  static bool bIsApplicationSettingFocus;
  static bool bClearingEventQueue;

 protected:
  // Runs the command with the crash report's command bookkeeping.
  void _RunCommandTracked(int id);
  // After the root view is known: the guard for posts and the root's handlers.
  void _RootControlChanged();

 private:
  static bool RootViewHandlerProc(LQtEvent& event, void* userData);
  static bool AppMessageHandlerProc(LQtEvent& event, void* userData);
  static void InstallAppMessageHandler();
  // True when a handler took the message.
  bool _SendInterWinMessage(int id, long d1, long d2);
  static void PowerWindowGone(LWindow* window);
  static void DisplayChangedProc(void* context);
};

// A modal dialog.
class LDialog : public LWindow {
 public:
  // Describes a generated dialog; layout adds the controls relative to (x0, y0).
  struct OpenGenData {
    int32_t width;
    int32_t height;
    char const* caption;
    bool bCloseButton;
    void (*layout)(LDialog& dialog, int x0, int y0, bool withButtons);
  };

  bool _Run() override;

  bool Open(WindowRef parent, OpenGenData const& data);
  bool OpenBlankNonResizable(WindowRef parent, int w, int h);
  bool OpenBlankNonResizable(LWindow& parent, int w, int h);
  bool CreateFromLXA(OpenGenData const& data);
};

// The record of one modal run.
class LModal {
 public:
  WindowRef window = nullptr;
  LWindow* parent = nullptr;
  bool bNoAppModal = false;
  bool bParentWasOnTop = false;
  bool bInitialised = false;

  void Init(WindowRef w, LWindow* p, bool noAppModal);
  void Destroy();
};

// Runs a window without a loop of its own.
class LModeless {
 public:
  EventHandlerRef hModelessHandler = nullptr;
  LWindow* pWindow = nullptr;
  bool bShowOnRun = true;
  bool bHasFocus = false;

  virtual ~LModeless() = default;
  void InitWindowModeless(LWindow& window);
  bool _Run();
};

class LModelessDialog : public LModeless, public LDialog {
 public:
  bool bAutoCloseOnFocusLost = false;
  bool bClassChanged = false;
  WindowClass savedClass = kDocumentWindowClass;

  ~LModelessDialog() override;
  bool _Run() override;
  void Close(int id) override;
  void EvDeactivate() override;
  void SetAutoCloseOnFocusLost(bool on);
};

// Receives the synchronous inter-window messages of a window.
class LInterWinMessageHandler {
 public:
  virtual void EvInterWinMessage(int id, long d1, long d2) = 0;
  virtual ~LInterWinMessageHandler();
  bool InstallInterWinMessageHandler(LWindow& window);
  void RemoveInterWinMessageHandler();

 private:
  static bool Proc(LQtEvent& event, void* userData);
  EventHandlerRef handler = nullptr;
};

// Process-wide application state.
class LApplication {
 public:
  static bool IsApplicationEventLoopFinished();
  static void SetApplicationEventLoopFinished();
  static bool IsModalWindowAvailable(WindowRef window);
  static void PushModalWindow(WindowRef window);
  static void PopModalWindow();
  static WindowRef GetFrontMostModalWindow();
  static int GetModalWindowCount();
  static void ShowApplication();
  static void RemoveNotificationMark() {}
  static bool IsApplicationForeground();

  static int iDontQuitCounter;
};

// The part of the screen windows may use.
class LScreen {
 public:
  static bool GetAvailableWindowSize(int& w, int& h);
  // The top of the available area (above it: the panels), 22 without a screen.
  static int GetMenuHeight();
  // The available area's size less the menu height once more; 0 by 0 without a screen.
  static void GetAvailableWindowSize(unsigned long& w, unsigned long& h);
};

// Kinds and parameters of the framework's own command events.
enum : uint32_t {
  kEventCommandSendMessage = LFourCC("Smsg"),
  kEventCommandPostMessage = LFourCC("Psmg"),
  kEventWindowRelayout = LFourCC("Ewrl"),
  kLParamMessageID = LFourCC("IDid"),
  kLParamData1 = LFourCC("Dat1"),
  kLParamData2 = LFourCC("Dat2"),
  kLParamWindow = LFourCC("LWin"),
  kLParamWindowRef = LFourCC("LWrf"),
  kLParamDropProc = LFourCC("Ldrp"),
};
