/*
 * Shows a small bubble with a title and a text, either at a point or pointing at a control.
 * LWindow's methods forward to the bubble of the window's host object, so a new tip replaces the
 * host's previous one. Show stores the strings and _Show measures them, picks a place and displays
 * the result. For a control, _PlaceClear looks for a spot that covers no other control, first in
 * the window and then on the screen; _PlaceAtControl is the fallback and itself falls back to
 * _Place.
 */
#include "gui/bubbletip.h"

#include <algorithm>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "gui/qt/bubble.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

// Null becomes an empty string, and longer texts are cut to fit the 260 bytes with their
// terminator.
void Copy(char (&out)[260], char const* text) { LStringCopyCut(out, text ? text : "", sizeof out); }

}  // namespace

LMacBubbleTip::~LMacBubbleTip() { LQtBubbleDestroy(window); }

FontRef LMacBubbleTip::Font() {
  // Created at the first use and then kept, so measuring and drawing share one font.
  if (!font.style) font.CreateFont(13, false, false, false, false, LQtRGBA{0, 0, 0, 1});
  return font.style;
}

void LMacBubbleTip::_Size(char const* title, char const* text, int& bw, int& bh, int& titleH) {
  int32_t wt = 0, ht = 0, wx = 0, hx = 0;
  LQtBubbleMeasureText(Font(), title, wt, ht);
  LQtBubbleMeasureText(Font(), text, wx, hx);
  const bool hasTitle = title && *title, hasText = text && *text;
  bw = std::max(wt, wx) + 8;
  // A margin of 8 in all, plus 4 between title and text when both are there. A title of 60 x 16
  // over a text of 100 x 16 gives 108 x 44.
  bh = hasTitle && hasText ? ht + hx + 12 : hasTitle ? ht + 8 : hasText ? hx + 8 : 8;
  titleH = ht;
}

LQtRect LMacBubbleTip::_Place(const LQtRect& screen, bool atControl, int cx, int cy, int cw, int ch, int bw,
                              int bh) {
  int x = cx, y = cy;
  if (atControl) {
    const int right = screen.x + screen.w, bottom = screen.y + screen.h;
    // With a control at x 100, 80 wide, and a bubble of 120, left is -20; on a screen starting at
    // 0 that does not fit, so the bubble goes to 180, the control's right edge.
    const int left = cx - bw;
    // Left of the control when that stays on the screen, else right of it.
    x = left >= screen.x && cy >= screen.y && cx <= right && cy + bh <= bottom ? left : cx + cw;
    y = cy + (ch - bh) / 2;
  }
  // Moved, then shrunk, to lie inside the screen.
  const int w = std::min(bw, screen.w), h = std::min(bh, screen.h);
  // The size is cut to the screen first, because std::clamp needs an upper bound that is not below
  // the lower one.
  x = std::clamp(x, screen.x, screen.x + screen.w - w);
  y = std::clamp(y, screen.y, screen.y + screen.h - h);
  return LQtRect{x, y, w, h};
}

namespace {

bool Inside(const LQtRect& r, const LQtRect& area) {
  // Touching the area's edge still counts as inside.
  return r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h;
}

LQtRect Intersect(const LQtRect& a, const LQtRect& b) {
  const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int r = std::min(a.x + a.w, b.x + b.w), bottom = std::min(a.y + a.h, b.y + b.h);
  // Rectangles that do not overlap give a size of 0, and then no bubble passes Inside.
  return LQtRect{x, y, std::max(0, r - x), std::max(0, bottom - y)};
}

}  // namespace

