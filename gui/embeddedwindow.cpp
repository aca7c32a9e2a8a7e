/*
 * Hosts a panel's controls inside another window, either under a plain root control or in the
 * content pane of a scroll view. Embed picks one of the two and sets hRootControl, so layout and
 * queries can mostly treat both alike. The Init methods then run InitDialog and EnableControls
 * before the command handler is installed. A scroll request travels as an event to the content
 * view, whose handler clamps it, stores the offsets, moves the content and then sends the scroll
 * commands. Destroy branches the same way as Embed, so the scroll flags must not change in
 * between.
 */
#include "gui/embeddedwindow.h"

#include <algorithm>
#include <cmath>

#include "base/gen/utf8cut.h"
#include "gui/qt/controls.h"
#include "gui/qt/property.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"

namespace {

constexpr uint32_t kTagPanel = LFourCC("Thew");
constexpr uint32_t kTagScrollViewObject = LFourCC("Thic");
constexpr uint32_t kTagScrolledH = LFourCC("Scrh");
constexpr uint32_t kTagScrolledV = LFourCC("Scrv");
constexpr const char* kScrollingPanelCaption = "LEmbeddedWindow with scrollview";

}  // namespace

// ---- scroll view

LScrollView::~LScrollView() { Destroy(); }

void LScrollView::UpdateScroll() { LQtScrollViewSetOrigin(crScrollView, iPageOffsetPixelsX, iPageOffsetPixelsY); }

// Once there is content, a further call only changes the two scroll bar ids. With an id of 0 or
// below the content pane is made at once; with a positive id the scroll view stays empty until
// EmbedSubControl is called.
void LScrollView::Init(LWindow& window, int id, int idV, int idH) {
  idVScroll = idV;
  idHScroll = idH;
  if (crSubView || !window.hRootControl) return;
  pWindow = &window;
  CreateScrollView(window.hRootControl, id);
}

void LScrollView::CreateScrollView(ControlRef root, int id) {
  // An id already in use means nothing is created. -1 stands for no id, so any number of scroll
  // views can have it.
  if (id != -1 && LWindow::FindControlHandle(root, id)) return;
  crScrollView = LQtCreateScrollView(root, LQtRect{0, 0, 10, 10}, bEnableHScroll, bEnableVScroll);
  if (!crScrollView) return;
  LWindow::_SetControlID(crScrollView, id);
  if (id <= 0) EmbedSubControl(0);
}

// An id below 1 makes a new, empty pane as the content; otherwise the existing control with that
// id is adopted.
void LScrollView::EmbedSubControl(int id) {
  if (!crScrollView) return;
  ControlRef content = nullptr;
  if (id < 1) {
    content = LQtCreateUserPane(crScrollView, LQtRect{0, 0, 10, 10});
    LWindow::_SetControlID(content, -1);
  } else if (pWindow && (content = LWindow::FindControlHandle(pWindow->hRootControl, id))) {
    // The scroll view takes the control's place.
    LQtRect frame;
    LQtGetControlFrame(content, frame);
    LQtSetControlFrame(crScrollView, frame);
    // The content's position now counts from the scroll view. A control at 20, 30 of size 200 by
    // 100 hands that frame to the scroll view and itself moves to 0, 0 at the same size.
    LQtSetControlFrame(content, LQtRect{0, 0, frame.w, frame.h});
  }
  // crSubView stays null on failure, which is what LEmbeddedWindow::Embed tests.
  if (!content || !LQtScrollViewSetContent(crScrollView, content)) return;
  crSubView = content;
  LScrollView* self = this;
  LQtSetPropertyValue(crScrollView, kTagScrollViewObject, self);
  LQtSetPropertyValue(crSubView, kTagScrollViewObject, self);
  static const LQtEventTypeSpec kTypes[] = {{kEventClassScrollable, kEventScrollableScrollTo},
                                            {kEventClassMouse, kEventMouseWheelMoved}};
  // The handler holds a bare pointer to this object, so Destroy has to remove it before the object
  // goes away.
  hContentHandler = LQtInstallEventHandler(LQtGetControlEventTarget(crSubView), ContentProc, 2, kTypes, this);
  LQtSetControlVisible(crSubView, true);
}

