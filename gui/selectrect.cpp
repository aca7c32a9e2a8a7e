/*
 * Lets the user drag a rectangle over a still picture of the primary monitor. InitDialog captures
 * the screen, lays a hint over it, gives it to the picture control and goes full screen. The
 * control turns press, moves and release into two corner points, and the release passes them to
 * Select, which writes the result and closes. DestroyDialog then leaves full screen and enlarges a
 * result that is too small. rResult refers to the caller's rectangle, so these writes reach it
 * directly.
 */
#include "gui/selectrect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/gen/process.h"
#include "gui/alert.h"
#include "gui/paintsurface.h"
#include "gui/qt/events.h"
#include "gui/webpages.h"
#include "image/image.h"
#include "image/overlay.h"
#include "video/screencapture.h"

char const* const kLSelectionNeedsX11 =
    "Window and rectangle selection need an X11 session.";

namespace {

constexpr int kPictureResource = 379;
constexpr int kCursorResource = 367;
constexpr int kMinimumSide = 24;
const LGuiColorRef kRed(0xff00, 0, 0);

}  // namespace

// ---- the picture control

SelectRectOnScreenBitmap::~SelectRectOnScreenBitmap() {
  // The handler holds this object's address as its user data and must not outlive it.
  if (hMouseHandler) LQtRemoveEventHandler(hMouseHandler);
}

bool SelectRectOnScreenBitmap::InitBitmap(LWindow& window, int id) {
  if (!Init(window, id)) return false;
  static const LQtEventTypeSpec kTypes[] = {{kEventClassMouse, kEventMouseDown},
                                            {kEventClassMouse, kEventMouseUp},
                                            {kEventClassMouse, kEventMouseMoved},
                                            {kEventClassMouse, kEventMouseDragged}};
  // The 4 is the number of entries in kTypes; the two must change together.
  hMouseHandler = LQtInstallEventHandler(LQtGetControlEventTarget(hControl), MouseProc, 4, kTypes, this);
  return hMouseHandler != nullptr;
}

bool SelectRectOnScreenBitmap::MouseProc(LQtEvent& e, void* user) {
  auto* self = static_cast<SelectRectOnScreenBitmap*>(user);
  LQtPoint p;
  uint16_t button = 0;
  e.Get(kEventParamMouseLocation, p);
  e.Get(kEventParamMouseButton, button);
  switch (e.GetKind()) {
    case kEventMouseDown:
      // Other buttons start nothing, yet their events still count as handled.
      if (button == 1) self->EvLButtonDown(p.x, p.y);
      return true;
    case kEventMouseUp:
      if (button == 1) self->EvLButtonUp(p.x, p.y);
      return true;
    case kEventMouseMoved:
    case kEventMouseDragged:
      self->EvMouseMove(p.x, p.y);
      return true;
    default:
      return false;
  }
}

void SelectRectOnScreenBitmap::SetPicture(LImageBuffer const& source, int scale) {
  // At least 1, because Paint divides by it.
  iScale = std::max(scale, 1);
  // The control keeps its own copy, as the source in InitDialog is a local that goes when that
  // function returns.
  picture.AllocateNewBuffer(source.imf);
  if (picture.IsValid()) LImageBufferCopy(picture, source);
  image.SetFromImageBuffer(picture, true);
  Update();
}

void SelectRectOnScreenBitmap::Paint(LPaintContext& ctx) {
  // The picture is in device pixels and the window is not: a picture 3840 wide at scale 2 is drawn
  // 1920 wide.
  if (!image.IsEmpty())
    image.Draw(ctx.painter, 0, 0, picture.imf.iWidth / iScale, picture.imf.iHeight / iScale);
  SetPenColor(ctx, kRed);
  // Four lines from two opposite corners, which works whichever way the drag goes.
  DrawLine(ctx, ptStart.x, ptStart.y, ptCurrent.x, ptStart.y);
  DrawLine(ctx, ptCurrent.x, ptStart.y, ptCurrent.x, ptCurrent.y);
  DrawLine(ctx, ptCurrent.x, ptCurrent.y, ptStart.x, ptCurrent.y);
  DrawLine(ctx, ptStart.x, ptCurrent.y, ptStart.x, ptStart.y);
  char text[32];
  GetSizeText(text, sizeof text);
  ctx.SetTextColor(kRed);
  DrawText(ctx, text, iWidth - 100, 16, 86, 20, 2, 0, 0, 0);
}

void SelectRectOnScreenBitmap::GetSizeText(char* out, size_t size) const {
  snprintf(out, size, "%dx%d", abs(ptCurrent.x - ptStart.x), abs(ptCurrent.y - ptStart.y));
}

void SelectRectOnScreenBitmap::EvLButtonDown(int x, int y) {
  if (pDialog) pDialog->cursor.SetResource(kCursorResource);
  // Both corners start at the press, so a plain click gives an empty rectangle, which
  // DestroyDialog later enlarges.
  ptStart = ptCurrent = LPoint{x, y};
  // The view holding the press gets the moves and the release until it ends.
  bDragging = true;
  Update();
}

