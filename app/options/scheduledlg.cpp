/*
 * Lists the stored scheduled recordings in a dialog and edits them one at a time. The list dialog
 * passes its record list and a record name to the editor through SetRecord, then Open runs it; a
 * true result rebuilds the list and messages the parent. The editor embeds a panel whose OK checks
 * the times against the other records, writes the record with the editor's source and sound fields
 * added, and keeps what SendSchedule then registers with LScheduler. Repeating tasks are compared
 * by local time of day placed on a date. File-level pointers hold a replaceable clock and the open
 * list dialog.
 */
#include "app/options/scheduledlg.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/options/scheduler.h"
#include "base/gen/charsets.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/gen/genutils.h"
#include "base/gen/stringformat.h"
#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/controlflags.h"
#include "gui/qt/listview.h"
#include "gui/qt/property.h"
#include "gui/webpages.h"

namespace {

// Null selects the real clock. LScheduleNow looks here on each call, so a replacement takes effect
// at once.
int64_t (*gClock)() = nullptr;

// Length of a day without a clock change. Local days can be shorter or longer, so OnDay sets
// calendar fields instead of adding seconds to midnight.
constexpr int kDay = 86400;
constexpr int kMaxNameChars = 100;

// Sunday first, so that the index equals tm_wday, the bit number in "WeekDays" and the index into
// kDayIds. Reordering would rename the days of stored tasks.
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Returns false when the time has no calendar form; out must not be read then.
bool Local(int64_t t, tm& out) {
  const time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, &out) != nullptr;
}

// Seconds since local midnight: 09:30:15 gives 32400 + 1800 + 15 = 34215. A time that cannot be
// converted counts as midnight.
int32_t DayTime(int64_t t) {
  tm f;
  if (!Local(t, f)) return 0;
  return f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec;
}

// Bit 0 is Sunday, bit 6 Saturday, so a Wednesday gives 1 << 3 = 8. A failed conversion gives 0,
// which matches no day in a mask.
int WeekDayBit(int64_t t) {
  tm f;
  if (!Local(t, f)) return 0;
  return 1 << f.tm_wday;
}

// The local date of day at the time of day seconds.
int64_t OnDay(int64_t day, int32_t seconds) {
  tm f;
  if (!Local(day, f)) return day;
  f.tm_hour = seconds / 3600;
  f.tm_min = seconds / 60 % 60;
  f.tm_sec = seconds % 60;
  // Minus one lets mktime decide whether daylight saving applies at the new time. The flag copied
  // from day could be wrong on a date when the clocks change and shift the result by an hour.
  f.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&f));
}

// Both ends belong to the window, as Overlap compares them with <=.
struct Window {
  int64_t start;
  int64_t end;
};

// A window of times of day placed on the date of day; an end before the
// start falls on the following day.
Window Place(int64_t day, int32_t s, int32_t e) {
  Window w{OnDay(day, s), OnDay(day, e)};
  // For 22:00 to 02:00 (79200 and 7200) the end moves to the next date, giving four hours. It is
  // placed again through OnDay, so it stays at 02:00 even if the clocks change that night. Equal
  // times are left as a single moment.
  if (w.end < w.start) w.end = OnDay(day + kDay, e);
  return w;
}

// Touching windows count as overlapping: 10:00 to 11:00 conflicts with 11:00 to 12:00.
bool Overlap(const Window& a, const Window& b) { return a.start <= b.end && b.start <= a.end; }

// out must have room for 260 bytes; longer text is cut, and null becomes an empty string.
void Copy(char* out, const char* text) {
  if (!text) {
    out[0] = 0;
    return;
  }
  LStringCopyCut(out, text, 260);
}

}  // namespace

int64_t LScheduleNow() { return gClock ? gClock() : LDateTime::Now(); }
void LScheduleSetClock(int64_t (*now)()) { gClock = now; }

// ---- the list dialog

const LDialog::OpenGenData LScheduleDlg::kGenData{900, 242, "Scheduler", true, DlgGendlgSCHEDULER};

void DlgGendlgSCHEDULER(LDialog& d, int x0, int y0, bool) {
  d.AddStatic(LScheduleDlg::kIdText, "Schedule a time for Tavio to automatically begin recording.", x0 + 18, y0 + 14,
              864, 18);
  LListFlags flags;
  flags.bNoIcon = 1;
  d.AddList(LScheduleDlg::kIdList, x0 + 18, y0 + 40, 864, 160, flags);
  // The three buttons of 284 pixels and two gaps of 6 add up to 864, the width of the list above.
  d.AddButton(LScheduleDlg::kIdAdd, "Add...", 0, x0 + 18, y0 + 210, 284, 20);
  d.AddButton(LScheduleDlg::kIdEdit, "Edit...", 0, x0 + 308, y0 + 210, 284, 20);
  d.AddButton(LScheduleDlg::kIdDelete, "Delete", 0, x0 + 598, y0 + 210, 284, 20);
}

// The editor is only borrowed and must live until the dialog closes.
bool OpenScheduleDialog(WindowRef parent, LEditTaskDlgBase* editor) {
  LScheduleDlg dlg(editor);
  return dlg.Open(parent, LScheduleDlg::kGenData);
}

