// A window that asks for a GL surface before it is shown keeps its native X
// window when a GL view is added later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QOpenGLWidget>
#include <QWindow>
#include <dlfcn.h>

#include "gui/qt/qtlayer_p.h"
#include "gui/qt/glview.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "tests/gui/gui_test_util.h"

namespace gui_x11_glsurface_test {

namespace {

struct NativeWindow {
  WId id = 0;
  QWindow* handle = nullptr;
};

// Shows the window, then adds a GL view; the native window before and after.
std::pair<NativeWindow, NativeWindow> AddGLViewToShownWindow(WindowRef w) {
  QWidget* qw = LQtAsWindow(w);
  LQtShowWindow(w, true);
  EXPECT_TRUE(PumpUntil([&] { return qw->windowHandle() && qw->windowHandle()->isExposed(); }));
  const NativeWindow before{qw->winId(), qw->windowHandle()};
  auto* gl = new QOpenGLWidget(LQtAsControl(LQtGetWindowContentView(w)));
  gl->setGeometry(10, 10, 100, 80);
  gl->show();
  EXPECT_TRUE(PumpUntil([&] { return gl->isValid(); }));
  Pump();
  return {before, NativeWindow{qw->winId(), qw->windowHandle()}};
}

}  // namespace

TEST(GuiX11, GLSurfaceAskedBeforeShowingKeepsTheNativeWindow) {
  // The software GL driver keeps state in its globals; unloaded at exit, that
  // state would look leaked to the sanitizer. Kept loaded, it is not.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

  WindowRef asked = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, LQtRect{60, 60, 320, 240}, &asked));
  ASSERT_TRUE(LQtRequestWindowGLSurface(asked));
  EXPECT_TRUE(LQtRequestWindowGLSurface(asked));  // asking twice is harmless
  const auto [before, after] = AddGLViewToShownWindow(asked);
  EXPECT_NE(before.id, 0u);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.handle, before.handle);
  EXPECT_EQ(after.handle->surfaceType(), QSurface::OpenGLSurface);

  // Without asking, the window system's window is made again: what asking avoids.
  WindowRef plain = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, LQtRect{420, 60, 320, 240}, &plain));
  const auto [plainBefore, plainAfter] = AddGLViewToShownWindow(plain);
  EXPECT_NE(plainAfter.id, plainBefore.id);
  // Once the window has its native window it is too late to ask.
  EXPECT_FALSE(LQtRequestWindowGLSurface(plain));

  LQtDisposeWindow(asked);
  LQtDisposeWindow(plain);
  Pump();
}

namespace {
class BlackPicture : public LQtGLViewClient {
 public:
  bool GLBeginPicture(int, int, const unsigned char*&, int&, int&, int&, float&, float&, float&, float&) override {
    return false;
  }
  void GLEndPicture() override {}
  void GLFailed() override { failed = true; }
  bool failed = false;
};
}  // namespace

// A modal window opened from a modal window that asked for a GL surface
// before it was shown, given a GL view once shown: it keeps its native window
// and stays Qt's modal and active window, transient for the window below.
TEST(GuiX11, GLViewAddedToAShownModalWindowKeepsItActiveAndModal) {
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
  bool rectangle = false, npot = false;
  if (!LQtGLProbe(rectangle, npot)) GTEST_SKIP() << "no GL on this display";
  WindowRef below = nullptr, above = nullptr;
  ASSERT_TRUE(LQtCreateWindow(kMovableModalWindowClass, 0, LQtRect{60, 60, 320, 240}, &below));
  LQtSetWindowModality(below, kWindowModalityAppModal, nullptr);
  LQtShowWindow(below, true);
  LQtSelectWindow(below);
  EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowActive(below); }));
  ASSERT_TRUE(LQtCreateWindow(kDocumentWindowClass, kWindowCloseBoxAttribute | kWindowResizableAttribute,
                              LQtRect{420, 60, 320, 240}, &above));
  LQtSetWindowModality(above, kWindowModalityAppModal, below);
  ASSERT_TRUE(LQtRequestWindowGLSurface(above));
  LQtShowWindow(above, true);
  LQtSelectWindow(above);
  QWidget* qa = LQtAsWindow(above);
  ASSERT_TRUE(PumpUntil([&] { return LQtIsWindowActive(above); }));
  const WId madeFirst = qa->winId();

  BlackPicture client;
  GLViewRef view = LQtCreateGLView(LQtGetWindowContentView(above), &client);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return LQtGLViewState(view) != 0; }));
  EXPECT_EQ(LQtGLViewState(view), 1);
  EXPECT_FALSE(client.failed);
  EXPECT_EQ(qa->winId(), madeFirst);
  EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowActive(above); }));
  EXPECT_EQ(QGuiApplication::modalWindow(), qa->windowHandle());
  EXPECT_EQ(qa->windowHandle()->transientParent(), LQtAsWindow(below)->windowHandle());
  EXPECT_TRUE(LQtIsWindowVisible(above));

  LQtDisposeGLView(view);
  LQtDisposeWindow(above);
  EXPECT_TRUE(PumpUntil([&] { return LQtIsWindowActive(below); }));
  LQtDisposeWindow(below);
  Pump();
}

}  // namespace gui_x11_glsurface_test
