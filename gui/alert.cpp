#include "gui/alert.h"

#include "base/gen/debug.h"
#include "gui/qt/alert.h"

bool LAlertWithButtonText::DisplayYesNo(WindowRef parent, const char* message, const char* title,
                                        const char* yesText, const char* noText) {
  return LQtAlertYesNo(parent, message, title, yesText, noText);
}

namespace {
bool AskWithoutParent(const char* message, const char* title, const char* yesText, const char* noText) {
  return LAlertWithButtonText::DisplayYesNo(nullptr, message, title, yesText, noText);
}
}  // namespace

void LAlertRegisterWithBaseLibrary() { LDebugSetYesNoFunction(AskWithoutParent); }