namespace {

// The first number is a width weight; the weights add up to 96. The order must match the columns
// filled by GetRowTexts, and the null name ends the loops in InitDialog.
const LVColDynamicGlobal kScheduleColumns[] = {{"Name", 26, 0, false},   {"Start time", 19, 0, false},
                                               {"End time", 19, 0, false}, {"Source", 7, 0, false},
                                               {"Status", 6, 0, false},   {"Duration", 19, 0, false},
                                               {nullptr, 0, 0, false}};
// Must equal the width given to the list in DlgGendlgSCHEDULER, since the column widths are worked
// out from it.
constexpr int kListWidth = 864;

// Set while a list dialog is open, so the static SchedulesChanged can reach it.
LScheduleDlg* gOpenScheduler = nullptr;

}  // namespace

// The selection is remembered by record name because the rebuild may renumber the rows. A selected
// task that no longer exists simply drops out.
void LScheduleDlg::SchedulesChanged() {
  if (!gOpenScheduler) return;
  // The selection stays on the same tasks.
  std::vector<std::string> selected;
  for (int row = 0; row < static_cast<int>(gOpenScheduler->rowNames.size()); ++row)
    if (gOpenScheduler->LVGetSel(kIdList, row)) selected.push_back(gOpenScheduler->rowNames[row]);
  gOpenScheduler->InitList();
  for (int row = 0; row < static_cast<int>(gOpenScheduler->rowNames.size()); ++row)
    for (const std::string& name : selected)
      if (gOpenScheduler->rowNames[row] == name) gOpenScheduler->LVSetSel(kIdList, row, true);
  // InitList set the buttons before the selection was restored, so they are worked out once more.
  gOpenScheduler->EnableControls();
}

// First widens each column to its fit width, then takes back spare width if the total exceeds the
// usable space. Only widths that differ in the end are set.
void LScheduleDlg::FitColumns() {
  LListView* view = LListView::GetListView(*this, kIdList);
  ControlRef control = FindControlHandle(kIdList);
  if (!view || !control) return;
  const int count = 6, usable = kListWidth - 16;
  int width[count], fit[count], total = 0;
  for (int i = 0; i < count; ++i) {
    fit[i] = LQtListColumnFitWidth(control, i);
    width[i] = std::max(view->GetColumnWidth(i), fit[i]);
    total += width[i];
  }
  // Too wide: the columns wider than they need give back their surplus, widest first.
  for (int pass = 0; pass < count && total > usable; ++pass) {
    int widest = -1;
    for (int i = 0; i < count; ++i)
      if (width[i] > fit[i] && (widest < 0 || width[i] - fit[i] > width[widest] - fit[widest])) widest = i;
    // No column has spare width left. The total stays too wide rather than cutting into a column's
    // fit.
    if (widest < 0) break;
    const int give = std::min(width[widest] - fit[widest], total - usable);
    width[widest] -= give;
    total -= give;
  }
  for (int i = 0; i < count; ++i)
    if (width[i] != view->GetColumnWidth(i)) view->SetColumnWidth(i, width[i]);
}

void LScheduleDlg::InitDialog() {
  LVInit(kIdList, kScheduleColumns, "Scheduler");
  // Without a stored layout the columns share the width by their weights.
  if (LUserSettingGet<int>("Scheduler", "ColumnWidth1", -1) < 0) {
    if (LListView* view = LListView::GetListView(*this, kIdList)) {
      const int usable = kListWidth - 16;
      int total = 0;
      for (int i = 0; kScheduleColumns[i].name; ++i) total += kScheduleColumns[i].widthChars;
      // Multiplying before dividing keeps the integer result close: "Name" gets 848 * 26 / 96 =
      // 229 pixels.
      for (int i = 0; kScheduleColumns[i].name; ++i)
        view->SetColumnWidth(i, usable * kScheduleColumns[i].widthChars / total);
    }
  }
  LVAlternateColorInit(*this, kIdList, LGuiColorRef(0xF400, 0xF400, 0xF400));
  LVSetStyleDefaultText(kIdList, "There are no tasks in the list.");
  ControlRef control = FindControlHandle(kIdList);
  // Command handles both ids: a double click edits the row, and a selection change updates the
  // buttons.
  LQtSetPropertyValue(control, kLTagListDoubleClickCmd, static_cast<int32_t>(kCmdEditSelected));
  LQtSetPropertyValue(control, kLTagListSelChangeCmd, static_cast<int32_t>(kCmdSelectionChanged));
  InitList();
  if (LVGetCount(kIdList) > 0) LVSetCurSel(kIdList, 0);
  EnableControls();
  InitKeyHandler(*this);
  // Registered last, so SchedulesChanged cannot reach a list that is still being set up.
  gOpenScheduler = this;
}

void LScheduleDlg::DestroyDialog() {
  if (gOpenScheduler == this) gOpenScheduler = nullptr;
  DestroyKeyHandler();
  LVDestroy(kIdList, "Scheduler");
}

void LScheduleDlg::CmHelp() { LOpenHelpPage(hwndDlg, "scheduler"); }

// text must have room for 32 bytes.
void LScheduleDlg::GetDurationString(const LDateTime& start, const LDateTime& end, char* text) {
  int64_t d = (end.t - start.t) % kDay;
  // The remainder keeps the sign of the difference. From 22:00 to 02:00 it is 7200 - 79200 =
  // -72000, and adding a day gives 14400, shown as 04:00:00.
  if (d < 0) d += kDay;
  snprintf(text, 32, "%.2d:%.2d:%.2d", static_cast<int>(d / 3600), static_cast<int>(d / 60 % 60),
           static_cast<int>(d % 60));
}

