#pragma once
// Panels written as windows of their own (controls, InitDialog, Command,
// layout) that live inside a parent window as one of its views, optionally in
// a scroll view so that they can be larger than their place.
#include <cstdint>

#include "gui/qt/events.h"
#include "gui/qt/types.h"
#include "gui/window.h"

class LScrollView {
 public:
  LWindow* pWindow = nullptr;
  int iPageOffsetPixelsX = 0;
  int iPageOffsetPixelsY = 0;
  int iContentPixelsWidth = 0;
  int iContentPixelsHeight = 0;
  bool bEnableVScroll = false;
  bool bEnableHScroll = false;
  bool bEnableWheelScroll = true;
  ControlRef crScrollView = nullptr;
  ControlRef crSubView = nullptr;
  int idVScroll = -1;
  int idHScroll = -1;

  enum { kLineSize = 20 };

  LScrollView(bool vertical, bool horizontal) : bEnableVScroll(vertical), bEnableHScroll(horizontal) {}
  LScrollView(LScrollView const&) = delete;
  LScrollView& operator=(LScrollView const&) = delete;
  virtual ~LScrollView();
  // Moves the content to the page offsets.
  virtual void UpdateScroll();

  void Init(LWindow& window, int id, int idV, int idH);
  void CreateScrollView(ControlRef root, int id);
  void EmbedSubControl(int id);
  // Clamps the position into the new range.
  void SetContentSize(int width, int height);
  // Clamped into 0 .. the maximum of each direction.
  void ScrollToPixels(int x, int y);
  void Update();
  int GetPageWidthPixels() const;
  int GetPageHeightPixels() const;
  int GetHScrollbarMaxPosition() const;
  int GetVScrollbarMaxPosition() const;
  void MoveScrollViewPixels(int x, int y, int w, int h);
  // A control of the content at content position (x, y), whatever the scrolling.
  static void _MoveControlPixels(ControlRef control, int x, int y, int w, int h);
  void Destroy();

 private:
  static bool ContentProc(LQtEvent& event, void* user);
  // The part of a scroll-to request: clamp, store, tell.
  void ScrollTo(int x, int y);
  EventHandlerRef hContentHandler = nullptr;
};

class LEmbeddedWindow : public LDialog {
 public:
  LWindow* pParent = nullptr;
  LScrollView scrollview;
  bool bScrollXEnabled = false;
  bool bScrollYEnabled = false;
  bool bAlwaysShowScrollbarX = false;
  bool bAlwaysShowScrollbarY = false;
  bool bBorder = false;
  bool bScrollStylePaging = false;

  // Room the vertical bar takes from the width given to the layout (and the horizontal from the height).
  enum { kScrollBarAllowance = 16 };

  LEmbeddedWindow(bool scrollX, bool scrollY, bool border);
  ~LEmbeddedWindow() override;

  bool Scrolls() const { return bScrollXEnabled || bScrollYEnabled; }

  void CmHelp() override;
  bool IsWindowEnabled() override;
  bool IsWindowVisible() override;
  void ShowWindow(bool show) override;
  void RedrawWindow() override;
  void GetCaption(char* out, unsigned long size) override;
  void GetWindowPosition(int& x, int& y) override;
  void GetWindowSize(int& w, int& h) override;
  void GetClientSize(int& w, int& h) override;
  void MoveWindowPixels(int x, int y, int w, int h) override;
  void InitDialog() override = 0;
  virtual void EnableWindow(bool enable);
  // Lays out the panel's controls in a rectangle of its own coordinates.
  virtual void LayoutControls(int x, int y, int width, int height) = 0;

  bool Init(LWindow& parent);
  bool Init(LWindow& parent, LDialog::OpenGenData const& gen);
  void EmbeddedWindowInitCommon();
  void Destroy();
  void MovePixels(int x, int y, int width, int height);
  void RelayoutWindow();
  void SetContentSize(int width, int height);
  void GetContentSize(int& w, int& h);
  int GetClientAreaHeight();
  void ScrollY(int y);
  void GetPositionPixels(int& x, int& y) const;

 private:
  bool Embed(LWindow& parent);
  // The view shown or hidden as the panel: the scroll view or the root.
  ControlRef Outer() const;
};