void SelectRectOnScreenBitmap::EvMouseMove(int x, int y) {
  if (!bDragging) return;
  ptCurrent = LPoint{x, y};
  Update();
}

void SelectRectOnScreenBitmap::EvLButtonUp(int x, int y) {
  // A release without a press on this control must not reach Select, which would close the dialog.
  if (!bDragging) return;
  ptCurrent = LPoint{x, y};
  bDragging = false;
  if (pDialog) pDialog->Select(ptStart, ptCurrent);
}

// ---- the dialog

void SelectRectOnScreen::InitDialog() {
  _AddUserPane(kBitmapId, 0, 0, 100, 100);
  bitmap.pDialog = this;
  bitmap.InitBitmap(*this, kBitmapId);

  // The screenshot is taken while the window is still hidden.
  LRectangle monitor{0, 0, 0, 0};
  LMonitorInfo::GetMonitorRect(0, monitor);
  ptOrigin = LPoint{monitor.left, monitor.top};
  const int scale = std::max(1, GetBackingScaleFactor(GetParentHandle()));
  LImageFormat imf = LMonitorInfo::GetMonitorImageFormat(0);
  // The capture is in device pixels: 1920x1080 at scale 2 becomes 3840x2160. The bytes of a row
  // grow with the width only, so they are multiplied once.
  imf.iWidth *= scale;
  imf.iHeight *= scale;
  imf.nWidthBytes *= static_cast<uint32_t>(scale);
  LImageBuffer shot;
  // Without a usable format or a capture the picture stays empty, but the dialog still opens and
  // the drag still works.
  if (imf.pf == PF_B8G8R8A8 && imf.iWidth > 0 && imf.iHeight > 0) {
    shot.AllocateNewBuffer(imf);
    if (shot.IsValid() && LScreenCapture::CaptureScreenshot(0, monitor, shot)) {
      LImageBuffer hint;
      // The hint is optional; the overlay reads and writes the same buffer, so it is drawn into
      // the screenshot itself.
      if (LImage::LoadResource(hint, kPictureResource, LImage::PNG)) {
        LImgProOverlay overlay(hint);
        overlay.iHorizontalAlign = 1;
        overlay.iVerticalAlign = 1;
        LProcessInterfaceVoid pi;
        overlay.ProcessImage(shot, shot, pi);
      }
      bitmap.SetPicture(shot, scale);
    }
  }

  fullscreen.pWindow = this;
  fullscreen.Enter();
  int w = 0, h = 0;
  GetClientSize(w, h);
  // When the window reports no client size yet, the monitor's size is used so that the control
  // still covers it.
  if (w <= 0 || h <= 0) {
    w = monitor.right - monitor.left;
    h = monitor.bottom - monitor.top;
  }
  MoveControlPixels(kBitmapId, 0, 0, w, h);
}

void SelectRectOnScreen::Select(LPoint const& a, LPoint const& b) {
  // Sorts the corners, then moves them to display coordinates. With the origin at 1920, 0, a drag
  // from 300, 200 to 100, 50 gives left 2020, top 50, right 2220, bottom 200.
  rResult = LRectangle{std::min(a.x, b.x) + ptOrigin.x, std::min(a.y, b.y) + ptOrigin.y,
                       std::max(a.x, b.x) + ptOrigin.x, std::max(a.y, b.y) + ptOrigin.y};
  Close(static_cast<int>(kLCommandOk));
}

void SelectRectOnScreen::DestroyDialog() {
  fullscreen.Exit();
  LGuiCursor::Restore();
  // Only a chosen rectangle is widened: after a cancel the caller's stays as it was.
  if (!bResultOk) return;
  // A narrow side becomes 24 wide around its old left edge: left 100, right 110 turns into 88 and
  // 112. right is set first because it is computed from the old left. The height is treated alike.
  if (rResult.right - rResult.left < kMinimumSide) {
    rResult.right = rResult.left + kMinimumSide / 2;
    rResult.left -= kMinimumSide / 2;
  }
  if (rResult.bottom - rResult.top < kMinimumSide) {
    rResult.bottom = rResult.top + kMinimumSide / 2;
    rResult.top -= kMinimumSide / 2;
  }
}

bool OpenSelectRectangleOnScreenDialog(WindowRef parent, LRectangle& rect) {
  // Tested before the dialog exists, so rect is untouched on this path.
  if (!LScreenCapture::IsAvailable()) {
    LAlert::DisplayOkError(parent, kLSelectionNeedsX11, TAVIO_PRODUCT_NAME);
    return false;
  }
  SelectRectOnScreen dialog(rect);
  return dialog.OpenBlankNonResizable(parent, 200, 200);
}
