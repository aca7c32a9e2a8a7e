#include "gui/alert.h"

#include "base/gen/debug.h"
#include "gui/qt/alert.h"
#include "gui/qt/mainframe.h"
#include "gui/window.h"

namespace {
// While an alert is up the program neither quits nor closes its main window.
class DontQuitScope {
 public:
  DontQuitScope() { ++LApplication::iDontQuitCounter; }
  ~DontQuitScope() { --LApplication::iDontQuitCounter; }
};
}  // namespace

void LAlert::DisplayOkInfo(WindowRef parent, const char* text, const char* caption) {
  DontQuitScope scope;
  LQtAlertOk(parent, text, caption);
}

bool LAlertWithButtonText::DisplayYesNo(WindowRef parent, const char* message, const char* title,
                                        const char* yesText, const char* noText) {
  DontQuitScope scope;
  return LQtAlertYesNo(parent, message, title, yesText, noText);
}

namespace {
bool AskWithoutParent(const char* message, const char* title, const char* yesText, const char* noText) {
  return LAlertWithButtonText::DisplayYesNo(nullptr, message, title, yesText, noText);
}
}  // namespace

void LAlertRegisterWithBaseLibrary() { LDebugSetYesNoFunction(AskWithoutParent); }
