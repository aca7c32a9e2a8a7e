/*
 * Shows real alerts and answers them from timers. An alert call does not return until it is
 * closed, so a test first queues a step, then makes the call, and the step inspects the box and
 * clicks or presses a key from inside the alert's event loop. WhenAlertUp does this for plain
 * message boxes and WhenCheckAlertUp for the alert with a check box. What the step saw goes into
 * locals of the test, which stay alive because the call is still running, and is checked
 * afterwards. The nested cases also follow the menu state and LApplication::iDontQuitCounter,
 * which must return to its resting value.
 */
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
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include <QAbstractButton>
#include <algorithm>
#include "gui/window.h"
#include "tests/common/bounded_wait.h"

namespace gui_alert_test {

namespace {

// Runs the step on the alert once it is up.
void WhenAlertUp(const std::function<void(QMessageBox*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Has to be queued before the alert is opened. When the timer fires too early, it queues itself
  // again with the same deadline passed along, so the retries do not get a fresh time limit each.
  QTimer::singleShot(50, [step, until] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      until.Check("no alert came up");
      return WhenAlertUp(step, until);
    }
    step(box);
  });
}

// Chooses the button with the label once the alert is up.
void ClickLater(const QString& label) {
  WhenAlertUp([label](QMessageBox* box) {
    // The label must match exactly; one that fits no button clicks nothing and leaves the alert
    // open.
    for (QAbstractButton* b : box->buttons())
      if (b->text() == label) b->click();
  });
}

}  // namespace

TEST(Alert, DisplayYesNoAnswersTheChosenButton) {
  // Queued first, because DisplayYesNo does not return until a button is chosen.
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
  // The lock file is two 4-byte numbers, the time in seconds followed by the tick count. Both are
  // taken now, so the run looks as if it has just ended.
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
  // Ends the detector and takes the alert function out again, so later code in this process does
  // not ask through it.
  LDebugHangDetectorDestroy();
  LDebugSetYesNoFunction(nullptr);
}

namespace {

// What the box looked like while it was up. The values are copied because the box is not available
// once the alert call has returned.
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
    // A box may have no default button, in which case the text stays null.
    shown.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    shown.appModal = box->windowModality() == Qt::ApplicationModal;
    // Sent straight to the box, so the result does not depend on which window has the keyboard
    // focus.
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
  // The answer is the number of the button: 1, 2 or 3. Escape on the lone OK button gives 1, and
  // with a second button it gives 2. In the last case button 2 is blank, so the warning falls back
  // to button 3 and Return answers 3.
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
    // The text went in with a carriage return and line feed and must be shown with a plain line
    // feed.
    EXPECT_EQ(shown.text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(shown.defaultButton, QString::fromUtf8(c.defaultButton));
    // A button whose text is blank is not created: "Yes", "" and "Other" make two buttons.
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
  // Needed between the two uses, because RecordThenKey appends to the button list instead of
  // replacing it.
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
  // Four states are recorded in turn: the outer alert up, the inner one up, the inner one closed,
  // and the outer one closed. The third is the critical one: closing the inner alert must not
  // enable the menu while the outer is still open.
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
  // The menu was taken from this window, so it is reset before the window is destroyed.
  LMainMenu::Reset();
  w.DestroyCommon();
}

TEST(Alert, ButtonTextForms) {
  struct Case {
    int key;
    bool warning;
    QString defaultButton;
    bool answer;
  } const cases[] = {
      // The warning form defaults to its no button; Return answers no.
      {Qt::Key_Return, true, QStringLiteral("Keep"), false},
      {Qt::Key_Escape, true, QStringLiteral("Keep"), false},
      {Qt::Key_Return, false, QStringLiteral("Drop"), true},
      {Qt::Key_Escape, false, QStringLiteral("Drop"), false},
  };
  for (const Case& c : cases) {
    Shown shown;
    RecordThenKey(shown, c.key);
    // "Drop" is the yes text and "Keep" the no text. Return follows the default button, so it
    // answers no in the warning form and yes in the plain one; Escape answers no in both.
    const bool answer = c.warning ? LAlertWithButtonText::DisplayYesNoWarning(nullptr, "t", "c", "Drop", "Keep")
                                  : LAlertWithButtonText::DisplayYesNo(nullptr, "t", "c", "Drop", "Keep");
    EXPECT_EQ(answer, c.answer) << c.warning << c.key;
    EXPECT_EQ(shown.defaultButton, c.defaultButton);
    EXPECT_EQ(shown.icon, c.warning ? QMessageBox::Warning : QMessageBox::Information);
  }
  // Neither key reaches yes in the warning form, so that answer is checked with a click.
  ClickLater(QStringLiteral("Drop"));
  EXPECT_TRUE(LAlertWithButtonText::DisplayYesNoWarning(nullptr, "t", "c", "Drop", "Keep"));
  Shown shown;
  RecordThenKey(shown, Qt::Key_Return);
  LAlertWithButtonText::DisplayOkInfo(nullptr, "t", "c", "Fine");
  EXPECT_EQ(shown.icon, QMessageBox::Information);
  EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("Fine")});
}

