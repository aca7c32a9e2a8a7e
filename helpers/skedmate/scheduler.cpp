/*
 * Keeps each schedule twice, as a timer in the list and as a dictionary in the user defaults, with
 * the vector of keys naming the stored ones. Add and Delete change both sides and write the file,
 * and LoadFromSettings rebuilds the timers from it. When an alarm fires, Activated rearms a
 * repeating timer and passes the start to the scheduler, which calls the derived class and then
 * drops a one-time timer. The notifiers need a running event loop.
 */
#include "helpers/skedmate/scheduler.h"

#include <time.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cstring>

#include "base/gen/utf8cut.h"
#include "helpers/shell/ourprefix.h"
#include "helpers/skedmate/nextstart.h"

namespace {

// Escapes the separator and the escape sign itself, so different texts cannot give the same key:
// "a|b" becomes "a%7Cb" and "5%" becomes "5%25". Bytes of 0x80 and above pass unchanged, so UTF-8
// text stays as it is.
void Encode(std::string& out, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '%' || *p == '|' || *p < 0x20 || *p == 0x7F) {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    } else {
      out += static_cast<char>(*p);
    }
  }
}

bool Same(const LGCDTimer& t, const char* id, const char* path) {
  return strcmp(t.appBundleID, id) == 0 && strcmp(t.appPath, path) == 0;
}

}  // namespace

LGCDTimer::LGCDTimer(LGCDScheduler* owner, const char* id, const char* path, const char* skedName,
                     int64_t startTime, bool isDaily, bool isWeekly, uint32_t weekdays)
    : start(startTime), daily(isDaily), weekly(isWeekly), mask(weekdays & 0x7F), scheduler(owner) {
  LStringCopyCut(appBundleID, id, sizeof appBundleID);
  LStringCopyCut(appPath, path, sizeof appPath);
  LStringCopyCut(name, skedName, sizeof name);
}

LGCDTimer::~LGCDTimer() {
  // A timer that was never armed has no notifier, as with the probes in Delete and DeleteAll.
  if (!notifier) return;
  notifier->setEnabled(false);
  // Deleted while its own notifier reports: the notifier goes on the loop.
  if (inActivated)
    notifier->deleteLater();
  else
    delete notifier;
}

void LGCDTimer::Arm() {
  // Counts from the last armed start if that is later than the clock. With armedAt 1000 and the
  // clock still at 999, the start at 1000 would otherwise be found and served again.
  const int64_t now = std::max<int64_t>(time(nullptr), armedAt);
  const int64_t next = LSkedNextStart(start, daily, weekly, mask, now);
  // A one-time schedule whose start has passed ends here; it stays in the list without an alarm
  // and with bOnce false.
  if (next < 0) {
    alarm.Disarm();
    return;
  }
  // The alarm and its notifier are made at the first arming and kept for later ones.
  if (alarm.Fd() < 0) {
    if (!alarm.Open()) return;
    notifier = new QSocketNotifier(alarm.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { Activated(); });
  }
  if (!alarm.ArmAt(next)) return;
  // Set only once the alarm is armed, so a failure leaves the last start in place.
  armedAt = next;
  bOnce = !daily && !weekly;
}

void LGCDTimer::Activated() {
  switch (alarm.Read()) {
    case LWallClockTimer::kFired:
      // Armed again first; a one-time schedule is deleted by its start, so
      // nothing of it is touched after that.
      if (!bOnce) Arm();
      // Tells the destructor that the notifier is in the middle of its signal; EvScheduleStart
      // clears it for a repeating timer.
      inActivated = true;
      scheduler->EvScheduleStart(this);
      return;
    // armedAt is forgotten because it belongs to the old clock. If the alarm was set for 5000 and
    // the clock goes back to 1000, Arm would otherwise skip all starts up to 5000.
    case LWallClockTimer::kClockSet:
      // The next start is found again on the new clock.
      armedAt = -1;
      Arm();
      return;
    case LWallClockTimer::kNothing:
      return;
  }
}

LGCDScheduler::LGCDScheduler(const char* serviceName) { defaults.Open(serviceName); }

LGCDScheduler::~LGCDScheduler() = default;

// The closing bar keeps "/opt/a" from matching the keys of "/opt/ab". These keys contain bars and
// LGCDSCHEDULER_SKED_ALL has none, so a schedule cannot overwrite the list of keys.
std::string LGCDScheduler::KeyPrefix(const char* appBundleID, const char* appPath) {
  std::string key = LGCDSCHEDULER_PREFIX;
  Encode(key, appBundleID);
  key += '|';
  Encode(key, appPath);
  key += '|';
  return key;
}

std::string LGCDScheduler::Key(const char* appBundleID, const char* appPath, const char* name) {
  std::string key = KeyPrefix(appBundleID, appPath);
  Encode(key, name);
  return key;
}

// Changes memory only; the caller follows with StoreKeys and Synchronize when it returns true.
bool LGCDScheduler::RemoveStored(const std::string& key) {
  bool changed = false;
  auto it = std::find(keys.begin(), keys.end(), key);
  if (it != keys.end()) {
    keys.erase(it);
    changed = true;
  }
  // RemoveKey stands first so that it runs even when the key was already found in the vector.
  return defaults.dict.RemoveKey(key.c_str()) || changed;
}

void LGCDScheduler::StoreKeys() { defaults.SetStringArray(LGCDSCHEDULER_SKED_ALL, keys); }