void LScheduleDlg::GetRowTexts(LScheduleRecord& r, int64_t now, std::string columns[6]) {
  char text[260], date[32], startTime[32], endTime[32];
  r.GetString("Title", r.szName, text);
  columns[0] = text;
  const int64_t start = r.GetStartDateTime(), end = r.GetEndDateTime();
  LDateTime::GetDateTime(start, date, startTime);
  LDateTime::GetDateTime(end, date, endTime);
  switch (r.GetRecurrence()) {
    case kScheduleOnce: {
      LDateTime(start).GetDateTime(text);
      columns[1] = text;
      LDateTime(end).GetDateTime(text);
      columns[2] = text;
      // Must happen before "Active" is read for the status column, so a finished task already
      // shows as inactive in this pass.
      if (now >= end) r.SetString("Active", "0");
      break;
    }
    case kScheduleDaily:
      snprintf(text, sizeof text, "Everyday %s", startTime);
      columns[1] = text;
      snprintf(text, sizeof text, "Everyday %s", endTime);
      columns[2] = text;
      break;
    default: {
      std::string days;
      // Bits follow kDayNames: a mask of 42 (2 + 8 + 32) lists Monday, Wednesday, Friday.
      const int mask = r.GetInt("WeekDays", 0);
      for (int i = 0; i < 7; ++i) {
        if (!(mask & (1 << i))) continue;
        if (!days.empty()) days += ", ";
        days += kDayNames[i];
      }
      snprintf(text, sizeof text, "%s (%s)", startTime, days.c_str());
      columns[1] = text;
      // SaveRecord puts both times of a repeating task on the same date, so a start later than the
      // end means the recording runs past midnight.
      columns[2] = std::string(endTime) + (start > end ? " (day after)" : " (same day)");
      break;
    }
  }
  r.GetString("SourceName", "", text);
  columns[3] = text;
  columns[4] = r.GetBool("Active", true) ? "Active" : "Inactive";
  // A repeating task counts by times of day, also when it was saved on the
  // day the clocks changed.
  if (r.GetRecurrence() == kScheduleOnce)
    GetDurationString(LDateTime(start), LDateTime(end), text);
  else
    GetDurationString(LDateTime(DayTime(start)), LDateTime(DayTime(end)), text);
  columns[5] = text;
}

// Rebuilds the rows and rowNames together from the record list. Any selection is lost, so callers
// that need it must restore it.
void LScheduleDlg::InitList() {
  LVClear(kIdList);
  rowNames.clear();
  const int64_t now = LScheduleNow();
  for (LScheduleRecordIterator it(list); !it.IsEnd(); it.Next()) {
    std::string columns[6];
    GetRowTexts(it.Get(), now, columns);
    // The item data is the index this row's name will get in rowNames. CmEdit and CmDelete find
    // the record through it, not through the row number.
    const int row = LVAddString(kIdList, columns[0].c_str(), -1, static_cast<unsigned>(rowNames.size()));
    // A row that could not be added gets no name either, which keeps the stored indexes matching
    // rowNames.
    if (row < 0) continue;
    for (int c = 1; c < 6; ++c)
      if (!columns[c].empty()) LVSetColumnString(kIdList, row, static_cast<unsigned long>(c), columns[c].c_str());
    rowNames.push_back(it.Get().szName);
  }
  FitColumns();
  EnableControls();
}

void LScheduleDlg::EnableControls() {
  const int selected = LVGetSelCount(kIdList);
  EnableControl(kIdEdit, selected == 1);
  EnableControl(kIdDelete, selected >= 1);
}

void LScheduleDlg::Command(int id, int) {
  switch (id) {
    case kIdAdd: CmAdd(); break;
    case kIdEdit:
    case kCmdEditSelected: CmEdit(); break;
    case kIdDelete: CmDelete(); break;
    case kCmdSelectionChanged: EnableControls(); break;
    default: break;
  }
}

void LScheduleDlg::NotifyParent() {
  if (WindowRef parent = GetParentHandle()) LWindow::SendInterWinMessage(parent, 5, 0, 0);
}

// An empty record name asks the editor for a new task. If the editor returns false, nothing was
// stored and the list is left alone.
void LScheduleDlg::CmAdd() {
  if (!pEditor) return;
  pEditor->SetRecord(&list, "");
  if (!pEditor->Open(hwndDlg)) return;
  InitList();
  NotifyParent();
}

void LScheduleDlg::CmEdit() {
  if (!pEditor || LVGetSelCount(kIdList) != 1) return;
  const int row = LVGetCurSel(kIdList);
  if (row < 0) return;
  const unsigned index = LVGetItemData(kIdList, row);
  if (index >= rowNames.size()) return;
  // The row's own record, whatever the folder's order is now.
  const std::string name = rowNames[index];
  pEditor->SetRecord(&list, name.c_str());
  if (!pEditor->Open(hwndDlg)) return;
  InitList();
  NotifyParent();
}

