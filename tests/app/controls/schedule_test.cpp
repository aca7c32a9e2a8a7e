// Scheduled tasks: the list dialog, the task editor and its checks, and the
// main window starting and stopping scheduled recordings, on a clock of the
// test's own in a zone with daylight saving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/maindialog.h"
#include "app/options/scheduledlg.h"
#include "app/options/scheduler.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/qt/keys.h"
#include "gui/qt/listview.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "tests/common/alert_answer.h"
#include "tests/common/fake_capture_services.h"
#include "tests/common/recorder_double.h"
#include "tests/common/test_env.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_schedule_test {

namespace {

// Seconds since the epoch, as the tests add plain seconds to it: gNow - 60 is a minute ago and
// gNow - 86400 a day ago. It moves when a test assigns it and stands still otherwise, so results
// do not depend on how long a test runs.
int64_t gNow = 0;
int64_t Clock() { return gNow; }

// Converts local calendar time through the current TZ, so it gives the intended instants once
// SetUp has set the zone. A failed conversion is reported as a test failure, and the value is
// still returned.
int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
  int64_t t = 0;
  EXPECT_NE(LDateTime::SetDateTime(t, year, month, day, hour, minute, second), -1);
  return t;
}

// Runs queued events without waiting for a particular one. Each round spends at most about 5 ms on
// events, so the default of five rounds stays short.
void Pump(int rounds = 5) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Every call to the schedule helper, in order: "+name" for Add, "-name" for Delete.
class FakeScheduler : public LSchedulerObserver {
 public:
  // The observer is a single slot, taken here and emptied in the destructor. As a fixture member,
  // this object is registered before SetUp and stays so until after TearDown, so it also hears
  // calls made while a window is being set up or closed.
  FakeScheduler() { LScheduler::SetObserver(this); }
  ~FakeScheduler() { LScheduler::SetObserver(nullptr); }
  void Added(const char* name, bool daily, bool weekly, int weekdays, int64_t start) override {
    calls.push_back(std::string("+") + name);
    // The arguments of the latest Add overwrite those before it. They describe the last "+" entry
    // in calls and keep their zero values as long as there is none.
    lastDaily = daily;
    lastWeekly = weekly;
    lastWeekdays = weekdays;
    lastStart = start;
  }
  void Deleted(const char* name) override { calls.push_back(std::string("-") + name); }
  std::vector<std::string> calls;
  bool lastDaily = false, lastWeekly = false;
  int lastWeekdays = 0;
  int64_t lastStart = 0;
};

// The tests fill this by position: name, recurrence, start, end, then weekdays, video device and
// sound. Bit n of weekdays is day n counted from Sunday as 0, so Monday and Wednesday are (1 << 1)
// | (1 << 3) = 10.
struct Task {
  const char* name;
  int recurrence;
  int64_t start, end;
  int weekdays = 0;
  int videoDevice = 0;
  const char* sound = "";
  bool active = true;
};

// Writes the record straight into the task folder and bypasses the editor, so none of its checks
// run and overlapping or past tasks can be stored. A failed assertion here leaves this function,
// while the calling test goes on.
void Store(const Task& t) {
  // A store and a list of its own, apart from those of a dialog under test, so a call made while a
  // dialog is open changes the folder behind its back.
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  LScheduleRecord r;
  list.CreateNewRecord(r, t.name);
  r.SetString("Title", t.name);
  r.SetRecurrence(t.recurrence);
  r.SetStartDateTime(LDateTime(t.start));
  r.SetEndDateTime(LDateTime(t.end));
  r.SetInt("WeekDays", t.weekdays);
  r.SetInt("VideoDevice", t.videoDevice);
  r.SetString("SourceName", t.videoDevice == 1 ? "Network" : t.videoDevice == 2 ? "Webcam" : "Screen");
  r.SetString("CaptureSound", "1");
  r.SetString("SoundDevice", t.sound);
  r.SetString("Active", t.active ? "1" : "0");
  ASSERT_TRUE(r.Flush());
}

std::string Field(const char* record, const char* field) {
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  LScheduleRecord r;
  if (!list.Open(r, record)) return "<none>";
  char out[260];
  r.GetString(field, "<absent>", out);
  return out;
}

// Returned as a set, so tests compare which records exist without relying on the order in which
// the folder is read.
std::set<std::string> Records() {
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  std::set<std::string> names;
  for (LScheduleRecordIterator it(list); !it.IsEnd(); it.Next()) names.insert(it.Get().szName);
  return names;
}

// The last part must match the list name "ScheduleTasks" used with the store, because tests remove
// and replace this path directly.
std::string TaskFolder() {
  char folder[260];
  LFile::GetUserDataFolderApp(folder);
  return std::string(folder) + "/ScheduleTasks";
}

// Leaves an existing, empty folder. rm -rf also succeeds when nothing is there, and the single
// quotes keep a path with spaces in one piece.
void ClearTasks() {
  std::string cmd = "rm -rf '" + TaskFolder() + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  mkdir(TaskFolder().c_str(), 0777);
}

