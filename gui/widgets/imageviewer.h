#pragma once
// A resizable window showing a picture that zooms with a slider or with the
// Ctrl key and the wheel, and pans by dragging or the wheel.
#include <cstdint>

#include "gui/framewindow.h"
#include "gui/statusbar.h"
#include "gui/timerhandler.h"
#include "gui/zoomable.h"

class LImageViewer : public LResizableDialog, public LStatusBar, public LTimerHandler {
 public:
  enum {
    kZoomSliderId = 1020,
    kZoomMin = 10,
    kZoomMax = 500,
    kTimerZoom = 1,
    kTimerMs = 10,
    kMinSide = 80,
    kStatusRightPart = 270,
  };
  static constexpr char const* kSection = "LIMAGEVIEWER";

  LImageBuffer const* pPicture;
  char szCaption[260] = {};
  bool bStatusBar;
  LPaintControlZoomableImage image;
  LEmbeddedWindowZoomable viewer;
  bool bZoomKey = false;
  int32_t iWheelDivisor;
  // The zoom in percent, also when there is no slider.
  int32_t iZoomPosition = 100;

  LImageViewer(LImageBuffer const& picture, char const* caption, bool statusBar, int wheelDivisor);
  ~LImageViewer() override;

  bool Open(WindowRef parent);
  void GetMaximumContentSize(int& width, int& height) const;
  double GetDefaultWindowSizeAndZoomScale(int& width, int& height) const;

  void InitDialog() override;
  void DestroyDialog() override;
  void Command(int id, int) override;
  void EvDeactivate() override;
  bool EvKeyDown(LKey key) override;
  bool EvKeyUp(LKey key) override;
  void LayoutControls(int width, int height) override;
  void EvTimer(int id) override;

 private:
  void SetZoomPosition(int percent);
  void EndZoomKey();
};
