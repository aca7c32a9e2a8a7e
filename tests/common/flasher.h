#pragma once
// A window on the X server, white for the first 300 ms of each second and
// black between, above every other window and never focused. Drawn from a
// thread on a connection of its own, so the program's main thread being held
// up does not hold up the flashes.
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace tavio_test {

class Flasher {
 public:
  Flasher(int16_t x, int16_t y, uint16_t width, uint16_t height) : c(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    black = screen->black_pixel;
    white = screen->white_pixel;
    window = xcb_generate_id(c);
    const uint32_t values[] = {black, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(c, window);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    thread = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      bool lit = false;
      while (!stop) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const bool on = ms.count() % 1000 < 300;
        if (on != lit) {
          lit = on;
          const uint32_t pixel = on ? white : black;
          xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &pixel);
          const uint32_t above = XCB_STACK_MODE_ABOVE;
          xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
          xcb_clear_area(c, 0, window, 0, 0, 0, 0);
          xcb_flush(c);
        }
        usleep(2000);
      }
    });
  }
  ~Flasher() {
    stop = true;
    thread.join();
    xcb_destroy_window(c, window);
    xcb_flush(c);
    xcb_disconnect(c);
  }
  Flasher(const Flasher&) = delete;
  Flasher& operator=(const Flasher&) = delete;

 private:
  xcb_connection_t* c;
  xcb_window_t window = 0;
  uint32_t black = 0, white = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
};

}  // namespace tavio_test
