/*
 * Runs the client side of two helper programs, one holding schedules and one starting the program
 * at login. Launching a helper leads to EvHelperLaunched, which opens the connection and then
 * pushes the program's stored state, so the connection has to come first. Replies arrive in
 * EvReplyReceived, which signals the objects that SendAndWait calls block on. A lost connection is
 * either synchronised again or closed, with a possible relaunch. When the main window ends,
 * DisconnectHelper decides from the schedules or the login switch whether the helper is stopped,
 * then closes the connection.
 */
#include "app/options/skedmatemanager.h"

#include <cstring>

#include "app/options/scheduler.h"
#include "base/gen/file.h"
#include "base/gen/recordstore.h"
#include "base/gen/settings.h"
#include "gui/mainwindow.h"

namespace {

typedef LDataStoreList<LFileStoreDataStore, LScheduleRecord> LScheduleRecordList;

void AddBool(const char* key, bool value, LList<LXPCDataListable>& list) {
  LXPCDataListable::CreateAndAddToList(key, LXPCDataTypeBool, value ? 1 : 0, 0, list);
}

// Sends the opening {XPC_NEW_CONNECTION, identity} and waits for its answer.
void Open(LXPCHelperManager& manager, const LXPCKeySpec* keys) {
  char path[260];
  LList<LXPCDataListable> opening;
  LHelperManagersAddIdentity(opening, path, sizeof path);
  AddBool(XPC_NEW_CONNECTION, true, opening);
  manager.OpenConnection(keys, opening);
}

// A record without an "Active" entry counts as active, the same default SyncWithHelper uses, so a
// schedule that was sent also keeps the helper running.
bool AnyActiveSchedule() {
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  for (LDataStoreListIterator<LFileStoreDataStore, LScheduleRecord> it(list); !it.IsEnd(); it.Next())
    if (it.Get().GetBool("Active", true)) return true;
  return false;
}

void LaunchHelpers() {
  LBootmateManager::LaunchHelper();
  LSkedmateManager::LaunchHelper();
}

void DisconnectHelpers() {
  LBootmateManager::DisconnectHelper();
  LSkedmateManager::DisconnectHelper();
}

}  // namespace

// The caller owns path and has to keep it alive until the items have been sent, because the list
// is given its address.
void LHelperManagersAddIdentity(LList<LXPCDataListable>& items, char* path, uint32_t size) {
  LGetBundleFolder(path, size);
  LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLE_PATH, LXPCDataTypeString, reinterpret_cast<long>(path), 0,
                                       items);
  LXPCDataListable::CreateAndAddToList(MAIN_APP_BUNDLEID, LXPCDataTypeString,
                                       reinterpret_cast<long>(LXPC_MAIN_APP_BUNDLEID_VALUE), 0, items);
}

void LHelperManagersRegisterWithMainWindow() {
  // Static because the main window is given its address, which must stay valid after this function
  // returns.
  static const LMainWindowHelperHooks hooks{LaunchHelpers, DisconnectHelpers};
  LMainWindowSetHelperHooks(&hooks);
}

// ---- schedule helper

LSignalObject LSkedmateManager::soTerminateHelper;
// Defined after the signal object, so it is constructed later and destroyed earlier than the
// signal its handlers use.
LSkedmateManager LSkedmateManager::helperManager;

LSkedmateManager::LSkedmateManager() : LXPCHelperManager(LXPC_SKEDMATE_SERVICE, "skedmate") {}

bool LSkedmateManager::LaunchHelper() { return helperManager.helperLauncher.Launch(); }

bool LSkedmateManager::IsHelperLaunched() {
  return helperManager.soConnectionValid.IsSignaled() && helperManager.helperLauncher.IsLaunched();
}

void LSkedmateManager::XPCInit() { Open(helperManager, kLXPCSkedmateClientKeys); }

void LSkedmateManager::XPCDestroy() { helperManager.CloseConnection(); }

void LSkedmateManager::EvHelperLaunched() {
  XPCInit();
  SyncWithHelper();
}