void LScrollView::SetContentSize(int width, int height) {
  iContentPixelsWidth = std::max(width, 0);
  iContentPixelsHeight = std::max(height, 0);
  LQtScrollViewSetContentSize(crScrollView, iContentPixelsWidth, iContentPixelsHeight);
  Update();
  int x = iPageOffsetPixelsX, y = iPageOffsetPixelsY;
  if (GetPageWidthPixels() > iContentPixelsWidth && x != 0) x = 0;
  if (GetPageHeightPixels() > iContentPixelsHeight && y != 0) y = 0;
  // Shrinking the content can leave the offset beyond the new end. With a page of 200 and an
  // offset of 300, a new width of 400 allows at most 200, so the view scrolls back to 200.
  x = std::min(x, GetHScrollbarMaxPosition());
  y = std::min(y, GetVScrollbarMaxPosition());
  if (x != iPageOffsetPixelsX || y != iPageOffsetPixelsY) ScrollToPixels(x, y);
}

// Sends an event instead of calling ScrollTo, so requests from code take the same path through
// ContentProc as other scroll-to events. Does nothing before there is content.
void LScrollView::ScrollToPixels(int x, int y) {
  if (!crSubView) return;
  LQtEvent e(kEventClassScrollable, kEventScrollableScrollTo);
  e.Set(kEventParamOrigin, LQtPoint{x, y});
  e.Set(kEventParamDirectObject, crSubView);
  LQtSendEventToEventTarget(e, LQtGetControlEventTarget(crSubView));
}

void LScrollView::Update() {
  // The layer's scroll view reads its ranges from the content's size itself.
  LQtRedrawControl(crScrollView);
}

int LScrollView::GetPageWidthPixels() const {
  LQtRect r;
  return LQtGetControlFrame(crScrollView, r) ? r.w : 0;
}

int LScrollView::GetPageHeightPixels() const {
  LQtRect r;
  return LQtGetControlFrame(crScrollView, r) ? r.h : 0;
}

// The largest offset that still fills the page: content of 500 in a page of 200 gives 300. Content
// smaller than the page gives 0, so it cannot scroll.
int LScrollView::GetHScrollbarMaxPosition() const {
  return std::max(iContentPixelsWidth - GetPageWidthPixels(), 0);
}

int LScrollView::GetVScrollbarMaxPosition() const {
  return std::max(iContentPixelsHeight - GetPageHeightPixels(), 0);
}

void LScrollView::MoveScrollViewPixels(int x, int y, int w, int h) {
  if (crScrollView) LQtSetControlFrame(crScrollView, LQtRect{x, y, w, h});
}

void LScrollView::_MoveControlPixels(ControlRef control, int x, int y, int w, int h) {
  // Content coordinates do not move with the scrolling.
  LQtSetControlFrame(control, LQtRect{x, y, w, h});
}

// The handler goes first, so disposing of the controls cannot call back into this object. The
// cleared pointers make a second call harmless, which happens when the destructor follows an
// explicit Destroy.
void LScrollView::Destroy() {
  if (hContentHandler) LQtRemoveEventHandler(hContentHandler);
  hContentHandler = nullptr;
  if (crScrollView) LQtDisposeControl(crScrollView);
  crScrollView = nullptr;
  crSubView = nullptr;
}

void LScrollView::ScrollTo(int x, int y) {
  x = std::clamp(x, 0, GetHScrollbarMaxPosition());
  y = std::clamp(y, 0, GetVScrollbarMaxPosition());
  const bool movedX = x != iPageOffsetPixelsX, movedY = y != iPageOffsetPixelsY;
  if (movedX || movedY) {
    // The offsets must be stored before UpdateScroll, which reads them. The commands follow the
    // move, so their handlers see the new position, and only a direction that really changed is
    // reported.
    iPageOffsetPixelsX = x;
    iPageOffsetPixelsY = y;
    UpdateScroll();
    if (movedX) LWindow::CheckAndHandleControlEvent(kTagScrolledH, crSubView);
    if (movedY) LWindow::CheckAndHandleControlEvent(kTagScrolledV, crSubView);
    Update();
  }
  LQtRedrawControl(crSubView);
}

