#pragma once
// The "Scheduler" list of scheduled tasks and the "Scheduled Recording" task
// editor with its embedded task panel.
#include <cstdint>
#include <string>
#include <vector>

#include "app/devicecontrols.h"
#include "base/gen/datetime.h"
#include "base/gen/recordstore.h"
#include "base/gen/scheduletask.h"
#include "gui/embeddedwindow.h"
#include "gui/key.h"
#include "gui/listview.h"
#include "gui/window.h"
#include "video/capturedevice.h"

typedef LDataStoreList<LFileStoreDataStore, LScheduleRecord> LScheduleRecordList;
typedef LDataStoreListIterator<LFileStoreDataStore, LScheduleRecord> LScheduleRecordIterator;

// The clock of the schedules: seconds since 1970. Tests put their own.
int64_t LScheduleNow();
void LScheduleSetClock(int64_t (*now)());

// What the schedule command asks of the schedule helper; tests put their own
// (null puts the helper's manager back).
struct LScheduleHelperState {
  bool (*isLaunched)();
  bool (*hasGivenUp)();
};
void LScheduleSetHelperState(const LScheduleHelperState* state);

// The task editor the list dialog is given.
class LEditTaskDlgBase : public LDialog {
 public:
  // True when the task was stored.
  virtual bool Open(WindowRef parent) = 0;
  // The task to edit by its record name; empty for a new task.
  virtual void SetRecord(LScheduleRecordList* list, const char* name) = 0;
};

class LScheduleDlg : public LDialog, public LListViewAlternateColorHandler, public LKeyHandler {
 public:
  enum {
    kIdText = 103,
    kIdList = 105,
    kIdAdd = 107,
    kIdEdit = 108,
    kIdDelete = 109,
    kCmdEditSelected = 1000,
    kCmdSelectionChanged = 1001,
  };
  static const OpenGenData kGenData;

  explicit LScheduleDlg(LEditTaskDlgBase* editor) : list(store, "ScheduleTasks"), pEditor(editor) {}

  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override { return true; }
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;
  // Escape closes it.
  bool EvKeyDown(LKey key) override { return MapKeyToCommand(*this, key, nullptr, 0); }

  void InitList();
  // Columns at least as wide as their title and longest text, within the list.
  void FitColumns();
  // The open Scheduler, when there is one, lists the tasks again: the main
  // window calls it when a scheduled task starts or ends.
  static void SchedulesChanged();
  void CmAdd();
  void CmEdit();
  void CmDelete();
  // Tells the main window that the schedules changed.
  void NotifyParent();

  // "HH:MM:SS" of end - start within one day.
  static void GetDurationString(const LDateTime& start, const LDateTime& end, char* text);
  // The texts of a row by column; a one-time task whose end is not after now
  // gets "Active" "0" (stored when the record is released).
  static void GetRowTexts(LScheduleRecord& record, int64_t now, std::string columns[6]);

  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list;
  LEditTaskDlgBase* pEditor;
  // The record name of each row, by row.
  std::vector<std::string> rowNames;
};
void DlgGendlgSCHEDULER(LDialog& dialog, int x0, int y0, bool buttons);

// Runs the list dialog modally; true when it ran.
bool OpenScheduleDialog(WindowRef parent, LEditTaskDlgBase* editor);

class EditTaskDlg;

class LTaskDataPanel : public LEmbeddedWindow {
 public:
  enum {
    kIdNameLabel = 103,
    kIdName = 104,
    kIdActive = 105,
    kIdGroup = 106,
    kIdOnce = 108,
    kIdDaily = 109,
    kIdWeekly = 110,
    kIdStartLabel = 112,
    kIdStartDate = 113,
    kIdStartTime = 114,
    kIdEndLabel = 116,
    kIdEndDate = 117,
    kIdEndTime = 118,
    kIdLine = 119,
    kIdSunday = 121,
    kIdSaturday = 129,
  };
  static const int kDayIds[7];
  static const OpenGenData kGenData;

  LTaskDataPanel() : LEmbeddedWindow(false, false, false) {}

  void InitDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;
  void LayoutControls(int, int, int, int) override {}
  virtual bool CanScheduleConflict(const LScheduleRecord&) { return true; }

  // The recurrence the radios show.
  int GetRecurrence() const;
  int GetWeekDays() const;
  // The pickers' full start and end.
  int64_t GetStart() const;
  int64_t GetEnd() const;
  void SaveRecord(LScheduleRecord& record) const;

  // Whether the edited window leaves the other task free (no overlap):
  // one time S..E, daily s..e (times of day), weekly s..e on the days of mask.
  static bool IsValidRange(int64_t start, int64_t end, const LScheduleRecord& other);
  static bool IsValidRange(int32_t start, int32_t end, const LScheduleRecord& other, int64_t now);
  static bool IsValidRange(int32_t start, int32_t end, int weekdays, const LScheduleRecord& other, int64_t now);

  // Checks 1 to 4 of OK: 0 when the times may be stored, else the control
  // to show message at.
  struct Times {
    int recurrence;
    int weekdays;
    int64_t start;
    int64_t end;
  };
  static int CheckTimes(const Times& times, LScheduleRecordList& list, const char* editedName, int64_t now,
                        char* message);
  // The duration in seconds counted against the maximum recording time.
  static int64_t GetDurationSeconds(const Times& times);

  // After the editor stored the record: the schedule with the helper.
  void SendSchedule() const;

  LScheduleRecordList* pList = nullptr;
  // The editor's record name: the stored task's name after OK.
  char* pszRecordName = nullptr;
  EditTaskDlg* pEditor = nullptr;
  // What OK stored, for SendSchedule.
  char szOldTitle[260] = {};
  char szSavedName[260] = {};
  bool bSavedActive = false;
  Times savedTimes{};
};
void DlgGendlgLTASKDATAPANEL(LDialog& dialog, int x0, int y0, bool buttons);

class EditTaskDlg : public LEditTaskDlgBase {
 public:
  enum {
    kIdSourceGroup = 103,
    kIdDevice = 106,
    kIdNetwork = 107,
    kIdScreen = 108,
    kIdAudioGroup = 109,
    kIdCaptureSound = 113,
    kIdSoundList = 121,
  };
  static const OpenGenData kGenData;

  EditTaskDlg() : deviceControls(*this), soundControl(kIdSoundList, kIdCaptureSound, 0) { szRecordName[0] = 0; }

  bool Open(WindowRef parent) override;
  void SetRecord(LScheduleRecordList* list, const char* name) override;
  void InitDialog() override;
  void DestroyDialog() override;
  bool CmOk() override;
  void CmHelp() override;
  void EnableControls() override;
  void Command(int id, int) override;

  // The source and sound fields into the record the panel writes.
  void SaveRecord(LScheduleRecord& record) const;

  LWindowDeviceControls deviceControls;
  LSoundCaptureDeviceControl soundControl;
  LScheduleRecordList* pList = nullptr;
  char szRecordName[260];
  LTaskDataPanel panel;
};
void DlgGendlgEDITTASKDLG(LDialog& dialog, int x0, int y0, bool buttons);