// Must be called before the dialog is opened, because opening a modal dialog blocks the caller in
// an event loop of its own. The timer fires inside that loop and looks for the front modal window
// every 10 ms until it is visible, then runs step once. The retries hand on the same deadline, so
// the wait is measured from the first call and does not start afresh.
void WhenModalUp(const std::function<void(LWindow*, QWidget*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  QTimer::singleShot(10, [step, until] {
    // The front-most modal is taken whichever dialog it is. A step that opens a second dialog can
    // therefore queue another call first, and that one finds the inner dialog.
    WindowRef front = LApplication::GetFrontMostModalWindow();
    LWindow* w = front ? LWindow::GetThisProperty(front) : nullptr;
    QWidget* widget = front ? LQtAsWindow(front) : nullptr;
    if (!w || !widget || !widget->isVisible()) {
      until.Check("no modal window came up");
      return WhenModalUp(step, until);
    }
    step(w, widget);
  });
}

using tavio_test::AlertAnswer;

// The zone, the clock and an empty task folder for each test.
class ScheduleBase : public testing::Test {
 protected:
  // The zone comes first because At converts local time, then the clock the schedule code reads,
  // then the time itself.
  void SetUp() override {
    const char* tz = getenv("TZ");
    // Remembered apart from the value, so that TearDown can tell a TZ that was unset from one that
    // was set to an empty string.
    hadTz = tz != nullptr;
    if (tz) oldTz = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    LScheduleSetClock(&Clock);
    // Sunday, the day the clocks go forward.
    gNow = At(2026, 3, 29, 12, 0);
    ClearTasks();
    // This setting lives outside the task folder, so ClearTasks would not remove a value left by
    // an earlier test. With it set, CmOk can stop to ask a question about long tasks.
    LUserSettingDeleteItem("Settings", "CheckMaxTime");
  }
  void TearDown() override {
    // The clock hook, like TZ, belongs to the whole process and would otherwise carry over into
    // tests that do not use this fixture.
    LScheduleSetClock(nullptr);
    if (hadTz)
      setenv("TZ", oldTz.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library takes over a changed TZ here, so the variable has to be restored before this
    // call.
    tzset();
  }
  bool hadTz = false;
  std::string oldTz;
  FakeScheduler scheduler;
};

// ---- rules without windows

using ScheduleRules = ScheduleBase;

// An end earlier than the start counts as the next day: 23:00 to 01:00 on the same date is -22
// hours, and adding 24 gives 02:00:00. In the last case the clock jumps from 02:00 to 03:00, so
// 01:30 to 03:30 is a single hour.
TEST_F(ScheduleRules, DurationTextCountsWithinOneDay) {
  struct Case {
    int64_t start, end;
    const char* text;
  } cases[] = {
      {At(2026, 3, 28, 23, 0), At(2026, 3, 28, 1, 0), "02:00:00"},
      {At(2026, 3, 29, 9, 0), At(2026, 3, 29, 10, 30, 5), "01:30:05"},
      {At(2026, 3, 29, 9, 0), At(2026, 3, 29, 9, 0), "00:00:00"},
      // A one-time task over the change to summer time: the real length.
      {At(2026, 3, 29, 1, 30), At(2026, 3, 29, 3, 30), "01:00:00"},
  };
  for (const Case& c : cases) {
    char text[32];
    LScheduleDlg::GetDurationString(LDateTime(c.start), LDateTime(c.end), text);
    EXPECT_STREQ(text, c.text);
  }
}

// Each case asks IsValidRange about one new range against one stored task. The stored tasks may
// overlap each other, since they are looked up by name and tested singly.
TEST_F(ScheduleRules, OverlapTable) {
  // Monday 30 March 2026, Tuesday 31 March.
  Store({"daily 22:30-00:30", kScheduleDaily, At(2026, 3, 29, 22, 30), At(2026, 3, 29, 0, 30)});
  Store({"daily 23:01-23:30", kScheduleDaily, At(2026, 3, 29, 23, 1), At(2026, 3, 29, 23, 30)});
  Store({"once Monday 9-10", kScheduleOnce, At(2026, 3, 30, 9, 0), At(2026, 3, 30, 10, 0)});
  Store({"once Tuesday 9-10", kScheduleOnce, At(2026, 3, 31, 9, 0), At(2026, 3, 31, 10, 0)});
  // All weekly records carry the date of a Sunday, yet the expected results follow the day mask: a
  // Monday range is free beside this Wednesday task, and a Monday and Wednesday range is not.
  Store({"weekly Wednesday 9-10", kScheduleWeekly, At(2026, 3, 29, 9, 0), At(2026, 3, 29, 10, 0), 1 << 3});
  Store({"weekly Monday 9:30-11", kScheduleWeekly, At(2026, 3, 29, 9, 30), At(2026, 3, 29, 11, 0), 1 << 1});
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  // Opens the other record by name and hands it to the test. A name that is missing is reported
  // together with the name, which guards against a typing error in the table.
  auto valid = [&](const char* other, const std::function<bool(const LScheduleRecord&)>& test) {
    LScheduleRecord r;
    EXPECT_TRUE(list.Open(r, other)) << other;
    return test(r);
  };
  // Daily and weekly ranges are seconds since midnight: 22:00 is 79200 and 23:00 is 82800. That
  // range meets 22:30-00:30, which starts at 81000, and misses 23:01-23:30, which starts at 82860.
  const int32_t h22 = 22 * 3600, h23 = 23 * 3600, h9 = 9 * 3600, h10 = 10 * 3600;
  // The three lambdas choose the overload of IsValidRange: daily passes seconds of the day and the
  // clock, weekly adds a day mask, and once passes two full times and needs no clock.
  auto daily = [&](int32_t s, int32_t e) {
    return [=](const LScheduleRecord& o) { return LTaskDataPanel::IsValidRange(s, e, o, gNow); };
  };
  auto weekly = [&](int32_t s, int32_t e, int mask) {
    return [=](const LScheduleRecord& o) { return LTaskDataPanel::IsValidRange(s, e, mask, o, gNow); };
  };
  // A one-time range is compared as absolute times with another one-time task. Against a daily
  // task the time of day decides, so 2 April 22:45-23:00 collides with a daily 22:30-00:30 stored
  // with the date 29 March.
  auto once = [&](int64_t s, int64_t e) {
    return [=](const LScheduleRecord& o) { return LTaskDataPanel::IsValidRange(s, e, o); };
  };
  struct Case {
    const char* what;
    const char* other;
    std::function<bool(const LScheduleRecord&)> test;
    bool valid;
  } cases[] = {
      {"daily 22-23 / daily 22:30-00:30", "daily 22:30-00:30", daily(h22, h23), false},
      {"daily 22-23 / daily 23:01-23:30", "daily 23:01-23:30", daily(h22, h23), true},
      {"weekly Mon 9-10 / once Monday", "once Monday 9-10", weekly(h9, h10, 1 << 1), false},
      {"weekly Mon 9-10 / once Tuesday", "once Tuesday 9-10", weekly(h9, h10, 1 << 1), true},
      {"weekly Mon 9-10 / weekly Wed", "weekly Wednesday 9-10", weekly(h9, h10, 1 << 1), true},
      {"weekly Mon 9-10 / weekly Mon 9:30", "weekly Monday 9:30-11", weekly(h9, h10, 1 << 1), false},
      {"weekly Mon+Wed 9-10 / weekly Wed", "weekly Wednesday 9-10", weekly(h9, h10, (1 << 1) | (1 << 3)), false},
      {"daily 9-10 / once Tuesday", "once Tuesday 9-10", daily(h9, h10), false},
      {"daily 10:00:01-11 / once Tuesday", "once Tuesday 9-10", daily(h10 + 1, 11 * 3600), true},
      {"daily 9-10 / weekly Wed", "weekly Wednesday 9-10", daily(h9, h10), false},
      {"once Tue 9:59-11 / once Tuesday", "once Tuesday 9-10", once(At(2026, 3, 31, 9, 59), At(2026, 3, 31, 11, 0)),
       false},
      {"once Mon 9-10 / once Tuesday", "once Tuesday 9-10", once(At(2026, 3, 30, 9, 0), At(2026, 3, 30, 10, 0)), true},
      {"once 22:45-23:00 / daily 22:30-00:30", "daily 22:30-00:30",
       once(At(2026, 4, 2, 22, 45), At(2026, 4, 2, 23, 0)), false},
      {"once 23:05-23:20 / daily 23:01-23:30", "daily 23:01-23:30",
       once(At(2026, 4, 2, 23, 5), At(2026, 4, 2, 23, 20)), false},
      {"once 8-9 / daily 23:01-23:30", "daily 23:01-23:30", once(At(2026, 4, 2, 8, 0), At(2026, 4, 2, 9, 0)), true},
  };
  // The label goes into the failure message because the loop puts every case on the same source
  // line.
  for (const Case& c : cases) EXPECT_EQ(valid(c.other, c.test), c.valid) << c.what;
}

// CheckTimes returns the id of the control to point at, or 0 when the times are accepted, and then
// the message is empty. Only one fault is reported per call, so the order of the checks decides
// which one the user sees. A start on an earlier day blames the date control, one earlier today
// the time control.
TEST_F(ScheduleRules, TimeChecksInTheirOrder) {
  // The single stored task that the overlap cases meet: 20:30-22:00 runs into its 20:00-21:00. The
  // other daily and weekly cases stay clear of it.
  Store({"Evening", kScheduleDaily, At(2026, 3, 29, 20, 0), At(2026, 3, 29, 21, 0)});
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  using P = LTaskDataPanel;
  struct Case {
    const char* what;
    // In order: recurrence, day mask, start and end. A daily task may end before it starts, as
    // 23:00 to 01:00 means the next day, while the same order in a one-time task is an error.
    P::Times times;
    // Name of the task being edited, or null for a new one. That record is left out of the overlap
    // check; otherwise a task would collide with its own stored times whenever it was saved again.
    const char* edited;
    // The expected control id, with 0 for times that pass.
    int at;
    const char* message;
  } cases[] = {
      {"weekly without days", {kScheduleWeekly, 0, At(2026, 3, 29, 8, 0), At(2026, 3, 29, 9, 0)}, nullptr,
       P::kIdSaturday, "Please, select at least one week day"},
      {"overlap", {kScheduleDaily, 0, At(2026, 3, 29, 20, 30), At(2026, 3, 29, 22, 0)}, nullptr, P::kIdStartTime,
       "This recording has start or end time that overlaps recording \"Evening\"."},
      {"the task itself does not overlap", {kScheduleDaily, 0, At(2026, 3, 29, 20, 30), At(2026, 3, 29, 22, 0)},
       "Evening", 0, ""},
      {"start a minute ago", {kScheduleOnce, 0, gNow - 60, gNow + 3600}, nullptr, P::kIdStartTime,
       "The start time is in the past."},
      {"start yesterday", {kScheduleOnce, 0, gNow - 86400, gNow - 86400 + 600}, nullptr, P::kIdStartDate,
       "The start date is in the past."},
      {"end before start", {kScheduleOnce, 0, gNow + 7200, gNow + 3600}, nullptr, P::kIdEndTime,
       "The end time must be after the start time"},
      {"equal times once", {kScheduleOnce, 0, gNow + 60, gNow + 60}, nullptr, P::kIdEndTime,
       "The start and end time are the same."},
      {"equal times daily", {kScheduleDaily, 0, At(2026, 3, 29, 8, 0), At(2026, 3, 29, 8, 0)}, nullptr,
       P::kIdEndTime, "The start and end time are the same."},
      {"daily past midnight", {kScheduleDaily, 0, At(2026, 3, 29, 23, 0), At(2026, 3, 29, 1, 0)}, nullptr, 0, ""},
      {"once ahead", {kScheduleOnce, 0, gNow + 60, gNow + 120}, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    char message[260];
    EXPECT_EQ(P::CheckTimes(c.times, list, c.edited, gNow, message), c.at) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
  }
  // 23:00 to 01:00 counts two hours.
  EXPECT_EQ(P::GetDurationSeconds({kScheduleDaily, 0, At(2026, 3, 29, 23, 0), At(2026, 3, 29, 1, 0)}), 7200);
}

// ---- the list dialog

using ScheduleList = ScheduleBase;

// The rows by column, for each row.
std::vector<std::vector<std::string>> Rows(LWindow& dlg) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < dlg.LVGetCount(LScheduleDlg::kIdList); ++i) {
    std::vector<std::string> row;
    // The columns are name, start, end, source, state and duration, so index 4 holds "Active" or
    // "Inactive".
    for (unsigned long c = 0; c < 6; ++c) {
      // Starts as an empty string for each cell, so text from the cell before cannot show up again
      // in this one.
      char text[260] = "";
      dlg.LVGetColumnString(LScheduleDlg::kIdList, i, c, text);
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// The list is read inside the modal loop of OpenScheduleDialog and compared after it returns. The
// past task must change in two places, in its row and in its stored record.
TEST_F(ScheduleList, RowsPerKindAndAPastOneTimeTaskTurnsInactive) {
  Store({"Once", kScheduleOnce, At(2026, 4, 1, 9, 0), At(2026, 4, 1, 9, 45, 30), 0, 1});
  // Ended on 28 March at 10:00, a day before the test's clock, and is stored as active, so the
  // "Inactive" expected later has to come from opening the dialog.
  Store({"Past", kScheduleOnce, At(2026, 3, 28, 9, 0), At(2026, 3, 28, 10, 0)});
  // On 29 March 01:00 lies before the clock change and 23:00 after it, so these two instants are
  // 21 real hours apart. The row must still read 02:00:00, which means a daily task is counted by
  // time of day.
  Store({"Night", kScheduleDaily, At(2026, 3, 29, 23, 0), At(2026, 3, 29, 1, 0), 0, 2});
  Store({"Lessons", kScheduleWeekly, At(2026, 3, 29, 9, 0), At(2026, 3, 29, 10, 0), (1 << 1) | (1 << 3)});
  std::vector<std::vector<std::string>> rows;
  bool ran = false;
  WhenModalUp([&](LWindow* w, QWidget*) {
    // Shows that the dialog really came up. Without it, a dialog that did not open would skip the
    // expectations in this step without a failure.
    ran = true;
    rows = Rows(*w);
    char caption[260] = "";
    w->GetCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Scheduler");
    // The dialog opens with its first row selected, which is why Edit and Delete are both enabled
    // before anything is clicked.
    EXPECT_EQ(w->LVGetCurSel(LScheduleDlg::kIdList), 0);
    EXPECT_TRUE(w->IsControlEnabled(LScheduleDlg::kIdEdit));
    EXPECT_TRUE(w->IsControlEnabled(LScheduleDlg::kIdDelete));
    // Two selected: no edit; none: neither.
    w->LVSetSel(LScheduleDlg::kIdList, 1, true);
    // Works out the buttons anew from the current selection. Edit needs exactly one selected row,
    // Delete at least one.
    w->EnableControls();
    EXPECT_FALSE(w->IsControlEnabled(LScheduleDlg::kIdEdit));
    EXPECT_TRUE(w->IsControlEnabled(LScheduleDlg::kIdDelete));
    w->LVSetSel(LScheduleDlg::kIdList, 0, false);
    w->LVSetSel(LScheduleDlg::kIdList, 1, false);
    w->EnableControls();
    EXPECT_FALSE(w->IsControlEnabled(LScheduleDlg::kIdEdit));
    EXPECT_FALSE(w->IsControlEnabled(LScheduleDlg::kIdDelete));
    // Ends the modal loop. OpenScheduleDialog in the test body returns only after this.
    w->Close(static_cast<int>(kLCommandCancel));
  });
  EditTaskDlg editor;
  OpenScheduleDialog(nullptr, &editor);
  ASSERT_TRUE(ran);
  // Compared as sets, so the test fixes the content of the rows and leaves their order open.
  std::set<std::vector<std::string>> got(rows.begin(), rows.end());
  std::set<std::vector<std::string>> want{
      {"Once", "2026-04-01 09:00:00", "2026-04-01 09:45:30", "Network", "Active", "00:45:30"},
      {"Past", "2026-03-28 09:00:00", "2026-03-28 10:00:00", "Screen", "Inactive", "01:00:00"},
      {"Night", "Everyday 23:00:00", "Everyday 01:00:00", "Webcam", "Active", "02:00:00"},
      {"Lessons", "09:00:00 (Monday, Wednesday)", "10:00:00 (same day)", "Screen", "Active", "01:00:00"},
  };
  EXPECT_EQ(got, want);
  // The state was written back to the record and not merely shown in the list.
  EXPECT_EQ(Field("Past", "Active"), "0");
  EXPECT_EQ(Field("Once", "Active"), "1");
}

// While open, the list follows the schedule notifications: a one-time task
// that has ended turns "Inactive", the selection stays on its task; every
// column shows its title and longest text uncut.
TEST_F(ScheduleList, FollowsTheScheduleNotificationsAndFitsItsColumns) {
  Store({"A task with quite a long name for its column", kScheduleOnce, At(2026, 3, 29, 12, 30),
         At(2026, 3, 29, 13, 0), 0, 1});
  Store({"Lessons", kScheduleWeekly, At(2026, 3, 29, 9, 0), At(2026, 3, 29, 10, 0), (1 << 1) | (1 << 3)});
  std::vector<std::vector<std::string>> before, after;
  bool selectedKept = false, fits = true;
  std::string cut;
  WhenModalUp([&](LWindow* w, QWidget*) {
    auto* d = dynamic_cast<LScheduleDlg*>(w);
    ASSERT_NE(d, nullptr);
    // Taken while the clock is still at 12:00, when the one-time task from 12:30 to 13:00 lies
    // ahead.
    before = Rows(*w);
    w->LVSetCurSel(LScheduleDlg::kIdList, 0);
    // Exactly the end of the task, so a task counts as ended from its end second on and not one
    // second later.
    gNow = At(2026, 3, 29, 13, 0);
    // A static call without a window, so it has to find the open dialog by itself. The refill
    // happens before it returns, as the rows are read straight afterwards.
    LScheduleDlg::SchedulesChanged();
    after = Rows(*w);
    // Both parts matter: exactly one row is selected, and it is still the row of the same task
    // after the refill.
    selectedKept = w->LVGetSelCount(LScheduleDlg::kIdList) == 1 && w->LVGetSel(LScheduleDlg::kIdList, 0);
    ControlRef list = w->FindControlHandle(LScheduleDlg::kIdList);
    for (int c = 0; c < 6; ++c)
      if (LQtListGetColumnWidth(list, c) < LQtListColumnFitWidth(list, c)) {
        fits = false;
        // Gathers the numbers of all columns that are too narrow, so a failure names them
        // together.
        cut += std::to_string(c) + " ";
      }
    w->Close(static_cast<int>(kLCommandCancel));
  });
  EditTaskDlg editor;
  OpenScheduleDialog(nullptr, &editor);
  // The sizes are asserted before the rows are indexed. If the step did not run, both lists are
  // empty and the test stops here.
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0][4], "Active");
  EXPECT_EQ(after[0][4], "Inactive");
  EXPECT_EQ(after[1][4], "Active");
  EXPECT_TRUE(selectedKept);
  EXPECT_TRUE(fits) << "cut columns: " << cut;
  // Closed: a notification finds no list.
  LScheduleDlg::SchedulesChanged();
}

// Escape closes the Scheduler.
TEST_F(ScheduleList, EscapeClosesIt) {
  bool handled = false, forced = false;
  WhenModalUp([&](LWindow* w, QWidget* widget) {
    auto* d = dynamic_cast<LScheduleDlg*>(w);
    ASSERT_NE(d, nullptr);
    // Handed straight to the dialog's key handler, so the test does not depend on which window has
    // the keyboard focus.
    handled = d->HandleKeyEvent(kEventRawKeyDown, LKey(53, 0, 27));
    // Not closed by the key after a while: closed here, the test fails.
    QPointer<QWidget> still(widget);
    // Without this, a dialog that ignored the key would leave OpenScheduleDialog blocked for good.
    // The QPointer turns null when the widget is destroyed, so w and forced are touched only while
    // the dialog is still open.
    QTimer::singleShot(10000, [still, w, &forced] {
      if (!still || !still->isVisible()) return;
      forced = true;
      w->Close(static_cast<int>(kLCommandCancel));
    });
  });
  EditTaskDlg editor;
  OpenScheduleDialog(nullptr, &editor);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(forced);
}

// The dialog is filled with six tasks and two more are stored while it is open. Deleting must go
// by the tasks shown in the rows, because row numbers no longer match the positions in the folder.
TEST_F(ScheduleList, DeletingThreeRowsDeletesTheirTasksAfterTheFolderChanged) {
  const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
  // Half-hour tasks that start an hour apart, the first at 01:00.
  for (int i = 0; i < 6; ++i) Store({names[i], kScheduleDaily, At(2026, 3, 29, 1 + i, 0), At(2026, 3, 29, 1 + i, 30)});
  std::set<std::string> shown;
  AlertAnswer alerts;
  bool ran = false;
  WhenModalUp([&](LWindow* w, QWidget*) {
    ran = true;
    auto* dlg = static_cast<LScheduleDlg*>(w);
    // Other tasks appear and one of the shown ones goes under the dialog.
    Store({"a new one", kScheduleDaily, At(2026, 3, 29, 12, 0), At(2026, 3, 29, 12, 30)});
    Store({"zulu", kScheduleDaily, At(2026, 3, 29, 13, 0), At(2026, 3, 29, 13, 30)});
    for (int row : {0, 2, 4}) {
      dlg->LVSetSel(LScheduleDlg::kIdList, row, true);
      // The names are read from the rows themselves, so the expected deletions do not assume how
      // the list is sorted.
      char text[260] = "";
      dlg->LVGetColumnString(LScheduleDlg::kIdList, row, 0, text);
      shown.insert(text);
    }
    // The answer is queued before the command because the question blocks CmDelete until it is
    // answered.
    alerts.Next("Delete");
    dlg->CmDelete();
    dlg->Close(static_cast<int>(kLCommandCancel));
  });
  EditTaskDlg editor;
  OpenScheduleDialog(nullptr, &editor);
  ASSERT_TRUE(ran);
  // One question covers the three rows; it is not asked again for each task.
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0], "Tavio|Are you sure you want to delete this scheduled task permanently?");
  std::set<std::string> left{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "a new one", "zulu"};
  std::set<std::string> deleted;
  for (const std::string& n : shown) left.erase(n);
  // Dropping the sign leaves the bare name, so the set can be compared with the names read from
  // the rows.
  for (const std::string& c : scheduler.calls) deleted.insert(c.substr(1));
  EXPECT_EQ(shown.size(), 3u);
  EXPECT_EQ(Records(), left);
  EXPECT_EQ(deleted, shown);
}

