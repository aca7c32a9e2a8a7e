// The bubble tip, the notify bubble and the Share menu on a private 1440 by
// 900 X server with a window manager, in the gallery.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base/gen/settings.h"
#include "gui/embeddedwindow.h"
#include "gui/mainwindow.h"
#include "gui/notifybubble.h"
#include "gui/qt/bubble.h"
#include "gui/qt/menu.h"
#include "gui/qt/property.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/screen.h"
#include "gui/window.h"
#include "tests/common/private_xserver.h"
#include "tests/common/xtest_qt.h"
#include "tests/gui/gui_test_util.h"
#include "tests/gui/x11/gallery.h"
#include "tests/gui/x11/x11_app.h"

// posix_spawnp takes the child's environment as an argument. Passing this one hands openbox the
// DISPLAY that SetUp sets just before.
extern char** environ;

namespace gui_bubble_bubble_x11_test {

namespace {

// Starts argv[0], looked up in PATH, with its output discarded, and returns its pid, or -1 when it
// could not be started. A displayFd of 0 or more becomes descriptor 3 in the child, the number
// Xvfb is told on its command line; a negative one adds no such copy.
pid_t Spawn(char const* const* argv, int displayFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (displayFd >= 0) posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp reports failure by its return value, and the pid is not to be relied on then, so
  // it is put back to -1 for the caller's check.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Xvfb of 1440 by 900 with openbox, and one Qt application on it.
class BubbleEnvironment : public testing::Environment {
 public:
  // The order matters: the server has to name its display before DISPLAY can be set, and both
  // openbox and the Qt application read DISPLAY when they start.
  void SetUp() override {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the children; what Xvfb gets is the copy at 3,
    // which dup2 makes without that flag.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // With -displayfd the server picks a free display number itself and writes it to descriptor 3,
    // so no fixed number can collide with another server. With -noreset it keeps its state when
    // the last client disconnects.
    char const* xvfb[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-noreset",
                          nullptr};
    server = Spawn(xvfb, fds[1]);
    // With this copy of the write end gone, an Xvfb that dies early gives end of file on the read
    // end, and the loop below stops at once instead of waiting for its limit.
    close(fds[1]);
    ASSERT_GT(server, 0) << "needs Xvfb";
    std::string number;
    char ch;
    // The limit of 60000 ms holds for each character, not for the whole number. The digits are
    // gathered up to the newline, so "7" and a newline make the display ":7".
    pollfd pfd{fds[0], POLLIN, 0};
    // The limit only ends a broken run.
    while (poll(&pfd, 1, 60000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // An inherited XAUTHORITY would belong to another server, and WAYLAND_DISPLAY would point
    // programs at a Wayland session instead of this one.
    unsetenv("XAUTHORITY");
    unsetenv("WAYLAND_DISPLAY");
    char const* openbox[] = {"openbox", "--sm-disable", nullptr};
    wm = Spawn(openbox, -1);
    ASSERT_GT(wm, 0) << "needs openbox";
    // Openbox needs a moment after it is spawned. 600 rounds of 50 ms give it about 30 s, and the
    // assertion after the loop asks once more.
    for (int i = 0; i < 600 && !tavio_test::WindowManagerRuns(nullptr); ++i) usleep(50000);
    ASSERT_TRUE(tavio_test::WindowManagerRuns(nullptr));
    // QApplication needs its argument strings for as long as it lives, which is past the end of
    // SetUp, hence static.
    static char name[] = "tavio_gui_bubble_tests";
    tavio_test::X11ApplicationStart(app, name);
  }
  // Goes against the order of SetUp: the application closes while its server still runs, then the
  // window manager ends, then the server. A pid that is still -1 is skipped, since kill with -1
  // would signal every process the user may signal.
  void TearDown() override {
    tavio_test::X11ApplicationStop(app);
    for (pid_t p : {wm, server}) {
      if (p <= 0) continue;
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  QApplication* app = nullptr;
  pid_t server = -1, wm = -1;
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest owns the object from here on and deletes it.
testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new BubbleEnvironment);

// Pointer and keys through XTest, on a connection of its own; each pointer
// event goes out once the program has received the one before.
class Input : public tavio_test::QtXTestInput {
 public:
  void MoveTo(int x, int y) { Move(x, y); }
  // A code without a native key sends nothing and reports nothing; a test notices it by the text
  // that does not arrive.
  void Type(uint32_t code) {
    uint32_t keycode = 0, keysym = 0;
    if (LQtNativeKeyFromCode(code, keycode, keysym)) Stroke(static_cast<uint8_t>(keycode));
  }
  xcb_window_t Root() const { return root; }
};

// Whether the X server has the target's window on top at the point (root
// coordinates): the deepest mapped window there, or one of its parents.
bool UnderPoint(Input& input, QWidget* target, int x, int y) {
  // winId() below needs a widget, so null simply counts as not there.
  if (!target) return false;
  const xcb_window_t want = static_cast<xcb_window_t>(target->winId()), root = input.Root();
  xcb_window_t parent = root;
  // Each round asks which child of the current window holds the point and goes down into it. A
  // window manager usually puts a window into a frame, so the path can be root, frame, target, and
  // a look at root's children alone would miss it. The 16 rounds bound the walk.
  for (int depth = 0; depth < 16; ++depth) {
    xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
        input.c, xcb_translate_coordinates(input.c, root, parent, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr);
    // No reply, as when a window vanished between two rounds, is treated like no child. The caller
    // polls, so a passing failure costs one more try.
    const xcb_window_t child = r ? r->child : static_cast<xcb_window_t>(XCB_NONE);
    free(r);
    if (child == XCB_NONE) return false;
    if (child == want) return true;
    parent = child;
  }
  return false;
}

// Clicks once at the point, once the window manager has put the target's
// window there; true when the condition then holds.
bool ClickOn(Input& input, QWidget* target, int x, int y, const std::function<bool()>& done) {
  // Qt may call a window visible before the server has it on top at this place, and a click sent
  // too early would go to whatever lies there.
  if (!PumpUntil([&] { return UnderPoint(input, target, x, y); }, 20000)) {
    ADD_FAILURE() << "the window was not put under " << x << "," << y << " within 20 s";
    return false;
  }
  input.Click(x, y);
  // The condition is polled while events are pumped, because the click reaches its handler through
  // this same thread's event loop.
  return PumpUntil(done, 20000);
}

// A compositing manager as far as the selection _NET_WM_CM_S0 tells.
class FakeCompositor {
 public:
  // Owns the selection through a 1 by 1 input-only window that is not mapped, so it covers nothing
  // on the screen. It uses its own connection, apart from that of Qt.
  FakeCompositor() : c(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    static const char kName[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    atom = a ? a->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(a);
    xcb_set_selection_owner(c, w, atom, XCB_CURRENT_TIME);
    // xcb buffers requests. The reply to this one shows that the server has handled all those
    // before it, so a check for a compositor right after construction finds the owner.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
  }
  ~FakeCompositor() {
    // The server clears a selection when its owner window is destroyed, which is how the
    // compositor "ends" for the test.
    xcb_destroy_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
  xcb_connection_t* c;
  xcb_window_t w = 0;
  xcb_atom_t atom = XCB_ATOM_NONE;
};

// Where the X server has the window's top-left, whatever Qt believes.
bool ServerPosition(QWidget* w, int& x, int& y) {
  // Translates the window's own point 0, 0 to root coordinates, so a frame around it does not
  // distort the result. On failure x and y keep their old values and false is returned.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(w->winId()), root, 0, 0), nullptr);
  const bool ok = r != nullptr;
  if (r) {
    x = r->dst_x;
    y = r->dst_y;
  }
  free(r);
  xcb_disconnect(c);
  return ok;
}

// Shown, as Qt has it and as the X server has it.
bool Exposed(QWidget* w) {
  // The handle is checked before winId() is called, since winId() would create a native window for
  // a widget that has none yet.
  if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_get_window_attributes_reply_t* a =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(w->winId())), nullptr);
  // Viewable means that the window and all its ancestors are mapped; a window inside a frame that
  // is not mapped yet does not count.
  const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  free(a);
  xcb_disconnect(c);
  return viewable;
}

// The least main window the bubble tests need. It counts the bubble's two callbacks, and the tests
// compare exact counts, so a click reported twice or to the wrong callback shows.
class Main : public LMainWindow {
 public:
  void CmSettings() override {}
  void EvNotifyIconContextMenu() override {}
  int EvAPICommand(int, char const* const*, char*) override { return 0; }
  void LayoutControls(int, int) override {
    int x = 0, y = 0, w = 0, h = 0;
    _LayoutBase(x, y, w, h);
  }
  void EvNotifyBubbleLeftClicked() override { ++left; }
  void EvNotifyBubbleClosed() override { ++closed; }
  int left = 0, closed = 0;
};

class NotifyBubbleX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Init is enough to create the bubble's window; these tests do not call Run and pump the
    // events themselves.
    w.bubble.Init(w);
    ASSERT_NE(w.bubble.hwnd, nullptr);
  }
  // Ends the fake display list, so that the rectangle one test sets does not move the bubbles of
  // the next.
  void TearDown() override { LQtSetFakeScreens(nullptr, nullptr, -1, 0); }
  QWidget* Widget() { return LQtNotifyWidget(w.bubble.hwnd); }
  // The bubble's own state and the server's are both awaited, since a click or a position check
  // needs the real window.
  bool ShownAndExposed() {
    return PumpUntil([&] { return w.bubble.IsShown() && Exposed(Widget()); }, 20000);
  }
  Main w;
  Input input;
};

TEST_F(NotifyBubbleX11, TopRightOfTheMainDisplayAndPlacedAnewAfterADisplayChange) {
  w.bubble.ShowBubble("Text", "Caption", 0, 10);
  ASSERT_TRUE(ShownAndExposed());
  int x = 0, y = 0;
  // The window manager may still be placing the window.
  EXPECT_TRUE(PumpUntil([&] { return ServerPosition(Widget(), x, y) && x == 1070 && y == 30; }));
  // The bubble is 350 wide and ends 20 before the right edge: 1440 - 350 - 20 = 1070. The separate
  // checks print the actual values when the wait above has failed.
  EXPECT_EQ(x, 1070);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(Widget()->width(), 350);
  EXPECT_EQ(Widget()->height(), 130);
  // The main display becomes another rectangle, not at 0, 0.
  const LQtRect moved{200, 60, 1024, 768};
  const int depth = 24;
  LQtSetFakeScreens(&moved, &depth, 1, 0);
  w.bubble.ShowBubble("Again", nullptr, 0, 10);
  ASSERT_TRUE(ShownAndExposed());
  EXPECT_TRUE(PumpUntil([&] { return ServerPosition(Widget(), x, y) && x == 200 + 1024 - 370 && y == 90; }));
  // The same margins in the moved rectangle: 200 + 1024 - 370 = 854 across and 60 + 30 = 90 down.
  // A place that ignored the display's origin would give 654 and 30.
  EXPECT_EQ(x, 200 + 1024 - 370);
  EXPECT_EQ(y, 60 + 30);
}

TEST_F(NotifyBubbleX11, RequestsOfTheMainThread) {
  // Without fading, closing hides the bubble at once, so IsShown can be checked directly after a
  // call.
  w.bubble.bUseFadingEffect = false;
  // The caption is empty only before the first caption ever given.
  w.bubble.ShowBubble("First", nullptr, 0, 10);
  EXPECT_STREQ(w.bubble.szTitle, "");
  w.bubble.ShowBubble("Second", "Recording Finished", 0, 10);
  // A null caption keeps the one before it, while the text is replaced.
  w.bubble.ShowBubble("Third", nullptr, 0, 10);
  EXPECT_STREQ(w.bubble.szTitle, "Recording Finished");
  EXPECT_STREQ(w.bubble.szContent, "Third");
  // Icon 0 keeps the icon of the start; one that does not load keeps the last.
  const int startIcon = w.bubble.iconRes;
  w.bubble.ShowBubble("Icon", nullptr, 0, 10);
  EXPECT_EQ(w.bubble.iconRes, startIcon);
  w.bubble.ShowBubble("Icon", nullptr, 987654, 10);
  EXPECT_EQ(w.bubble.iconRes, startIcon);
  // Seconds 0 closes it at the next turn of the loop.
  w.bubble.ShowBubble("Zero", nullptr, 0, 0);
  // No events have been handled since the request, so even a time of 0 cannot have closed it yet.
  EXPECT_TRUE(w.bubble.IsShown());
  EXPECT_TRUE(PumpUntil([&] { return !w.bubble.IsShown(); }, 10000));
  // The second of two requests replaces the first, with its own time.
  w.bubble.ShowBubble("One", nullptr, 0, 0);
  w.bubble.ShowBubble("Two", nullptr, 0, 10);
  // Gives a leftover closing timer of "One" 20 turns of the loop to fire; if the second request
  // had not replaced it, "Two" would be gone afterwards.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(w.bubble.IsShown());
  EXPECT_STREQ(w.bubble.szContent, "Two");
  w.bubble.CloseBubble();
  EXPECT_FALSE(w.bubble.IsShown());
}

TEST_F(NotifyBubbleX11, PostedRequests) {
  w.bubble.bUseFadingEffect = false;
  struct Case {
    const char* what;
    bool post;  // else a hide request
    const char* text;
    const char* caption;
    bool shown;
    const char* content;
  };
  // The rows build on each other: each starts from the bubble as the row before left it, so their
  // order cannot be changed freely. The second expects it still shown, the fourth still hidden.
  const Case cases[] = {
      {"shown", true, "Snapshot saved", "Snapshot Taken", true, "Snapshot saved"},
      {"without a text: ignored", true, nullptr, "Caption", true, "Snapshot saved"},
      {"hidden", false, nullptr, nullptr, false, "Snapshot saved"},
      {"without a text, hidden: stays hidden", true, nullptr, "Caption", false, "Snapshot saved"},
      {"shown again", true, "Recording saved", nullptr, true, "Recording saved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.post ? LNotifyBubble::PostShow(c.text, c.caption, 0, 30) : LNotifyBubble::PostHide());
    // A posted request takes effect in the event loop, so the state is looked at after pumping.
    Pump();
    EXPECT_EQ(w.bubble.IsShown(), c.shown);
    EXPECT_STREQ(w.bubble.szContent, c.content);
  }
  // The two ignored requests must not leave their "Caption" behind either, and the last one has
  // none, so the title of the first row stands.
  EXPECT_STREQ(w.bubble.szTitle, "Snapshot Taken");
}

TEST_F(NotifyBubbleX11, NotifyTrayFromAWorkerCutsLongTextsOnACharacter) {
  w.bubble.bUseFadingEffect = false;
  std::string text, caption;
  for (int i = 0; i < 150; ++i) text += "\xC3\xA9";       // 300 bytes of two-byte characters
  for (int i = 0; i < 100; ++i) caption += "\xE2\x82\xAC";  // 300 bytes of three-byte characters
  // Taken before the worker starts. The count is compared after the join but before any events are
  // pumped, so it must rise within NotifyTray itself, while the bubble appears later, on the main
  // thread.
  const int before = w.LastBubble().count;
  std::thread worker([&] { w.NotifyTray(text.c_str(), caption.c_str(), 0, 10); });
  worker.join();
  EXPECT_EQ(w.LastBubble().count, before + 1);
  ASSERT_TRUE(PumpUntil([&] { return w.bubble.IsShown(); }, 20000));
  // 258 bytes are 129 characters of two bytes or 86 of three, so neither text ends in the middle
  // of a character.
  EXPECT_EQ(std::string(w.bubble.szContent), text.substr(0, 258));
  EXPECT_EQ(std::string(w.bubble.szTitle), caption.substr(0, 258));
}

// Stands outside the fixture because the fixture's SetUp calls Init. The text of 300 characters
// goes through the same path as the long texts above.
TEST(NotifyBubbleX11Init, RequestsBeforeInitAreDroppedWithTheirTexts) {
  Main w;
  const std::string text(300, 'x');
  w.NotifyTray(text.c_str(), "Caption", 0, 10);
  Pump();
  EXPECT_FALSE(w.bubble.IsShown());
  EXPECT_EQ(w.bubble.hwnd, nullptr);
  EXPECT_STREQ(w.bubble.szContent, "");
}

// Screen points are the bubble's corner at 1070, 30 plus a point inside it, so a change of its
// placement must be carried over here.
TEST_F(NotifyBubbleX11, ClicksTellTheMainWindowAlsoUnderAModalWindow) {
  w.bubble.bUseFadingEffect = false;
  w.bubble.ShowBubble("Click me", "Caption", 0, 30);
  ASSERT_TRUE(ShownAndExposed());
  // Anywhere but the close button, then the close button.
  EXPECT_TRUE(ClickOn(input, Widget(), 1070 + 200, 30 + 100, [&] { return w.left == 1; }));
  EXPECT_FALSE(w.bubble.IsShown());
  w.bubble.ShowBubble("Close me", nullptr, 0, 30);
  ASSERT_TRUE(ShownAndExposed());
  EXPECT_TRUE(ClickOn(input, Widget(), 1070 + 16, 30 + 16, [&] { return w.closed == 1; }));
  // The click on the close button must count as closed and not as a click on the bubble too.
  EXPECT_EQ(w.left, 1);
  // While an application-modal dialog runs.
  class Dialog : public LDialog {
   public:
    Main* main = nullptr;
    Input* input = nullptr;
    bool clicked = false;
    // The number set here is the id that Command waits for, so the steps run while the dialog is
    // open and its modality is in force.
    void InitDialog() override { LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), 901); }
    void Command(int id, int) override {
      if (id != 901) return;
      main->bubble.ShowBubble("Under a modal window", nullptr, 0, 30);
      if (PumpUntil([&] { return Exposed(LQtNotifyWidget(main->bubble.hwnd)); }, 20000)) {
        // The count goes on from the first click of this test, hence 2.
        clicked = ClickOn(*input, LQtNotifyWidget(main->bubble.hwnd), 1070 + 200, 30 + 100,
                          [&] { return main->left == 2; });
      }
      // Sent whether or not the click worked; without it the dialog would stay open and Open would
      // not return.
      SendCommand(static_cast<int>(kLCommandOk));
    }
  } dialog;
  // Both pointers are used in Command, which runs inside Open, so they are set first.
  dialog.main = &w;
  dialog.input = &input;
  const LDialog::OpenGenData data{300, 120, "Modal", false, [](LDialog& d, int, int, bool) {
                                    d.AddOkButton(0, 0, 100);
                                  }};
  dialog.Open(nullptr, data);
  EXPECT_TRUE(dialog.clicked);
  EXPECT_FALSE(w.bubble.IsShown());
}

TEST_F(NotifyBubbleX11, HoverDrawsTheOutlineAndTheCloseButton) {
  w.bubble.bUseFadingEffect = false;
  // An earlier test may have left the pointer where the bubble appears. At 10, 800 it is clear of
  // it, so the first picture is taken without hover.
  input.MoveTo(10, 800);
  w.bubble.ShowBubble("\"Recording 2026-12-15 at 07.12.04.mp4\"\n\rClick here to play this recording.",
                      "Recording Finished", 0, 30);
  ASSERT_TRUE(ShownAndExposed());
  const QImage plain = Widget()->grab().toImage();
  input.MoveTo(1070 + 200, 30 + 100);
  ASSERT_TRUE(PumpUntil([&] { return LQtNotifyIsHovered(w.bubble.hwnd); }, 20000));
  Pump();
  const QImage hovered = Widget()->grab().toImage();
  struct Spot {
    const char* what;
    int x, y;
  };
  // The close button's circle (centre 16, 16, radius 10), its X and the outline.
  const Spot spots[] = {{"circle top", 16, 6}, {"circle left", 6, 16}, {"X centre", 16, 16}, {"outline left", 2, 65},
                        {"outline bottom", 175, 127}};
  // Each spot must be bright with hover and dark without, which shows that the hover drew it. The
  // circle's top, for example, is at 16 - 10 = 6.
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.what);
    EXPECT_GT(qGray(hovered.pixel(s.x, s.y)), 200);
    EXPECT_LT(qGray(plain.pixel(s.x, s.y)), 100);
  }
  EXPECT_FALSE(GalleryShootWidget(Widget(), nullptr, "LNotifyBubble").isNull());
  input.MoveTo(10, 800);
  ASSERT_TRUE(PumpUntil([&] { return !LQtNotifyIsHovered(w.bubble.hwnd); }, 20000));
  w.bubble.CloseBubble();
}

TEST_F(NotifyBubbleX11, TranslucentAndFadingOnlyWithACompositor) {
  {
    // The compositor lives for this block alone; its destructor makes the rest of the test run
    // without one.
    FakeCompositor compositor;
    ASSERT_TRUE(LQtCompositorActive());
    w.bubble.ShowBubble("Faded in", "Caption", 0, 30);
    EXPECT_TRUE(LQtNotifyIsTranslucent(w.bubble.hwnd));
    // Read before any events are handled, so the fade has had no turns of the loop to advance.
    EXPECT_LT(LQtNotifyOpacity(w.bubble.hwnd), 0.5f);
    // An empty mask means that no part of the window is cut away; with translucency the corners
    // need no cutting.
    EXPECT_TRUE(Widget()->mask().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return LQtNotifyOpacity(w.bubble.hwnd) > 0.99f; }, 20000));
    // Fading out: no longer shown as far as requests go; a new one replaces it at once.
    w.bubble.CloseBubble();
    EXPECT_FALSE(w.bubble.IsShown());
    // The two answers differ during the fade: the bubble counts as closed while its window is
    // still on the screen.
    EXPECT_TRUE(Widget()->isVisible());
    w.bubble.ShowBubble("Replaced", nullptr, 0, 30);
    EXPECT_TRUE(w.bubble.IsShown());
    w.bubble.CloseBubble();
    EXPECT_TRUE(PumpUntil([&] { return !Widget()->isVisible(); }, 20000));
  }
  // The loss of the selection may reach the program a little later, so the opaque bubble is asked
  // for once it is known.
  ASSERT_TRUE(PumpUntil([] { return !LQtCompositorActive(); }, 10000));
  w.bubble.ShowBubble("Opaque", nullptr, 0, 30);
  EXPECT_FALSE(LQtNotifyIsTranslucent(w.bubble.hwnd));
  EXPECT_EQ(LQtNotifyOpacity(w.bubble.hwnd), 1.0f);
  ASSERT_TRUE(ShownAndExposed());
  // The rounded corners are cut away by the mask; the middle is kept.
  EXPECT_FALSE(Widget()->mask().contains(QPoint(0, 0)));
  // The last pixel of the 350 by 130 window, the corner opposite 0, 0.
  EXPECT_FALSE(Widget()->mask().contains(QPoint(349, 129)));
  EXPECT_TRUE(Widget()->mask().contains(QPoint(175, 65)));
  w.bubble.CloseBubble();
  // Checked without pumping: with no compositor the window goes at once, although the fading
  // option was left as it was.
  EXPECT_FALSE(Widget()->isVisible());
}

