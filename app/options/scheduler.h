#pragma once
// Scheduled starts of the program and its start at login, placed through the
// schedule and launch-at-login helpers. Without a connected helper nothing is
// sent: the schedule manager sends every active schedule again when it
// connects.
#include "base/gen/datetime.h"

// Takes every Add and Delete in place of the helper (tests).
class LSchedulerObserver {
 public:
  virtual void Added(const char* name, bool daily, bool weekly, int weekdays, int64_t start) = 0;
  virtual void Deleted(const char* name) = 0;

 protected:
  ~LSchedulerObserver() = default;
};

class LScheduler {
 public:
  bool daily = false;
  bool weekly = false;
  int weekdays = 0;  // bit 0 Sunday ... bit 6 Saturday

  // program and argument are not used: the helper starts the program of
  // this prefix.
  void Add(const char* name, const char* program, const char* argument, const LDateTime& start) const;
  static void Delete(const char* name);
  static void DeleteAll();
  // Null sends to the helper again.
  static void SetObserver(LSchedulerObserver* observer);
};

class LAutoRun {
 public:
  static void SetRunUser(bool on);
  // With the program's own path.
  static void SetRunUser();
  // Switches the helper on, then stores its answer in "AutoRun"/"LoginItemSet".
  static void SetRunUser(const char* path);
  static void RemRunUser();
  // False while the setting is 0; otherwise the helper's answer.
  static bool IsRunUser();
};
