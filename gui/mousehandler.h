#pragma once
// Mouse events of a window handed to the handlers registered with it, as
// virtual callbacks with the point in the handler's own coordinates; entering,
// leaving, hovering, the right button as Control-click, and capture.
#include <cstdint>
#include <mutex>

#include "gui/key.h"
#include "gui/qt/events.h"
#include "gui/qt/types.h"
#include "gui/timerhandler.h"

class LWindow;

class LMouseHandler {
 public:
  LWindow* pMouseWindow = nullptr;
  WindowRef hMouseWindowRef = nullptr;  // the real window the handler is listed with
  bool bMouseInside = false;
  bool bWheelOnlyWhenOver = false;
  int32_t iWantedCursor = 0;
  int32_t iCurrentCursor = 0;
  bool bLButtonDown = false;
  bool bRButtonDown = false;
  int32_t iInitialised = 0;  // kRegistered while registered
  int32_t iLastX = 0;
  int32_t iLastY = 0;
  LTimerCallBack<LMouseHandler> hoverTimer;

  enum : int32_t { kRegistered = 12345, kHoverMs = 400 };

  // The theme cursor last set for the application.
  static int iMouseHandlerCursorType;

  LMouseHandler() = default;
  LMouseHandler(LMouseHandler const&) = delete;
  LMouseHandler& operator=(LMouseHandler const&) = delete;
  virtual ~LMouseHandler();
  // The hover timer's call.
  void tmntfTimer();

  virtual void EvMouseIn() {}
  virtual void EvMouseOut() {}
  virtual void EvLButtonDown(int, int) {}
  virtual void EvDoubleClick(int, int) {}
  virtual void EvLButtonUp(int, int) {}
  virtual void EvRButtonUp(int, int) {}
  virtual void EvRButtonDown(int, int) {}
  virtual void EvMouseMove(int, int) {}
  virtual void EvMouseHover(int, int) {}
  virtual void EvMouseWheel(int, int, int) {}
  virtual void EvMouseHWheel(int, int, int) {}
  // The event's point in the handler's coordinates: the window's content here.
  virtual void GetPointFromEvent(int& x, int& y, LQtEvent const& event) const;
  virtual bool InterestedInEvent(LQtEvent const& event);

  bool MouseHandlerInit(LWindow& window);
  void MouseHandlerDestroy();
  bool IsMouseHandlerRegistered() const { return iInitialised == kRegistered; }
  bool ShouldIgnoreEvents() const;
  // The event's point on the screen and the view under it; false without one.
  bool ParseEvent(LQtEvent const& event, LQtPoint& global, ControlRef& control) const;
  static bool IsKeyPressed(LKey key);

  // The window handlers' parts, one handler at a time.
  bool HandleClick(LQtEvent const& event);
  bool HandleWheel(LQtEvent const& event);
  bool HandleMove(LQtEvent const& event);

  // Handlers registered with the window (for tests), 0 when none.
  static uint32_t CountHandlers(WindowRef window);
};

// A handler tied to a view: interest limited to the view, capture while a
// button is held, the cursor over the view.
class LMouseCapture : public LMouseHandler {
 public:
  EventHandlerRef hMouseViewHandler = nullptr;
  bool bCaptured = false;
  ControlRef hMouseView = nullptr;

  // Handlers holding a capture.
  static int32_t iMouseCaptureReferenceCounter;

  LMouseCapture() = default;
  ~LMouseCapture() override;

  bool MouseCaptureInit(LWindow& window, int id);
  bool _MouseCaptureInit(LWindow& window, ControlRef view);
  // Also gives up a capture still held.
  void MouseCaptureDestroy();
  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const { return bCaptured; }

  void GetPointFromEvent(int& x, int& y, LQtEvent const& event) const override;
  bool InterestedInEvent(LQtEvent const& event) override;

 private:
  static bool ViewProc(LQtEvent& event, void* user);
};