// ---- the bubble tip

class TipDialog : public LDialog {
 public:
  // Command fills these fields while the dialog runs, and the test checks them after Open has
  // returned.
  Input* input = nullptr;
  bool typed = false, clickedAway = false;
  LQtRect first, moved, afterSetText, afterMove;
  std::string movedTitle, movedText;
  QImage shot;

  void InitDialog() override { LQtSetPropertyValue(hRootControl, LFourCC("WNDp"), 901); }
  void Command(int id, int) override {
    if (id != 901) return;
    QWidget* window = LQtAsWindow(hwndDlg);
    // The window has to be active, or the key typed later would not reach the field. EXPECT is
    // used in this method because ASSERT would return early, before the command that ends the
    // dialog.
    EXPECT_TRUE(PumpUntil([&] { return Exposed(window) && window->isActiveWindow(); }, 20000));
    PopupControlDataInvalid(10, "Enter a number from 1 to 60.", "Invalid value");
    QWidget* tip = LQtBubbleWidget(bubbleTip.window);
    EXPECT_TRUE(PumpUntil([&] { return Exposed(tip); }, 20000));
    Pump();
    LQtBubbleGetBounds(bubbleTip.window, first);
    shot = GalleryShootFromScreen(hwndDlg, "LMacBubbleTip");
    // Typing goes on in the field the bubble points at.
    input->Type(0);  // the key of "a"
    // Waits for exactly "a" in the field, which shows that the bubble did not take the keyboard
    // focus.
    typed = PumpUntil(
        [&] {
          char buf[32] = "";
          GetText(10, buf, sizeof buf);
          return strcmp(buf, "a") == 0;
        },
        20000);
    // Move keeps title and text; a new text shows at the next move.
    BubbleTipMove(first.x - 40, first.y + 50);
    LQtBubbleGetBounds(bubbleTip.window, moved);
    movedTitle = bubbleTip.szTitle;
    movedText = bubbleTip.szText;
    BubbleTipSetText("A much longer text than the one shown before it.");
    // Read between the new text and the next move, to show that the text alone does not resize the
    // bubble.
    LQtBubbleGetBounds(bubbleTip.window, afterSetText);
    BubbleTipMove(first.x - 40, first.y + 50);
    LQtBubbleGetBounds(bubbleTip.window, afterMove);
    // A click on it, while this application-modal dialog runs, hides it.
    tip = LQtBubbleWidget(bubbleTip.window);
    EXPECT_TRUE(PumpUntil([&] { return Exposed(tip); }, 20000));
    // The centre comes from the bounds after the last move; the bounds in first would be 40 too
    // far right and 50 too high, and for a narrower bubble.
    clickedAway = ClickOn(*input, tip, afterMove.x + afterMove.w / 2, afterMove.y + afterMove.h / 2,
                          [&] { return !BubbleTipHasActiveBubble(); });
    SendCommand(static_cast<int>(kLCommandOk));
  }
};

