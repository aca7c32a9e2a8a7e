#pragma once
// The schedule helper's schedules: stored in its user defaults so that they
// outlive it, each with a wall-clock timer armed for its next start and
// rearmed after each start and whenever the clock is set.
#include <cstdint>
#include <string>
#include <vector>

#include "base/gen/list.h"
#include "base/linux/wallclocktimer.h"
#include "helpers/shell/helperdefaults.h"

class QSocketNotifier;
class LGCDScheduler;

#define LGCDSCHEDULER_PREFIX "LGCDSCHEDULER_"
#define LGCDSCHEDULER_SKED_ALL "LGCDSCHEDULER_SKED_ALL"

// One schedule.
class LGCDTimer : public LListable<LGCDTimer> {
 public:
  char appBundleID[260] = {};
  char appPath[260] = {};
  char name[260] = {};
  // A one-time schedule with its timer armed: it leaves the list once it fired.
  bool bOnce = false;
  int64_t start = 0;
  bool daily = false;
  bool weekly = false;
  uint32_t mask = 0;

  LGCDTimer(LGCDScheduler* owner, const char* id, const char* path, const char* skedName, int64_t startTime,
            bool isDaily, bool isWeekly, uint32_t weekdays);
  LGCDTimer(const LGCDTimer&) = delete;
  LGCDTimer& operator=(const LGCDTimer&) = delete;
  ~LGCDTimer();

  // Arms the timer for the first start after now (and after the last one).
  void Arm();
  bool IsArmed() const { return alarm.IsArmed(); }
  int64_t ArmedAt() const { return armedAt; }

 private:
  friend class LGCDScheduler;
  void Activated();

  LGCDScheduler* scheduler;
  LWallClockTimer alarm;
  QSocketNotifier* notifier = nullptr;
  int64_t armedAt = -1;
  bool inActivated = false;
};

class LGCDScheduler {
 public:
  LList<LGCDTimer> timers;
  std::vector<std::string> keys;
  LHelperDefaults defaults;

  // Reads the stored form of the service (no timers yet: LoadFromSettings).
  explicit LGCDScheduler(const char* serviceName);
  LGCDScheduler(const LGCDScheduler&) = delete;
  LGCDScheduler& operator=(const LGCDScheduler&) = delete;
  virtual ~LGCDScheduler();

  // Stores the schedule and arms it, replacing one of the same key.
  void Add(const char* appBundleID, const char* appPath, const char* name, int64_t start, bool daily, bool weekly,
           uint32_t mask);
  void Delete(const char* appBundleID, const char* appPath, const char* name);
  // Every schedule of the program at the path.
  void DeleteAll(const char* appBundleID, const char* appPath);
  // Rebuilds timers and keys from the stored form; drops the stored
  // schedules of a path that is no longer an installed program.
  void LoadFromSettings();

  // A stored schedule's key: the prefix, then the three texts percent-encoded
  // with "|" between them.
  static std::string Key(const char* appBundleID, const char* appPath, const char* name);
  // What every key of the program at the path begins with.
  static std::string KeyPrefix(const char* appBundleID, const char* appPath);

  // A timer fired: the start, then a one-time schedule leaves the list.
  void EvScheduleStart(LGCDTimer* timer);
  virtual void EvScheduleStart(const char* appBundleID, const char* appPath, const char* name) = 0;

 private:
  bool RemoveStored(const std::string& key);
  void StoreKeys();
};