// Tries left, right, below and above the control, and takes the first that fits the visible part
// of the window. The bounds include the strip for the pointer, and the pointer's position is
// counted from the bubble's top or left edge.
LMacBubbleTip::Placed LMacBubbleTip::_PlaceAtControl(const LQtRect& screen, const LQtRect& window, int cx, int cy,
                                                     int cw, int ch, int bw, int bh) {
  const int p = kLQtBubblePointerSize;
  const LQtRect area = Intersect(screen, window);
  const int midX = cx + cw / 2, midY = cy + ch / 2;
  // Slid along the control's side to stay in the area; the pointer keeps to the control.
  auto slide = [](int at, int size, int from, int room) {
    // A bubble larger than the room is left where it is; Inside rejects it afterwards.
    return room >= size ? std::clamp(at, from, from + room - size) : at;
  };
  const int sideY = slide(cy + (ch - bh) / 2, bh, area.y, area.h);
  const int underX = slide(cx, bw, area.x, area.w);
  // Below and above, the pointer aims at the control's middle but at most 24 pixels in from its
  // left edge. For a control at 100 that is 115 when it is 30 wide, and 124 when it is 200 wide.
  const Placed tries[] = {
      {LQtRect{cx - bw - p, sideY, bw + p, bh}, kLQtBubblePointerRight, midY - sideY},
      {LQtRect{cx + cw, sideY, bw + p, bh}, kLQtBubblePointerLeft, midY - sideY},
      {LQtRect{underX, cy + ch, bw, bh + p}, kLQtBubblePointerTop, std::min(midX, cx + 24) - underX},
      {LQtRect{underX, cy - bh - p, bw, bh + p}, kLQtBubblePointerBottom, std::min(midX, cx + 24) - underX},
  };
  for (const Placed& t : tries)
    if (Inside(t.bounds, area)) return t;
  // The body where the screen rule puts it, the pointer on the side facing the control.
  const LQtRect body = _Place(screen, true, cx, cy, cw, ch, bw + p, bh);
  // A body that starts at or past the control's middle counts as lying to its right, so its
  // pointer goes on the left side.
  const bool right = body.x >= cx + cw / 2;
  return Placed{body, right ? kLQtBubblePointerLeft : kLQtBubblePointerRight, midY - body.y};
}

