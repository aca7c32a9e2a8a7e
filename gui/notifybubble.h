#pragma once
// The program's notify bubble: an icon, a caption and a text on a dark panel
// at the top right of the main display, for a number of seconds. Any thread
// asks for one through LNotifyBubbleContainer::NotifyTray; the request
// travels as an application event to the main thread.
#include <cstdint>

#include "gui/guiresources.h"
#include "gui/qt/events.h"
#include "gui/qt/types.h"

class LMainWindow;
struct LQtNotify;

// The request events (class 'cmds') and their parameters. The texts travel
// inside the event as 260-byte blocks, so a dropped event frees them.
enum : uint32_t {
  kEventNotifyBubbleShow = LFourCC("ntSb"),
  kEventNotifyBubbleHide = LFourCC("ntHb"),
  kEventParamNotifyText = LFourCC("ntTx"),     // char[260], required
  kEventParamNotifyIcon = LFourCC("ntIc"),     // uint32_t, 0 keeps the icon
  kEventParamNotifySeconds = LFourCC("ntDr"),  // uint32_t, 10 when absent
  kEventParamNotifyCaption = LFourCC("ntCp"),  // char[260], only when not empty
};

class LNotifyBubble {
 public:
  enum { kWidth = 350, kHeight = 130, kRightGap = 370, kTop = 30, kDefaultIcon = 300, kDefaultSeconds = 10 };

  LNotifyBubble() = default;
  ~LNotifyBubble();
  LNotifyBubble(LNotifyBubble const&) = delete;
  LNotifyBubble& operator=(LNotifyBubble const&) = delete;

  // Main thread, once: the receiver of the clicks, icon 300, the window and
  // the handler of the request events.
  void Init(LMainWindow& mainWindow);
  // Any thread: posts a show request (texts cut at 259 bytes on a character
  // boundary; an empty caption keeps the last). False when it could not be posted.
  static bool PostShow(char const* text, char const* caption, int icon, int seconds);
  static bool PostHide();

  // Main thread.
  void ShowBubble(char const* text, char const* caption, int icon, int seconds);
  void CloseBubble();
  void SetIcon(int icon);
  bool IsShown() const;
  // The window's place: from the main display's rectangle at each show.
  LQtRect GetBounds() const;

  LQtNotify* hwnd = nullptr;
  int iconRes = 0;
  bool bUseFadingEffect = true;
  LMainWindow* pMainWindow = nullptr;
  char szTitle[260] = {};
  char szContent[260] = {};
  LGuiFont fontTitle;
  LGuiFont fontContent;
  ImageRef imageRef = nullptr;  // the icon's picture

 private:
  static bool AppEventProc(LQtEvent& event, void* userData);
  static void ClickProc(bool onClose, void* context);
  static void TimeProc(void* context);
  void UpdateContent();
  EventHandlerRef hAppHandler = nullptr;
};
