/*
 * Moves the rectangle of a screen source before a grab, so that it follows the mouse or a window
 * and applies a zoom. The controller keeps the settings and passes changes to the current stage;
 * the screen source calls back into the controller, which forwards to that stage. The controller's
 * lock covers both paths, so an update never sees half-changed settings. A zeroed output rectangle
 * is the sign to place it afresh, and later updates only shift it.
 */
#include "video/followmouse.h"

#include <atomic>
#include <cmath>

#include "video/screencapture.h"
#include "video/x11/screengrab.h"

namespace {

std::atomic<LFollowMousePostRectProc> gPostRect{nullptr};

// The pointer is never followed: its value is the X11 window id itself.
uint32_t WindowId(OpaqueWindowPtr* window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// The structure bounds of a window that is shown; false when minimised or gone.
bool WindowBounds(OpaqueWindowPtr* window, LRectangle& r) {
  uint32_t id = WindowId(window);
  return id && !LX11IsWindowMinimised(id) && LX11GetWindowStructureRect(id, r);
}

}  // namespace

void LSimpleFollowMouseSetPostRectProc(LFollowMousePostRectProc proc) { gPostRect = proc; }

void LRectangleForceInside(LRectangle& r, LRectangle const& bounds) { r = r.ForceInside(bounds); }

// ---- the stage

LSimpleFollowMouseImpl::LSimpleFollowMouseImpl(LVideoSource const& source, OpaqueWindowPtr* notifyWindow,
                                               LSimpleFollowMouseAndZoom* controller)
    : LVideoProcessSourceBase(source), pNotifyWindow(notifyWindow), pController(controller) {}

LSimpleFollowMouseImpl::~LSimpleFollowMouseImpl() {
  if (pController) {
    LLockGuard guard(pController->lock);
    // A newer stage may already have taken this one's place, and must not be detached. CloseSource
    // takes the lock again, so the lock has to admit the thread that holds it.
    if (pController->pFollower == this) pController->CloseSource();
    mode = 0;
  }
}

void LSimpleFollowMouseImpl::SetRect(LRectangle const& r) {
  if (!LX11GetPrimaryMonitorRect(rcMonitor)) rcMonitor = r;
  rcBase = r;
  rcWorking = r;
  // Makes the next update place the output anew from rcBase and the zoom.
  rcOutput = {0, 0, 0, 0};
}

LRectangle LSimpleFollowMouseImpl::SlideTo(int x, int y) {
  int w = rcBase.right - rcBase.left, h = rcBase.bottom - rcBase.top;
  // Right and bottom are built from the full size, so odd sizes survive: width 101 around x 200
  // gives 150 to 251.
  SetRect(LRectangle{x - w / 2, y - h / 2, x - w / 2 + w, y - h / 2 + h});
  return rcBase;
}

void LSimpleFollowMouseImpl::SetWindow(OpaqueWindowPtr* window) {
  if (!window || !LX11WindowExists(WindowId(window))) return;
  pFollowedWindow = window;
  LRectangle r;
  // A minimised window is remembered, but the rectangle changes only when an update finds it
  // shown.
  if (WindowBounds(window, r)) SetRect(r);
}

// Shrinks r around its centre. Zoom 200 on 100,100,740,580 halves 640x480 to 320x240 and gives
// 260,220,580,460. Zoom 100 or below 1 returns r as it is, which also avoids dividing by 0.
LRectangle LSimpleFollowMouseImpl::CalculateZoomedSelectionRectangle(int zoom, LRectangle const& r) {
  if (zoom == 100 || zoom <= 0) return r;
  double f = 100.0 / zoom;
  int width = r.right - r.left, height = r.bottom - r.top;
  double zw = width * f, zh = height * f;
  LRectangle z;
  z.left = static_cast<int32_t>(std::trunc((r.left + width / 2) - 0.5 * zw));
  z.top = static_cast<int32_t>(std::trunc((r.top + height / 2) - 0.5 * zh));
  z.right = static_cast<int32_t>(std::trunc(zw + z.left));
  z.bottom = static_cast<int32_t>(std::trunc(zh + z.top));
  return z;
}

void LSimpleFollowMouseImpl::OnScreenCaptureSourceUpdate(LRectangle* rect) {
  LRectangle wr;
  // Only a real change of the window's bounds resets the base, since each SetRect discards the
  // position reached by following.
  if (pFollowedWindow && WindowBounds(pFollowedWindow, wr) && wr.left < wr.right && wr.top < wr.bottom &&
      wr != rcBase)
    SetRect(wr);
  LRectangle z = CalculateZoomedSelectionRectangle(iZoom, rcBase);
  LRectangle& o = rcOutput;
  if (o.left == o.right) o = z;
  int mx, my, buttons;
  if ((mode & LSELECTION_FOLLOW_MOUSE) && LX11GetMouse(mx, my, buttons)) {
    int zw = z.right - z.left, zh = z.bottom - z.top;
    rcWorking = {mx - zw / 2, my - zh / 2, mx + zw / 2, my + zh / 2};
    LRectangleForceInside(rcWorking, rcMonitor);
    int ww = rcWorking.right - rcWorking.left, wh = rcWorking.bottom - rcWorking.top;
    // The margin kept between pointer and edge. The division comes first, so a shorter side of 240
    // gives 20 * 2 = 40, and one under 100 gives none.
    int d = 20 * (std::min(ww, wh) / 100);
    int dx = 0, dy = 0;
    if (mx < o.left || mx >= o.right || my < o.top || my >= o.bottom) {
      if (mx < o.left)
        dx = (mx - o.left) - d;
      else if (mx > o.right)
        dx = d + (mx - o.right);
      if (my < o.top)
        dy = (my - o.top) - d;
      else if (my > o.bottom)
        dy = d + (my - o.bottom);
    } else {
      // Pushes the edge until the pointer is d inside it: with a right edge at 580, d 40 and the
      // mouse at 560, dx is 40 - 20 = 20 and the edge moves to 600.
      if (mx - d < o.left)
        dx = (mx - o.left) - d;
      else if (o.right < mx + d)
        dx = d + (mx - o.right);
      if (my - d < o.top)
        dy = (my - o.top) - d;
      else if (o.bottom < my + d)
        dy = d + (my - o.bottom);
    }
    // Opposite edges move alike, so the size stays as placed.
    o = {o.left + dx, o.top + dy, o.right + dx, o.bottom + dy};
    LFollowMousePostRectProc post = gPostRect.load();
    if (post) post(pNotifyWindow, kLFollowMouseRectMessage, 0, new LRectangle(rcWorking));
  }
  // Runs without mouse following too, so a window partly off the monitor is also moved inside.
  if (rcMonitor.right > rcMonitor.left && rcMonitor.bottom > rcMonitor.top) LRectangleForceInside(o, rcMonitor);
  rcWorking = o;
  *rect = o;
}

// ---- the controller

LVideoSource LSimpleFollowMouseAndZoom::OpenSource(LVideoSource& screenSource, OpaqueWindowPtr* notifyWindow) {
  LLockGuard guard(lock);
  LSimpleFollowMouseImpl* follower = new LSimpleFollowMouseImpl(screenSource, notifyWindow, this);
  LVideoSource result(follower);
  // The controller is the callback's context and must outlive the screen source. The lock held
  // here keeps an update out until the stage is fully set up.
  LScreenCaptureDynamicTargetHelper::AddEventHandler_OnUpdate(screenSource, &OnScreenCaptureSourceUpdate, this);
  follower->mode = mode;
  follower->iZoom = iZoom;
  follower->rcOutput = {0, 0, 0, 0};
  follower->SetRect(rcSelection);
  pFollower = follower;
  return result;
}

void LSimpleFollowMouseAndZoom::SetMode(enSelectionMode m) {
  LLockGuard guard(lock);
  mode = m;
  if (pFollower) pFollower->mode = m;
}

void LSimpleFollowMouseAndZoom::SetZoom(int percent) {
  LLockGuard guard(lock);
  iZoom = percent;
  if (pFollower) {
    pFollower->iZoom = percent;
    // Updates shift the output but never resize it, so the new zoom takes hold only through a
    // fresh placement.
    pFollower->rcOutput = {0, 0, 0, 0};
  }
}

void LSimpleFollowMouseAndZoom::SetRect(LRectangle const& r) {
  LLockGuard guard(lock);
  rcSelection = r;
  // The rectangle is kept even without a stage; OpenSource applies it to the next one.
  if (pFollower) pFollower->SetRect(r);
}

void LSimpleFollowMouseAndZoom::SetWindow(OpaqueWindowPtr* window) {
  LLockGuard guard(lock);
  pWindow = window;
  if (pFollower) pFollower->SetWindow(window);
}

void LSimpleFollowMouseAndZoom::SlideTo(int x, int y) {
  LLockGuard guard(lock);
  if (pFollower) rcSelection = pFollower->SlideTo(x, y);
}

// Only forgets the stage, without deleting it; later updates leave the source's rectangle alone.
void LSimpleFollowMouseAndZoom::CloseSource() {
  LLockGuard guard(lock);
  pFollower = nullptr;
}

// Centres a w by h rectangle on r without clamping: 640x480 on 100,100,300,200 gives
// -120,-90,520,390.
LRectangle LSimpleFollowMouseAndZoom::GetOriginalSizedRect(LRectangle const& r, int w, int h) {
  int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
  return LRectangle{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

void LSimpleFollowMouseAndZoom::OnScreenCaptureSourceUpdate(LRectangle* rect, void* context) {
  if (!context) return;
  LSimpleFollowMouseAndZoom* self = static_cast<LSimpleFollowMouseAndZoom*>(context);
  LLockGuard guard(self->lock);
  if (self->pFollower) self->pFollower->OnScreenCaptureSourceUpdate(rect);
}
