// The application window selector on the real X server with its window
// manager, over windows another client makes.
#include "gui/widgets/windowselect.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/gen/settings.h"
#include "gui/qt/qtlayer_p.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"
#include "video/x11/windowlist.h"

namespace gui_x11_windowselect_test {

namespace {

using Dialog = LWindowSelectionDialog;

// A second connection to the X server beside the application's own, so the windows made here
// belong to a client the selector does not control. It owns the connection and the windows listed
// in it, which is why copying is deleted: a copy would destroy and disconnect them twice.
class OtherClient {
 public:
  OtherClient() : c(xcb_connect(nullptr, nullptr)) { screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
  ~OtherClient() {
    // Requests wait in the connection's buffer. The round trip in Sync sends them and waits until
    // the server has handled them before the connection goes.
    for (xcb_window_t w : windows) xcb_destroy_window(c, w);
    Sync();
    xcb_disconnect(c);
  }
  OtherClient(OtherClient const&) = delete;
  OtherClient& operator=(OtherClient const&) = delete;

  // Makes the atom if the server does not have it yet (only_if_exists is 0). Each call is a round
  // trip, and a failed one answers 0, which is no atom. The reply is allocated by xcb and freed
  // here.
  xcb_atom_t Atom(char const* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  // wmClass holds "instance\0class\0".
  xcb_window_t Make(std::string const& wmClass, char const* netName, uint32_t rgb, bool map, bool overrideRedirect) {
    xcb_window_t w = xcb_generate_id(c);
    // xcb reads the values in the order of the mask bits, from the lowest up, so the background
    // pixel must stand before override-redirect.
    uint32_t values[] = {rgb, overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 600, 300, 160, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The length comes from the string's size because the value has zero bytes inside; strlen
    // would end after the instance part. For the same reason callers give the count themselves:
    // "alpha", "AlphaApp" and their two zeros make 5 + 1 + 8 + 1 = 15.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(wmClass.size()), wmClass.data());
    // Null leaves the property unset, which is the window without a title.
    if (netName)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8,
                          static_cast<uint32_t>(strlen(netName)), netName);
    // Mapped after the properties are set, so that a window manager taking over the window finds
    // its class and name already there.
    if (map) xcb_map_window(c, w);
    windows.push_back(w);
    Sync();
    return w;
  }
  // A new background pixel does not repaint what is on the screen. Clearing does, and a width and
  // height of 0 reach from the given corner to the window's far edges.
  void Recolour(xcb_window_t w, uint32_t rgb) {
    xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(c, 0, w, 0, 0, 0, 0);
    Sync();
  }
  // Any request with a reply will do: the server handles one connection's requests in order, so
  // once this reply is here, the earlier requests have been carried out.
  void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  xcb_connection_t* c;
  xcb_screen_t* screen;
  std::vector<xcb_window_t> windows;
};

// Runs step on the main loop once cond holds, polling.
void When(std::function<bool()> cond, std::function<void()> step) {
  // Both functions are copied into the timer's lambda, but what they capture by reference must
  // still live when they run. There is no limit on the tries; the wait works inside a modal dialog
  // too, since its loop also runs timers.
  QTimer::singleShot(20, [cond, step] {
    if (cond())
      step();
    else
      When(cond, step);
  });
}

// Null while no modal window is open, and also while the front one is of another type, so a poll
// can ask at any time.
Dialog* OpenSelector() {
  WindowRef w = LApplication::GetFrontMostModalWindow();
  return w ? dynamic_cast<Dialog*>(LWindow::GetThisProperty(w)) : nullptr;
}

// True when the enumeration succeeds and holds each of the ids; other windows in the list do not
// matter.
bool Listed(std::vector<uint32_t> const& ids) {
  std::vector<LX11WindowInfo> list;
  if (!LX11GetOnScreenWindows(list)) return false;
  for (uint32_t id : ids) {
    bool found = false;
    for (LX11WindowInfo const& i : list) found = found || i.window == id;
    if (!found) return false;
  }
  return true;
}

// The preview's centre pixel as shown.
QRgb PreviewCentre(Dialog* d) {
  // grab renders the widget itself, so windows lying over the dialog do not change the result. The
  // mask drops the alpha byte so that the value compares with a plain 0xRRGGBB. A missing control
  // answers 0, the same as black.
  QWidget* view = LQtAsControl(d->FindControlHandle(Dialog::kPreviewId));
  if (!view) return 0;
  QImage shot = view->grab().toImage();
  return shot.pixel(shot.width() / 2, shot.height() / 2) & 0xffffff;
}

struct Row {
  std::string owner, name;
};

std::vector<Row> Rows(Dialog* d) {
  std::vector<Row> rows;
  char a[300], b[300];
  for (int i = 0; i < d->LVGetCount(Dialog::kListId); ++i)
    rows.push_back({d->LVGetColumnString(Dialog::kListId, i, 0, a), d->LVGetColumnString(Dialog::kListId, i, 1, b)});
  return rows;
}

// Ends a broken run instead of waiting for ever.
class Guard {
 public:
  // Open blocks the test, so a step that is not reached would hang it. After 60 seconds Cancel
  // makes Open return, and the expectations then report what is missing. The timer is a member and
  // goes with the guard, so it cannot fire into a later test.
  Guard() {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [] {
      if (Dialog* d = OpenSelector()) d->SendCommand(static_cast<int>(kLCommandCancel));
    });
    timer.start(60000);
  }
  QTimer timer;
};

class WindowSelectX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other.c && !xcb_connection_has_error(other.c));
    // The first test switches this setting on and leaves it stored, so each test begins by putting
    // it back to off.
    LUserSettingSet<int>("Settings", "WindowSelectionLiveUpdate", 0);
    titled = other.Make(std::string("alpha\0AlphaApp\0", 15), "Alpha Window", 0xc03020, true, false);
    utf8 = other.Make(std::string("beta\0BetaApp\0", 13),
                      "Gr\xC3\xBC\xC3\x9F"
                      "e \xE7\xAA\x93",
                      0x20a040, true, false);
    untitled = other.Make(std::string("gamma\0GammaApp\0", 15), nullptr, 0x2040d0, true, false);
    unmapped = other.Make(std::string("delta\0DeltaApp\0", 15), "Unmapped", 0x808080, false, false);
    // Override-redirect keeps the window manager from managing this one: it is on the screen and
    // still must not be listed.
    popup = other.Make(std::string("eps\0EpsApp\0", 11), "Popup", 0x808080, true, true);
    // Out of the way of the others and of the selector.
    const uint32_t corner[] = {1260, 780};
    xcb_configure_window(other.c, popup, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
    other.Sync();
    // Sync covers the server but not the window manager, which adds new windows to its list in its
    // own time. Hence the wait until the three managed windows are there.
    ASSERT_TRUE(PumpUntil([&] { return Listed({titled, utf8, untitled}); }));
  }

