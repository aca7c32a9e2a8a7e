// The tests' own waits: a wait that runs out fails naming what it awaited,
// never passes quietly or turns for ever.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <memory>

#include "tests/common/alert_answer.h"
#include "tests/gui/frame_test_util.h"
#include "tests/gui/gui_test_util.h"

namespace gui_waits_test {

namespace {

// Turns the event loop for about ms.
void Turn(unsigned int ms) {
  // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps. The 1000 ms
  // on top are slack, so the pump's own limit does not run out before the condition holds.
  const unsigned int start = LGetTickCountMS();
  EXPECT_TRUE(PumpUntil([&] { return LGetTickCountMS() - start >= ms; }, ms + 1000));
}

}  // namespace

TEST(TestWaits, PumpUntilAnswersWhetherTheConditionHeldInTime) {
  int looks = 0;
  // The condition counts its own calls and holds on the third, so the count checked next also
  // shows that PumpUntil stops looking at the first true.
  EXPECT_TRUE(PumpUntil([&] { return ++looks == 3; }, 1000));
  EXPECT_EQ(looks, 3);
  const unsigned int start = LGetTickCountMS();
  EXPECT_FALSE(PumpUntil([] { return false; }, 50));
  EXPECT_GE(LGetTickCountMS() - start, 50u);
}

TEST(TestWaits, WhenReadyRunsTheActionOnceTheConditionHolds) {
  int looks = 0, actions = 0;
  WhenReady("the third look", [&] { return ++looks >= 3; }, [&] { ++actions; }, 5000);
  ASSERT_TRUE(PumpUntil([&] { return actions > 0; }, 5000));
  // A timer still armed after the action would look or act again in this time and push the counts
  // past 3 and 1.
  Turn(100);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(looks, 3);
}

TEST(TestWaits, WhenReadyThatRunsOutEndsTheRunNamingWhatItAwaited) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells the outcomes apart: 0 if the action ran, 2 if the wait let the 5000 ms
  // pass, 1 if it ended the process itself.
  EXPECT_EXIT(
      {
        WhenReady("the thing awaited", [] { return false; }, [] { _exit(0); }, 50);
        Turn(5000);
        _exit(2);
      },
      testing::ExitedWithCode(1), "the thing awaited within 50 ms");
}

TEST(TestWaits, WhenReadyEndsQuietlyWithItsContext) {
  int actions = 0;
  auto scope = std::make_unique<QObject>();
  WhenReady("nothing", [] { return false; }, [&] { ++actions; }, 50, scope.get());
  // The context goes before the 50 ms are up. The 200 ms turned next outlast that limit, so a
  // surviving wait would end the run here.
  scope.reset();
  Turn(200);
  EXPECT_EQ(actions, 0);
}

TEST(TestWaits, AlertAnswerClicksTheNamedButtonAndKeepsTheTexts) {
  tavio_test::AlertAnswer alerts;
  // Armed before exec(), which blocks until a button is clicked.
  alerts.Next("No");
  QMessageBox box(QMessageBox::Question, "Tavio", "Go on?");
  box.setInformativeText("Really.");
  box.addButton("Yes", QMessageBox::AcceptRole);
  QAbstractButton* no = box.addButton("No", QMessageBox::RejectRole);
  box.exec();
  EXPECT_EQ(box.clickedButton(), no);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0], "Go on?|Really.");
}

TEST(TestWaits, AnAlertThatNeverShowsEndsTheRunNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tavio_test::AlertAnswer alerts;
        alerts.Next("OK", 50);
        Turn(5000);
        _exit(2);
      },
      testing::ExitedWithCode(1), "an alert with the button \"OK\" within 50 ms");
}

TEST(TestWaits, AnAlertWithoutTheButtonEndsTheRunNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression, hence the escaped question mark and bar. The bar
  // ends the box's text; the informative text after it is empty here.
  EXPECT_EXIT(
      {
        tavio_test::AlertAnswer alerts;
        alerts.Next("Maybe");
        QMessageBox box(QMessageBox::Question, "Tavio", "Go on?", QMessageBox::Yes | QMessageBox::No);
        box.exec();
        _exit(2);
      },
      testing::ExitedWithCode(1), "an alert with the button \"Maybe\" showed without it: Go on\\?\\|");
}

TEST(TestWaits, AnAlertStillAwaitedWhenTheAnswerGoesFailsTheTest) {
  // The inner block ends the life of alerts, so the failure is raised by its destructor, inside
  // the macro that expects it.
  EXPECT_NONFATAL_FAILURE(
      {
        tavio_test::AlertAnswer alerts;
        alerts.Next("OK");
      },
      "1 awaited alert(s) never showed");
  // Its look went with it.
  Turn(100);
}

}  // namespace gui_waits_test
