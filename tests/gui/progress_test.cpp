// Progress dialogs: jobs run under them, the stop with and without a
// question, the estimate on a clock of the test's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "gui/widgets/progressdialog.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/valuecontrols.h"
#include "gui/qt/window.h"
#include "tests/common/bounded_wait.h"

namespace gui_progress_test {

namespace {

std::string TextOf(LWindow& w, int id) {
  LStringLongTemplate<char> text;
  w.GetText(id, text);
  return text.GetText();
}

// Runs the step on the standard alert once it is up.
void WhenAlertUp(const std::function<void(QMessageBox*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(20, [step, until] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      until.Check("no alert came up");
      return WhenAlertUp(step, until);
    }
    step(box);
  });
}

void Click(QMessageBox* box, const QString& label) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == label) b->click();
}

struct CountedJob {
  LProcessResult answer = 0;
  int runs = 0;
  bool sawDialog = false;
};

LProcessResult Process(LProcessInterface& process, CountedJob& job) {
  ++job.runs;
  process.SetStatus("Working", 0);
  job.sawDialog = LApplication::GetFrontMostModalWindow() != nullptr;
  return job.answer;
}

}  // namespace

TEST(ProcessDialog, RunAsDialogAnswersWhatTheJobAnswered) {
  for (LProcessResult answer : {0, 1, 2, 5}) {
    CountedJob job;
    job.answer = answer;
    EXPECT_EQ(ProcessRunAsDialog(nullptr, "Copying", job), answer);
    EXPECT_EQ(job.runs, 1);
    EXPECT_TRUE(job.sawDialog);
    CountedJob etaJob;
    etaJob.answer = answer;
    EXPECT_EQ(ProcessRunAsDialogWithETA(nullptr, "Exporting", etaJob), answer);
    EXPECT_EQ(etaJob.runs, 1);
  }
  EXPECT_EQ(LApplication::GetModalWindowCount(), 0);
}

TEST(ProcessDialog, WithoutAWindowTheJobNeverRuns) {
  CountedJob job, etaJob;
  LQtSetWindowCreationRefused(true);
  const LProcessResult plain = ProcessRunAsDialog(nullptr, "Copying", job);
  const LProcessResult eta = ProcessRunAsDialogWithETA(nullptr, "Exporting", "Sure?", etaJob);
  LQtSetWindowCreationRefused(false);
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(eta, 2);
  EXPECT_EQ(job.runs, 0);
  EXPECT_EQ(etaJob.runs, 0);
}

namespace {

// Presses Cancel, answers the question if one comes, and reports what the
// job saw after that.
class CancelWithQuestion : public LProgressDialogWithETA {
 public:
  CancelWithQuestion(char const* confirm, QString choice) : LProgressDialogWithETA("Export", confirm), choice(choice) {}
  bool MainFunction() override {
    if (!choice.isEmpty())
      WhenAlertUp([this](QMessageBox* box) {
        title = box->windowTitle().toStdString();
        for (QAbstractButton* b : box->buttons()) buttons.push_back(b->text().toStdString());
        defaultButton = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
        Click(box, choice);
      });
    PostCommand(static_cast<int>(kLCommandCancel));
    // The question, when asked, is answered before the next wait ends.
    for (int i = 0; i < 3000 && !IsToStop() && (choice.isEmpty() || title.empty()); ++i) ProcessWait(10);
    for (int i = 0; i < 10; ++i) ProcessWait(10);
    stopped = IsToStop();
    cancelEnabled = IsControlEnabled(105);
    return true;
  }
  QString choice;
  std::string title, defaultButton;
  std::vector<std::string> buttons;
  bool stopped = false, cancelEnabled = false;
};

}  // namespace

TEST(ProcessDialog, CancelAsksWhenGivenAQuestion) {
  struct Case {
    const char* confirm;
    const char* choice;
    bool stopped;
  } const cases[] = {
      {"", "", true},
      {nullptr, "", true},
      {"Are you sure you want to cancel the operation?", "Continue", false},
      {"Are you sure you want to cancel the operation?", "Abort Anyway", true},
  };
  for (const Case& c : cases) {
    CancelWithQuestion dialog(c.confirm, QString::fromUtf8(c.choice));
    EXPECT_TRUE(dialog.Open(nullptr));
    EXPECT_EQ(dialog.stopped, c.stopped) << c.choice;
    EXPECT_EQ(dialog.cancelEnabled, !c.stopped) << c.choice;
    if (c.choice[0]) {
      EXPECT_EQ(dialog.title, "Confirm Cancel");
      EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Abort Anyway", "Continue"}));
      EXPECT_EQ(dialog.defaultButton, "Continue");
    }
  }
}