// ---- the alert with a check box

namespace {

using CheckAlert = LAlertWithButtonTextAndCheckBox;

// Runs the step on the check-box alert once it is up.
void WhenCheckAlertUp(const std::function<void(CheckAlert&)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [step, until] {
    auto* alert = dynamic_cast<CheckAlert*>(LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    // Waits until the toolkit's own front window is this kind of alert and Qt has a modal widget
    // as well, since the steps use both.
    if (!alert || !QApplication::activeModalWidget()) {
      until.Check("no alert with a check box came up");
      return WhenCheckAlertUp(step, until);
    }
    step(*alert);
  });
}

// Gives null when the lookup yields no button, which the test of the one-button form uses to find
// out which buttons exist.
QAbstractButton* ButtonOf(CheckAlert& alert, int id) {
  return qobject_cast<QAbstractButton*>(LQtAsControl(alert.FindControlHandle(id)));
}

}  // namespace

TEST(CheckBoxAlert, ReturnsTheBoxWhateverButtonClosedIt) {
  enum How { kOk, kCancel, kOther, kEscape, kReturn };
  struct Case {
    How how;
    bool check;
    int answer;
  } const cases[] = {
      {kOk, true, 1},      {kOk, false, 1},    {kCancel, true, 2}, {kCancel, false, 2},
      {kOther, true, 3},   {kOther, false, 3}, {kEscape, true, 2}, {kReturn, true, 1},
  };
  for (const Case& c : cases) {
    // Starts as true, so the expected false also proves that the step has run.
    bool startedChecked = true;
    WhenCheckAlertUp([&](CheckAlert& alert) {
      startedChecked = alert.GetCheck(CheckAlert::kCheckBox);
      if (c.check) ButtonOf(alert, CheckAlert::kCheckBox)->click();
      QWidget* window = QApplication::activeModalWidget();
      switch (c.how) {
        case kOk: ButtonOf(alert, static_cast<int>(kLCommandOk))->click(); break;
        case kCancel: ButtonOf(alert, static_cast<int>(kLCommandCancel))->click(); break;
        case kOther: ButtonOf(alert, CheckAlert::kOther)->click(); break;
        case kEscape:
        case kReturn: {
          QKeyEvent press(QEvent::KeyPress, c.how == kEscape ? Qt::Key_Escape : Qt::Key_Return, Qt::NoModifier);
          // Goes to the widget with the focus, as typed keys do, or to the window when nothing has
          // it.
          QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &press);
          break;
        }
      }
    });
    // Starts as the opposite of the expected result, so a call that did not write it would fail.
    // With c.check false it goes in as true and the box still comes up unchecked: the parameter
    // carries the result out and does not preset the box.
    bool checked = !c.check;
    const int answer = CheckAlert::DisplayYesNoCancel(nullptr, "Text", "Caption", "Do not ask again", checked,
                                                      "Yes", "No", "Cancel");
    EXPECT_FALSE(startedChecked);
    EXPECT_EQ(answer, c.answer) << c.how;
    EXPECT_EQ(checked, c.check) << c.how;
  }
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

TEST(CheckBoxAlert, FormsAnswerPerButton) {
  bool checked = false;
  WhenCheckAlertUp([](CheckAlert& a) { ButtonOf(a, static_cast<int>(kLCommandCancel))->click(); });
  EXPECT_FALSE(CheckAlert::DisplayOkCancel(nullptr, "t", "c", "box", checked, "Go", "Back"));
  WhenCheckAlertUp([](CheckAlert& a) { ButtonOf(a, static_cast<int>(kLCommandOk))->click(); });
  EXPECT_TRUE(CheckAlert::DisplayOkCancel(nullptr, "t", "c", "box", checked, "Go", "Back"));
  QStringList titles;
  WhenCheckAlertUp([&](CheckAlert& a) {
    for (int id : {static_cast<int>(kLCommandOk), static_cast<int>(kLCommandCancel), int(CheckAlert::kOther)})
      if (QAbstractButton* b = ButtonOf(a, id)) titles << b->text();
    // Ticked before OK is clicked, because that click closes the alert.
    ButtonOf(a, CheckAlert::kCheckBox)->click();
    ButtonOf(a, static_cast<int>(kLCommandOk))->click();
  });
  CheckAlert::DisplayOkInfo(nullptr, "t", "c", "box", checked, nullptr);
  EXPECT_TRUE(checked);
  // Without an OK text the framework's own title.
  EXPECT_EQ(titles, QStringList{QStringLiteral("OK")});
}