// One EditTaskDlg serves both commands, first for a new task and then for a stored one, so nothing
// of "Morning" may remain in it when "Evening" is opened.
TEST_F(ScheduleList, AddThenEditWithTheSameEditorRefillsTheList) {
  Store({"Evening", kScheduleDaily, At(2026, 3, 29, 20, 0), At(2026, 3, 29, 21, 0)});
  std::vector<std::vector<std::string>> rows;
  bool ran = false;
  WhenModalUp([&](LWindow* w, QWidget*) {
    ran = true;
    auto* dlg = static_cast<LScheduleDlg*>(w);
    // Add: a new daily task from 06:00 to 07:00.
    WhenModalUp([&](LWindow* e, QWidget*) {
      auto* editor = static_cast<EditTaskDlg*>(e);
      editor->panel.SetText(LTaskDataPanel::kIdName, "Morning");
      editor->panel.DTPSetDateTime(LTaskDataPanel::kIdStartDate, LTaskDataPanel::kIdStartTime,
                                   LDateTime(At(2026, 3, 29, 6, 0)));
      editor->panel.DTPSetDateTime(LTaskDataPanel::kIdEndDate, LTaskDataPanel::kIdEndTime,
                                   LDateTime(At(2026, 3, 29, 7, 0)));
      // CmOk checks and stores the task and reports success; the step closes the editor itself,
      // which lets CmAdd return.
      EXPECT_TRUE(editor->CmOk());
      editor->Close(static_cast<int>(kLCommandOk));
    });
    // Blocks until the step queued above has closed the editor, so the count that follows sees the
    // refilled list.
    dlg->CmAdd();
    EXPECT_EQ(dlg->LVGetCount(LScheduleDlg::kIdList), 2);
    // Edit the row of "Evening": it opens on that task.
    for (int i = 0; i < dlg->LVGetCount(LScheduleDlg::kIdList); ++i) {
      char text[260] = "";
      dlg->LVGetColumnString(LScheduleDlg::kIdList, i, 0, text);
      // Sets every row explicitly, on or off, so that exactly one stays selected, as Edit needs,
      // whichever row was selected after the refill.
      dlg->LVSetSel(LScheduleDlg::kIdList, i, strcmp(text, "Evening") == 0);
    }
    std::string opened;
    WhenModalUp([&](LWindow* e, QWidget*) {
      char text[260] = "";
      static_cast<EditTaskDlg*>(e)->panel.GetText(LTaskDataPanel::kIdName, text, sizeof text);
      opened = text;
      e->Close(static_cast<int>(kLCommandCancel));
    });
    dlg->CmEdit();
    EXPECT_EQ(opened, "Evening");
    rows = Rows(*dlg);
    dlg->Close(static_cast<int>(kLCommandCancel));
  });
  EditTaskDlg editor;
  OpenScheduleDialog(nullptr, &editor);
  ASSERT_TRUE(ran);
  EXPECT_EQ(Records(), (std::set<std::string>{"Evening", "Morning"}));
  // The new task sends a single Add with no Delete before it, and the cancelled edit of "Evening"
  // sends nothing.
  EXPECT_EQ(scheduler.calls, std::vector<std::string>{"+Morning"});
  EXPECT_EQ(rows.size(), 2u);
}

