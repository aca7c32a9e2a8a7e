// Decimal inputs on an up-down pair: stepping, limits, typing notifies the
// dialog, texts with "." in any locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/widgets/decimalinput.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/view.h"
#include "gui/qt/window.h"
#include "gui/window.h"
#include "tests/common/test_env.h"
#include "tests/gui/gui_test_util.h"

namespace gui_decimalinput_test {

namespace {

class Dialog : public LDialog {
 public:
  // Ids in the order they arrive, so a test can check both how many notifications came and which
  // command they carried.
  std::vector<int> commands;
  ~Dialog() override { LQtDisposeWindow(hwndDlg); }
  void Command(int id, int) override { commands.push_back(id); }
  bool Make() {
    if (!CreateNonResizableModalWindow(300, 200)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    return true;
  }
};

// A dialog with the pair 70/71 whose field runs command 700.
struct Fixture {
  Dialog d;
  LDecimalInputControl input;
  QLineEdit* line = nullptr;
  ControlRef arrows = nullptr;
  Fixture() {
    // Failures here are recorded without stopping, because ASSERT macros cannot return from a
    // constructor. Tests therefore check line for null before they use it.
    EXPECT_TRUE(d.Make());
    arrows = d.AddInputUpDown(70, LInputFlags(), 20, 20, 100);
    EXPECT_TRUE(input.Init(d, 70));
    d.HandleControlEvent(LFourCC("Edit"), 71, 700);
    // The cast yields null when control 71 is missing or is not a QLineEdit.
    line = dynamic_cast<QLineEdit*>(LQtAsControl(d.FindControlHandle(71)));
  }
  std::string Text() {
    char text[260];
    d.GetText(71, text, sizeof text);
    return text;
  }
  void Click(const char* name) {
    // The name is looked up as a Qt object name below the arrows control, so it must match a
    // QToolButton there.
    LQtAsControl(arrows)->findChild<QToolButton*>(QString::fromLatin1(name))->click();
  }
};

// Sends each character as a press and release with key code 0, so only the event's text identifies
// it. sendEvent delivers synchronously, so resulting commands can be checked on return.
void Type(QWidget* w, const char* text) {
  for (const char* p = text; *p; ++p) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*p)));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(QChar(*p)));
    QApplication::sendEvent(w, &release);
  }
}

void KeyReturn(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(w, &release);
}

// de_DE.UTF-8 for this process; false when it cannot be had.
bool UseDecimalCommaLocale() {
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  const std::string folder = tavio_test::HomeFolder() + "/locales";
  if (system(("mkdir -p '" + folder + "'").c_str()) != 0) return false;
  // Only a failure to launch the command ends the attempt here. A nonzero exit from localedef
  // falls through, and the last setlocale decides whether the locale is usable.
  if (system(("localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1").c_str()) == -1)
    return false;
  // Must be set before the retry, since the C library searches this folder when setlocale loads
  // the locale.
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Puts the numeric locale back on every exit from the scope, including a skip or a failed
// assertion, so later tests format with a point again.
struct RestoreLocale {
  ~RestoreLocale() {
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
};

// Run under both the C locale and a decimal comma locale with the same expected strings, so
// locale-dependent parsing or formatting in the control shows up as a mismatch.
void CheckStepsAndValues() {
  Fixture f;
  ASSERT_NE(f.line, nullptr);
  struct Step {
    const char* before;
    const char* arrow;
    const char* after;
  };
  // Results are held within 0.002 to 3600: 3599.950 plus 0.1 stops at 3600.000, and -5 plus 0.1 is
  // raised to 0.002. "nan" counts as 0.002 before the step, giving 0.102, while an empty field
  // stays empty.
  const Step steps[] = {
      {"1.000", "up", "1.100"},       {"3599.950", "up", "3600.000"}, {"0.050", "down", "0.002"},
      {"3600.000", "up", "3600.000"}, {"1", "down", "0.900"},         {"", "up", ""},
      {"nan", "up", "0.102"},         {"-5", "up", "0.002"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.before) + " " + s.arrow);
    f.d.SetText(71, s.before);
    f.d.commands.clear();
    f.Click(s.arrow);
    EXPECT_EQ(f.Text(), s.after);
    // Stepping moves the focus to the field.
    EXPECT_EQ(f.d.GetFocus(), f.d.FindControlHandle(71));
  }
  struct Read {
    const char* text;
    double value;
  };
  // Reading applies the same limits without needing a step: unreadable text and "nan" give 0.002,
  // 5000 and "inf" give 3600. A leading space is accepted.
  const Read reads[] = {{"abc", 0.002}, {"5000", 3600.0}, {"12.5", 12.5}, {"nan", 0.002},
                        {"-inf", 0.002}, {"inf", 3600.0}, {"0.002", 0.002}, {" 7.25", 7.25}};
  for (const Read& r : reads) {
    f.d.SetText(71, r.text);
    EXPECT_EQ(f.input.GetValue(f.d), r.value) << r.text;
  }
  struct Write {
    double value;
    uint8_t decimals;
    const char* text;
  };
  // SetValue does not clamp: 5000 is written as "5000.000" although reading that text returns
  // 3600. nDecimals sets the digits, and 0 drops the point too.
  const Write writes[] = {{1.5, 3, "1.500"}, {5000, 3, "5000.000"}, {29.97, 2, "29.97"}, {25, 0, "25"}};
  for (const Write& w : writes) {
    f.input.nDecimals = w.decimals;
    f.input.SetValue(f.d, w.value);
    EXPECT_EQ(f.Text(), w.text);
  }
  // Without a prior Init the control still answers with the lower limit, even though the dialog's
  // field holds text.
  LDecimalInputControl unbound;
  EXPECT_EQ(unbound.GetValue(f.d), 0.002);
}

}  // namespace

