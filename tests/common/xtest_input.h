#pragma once
// The X server's keyboard and pointer through XTest, on a connection of its
// own. Each pointer event goes out once the one before has arrived: the
// server gives a button event the pointer's place when it delivers it, so a
// press sent while a motion is still on its way lands where the pointer is
// at delivery, not where the test meant it. Without a watcher of the
// program's events, "arrived" means that the server has the pointer at the
// place; with one (tests/common/xtest_qt.h), that a window of the program
// has received the event.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

namespace tavio_test {

// What the program under test has received of the pointer.
class XTestArrivals {
 public:
  virtual ~XTestArrivals() = default;
  // Whether the window of the pointer's place, a chain of windows from the
  // root down, belongs to the program (or the program holds the pointer).
  virtual bool Receives(xcb_connection_t* c, xcb_window_t root) = 0;
  // Button events received so far: presses, or releases.
  virtual int Buttons(bool press) const = 0;
  // The place of the last pointer event received.
  virtual bool LastAt(int x, int y) const = 0;
  // Runs the program's events until done holds; false after ten seconds.
  virtual bool Await(const std::function<bool()>& done) = 0;
};

class XTestInput {
 public:
  XTestInput() : c(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root = s->root;
    width = s->width_in_pixels;
    height = s->height_in_pixels;
    ReleaseHeldKeys();
  }
  // Every event sent has reached the server before the connection goes.
  ~XTestInput() {
    if (Ok()) Sync();
    xcb_disconnect(c);
  }
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool Ok() const { return root != XCB_NONE && !xcb_connection_has_error(c); }
  // A round trip: the server has handled every request sent before.
  void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
  // Pointer events then wait for the program's windows to receive them.
  void Watch(XTestArrivals* a) { arrivals = a; }

  // The pointer at (x, y) of the screen; the server keeps it on the screen.
  void Move(int x, int y) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    if (Where(x, y)) return;  // no motion, no event
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), 0);
    Sync();
    if (!Where(x, y)) ADD_FAILURE() << "the server did not move the pointer to " << x << "," << y;
    if (!arrivals || !(held || arrivals->Receives(c, root))) return;
    if (!arrivals->Await([&] { return arrivals->LastAt(x, y); }))
      ADD_FAILURE() << "the program never received the pointer at " << x << "," << y;
  }
  // Buttons 4 to 7 are the wheels: a press and a release are one step, which
  // the program may take at either.
  void Press(uint8_t button = 1) {
    const bool watched = arrivals && arrivals->Receives(c, root);
    const int before = watched ? arrivals->Buttons(true) : 0;
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
    if (Wheel(button)) {
      wheelWatched = watched;
      wheelBefore = before;
      return;
    }
    held = watched;
    if (watched && !arrivals->Await([&] { return arrivals->Buttons(true) > before; }))
      ADD_FAILURE() << "the program never received the press of button " << int(button);
  }
  void Release(uint8_t button = 1) {
    const bool wheel = Wheel(button);
    // A window that went with the press (a bubble closing) gets no release.
    const bool watched = wheel ? wheelWatched : arrivals && arrivals->Receives(c, root);
    const int before = !watched ? 0 : wheel ? wheelBefore : arrivals->Buttons(false);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
    if (wheel) {
      wheelWatched = false;
      if (watched && !arrivals->Await([&] { return arrivals->Buttons(true) > before; }))
        ADD_FAILURE() << "the program never received the step of wheel button " << int(button);
      return;
    }
    held = false;
    if (watched && !arrivals->Await([&] { return arrivals->Buttons(false) > before; }))
      ADD_FAILURE() << "the program never received the release of button " << int(button);
  }
  // A press and a release at (x, y).
  void Click(int x, int y, uint8_t button = 1) {
    Move(x, y);
    Press(button);
    Release(button);
  }
  // A key's press or release (XCB_KEY_PRESS, XCB_KEY_RELEASE), handled by the
  // server on return.
  void Key(uint8_t type, uint8_t keycode) {
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }
  // A key an earlier test left down (the server keeps fake keys down after
  // their client goes) would add its modifier to every key typed: each is
  // let go, and named on standard error so the test that left it is found.
  void ReleaseHeldKeys() {
    if (!Ok()) return;
    xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!r) return;
    for (int code = 8; code < 256; ++code)
      if (r->keys[code / 8] & (1u << (code % 8))) {
        fprintf(stderr, "XTestInput: key %d was left down; released\n", code);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, static_cast<uint8_t>(code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      }
    free(r);
    Sync();
  }
  // The same without the round trip: keys sent one after another go out
  // together, as a keyboard's chord does; Sync() then waits for them.
  void KeyQueued(uint8_t type, uint8_t keycode) {
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  // The modifiers held, the key pressed and released, the modifiers let go,
  // all in one burst.
  void Chord(const std::vector<uint8_t>& modifiers, uint8_t key) {
    for (uint8_t m : modifiers) KeyQueued(XCB_KEY_PRESS, m);
    KeyQueued(XCB_KEY_PRESS, key);
    KeyQueued(XCB_KEY_RELEASE, key);
    for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) KeyQueued(XCB_KEY_RELEASE, *m);
  }
  // A press and a release.
  void Stroke(uint8_t keycode) {
    Key(XCB_KEY_PRESS, keycode);
    Key(XCB_KEY_RELEASE, keycode);
  }

  // Whether the server has the pointer at (x, y).
  bool Where(int x, int y) {
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool there = r && r->root_x == x && r->root_y == y;
    free(r);
    return there;
  }

  xcb_connection_t* c;
  xcb_window_t root = XCB_NONE;
  int width = 1, height = 1;  // of the screen

 private:
  static bool Wheel(uint8_t button) { return button >= 4 && button <= 7; }

  XTestArrivals* arrivals = nullptr;
  // A wheel button is down: whether its step goes to the program, and the
  // steps it had received before.
  bool wheelWatched = false;
  int wheelBefore = 0;
  // A button is down, pressed on a window of the program: the program has
  // the pointer until the release.
  bool held = false;
};

}  // namespace tavio_test
