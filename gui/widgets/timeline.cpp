#include "gui/widgets/timeline.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/iconids.h"
#include "gui/menu.h"
#include "gui/paintsurface.h"
#include "gui/window.h"

namespace {

constexpr int kDragCursor = 10;
constexpr int kMinView = 9;

int64_t RoundHalfAway(double v) { return static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void LVideoPositionToText(int ms, char* out, bool withMs) {
  // 64-bit so that the most negative value turns positive.
  int64_t v = ms;
  const char* sign = "";
  if (v < 0) {
    sign = "-";
    v = -v;
  }
  const long hours = static_cast<long>(v / 3600000);
  const long minutes = static_cast<long>(v / 60000 % 60);
  const int seconds = static_cast<int>(v / 1000 % 60);
  const int millis = static_cast<int>(v % 1000);
  if (withMs)
    snprintf(out, 32, "%s%ld:%.2ld:%.2d.%.3d", sign, hours, minutes, seconds, millis);
  else
    snprintf(out, 32, "%s%ld:%.2ld:%.2d.%.1d", sign, hours, minutes, seconds, millis / 100);
}

// ---- LVideoTimeLineControl

LVideoTimeLineControl::LVideoTimeLineControl(bool noKnob)
    : bKnobShown(!noKnob), iMajorTick(noKnob ? 3 : 6), iMinorTick(noKnob ? 1 : 3) {}

LVideoTimeLineControl::~LVideoTimeLineControl() { bookmarks.Clear(); }

bool LVideoTimeLineControl::Init(LWindow& parent, int id) {
  const bool ok = LPaintControl::Init(parent, id);
  if (ok) MouseCaptureInit(parent, id);
  iRange = iWidth - 1;
  return ok;
}

void LVideoTimeLineControl::EvSize() { iRange = iWidth - 1; }

void LVideoTimeLineControl::RecomputeViewLength() {
  const int minimum = iEnd < 10 ? iEnd : kMinView;
  iViewLength = iViewEnd - iViewStart > minimum ? iViewEnd - iViewStart : minimum;
}

void LVideoTimeLineControl::SetEnd(int end) {
  iEnd = end > 0 ? end : 0;
  bool changed = false;
  if (iViewStart > iEnd) {
    iViewStart = iEnd;
    changed = true;
  }
  if (iViewEnd > iEnd) {
    iViewEnd = iEnd;
    changed = true;
  }
  if (!changed) return;
  RecomputeViewLength();
  Update();
}

void LVideoTimeLineControl::SetViewRegion(int a, int b) {
  if (a > b) std::swap(a, b);
  if (a == iViewStart && b == iViewEnd) return;
  iViewStart = Clamp(a, 0, iEnd);
  iViewEnd = Clamp(b, 0, iEnd);
  RecomputeViewLength();
  Update();
}

void LVideoTimeLineControl::GetViewRegion(int& start, int& end) const {
  start = iViewStart;
  end = iViewEnd;
}

void LVideoTimeLineControl::SetPosition(int pos, bool scroll) {
  iPosition = Clamp(pos, 0, iEnd);
  if (!scroll || (iPosition >= iViewStart && iPosition <= iViewEnd)) {
    Update();
    return;
  }
  const int length = iViewLength;
  int a, b;
  if (iPosition < iViewStart) {
    a = bMinimalScroll ? (iPosition > 0 ? iPosition : 0) : (iPosition - length > 0 ? iPosition - length : 0);
    b = a + length;
  } else {
    const int64_t far = bMinimalScroll ? iPosition : static_cast<int64_t>(iPosition) + length;
    b = static_cast<int>(far < iEnd ? far : iEnd);
    a = b - length;
  }
  SetViewRegion(a, b);
  pNotify->tlnScrolled(uId);
}

void LVideoTimeLineControl::SetTimeDisplayMode(TimeDisplayModeType mode) {
  displayMode = mode;
  Update();
  pNotify->tlnTimeDisplayModeChanged(mode);
}

int LVideoTimeLineControl::GetPixelFromPosition(int pos) const {
  if (iViewLength < 1) return 0;
  return static_cast<int>(RoundHalfAway(static_cast<double>(static_cast<int64_t>(pos) - iViewStart) * iRange /
                                        iViewLength));
}

double LVideoTimeLineControl::GetPixelFromPositionDouble(int pos) const {
  if (iViewLength < 1) return 0;
  return static_cast<double>(iWidth) * (static_cast<double>(pos) - iViewStart) / iViewLength;
}

int LVideoTimeLineControl::GetPositionFromPixel(int x) const {
  if (iRange <= 0) return iViewStart;
  return static_cast<int>(iViewStart + RoundHalfAway(static_cast<double>(x) * iViewLength / iRange));
}

void LVideoTimeLineControl::GetIntervals(int& major, int& minor) const {
  static const struct {
    int64_t below;
    int major, minor;
  } kTable[] = {{20, 1, 1},
                {200, 10, 1},
                {2000, 100, 10},
                {20000, 1000, 100},
                {200000, 10000, 1000},
                {1200000, 60000, 10000},
                {7200000, 600000, 60000},
                {43200000, 3600000, 600000},
                {86400000, 21600000, 3600000},
                {172800000, 43200000, 21600000}};
  for (auto const& row : kTable) {
    if (iViewLength < row.below) {
      major = row.major;
      minor = row.minor;
      return;
    }
  }
  major = 86400000;
  minor = 43200000;
}

void LVideoTimeLineControl::Paint(LPaintContext& ctx) {
  const int W = iWidth, Ht = iHeight, H = GetTimeLinePartHeight();
  LPaintSurface::FillRect(ctx, LGuiColorRef(0xFFFF, 0xFFFF, 0xFFFF), 0, 0, W, Ht);
  LPaintSurface::SetPenColor(ctx, LGuiColorRef(0x9A00, 0x9A00, 0x9A00));
  LPaintSurface::DrawRectangle(ctx, 0, 0, W - 1, Ht - 1);
  if (Ht - H - 1 > 1)
    LPaintSurface::FillRectGradientVertical(ctx, LGuiColorRef(colBandTop), LGuiColorRef(colBandBottom), 1, H, W - 1,
                                            Ht - H - 1);
  int major = 0, minor = 0;
  GetIntervals(major, minor);
  if (iRange > 0 && iViewEnd > iViewStart && major > 0) {
    const int spacing = static_cast<int>(static_cast<double>(minor) * iRange / iViewLength + 0.5);
    LGuiFont labelFont(H > 1 ? H : 1, false, false, false, "", false);
    ctx.SetFont(labelFont);
    ctx.SetTextColor(LGuiColorRef(0, 0, 0));
    LPaintSurface::SetPenColor(ctx, LGuiColorRef(0x9400, 0x9400, 0x9400));
    int lastRight = -1000000;
    int64_t t = (static_cast<int64_t>(iViewStart) + minor - 1) / minor * minor;
    for (; t <= iViewEnd; t += minor) {
      const int x = static_cast<int>(GetPixelFromPositionDouble(static_cast<int>(t)));
      if (t % major == 0) {
        LPaintSurface::DrawLine(ctx, x, H - iMajorTick, x, H + iMajorTick);
        char text[32];
        LVideoPositionToText(static_cast<int>(t), text, bMsInLabels);
        if (iLabelWidth <= 0) {
          int w = 0, h = 0;
          LPaintSurface::_MeasureText(ctx, text, 0, w, h);
          iLabelWidth = w > 0 ? w : 1;
        }
        const int left = Clamp(x - iLabelWidth / 2, 0, W - iLabelWidth > 0 ? W - iLabelWidth : 0);
        if (left - lastRight >= 10) {
          LPaintSurface::DrawText(ctx, text, left, 0, iLabelWidth, H, 0, 0, 0, 0);
          lastRight = left + iLabelWidth;
        }
      } else if (spacing > 5) {
        LPaintSurface::DrawLine(ctx, x, H - iMinorTick, x, H + iMinorTick);
      }
    }
  }
  const int x = GetPixelFromPosition(iPosition);
  if (x >= 0 && x <= iRange) {
    LPaintSurface::SetPenColor(ctx, LGuiColorRef(colCursor));
    LPaintSurface::DrawLine(ctx, x, 0, x, Ht);
    if (bKnobShown) {
      static LGuiIcon knob(kIconKnob);
      knob.Draw(ctx.painter, x - 5, Ht - 10, 11, 10);
      rcKnob = LRectangle{x - 5, Ht - 10, x + 6, Ht};
    }
  }
}

bool LVideoTimeLineControl::NearCursor(int x, int y) const {
  if (bKnobShown && x >= rcKnob.left && x < rcKnob.right && y >= rcKnob.top && y < rcKnob.bottom) return true;
  const int cx = GetPixelFromPosition(iPosition);
  return x >= cx - 2 && x <= cx + 2;
}

void LVideoTimeLineControl::ShowTip(int x, char const* text) {
  if (!pParent) return;
  if (!bTipShown) {
    pParent->BubbleTipRun(hControl, text, x, iHeight, 0, "");
    bTipShown = true;
  } else {
    if (strcmp(szTip, text) != 0) pParent->BubbleTipSetText(text);
    if (x != iTipX) pParent->BubbleTipMove(x, iHeight);
  }
  snprintf(szTip, sizeof szTip, "%s", text);
  iTipX = x;
}

void LVideoTimeLineControl::HideTip() {
  if (bTipShown && pParent) pParent->BubbleTipHide();
  bTipShown = false;
  szTip[0] = 0;
}

void LVideoTimeLineControl::EvLButtonDown(int x, int y) {
  if (iRange <= 0) return;
  if (pParent && hControl) pParent->_SetFocus(hControl);
  if (NearCursor(x, y)) {
    LGuiCursor::SetCursor(kDragCursor);
    bDragging = true;
    SetCapture();
    return;
  }
  const int p = GetPositionFromPixel(x);
  if (!bDragging) pNotify->tlnCursorDrag();
  if (iFlags & kFlagClickMoves) {
    SetPosition(p, true);
    pNotify->tlnPositionChanged(uId);
  }
  bDragging = true;
  SetCapture();
}

void LVideoTimeLineControl::EvMouseMove(int x, int y) {
  if (iRange <= 0) return;
  if (IsCaptured() && bDragging) {
    LGuiCursor::SetCursor(kDragCursor);
    const int p = Clamp(GetPositionFromPixel(x), 0, iEnd);
    if ((iFlags & kFlagClickMoves) && p != iPosition) {
      SetPosition(p, true);
      pNotify->tlnPositionChanged(uId);
      UpdateNow();
    }
    char text[32];
    LVideoPositionToText(p, text, bMsInLabels);
    ShowTip(x + 11, text);
    return;
  }
  if (NearCursor(x, y)) LGuiCursor::SetCursor(kDragCursor);
  if (!szTip[0]) HideTip();
}

void LVideoTimeLineControl::EvLButtonUp(int, int) {
  ReleaseCapture();
  if (bDragging) pNotify->tlnCursorDrop();
  bDragging = false;
  HideTip();
}

void LVideoTimeLineControl::EvMouseOut() {
  if (bDragging) pNotify->tlnCursorDrop();
  bDragging = false;
  HideTip();
  ReleaseCapture();
}

void LVideoTimeLineControl::EvMouseIn() {
  if (!pParent || !hControl) return;
  // A text field keeps its focus.
  if (!pParent->IsEditControlFocus()) pParent->_SetFocus(hControl);
}

bool LVideoTimeLineControl::ZoomAbout(int anchor, int steps) {
  if (iRange < 1 || anchor < iViewStart || anchor > iViewEnd) return false;
  const double factor = 1.0 + static_cast<double>(-steps) * 150.0 / iRange;
  auto distance = [](double d) -> int64_t {
    if (d < 0) return 0;
    if (d > 2147483647.0) return 2147483647;
    return RoundHalfAway(d);
  };
  int64_t start = anchor - distance((anchor - static_cast<double>(iViewStart)) * factor);
  int64_t end = anchor + distance((static_cast<double>(iViewEnd) - anchor) * factor);
  if (start < 0) start = 0;
  if (end > 2147483647) end = 2147483647;
  if (end < start) return false;
  if (end - start < kMinView) {
    if (iViewLength <= kMinView) return false;
    start = anchor - 5;
    end = anchor + 4;
  }
  if (start == iViewStart && end == iViewEnd) return false;
  SetViewRegion(static_cast<int>(start), static_cast<int>(end));
  pNotify->tlnViewRegionChanged(uId);
  return true;
}

void LVideoTimeLineControl::EvMouseWheel(int x, int y, int delta) {
  if (iEnd <= kMinView || !(iFlags & kFlagZoom) || iRange < 1 || !pParent) return;
  int pw = 0, ph = 0;
  pParent->GetClientSize(pw, ph);
  int cx = 0, cy = 0;
  GetPositionRealWindowPixels(cx, cy);
  // Within the parent window: y from the control, x from its left edge.
  if (y < -cy || y > ph - cy || x + cx < 0 || x + cx > pw) return;
  const int d = Clamp(delta, -256, 256) / 120;
  ZoomAbout(GetPositionFromPixel(x), d);
}

void LVideoTimeLineControl::EvMouseHWheel(int x, int y, int delta) {
  if (!pParent) return;
  int pw = 0, ph = 0;
  pParent->GetClientSize(pw, ph);
  int cx = 0, cy = 0;
  GetPositionRealWindowPixels(cx, cy);
  if (y < -cy || y > ph - cy || x + cx < 0 || x + cx > pw) return;
  ScrollHorizontal(delta);
}

void LVideoTimeLineControl::ScrollHorizontal(int delta) {
  const int64_t length = static_cast<int64_t>(iViewEnd) - iViewStart;
  // 64-bit: a long view times the delta would overflow 32 bits.
  const int64_t shift = length * delta / 120;
  int64_t start = iViewStart + shift, end = iViewEnd + shift;
  if (start < 0) {
    start = 0;
    end = length;
  } else if (end > iEnd) {
    end = iEnd;
    start = iEnd - length;
  }
  SetViewRegion(static_cast<int>(start), static_cast<int>(end));
  pNotify->tlnViewRegionChanged(uId);
}

void LVideoTimeLineControl::Zoom(int command) {
  if (command == kCmdZoomFull) {
    SetViewRegion(0, iEnd);
    pNotify->tlnViewRegionChanged(uId);
  } else if (command == kCmdZoomIn || command == kCmdZoomOut) {
    ZoomAbout(Clamp(iPosition, iViewStart, iViewEnd), command == kCmdZoomIn ? 1 : -1);
  }
}

void LVideoTimeLineControl::EvRButtonUp(int, int) {
  if (!(iFlags & kFlagZoom) || !pParent) return;
  LPopupMenu menu;
  menu.AppendMenuItem(kCmdZoomIn, "Zoom In");
  menu.AppendMenuItem(kCmdZoomOut, "Zoom Out");
  menu.AppendMenuItem(kCmdZoomFull, "Zoom Full");
  const bool whole = iViewStart <= 0 && iViewEnd >= iEnd;
  menu.EnableMenuItem(kCmdZoomIn, iViewLength > kMinView);
  menu.EnableMenuItem(kCmdZoomOut, !whole);
  menu.EnableMenuItem(kCmdZoomFull, !whole);
  pParent->DisplayPopupMenu(menu);
}

// ---- LVideoPositionControl

bool LVideoPositionControl::Init(LWindow& parent, int id, LVideoPositionControlNotify* notify) {
  pNotify = notify;
  iId = id;
  font = LGuiFont(14, false, false, false, "", false);
  const bool ok = LPaintControl::Init(parent, id);
  if (ok && notify) MouseCaptureInit(parent, id);
  return ok;
}

void LVideoPositionControl::Prepaint(LPaintContext& ctx) {
  if (bBackground) LPaintSurface::Clear(ctx, LGuiColorRef(colBackground));
  ctx.SetFont(font);
  const bool enabled = pParent && pParent->IsControlEnabled(iId);
  if (!enabled)
    ctx.SetTextColor(LGuiColorRef(0x8000, 0x8000, 0x8000));
  else if (bHover && pNotify)
    ctx.SetTextColor(LGuiColorRef::GetSysHighlightColor());
  else
    ctx.SetTextColor(LGuiColorRef::GetSysButtonTextColor());
  char text[32];
  LVideoPositionToText(iValue, text, bMs);
  LPaintSurface::DrawTextVertHorzCenter(ctx, text);
}

void LVideoPositionControl::EvMouseIn() {
  bHover = true;
  if (pNotify) Update();
}

void LVideoPositionControl::EvMouseOut() {
  bHover = false;
  if (pNotify) Update();
}

void LVideoPositionControl::EvLButtonDown(int, int) {
  if (pNotify) pNotify->vpcClicked(iId);
}