TEST(DecimalInput, StepsLimitsAndTexts) { CheckStepsAndValues(); }

TEST(DecimalInput, TextsKeepThePointInADecimalCommaLocale) {
  // Declared before the locale is changed so that its destructor also covers the skip below.
  RestoreLocale restore;
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  char probe[16];
  // Proves that printf formatting really uses the comma; otherwise the checks below would pass
  // without testing anything new.
  snprintf(probe, sizeof probe, "%.2f", 1.25);
  ASSERT_STREQ(probe, "1,25");
  CheckStepsAndValues();
}

TEST(DecimalInput, TypingPastingAndReturnNotifyExceptALoneMinus) {
  Fixture f;
  ASSERT_NE(f.line, nullptr);
  struct Case {
    const char* typed;
    size_t notified;
  };
  // Each keystroke is judged on the text so far: "-1" notifies once, for the "1", while "2.5"
  // notifies three times, "2." included.
  const Case cases[] = {{"-", 0}, {"-1", 1}, {"2.5", 3}, {"", 0}};
  for (const Case& c : cases) {
    f.line->clear();
    f.d.commands.clear();
    Type(f.line, c.typed);
    EXPECT_EQ(f.d.commands.size(), c.notified) << c.typed;
    for (int id : f.d.commands) EXPECT_EQ(id, 700);
  }
  // Return on the lone minus says nothing; on a number it notifies.
  f.d.SetText(71, "-");
  f.d.commands.clear();
  KeyReturn(f.line);
  EXPECT_TRUE(f.d.commands.empty());
  // The commands are not cleared after this call, so the single 700 expected below also shows that
  // SetText itself does not notify.
  f.d.SetText(71, "4.5");
  KeyReturn(f.line);
  EXPECT_EQ(f.d.commands, std::vector<int>{700});
  // A paste is a user edit.
  f.d.commands.clear();
  // Emptying the field from code comes after the list was cleared, so it must add no command of
  // its own.
  f.line->clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("12.75"));
  f.line->paste();
  EXPECT_EQ(f.Text(), "12.75");
  EXPECT_EQ(f.d.commands, std::vector<int>{700});
  // A step that changes the text is heard once through the field.
  f.d.commands.clear();
  f.Click("up");
  EXPECT_EQ(std::count(f.d.commands.begin(), f.d.commands.end(), 700), 1);
}

TEST(DecimalInput, InitNeedsAnUpDownPair) {
  Dialog d;
  ASSERT_TRUE(d.Make());
  d._AddInput(10, LInputFlags(), 10, 10, 100);
  // Id 11 directly follows 10, so Init has to reject the two inputs for lacking arrows, not for a
  // missing neighbour. Id 30 names no control at all.
  d._AddInput(11, LInputFlags(), 10, 40, 100);
  LDecimalInputControl input;
  EXPECT_FALSE(input.Init(d, 10));
  EXPECT_FALSE(input.Init(d, 30));
  // After a failed Init, stepping must be harmless and reading falls back to 0.002.
  input.AdjustAmount(d, -1);
  EXPECT_EQ(input.GetValue(d), 0.002);
}

}  // namespace gui_decimalinput_test