void LScheduleDlg::CmDelete() {
  if (LVGetSelCount(kIdList) < 1) return;
  if (!LAlertWithButtonText::DisplayOkCancel(hwndDlg, "Are you sure you want to delete this scheduled task permanently?",
                                             "Tavio", "Delete", "Cancel"))
    return;
  // The names are gathered before anything is deleted, so the loop below depends on neither rows
  // nor indexes.
  std::vector<std::string> names;
  for (int i = 0, n = LVGetCount(kIdList); i < n; ++i) {
    if (!LVGetSel(kIdList, i)) continue;
    const unsigned index = LVGetItemData(kIdList, i);
    if (index < rowNames.size()) names.push_back(rowNames[index]);
  }
  for (const std::string& name : names) {
    LScheduleRecord r;
    // A record that cannot be opened is passed over and the remaining ones are still deleted.
    if (!list.Open(r, name.c_str())) continue;
    char title[260];
    // The scheduler entry is deleted by title, so the title has to be read while the record still
    // exists. The record name stands in when there is no title.
    r.GetString("Title", r.szName, title);
    LScheduler::Delete(title);
    r.Invalidate();
    list.Delete(name.c_str());
  }
  InitList();
  NotifyParent();
}

// ---- the task panel

const int LTaskDataPanel::kDayIds[7] = {121, 122, 123, 125, 126, 127, 129};
const LDialog::OpenGenData LTaskDataPanel::kGenData{630, 290, "", false, DlgGendlgLTASKDATAPANEL};

void DlgGendlgLTASKDATAPANEL(LDialog& d, int x0, int y0, bool) {
  using P = LTaskDataPanel;
  d.AddStatic(P::kIdNameLabel, "Name:", x0 + 18, y0 + 14, 90, 18);
  d.AddInput(P::kIdName, LInputFlags{});
  d.MoveControlPixels(P::kIdName, x0 + 114, y0 + 14, 498, 22);
  d.AddCheckBox(P::kIdActive, "Active", x0 + 18, y0 + 46, 594, 20);
  d.AddGroup(P::kIdGroup, "Scheduling", LGroupBoxFlags{}, x0 + 18, y0 + 72, 594, 208);
  d.AddRadioButton(P::kIdOnce, "One time", x0 + 30, y0 + 98, 189, 20);
  d.AddRadioButton(P::kIdDaily, "Daily", x0 + 225, y0 + 98, 189, 20);
  d.AddRadioButton(P::kIdWeekly, "Weekly", x0 + 420, y0 + 98, 178, 20);
  d.AddStatic(P::kIdStartLabel, "Start time:", x0 + 30, y0 + 130, 185, 18);
  LDateTimeFlags dateFlags;
  dateFlags.flags = 2;
  LDateTimeFlags timeFlags;
  timeFlags.flags = 8;
  d.AddDateTime(P::kIdStartDate, x0 + 271, y0 + 124, 135, dateFlags, false);
  d.AddDateTime(P::kIdStartTime, x0 + 463, y0 + 124, 135, timeFlags, false);
  d.AddStatic(P::kIdEndLabel, "End time:", x0 + 30, y0 + 162, 185, 18);
  d.AddDateTime(P::kIdEndDate, x0 + 271, y0 + 156, 135, dateFlags, false);
  d.AddDateTime(P::kIdEndTime, x0 + 463, y0 + 156, 135, timeFlags, false);
  d.AddHLine(P::kIdLine, x0 + 30, y0 + 188, 568);
  // Sunday to Friday fill two rows of three, and Saturday gets a row of its own. For i = 4,
  // Thursday, the offset is xs[1] = 221 in the second row.
  const int xs[3] = {30, 221, 412};
  for (int i = 0; i < 6; ++i)
    d.AddCheckBox(P::kDayIds[i], kDayNames[i], x0 + xs[i % 3], y0 + (i < 3 ? 198 : 224), 185, 20);
  d.AddCheckBox(P::kIdSaturday, "Saturday", x0 + 30, y0 + 250, 568, 20);
}

void LTaskDataPanel::InitDialog() {
  DTPInitDateOnly(kIdStartDate);
  DTPInitDateOnly(kIdEndDate);
  DTPInitTimeOnly(kIdStartTime);
  DTPInitTimeOnly(kIdEndTime);
  SetTextLimit(kIdName, kMaxNameChars);
  const int64_t now = LScheduleNow();
  LScheduleRecord r;
  // A record that cannot be opened is treated like a new task and gets the defaults of the else
  // branch.
  if (pList && pszRecordName && pszRecordName[0] && pList->Open(r, pszRecordName)) {
    char title[260];
    r.GetString("Title", r.szName, title);
    if (strlen(title) > kMaxNameChars) title[kMaxNameChars] = 0;
    SetText(kIdName, title);
    const int recurrence = r.GetRecurrence();
    // Any recurrence other than one time or weekly is shown as daily, so one radio button is
    // always set.
    SetRadioItem(kIdOnce, kIdWeekly,
                 recurrence == kScheduleOnce ? kIdOnce : recurrence == kScheduleWeekly ? kIdWeekly : kIdDaily);
    LDateTime start(r.GetStartDateTime()), end(r.GetEndDateTime());
    if (recurrence != kScheduleOnce) {
      // Times of day on today.
      start = LDateTime(OnDay(now, DayTime(start.t)));
      end = LDateTime(OnDay(now, DayTime(end.t)));
    }
    DTPSetDateTime(kIdStartDate, kIdStartTime, start);
    DTPSetDateTime(kIdEndDate, kIdEndTime, end);
    const int mask = r.GetInt("WeekDays", 0);
    for (int i = 0; i < 7; ++i) SetCheck(kDayIds[i], (mask & (1 << i)) != 0);
    SetCheck(kIdActive, r.GetBool("Active", true));
    // The record was only read here. Clearing the flag keeps its release from storing anything.
    r.bModified = false;
  } else {
    char date[32], time[32], name[260];
    LDateTime::GetDateYYYYHMMHDDTimeHHCMM(now, date, time);
    // Colons in the proposed name become dashes, so 14:05 turns into 14-05.
    for (char* p = time; *p; ++p)
      if (*p == ':') *p = '-';
    snprintf(name, sizeof name, "Scheduled_recording_%s_%s", date, time);
    SetText(kIdName, name);
    SetTextSelectionAll(kIdName);
    SetFocus(kIdName);
    SetCheck(kIdActive, true);
    SetRadioItem(kIdOnce, kIdWeekly, kIdDaily);
    // Start and end begin equal, which CheckTimes refuses, so the user has to change at least one
    // of them before the task can be stored.
    DTPSetDateTime(kIdStartDate, kIdStartTime, LDateTime(now));
    DTPSetDateTime(kIdEndDate, kIdEndTime, LDateTime(now));
  }
}