namespace {

// Rectangles that only share an edge do not meet, so a bubble may lie flush against a control.
bool Meets(const LQtRect& a, const LQtRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Where along a side of length room the pointer's tip is drawn when asked for at.
int TipAt(int at, int room) {
  const int half = kLQtBubblePointerSize;
  // The tip keeps two pointer sizes away from both corners. With a pointer size of 8 and a side of
  // 100, a request for 5 gives 16; a side shorter than 32 puts the tip in its middle.
  return room < 4 * half ? room / 2 : std::clamp(at, 2 * half, room - 2 * half);
}

}  // namespace

// Goes through the sizes in order, for each the sides left, right, below and above, and for each
// side the shifts along it. The first hit wins, so an earlier size beats a closer position. out
// and sizeIndex are written only on success.
bool LMacBubbleTip::_PlaceClear(const LQtRect& window, int cx, int cy, int cw, int ch, const Size* sizes,
                                int sizeCount, const LQtRect* keep, int keepCount, Placed& out, int& sizeIndex) {
  const int p = kLQtBubblePointerSize;
  const int midX = cx + cw / 2, midY = cy + ch / 2, wantX = std::min(midX, cx + 24);
  auto clear = [&](const LQtRect& r) {
    // Tests the whole bounds with the pointer strip, against the area and every rectangle to keep
    // free.
    if (!Inside(r, window)) return false;
    for (int i = 0; i < keepCount; ++i)
      if (Meets(r, keep[i])) return false;
    return true;
  };
  for (int s = 0; s < sizeCount; ++s) {
    const int bw = sizes[s].bw, bh = sizes[s].bh;
    for (int side = 0; side < 4; ++side) {
      const bool vertical = side < 2;
      const int start = vertical ? cy + (ch - bh) / 2 : cx;
      const int range = vertical ? bh + ch : bw + cw;
      for (int step = 0; step <= 2 * range; ++step) {
        // Moves outwards from the centred or left-aligned start, alternating sides: steps 0, 1, 2,
        // 3 give shifts 0, +1, -1, +2, up to range either way.
        const int along = start + (step % 2 ? (step + 1) / 2 : -(step / 2));
        Placed t{};
        int tip = 0;
        if (vertical) {
          t.bounds = side == 0 ? LQtRect{cx - bw - p, along, bw + p, bh} : LQtRect{cx + cw, along, bw + p, bh};
          t.pointer = side == 0 ? kLQtBubblePointerRight : kLQtBubblePointerLeft;
          t.pointerAt = midY - along;
          // Uses the place where the tip is really drawn, after TipAt has moved it, since it must
          // still hit the control at least 2 pixels from its ends. A control less than 4 high
          // therefore gets no place at its left or right.
          tip = along + TipAt(t.pointerAt, bh);
          if (tip < cy + 2 || tip > cy + ch - 2) continue;
        } else {
          t.bounds = side == 2 ? LQtRect{along, cy + ch, bw, bh + p} : LQtRect{along, cy - bh - p, bw, bh + p};
          t.pointer = side == 2 ? kLQtBubblePointerTop : kLQtBubblePointerBottom;
          t.pointerAt = wantX - along;
          tip = along + TipAt(t.pointerAt, bw);
          if (tip < cx + 2 || tip > cx + cw - 2) continue;
        }
        if (!clear(t.bounds)) continue;
        out = t;
        sizeIndex = s;
        return true;
      }
    }
  }
  return false;
}

void LMacBubbleTip::_Show(LWindow& owner, bool atControl, int x, int y) {
  // The old bubble is hidden before the new place is worked out, so an early return below leaves
  // none on display.
  if (window)
    LQtBubbleHide(window);
  else
    window = LQtBubbleCreate();
  // The window itself is made, or made again when a compositor came or went, at the show.
  if (!window) return;
  int bw = 0, bh = 0, th = 0;
  _Size(szTitle, szText, bw, bh, th);
  LQtRect screen;
  LQtGetScreenRectOfWindow(owner.hwndDlg, screen);
  // At a point the bubble has no pointer and no control to avoid; it is only kept on the screen.
  if (!atControl) {
    LQtBubbleShow(window, _Place(screen, false, x, y, 0, 0, bw, bh), Font(), szTitle, szText, th,
                  kLQtBubblePointerNone, 0, owner.hwndDlg);
    return;
  }
  LQtRect r, content;
  // No bubble appears for a control whose bounds cannot be had.
  if (!LQtGetBubbleTargetBounds(control, r)) return;
  x = r.x;
  y = r.y;
  if (!LQtGetWindowBounds(owner.hwndDlg, kWindowContentRgn, content)) content = screen;
  // First a place inside the window that hides none of its other controls,
  // the text also wrapped onto more lines; then such a place on the screen,
  // reaching out of the window; else the rule above.
  Size sizes[10] = {{bw, bh}};
  // The unwrapped size stays first and is therefore preferred. Up to nine wrapped ones follow,
  // which just fills the array of ten.
  int count = 1;
  int32_t wt = 0, ht = 0, wx = 0, hx = 0;
  LQtBubbleMeasureText(Font(), szTitle, wt, ht);
  LQtBubbleMeasureText(Font(), szText, wx, hx);
  // Wrap widths run from 90 down to 10 percent of the unwrapped text: 200 gives 180, 160 and so on
  // to 20. An empty width skips the loop.
  for (int k = 9; k >= 1 && wx > 0; --k) {
    int32_t w2 = 0, h2 = 0;
    LQtBubbleMeasureTextWrapped(Font(), szText, wx * k / 10, w2, h2);
    // The same margins as in _Size; the two must be changed together or the bubble will not fit
    // its text.
    const Size s{std::max(wt, w2) + 8, szTitle[0] ? ht + h2 + 12 : h2 + 8};
    // A narrower limit often wraps the same way, and searching an identical size again would find
    // nothing new.
    if (s.bw != sizes[count - 1].bw || s.bh != sizes[count - 1].bh) sizes[count++] = s;
  }
  LQtRect keep[256];
  // The count is capped so that the search stays within keep, whatever number is returned.
  const int keepCount = std::min<int>(LQtGetBubbleKeepClear(owner.hwndDlg, control, keep, 256), 256);
  const LQtRect area = Intersect(screen, content);
  Placed placed{};
  int used = 0;
  if (!_PlaceClear(area, x, y, r.w, r.h, sizes, count, keep, keepCount, placed, used) &&
      !_PlaceClear(screen, x, y, r.w, r.h, sizes, count, keep, keepCount, placed, used))
    placed = _PlaceAtControl(screen, content, x, y, r.w, r.h, bw, bh);
  LQtBubbleShow(window, placed.bounds, Font(), szTitle, szText, th, placed.pointer, placed.pointerAt, owner.hwndDlg,
                control);
}

void LMacBubbleTip::Show(LWindow& owner, ControlRef c, char const* title, char const* text) {
  Copy(szTitle, title);
  Copy(szText, text);
  // Must be set before _Show, which takes the target's bounds from it.
  control = c;
  _Show(owner, true, 0, 0);
}

void LMacBubbleTip::Show(LWindow& owner, int x, int y, char const* title, char const* text) {
  Copy(szTitle, title);
  Copy(szText, text);
  _Show(owner, false, x, y);
}

void LMacBubbleTip::Move(LWindow& owner, int x, int y) {
  Hide();
  // Shows the stored title and text again at the new point, and does so even if the bubble was
  // hidden.
  _Show(owner, false, x, y);
}

// Changes only the stored text. Nothing is measured or drawn here; the next Move uses it, while
// Show brings its own text.
void LMacBubbleTip::SetText(char const* text) { Copy(szText, text); }

void LMacBubbleTip::Hide() { LQtBubbleHide(window); }

bool LMacBubbleTip::IsVisible() const { return LQtBubbleIsVisible(window); }

// ---- the window's operations

namespace {

// The bubble of the window's own object: an embedded panel, or a page that
// lives in another's window, shows its host's.
LWindow& BubbleOwner(LWindow& w) {
  // Without an object bound to the window, the caller's own bubble is used.
  if (LWindow* host = LWindow::GetThisProperty(w.hwndDlg)) return *host;
  return w;
}

}  // namespace

// The control and the number are ignored; only the point, the text and the title count.
void LWindow::BubbleTipRun(ControlRef, char const* text, int x, int y, int, char const* title) {
  LWindow& o = BubbleOwner(*this);
  o.bubbleTip.Show(o, x, y, title, text);
}

void LWindow::_BubbleTipRun(ControlRef control, char const* text, int, char const* title) {
  LWindow& o = BubbleOwner(*this);
  o.bubbleTip.Show(o, control, title, text);
}

void LWindow::BubbleTipRun(int id, char const* text, int kind, char const* title) {
  // An id with no control shows nothing.
  if (ControlRef c = FindControlHandle(id)) _BubbleTipRun(c, text, kind, title);
}

void LWindow::BubbleTipMove(int x, int y) {
  LWindow& o = BubbleOwner(*this);
  o.bubbleTip.Move(o, x, y);
}

void LWindow::BubbleTipSetText(char const* text) { BubbleOwner(*this).bubbleTip.SetText(text); }

void LWindow::BubbleTipHide() { BubbleOwner(*this).bubbleTip.Hide(); }

bool LWindow::BubbleTipHasActiveBubble() { return BubbleOwner(*this).bubbleTip.IsVisible(); }

void LWindow::PopupControlDataInvalid(int id, char const* text, char const* title) {
  // The focus goes to the faulty field first, then the bubble points at it. The 2 passed on as
  // kind has no effect, since _BubbleTipRun ignores that argument.
  SetFocus(id);
  BubbleTipRun(id, text, 2, title);
}

// The null title is stored as an empty one, so the bubble is only as high as its text needs.
void LWindow::PopupControlDataInvalid(int id, char const* text) { PopupControlDataInvalid(id, text, nullptr); }