bool LScrollView::ContentProc(LQtEvent& event, void* user) {
  auto* self = static_cast<LScrollView*>(user);
  if (event.GetClass() == kEventClassMouse) {
    // Taken, nothing scrolls; else the scroll view scrolls.
    return (self->bEnableHScroll || self->bEnableVScroll) && !self->bEnableWheelScroll;
  }
  LQtPoint origin;
  if (event.Get(kEventParamOrigin, origin)) self->ScrollTo(origin.x, origin.y);
  // A scroll-to event counts as handled even when it carries no origin.
  return true;
}

// ---- panels

LEmbeddedWindow::LEmbeddedWindow(bool scrollX, bool scrollY, bool border)
    : scrollview(scrollY, scrollX), bScrollXEnabled(scrollX), bScrollYEnabled(scrollY), bBorder(border) {
  bTopLevel = false;
}

// pParent marks a panel that still has something to tear down; Destroy clears it, so an explicit
// call is not repeated here.
LEmbeddedWindow::~LEmbeddedWindow() {
  if (pParent) Destroy();
}

// Hiding just the root of a scrolling panel would leave the surrounding scroll view on screen.
ControlRef LEmbeddedWindow::Outer() const { return Scrolls() ? scrollview.crScrollView : hRootControl; }

bool LEmbeddedWindow::Embed(LWindow& parent) {
  // Set before anything can fail, so the destructor also cleans up after a failed Embed.
  pParent = &parent;
  if (!Scrolls()) return CreateEmbeddedWindow(parent, -1);
  bTopLevel = false;
  scrollview.Init(parent, -1, -1, -1);
  if (!scrollview.crSubView) return false;
  // The panel has no window of its own and borrows the parent's handle, so Destroy only forgets
  // it.
  hwndDlg = parent.hwndDlg;
  hRootControl = scrollview.crSubView;
  // The property holds an LWindow pointer, so the conversion is made before storing. Init stores
  // an LEmbeddedWindow pointer under a tag of its own; each must be read back as the type it was
  // stored with.
  LWindow* self = this;
  LQtSetPropertyValue(hRootControl, kLTagThis, self);
  _RootControlChanged();
  LStringCopyCut(szCaption, kScrollingPanelCaption, sizeof(szCaption));
  return true;
}

bool LEmbeddedWindow::Init(LWindow& parent) {
  if (!Embed(parent)) return false;
  LEmbeddedWindow* self = this;
  LQtSetPropertyValue(hRootControl, kTagPanel, self);
  InitDialog();
  EnableControls();
  EmbeddedWindowInitCommon();
  return true;
}

bool LEmbeddedWindow::Init(LWindow& parent, LDialog::OpenGenData const& gen) {
  if (!Embed(parent)) return false;
  LEmbeddedWindow* self = this;
  LQtSetPropertyValue(hRootControl, kTagPanel, self);
  // The layout function runs before InitDialog, so that InitDialog can fill the controls it
  // creates.
  if (gen.layout) gen.layout(*this, 0, 0, false);
  InitDialog();
  EnableControls();
  // The content size has to be known before MovePixels, which compares it with the page to decide
  // on room for scroll bars.
  if (Scrolls()) SetContentSize(gen.width, gen.height);
  MovePixels(0, 0, gen.width, gen.height);
  EmbeddedWindowInitCommon();
  return true;
}

void LEmbeddedWindow::EmbeddedWindowInitCommon() {
  // The panel's buttons reach its own Command.
  static const LQtEventTypeSpec kCommand{kEventClassCommand, kEventCommandProcess};
  LQtInstallEventHandler(LQtGetControlEventTarget(hRootControl), WindowEventHandlerProc, 1, &kCommand, this);
}

void LEmbeddedWindow::Destroy() {
  DestroyDialog();
  pParent = nullptr;
  // The root is the scroll view's content here, so it goes with the scroll view and only the
  // pointer is cleared.
  if (Scrolls()) {
    hEventQueue = 0;
    scrollview.Destroy();
    hRootControl = nullptr;
    hwndDlg = nullptr;
  } else {
    DestroyEmbeddedWindow();
  }
}