// ---- the task editor

class ScheduleEditor : public ScheduleBase {
 protected:
  // Opens the editor on the task (empty: new) and runs step in it.
  bool Edit(const char* name, const std::function<void(EditTaskDlg&)>& step) {
    // Stays false if the step did not run, which is why the tests wrap the whole call in
    // ASSERT_TRUE.
    bool ran = false;
    WhenModalUp([&](LWindow* w, QWidget*) {
      ran = true;
      auto* dlg = static_cast<EditTaskDlg*>(w);
      step(*dlg);
      // Ends the modal loop for steps that leave the editor open, and does not close one that is
      // already closing. Cancel does not undo a task that CmOk has stored before.
      if (dlg->IsWindowValid() && !dlg->bClosing) dlg->Close(static_cast<int>(kLCommandCancel));
    });
    EditTaskDlg editor;
    // The list and the name have to be set before Open, which refuses an editor without a list.
    editor.SetRecord(&list, name);
    editor.Open(nullptr);
    return ran;
  }
  // Fills the controls without checking anything, so tests can enter times that CmOk must refuse.
  // It also leaves controls enabled or disabled as they were; a test that looks at that calls
  // EnableControls afterwards.
  static void SetTimes(EditTaskDlg& d, int recurrence, int64_t start, int64_t end) {
    d.panel.SetRadioItem(LTaskDataPanel::kIdOnce, LTaskDataPanel::kIdWeekly,
                         recurrence == kScheduleOnce    ? LTaskDataPanel::kIdOnce
                         : recurrence == kScheduleDaily ? LTaskDataPanel::kIdDaily
                                                        : LTaskDataPanel::kIdWeekly);
    d.panel.DTPSetDateTime(LTaskDataPanel::kIdStartDate, LTaskDataPanel::kIdStartTime, LDateTime(start));
    d.panel.DTPSetDateTime(LTaskDataPanel::kIdEndDate, LTaskDataPanel::kIdEndTime, LDateTime(end));
  }
  // Hidden bubbles give an empty string, so text left over from an earlier failed check is not
  // mistaken for a new message.
  static std::string Bubble(EditTaskDlg& d) { return d.bubbleTip.IsVisible() ? d.bubbleTip.szText : ""; }

