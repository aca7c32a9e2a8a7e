/*
 * Runs a message strip along the bottom of a window, from making its control to posting the
 * command of the clicked button. Init must come first: it creates the pane, the painter and the
 * mouse handler. Show then stores texts and commands and makes room, and Hide gives the room back.
 * Painting and mouse handling meet in the button areas and in the hot and pressed commands, which
 * the mouse methods set and the drawing methods read.
 */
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

// Shares one number space with the buttons' own commands, where -1 means nothing. A button's
// command must therefore be neither -1 nor -2, and two buttons light up separately only if their
// commands differ.
constexpr int kCloseCommand = -2;  // the close button under the mouse

// The user pointer is the bar that Init passed as this. An event kind not listed is reported as
// unhandled.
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

// Right and bottom are exclusive, so a button from 6 to 26 takes y from 6 to 25.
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

// The handler holds a bare pointer to this bar, so it must go before the bar does.
LInfoBarBase::~LInfoBarBase() {
  if (hMouseHandler) LQtRemoveEventHandler(hMouseHandler);
}

void LInfoBarBase::Update() {
  if (pPainter) pPainter->Update();
}

void LInfoBarBase::Init() {
  owner._AddUserPane(kControlId, 0, -100, 100, kHeight);
  // The old painter is destroyed before its successor is built, so two never exist for the one
  // control id.
  pPainter.reset();
  pPainter = std::make_unique<LInfoBarPainter>(*this);
  if (!pPainter->Init(owner, kControlId)) return;
  hControl = pPainter->hControl;
  static const LQtEventTypeSpec types[] = {{kEventClassMouse, kEventMouseMoved},
                                           {kEventClassMouse, kEventMouseDragged},
                                           {kEventClassMouse, kEventMouseExited},
                                           {kEventClassMouse, kEventMouseDown},
                                           {kEventClassMouse, kEventMouseUp}};
  // The 5 is the number of entries in types and must change with them.
  hMouseHandler = LQtInstallEventHandler(LQtGetControlEventTarget(hControl), MouseProc, 5, types, this);
  owner.ShowControl(kControlId, false);
}

// The message is copied into szText, but only the pointers of the button texts are stored. Those
// strings must live until another Show replaces them, since Hide keeps the pointers and each paint
// reads them.
void LInfoBarBase::Show(char const* text, char const* button1, int command1, char const* button2, int command2,
                        int closeCommand) {
  // Longer messages are cut at 1023 characters, and a null text gives an empty one.
  snprintf(szText, sizeof szText, "%s", text ? text : "");
  pButton1 = button1;
  iCommand1 = command1;
  pButton2 = button2;
  iCommand2 = command2;
  iCloseCommand = closeCommand == -1 ? 0 : closeCommand;
  if (hControl) owner.AddTool(LWindow::LToolTip(), kControlId, szText, nullptr, nullptr, 0);
  // The areas of the buttons shown before are gone; the new ones count at once.
  rcButton1 = rcButton2 = LRectangle{0, 0, 0, 0};
  iHotCommand = iPressedCommand = -1;
  // The bar has its room already. Growing the window again would leave it too tall, because Hide
  // shrinks it only once.
  if (bShown) {
    LQtRect frame;
    if (hControl && LQtGetControlFrame(hControl, frame)) PlaceButtons(frame.w, frame.h);
    Update();
    return;
  }
  // Set before Resize, since Layout takes no space for a bar that is not shown.
  bShown = true;
  owner.EnableControl(kControlId, true);
  owner.ShowControl(kControlId, true);
  // A maximised window keeps its size and the other controls give up the space instead. The choice
  // is stored because the window may be maximised or restored before Hide.
  bGrewWindow = !owner.IsWindowMaximized();
  Resize(bGrewWindow ? kHeight : 0);
  LQtRect frame;
  // The frame is read after Resize, as the relayout can move the bar or change its width.
  if (hControl && LQtGetControlFrame(hControl, frame)) PlaceButtons(frame.w, frame.h);
}

