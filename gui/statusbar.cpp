/*
 * Draws a status bar of text panes, one of which can hold a zoom label and slider. StatusBarInit
 * has to come first: it finds or creates the control, attaches the painter and stores the bar's
 * address as a property of the control, which is how the static functions get from a window to its
 * bar. The pane widths are shared state: StatusBarSetParts computes them, the painter places the
 * texts by them and LayoutZoom places the zoom controls.
 */
#include "gui/statusbar.h"

#include <cstdio>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "gui/guiresources.h"
#include "gui/qt/controls.h"
#include "gui/qt/events.h"
#include "gui/qt/property.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

constexpr uint32_t kTagStatusBar = LFourCC("Thic");

void ZoomText(char* out, size_t size, int percent) { snprintf(out, size, "Zoom: %d%%", percent); }

}  // namespace

// ---- painter

void LStatusBarPainter::Paint(LPaintContext& ctx) {
  LWindow* window = bar.pStatusWindow;
  if (!bar.bVisible) return;
  int width = 0, height = 0;
  ctx.GetClientAreaDimensions(width, height);
  const bool active = !window || LQtIsWindowActive(window->hwndDlg);
  // Under the metal look no background or top lines are drawn here, only the texts.
  if (!window || !window->IsMetalLook()) {
    LPaintSurface::FillRectGradientVertical(ctx, LGuiColorRef::FromRGB8(213, 213, 213),
                                            LGuiColorRef::FromRGB8(173, 173, 173));
    LPaintSurface::SetPenColor(ctx, active ? LGuiColorRef::FromRGB8(64, 64, 64) : LGuiColorRef::FromRGB8(135, 135, 135));
    LPaintSurface::DrawLine(ctx, 0, 0, width, 0);
    LPaintSurface::SetPenColor(ctx, LGuiColorRef::FromRGB8(199, 199, 199));
    LPaintSurface::DrawLine(ctx, 0, 1, width, 1);
  }
  ctx.SetTextColor(LGuiColorRef::GetSysWindowTextColor());
  int offset = 0;
  for (int i = 0; i < bar.iPaneCount; ++i) {
    // Text starts 6 inside its pane. For a last pane at offset 300 in a bar 800 wide, left is 306,
    // paneWidth 494 and the text gets 484.
    const int left = offset + 6;
    int paneWidth = bar.panes[i].width;
    // The last pane reaches the painter's right edge.
    if (i == bar.iPaneCount - 1) paneWidth = width - left;
    // A pane too narrow for text is skipped, but its width still moves the next one along.
    if (paneWidth - 10 > 0)
      LPaintSurface::DrawText(ctx, bar.panes[i].text, left, 8, paneWidth - 10, height, kLAlignLeft, 0, 0, 3);
    offset += bar.panes[i].width;
  }
}

void LStatusBarPainter::EvSize() {
  if (bar.iZoomPane > 0) bar.LayoutZoom();
}

// ---- bar

LStatusBar::~LStatusBar() {
  // The handler was given this object's address, so it has to go first.
  if (hSliderHandler) LQtRemoveEventHandler(hSliderHandler);
}

void LStatusBar::StatusBarInit(WindowRef window, int id) {
  if (LWindow* w = LWindow::GetThisProperty(window)) StatusBarInit(*w, id);
}

void LStatusBar::StatusBarInit(LWindow& window, int) {
  pStatusWindow = &window;
  ControlRef c = window.FindControlHandle(kControlId);
  if (!c) c = window.AddStatusBar();
  if (!c) return;
  if (!painter.Init(window, kControlId)) return;
  // Set only once the painter is attached. If Init fails, hBar stays null and the methods that
  // test it do nothing.
  hBar = c;
  LStatusBar* self = this;
  // The property holds only the address, not ownership, and StatusBarGetThisProperty must read it
  // back as the same pointer type.
  LQtSetPropertyValue(c, kTagStatusBar, self);
  int w = 0, h = 0;
  window.GetClientSizeMinusToolbarMinusStatusBar(w, h);
  // Starts with one pane over the whole width; it needs hBar, so it cannot move above that
  // assignment.
  StatusBarSetParts(1, &w);
  int lw = 0, lh = 0;
  window.GetClientSize(lw, lh);
  // Called to put the bar in place; the reduced height left in lh is not used.
  StatusBarLayout(lw, lh);
}

void LStatusBar::StatusBarSetParts(int count, int const* rights) {
  if (!hBar || !pStatusWindow || !rights || count <= 0) return;
  if (count > kMaxPanes) count = kMaxPanes;
  int contentW = 0, contentH = 0;
  pStatusWindow->GetClientSize(contentW, contentH);
  int used = 0;
  for (int i = 0; i < count; ++i) {
    // rights holds right edges, not widths, and -1 means the window's right edge. In a window 800
    // wide, 200, 350, -1 give the widths 200, 150 and 450.
    panes[i].width = rights[i] == -1 ? contentW - used : rights[i] - used;
    used += panes[i].width;
  }
  iPaneCount = count;
  LayoutZoom();
  painter.Update();
}

void LStatusBar::StatusBarSetText(char const* text, int pane) {
  if (!text || !hBar || pane < 0 || pane >= kMaxPanes) return;
  LStringCopyCut(panes[pane].text, text, sizeof panes[pane].text);
  // Text for a pane beyond the current count adds panes up to it, with whatever widths they
  // already have.
  if (iPaneCount < pane + 1) iPaneCount = pane + 1;
  painter.Update();
}

