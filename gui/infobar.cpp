#include "gui/infobar.h"

#include <cstdio>

#include "gui/guiresources.h"
#include "gui/mainwindowutil.h"
#include "gui/paintcontrol.h"
#include "gui/paintsurface.h"
#include "gui/qt/controls.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace {

constexpr int kCloseCommand = -2;  // the close button under the mouse

bool MouseProc(LQtEvent& e, void* user) {
  auto* bar = static_cast<LInfoBarBase*>(user);
  LQtPoint p;
  e.Get(kEventParamMouseLocation, p);
  switch (e.GetKind()) {
    case kEventMouseMoved:
    case kEventMouseDragged:
      bar->EvMouseMove(p.x, p.y);
      return true;
    case kEventMouseExited:
      bar->EvMouseOut();
      return true;
    case kEventMouseDown:
      bar->EvLButtonDown(p.x, p.y);
      return true;
    case kEventMouseUp:
      bar->EvLButtonUp(p.x, p.y);
      return true;
    default:
      return false;
  }
}

bool Contains(LRectangle const& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

LGuiColor Colour(uint8_t const (&c)[3]) { return LGuiColorRef::FromRGB8(c[0], c[1], c[2]); }

}  // namespace

// The drawn view of the bar.
class LInfoBarPainter : public LPaintControl {
 public:
  explicit LInfoBarPainter(LInfoBarBase& b) : bar(b) {}
  void Paint(LPaintContext& ctx) override { bar.Prepaint(ctx); }
  LInfoBarBase& bar;
};

LInfoBarBase::LInfoBarBase(LWindow& w, LResizable& l) : owner(w), layout(l) {}

LInfoBarBase::~LInfoBarBase() {
  if (hMouseHandler) LQtRemoveEventHandler(hMouseHandler);
  delete pPainter;
  delete pFont;
}

void LInfoBarBase::Update() {
  if (pPainter) pPainter->Update();
}

void LInfoBarBase::Init() {
  owner._AddUserPane(kControlId, 0, -100, 100, kHeight);
  delete pPainter;
  pPainter = new LInfoBarPainter(*this);
  if (!pPainter->Init(owner, kControlId)) return;
  hControl = pPainter->hControl;
  static const LQtEventTypeSpec types[] = {{kEventClassMouse, kEventMouseMoved},
                                           {kEventClassMouse, kEventMouseDragged},
                                           {kEventClassMouse, kEventMouseExited},
                                           {kEventClassMouse, kEventMouseDown},
                                           {kEventClassMouse, kEventMouseUp}};
  hMouseHandler = LQtInstallEventHandler(LQtGetControlEventTarget(hControl), MouseProc, 5, types, this);
  owner.ShowControl(kControlId, false);
}

void LInfoBarBase::Show(char const* text, char const* button1, int command1, char const* button2, int command2,
                        int closeCommand) {
  snprintf(szText, sizeof szText, "%s", text ? text : "");
  pButton1 = button1;
  iCommand1 = command1;
  pButton2 = button2;
  iCommand2 = command2;
  iCloseCommand = closeCommand == -1 ? 0 : closeCommand;
  if (hControl) owner.AddTool(LWindow::LToolTip(), kControlId, szText, nullptr, nullptr, 0);
  if (bShown) {
    Update();
    return;
  }
  bShown = true;
  owner.EnableControl(kControlId, true);
  owner.ShowControl(kControlId, true);
  Resize(kHeight);
}

void LInfoBarBase::Hide() {
  if (!bShown) return;
  bShown = false;
  owner.EnableControl(kControlId, false);
  owner.ShowControl(kControlId, false);
  Resize(-kHeight);
}

void LInfoBarBase::Resize(int dh) {
  LQtRect r;
  // The content grows or shrinks by exactly the bar's height.
  if (!owner.IsWindowMaximized() && LQtGetWindowBounds(owner.hwndDlg, kWindowContentRgn, r)) {
    r.h += dh;
    LQtSetWindowBounds(owner.hwndDlg, kWindowContentRgn, r);
  }
  layout.RelayoutControls(owner);
}

void LInfoBarBase::Layout(int& x, int& y, int& w, int& h) {
  if (!bShown) return;
  owner._MoveControlPixels(hControl, x, y + h - kHeight, w, kHeight);
  h -= kHeight;
}

int LInfoBarBase::MeasureCommandButtonWidth(char const* text) const {
  const int w = LQtMeasureTextWidth(nullptr, 0, text) + 24;
  return w < 120 ? 120 : w;
}

int LInfoBarBase::MeasureButtons() const {
  int w = 34;
  if (pButton1) w += MeasureCommandButtonWidth(pButton1) + 10;
  if (pButton2) w += MeasureCommandButtonWidth(pButton2) + 10;
  return w;
}

