#pragma once
// XTest input whose pointer events go out once the program has received the
// one before (see tests/common/xtest_input.h).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <functional>
#include <set>

#include "tests/common/xtest_input.h"

namespace tavio_test {

// The pointer events the server sent to the program, seen as its X events
// are handled: some windows take their presses from those events before Qt
// makes mouse events of them, and a modal window keeps Qt's mouse events
// from the others.
class QtPointerArrivals : public XTestArrivals, public QAbstractNativeEventFilter {
 public:
  ~QtPointerArrivals() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
  }

  // Also puts this filter ahead of the program's own, which may keep an
  // event from those after them.
  bool Receives(xcb_connection_t* c, xcb_window_t root) override {
    if (!opcode) {
      xcb_query_extension_reply_t* r =
          xcb_query_extension_reply(c, xcb_query_extension(c, 15, "XInputExtension"), nullptr);
      opcode = r && r->present ? r->major_opcode : 0xff;
      free(r);
    }
    qApp->removeNativeEventFilter(this);
    qApp->installNativeEventFilter(this);
    // An open popup holds the pointer wherever it is.
    if (QApplication::activePopupWidget()) return true;
    std::set<xcb_window_t> ours;
    for (QWindow* w : QGuiApplication::allWindows())
      if (w->handle() && w->isVisible()) ours.insert(static_cast<xcb_window_t>(w->winId()));
    // From the root down along the windows that hold the pointer.
    for (xcb_window_t w = root; w != XCB_NONE;) {
      if (ours.count(w)) return true;
      xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr);
      w = r && r->same_screen ? r->child : XCB_NONE;
      free(r);
    }
    return false;
  }
  // Wheel steps count as presses.
  int Buttons(bool press) const override { return press ? presses : releases; }
  bool LastAt(int x, int y) const override { return atX == x && atY == y; }
  bool Await(const std::function<bool()>& done) override {
    for (int i = 0; i < 1000 && !done(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(10, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return done();
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = ev->response_type & 0x7F;
    if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE || kind == XCB_MOTION_NOTIFY) {
      // Core events share the layout of a press.
      const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(ev);
      Note(kind - XCB_BUTTON_PRESS, b->root_x, b->root_y);
    } else if (kind == XCB_GE_GENERIC && ev->pad0 == opcode) {
      // An XInput 2 device event as xcb hands it on (its full sequence
      // number at 32): the type at 8, the root place at 36 and 40 in 16.16
      // fixed point. Press 4, release 5, motion 6.
      const auto* bytes = reinterpret_cast<const uint8_t*>(ev);
      uint16_t evtype = 0;
      int32_t x = 0, y = 0;
      memcpy(&evtype, bytes + 8, 2);
      memcpy(&x, bytes + 36, 4);
      memcpy(&y, bytes + 40, 4);
      if (evtype >= 4 && evtype <= 6) Note(evtype - 4, x >> 16, y >> 16);
    }
    return false;
  }

 private:
  // 0 press, 1 release, 2 motion.
  void Note(int what, int x, int y) {
    atX = x;
    atY = y;
    if (what == 0) ++presses;
    if (what == 1) ++releases;
  }
  uint8_t opcode = 0;
  int atX = -1, atY = -1;
  int presses = 0, releases = 0;
};

// The keyboard and the pointer of the X server, the pointer waiting for the
// program's windows.
class QtXTestInput : public XTestInput {
 public:
  QtXTestInput() { Watch(&arrivals); }
  using XTestInput::Click;
  using XTestInput::Move;
  void Move(QPoint p) { Move(p.x(), p.y()); }
  // The middle of the widget, on the screen.
  static QPoint Middle(const QWidget* w) { return w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)); }
  void Click(QPoint p, uint8_t button = 1) { Click(p.x(), p.y(), button); }
  void Click(const QWidget* w) { Click(Middle(w)); }

  QtPointerArrivals arrivals;
};

}  // namespace tavio_test