void LStatusBar::StatusBarShow(bool show) {
  bVisible = show;
  if (hBar) LQtSetControlVisible(hBar, show);
}

ControlRef LStatusBar::GetStatusBarHandle(WindowRef window) {
  LWindow* w = LWindow::GetThisProperty(window);
  return w ? w->FindControlHandle(kControlId) : nullptr;
}

LStatusBar* LStatusBar::StatusBarGetThisProperty(ControlRef control) {
  LStatusBar* bar = nullptr;
  if (!LQtGetPropertyValue(control, kTagStatusBar, bar)) return nullptr;
  return bar;
}

int LStatusBar::StatusBarGetHeight(WindowRef window) {
  LStatusBar* bar = StatusBarGetThisProperty(GetStatusBarHandle(window));
  return bar ? bar->StatusBarGetHeight() : 0;
}

// A hidden bar counts as 0 high, so layouts give its space back.
int LStatusBar::StatusBarGetHeight() const { return hBar && bVisible ? kHeight : 0; }

void LStatusBar::StatusBarLayout(WindowRef window, int& width, int& height) {
  if (LStatusBar* bar = StatusBarGetThisProperty(GetStatusBarHandle(window))) bar->StatusBarLayout(width, height);
}

// height is both input and output: it comes back less the bar's height while the bar is shown,
// leaving the space above it for other controls. Passing the same variable twice subtracts twice.
void LStatusBar::StatusBarLayout(int& width, int& height) {
  if (!hBar || !pStatusWindow) return;
  int cw = 0, ch = 0;
  pStatusWindow->GetClientSize(cw, ch);
  pStatusWindow->_MoveControlPixels(hBar, 0, ch - kHeight, width, kHeight);
  height -= StatusBarGetHeight();
}

void LStatusBar::StatusBarAddZoomControl(LWindow& window, int pane, int sliderId, int minimum, int maximum) {
  if (!hBar || pane < 0 || pane >= kMaxPanes) return;
  iZoomPane = pane;
  if (iPaneCount < pane + 1) iPaneCount = pane + 1;
  char text[32];
  ZoomText(text, sizeof text, 100);
  ControlRef label = LQtCreateStaticText(hBar, LQtRect{0, 6, 90, 15}, text);
  ControlRef slider = window.AddHTrackBar(sliderId, LTrackBarFlags(), 0, 0, 100, minimum, maximum);
  if (slider) {
    // Once embedded, the slider is placed relative to the bar, as LayoutZoom expects.
    LQtEmbedControl(slider, hBar);
    window.TBInit(sliderId, minimum, maximum);
    window._HandleTBChange(sliderId, sliderId, false);
    // Installed last, so it runs first and leaves the event to the command.
    const LQtEventTypeSpec track{kEventClassControl, kEventControlTrack};
    // A second call replaces the handler, so only the newest slider is followed.
    if (hSliderHandler) LQtRemoveEventHandler(hSliderHandler);
    hSliderHandler = LQtInstallEventHandler(LQtGetControlEventTarget(slider), SliderProc, 1, &track, this);
  }
  // Stored before LayoutZoom, which moves the controls it finds in the pane. A slider that could
  // not be created is stored as null and skipped there.
  panes[pane].zoomLabel = label;
  panes[pane].zoomSlider = slider;
  LayoutZoom();
}

bool LStatusBar::SliderProc(LQtEvent& event, void* userData) {
  ControlRef c = nullptr;
  if (event.Get(kEventParamDirectObject, c)) static_cast<LStatusBar*>(userData)->OnTrackBarValueChanged(c);
  return false;
}

void LStatusBar::StatusBarSetZoomPosition(int percent) {
  if (iZoomPane < 0) return;
  char text[32];
  ZoomText(text, sizeof text, percent);
  // The label is set here too, because SliderProc listens only for tracking by the user.
  LQtSetControlTitle(panes[iZoomPane].zoomLabel, text);
  LQtSetValue(panes[iZoomPane].zoomSlider, percent);
}

int LStatusBar::StatusBarGetZoomPosition() const {
  // 0 stands for no zoom control.
  if (!pStatusWindow || iZoomPane < 0) return 0;
  return LQtGetValue(panes[iZoomPane].zoomSlider);
}

void LStatusBar::OnTrackBarValueChanged(ControlRef control) {
  if (iZoomPane < 0 || !control || control != panes[iZoomPane].zoomSlider) return;
  char text[32];
  ZoomText(text, sizeof text, LQtGetValue(control));
  LQtSetControlTitle(panes[iZoomPane].zoomLabel, text);
}

void LStatusBar::LayoutZoom() {
  if (iZoomPane < 0) return;
  int x = 0;
  // The pane begins where the widths before it end. With widths 200, 150 and 450 and the zoom in
  // pane 2, x is 350: the label runs from 356 to 446, the slider from 452 to 799, one short of the
  // pane's edge.
  for (int i = 0; i < iZoomPane; ++i) x += panes[i].width;
  Pane& p = panes[iZoomPane];
  if (p.zoomLabel) LQtSetControlFrame(p.zoomLabel, LQtRect{x + 6, 6, 90, 15});
  if (p.zoomSlider) LQtSetControlFrame(p.zoomSlider, LQtRect{x + 102, 8, p.width - 103, 15});
}

ControlRef LWindow::AddStatusBar() {
  // Position and width are provisional; StatusBarLayout moves the pane to the window's bottom
  // edge.
  return _AddUserPane(LStatusBar::kControlId, _NextParkX(), 0, 500, LStatusBar::kHeight);
}