void LEmbeddedWindow::MovePixels(int x, int y, int width, int height) {
  if (!pParent) return;
  // Given in the parent's coordinates, which count its tool bar as controls' do.
  y = pParent->_LLibToMacY(y);
  if (!Scrolls()) {
    LQtSetControlFrame(hRootControl, LQtRect{x, y, width, height});
    LayoutControls(0, 0, width, height);
    return;
  }
  scrollview.MoveScrollViewPixels(x, y, width, height);
  // Measured after the move, since the page size comes from the frame just set. If the content is
  // taller than the page, a width of 300 reaches the layout as 284, leaving 16 for the vertical
  // bar.
  int w = width, h = height;
  if (bScrollYEnabled && scrollview.iContentPixelsHeight > scrollview.GetPageHeightPixels())
    w -= kScrollBarAllowance;
  if (bScrollXEnabled && scrollview.iContentPixelsWidth > scrollview.GetPageWidthPixels())
    h -= kScrollBarAllowance;
  LayoutControls(0, 0, w, h);
}

void LEmbeddedWindow::MoveWindowPixels(int x, int y, int w, int h) { MovePixels(x, y, w, h); }

void LEmbeddedWindow::RelayoutWindow() {
  LQtRect r;
  if (LQtGetControlFrame(hRootControl, r)) LayoutControls(0, 0, r.w, r.h);
}

void LEmbeddedWindow::SetContentSize(int width, int height) {
  if (Scrolls()) {
    scrollview.SetContentSize(width, height);
    return;
  }
  LQtRect r;
  // Without a scroll view the content is the root itself, so it is resized where it stands.
  if (LQtGetControlFrame(hRootControl, r)) LQtSetControlFrame(hRootControl, LQtRect{r.x, r.y, width, height});
}

void LEmbeddedWindow::GetContentSize(int& w, int& h) {
  if (Scrolls()) {
    w = scrollview.iContentPixelsWidth;
    h = scrollview.iContentPixelsHeight;
    return;
  }
  GetClientSize(w, h);
}

int LEmbeddedWindow::GetClientAreaHeight() {
  int w = 0, h = 0;
  GetClientSize(w, h);
  return h;
}

void LEmbeddedWindow::ScrollY(int y) { scrollview.ScrollToPixels(scrollview.iPageOffsetPixelsX, y); }

void LEmbeddedWindow::GetPositionPixels(int& x, int& y) const {
  LQtRect r;
  x = y = 0;
  if (LQtGetControlFrame(hRootControl, r)) x = r.x, y = r.y;
}

void LEmbeddedWindow::GetWindowPosition(int& x, int& y) {
  // The screen point that maps to the root's origin.
  LQtPoint p;
  x = y = 0;
  // If the screen's origin maps to -100, -50 in the root, the root lies at 100, 50 on the screen.
  if (LQtMapGlobalToControl(hRootControl, LQtPoint{0, 0}, p)) x = -p.x, y = -p.y;
}

void LEmbeddedWindow::GetWindowSize(int& w, int& h) { GetClientSize(w, h); }

void LEmbeddedWindow::GetClientSize(int& w, int& h) {
  LQtRect r;
  w = h = 0;
  if (LQtGetControlFrame(hRootControl, r)) w = r.w, h = r.h;
}

bool LEmbeddedWindow::IsWindowEnabled() { return LQtIsControlEnabled(hRootControl); }

void LEmbeddedWindow::EnableWindow(bool enable) { LQtSetControlEnabled(hRootControl, enable); }

bool LEmbeddedWindow::IsWindowVisible() { return LQtIsControlVisible(Outer()); }

void LEmbeddedWindow::ShowWindow(bool show) { LQtSetControlVisible(Outer(), show); }

void LEmbeddedWindow::RedrawWindow() { LQtRedrawControl(hRootControl); }

void LEmbeddedWindow::GetCaption(char* out, unsigned long size) {
  // The size is capped before the cast, as a 64-bit value could otherwise wrap to a small one.
  if (out && size) LStringCopyCut(out, szCaption, static_cast<uint32_t>(std::min<unsigned long>(size, 0xffffffffu)));
}

void LEmbeddedWindow::CmHelp() {
  if (pParent) pParent->PostCommand(static_cast<int>(kLCommandHelp));
}
