#include "gui/widgets/propertysheet.h"

#include <algorithm>

#include "gui/qt/controls.h"
#include "gui/qt/property.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"

namespace {
constexpr ThemeBrush kModalDialogBrush = 49;
}  // namespace

// ---- tab view

LTabView::~LTabView() {
  if (hTabHandler) LQtRemoveEventHandler(hTabHandler);
}

bool LTabView::TabHandler(LQtEvent& event, void* userData) {
  auto* self = static_cast<LTabView*>(userData);
  const int32_t selected = LQtTabBarGetSelected(self->hTabControl);
  if (selected < 0) return false;
  const auto value = static_cast<uint32_t>(selected + 1);
  if (value == self->iCurrentTab) return false;
  (void)event;
  self->_SwitchFromTab();
  self->SwitchToTab(value);
  return true;
}

void LTabView::InitTabView(unsigned long tab) {
  hTabControl = FindControlHandle(80);
  if (hTabControl && !hTabHandler) {
    // The bar reports a user's choice after it changed; the value is read there.
    const LQtEventTypeSpec type{kEventClassControl, kEventControlValueFieldChanged};
    hTabHandler = LQtInstallEventHandler(LQtGetControlEventTarget(hTabControl), TabHandler, 1, &type, this);
  }
  SwitchToTab(tab);
}

void LTabView::SwitchToTab(unsigned long tab) {
  LQtTabBarSetSelected(hTabControl, static_cast<int32_t>(tab) - 1);
  _SwitchToTab(tab);
}

// ---- page

void LPropertyPage::GetClientRect(RECT& rect) const { rect = RECT{0, 0, iClientWidth - 1, iClientHeight - 1}; }

void LPropertyPage::GetClientSize(int& w, int& h) {
  w = iClientWidth;
  h = iClientHeight;
}

// ---- sheet

// The pages may be gone already: they need only outlive the sheet's run.
LPropertySheet::~LPropertySheet() = default;

void LPropertySheet::AddPage(LPropertyPage& page, LDialog::OpenGenData const& data, char const* title) {
  if (iPageCount >= kMaxPages) return;
  Page& p = pages[iPageCount++];
  p.page = &page;
  p.title = title ? title : data.caption;
  p.data = &data;
  page.iClientWidth = data.width;
  page.iClientHeight = data.height;
  iWidestPage = std::max(iWidestPage, data.width);
}

void LPropertySheet::_ShareWindow(LPropertyPage& page) {
  page.hwndDlg = hwndDlg;
  page.hRootControl = hRootControl;
  page.bTopLevel = true;
}

bool LPropertySheet::Open(WindowRef parent, char const* caption) {
  if (IsWindowValid()) {
    ShowWindow(true);
    return false;
  }
  int tallest = 0;
  for (int i = 0; i < iPageCount; ++i) tallest = std::max(tallest, pages[i].data->height);
  if (!CreateCarbonWindow(iWidestPage + 28, tallest + 99, kMovableModalWindowClass,
                          kWindowCompositingAttribute | kWindowStandardHandlerAttribute, kModalDialogBrush))
    return false;
  SetCaption(caption);
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  CenterDialog();
  hTabs = LQtCreateTabBar(hRootControl, LQtRect{14, 14, iWidestPage, tallest + 39});
  if (!hTabs) return false;
  _SetControlID(hTabs, kTabControlId);
  AddOkCancelHelp(20, tallest + 63, iWidestPage);
  LQtRect content;
  LQtTabBarGetContentRect(hTabs, content);
  // The panes cover the framed area exactly: they lie beside the bar, not in
  // it, so more would reach over the buttons.
  pageRect = LQtRect{14 + content.x, 14 + content.y, content.w, content.h};
  for (int i = 0; i < iPageCount; ++i)
    if (pages[i].title && pages[i].data && pages[i].data->layout) _AddTabToPropertySheet(i, pages[i].title);
  return _Run();
}