void LTaskDataPanel::CmHelp() {
  if (pParent) pParent->CmHelp();
}

// Daily is the fallback when neither of the other two radio buttons is checked.
int LTaskDataPanel::GetRecurrence() const {
  if (GetCheck(kIdOnce)) return kScheduleOnce;
  if (GetCheck(kIdWeekly)) return kScheduleWeekly;
  return kScheduleDaily;
}

int LTaskDataPanel::GetWeekDays() const {
  int mask = 0;
  for (int i = 0; i < 7; ++i)
    if (GetCheck(kDayIds[i])) mask |= 1 << i;
  return mask;
}

int64_t LTaskDataPanel::GetStart() const { return DTPGetDateTime(kIdStartDate, kIdStartTime).t; }
int64_t LTaskDataPanel::GetEnd() const { return DTPGetDateTime(kIdEndDate, kIdEndTime).t; }

// Dates can be picked only for a one-time task and week days only for a weekly one.
void LTaskDataPanel::EnableControls() {
  const int recurrence = GetRecurrence();
  EnableControl(kIdStartDate, recurrence == kScheduleOnce);
  EnableControl(kIdEndDate, recurrence == kScheduleOnce);
  for (int id : kDayIds) EnableControl(id, recurrence == kScheduleWeekly);
  if (recurrence == kScheduleDaily) {
    const int64_t today = LScheduleNow();
    // With the date pickers disabled, the dates are reset to today and only the times of day are
    // kept.
    DTPSetDateTime(kIdStartDate, kIdStartTime, LDateTime(OnDay(today, DayTime(GetStart()))));
    DTPSetDateTime(kIdEndDate, kIdEndTime, LDateTime(OnDay(today, DayTime(GetEnd()))));
  }
}

void LTaskDataPanel::Command(int id, int) {
  // The range test relies on the ids of the three radio buttons being consecutive.
  if ((id >= kIdOnce && id <= kIdWeekly) || id == kIdActive) EnableControls();
}

// Only fills the record; CmOk writes it with Flush after the editor has added its own fields.
void LTaskDataPanel::SaveRecord(LScheduleRecord& r) const {
  const int recurrence = GetRecurrence();
  const int64_t today = LScheduleNow();
  if (recurrence == kScheduleOnce) {
    r.SetStartDateTime(LDateTime(GetStart()));
    r.SetEndDateTime(LDateTime(GetEnd()));
  } else {
    // Only the time of day matters for a repeating task, so both times go on today's date. An end
    // earlier than the start is stored as it is and read later as falling on the next day.
    r.SetStartDateTime(LDateTime(OnDay(today, DayTime(GetStart()))));
    r.SetEndDateTime(LDateTime(OnDay(today, DayTime(GetEnd()))));
  }
  // Stored for every recurrence, so the checked days are still there if the task is switched to
  // weekly later.
  r.SetInt("WeekDays", GetWeekDays());
  r.SetRecurrence(recurrence);
  r.SetString("Active", GetCheck(kIdActive) ? "1" : "0");
}

bool LTaskDataPanel::IsValidRange(int64_t S, int64_t E, const LScheduleRecord& other) {
  const int64_t os = other.GetStartDateTime(), oe = other.GetEndDateTime();
  switch (other.GetRecurrence()) {
    case kScheduleOnce: return !(oe >= S && os <= E);
    case kScheduleDaily:
    case kScheduleWeekly: {
      // The other window on the day of S, and from the day before when it runs past midnight.
      const Window edited{S, E};
      // Take an edited window on Tuesday from 01:00 to 01:30 and another task from 23:00 to 02:00.
      // Placed on Tuesday the other starts too late to collide, but placed on Monday it runs until
      // Tuesday 02:00 and overlaps, so the result is false.
      return !Overlap(edited, Place(S, DayTime(os), DayTime(oe))) &&
             !Overlap(edited, Place(S - kDay, DayTime(os), DayTime(oe)));
    }
    default: return false;
  }
}

bool LTaskDataPanel::IsValidRange(int32_t s, int32_t e, const LScheduleRecord& other, int64_t now) {
  const int64_t os = other.GetStartDateTime(), oe = other.GetEndDateTime();
  switch (other.GetRecurrence()) {
    // The edited times are placed on the date the one-time task starts, then compared as full date
    // windows.
    case kScheduleOnce: return !Overlap(Place(os, s, e), Window{os, oe});
    case kScheduleDaily:
    case kScheduleWeekly: return !Overlap(Place(now, s, e), Place(now, DayTime(os), DayTime(oe)));
    default: return false;
  }
}

