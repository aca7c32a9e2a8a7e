#include "gui/alert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <ctime>

#include "base/gen/debug.h"
#include "base/gen/thread.h"

namespace {

// Runs the step on the alert once it is up, however long that takes.
void WhenAlertUp(const std::function<void(QMessageBox*)>& step) {
  QTimer::singleShot(50, [step] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return WhenAlertUp(step);
    step(box);
  });
}

// Chooses the button with the label once the alert is up.
void ClickLater(const QString& label) {
  WhenAlertUp([label](QMessageBox* box) {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == label) b->click();
  });
}

}  // namespace

TEST(Alert, DisplayYesNoAnswersTheChosenButton) {
  ClickLater(QStringLiteral("Report"));
  EXPECT_TRUE(LAlertWithButtonText::DisplayYesNo(nullptr, "m", "t", "Report", "Don't Report"));
  ClickLater(QStringLiteral("Don't Report"));
  EXPECT_FALSE(LAlertWithButtonText::DisplayYesNo(nullptr, "m", "t", "Report", "Don't Report"));
}

TEST(Alert, BaseLibraryAsksThroughIt) {
  // A run-lock file of a run that ended a moment ago: the hang question
  // comes up as an alert; "Something Else" ends it.
  LAlertRegisterWithBaseLibrary();
  char path[260];
  LDebugGetRunLockPath(path);
  FILE* f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  const uint32_t seconds = static_cast<uint32_t>(time(nullptr)), tick = LGetTickCountMS();
  fwrite(&seconds, 4, 1, f);
  fwrite(&tick, 4, 1, f);
  fclose(f);
  bool asked = false;
  WhenAlertUp([&](QMessageBox* box) {
    asked = box->windowTitle() == QStringLiteral("Abnormal Termination Detected");
    for (QAbstractButton* b : box->buttons())
      if (b->text() == QStringLiteral("Something Else")) b->click();
  });
  LDebugHangDetectorInit();
  EXPECT_TRUE(asked);
  LDebugHangDetectorDestroy();
  LDebugSetYesNoFunction(nullptr);
}