void LPropertySheet::_AddTabToPropertySheet(unsigned long index, char const* title) {
  Page& p = pages[index];
  LQtTabBarInsert(hTabs, static_cast<int32_t>(index), title);
  // The pane lies over the bar's content area, so the page's controls land in it.
  ControlRef pane = LQtCreateUserPane(hRootControl, pageRect);
  if (!pane) return;
  _SetControlID(pane, 81 + static_cast<int>(index));
  p.page->hPane = pane;
  _ShareWindow(*p.page);
  p.data->layout(*p.page, 14, 39, false);
  const uint32_t n = LQtCountSubControls(pane);
  for (uint32_t i = 0; i < n; ++i) {
    ControlRef c = LQtGetIndexedSubControl(pane, i);
    LQtRect r;
    if (LQtGetControlFrame(c, r)) LQtSetControlFrame(c, LQtRect{r.x + 16, r.y + 8, r.w, r.h});
  }
}

void LPropertySheet::InitDialog() {
  WindowRef parent = GetParentHandle();
  for (int i = 0; i < iPageCount; ++i) {
    LPropertyPage& page = *pages[i].page;
    _ShareWindow(page);
    LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
    page.EnableWindow(true);
    if (!page.bInitialised) {
      page.InitDialog();
      page.bInitialised = true;
    }
    page.EnableControls();
  }
  SetThisProperty(this);
  InitTabView(static_cast<unsigned long>(iInitialPage) + 1);
  CenterToParent();
}

LPropertyPage* LPropertySheet::_CurrentPage() {
  const int i = static_cast<int>(iCurrentTab) - 1;
  return i >= 0 && i < iPageCount ? pages[i].page : nullptr;
}

void LPropertySheet::_SwitchToTab(unsigned long tab) {
  for (int i = 1; i <= iPageCount; ++i)
    if (ControlRef pane = FindControlHandle(80 + i)) LQtSetControlVisible(pane, static_cast<unsigned long>(i) == tab);
  iCurrentTab = static_cast<uint32_t>(tab);
  LPropertyPage* page = _CurrentPage();
  const int h = page ? page->iClientHeight : 0;
  _MoveControlPixels(hTabs, 14, 14, iWidestPage, h + 39);
  LQtRect area;
  if (page && page->hPane && LQtTabBarGetContentRect(hTabs, area))
    LQtSetControlFrame(page->hPane, LQtRect{14 + area.x, 14 + area.y, area.w, area.h});
  LQtRedrawControl(hTabs);
  LayoutOkCancelHelp(0, 0, iWidestPage + 28, h + 99);
  // The content takes the page and the button row at once (no slide transition);
  // the frame around it is the system's.
  LQtRect content;
  if (LQtGetWindowBounds(hwndDlg, kWindowContentRgn, content)) {
    content.h = h + 99;
    LQtSetWindowBounds(hwndDlg, kWindowContentRgn, content);
  }
  if (!GetFocus()) SetFocusOnFirstControl();
  EnableControls();
  if (page) page->Activate();
}

void LPropertySheet::_SwitchFromTab() {
  if (LPropertyPage* page = _CurrentPage()) {
    bubbleTip.Hide();
    page->Deactivate();
  }
}

bool LPropertySheet::CmOk() {
  for (int i = 0; i < iPageCount; ++i) {
    LPropertyPage& page = *pages[i].page;
    if (page.CmOk()) continue;
    SwitchToTab(static_cast<unsigned long>(i) + 1);
    // Asked again so that its tip stands on the page now shown.
    if (BubbleTipHasActiveBubble()) page.CmOk();
    return false;
  }
  return true;
}

void LPropertySheet::CmHelp() {
  if (LPropertyPage* page = _CurrentPage()) page->CmHelp();
}

void LPropertySheet::EnableControls() {
  if (LPropertyPage* page = _CurrentPage()) page->EnableControls();
}

void LPropertySheet::Command(int id, int) {
  if (LPropertyPage* page = _CurrentPage()) page->Command(id, 0);
}

void LPropertySheet::DestroyDialog() {
  for (int i = 0; i < iPageCount; ++i) {
    LPropertyPage& page = *pages[i].page;
    page.DestroyDialog();
    page.hwndDlg = nullptr;
    page.hRootControl = nullptr;
    page.hPane = nullptr;
  }
}