bool LTaskDataPanel::IsValidRange(int32_t s, int32_t e, int weekdays, const LScheduleRecord& other, int64_t now) {
  const int64_t os = other.GetStartDateTime(), oe = other.GetEndDateTime();
  switch (other.GetRecurrence()) {
    case kScheduleOnce:
      // A one-time task from Friday 23:00 to Saturday 01:00 gives 32 | 64 = 96. A Monday mask of 2
      // shares no bit with it, so the times are not compared.
      if (!((WeekDayBit(os) | WeekDayBit(oe)) & weekdays)) return true;
      return !Overlap(Place(os, s, e), Window{os, oe});
    case kScheduleDaily: return !Overlap(Place(now, s, e), Place(now, DayTime(os), DayTime(oe)));
    case kScheduleWeekly:
      // Masks without a common day are accepted without comparing times: Monday 2 and Tuesday 4
      // give 0.
      if (!(other.GetInt("WeekDays", 0) & weekdays)) return true;
      return !Overlap(Place(now, s, e), Place(now, DayTime(os), DayTime(oe)));
    default: return false;
  }
}

// The first check that fails sets the message and decides which control it is shown at, so the
// order of the checks matters. message must have room for 260 bytes.
int LTaskDataPanel::CheckTimes(const Times& t, LScheduleRecordList& list, const char* editedName, int64_t now,
                               char* message) {
  message[0] = 0;
  // 0x7F covers the seven day bits; bits above them do not count as a chosen day.
  if (t.recurrence == kScheduleWeekly && (t.weekdays & 0x7F) == 0) {
    Copy(message, "Please, select at least one week day");
    return kIdSaturday;
  }
  const int32_t s = DayTime(t.start), e = DayTime(t.end);
  for (LScheduleRecordIterator it(list); !it.IsEnd(); it.Next()) {
    const LScheduleRecord& other = it.Get();
    // The task being edited would otherwise conflict with its own stored times. editedName is null
    // for a new task, and then no record is skipped.
    if (editedName && !strcmp(other.szName, editedName)) continue;
    // Starts as false, so a recurrence that is not handled below is refused rather than stored.
    bool valid = false;
    switch (t.recurrence) {
      case kScheduleOnce: valid = IsValidRange(t.start, t.end, other); break;
      case kScheduleDaily: valid = IsValidRange(s, e, other, now); break;
      case kScheduleWeekly: valid = IsValidRange(s, e, t.weekdays, other, now); break;
      default: break;
    }
    if (valid) continue;
    char title[260];
    if (t.recurrence == kScheduleOnce) Copy(title, other.szName);
    else other.GetString("Title", other.szName, title);
    // Large enough for the sentence with a title of up to 259 characters; Copy then cuts it to the
    // size of message.
    char text[600];
    snprintf(text, sizeof text, "This recording has start or end time that overlaps recording \"%s\".", title);
    Copy(message, text);
    return kIdStartTime;
  }
  if (t.recurrence == kScheduleOnce) {
    // Whole days are compared before seconds, so a start several days back is reported at the date
    // picker and one less far back at the time picker.
    const int64_t dayNow = now / kDay;
    if (dayNow > t.start / kDay) {
      Copy(message, "The start date is in the past.");
      return kIdStartDate;
    }
    if (t.start < now) {
      Copy(message, "The start time is in the past.");
      return kIdStartTime;
    }
    if (t.start > t.end) {
      Copy(message, "The end time must be after the start time");
      return kIdEndTime;
    }
    if (dayNow > t.end / kDay) {
      Copy(message, "The end date is in the past.");
      return kIdEndDate;
    }
    if (now > t.end) {
      Copy(message, "The end time is in the past.");
      return kIdEndTime;
    }
  }
  // Equal times pass the one-time check for an end before the start, so they are caught here,
  // together with equal times of a repeating task.
  if (t.start == t.end) {
    Copy(message, "The start and end time are the same.");
    return kIdEndTime;
  }
  return 0;
}

int64_t LTaskDataPanel::GetDurationSeconds(const Times& t) {
  if (t.recurrence == kScheduleOnce) return t.end - t.start;
  // By times of day, whatever the day's length.
  int64_t d = DayTime(t.end) - DayTime(t.start);
  // From 22:00 to 02:00 this gives -72000 + 86400 = 14400 seconds. Equal times would count as a
  // full day.
  if (d <= 0) d += kDay;
  return d;
}

namespace {

// The record's file name fits the folder: encoded, with ".dat", within a
// file name's and a path's limits.
bool NameFits(const LScheduleRecordList& list, const char* name) {
  LStringLongTemplate<char> encoded;
  LURIEncode(encoded, name);
  // The 4 is the length of ".dat" and the 1 a path separator. With a folder path of 100
  // characters, the encoded name may have at most 154, as 100 + 1 + 154 + 4 = 259.
  return encoded.length + 4 <= 255 && strlen(list.szListFolder) + 1 + encoded.length + 4 < 260;
}

constexpr const char* kCannotSave = "Cannot save the scheduled task.";

}  // namespace