  LFileStoreDataStoreAppFolder store;
  // Built from store, so it has to be declared after it: members are constructed in the order of
  // their declaration.
  LScheduleRecordList list{store, "ScheduleTasks"};
};

// A single editor goes through three refused attempts and one accepted one. This shows that a
// refusal leaves the dialog usable and writes nothing.
TEST_F(ScheduleEditor, NewTaskDefaultsChecksAndStore) {
  ASSERT_TRUE(Edit("", [&](EditTaskDlg& d) {
    char text[260] = "";
    d.panel.GetText(LTaskDataPanel::kIdName, text, sizeof text);
    // The proposed name holds the clock's date and time, 29 March 2026 at 12:00, with characters
    // that suit a file name.
    EXPECT_STREQ(text, "Scheduled_recording_2026-03-29_12-00");
    EXPECT_TRUE(d.panel.GetCheck(LTaskDataPanel::kIdActive));
    EXPECT_TRUE(d.panel.GetCheck(LTaskDataPanel::kIdDaily));
    EXPECT_TRUE(d.GetCheck(EditTaskDlg::kIdScreen));
    EXPECT_TRUE(d.GetCheck(EditTaskDlg::kIdCaptureSound));
    d.GetButtonText(static_cast<int>(kLCommandOk), text, sizeof text);
    EXPECT_STREQ(text, "Add");
    // A new task is daily, so the date and the week days do not apply and are disabled.
    EXPECT_FALSE(d.panel.IsControlEnabled(LTaskDataPanel::kIdStartDate));
    EXPECT_FALSE(d.panel.IsControlEnabled(LTaskDataPanel::kIdSunday));

    // Empty name.
    d.panel.SetText(LTaskDataPanel::kIdName, "   ");
    // These times are valid, so the blank name is the one thing left to refuse.
    SetTimes(d, kScheduleDaily, At(2026, 3, 29, 23, 0), At(2026, 3, 29, 1, 0));
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "The name must contain text.");
    // A one-time task a minute ago.
    d.panel.SetText(LTaskDataPanel::kIdName, "  Late: show");
    SetTimes(d, kScheduleOnce, gNow - 60, gNow + 600);
    // Switching to a one-time task makes the date count, and this call brings the enabled state in
    // line with the new choice.
    d.panel.EnableControls();
    EXPECT_TRUE(d.panel.IsControlEnabled(LTaskDataPanel::kIdStartDate));
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "The start time is in the past.");
    // Weekly without days.
    SetTimes(d, kScheduleWeekly, At(2026, 3, 29, 9, 0), At(2026, 3, 29, 10, 0));
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "Please, select at least one week day");
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(scheduler.calls.empty());
    // Monday and Wednesday, from the capture device without sound.
    d.panel.SetCheck(LTaskDataPanel::kDayIds[1], true);
    // The index in kDayIds is the bit in the stored mask: days 1 and 3 give 2 + 8 = 10, the value
    // expected in "WeekDays" and in the call to the scheduler.
    d.panel.SetCheck(LTaskDataPanel::kDayIds[3], true);
    d.SetRadioItem(EditTaskDlg::kIdDevice, EditTaskDlg::kIdScreen, EditTaskDlg::kIdDevice);
    d.SetCheck(EditTaskDlg::kIdCaptureSound, false);
    EXPECT_TRUE(d.CmOk());
    // The name was entered as "  Late: show". The leading spaces and the colon are gone, and
    // record, title and schedule all use this cleaned form.
    EXPECT_STREQ(d.szRecordName, "Late show");
  }));
  EXPECT_EQ(Records(), std::set<std::string>{"Late show"});
  EXPECT_EQ(Field("Late show", "Title"), "Late show");
  EXPECT_EQ(Field("Late show", "RunWeekly"), "1");
  EXPECT_EQ(Field("Late show", "RunEveryday"), "0");
  EXPECT_EQ(Field("Late show", "WeekDays"), "10");
  EXPECT_EQ(Field("Late show", "VideoDevice"), "2");
  EXPECT_EQ(Field("Late show", "SourceName"), "Webcam");
  EXPECT_EQ(Field("Late show", "CaptureSound"), "0");
  // Sound capture was switched off, so the microphone and click fields are stored as "0" as well.
  EXPECT_EQ(Field("Late show", "scdDevice_Mic"), "0");
  EXPECT_EQ(Field("Late show", "scdDevice_Clicks"), "0");
  // Times are stored as the decimal number of seconds, not as formatted text.
  EXPECT_EQ(Field("Late show", "StartTime"), std::to_string(At(2026, 3, 29, 9, 0)));
  EXPECT_EQ(scheduler.calls, std::vector<std::string>{"+Late show"});
  EXPECT_TRUE(scheduler.lastWeekly);
  EXPECT_FALSE(scheduler.lastDaily);
  EXPECT_EQ(scheduler.lastWeekdays, 10);
}