void LInfoBarBase::Prepaint(LPaintContext& ctx) {
  int width = 0, height = 0;
  ctx.GetClientAreaDimensions(width, height);
  LPaintSurface::FillRectGradientVertical(ctx, LGuiColorRef::FromRGB8(255, 246, 187), LGuiColorRef::FromRGB8(255, 237, 134),
                                          0, 0, width, height);
  LPaintSurface::SetPenColor(ctx, Colour(colBorder));
  LPaintSurface::DrawLine(ctx, 0, 0, width, 0);
  if (!pFont) {
    pFont = new LGuiFont;
    pFont->CreateFromDialog(owner.hwndDlg, 0, false, false);
    pFont->SetSize(15);
    pFont->SetColor(LGuiColor(0, 0, 0));
  }
  LFontRestoreScope scope(ctx, *pFont);
  int lineW = 0, lineH = 0, textW = 0, textH = 0;
  LPaintSurface::_MeasureText(ctx, szText, 9999, lineW, lineH);
  LPaintSurface::_MeasureText(ctx, szText, width - (MeasureButtons() + 24), textW, textH);
  LPaintSurface::DrawText(ctx, szText, 24, height / 2 - lineH / 2 + 1, textW, 18, 0, 0, 0, 3);
  DrawCloseButton(ctx);
  if (pButton1 || pButton2) {
    int right = width - 34;
    if (pButton2) {
      const int bw = MeasureCommandButtonWidth(pButton2);
      DrawButton(ctx, right - bw, bw, iCommand2, pButton2, rcButton2);
      right = right - bw - 10;
    }
    if (pButton1) {
      const int bw = MeasureCommandButtonWidth(pButton1);
      DrawButton(ctx, right - bw, bw, iCommand1, pButton1, rcButton1);
    }
  }
}

void LInfoBarBase::DrawButton(LPaintContext& ctx, int x, int width, int command, char const* text,
                              LRectangle& rect) {
  int width0 = 0, height = 0;
  ctx.GetClientAreaDimensions(width0, height);
  int cy = height / 2;
  if (command == iHotCommand && command == iPressedCommand) {
    ++x;
    ++cy;
  }
  rect = LRectangle{x, cy - 10, x + width, cy + 10};
  const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  LPaintSurface::SetPenColor(ctx, Colour(command == iHotCommand ? colFrameHot : colFrame));
  LPaintSurface::DrawLine(ctx, l + 2, t, r - 2, t);
  LPaintSurface::DrawLine(ctx, l + 2, b, r - 2, b);
  LPaintSurface::DrawLine(ctx, l, t + 2, l, b - 2);
  LPaintSurface::DrawLine(ctx, r, t + 2, r, b - 2);
  LPaintSurface::DrawLine(ctx, l + 1, t + 2, l + 1, b - 2);
  LPaintSurface::DrawLine(ctx, r - 1, t + 2, r - 1, b - 2);
  LPaintSurface::SetPenColor(ctx, LGuiColorRef::FromRGB8(209, 196, 123));
  LPaintSurface::DrawLine(ctx, l, t + 1, l + 1, t);
  LPaintSurface::DrawLine(ctx, r - 1, t, r, t + 1);
  LPaintSurface::DrawLine(ctx, l, b - 1, l + 1, b);
  LPaintSurface::DrawLine(ctx, r - 1, b, r, b - 1);
  LPaintSurface::DrawText(ctx, text, rect.left, rect.top, width, 20, 1, 1, 0, 2);
}

void LInfoBarBase::DrawCloseButton(LPaintContext& ctx) {
  int width = 0, height = 0;
  ctx.GetClientAreaDimensions(width, height);
  const int x = width - 22, y = height / 2 - 6;
  rcClose = LRectangle{x - 3, y - 3, x + 15, y + 15};
  LPaintSurface::SetPenColor(ctx, iHotCommand == kCloseCommand ? LGuiColor(0, 0, 0) : Colour(colBorder));
  LPaintSurface::DrawLine(ctx, x, y, x + 11, y + 11);
  LPaintSurface::DrawLine(ctx, x + 11, y, x, y + 11);
}

int LInfoBarBase::CommandAt(int x, int y) const {
  if (pButton1 && Contains(rcButton1, x, y)) return iCommand1;
  if (pButton2 && Contains(rcButton2, x, y)) return iCommand2;
  if (Contains(rcClose, x, y)) return kCloseCommand;
  return -1;
}

void LInfoBarBase::EvMouseMove(int x, int y) {
  const int hot = CommandAt(x, y);
  if (hot == iHotCommand) return;
  iHotCommand = hot;
  Update();
}

void LInfoBarBase::EvMouseOut() {
  if (iHotCommand == -1) return;
  iHotCommand = -1;
  Update();
}

void LInfoBarBase::EvLButtonDown(int x, int y) {
  iPressedCommand = iHotCommand = CommandAt(x, y);
  Update();
}

void LInfoBarBase::EvLButtonUp(int x, int y) {
  const int pressed = iPressedCommand;
  iPressedCommand = -1;
  Update();
  if (pressed == -1 || CommandAt(x, y) != pressed) return;
  if (pressed == kCloseCommand) {
    Hide();
    if (iCloseCommand) owner.PostCommand(iCloseCommand);
    return;
  }
  owner.PostCommand(pressed);
}
