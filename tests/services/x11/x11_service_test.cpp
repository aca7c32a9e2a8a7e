/*
 * Connects to the display named by DISPLAY and checks that it has a screen of nonzero size.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace services_x11_x11_service_test {

// The test script starts a private Xvfb; the screen must answer.
TEST(X11Service, DisplayAnswers) {
  const char* display = getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "DISPLAY is not set";
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNumber);
  // xcb_connect returns a connection object even on failure, so the error state has to be checked
  // before the setup is read.
  ASSERT_EQ(xcb_connection_has_error(c), 0) << "cannot connect to " << display;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  ASSERT_GT(it.rem, 0);
  EXPECT_GT(it.data->width_in_pixels, 0);
  EXPECT_GT(it.data->height_in_pixels, 0);
  xcb_disconnect(c);
}

}  // namespace services_x11_x11_service_test