// Checks the times, the recording limit and the name before it touches a record, so a refusal at
// any of these points leaves the stored tasks unchanged. On success it also fills the fields
// SendSchedule reads.
bool LTaskDataPanel::CmOk() {
  if (!pList || !pszRecordName) return false;
  Times t{GetRecurrence(), GetWeekDays(), 0, 0};
  if (t.recurrence == kScheduleOnce) {
    t.start = GetStart();
    t.end = GetEnd();
  } else {
    // The times of day as stored: on today.
    const int64_t today = LScheduleNow();
    t.start = OnDay(today, DayTime(GetStart()));
    t.end = OnDay(today, DayTime(GetEnd()));
  }
  const int64_t now = LScheduleNow();
  char message[260];
  if (const int at = CheckTimes(t, *pList, pszRecordName[0] ? pszRecordName : nullptr, now, message)) {
    BubbleTipRun(at, message, 0, "");
    return false;
  }

  const int64_t duration = GetDurationSeconds(t);
  // The default, the largest int, stands for no limit and is excluded from the comparison below.
  const int maxMs = LUserSettingGet<int>("Settings", "MaxTimeMilliSeconds", 2147483647);
  if (LUserSettingGet<bool>("Settings", "CheckMaxTime", false) &&
      LUserSettingGet<bool>("Settings", "StopReachMaxTime", false) && maxMs != 2147483647 &&
      static_cast<int64_t>(maxMs) < duration * 1000) {
    char hms[32], text[520];
    // A limit of 5400000 milliseconds becomes 5400 seconds and is shown as 01:30:00.
    const int secs = maxMs / 1000;
    snprintf(hms, sizeof hms, "%.2d:%.2d:%.2d", secs / 3600, secs / 60 % 60, secs % 60);
    snprintf(text, sizeof text,
             "The scheduled recording time is longer than the maximum allowed recording time (Options -> Record -> "
             "Limit maximum recording time). The recording will be stopped after %s duration. Do you want to "
             "proceed?",
             hms);
    if (!LAlertWithButtonText::DisplayOkCancel(hwndDlg, text, "Scheduled Recording Too Long", "Proceed", "Cancel"))
      return false;
  }

  LStringLongTemplate<char> typed;
  GetText(kIdName, typed);
  // Leading white space is skipped. The cast is needed because isspace is undefined for negative
  // values, which non-ASCII bytes have where char is signed.
  const char* p = typed.GetText();
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  char name[260];
  if (!LFile::PreprocessName(p, name) || !name[0]) {
    BubbleTipRun(kIdName, "The name must contain text.", 0, "");
    return false;
  }
  const bool isNew = pszRecordName[0] == 0;
  // A task that keeps its name must not be tested for existence, or it would be refused because of
  // its own record.
  const bool renamed = !isNew && strcmp(name, pszRecordName) != 0;
  if ((isNew || renamed) && pList->TestRecordExists(name)) {
    BubbleTipRun(kIdName, "This name is already used by another task. Please specify a different name.", 0, "");
    return false;
  }
  if (!NameFits(*pList, name)) {
    BubbleTipRun(kIdName, kCannotSave, 0, "");
    return false;
  }

  LScheduleRecord r;
  // Cleared first, so a title left from an earlier OK cannot make SendSchedule delete an entry for
  // a new task.
  szOldTitle[0] = 0;
  if (isNew) {
    pList->CreateNewRecord(r, name);
  } else {
    if (!pList->Open(r, pszRecordName)) {
      BubbleTipRun(kIdName, kCannotSave, 0, "");
      return false;
    }
    // Read before "Title" is overwritten below; SendSchedule needs the old title to remove the
    // previous scheduler entry.
    r.GetString("Title", r.szName, szOldTitle);
    // Saving renames the file, never over another.
    if (renamed) Copy(r.szName, name);
  }
  r.SetString("Title", name);
  SaveRecord(r);
  // The source and sound fields go in before Flush, so the one write stores the complete task.
  if (pEditor) pEditor->SaveRecord(r);
  const bool written = r.Flush();
  if (!written) {
    // The task keeps the file it has; a new one leaves none behind.
    if (isNew) pList->Delete(name);
    else if (r.szSavedName[0]) Copy(pszRecordName, r.szSavedName);
    // Keeps the failed changes from being written after all when the record is released.
    r.bModified = false;
    r.Invalidate();
    BubbleTipRun(kIdName, kCannotSave, 0, "");
    return false;
  }
  r.Invalidate();
  // This writes into the editor's own name buffer, so from here on the editor refers to the stored
  // task, also after a rename.
  Copy(pszRecordName, name);
  Copy(szSavedName, name);
  bSavedActive = GetCheck(kIdActive);
  // SendSchedule works from these saved values and does not read the controls again.
  savedTimes = t;
  return true;
}

// Must follow a successful CmOk. The old entry is removed first, so a renamed or changed task does
// not leave its previous one behind; for a new task szOldTitle is empty and nothing is removed.
void LTaskDataPanel::SendSchedule() const {
  if (szOldTitle[0]) LScheduler::Delete(szOldTitle);
  LScheduler s;
  s.daily = savedTimes.recurrence == kScheduleDaily;
  s.weekly = savedTimes.recurrence == kScheduleWeekly;
  s.weekdays = savedTimes.weekdays;
  if (bSavedActive) {
    // The entry starts this program, by the path in the first command-line argument when there is
    // one.
    s.Add(szSavedName, gargc > 0 ? gargv[0] : "", "", LDateTime(savedTimes.start));
  } else {
    // An inactive task keeps its record but has no entry with the scheduler.
    LScheduler::Delete(szSavedName);
  }
}

// ---- the task editor

