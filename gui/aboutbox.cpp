/*
 * Builds a modeless window with a tab bar and two layouts: a small page of icon, name, version and
 * link, and a tall page whose one read-only field serves both long texts. Open creates the window
 * or shows the existing one again. InitDialog then adds the controls, fetches the texts and drops
 * the tabs that have none. TabViewUpdate picks the layout from the selected tab's title, and both
 * layouts go through SlideTo, so the window keeps its top edge and its middle while its size
 * changes.
 */
#include "gui/aboutbox.h"

#include <cstring>

#include "base/gen/version.h"
#include "gui/guiresources.h"
#include "gui/iconids.h"
#include "gui/qt/controls.h"
#include "gui/qt/paint.h"
#include "gui/qt/property.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/webpages.h"

namespace {

// Read when InitDialog fetches the texts, so a change shows up the next time the box is built, not
// in one already open.
LLicenseTermsAndCreditsProc gTextsProc = nullptr;

// kIcon to kSmallText are shown and hidden as one id range by the page methods. The link lies
// outside that range and is switched by its own call.
constexpr int kIcon = 101, kName = 102, kVersion = 103, kSmallText = 104, kLink = 107, kTabs = 108, kText = 110;
constexpr char kVersionText[] = "v " TAVIO_VERSION_STRING " Intel";
constexpr char kSmallLine[] = "Screen and camera recording";
constexpr char kLinkText[] = "Tavio Web Page";

}  // namespace

void LSetLicenseTermsAndCreditsProc(LLicenseTermsAndCreditsProc proc) { gTextsProc = proc; }

namespace {
void GetBoxTexts(LStringLongTemplate<char>& licence, LStringLongTemplate<char>& credits) {
  // Emptied first, so a text the proc leaves alone counts as absent and its tab is removed.
  licence = "";
  credits = "";
  if (gTextsProc)
    gTextsProc(licence, credits);
  else
    LGetLicenseTermsAndCredits(licence, credits);
}
}  // namespace

LAboutBox::~LAboutBox() { CloseWithOk(); }

void LAboutBox::Open(WindowRef parent) {
  if (IsOpen()) {
    // A box already open keeps its first parent; the new one is not looked at.
    ShowWindow(true);
    return;
  }
  if (!CreateCarbonWindow(340, 214, kDocumentWindowClass,
                          kWindowCloseBoxAttribute | kWindowCompositingAttribute | kWindowStandardHandlerAttribute, 0))
    return;
  SetThisProperty(this);
  LQtSetPropertyValue(hwndDlg, kLTagParentHandle, parent);
  _Run();
  ShowWindow(true);
}

void LAboutBox::CloseWithOk() {
  // The destructor also comes through here, so a box that was never opened must pass without
  // effect.
  if (!IsOpen()) return;
  bClosing = true;
  Close(static_cast<int>(kLCommandOk));
}

void LAboutBox::InitDialog() {
  // TabViewUpdate compares these titles literally, so a changed title must be changed there too.
  // The null ends the list.
  static char const* const kTabTitles[] = {"About", "License Terms", "Credits", nullptr};
  const bool tabs = _AddTabControl(kTabs, 10, 0, 320, 204) != nullptr;
  if (tabs) TABInit(kTabs, kTabTitles);
  // Centred in the 340 wide window: (340 - 64) / 2 = 138.
  AddIcon(kIcon, 138, 24, 64, 64);
  // Drawn at the view's size, not scaled down from a larger one.
  LGuiIcon icon(kIconNormal);
  // The picture is released after its rows were handed to the control, and also when its pixels
  // could not be read.
  if (ImageRef picture = icon.CreateCGImageRefWithSpecificSize(64)) {
    const unsigned char* rows = nullptr;
    int32_t stride = 0, pw = 0, ph = 0;
    LQtImageGetSize(picture, pw, ph);
    if (LQtImageGetPixels(picture, rows, stride)) LQtSetControlPicture(FindControlHandle(kIcon), rows, pw, ph, stride);
    LQtImageRelease(picture);
  }
  AddStaticBold(kName, TAVIO_PRODUCT_NAME, 20, 94, 300);
  LQtSetStaticTextStyle(FindControlHandle(hRootControl, kName), 1, 0);
  int w = 0, h = 0;
  GetClientSize(w, h);
  // The version and the small line centred across the window, 11 points.
  LStaticFlags centred;
  centred.iAlignment = 1;
  AddStatic(kVersion, kVersionText, centred, (w - 300) / 2, 126, 300, 18);
  SetStaticTextSize(kVersion, 15);
  // Measured after the text size is set, since the height depends on it; the 18 given at creation
  // is only provisional.
  const int versionH = MeasureTextHeight(kVersion, kVersionText, 300);
  _MoveControlPixels(FindControlHandle(hRootControl, kVersion), (w - 300) / 2, 126, 300, versionH);
  // Right under the version line (124 + its height would overlap it by 2 pixels).
  const int smallY = 126 + versionH;
  AddStatic(kSmallText, kSmallLine, centred, (w - 300) / 2, smallY, 300, 18);
  SetStaticTextSize(kSmallText, 15);
  const int smallH = MeasureTextHeight(kSmallText, kSmallLine, 300);
  _MoveControlPixels(FindControlHandle(hRootControl, kSmallText), (w - 300) / 2, smallY, 300, smallH);
  LCustomGetURLWithProtocol(szLink);
  // The link is as wide as its text plus 4 pixels and centred: a text of 90 gives 94, placed at
  // (340 - 94) / 2 = 123.
  const int linkW = LQtMeasureTextWidth(nullptr, 0, kLinkText) + 4;
  // A click runs the link's command, which opens szLink.
  if (AddHyperLink(kLink, kLinkText, (w - linkW) / 2, smallY + smallH + 4, linkW, 18)) HLInit(kLink, nullptr);
  AddEditReadOnly(kText, 20, 40, 460, 540);
  ShowControl(kText, false);
  int aw = 0, ah = 0;
  LScreen::GetAvailableWindowSize(aw, ah);
  // The top that centres the 600 high text page: an available height of 900 gives 150. The low
  // about page uses the same top, so switching pages moves only the bottom and side edges.
  iTransitionTop = (ah - 600) / 2;
  iAvailableWidth = aw;
  iCenterX = aw / 2;
  GetBoxTexts(licenseTerms, credits);
  // Tabs without a text go; a single tab left goes too.
  if (tabs) {
    // Removed from the back, because taking out tab 1 first would move the credits from index 2 to
    // 1.
    if (credits.length == 0) TABRemoveTab(kTabs, 2);
    if (licenseTerms.length == 0) TABRemoveTab(kTabs, 1);
    // With both texts empty the count drops to 0, and ShowAboutPage then hides the bar.
    if (TABGetCount(kTabs) == 1) TABRemoveTab(kTabs, 0);
    TABSetCurSel(kTabs, 0);
    HandleTABSelChange(kTabs, kTabs);
  }
  SetText(kText, licenseTerms);
  char caption[300];
  snprintf(caption, sizeof caption, "About %s", TAVIO_PRODUCT_NAME);
  SetCaption(caption);
  // Called outside the tab branch, so the first page is laid out even when the tab bar could not
  // be made.
  TabViewUpdate();
  InitKeyHandler(*this);
}