// A new task and a renamed one are refused alike when the name belongs to another record. The
// times do not overlap, so the name is the sole fault.
TEST_F(ScheduleEditor, NameCollisionsForNewAndRenamedTasks) {
  Store({"Morning", kScheduleDaily, At(2026, 3, 29, 6, 0), At(2026, 3, 29, 7, 0)});
  Store({"Evening", kScheduleDaily, At(2026, 3, 29, 20, 0), At(2026, 3, 29, 21, 0)});
  ASSERT_TRUE(Edit("", [&](EditTaskDlg& d) {
    d.panel.SetText(LTaskDataPanel::kIdName, "Morning");
    SetTimes(d, kScheduleDaily, At(2026, 3, 29, 8, 0), At(2026, 3, 29, 9, 0));
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "This name is already used by another task. Please specify a different name.");
  }));
  ASSERT_TRUE(Edit("Evening", [&](EditTaskDlg& d) {
    char text[260] = "";
    d.panel.GetText(LTaskDataPanel::kIdName, text, sizeof text);
    EXPECT_STREQ(text, "Evening");
    d.panel.SetText(LTaskDataPanel::kIdName, "Morning");
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "This name is already used by another task. Please specify a different name.");
  }));
  EXPECT_EQ(Records(), (std::set<std::string>{"Morning", "Evening"}));
  EXPECT_TRUE(scheduler.calls.empty());
}

TEST_F(ScheduleEditor, ARenameKeepsSourceAndSoundAndMovesTheSchedule) {
  Store({"Evening", kScheduleDaily, At(2026, 3, 29, 20, 0), At(2026, 3, 29, 21, 0), 0, 1, "mic-7"});
  ASSERT_TRUE(Edit("Evening", [&](EditTaskDlg& d) {
    EXPECT_TRUE(d.GetCheck(EditTaskDlg::kIdNetwork));
    d.panel.SetText(LTaskDataPanel::kIdName, "Night news");
    EXPECT_TRUE(d.CmOk());
  }));
  EXPECT_EQ(Records(), std::set<std::string>{"Night news"});
  EXPECT_EQ(Field("Night news", "Title"), "Night news");
  EXPECT_EQ(Field("Night news", "VideoDevice"), "1");
  EXPECT_EQ(Field("Night news", "SourceName"), "Network");
  // The order is part of the check: the schedule under the old name is removed before the one
  // under the new name is added.
  EXPECT_EQ(scheduler.calls, (std::vector<std::string>{"-Evening", "+Night news"}));
}

TEST_F(ScheduleEditor, MaximumTimeQuestionOnlyWithCheckMaxTime) {
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
  // 3600000 ms is one hour, half the length of the task from 23:00 to 01:00, so the limit would
  // cut the recording short.
  LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 3600000);
  AlertAnswer alerts;
  ASSERT_TRUE(Edit("", [&](EditTaskDlg& d) {
    d.panel.SetText(LTaskDataPanel::kIdName, "Night");
    SetTimes(d, kScheduleDaily, At(2026, 3, 29, 23, 0), At(2026, 3, 29, 1, 0));
    LUserSettingSet<bool>("Settings", "CheckMaxTime", true);
    // Cancel must make CmOk return false with nothing stored; the same task is then saved without
    // a question once the setting is gone.
    alerts.Next("Cancel");
    EXPECT_FALSE(d.CmOk());
    EXPECT_TRUE(Records().empty());
    LUserSettingDeleteItem("Settings", "CheckMaxTime");
    EXPECT_TRUE(d.CmOk());
  }));
  // One alert for two calls of CmOk: the second call, without CheckMaxTime, asked nothing.
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0],
            "Scheduled Recording Too Long|The scheduled recording time is longer than the maximum allowed recording "
            "time (Options -> Record -> Limit maximum recording time). The recording will be stopped after 01:00:00 "
            "duration. Do you want to proceed?");
  EXPECT_EQ(Records(), std::set<std::string>{"Night"});
  EXPECT_EQ(scheduler.calls, std::vector<std::string>{"+Night"});
}

TEST_F(ScheduleEditor, AFailedWriteKeepsTheDialogOpenAndSendsNothing) {
  std::string longName;
  // A letter of two bytes in UTF-8, so the name has 100 letters but 200 bytes before it is encoded
  // for storage.
  for (int i = 0; i < 100; ++i) longName += "\xC3\xA9";
  ASSERT_TRUE(Edit("", [&](EditTaskDlg& d) {
    SetTimes(d, kScheduleDaily, At(2026, 3, 29, 8, 0), At(2026, 3, 29, 9, 0));
    // Too long once encoded.
    d.panel.SetText(LTaskDataPanel::kIdName, longName.c_str());
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "Cannot save the scheduled task.");
    // The folder cannot hold files.
    ClearTasks();
    // rmdir removes empty folders only, hence the ClearTasks just before. With a plain file in
    // place of the folder no record can be created below that path, even by a user whom permission
    // bits would not stop.
    ASSERT_EQ(rmdir(TaskFolder().c_str()), 0);
    FILE* f = fopen(TaskFolder().c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    d.panel.SetText(LTaskDataPanel::kIdName, "Fine");
    EXPECT_FALSE(d.CmOk());
    EXPECT_EQ(Bubble(d), "Cannot save the scheduled task.");
    EXPECT_TRUE(d.IsWindowValid());
    // Still empty, so the editor goes on treating the task as a new one and the retry below is an
    // ordinary first save.
    EXPECT_STREQ(d.szRecordName, "");
    unlink(TaskFolder().c_str());
    mkdir(TaskFolder().c_str(), 0777);
    // The same dialog succeeds once the folder is back, without the name or times being entered
    // again.
    EXPECT_TRUE(d.CmOk());
  }));
  EXPECT_EQ(Records(), std::set<std::string>{"Fine"});
  EXPECT_EQ(scheduler.calls, std::vector<std::string>{"+Fine"});
}

TEST_F(ScheduleEditor, InactiveTaskRemovesItsSchedule) {
  Store({"Evening", kScheduleDaily, At(2026, 3, 29, 20, 0), At(2026, 3, 29, 21, 0)});
  ASSERT_TRUE(Edit("Evening", [&](EditTaskDlg& d) {
    d.panel.SetCheck(LTaskDataPanel::kIdActive, false);
    EXPECT_TRUE(d.CmOk());
  }));
  EXPECT_EQ(Field("Evening", "Active"), "0");
  // Two deletes and no add are expected, while the record itself stays in the folder with "Active"
  // set to "0".
  EXPECT_EQ(scheduler.calls, (std::vector<std::string>{"-Evening", "-Evening"}));
}

TEST_F(ScheduleEditor, AnEditorWithoutAListDoesNotOpen) {
  EditTaskDlg editor;
  EXPECT_FALSE(editor.Open(nullptr));
}

// ---- the main window

class Window : public MainDialog {
 public:
  // Notes the id and then lets the real command run, so a test can see whether a stop went through
  // the command, by hand or from the schedule, or did not happen at all.
  void Command(int id, int x) override {
    commands.push_back(id);
    MainDialog::Command(id, x);
  }
  std::vector<int> commands;
};

