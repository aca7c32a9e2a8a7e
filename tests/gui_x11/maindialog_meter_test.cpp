// The main window's level meter on the display, fed by the preview's sound.
#include <gtest/gtest.h>

TEST(MainDialogX11, AToneIntoTheNullSinkShowsABarOnTheMeter) {
  GTEST_SKIP() << "needs the main window's preview with sound and its level notification (524) handed to the "
                  "capture panel's meter; neither is on this branch yet";
}