void LAboutBox::DestroyDialog() {
  // Undoes InitKeyHandler before the base class takes the dialog down.
  DestroyKeyHandler();
  LModelessDialog::DestroyDialog();
}

bool LAboutBox::EvKeyDown(LKey key) {
  // 53 is the Mac key code of Escape. With a modifier held, or for another key, false reports the
  // key as not handled.
  if (key.keyCode != 53 || key.modifiers != 0) return false;
  PostCommand(static_cast<int>(kLCommandCancel));
  return true;
}

void LAboutBox::Command(int id, int) {
  if (id == kTabs) TabViewUpdate();
  if (id == kLink) LOpenWebAddress(szLink);
}

void LAboutBox::TabViewUpdate() {
  // The page is chosen by title, not by index, because indexes shift when a tab is removed:
  // without licence terms the credits sit at 1. An empty or unknown title gives the about page.
  char title[260] = "";
  LQtTabBarGetTitle(FindControlHandle(kTabs), TABGetCurSel(kTabs), title, sizeof title);
  if (strcmp(title, "License Terms") == 0)
    ShowTextPage(licenseTerms);
  else if (strcmp(title, "Credits") == 0)
    ShowTextPage(credits);
  else
    ShowAboutPage();
}

void LAboutBox::SlideTo(int w, int h) {
  // Around a centre of 720, a width of 340 starts at 550 and a width of 500 at 470.
  LQtSetWindowBounds(hwndDlg, kWindowContentRgn, LQtRect{iCenterX - w / 2, iTransitionTop, w, h});
}

void LAboutBox::ShowAboutPage() {
  bAboutPage = true;
  ShowControl(kText, false);
  MoveControlPixels(kTabs, 10, 0, 320, 204);
  // Without tabs the bar has nothing to show.
  ShowControl(kTabs, TABGetCount(kTabs) > 0);
  ShowControlRange(kIcon, kSmallText, true);
  ShowControl(kLink, true);
  SlideTo(340, 214);
}

void LAboutBox::ShowTextPage(LStringLongTemplate<char> const& text) {
  bAboutPage = false;
  SetText(kText, text);
  SlideTo(500, 600);
  MoveControlPixels(kTabs, 10, 0, 480, 590);
  // The field lies in its scroll view: the view takes the place, the field fills it.
  ControlRef field = FindControlHandle(kText);
  ControlRef holder = field ? LQtGetSuperControl(field) : nullptr;
  // Inside a holder the field's position is relative to it, hence 0, 0. A field lying directly on
  // the root control is placed in window coordinates instead, as the root must not be moved.
  if (holder && holder != hRootControl) {
    _MoveControlPixels(holder, 20, 40, 460, 540);
    _MoveControlPixels(field, 0, 0, 460, 540);
  } else {
    MoveControlPixels(kText, 20, 40, 460, 540);
  }
  ShowControlRange(kIcon, kSmallText, false);
  ShowControl(kLink, false);
  ShowControl(kText, true);
}