void LGCDScheduler::Add(const char* appBundleID, const char* appPath, const char* name, int64_t start, bool daily,
                        bool weekly, uint32_t mask) {
  // Removes the timer and stored form of the same three texts, so that one schedule does not fire
  // twice.
  Delete(appBundleID, appPath, name);
  auto* timer = new LGCDTimer(this, appBundleID, appPath, name, start, daily, weekly, mask);
  timer->pNext = timers.pFirst;
  timers.pFirst = timer;
  timer->Arm();

  // Built from the timer's texts, which may have been cut to fit, so that Delete finds the same
  // key through its probe.
  const std::string key = Key(timer->appBundleID, timer->appPath, timer->name);
  LCFDictionary::Entry* d = LHelperDefaults::NewEntry(key.c_str(), LCFDictionary::kDictionary, "");
  LHelperDefaults::AddString(*d, "APP_BUNDLEID", timer->appBundleID);
  LHelperDefaults::AddString(*d, "APP_PATH", timer->appPath);
  LHelperDefaults::AddString(*d, "SKED_NAME", timer->name);
  LHelperDefaults::AddInteger(*d, "START_TIME", start);
  LHelperDefaults::AddBool(*d, "IS_DAILY", daily);
  LHelperDefaults::AddBool(*d, "IS_WEEKLY", weekly);
  LHelperDefaults::AddInteger(*d, "WEEKDAY_MASK", mask & 0x7F);
  defaults.dict.SetEntry(d);
  // A key listed twice would give two timers at the next load.
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  StoreKeys();
  defaults.Synchronize();
}

void LGCDScheduler::Delete(const char* appBundleID, const char* appPath, const char* name) {
  // Matched as the timers hold the texts.
  LGCDTimer probe(this, appBundleID, appPath, name, 0, false, false, 0);
  if (RemoveStored(Key(probe.appBundleID, probe.appPath, probe.name))) {
    StoreKeys();
    defaults.Synchronize();
  }
  for (LListIterator<LGCDTimer> it(timers.pFirst); !it.IsEnd(); it.Next()) {
    LGCDTimer* t = it.Get();
    if (Same(*t, probe.appBundleID, probe.appPath) && strcmp(t->name, probe.name) == 0) {
      timers.Delete(it);
      break;
    }
  }
}

void LGCDScheduler::DeleteAll(const char* appBundleID, const char* appPath) {
  LGCDTimer probe(this, appBundleID, appPath, "", 0, false, false, 0);
  const std::string prefix = KeyPrefix(probe.appBundleID, probe.appPath);
  bool removed = false;
  // RemoveStored erases from keys, so the loop needs a copy to walk.
  const std::vector<std::string> copy = keys;
  // The call stands left of the "or", so it still runs for each matching key after the first
  // removal.
  for (const std::string& key : copy)
    if (key.compare(0, prefix.size(), prefix) == 0) removed = RemoveStored(key) || removed;
  if (removed) {
    StoreKeys();
    defaults.Synchronize();
  }
  LListIterator<LGCDTimer> it(timers.pFirst);
  // Delete moves the iterator on by itself; calling Next as well would pass over a timer.
  while (!it.IsEnd()) {
    if (Same(*it.Get(), probe.appBundleID, probe.appPath))
      timers.Delete(it);
    else
      it.Next();
  }
}

void LGCDScheduler::LoadFromSettings() {
  timers.Clear();
  keys.clear();
  if (!defaults.GetStringArray(LGCDSCHEDULER_SKED_ALL, keys)) return;
  bool dropped = false;
  for (const std::string& key : keys) {
    const LCFDictionary::Entry* d = defaults.dict.Find(key.c_str());
    // A listed key without a usable dictionary is skipped but stays in keys, and so does one whose
    // dictionary lacks a text below.
    if (!d || d->type != LCFDictionary::kDictionary) continue;
    const LCFDictionary::Entry* id = LHelperDefaults::Child(*d, "APP_BUNDLEID");
    const LCFDictionary::Entry* path = LHelperDefaults::Child(*d, "APP_PATH");
    const LCFDictionary::Entry* name = LHelperDefaults::Child(*d, "SKED_NAME");
    if (!id || !path || !name || id->type != LCFDictionary::kString || path->type != LCFDictionary::kString ||
        name->type != LCFDictionary::kString)
      continue;
    if (!LHelperIsOurPrefix(path->value.GetText())) {
      // The key stays listed; its dictionary goes.
      defaults.dict.RemoveKey(key.c_str());
      dropped = true;
      continue;
    }
    auto* timer = new LGCDTimer(this, id->value.GetText(), path->value.GetText(), name->value.GetText(),
                                LHelperDefaults::ChildInteger(*d, "START_TIME"),
                                LHelperDefaults::ChildInteger(*d, "IS_DAILY") != 0,
                                LHelperDefaults::ChildInteger(*d, "IS_WEEKLY") != 0,
                                static_cast<uint32_t>(LHelperDefaults::ChildInteger(*d, "WEEKDAY_MASK")) & 0x7F);
    // Inserted at the front, so the timers stand in the reverse order of the keys.
    timer->pNext = timers.pFirst;
    timers.pFirst = timer;
    timer->Arm();
  }
  if (dropped) defaults.Synchronize();
}

void LGCDScheduler::EvScheduleStart(LGCDTimer* timer) {
  EvScheduleStart(timer->appBundleID, timer->appPath, timer->name);
  timer->inActivated = false;
  // A repeating timer was armed again before the start and stays in the list.
  if (!timer->bOnce) return;
  // Set again because the delete below still happens inside the notifier's signal.
  timer->inActivated = true;
  for (LListIterator<LGCDTimer> it(timers.pFirst); !it.IsEnd(); it.Next()) {
    if (it.Get() == timer) {
      // Only the timer goes, not its stored form; if that is loaded later, its start has passed
      // and Arm leaves it without an alarm.
      timers.Delete(it);
      return;
    }
  }
}
