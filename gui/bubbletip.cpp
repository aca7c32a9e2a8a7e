#include "gui/bubbletip.h"

#include <algorithm>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "gui/qt/bubble.h"
#include "gui/qt/view.h"
#include "gui/window.h"

namespace {

void Copy(char (&out)[260], char const* text) { LStringCopyCut(out, text ? text : "", sizeof out); }

}  // namespace

LMacBubbleTip::~LMacBubbleTip() { LQtBubbleDestroy(window); }

FontRef LMacBubbleTip::Font() {
  if (!font.style) font.CreateFont(13, false, false, false, false, LQtRGBA{0, 0, 0, 1});
  return font.style;
}

void LMacBubbleTip::_Size(char const* title, char const* text, int& bw, int& bh, int& titleH) {
  int32_t wt = 0, ht = 0, wx = 0, hx = 0;
  LQtBubbleMeasureText(Font(), title, wt, ht);
  LQtBubbleMeasureText(Font(), text, wx, hx);
  const bool hasTitle = title && *title, hasText = text && *text;
  bw = std::max(wt, wx) + 8;
  bh = hasTitle && hasText ? ht + hx + 12 : hasTitle ? ht + 8 : hasText ? hx + 8 : 8;
  titleH = ht;
}

LQtRect LMacBubbleTip::_Place(const LQtRect& screen, bool atControl, int cx, int cy, int cw, int ch, int bw,
                              int bh) {
  int x = cx, y = cy;
  if (atControl) {
    const int right = screen.x + screen.w, bottom = screen.y + screen.h;
    const int left = cx - bw;
    // Left of the control when that stays on the screen, else right of it.
    x = left >= screen.x && cy >= screen.y && cx <= right && cy + bh <= bottom ? left : cx + cw;
    y = cy + (ch - bh) / 2;
  }
  // Moved, then shrunk, to lie inside the screen.
  const int w = std::min(bw, screen.w), h = std::min(bh, screen.h);
  x = std::clamp(x, screen.x, screen.x + screen.w - w);
  y = std::clamp(y, screen.y, screen.y + screen.h - h);
  return LQtRect{x, y, w, h};
}

void LMacBubbleTip::_Show(LWindow& owner, bool atControl, int x, int y) {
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
  int cw = 0, ch = 0;
  if (atControl) {
    LQtRect r;
    if (!LQtGetControlScreenPosition(control, x, y) || !LQtGetControlFrame(control, r)) return;
    cw = r.w;
    ch = r.h;
  }
  LQtBubbleShow(window, _Place(screen, atControl, x, y, cw, ch, bw, bh), Font(), szTitle, szText, th);
}

void LMacBubbleTip::Show(LWindow& owner, ControlRef c, char const* title, char const* text) {
  Copy(szTitle, title);
  Copy(szText, text);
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
  _Show(owner, false, x, y);
}

void LMacBubbleTip::SetText(char const* text) { Copy(szText, text); }

void LMacBubbleTip::Hide() { LQtBubbleHide(window); }

bool LMacBubbleTip::IsVisible() const { return LQtBubbleIsVisible(window); }

// ---- the window's operations

namespace {

// The bubble of the window's own object: an embedded panel, or a page that
// lives in another's window, shows its host's.
LWindow& BubbleOwner(LWindow& w) {
  if (LWindow* host = LWindow::GetThisProperty(w.hwndDlg)) return *host;
  return w;
}

}  // namespace

void LWindow::BubbleTipRun(ControlRef, char const* text, int x, int y, int, char const* title) {
  LWindow& o = BubbleOwner(*this);
  o.bubbleTip.Show(o, x, y, title, text);
}

void LWindow::_BubbleTipRun(ControlRef control, char const* text, int, char const* title) {
  LWindow& o = BubbleOwner(*this);
  o.bubbleTip.Show(o, control, title, text);
}

void LWindow::BubbleTipRun(int id, char const* text, int kind, char const* title) {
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
  SetFocus(id);
  BubbleTipRun(id, text, 2, title);
}

void LWindow::PopupControlDataInvalid(int id, char const* text) { PopupControlDataInvalid(id, text, nullptr); }