// Rebuilds the helper's list from the "ScheduleTasks" store. Both DeleteAll and Add do nothing
// without a connection, so this is useful only after XPCInit.
void LSkedmateManager::SyncWithHelper() {
  // Clearing first keeps schedules that were removed or switched off in the store from surviving
  // in the helper.
  LScheduler::DeleteAll();
  LFileStoreDataStoreAppFolder store;
  LScheduleRecordList list(store, "ScheduleTasks");
  for (LDataStoreListIterator<LFileStoreDataStore, LScheduleRecord> it(list); !it.IsEnd(); it.Next()) {
    LScheduleRecord& r = it.Get();
    if (!r.GetBool("Active", true)) continue;
    LScheduler s;
    const int recurrence = r.GetRecurrence();
    s.daily = recurrence == 1;
    s.weekly = recurrence == 2;
    // The mask counts only for weekly schedules. With bit 0 as Sunday, Monday and Wednesday give 2
    // + 8 = 10; other recurrences send 0.
    s.weekdays = s.weekly ? r.GetInt("WeekDays", 0) : 0;
    s.Add(r.szName, "", "", LDateTime(r.GetStartDateTime()));
  }
}

void LSkedmateManager::DisconnectHelper() {
  if (!AnyActiveSchedule()) {
    if (helperManager.soConnectionValid.IsSignaled()) {
      char path[260];
      LList<LXPCDataListable> m;
      AddBool(XPC_SHUTDOWN_HELPER_REQUEST, true, m);
      LHelperManagersAddIdentity(m, path, sizeof path);
      // EvReplyReceived stops the helper if it agrees, and only then signals, so this wait also
      // covers the termination. The connection must stay open until it returns.
      helperManager.SendAndWait(m, soTerminateHelper);
    } else {
      // Never connected: a helper that holds nothing of ours does not stay as a login item.
      helperManager.helperLauncher.Terminate(kReplyMs);
    }
  }
  XPCDestroy();
  // The launcher thread ends with the window, before static destruction could wait on it.
  helperManager.helperLauncher.StopReporting();
}

void LSkedmateManager::EvReplyReceived(long, const LXPCData* items, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    // A reply may hold several items; the first known key decides and the rest are skipped.
    if (strcmp(items[i].key, XPC_NEW_CONNECTION_REPLY) == 0) {
      soConnectionValid.Signal();
      return;
    }
    if (strcmp(items[i].key, XPC_SHUTDOWN_HELPER_REQUEST_REPLY) == 0) {
      // A value of 0 means the helper refuses to quit. The waiting caller is still released by the
      // signal below.
      if (items[i].value != 0) helperLauncher.Terminate(kReplyMs);
      soTerminateHelper.Signal();
      return;
    }
  }
}

void LSkedmateManager::EvConnectionError(long, LXPCErrorType kind) {
  if (!IsConnectionLost()) return;
  // An interruption keeps the connection and only sends the schedules again; other losses close
  // it.
  if (kind == LXPCErrorConnectionInterrupted) {
    SyncWithHelper();
    return;
  }
  XPCDestroy();
  // A helper that quit on its own stays off; a crashed one comes back.
  if (helperLauncher.IsRestartDue()) helperLauncher.Launch();
}

// ---- launch-at-login helper

LSignalObject LBootmateManager::soLaunchMainAppAtLogin;
bool LBootmateManager::bIsLaunchMainAppAtLogin = false;
LBootmateManager LBootmateManager::helperManager;

LBootmateManager::LBootmateManager() : LXPCHelperManager(LXPC_BOOTMATE_SERVICE, "bootmate") {}

bool LBootmateManager::LaunchHelper() { return helperManager.helperLauncher.Launch(); }

bool LBootmateManager::IsHelperLaunched() {
  return helperManager.soConnectionValid.IsSignaled() && helperManager.helperLauncher.IsLaunched();
}

void LBootmateManager::XPCInit() { Open(helperManager, kLXPCBootmateClientKeys); }