  OtherClient other;
  xcb_window_t titled = 0, utf8 = 0, untitled = 0, unmapped = 0, popup = 0;
};

}  // namespace

TEST_F(WindowSelectX11, RowsPreviewLiveUpdateAndOk) {
  Guard guard;
  std::vector<Row> rows;
  std::vector<uint32_t> ids;
  QRgb alphaColour = 0, betaColour = 0, liveColour = 0;
  std::string liveText;
  // Set up before Open, which does not return until the dialog closes. The steps run inside its
  // loop and may use the test's locals by reference, as the test is still waiting in Open.
  When(
      [] {
        Dialog* d = OpenSelector();
        return d && d->LVGetCount(Dialog::kListId) > 0 && d->IsWindowVisible();
      },
      [&] {
        Dialog* d = OpenSelector();
        rows = Rows(d);
        // The item data, not the row number, is the index into d->windows. Reading ids through it
        // keeps ids[i] and rows[i] about the same window whatever the order of the rows.
        for (int i = 0; i < d->LVGetCount(Dialog::kListId); ++i)
          ids.push_back(d->windows[d->LVGetItemData(Dialog::kListId, i)].window);
        // Opened with the titled window's number: its row is selected.
        EXPECT_EQ(d->iWindowNumber, static_cast<int>(titled));
        alphaColour = PreviewCentre(d);
        // The user picks the UTF-8 one.
        for (int i = 0; i < static_cast<int>(ids.size()); ++i)
          if (ids[i] == utf8) d->LVSetCurSel(Dialog::kListId, i);
        // The colour is read right after this, so the new preview must be in place when the
        // command returns.
        d->RunCommand(Dialog::kCmdSelectionChanged);
        betaColour = PreviewCentre(d);
        // Live update on: the preview follows the window without a new selection.
        d->SetButtonCheck(Dialog::kLiveUpdateId, true);
        d->RunCommand(Dialog::kLiveUpdateId);
        char text[100];
        d->GetText(Dialog::kLiveUpdateId, text, sizeof text);
        liveText = text;
        // The other client repaints and the dialog is told nothing, so the new colour can reach
        // the preview only through the live update.
        other.Recolour(utf8, 0xe0e020);
        // d is captured by value because the enclosing step has ended by the time this one runs.
        When([d] { return PreviewCentre(d) == 0xe0e020; },
             [d, &liveColour] {
               liveColour = PreviewCentre(d);
               EXPECT_FALSE(GalleryShoot(d->hwndDlg, "WindowSelectionDialog").isNull());
               d->SendCommand(static_cast<int>(kLCommandOk));
             });
      });
  EXPECT_EQ(Dialog::Open(nullptr, static_cast<int>(titled)), static_cast<int>(utf8));

  // Rows of the test's windows, sorted by application; the others are absent.
  std::vector<Row> ours;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NE(ids[i], unmapped);
    EXPECT_NE(ids[i], popup);
    if (ids[i] == titled || ids[i] == utf8 || ids[i] == untitled) ours.push_back(rows[i]);
  }
  // Fatal, because the lines below index the three rows.
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0].owner, "AlphaApp");
  EXPECT_EQ(ours[0].name, "Alpha Window");
  EXPECT_EQ(ours[1].owner, "BetaApp");
  EXPECT_EQ(ours[1].name,
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE7\xAA\x93");
  EXPECT_EQ(ours[2].owner, "GammaApp");
  EXPECT_EQ(ours[2].name, "(empty)");
  // Goes over all rows, those of foreign windows included. Equal neighbours are allowed, as one
  // application may own several windows.
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(LVNaturalCompare(rows[i - 1].owner.c_str(), rows[i].owner.c_str()), 0);

  EXPECT_EQ(alphaColour, 0xc03020u);
  EXPECT_EQ(betaColour, 0x20a040u);
  EXPECT_EQ(liveText, "Turn OFF Live Update");
  EXPECT_EQ(liveColour, 0xe0e020u);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "WindowSelectionLiveUpdate", 0), 1);
}