TEST(ProgressDialog, ErrorsAreTitledWithTheCaption) {
  LProcessDialogRunInterface p("Saving Recording", nullptr);
  std::string title, text;
  WhenAlertUp([&](QMessageBox* box) {
    title = box->windowTitle().toStdString();
    text = box->informativeText().toStdString();
    box->buttons().front()->click();
  });
  p.SetError("The disk is full.");
  EXPECT_EQ(title, "Saving Recording");
  EXPECT_EQ(text, "The disk is full.");
  EXPECT_TRUE(p.IsWindowValid());
}

// ---- the estimate

namespace {

uint64_t gNowMs = 0;
uint64_t TestClock() { return gNowMs; }

// Each step: at this many milliseconds after the start, this progress; then
// what controls 106 and 107 and the bar show.
struct Step {
  uint64_t atMs;
  double progress;
  const char* estimate;
  const char* percent;
  double bar;
};

class EstimateDialog : public LProgressDialogWithETA {
 public:
  explicit EstimateDialog(std::vector<Step> steps) : LProgressDialogWithETA("Export", nullptr), steps(steps) {
    pClockMs = TestClock;
  }
  bool MainFunction() override {
    ControlRef bar = FindControlHandle(104);
    for (const Step& s : steps) {
      gNowMs = kStart + s.atMs;
      SetProgress(s.progress);
      if (!s.estimate) continue;
      EXPECT_EQ(TextOf(*this, 106), s.estimate) << s.atMs;
      EXPECT_EQ(TextOf(*this, 107), s.percent) << s.atMs;
      EXPECT_DOUBLE_EQ(LQtProgressGetFraction(bar), s.bar) << s.atMs;
    }
    return true;
  }
  static constexpr uint64_t kStart = 5000000;
  std::vector<Step> steps;
};

void RunSteps(std::vector<Step> steps) {
  gNowMs = EstimateDialog::kStart;
  EstimateDialog dialog(std::move(steps));
  EXPECT_TRUE(dialog.Open(nullptr));
}

const char* Eta(const char* hms) {
  static std::vector<std::string> keep;
  keep.push_back(std::string("% Complete, Estimated Time Remaining: ") + hms);
  return keep.back().c_str();
}

}  // namespace

TEST(ProgressEstimate, FirstEstimateAfterFiveUpdatesAtOnePercentAndOneSecond) {
  // 0.25 after 60 s: 180 s left.
  RunSteps({
      {10000, 0.05, "", "", 0},
      {20000, 0.10, "", "", 0},
      {30000, 0.15, "", "", 0},
      {40000, 0.20, "", "", 0},
      {50000, 0.22, "", "", 0},
      {60000, 0.25, Eta("00:03:00"), "25", 0.25},
      // The next estimate waits for five more updates; the number goes on.
      {61000, 0.26, Eta("00:03:00"), "26", 0.25},
  });
}

TEST(ProgressEstimate, DroppedRepeatedAndTooEarlyUpdates) {
  RunSteps({
      {100, 0.01, "", "", 0},
      {150, 0.02, "", "", 0},  // within 100 ms: dropped
      {200, 0.02, "", "", 0},
      {300, 0.02, "", "", 0},  // the same fraction: nothing
      {400, 0.03, "", "", 0},
      {500, 0.04, "", "", 0},
      {600, 0.05, "", "", 0},
      // Five accepted updates, but not a whole second yet: no estimate.
      {700, 0.06, "", "", 0},
      {2000, 0.10, Eta("00:00:18"), "10", 0.10},
  });
}

TEST(ProgressEstimate, SmallRisesAreIgnoredZeroIsNotKeptAndLowProgressRestarts) {
  std::vector<Step> steps;
  // Five updates that estimate nothing, in the second before t seconds.
  auto fill = [&](uint64_t t, int n = 5) {
    for (int i = 0; i < n; ++i) steps.push_back({t * 1000 - 900 + 150 * i, i % 2 ? 0.31 : 0.30, nullptr, nullptr, 0});
  };
  auto at = [&](uint64_t t, double p, const char* hms, const char* percent) {
    steps.push_back({t * 1000, p, Eta(hms), percent, p});
  };
  fill(200);
  at(200, 0.5, "00:03:20", "50");  // 200
  fill(205);
  at(205, 0.5, "00:03:20", "50");  // 205: a rise of 5, 200 again
  fill(215);
  at(215, 0.5, "00:03:35", "50");  // 215: shown and kept
  fill(222);
  at(222, 0.5, "00:03:35", "50");  // 222 against 215
  fill(223);
  at(223, 1.0, "00:00:00", "100");  // 0: shown, not kept
  fill(224);
  at(224, 0.5, "00:03:35", "50");  // 224 against 215, not against 0
  // Below 1 % the clock starts again: 10 s later half done is 10 s left.
  steps.push_back({300000, 0.001, nullptr, nullptr, 0});
  fill(310, 4);
  at(310, 0.5, "00:00:10", "50");
  RunSteps(steps);
}

}  // namespace gui_progress_test