TEST(BubbleTipX11, BesideTheFieldTypingGoesOnMovesAndClicksAway) {
  Input input;
  TipDialog dialog;
  dialog.input = &input;
  const LDialog::OpenGenData data{420, 140, "Frame rate", false, [](LDialog& d, int, int, bool) {
                                    d.AddStatic(1, "Frames per second:", 16, 22, 150);
                                    // Id 10 is the field that Command points the bubble at and
                                    // reads back.
                                    d._AddInput(10, LInputFlags(), 200, 20, 120);
                                    d.AddOkButton(0, 0, 100);
                                  }};
  dialog.Open(nullptr, data);
  EXPECT_FALSE(dialog.shot.isNull());
  EXPECT_TRUE(dialog.typed);
  EXPECT_EQ(dialog.moved.x, dialog.first.x - 40);
  EXPECT_EQ(dialog.moved.y, dialog.first.y + 50);
  EXPECT_EQ(dialog.moved.w, dialog.first.w);
  EXPECT_EQ(dialog.movedTitle, "Invalid value");
  EXPECT_EQ(dialog.movedText, "Enter a number from 1 to 60.");
  EXPECT_EQ(dialog.afterSetText.w, dialog.moved.w);
  // The longer text shows in the width only now, after the second move, although that move went to
  // the same place as the first.
  EXPECT_GT(dialog.afterMove.w, dialog.moved.w);
  EXPECT_TRUE(dialog.clickedAway);
}