class ScheduledRun : public ScheduleBase {
 protected:
  void SetUp() override {
    // Goes first because the code below needs the zone for At and the emptied task folder for
    // Store.
    ScheduleBase::SetUp();
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/tavio_sched_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The inputs the tasks and the user chose are present.
    devices.sounds.push_back("task-mic");
    devices.sounds.push_back("user-mic");
    LCaptureDeviceServicesSet(&devices);
    LSettings::SetVideoFolderPath(dir.c_str());
    // From here on, prompts, tones, warnings and minimizing are mostly switched off, so a
    // recording can start and stop without a dialog that nobody would answer.
    LUserSettingSet<bool>("Settings", "PromptForName", false);
    LUserSettingSetString("Settings", "FileNameFormat", "Clip %autonumber%");
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
    LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", false);
    LUserSettingSet<bool>("Settings", "WarnShortMovie", true);
    LUserSettingSet<bool>("Settings", "StoppedTone", false);
    LUserSettingSet<bool>("Settings", "RecordTone", false);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
    LUserSettingSet<bool>("Settings", "LaunchPlayWhenStop", false);
    // 36000000 ms is ten hours, far above the half-hour task, so a stop at 30 minutes comes from
    // the schedule and not from this limit.
    LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 36000000);
    LUserSettingSet<bool>("Settings", "StopReachMaxTime", false);
    // Differs from the task's "task-mic", so the tests can tell which device is used for the
    // recording and which one remains in the settings.
    LSettingSetMoniker("Settings", "SoundMoniker", "user-mic");
    LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 320, 240});
    ASSERT_TRUE(w.CreateCarbonWindow(900, 600, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
    w.AddStatic(kIdPreview, "preview", 0, 0, 320, 240);
    for (int id = kIdRecord; id <= kIdSnapshot; ++id)
      w.AddButton(id, "B", LButtonFlags(), 20 + 50 * (id - 100), 500, 40, 20);
    // Daily from 10:00 to 10:30.
    Store({"Morning show", kScheduleDaily, At(2026, 3, 29, 10, 0), At(2026, 3, 29, 10, 30), 0, 0, "task-mic"});
    // Called after the task is stored, since it builds the window's own list from the folder.
    // Task() relies on that list having an entry.
    w.InitScheduledTasks();
    ASSERT_NE(w.scheduledTasks.pFirst, nullptr);
  }
  void TearDown() override {
    w.recorder.Stop();
    // Lets notifications queued by the stopped recorder arrive while the window still exists; it
    // is destroyed just below.
    Pump();
    w.AllowSleep();
    w.DestroyCommon();
    LCaptureDeviceServicesSet(nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ScheduleBase::TearDown();
  }
  // Stands for one run of the periodic check at time t. The clock may jump or go back, so a test
  // can visit exactly the seconds that matter.
  void Tick(int64_t t) {
    gNow = t;
    w.CmCheckScheduledTasks();
  }
  void UserRecords() {
    ASSERT_TRUE(w.StartRecording());
    ASSERT_TRUE(w.recorder.IsActive());
  }
  // The first entry is the only task stored in SetUp. It is looked up anew on each call, as a
  // reload may change the list, and it must not be called once the list is empty.
  ScheduledTaskHelper& Task() { return *w.scheduledTasks.pFirst; }
  std::string Moniker() {
    char out[260];
    LSettingGetMoniker("Settings", "SoundMoniker", "", out);
    return out;
  }

  std::string dir;
  FakeCaptureServices devices;
  RecorderDouble threads;
  // Declared last, so it is destroyed before the device and recorder doubles above it.
  Window w;
};

TEST_F(ScheduledRun, StartsAtTheDueSecondNamedAfterTheTaskAndRestoresTheSoundDevice) {
  Tick(At(2026, 3, 29, 9, 59, 59));
  EXPECT_FALSE(w.recorder.IsActive());
  EXPECT_FALSE(w.bScheduledRun);
  Tick(At(2026, 3, 29, 10, 0, 0));
  EXPECT_TRUE(w.recorder.IsActive());
  EXPECT_TRUE(w.bScheduledRun);
  EXPECT_TRUE(w.bScheduledMessage);
  EXPECT_TRUE(Task().bRunning);
  // The full length in milliseconds, 30 * 60 * 1000 = 1800000.
  EXPECT_EQ(w.iScheduledRemainingMs, 30 * 60 * 1000);
  EXPECT_STREQ(w.szScheduledTaskName, "Morning show");
  EXPECT_NE(std::string(w.szFileName).find("/Morning show"), std::string::npos) << w.szFileName;
  EXPECT_STREQ(w.szStatusText, "Your scheduled recording 'Morning show' has now started - Duration: 0:30:00");
  // The recorder took the task's device, while the stored setting holds the user's own again,
  // already during the recording.
  EXPECT_STREQ(w.recorder.szSoundMoniker, "task-mic");
  EXPECT_EQ(Moniker(), "user-mic");
  // Its end stops it and marks it done.
  Tick(At(2026, 3, 29, 10, 15, 0));
  EXPECT_TRUE(w.recorder.IsActive());
  Tick(At(2026, 3, 29, 10, 30, 0));
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_FALSE(Task().bRunning);
  // The mark keeps the task from starting again within the same period. It still holds at 10:30:00
  // and is cleared by the check one second later.
  EXPECT_TRUE(Task().bDone);
  // Ready for the next day once its end has passed.
  Tick(At(2026, 3, 29, 10, 30, 1));
  EXPECT_FALSE(Task().bDone);
  EXPECT_FALSE(w.recorder.bRecording);
}

TEST_F(ScheduledRun, WaitsWhileTheUserRecordsAndRestartsQuietlyAhead) {
  UserRecords();
  const std::string userFile = w.szFileName;
  // Six seconds ahead nothing happens yet; the quiet restart is set at 09:59:55, five seconds
  // before the task is due.
  Tick(At(2026, 3, 29, 9, 59, 54));
  EXPECT_FALSE(w.bQuietRestart);
  Tick(At(2026, 3, 29, 9, 59, 55));
  EXPECT_TRUE(w.bQuietRestart);
  Tick(At(2026, 3, 29, 10, 0, 0));
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_EQ(std::string(w.szFileName), userFile);
  // One recorder thread in all: the due task neither replaced the user's recording nor started a
  // second one beside it.
  EXPECT_EQ(threads.made.load(), 1);
  // Once the user stopped, a later check starts it while it is still due.
  w.bQuietRestart = false;
  w.CmRecordStop(false);
  EXPECT_FALSE(w.recorder.bRecording);
  Tick(At(2026, 3, 29, 10, 5, 0));
  EXPECT_TRUE(w.bScheduledRun);
  EXPECT_TRUE(w.recorder.IsActive());
  // Started five minutes late, the task still gets its full 30 minutes, so it may run past 10:30
  // by the clock.
  EXPECT_EQ(w.iScheduledRemainingMs, 30 * 60 * 1000);
}

TEST_F(ScheduledRun, EndsAtItsLengthUnderALongerMaximumWithoutANewFile) {
  Tick(At(2026, 3, 29, 10, 0, 0));
  ASSERT_TRUE(w.bScheduledRun);
  const std::string file = w.szFileName;
  // The recording's thread reports its start before its times.
  w.EvQueuedNotifyData(LVRN_CAPTURE_STARTED, nullptr, w.iSessionId);
  // Times arrive in milliseconds. 29 minutes is 1740000, below the 1800000 of the task, so the
  // recording goes on.
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 29 * 60 * 1000);
  EXPECT_TRUE(w.recorder.IsActive());
  // 1800400 ms is just past the length. The test's clock still stands at 10:00:00, so it is the
  // recorded time that ends the run here.
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 30 * 60 * 1000 + 400);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_TRUE(Task().bDone);
  // No new file was started.
  EXPECT_EQ(std::string(w.szFileName), file);
  EXPECT_EQ(w.iGuiState, kGuiIdle);
  // The automatic stop goes through the same command as the Stop button, and exactly once.
  EXPECT_EQ(w.commands, std::vector<int>{kIdStop});
}

