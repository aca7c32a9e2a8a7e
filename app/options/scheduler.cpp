/*
 * Turns schedule changes and the start-at-login switch into messages for two helper programs. Each
 * schedule call builds a list of keyed items, adds the program's identity and sends it through
 * LSkedmateManager; without a connection it returns with nothing sent. A registered observer takes
 * named Add and Delete calls before the connection is looked at. The login half passes the switch
 * to LBootmateManager and keeps the result in a user setting, which later reads consult first.
 */
#include "app/options/scheduler.h"

#include "app/options/skedmatemanager.h"
#include "base/gen/genutils.h"
#include "base/gen/settings.h"

namespace {

void AddBool(const char* key, bool value, LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, value ? 1 : 0, 0, list);
}

void AddText(const char* key, const char* value, LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeString, reinterpret_cast<long>(value), 0, list);
}

LSchedulerObserver* gObserver = nullptr;

}  // namespace

void LScheduler::SetObserver(LSchedulerObserver* observer) { gObserver = observer; }

void LScheduler::Add(const char* name, const char*, const char*, const LDateTime& start) const {
  if (gObserver && name) {
    gObserver->Added(name, daily, weekly, weekdays, start.t);
    return;
  }
  if (!LSkedmateManager::IsConnected() || !name) return;
  // Declared before the list because the identity item carries this buffer's address, so it has to
  // outlive the send.
  char path[260];
  LList<LXPCDataListable> m;
  LXPCDataListable::CreateAndAddToList(NEW_SKED_WEEKDAYMASK, LXPCDataTypeUInt64, weekdays, 0, m);
  AddBool(NEW_SKED_WEEKLY, weekly, m);
  AddBool(NEW_SKED_DAILY, daily, m);
  LXPCDataListable::CreateAndAddToList(NEW_SKED_TIME, LXPCDataTypeDate, static_cast<long>(start.t), 0, m);
  AddText(NEW_SKED_NAME, name, m);
  LHelperManagersAddIdentity(m, path, sizeof path);
  LSkedmateManager::Send(m);
}

void LScheduler::Delete(const char* name) {
  if (gObserver && name) {
    gObserver->Deleted(name);
    return;
  }
  if (!LSkedmateManager::IsConnected() || !name) return;
  char path[260];
  LList<LXPCDataListable> m;
  AddText(DELETE_SKED_NAME, name, m);
  LHelperManagersAddIdentity(m, path, sizeof path);
  LSkedmateManager::Send(m);
}

// Has no observer branch, so it goes to the helper even while an observer is set.
void LScheduler::DeleteAll() {
  if (!LSkedmateManager::IsConnected()) return;
  char path[260];
  LList<LXPCDataListable> m;
  AddBool(DELETE_ALL_SKED, true, m);
  LHelperManagersAddIdentity(m, path, sizeof path);
  LSkedmateManager::Send(m);
}

void LAutoRun::SetRunUser(bool on) {
  if (on)
    SetRunUser();
  else
    RemRunUser();
}

void LAutoRun::SetRunUser() { SetRunUser(gargc > 0 ? gargv[0] : ""); }

void LAutoRun::SetRunUser(const char*) {
  // The helper starts the program of this prefix, whatever the path.
  LBootmateManager::LaunchMainAppAtLogin(true);
  // Without a connection or an answer the query yields false, and 0 is stored.
  LUserSettingSet<int>("AutoRun", "LoginItemSet", LBootmateManager::IsLaunchMainAppAtLogin() ? 1 : 0);
}

void LAutoRun::RemRunUser() {
  LBootmateManager::LaunchMainAppAtLogin(false);
  LUserSettingSet<int>("AutoRun", "LoginItemSet", 0);
}

bool LAutoRun::IsRunUser() {
  // A stored 0 answers at once and spares the wait for the helper.
  if (LUserSettingGet<int>("AutoRun", "LoginItemSet", 0) == 0) return false;
  return LBootmateManager::IsLaunchMainAppAtLogin();
}