TEST_F(WindowSelectX11, ClosedWindowSelectsRowZeroEmptyRefreshKeepsItAndCancelAnswersZero) {
  Guard guard;
  xcb_window_t closed = other.Make(std::string("z\0Z\0", 4), "Closed", 0, false, false);
  // Made and destroyed again to get a number that was a window's but names none now. It is taken
  // out of the list so that the destructor does not destroy it a second time.
  xcb_destroy_window(other.c, closed);
  other.windows.pop_back();
  other.Sync();
  // The start values are ones the expectations reject, so a step that did not run shows up: -1
  // rows is not 0, and a selection of 0 is not below 0.
  int numberAfterOpen = -1, numberAfterEmpty = -1, rowsAfterEmpty = -1, selectedAfterEmpty = 0;
  uint32_t rowZero = 0;
  When(
      [] {
        Dialog* d = OpenSelector();
        return d && d->LVGetCount(Dialog::kListId) > 0;
      },
      [&] {
        Dialog* d = OpenSelector();
        rowZero = d->windows[d->LVGetItemData(Dialog::kListId, 0)].window;
        numberAfterOpen = d->iWindowNumber;
        EXPECT_EQ(d->LVGetCurSel(Dialog::kListId), 0);
        // A refresh that finds no window (a manager listing none).
        xcb_change_property(other.c, XCB_PROP_MODE_REPLACE, other.screen->root, other.Atom("_NET_CLIENT_LIST_STACKING"),
                            XCB_ATOM_WINDOW, 32, 0, nullptr);
        // The selector reads the list over another connection, so the change must have reached the
        // server before the refresh is asked for.
        other.Sync();
        d->RunCommand(Dialog::kUpdateListId);
        When([d] { return d->LVGetCount(Dialog::kListId) == 0; },
             [&, d] {
               rowsAfterEmpty = d->LVGetCount(Dialog::kListId);
               selectedAfterEmpty = d->LVGetCurSel(Dialog::kListId);
               numberAfterEmpty = d->iWindowNumber;
               d->SendCommand(static_cast<int>(kLCommandCancel));
             });
      });
  // Cancel answers 0 although the dialog still holds the number of row zero.
  EXPECT_EQ(Dialog::Open(nullptr, static_cast<int>(closed)), 0);
  // The window manager lists its clients again.
  other.Make(std::string("z\0Z\0", 4), "Refresh", 0, true, false);
  EXPECT_EQ(numberAfterOpen, static_cast<int>(rowZero));
  EXPECT_EQ(rowsAfterEmpty, 0);
  EXPECT_LT(selectedAfterEmpty, 0);
  EXPECT_EQ(numberAfterEmpty, numberAfterOpen);
}

}  // namespace gui_x11_windowselect_test