TEST_F(ScheduledRun, StopByHandMarksItDoneForItsPeriod) {
  Tick(At(2026, 3, 29, 10, 0, 0));
  ASSERT_TRUE(w.bScheduledRun);
  w.Command(kIdStop, 0);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_TRUE(Task().bDone);
  // Five seconds later the task is still within its period, and the done mark is what keeps it
  // from starting again.
  Tick(At(2026, 3, 29, 10, 0, 5));
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_FALSE(w.recorder.bRecording);
}

TEST_F(ScheduledRun, ADeletedRunningTaskStopsAtReloadAndAKeptOneRunsOn) {
  Tick(At(2026, 3, 29, 10, 0, 0));
  ASSERT_TRUE(w.bScheduledRun);
  // A reload with the record still there keeps it running.
  w.EvInterWinMessage(5, 0, 0);
  // The running state survives the reload; losing it would leave a recording that the schedule no
  // longer ends.
  EXPECT_TRUE(Task().bRunning);
  EXPECT_TRUE(w.recorder.IsActive());
  ClearTasks();
  w.EvInterWinMessage(5, 0, 0);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_FALSE(w.bScheduledRun);
  // With the folder empty the list is empty too, so Task() cannot be used from here on.
  EXPECT_EQ(w.scheduledTasks.pFirst, nullptr);
}

TEST_F(ScheduledRun, ARefusedChildDialogFailsTheTaskAndSparesTheUsersLaterRecording) {
  // An open child dialog makes the start fail. The task is then marked done, so that the check
  // does not try again, and report again, every second.
  w.bChildDialogOpen = true;
  Tick(At(2026, 3, 29, 10, 0, 0));
  EXPECT_FALSE(w.bScheduledRun);
  EXPECT_FALSE(Task().bRunning);
  EXPECT_TRUE(Task().bDone);
  EXPECT_EQ(Moniker(), "user-mic");
  const LMainWindow::BubbleRequest bubble = w.LastBubble();
  EXPECT_EQ(bubble.text, "Your scheduled recording 'Morning show' has failed to start");
  EXPECT_EQ(bubble.caption, "Recording Failed");
  EXPECT_EQ(bubble.seconds, 15);
  w.bChildDialogOpen = false;
  Tick(At(2026, 3, 29, 10, 0, 1));
  EXPECT_FALSE(w.bScheduledRun);
  UserRecords();
  // The end of the failed task passes while the user records. As the task is not running, its end
  // must send no stop, which the empty command list confirms.
  Tick(At(2026, 3, 29, 10, 30, 0));
  EXPECT_TRUE(w.recorder.IsActive());
  EXPECT_TRUE(w.commands.empty());
}

// The comparison is strict: the 1800000 ms task is longer than 1799999 but not longer than its own
// length.
TEST_F(ScheduledRun, LongerTaskTest) {
  EXPECT_TRUE(w.IsAnyScheduledTaskLonger(30 * 60 * 1000 - 1));
  EXPECT_FALSE(w.IsAnyScheduledTaskLonger(30 * 60 * 1000));
}

// ---- the schedule command

int gLaunchedAfter = 0;
// Counts how often the waiting code asked whether the helper is up, so the tests can check that it
// stops asking in time.
int gCalls = 0;
bool gGaveUp = false;
bool gCancel = false;
// With gLaunchedAfter = 4 the first three calls say no and the fourth says yes; 0 means the helper
// does not come up. With gCancel the third call closes the waiting dialog from inside the poll, as
// a user pressing Cancel would.
bool Launched() {
  ++gCalls;
  if (gCancel && gCalls == 3) {
    WindowRef front = LApplication::GetFrontMostModalWindow();
    if (LWindow* w = front ? LWindow::GetThisProperty(front) : nullptr) w->Close(static_cast<int>(kLCommandCancel));
  }
  return gLaunchedAfter > 0 && gCalls >= gLaunchedAfter;
}
bool GaveUp() { return gGaveUp; }
const LScheduleHelperState kFakeHelper{Launched, GaveUp};

class ScheduleCommand : public ScheduleBase {
 protected:
  void SetUp() override {
    ScheduleBase::SetUp();
    gCalls = 0;
    gLaunchedAfter = 0;
    gGaveUp = false;
    gCancel = false;
    // Replaces the real helper state with the two functions above, so the command depends on no
    // actual helper process. TearDown takes it out again before the window goes.
    LScheduleSetHelperState(&kFakeHelper);
    ASSERT_TRUE(w.CreateCarbonWindow(900, 600, kDocumentWindowClass, 0, 0));
    w.SetThisProperty(&w);
  }
  void TearDown() override {
    LScheduleSetHelperState(nullptr);
    w.DestroyCommon();
    ScheduleBase::TearDown();
  }
  // Runs the command; the captions of the dialogs it opened over the window.
  std::vector<std::string> Run() {
    std::vector<std::string> captions;
    // Shared by all rounds of the search below, so time spent on the waiting dialog counts towards
    // the same limit.
    const tavio_test::Deadline until;
    // The waiting dialog is left alone; the next one is closed.
    std::function<void(LWindow*, QWidget*)> close = [&](LWindow* d, QWidget*) {
      char caption[260] = "";
      d->GetCaption(caption, sizeof caption);
      if (strcmp(caption, "Scheduler") != 0) {
        until.Check("the waiting dialog was not followed by the scheduler");
        // Looks again after 20 ms, since the waiting dialog may still be the front one. The
        // references stay valid because Run is blocked in CmSchedule while these timers fire.
        QTimer::singleShot(20, [&] { WhenModalUp(close, until); });
        return;
      }
      captions.push_back(caption);
      d->Close(static_cast<int>(kLCommandCancel));
    };
    // In the cancel case Launched closes the waiting dialog itself, so no watcher is queued that
    // would wait for a scheduler.
    if (!gCancel) WhenModalUp(close, until);
    w.CmSchedule();
    return captions;
  }
  Window w;
};

TEST_F(ScheduleCommand, WaitsForTheHelperThenOpensTheScheduler) {
  gLaunchedAfter = 4;
  EXPECT_EQ(Run(), std::vector<std::string>{"Scheduler"});
  // The fourth poll is the first to succeed, and there is none after it.
  EXPECT_EQ(gCalls, 4);
}

TEST_F(ScheduleCommand, CancellingTheWaitEndsTheCommand) {
  gCancel = true;
  EXPECT_TRUE(Run().empty());
  // No poll follows the one that closed the dialog, so cancelling ends the wait at once.
  EXPECT_EQ(gCalls, 3);
}

TEST_F(ScheduleCommand, AGivenUpLauncherIsToldThenTheSchedulerOpens) {
  gGaveUp = true;
  AlertAnswer alerts;
  // Queued before CmSchedule, as the message blocks the command until it is answered; the
  // scheduler opens after that.
  alerts.Next("OK");
  std::vector<std::string> captions;
  QTimer::singleShot(10, [&] {
    WhenModalUp([&](LWindow* d, QWidget*) {
      char caption[260] = "";
      d->GetCaption(caption, sizeof caption);
      captions.push_back(caption);
      d->Close(static_cast<int>(kLCommandCancel));
    });
  });
  w.CmSchedule();
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0], "Tavio|Scheduled recordings will start only while Tavio is running.");
  EXPECT_EQ(captions, std::vector<std::string>{"Scheduler"});
}

}  // namespace

}  // namespace app_controls_schedule_test
