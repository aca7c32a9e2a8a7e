#pragma once
// A step run on a property sheet once it is up on the real X server.
#include <QCoreApplication>
#include <QTimer>
#include <functional>

#include "gui/widgets/propertysheet.h"
#include "gui/window.h"
#include "tests/common/bounded_wait.h"

namespace tavio_test {

// Runs step on the front-most modal window once that is a property sheet,
// after `rounds` event rounds of up to 10 ms each; looks again every 20 ms and
// ends the run when none came up in time.
inline void WhenSheetUp(const std::function<void(LPropertySheet*)>& step, int rounds, Deadline until = Deadline()) {
  QTimer::singleShot(20, [step, rounds, until] {
    auto* w = dynamic_cast<LPropertySheet*>(LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!w) {
      until.Check("no property sheet came up");
      return WhenSheetUp(step, rounds, until);
    }
    for (int j = 0; j < rounds; ++j) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    step(w);
  });
}

}  // namespace tavio_test
