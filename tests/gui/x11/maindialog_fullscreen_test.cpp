// The main window's full screen on the real X server, for each renderer: a
// network camera that changes colour is seen changing, in its own colours, in
// what the full-screen window itself puts on the screen, again in the window's
// preview after Esc, and while another program's window has the focus. The
// keys go through XTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

// The program's headers before Qt's: Qt defines "slots" as a word.
#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "tests/common/maindialog_x11.h"
#include "tests/gui/renderer_cases.h"
#include "tests/common/xtest_input.h"
#include "tests/net/fake_camera.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <xcb/xcb.h>

#include "gui/qt/qtlayer_p.h"

namespace gui_x11_maindialog_fullscreen_test {

using namespace tavio_test;

namespace {

constexpr uint8_t kAltKey = 64;
constexpr uint32_t kReturnCode = 36, kEscapeCode = 53;

uint8_t KeyCodeOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym));
  return static_cast<uint8_t>(keycode);
}

// Which camera colour the window shows at a point of its own: the mean of a
// 5 x 5 block read from the X server out of the window, -1 when none.
int ShownColour(xcb_connection_t* c, QWidget* window, QPoint at) {
  const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
  xcb_get_image_reply_t* r = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, id, static_cast<int16_t>(at.x() - 2),
                       static_cast<int16_t>(at.y() - 2), 5, 5, ~0u),
      nullptr);
  if (!r) return -1;
  const uint8_t* p = xcb_get_image_data(r);
  const int n = xcb_get_image_data_length(r);
  int sum[3] = {0, 0, 0};
  if (r->depth >= 24 && n >= 5 * 5 * 4)
    for (int i = 0; i < 25; ++i)
      for (int k = 0; k < 3; ++k) sum[k] += p[i * 4 + k];
  free(r);
  if (n < 5 * 5 * 4) return -1;
  for (int i = 0; i < kColourCount; ++i)
    if (std::abs(sum[0] / 25 - kColours[i].b) < 24 && std::abs(sum[1] / 25 - kColours[i].g) < 24 &&
        std::abs(sum[2] / 25 - kColours[i].r) < 24)
      return i;
  return -1;
}

// The colours seen at the middle of the preview control, looked at every 20 ms.
class Watch {
 public:
  explicit Watch(MainDialog* d) : main(d) {
    QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
    timer.start(20);
  }
  void Look() {
    QWidget* preview = LQtAsControl(main->FindControlHandle(kIdPreview));
    QWidget* window = WindowOf(main);
    if (!preview || !window || !preview->isVisible()) return;
    const QPoint at = preview->mapTo(window, QPoint(preview->width() / 2, preview->height() / 2));
    const int c = ShownColour(x.c, window, at);
    if (c >= 0) seen.insert(c);
  }
  // At least three colours of the camera: the picture moves.
  bool Moving() const { return seen.size() >= 3; }

  MainDialog* main;
  XTestInput x;  // a connection of its own
  QTimer timer;
  std::set<int> seen;
};

// Another client's window beside the main window, which can take the focus.
class OtherWindow : public XTestInput {
 public:
  OtherWindow() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
  }
  ~OtherWindow() {
    xcb_destroy_window(c, id);
    Sync();
  }
  void Focus() {
    xcb_map_window(c, id);
    Sync();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    Sync();
  }
  xcb_window_t id = 0;
};

// Whether the window manager has the window in the state (an atom's name).
bool InWmState(xcb_connection_t* c, QWidget* window, const char* state) {
  auto intern = [c](const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  };
  const xcb_atom_t wanted = intern(state);
  const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, id, intern("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
  bool found = false;
  if (r && r->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found = found || atoms[i] == wanted;
  }
  free(r);
  return found;
}

bool CoversTheScreen(MainDialog* d) {
  QWidget* w = WindowOf(d);
  QScreen* s = QGuiApplication::primaryScreen();
  return w && s && w->geometry() == s->geometry();
}

class MainDialogFullScreenX11 : public ::testing::TestWithParam<RendererCase> {};

}  // namespace

TEST_P(MainDialogFullScreenX11, ShowsTheLiveCameraInFullScreenAndInThePreviewAfterEsc) {
  const RendererCase c = GetParam();
  FakeCameraOptions options;
  options.width = 320;
  options.height = 240;
  options.intervalMs = 60;
  FakeCamera camera(options);
  LUserSettingSet<int>("Settings", "VideoRenderer", c.renderer);
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<int>("Settings", "FirstRun", 2);
  LUserSettingSet<int>("Settings", "CaptureMode", 1);
  StartAsTheProgramDoesWithCamera(camera.Url());
  XTestInput keys;
  ASSERT_TRUE(keys.Ok());
  const uint8_t enter = KeyCodeOf(kReturnCode), escape = KeyCodeOf(kEscapeCode);
  std::unique_ptr<Watch> watch;
  MainDialog* main = nullptr;
  QRect before;
  bool windowed = false, fullScreen = false, after = false, restored = false, inactive = false;
  OtherWindow other;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    main = RunningMainDialog();
    LQtSelectWindow(main->hwndDlg);
    watch = std::make_unique<Watch>(main);
    WhenReady("the camera seen moving in the window's preview", [&] { return watch->Moving(); }, [&] {
      windowed = true;
      before = WindowOf(main)->geometry();
      keys.Chord({kAltKey}, enter);
      keys.Sync();
      WhenReady("the window in full screen over the whole screen, kept above the others",
                [&] {
                  return main->bFullScreen && CoversTheScreen(main) &&
                         InWmState(keys.c, WindowOf(main), "_NET_WM_STATE_ABOVE");
                },
                [&] {
        watch->seen.clear();
        WhenReady("the camera seen moving in full screen", [&] { return watch->Moving(); }, [&] {
          fullScreen = true;
          keys.Stroke(escape);
          WhenReady("the window back at its place and level",
                    [&] {
                      return !main->bFullScreen && WindowOf(main)->geometry() == before &&
                             !InWmState(keys.c, WindowOf(main), "_NET_WM_STATE_ABOVE");
                    },
                    [&] {
            restored = true;
            watch->seen.clear();
            WhenReady("the camera seen moving in the preview after Esc", [&] { return watch->Moving(); }, [&] {
              after = true;
              other.Focus();
              WhenReady("another window has the focus", [&] { return !LQtIsWindowActive(main->hwndDlg); }, [&] {
                watch->seen.clear();
                WhenReady("the camera seen moving while another window has the focus",
                          [&] { return watch->Moving(); }, [&] {
                  inactive = true;
                  main->CmExit();
                });
              });
            });
          });
        });
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_TRUE(windowed);
  EXPECT_TRUE(fullScreen);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(after);
  EXPECT_TRUE(inactive);
  // The renderer asked for is kept where it works.
  EXPECT_EQ(LUserSettingGet<int>("Settings", "VideoRenderer", 1), c.renderer);
}

INSTANTIATE_TEST_SUITE_P(Renderers, MainDialogFullScreenX11, ::testing::ValuesIn(kRenderers), RendererCaseName);

}  // namespace gui_x11_maindialog_fullscreen_test
