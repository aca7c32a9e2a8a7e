#include "gui/alert.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>
#include <functional>
#include <ctime>

#include "base/gen/debug.h"
#include "base/gen/thread.h"
#include "gui/mainmenu.h"
#include "gui/qt/menu.h"
#include "gui/window.h"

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

namespace {

struct Shown {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, caption, text;
  QStringList buttons;
  QString defaultButton;
  bool appModal = false;
};

// Records the alert once it is up, then presses the key on it.
void RecordThenKey(Shown& shown, int key) {
  WhenAlertUp([&shown, key](QMessageBox* box) {
    shown.icon = box->icon();
    shown.title = box->windowTitle();
    shown.caption = box->text();
    shown.text = box->informativeText();
    for (QAbstractButton* b : box->buttons()) shown.buttons << b->text();
    shown.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    shown.appModal = box->windowModality() == Qt::ApplicationModal;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  });
}

}  // namespace

TEST(Alert, KindsButtonsAndAnswers) {
  struct Case {
    int kind;
    const char* b1;
    const char* b2;
    const char* b3;
    int key;
    QMessageBox::Icon icon;
    const char* defaultButton;
    int answer;
  } const cases[] = {
      {LAlert::kError, "OK", "", "", Qt::Key_Escape, QMessageBox::Critical, "OK", 1},
      {LAlert::kInformation, "Go", "Stop", "", Qt::Key_Return, QMessageBox::Information, "Go", 1},
      {LAlert::kInformation, "Go", "Stop", "", Qt::Key_Escape, QMessageBox::Information, "Go", 2},
      // A warning defaults to its cancel button, else to its other button.
      {LAlert::kWarning, "Yes", "No", "", Qt::Key_Return, QMessageBox::Warning, "No", 2},
      {LAlert::kWarning, "Yes", "", "Other", Qt::Key_Return, QMessageBox::Warning, "Other", 3},
  };
  for (const Case& c : cases) {
    LAlert alert(nullptr, "Line one\r\nLine two", "Caption");
    alert.kind = c.kind;
    strcpy(alert.button1, c.b1);
    strcpy(alert.button2, c.b2);
    strcpy(alert.button3, c.b3);
    Shown shown;
    RecordThenKey(shown, c.key);
    EXPECT_EQ(alert._Run(), c.answer) << c.kind << c.b2 << c.b3;
    EXPECT_EQ(shown.icon, c.icon);
    EXPECT_EQ(shown.title, QStringLiteral("Caption"));
    EXPECT_EQ(shown.caption, QStringLiteral("Caption"));
    EXPECT_EQ(shown.text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(shown.defaultButton, QString::fromUtf8(c.defaultButton));
    EXPECT_EQ(shown.buttons.size(), 1 + (c.b2[0] != 0) + (c.b3[0] != 0));
    EXPECT_TRUE(shown.appModal);
  }
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

TEST(Alert, ConvenienceForms) {
  Shown shown;
  RecordThenKey(shown, Qt::Key_Return);
  LAlert::DisplayOkWarning(nullptr, "t", "c");
  EXPECT_EQ(shown.icon, QMessageBox::Warning);
  EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
  shown = Shown();
  RecordThenKey(shown, Qt::Key_Return);
  LAlertWithButtonText::DisplayOkError(nullptr, "t", "c", "Understood");
  EXPECT_EQ(shown.icon, QMessageBox::Critical);
  EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("Understood")});
  ClickLater(QStringLiteral("Proceed"));
  EXPECT_TRUE(LAlertWithButtonText::DisplayOkCancel(nullptr, "t", "c", "Proceed", "Back"));
  ClickLater(QStringLiteral("Back"));
  EXPECT_FALSE(LAlertWithButtonText::DisplayOkCancel(nullptr, "t", "c", "Proceed", "Back"));
}

TEST(Alert, NestedAlertsKeepTheMenusDisabledUntilTheOuterCloses) {
  LWindow w;
  ASSERT_TRUE(w.CreateCarbonWindow(200, 100, kDocumentWindowClass, 0, 0));
  static const LMenuItem items[] = {{-1, "File"}, {1001, "Record"}, {-1, nullptr}};
  LMainMenu::SetMenuFromMainWindow(w, items, 3, nullptr, 0);
  MenuRef file = LMainMenu::GetMenuByCaption("File");
  std::vector<bool> enabled;
  WhenAlertUp([&](QMessageBox* outer) {
    enabled.push_back(LQtIsMenuEnabled(file));
    WhenAlertUp([&, outer](QMessageBox* inner) {
      if (inner == outer) return;
      enabled.push_back(LQtIsMenuEnabled(file));
      inner->buttons().front()->click();
    });
    LAlert::DisplayOkInfo(nullptr, "inner", "Inner");
    enabled.push_back(LQtIsMenuEnabled(file));
    outer->buttons().front()->click();
  });
  LAlert::DisplayOkInfo(w.hwndDlg, "outer", "Outer");
  enabled.push_back(LQtIsMenuEnabled(file));
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
  LMainMenu::Reset();
  w.DestroyCommon();
}