void LInfoBarBase::Hide() {
  // A second Hide must not shrink the window again.
  if (!bShown) return;
  bShown = false;
  owner.EnableControl(kControlId, false);
  owner.ShowControl(kControlId, false);
  // Only what Show took is given back.
  Resize(bGrewWindow ? -kHeight : 0);
  bGrewWindow = false;
  rcButton1 = rcButton2 = LRectangle{0, 0, 0, 0};
}

void LInfoBarBase::Resize(int dh) {
  LQtRect r;
  // The content grows or shrinks by exactly the bar's height.
  if (dh && LQtGetWindowBounds(owner.hwndDlg, kWindowContentRgn, r)) {
    r.h += dh;
    LQtSetWindowBounds(owner.hwndDlg, kWindowContentRgn, r);
  }
  // Runs for a dh of 0 too: the controls must still make room for the bar or fill its place.
  layout.RelayoutControls(owner);
}

// Cuts the bar off the bottom of the caller's area. With y 0 and h 400 the bar goes to y 368, and
// h comes back as 368 for the other controls.
void LInfoBarBase::Layout(int& x, int& y, int& w, int& h) {
  if (!bShown) return;
  owner._MoveControlPixels(hControl, x, y + h - kHeight, w, kHeight);
  h -= kHeight;
}

// Adds 24 pixels of padding and keeps a minimum of 120: a text 80 wide gives 120, one 110 wide
// gives 134.
int LInfoBarBase::MeasureCommandButtonWidth(char const* text) const {
  const int w = LQtMeasureTextWidth(nullptr, 0, text) + 24;
  return w < 120 ? 120 : w;
}

// The width kept free at the right, by the same 34 and 10 as in PlaceButtons. One button of 120
// gives 34 + 130 = 164. Change both methods together.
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
    pFont = std::make_unique<LGuiFont>();
    pFont->CreateFromDialog(owner.hwndDlg, 0, false, false);
    pFont->SetSize(15);
    pFont->SetColor(LGuiColor(0, 0, 0));
  }
  LFontRestoreScope scope(ctx, *pFont);
  int lineW = 0, lineH = 0, textW = 0, textH = 0;
  // Measured with ample width to get the height of a single line, which centres the text
  // vertically.
  LPaintSurface::_MeasureText(ctx, szText, 9999, lineW, lineH);
  // The message gets what the buttons and the left margin leave: a bar 600 wide with one button of
  // 120 gives 600 - (164 + 24) = 412.
  LPaintSurface::_MeasureText(ctx, szText, width - (MeasureButtons() + 24), textW, textH);
  LPaintSurface::DrawText(ctx, szText, 24, height / 2 - lineH / 2 + 1, textW, 18, 0, 0, 0, 3);
  DrawCloseButton(ctx);
  // Must precede DrawButton, which takes its position from these areas.
  PlaceButtons(width, height);
  if (pButton2)
    DrawButton(ctx, rcButton2.left, rcButton2.right - rcButton2.left, iCommand2, pButton2, rcButton2);
  if (pButton1)
    DrawButton(ctx, rcButton1.left, rcButton1.right - rcButton1.left, iCommand1, pButton1, rcButton1);
}

// Works from right to left, the second button outermost. At 600 by 32 with two buttons of 120, the
// second spans 446 to 566 and the first 316 to 436, both from y 6 to 26.
void LInfoBarBase::PlaceButtons(int width, int height) {
  const int cy = height / 2;
  int right = width - 34;
  rcButton1 = rcButton2 = LRectangle{0, 0, 0, 0};
  if (pButton2) {
    const int bw = MeasureCommandButtonWidth(pButton2);
    rcButton2 = LRectangle{right - bw, cy - 10, right, cy + 10};
    right = right - bw - 10;
  }
  if (pButton1) {
    const int bw = MeasureCommandButtonWidth(pButton1);
    rcButton1 = LRectangle{right - bw, cy - 10, right, cy + 10};
  }
  // The close button's area, as drawn at rest.
  const int x = width - 16;
  rcClose = LRectangle{x - 8, cy - 5, x, cy + 4};
}

