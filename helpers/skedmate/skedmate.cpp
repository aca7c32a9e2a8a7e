/*
 * Carries out schedule requests from the program and starts the program when a schedule comes due.
 * EvMessageReceived first gathers the items of a message, then performs one request through the
 * scheduler base or sends a reply; EvScheduleStart passes a due schedule to launchMainApp.
 * Schedules are loaded at launch even when the message server is not started, so the server
 * pointer is checked before a reply.
 */
#include "helpers/skedmate/skedmate.h"

#include <cstring>

#include "helpers/shell/ourprefix.h"
#include "helpers/skedmate/nextstart.h"

namespace {

const char* Text(const LXPCDataListable& e) {
  // The type is checked before the value is read as a pointer; -1, which an item holds until a
  // value is set, gives null.
  return e.type == LXPCDataTypeString && e.value != -1 ? reinterpret_cast<const char*>(e.value) : nullptr;
}

}  // namespace

LSkedmateNotify::LSkedmateNotify(LSkedmate* d)
    : LHelperNotify(d), LGCDScheduler(LXPC_SKEDMATE_SERVICE), skedmate(d) {}

void LSkedmateNotify::EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) {
  const char* id = nullptr;
  const char* path = nullptr;
  const char* name = nullptr;
  bool add = false, remove = false, removeAll = false, opening = false, shutdownRequest = false;
  long time = 0;
  bool daily = false, weekly = false;
  uint32_t mask = 0;
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    if (HandleCommonKey(connection, message, *e)) return;
    const char* k = e->key;
    if (strcmp(k, MAIN_APP_BUNDLEID) == 0) {
      id = Text(*e);
    } else if (strcmp(k, MAIN_APP_BUNDLE_PATH) == 0) {
      path = Text(*e);
    } else if (strcmp(k, NEW_SKED_NAME) == 0) {
      name = Text(*e);
      add = true;
    } else if (strcmp(k, DELETE_SKED_NAME) == 0) {
      name = Text(*e);
      remove = true;
    } else if (strcmp(k, NEW_SKED_TIME) == 0) {
      time = e->value;
    } else if (strcmp(k, NEW_SKED_DAILY) == 0) {
      daily = e->value != 0;
    } else if (strcmp(k, NEW_SKED_WEEKLY) == 0) {
      weekly = e->value != 0;
    } else if (strcmp(k, NEW_SKED_WEEKDAYMASK) == 0) {
      mask = static_cast<uint32_t>(e->value);
    } else if (strcmp(k, DELETE_ALL_SKED) == 0) {
      removeAll = e->value != 0;
    } else if (strcmp(k, XPC_NEW_CONNECTION) == 0) {
      opening = e->value != 0;
    } else if (strcmp(k, XPC_SHUTDOWN_HELPER_REQUEST) == 0) {
      shutdownRequest = e->value != 0;
    }
  }
  LXPCMachServer* server = skedmate->getXPCServer();
  // The requests are tried in a fixed order: a message with both a new and a delete name only
  // adds, under whichever name came last in the list.
  if (add) {
    // The lead is taken off here, so Add gets the earlier time at which to start the program; the
    // mask keeps seven weekday bits, 0xFF becoming 0x7F.
    if (id && path && name) Add(id, path, name, time - kSkedLeadSeconds, daily, weekly, mask & 0x7F);
  } else if (remove) {
    if (id && path && name) Delete(id, path, name);
  } else if (removeAll) {
    if (id && path) DeleteAll(id, path);
  } else if (opening) {
    if (!LHelperAcceptsOpening(id, path) || !server) return;
    LList<LXPCDataListable> reply;
    LXPCDataListable::CreateAndAddToList(XPC_NEW_CONNECTION_REPLY, LXPCDataTypeBool, 1, 0, reply);
    server->SendReply(connection, message, reply);
  } else if (shutdownRequest) {
    if (!server) return;
    LList<LXPCDataListable> reply;
    // Answers 1 when no timer is left and 0 while even one is pending.
    LXPCDataListable::CreateAndAddToList(XPC_SHUTDOWN_HELPER_REQUEST_REPLY, LXPCDataTypeBool,
                                         timers.pFirst ? 0 : 1, 0, reply);
    server->SendReply(connection, message, reply);
  }
}

void LSkedmateNotify::EvScheduleStart(const char* appBundleID, const char* appPath, const char*) {
  skedmate->launchMainApp(appBundleID, appPath);
}

void LSkedmate::applicationDidFinishLaunching() {
  pXpcNotifyee.reset(new LSkedmateNotify(this));
  // Comes before the server starts, so that the first request finds the stored schedules in place.
  pXpcNotifyee->LoadFromSettings();
  if (isMainAppRunning()) startXPCServer();
}

void LSkedmate::launchMainApp(const char*, const char* bundlePath) {
  if (LHelperIsRunningFromPrefix(bundlePath)) return;
  if (!LHelperIsOurPrefix(bundlePath)) return;
  LHelperLaunchMainApp(bundlePath);
}