class FieldPanel : public LEmbeddedWindow {
 public:
  FieldPanel() : LEmbeddedWindow(false, false, false) {}
  void InitDialog() override { _AddInput(10, LInputFlags(), 20, 20, 120); }
  void LayoutControls(int, int, int, int) override {}
};

// The panel passes its bubble calls on to the window it sits in: the parent's bubble becomes
// visible and the panel's own gets no window, yet the panel can still ask about the bubble and
// hide it.
TEST(BubbleTipX11, APanelShowsTheBubbleOfItsWindow) {
  class Parent : public LDialog {} parent;
  ASSERT_TRUE(parent.CreateNonResizableModalWindow(400, 200));
  parent.SetThisProperty(&parent);
  parent.InstallWindowEventHandler();
  FieldPanel panel;
  ASSERT_TRUE(panel.Init(parent));
  panel.MovePixels(0, 0, 400, 200);
  parent.ShowWindow(true);
  // The bubble points at a field, so the window holding it should be on the screen first.
  ASSERT_TRUE(PumpUntil([&] { return Exposed(LQtAsWindow(parent.hwndDlg)); }, 20000));
  panel.PopupControlDataInvalid(10, "Enter a name.", "Invalid name");
  EXPECT_TRUE(panel.BubbleTipHasActiveBubble());
  EXPECT_TRUE(parent.bubbleTip.IsVisible());
  EXPECT_EQ(panel.bubbleTip.window, nullptr);
  EXPECT_STREQ(parent.bubbleTip.szText, "Enter a name.");
  panel.BubbleTipHide();
  EXPECT_FALSE(parent.bubbleTip.IsVisible());
  // The panel lives inside the parent's window, so it is taken down before the parent.
  panel.Destroy();
  parent.DestroyCommon();
}