const LDialog::OpenGenData EditTaskDlg::kGenData{630, 544, "Scheduled Recording", true, DlgGendlgEDITTASKDLG};

void DlgGendlgEDITTASKDLG(LDialog& d, int x0, int y0, bool buttons) {
  using E = EditTaskDlg;
  d.AddGroup(E::kIdSourceGroup, "Source", LGroupBoxFlags{}, x0 + 18, y0 + 346, 594, 152);
  d.AddRadioButton(E::kIdDevice, "Capture device", x0 + 30, y0 + 372, 216, 20);
  d.AddRadioButton(E::kIdNetwork, "Network", x0 + 252, y0 + 372, 216, 20);
  d.AddRadioButton(E::kIdScreen, "Screen", x0 + 474, y0 + 372, 124, 20);
  d.AddGroup(E::kIdAudioGroup, "Audio", LGroupBoxFlags{}, x0 + 30, y0 + 398, 568, 86);
  d.AddCheckBox(E::kIdCaptureSound, "Capture sound", x0 + 42, y0 + 424, 542, 20);
  d.AddPullDownList(E::kIdSoundList, x0 + 69, y0 + 450, 360);
  // Without buttons only the source and audio controls are created.
  if (!buttons) return;
  d.AddHelpButton(x0 + 18, y0 + 508);
  d.AddOkButton(x0 + 512, y0 + 508, 100);
  d.AddCancelButton(x0 + 398, y0 + 508, 100);
}

// SetRecord has to be called first with a list; without one the dialog does not open.
bool EditTaskDlg::Open(WindowRef parent) {
  if (!pList) return false;
  return LDialog::Open(parent, kGenData);
}

void EditTaskDlg::SetRecord(LScheduleRecordList* list, const char* name) {
  pList = list;
  // The name is copied, so the caller's string need not outlive this call.
  Copy(szRecordName, name);
  panel.pList = list;
  // The panel gets the buffer itself, not a copy, because its CmOk writes the stored name back
  // into it.
  panel.pszRecordName = szRecordName;
  panel.pEditor = this;
}

void EditTaskDlg::InitDialog() {
  panel.Init(*this, LTaskDataPanel::kGenData);
  // The panel covers the top 290 pixels, the height in its own kGenData; the editor's controls
  // begin below it at 346.
  panel.MovePixels(0, 0, 630, 290);
  SetCheck(kIdCaptureSound, true);
  LScheduleRecord r;
  if (szRecordName[0] && pList && pList->Open(r, szRecordName)) {
    const int device = r.GetInt("VideoDevice", 0);
    // 1 is network, 2 is capture device and any other value shows as screen. SaveRecord writes the
    // same numbers, so the two must be changed together.
    SetRadioItem(kIdDevice, kIdScreen, device == 1 ? kIdNetwork : device == 2 ? kIdDevice : kIdScreen);
    char moniker[260];
    r.GetString("SoundDevice", "", moniker);
    soundControl.Init(deviceControls, LSoundCaptureDevice(moniker));
    SetCheck(kIdCaptureSound, r.GetBool("CaptureSound", true));
  } else {
    soundControl.Init(deviceControls, LSoundCaptureDevice(""));
    SetRadioItem(kIdDevice, kIdScreen, kIdScreen);
    // Also reached when the named record could not be opened, as the panel then offers a new task
    // too.
    SetButtonText(kLCommandOk, "Add");
  }
}

void EditTaskDlg::DestroyDialog() {
  soundControl.Destroy();
  panel.Destroy();
}

void EditTaskDlg::CmHelp() { LOpenHelpPage(hwndDlg, "edittaskdlg"); }

void EditTaskDlg::EnableControls() {
  panel.EnableControls();
  // The list needs both a checked "Capture sound" and at least one entry to choose from.
  EnableControl(kIdSoundList, GetCheck(kIdCaptureSound) && PDLGetCount(kIdSoundList) > 0);
}

void EditTaskDlg::Command(int id, int) {
  switch (id) {
    case kIdCaptureSound:
    case kIdDevice:
    case kIdNetwork:
    case kIdScreen: EnableControls(); break;
    default: break;
  }
}

// The scheduler is told only after the record is stored, because SendSchedule uses what the
// panel's CmOk saved. When that fails, the existing schedule is left alone.
bool EditTaskDlg::CmOk() {
  if (!panel.CmOk()) return false;
  panel.SendSchedule();
  return true;
}

// Called by the panel's CmOk between filling the record and flushing it, so it must not write the
// record itself.
void EditTaskDlg::SaveRecord(LScheduleRecord& r) const {
  const int device = GetCheck(kIdNetwork) ? 1 : GetCheck(kIdDevice) ? 2 : 0;
  r.SetInt("VideoDevice", device);
  r.SetString("SourceName", device == 1 ? "Network" : device == 2 ? "Webcam" : "Screen");
  const bool sound = GetCheck(kIdCaptureSound);
  r.SetString("CaptureSound", sound ? "1" : "0");
  // The chosen device is stored even when sound is off, so the choice is there again when sound is
  // switched on.
  LSoundCaptureDevice chosen("");
  soundControl.Apply(chosen);
  r.SetString("SoundDevice", chosen.szMoniker);
  // The microphone entry follows "Capture sound"; clicks and speakers are stored as off for every
  // scheduled task.
  r.SetString("scdDevice_Mic", sound ? "1" : "0");
  r.SetString("scdDevice_Clicks", "0");
  r.SetString("scdDevice_Speakers", "0");
}