void LBootmateManager::XPCDestroy() { helperManager.CloseConnection(); }

void LBootmateManager::EvHelperLaunched() {
  XPCInit();
  SyncWithHelper();
}

void LBootmateManager::SyncWithHelper() {
  // An absent setting counts as off, so a freshly started helper is told to switch launch at login
  // off.
  LaunchMainAppAtLogin(LUserSettingGet<int>("AutoRun", "LoginItemSet", 0) != 0);
}

void LBootmateManager::LaunchMainAppAtLogin(bool on) {
  if (!helperManager.IsConnected()) return;
  // Clears an earlier signal before sending, so that a later wait cannot be satisfied by an answer
  // from before this switch.
  soLaunchMainAppAtLogin.Reset();
  char path[260];
  LList<LXPCDataListable> m;
  AddBool(LAUNCH_AT_LOGIN, on, m);
  LHelperManagersAddIdentity(m, path, sizeof path);
  helperManager.Send(m, true);
}

bool LBootmateManager::IsLaunchMainAppAtLogin() {
  if (!helperManager.IsConnected()) return false;
  // Connected but not launched: a start is requested and false returned, without waiting for the
  // helper to come up.
  if (!helperManager.helperLauncher.IsLaunched()) {
    helperManager.helperLauncher.Launch();
    return false;
  }
  char path[260];
  LList<LXPCDataListable> m;
  AddBool(QUERY_LAUNCH_AT_LOGIN, true, m);
  LHelperManagersAddIdentity(m, path, sizeof path);
  // The flag is read only after an answer; on a timeout its old value is ignored and the result is
  // false.
  return helperManager.SendAndWait(m, soLaunchMainAppAtLogin) && bIsLaunchMainAppAtLogin;
}

void LBootmateManager::DisconnectHelper() {
  // The cached flag may be out of date, so an off state is confirmed with the helper before it is
  // stopped. A cached on state leaves it running without asking.
  if (!bIsLaunchMainAppAtLogin && helperManager.soConnectionValid.IsSignaled()) {
    char path[260];
    LList<LXPCDataListable> m;
    AddBool(QUERY_LAUNCH_AT_LOGIN, true, m);
    LHelperManagersAddIdentity(m, path, sizeof path);
    if (helperManager.SendAndWait(m, soLaunchMainAppAtLogin) && !bIsLaunchMainAppAtLogin)
      helperManager.helperLauncher.Terminate(kReplyMs);
  } else if (!helperManager.soConnectionValid.IsSignaled() &&
             LUserSettingGet<int>("AutoRun", "LoginItemSet", 0) == 0) {
    // Never connected and switched off: the helper does not stay as a login item.
    helperManager.helperLauncher.Terminate(kReplyMs);
  }
  XPCDestroy();
  // The launcher thread ends with the window, before static destruction could wait on it.
  helperManager.helperLauncher.StopReporting();
}

void LBootmateManager::EvReplyReceived(long, const LXPCData* items, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    if (strcmp(items[i].key, XPC_NEW_CONNECTION_REPLY) == 0) {
      soConnectionValid.Signal();
      return;
    }
    // The answers to the switch and to the query share one flag and one signal, so either of them
    // releases a waiting query.
    if (strcmp(items[i].key, LAUNCH_AT_LOGIN_REPLY) == 0 || strcmp(items[i].key, QUERY_LAUNCH_AT_LOGIN_REPLY) == 0) {
      bIsLaunchMainAppAtLogin = items[i].value != 0;
      soLaunchMainAppAtLogin.Signal();
      return;
    }
  }
}

void LBootmateManager::EvConnectionError(long, LXPCErrorType kind) {
  if (!IsConnectionLost()) return;
  if (kind == LXPCErrorConnectionInterrupted) {
    SyncWithHelper();
    return;
  }
  XPCDestroy();
  // A helper that quit on its own stays off; a crashed one comes back.
  if (helperLauncher.IsRestartDue()) helperLauncher.Launch();
}