// ---- the Share menu

const LToolBar::ToolBarItem kToolItems[] = {
    {LToolBar::kKindButton, 1001, 300, "Record", "Record", "Start recording", 0, 0},
};

class ShareWindow : public Main {
 public:
  void InitDialog() override { SetToolBar(*this, kToolItems, 1, nullptr, 0); }
};

TEST(ShareMenuX11, UnderTheShareButtonWithTheOpenNetworks) {
  LUserSettingSet<int>("Settings", "Thanks", 1);
  ShareWindow w;
  QImage shot;
  // Starts at -1, so a run in which the timer's steps did not happen cannot pass for an empty
  // menu.
  int items = -1;
  LQtRect menuAt, button;
  int wx = 0, wy = 0;
  // Queued before Run, so the steps happen inside the main window's own event loop.
  QTimer::singleShot(0, [&] {
    auto* window = reinterpret_cast<QWidget*>(LQtAsWindow(w.hwndDlg));
    w.SizeWindowPixels(640, 300);
    EXPECT_TRUE(PumpUntil([&] { return Exposed(window); }, 20000));
    Pump();
    items = LQtCountMenuItems(w.GetShareMenu().hMenu);
    // Set before the drop-down is opened, so that it can run while the menu is up, even if the
    // call that opens it does not return until the menu closes.
    QTimer::singleShot(0, [&] {
      QMenu* menu = LQtAsMenu(w.GetShareMenu().hMenu);
      if (menu && PumpUntil([&] { return Exposed(menu); }, 20000)) {
        Pump();
        const QRect g = menu->geometry();
        menuAt = LQtRect{g.x(), g.y(), g.width(), g.height()};
        // The menu reaches past the window, whose grab would cut it.
        shot = GalleryShootWidget(menu, nullptr, "ShareMenu");
      }
      // Closed even when it was not exposed in time, so that an open menu does not hold up the end
      // of the test.
      if (menu) menu->close();
    });
    RECT r;
    if (w.GetToolBarItemBounds(LToolBar::kShareCommand, r)) button = LQtRect{r.left, r.top, r.right - r.left, r.bottom};
    w.GetWindowPosition(wx, wy);
    // As a click on the button's drop-down part.
    w.ToolBarDropDownClicked(LToolBar::kShareCommand);
    // When CmExit returns false, Close is called instead, so that Run can return.
    if (!w.CmExit()) w.Close();
  });
  w.Run();
  EXPECT_EQ(items, 3);
  EXPECT_FALSE(shot.isNull());
  // The button's bounds are relative to the window, so the window's x is added to compare with the
  // menu's place on the screen.
  EXPECT_EQ(menuAt.x, wx + button.x);
}

}  // namespace

}  // namespace gui_bubble_bubble_x11_test