TEST(CheckBoxAlert, LayoutGrowsForWideButtons) {
  struct Case {
    const char* yes;
    const char* no;
    const char* cancel;
    bool grows;
  } const cases[] = {
      {"Yes", "No", "Cancel", false},
      {"Continue and Change All the Settings Now", "Keep Every Setting As It Was",
       "Cancel Everything and Go Back", true},
  };
  for (const Case& c : cases) {
    int width = 0, height = 0, textY = 0, boxY = 0, right = 0;
    // Measured inside the step, while the window and its controls still exist.
    WhenCheckAlertUp([&](CheckAlert& a) {
      a.GetClientSize(width, height);
      int x = 0;
      a.GetControlPositionPixels(CheckAlert::kText, x, textY);
      a.GetControlPositionPixels(CheckAlert::kCheckBox, x, boxY);
      for (int id : {static_cast<int>(kLCommandOk), static_cast<int>(kLCommandCancel), int(CheckAlert::kOther)}) {
        RECT r;
        a.GetControlRectPixels(id, r);
        EXPECT_GE(r.left, 90) << id;
        right = std::max(right, int(r.right));
      }
      ButtonOf(a, static_cast<int>(kLCommandOk))->click();
    });
    bool checked = false;
    CheckAlert::DisplayYesNoCancel(nullptr, "Line one\r\nLine two", "Caption", "Do not ask again", checked, c.yes,
                                   c.no, c.cancel);
    // 474 is the width that short labels must not exceed; the long ones have to widen the window.
    // In both cases the rightmost button ends at least 16 pixels before the right edge.
    EXPECT_EQ(width > 474, c.grows) << width;
    EXPECT_LE(right, width - 16);
    EXPECT_GT(boxY, textY);
    EXPECT_GE(height, boxY + 30 + 36 - 10);
  }
}

TEST(CheckBoxAlert, WithoutAWindowAnswersItsDefaults) {
  // Makes window creation fail, so the calls below return without a step having been queued to
  // answer them.
  LQtSetWindowCreationRefused(true);
  bool checked = true;
  const int answer =
      CheckAlert::DisplayYesNoCancel(nullptr, "t", "c", "box", checked, "Yes", "No", "Cancel");
  bool okChecked = true;
  const bool ok = CheckAlert::DisplayOkCancel(nullptr, "t", "c", "box", okChecked, "Go", "Back");
  CheckAlert alert;
  const bool ran = alert.Run(nullptr);
  // Switched off before the results are checked, as later tests need windows again.
  LQtSetWindowCreationRefused(false);
  EXPECT_EQ(answer, 1);
  // Went in as true: without a window the call still writes the box as unchecked and answers as if
  // the first button had been chosen, while Run itself reports false.
  EXPECT_FALSE(checked);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(okChecked);
  EXPECT_FALSE(ran);
  EXPECT_EQ(LApplication::iDontQuitCounter, 0);
}

TEST(CheckBoxAlert, NestedInAnAlertKeepsTheCounterUntilTheOuterCloses) {
  std::vector<int> counters;
  WhenAlertUp([&](QMessageBox* outer) {
    counters.push_back(LApplication::iDontQuitCounter);
    WhenCheckAlertUp([&](CheckAlert& inner) {
      counters.push_back(LApplication::iDontQuitCounter);
      ButtonOf(inner, static_cast<int>(kLCommandOk))->click();
    });
    bool checked = false;
    CheckAlert::DisplayOkInfo(nullptr, "inner", "Inner", "box", checked, "OK");
    counters.push_back(LApplication::iDontQuitCounter);
    outer->buttons().front()->click();
  });
  LAlert::DisplayOkInfo(nullptr, "outer", "Outer");
  counters.push_back(LApplication::iDontQuitCounter);
  // One for the outer alert, two while the inner is up, one again after it closes, and zero at the
  // end. A single flag in place of a count would already be cleared at the third step.
  EXPECT_EQ(counters, (std::vector<int>{1, 2, 1, 0}));
}

}  // namespace gui_alert_test