void LInfoBarBase::DrawButton(LPaintContext& ctx, int x, int width, int command, char const* text,
                              LRectangle& rect) {
  int width0 = 0, height = 0;
  ctx.GetClientAreaDimensions(width0, height);
  int cy = height / 2;
  // The area stays put; only the drawing moves when pressed.
  rect = LRectangle{x, cy - 10, x + width, cy + 10};
  // The pressed look needs the mouse over the button as well, so it goes when the mouse is dragged
  // off and returns when it is dragged back.
  if (command == iHotCommand && command == iPressedCommand) {
    ++x;
    ++cy;
  }
  LRectangle const drawn{x, cy - 10, x + width, cy + 10};
  // The last pixels drawn lie one inside the exclusive right and bottom edges.
  const int l = drawn.left, t = drawn.top, r = drawn.right - 1, b = drawn.bottom - 1;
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
  LPaintSurface::DrawText(ctx, text, drawn.left, drawn.top, width, 20, 1, 1, 0, 2);
}

void LInfoBarBase::DrawCloseButton(LPaintContext& ctx) {
  int width = 0, height = 0;
  ctx.GetClientAreaDimensions(width, height);
  const bool hot = iHotCommand == kCloseCommand;
  int x = width - 16, cy = height / 2;
  if (hot && iPressedCommand == kCloseCommand) x = width - 15, cy += 1;
  LPaintSurface::SetPenColor(ctx, hot ? LGuiColor(0, 0, 0) : Colour(colBorder));
  // A thick X of six one-pixel lines.
  LPaintSurface::DrawLine(ctx, x - 8, cy - 4, x, cy + 4);
  LPaintSurface::DrawLine(ctx, x - 7, cy - 4, x, cy + 3);
  LPaintSurface::DrawLine(ctx, x - 8, cy - 3, x - 1, cy + 4);
  LPaintSurface::DrawLine(ctx, x - 8, cy + 3, x, cy - 5);
  LPaintSurface::DrawLine(ctx, x - 8, cy + 2, x - 1, cy - 5);
  LPaintSurface::DrawLine(ctx, x - 7, cy + 3, x, cy - 4);
  // Follows the shifted X while pressed. In Prepaint, PlaceButtons then sets the area back to its
  // place at rest.
  rcClose = LRectangle{x - 8, cy - 5, x, cy + 4};
}

// Hover, press and release all ask here, so what is highlighted is also what a click sends.
int LInfoBarBase::CommandAt(int x, int y) const {
  if (pButton1 && Contains(rcButton1, x, y)) return iCommand1;
  if (pButton2 && Contains(rcButton2, x, y)) return iCommand2;
  // The close button's corners are both inside.
  if (x >= rcClose.left && x <= rcClose.right && y >= rcClose.top && y <= rcClose.bottom) return kCloseCommand;
  return -1;
}

void LInfoBarBase::EvMouseMove(int x, int y) {
  const int hot = CommandAt(x, y);
  // Moves within the same button cause no repaint.
  if (hot == iHotCommand) return;
  iHotCommand = hot;
  Update();
}

void LInfoBarBase::EvMouseOut() {
  const bool changed = iHotCommand != -1 || iPressedCommand != -1;
  // Leaving the bar also cancels a press, so a later release posts nothing.
  iHotCommand = iPressedCommand = -1;
  if (changed) Update();
}

void LInfoBarBase::EvLButtonDown(int x, int y) {
  // The hot command is set too, since the pressed look needs both, even if no move came before the
  // click.
  iPressedCommand = iHotCommand = CommandAt(x, y);
  Update();
}

void LInfoBarBase::EvLButtonUp(int x, int y) {
  const int pressed = iPressedCommand;
  iPressedCommand = iHotCommand = -1;
  // A click counts only when press and release hit the same command.
  if (pressed == -1 || CommandAt(x, y) != pressed) {
    Update();
    return;
  }
  const int command = pressed == kCloseCommand ? iCloseCommand : pressed;
  // The bar is hidden before the command is posted, so a Show made in answer to the command is not
  // undone here.
  Hide();
  owner.PostCommand(command);
}
