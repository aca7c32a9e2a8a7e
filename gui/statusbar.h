#pragma once
// A 30-pixel bar along a window's bottom edge (control 800): up to 8 text
// panes drawn by a paint control, and optionally a zoom label and slider
// inside one pane.
#include <cstdint>

#include "gui/paintcontrol.h"
#include "gui/qt/events.h"
#include "gui/qt/types.h"

class LWindow;
class LStatusBar;

class LStatusBarPainter : public LPaintControl {
 public:
  explicit LStatusBarPainter(LStatusBar& b) : bar(b) {}
  void Paint(LPaintContext& ctx) override;
  void EvSize() override;
  void EvMouseMove(int, int) {}
  void EvMouseOut() {}
  void EvLButtonDown(int, int) {}
  void EvLButtonUp(int, int) {}

  LStatusBar& bar;
};

class LStatusBar {
 public:
  enum { kControlId = 800, kHeight = 30, kMaxPanes = 8, kTextBytes = 259, kDefaultPaneWidth = 2000 };
  struct Pane {
    char text[kTextBytes + 1] = {};
    int32_t width = kDefaultPaneWidth;
    ControlRef zoomLabel = nullptr;
    ControlRef zoomSlider = nullptr;
  };

  LStatusBar() = default;
  virtual ~LStatusBar();
  LStatusBar(LStatusBar const&) = delete;
  LStatusBar& operator=(LStatusBar const&) = delete;

  // The id is not used: the bar is always control 800.
  void StatusBarInit(LWindow& window, int id);
  void StatusBarInit(WindowRef window, int id);
  void StatusBarInitWithSizingGrip(LWindow& window) { StatusBarInit(window, kControlId); }
  // Right edges from the content's left; -1 reaches the end of the content.
  void StatusBarSetParts(int count, int const* rights);
  void StatusBarSetText(char const* text, int pane);
  void StatusBarShow(bool show);
  bool StatusBarIsVisible() const { return bVisible; }
  static int StatusBarGetHeight(WindowRef window);
  int StatusBarGetHeight() const;
  // Places the bar at the bottom of width x height and takes its height off.
  static void StatusBarLayout(WindowRef window, int& width, int& height);
  void StatusBarLayout(int& width, int& height);
  static ControlRef GetStatusBarHandle(WindowRef window);
  ControlRef GetStatusBarHandle() const { return hBar; }
  static LStatusBar* StatusBarGetThisProperty(ControlRef control);
  void StatusBarAddZoomControl(LWindow& window, int pane, int sliderId, int minimum, int maximum);
  void StatusBarSetZoomPosition(int percent);
  int StatusBarGetZoomPosition() const;
  void OnTrackBarValueChanged(ControlRef control);
  void LayoutZoom();

  int GetPaneCount() const { return iPaneCount; }
  Pane const& GetPane(int i) const { return panes[i]; }

  Pane panes[kMaxPanes];
  int32_t iPaneCount = 1;
  int32_t iZoomPane = -1;
  LStatusBarPainter painter{*this};
  ControlRef hBar = nullptr;
  bool bVisible = true;
  LWindow* pStatusWindow = nullptr;

 private:
  static bool SliderProc(LQtEvent& event, void* userData);
  EventHandlerRef hSliderHandler = nullptr;
};
