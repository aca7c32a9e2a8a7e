/*
 * Keeps the launch-at-login switch and the program's path in stored defaults, and acts on them at
 * start. If the program is already running, the helper starts its server and answers requests to
 * set or query the switch; if not, it tries to launch the program from the stored path. The
 * notifier reaches the defaults through its LBootmate, so both sides work on the same settings.
 */
#include "helpers/bootmate/bootmate.h"

#include <cstring>
#include <string>

#include "helpers/shell/ourprefix.h"

namespace {

// Gives null for an entry of another type or with the value -1, so callers need just one test.
const char* Text(const LXPCDataListable& e) {
  return e.type == LXPCDataTypeString && e.value != -1 ? reinterpret_cast<const char*>(e.value) : nullptr;
}

}  // namespace

LBootmateNotify::LBootmateNotify(LBootmate* d) : LHelperNotify(d), bootmate(d) {}

void LBootmateNotify::EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) {
  const char* id = nullptr;
  const char* path = nullptr;
  bool opening = false, query = false, haveSwitch = false, on = false;
  for (const LXPCDataListable* e = items.pFirst; e; e = e->pNext) {
    if (HandleCommonKey(connection, message, *e)) return;
    const char* k = e->key;
    if (strcmp(k, MAIN_APP_BUNDLEID) == 0) {
      id = Text(*e);
    } else if (strcmp(k, MAIN_APP_BUNDLE_PATH) == 0) {
      path = Text(*e);
    } else if (strcmp(k, LAUNCH_AT_LOGIN) == 0) {
      haveSwitch = true;
      on = e->value != 0;
    } else if (strcmp(k, XPC_NEW_CONNECTION) == 0) {
      opening = e->value != 0;
    } else if (strcmp(k, QUERY_LAUNCH_AT_LOGIN) == 0) {
      query = e->value != 0;
    }
  }
  LXPCMachServer* server = bootmate->getXPCServer();
  if (!server) return;
  LHelperDefaults& d = bootmate->defaults;
  LList<LXPCDataListable> reply;
  if (opening) {
    if (!LHelperAcceptsOpening(id, path)) return;
    LXPCDataListable::CreateAndAddToList(XPC_NEW_CONNECTION_REPLY, LXPCDataTypeBool, 1, 0, reply);
  } else if (haveSwitch) {
    if (on) {
      // Switching on without a path changes nothing and gets no reply, since a later launch would
      // have nowhere to start from.
      if (!path) return;
      d.SetBool(BOOTMATE_LAUNCH_AT_LOGIN, true);
      d.SetString(BOOTMATE_MAIN_APP_PATH, path);
    } else {
      d.Remove(BOOTMATE_LAUNCH_AT_LOGIN);
      d.Remove(BOOTMATE_MAIN_APP_PATH);
    }
    d.Synchronize();
    LXPCDataListable::CreateAndAddToList(LAUNCH_AT_LOGIN_REPLY, LXPCDataTypeBool, on ? 1 : 0, 0, reply);
  } else if (query) {
    LXPCDataListable::CreateAndAddToList(QUERY_LAUNCH_AT_LOGIN_REPLY, LXPCDataTypeBool,
                                         d.GetBool(BOOTMATE_LAUNCH_AT_LOGIN) ? 1 : 0, 0, reply);
  } else {
    return;
  }
  server->SendReply(connection, message, reply);
}

void LBootmate::applicationDidFinishLaunching() {
  // The defaults are opened first because launchMainApp reads them, and the notifier exists before
  // the server starts because Notifyee hands out its pointer.
  defaults.Open(LXPC_BOOTMATE_SERVICE);
  pXpcNotifyee.reset(new LBootmateNotify(this));
  if (isMainAppRunning())
    startXPCServer();
  else
    launchMainApp();
}

void LBootmate::launchMainApp() {
  std::string path;
  // A path that is missing or fails the prefix check clears both settings, so the next start
  // doesn't try it again.
  if (!defaults.GetString(BOOTMATE_MAIN_APP_PATH, path) || !LHelperIsOurPrefix(path.c_str())) {
    defaults.Remove(BOOTMATE_LAUNCH_AT_LOGIN);
    defaults.Remove(BOOTMATE_MAIN_APP_PATH);
    defaults.Synchronize();
    return;
  }
  // The version is checked by the launch.
  if (defaults.GetBool(BOOTMATE_LAUNCH_AT_LOGIN)) LHelperLaunchMainApp(path.c_str());
}
