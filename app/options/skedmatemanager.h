#pragma once
// The program's side of the schedule helper "skedmate" and of the
// launch-at-login helper "bootmate": each keeps its client connection,
// sends the program's state when the helper has started and decides at the
// main window's end whether the helper stays.
#include "app/helperlauncher.h"

class LSkedmateManager : public LXPCHelperManager {
 public:
  LSkedmateManager();

  static bool LaunchHelper();
  static bool IsHelperLaunched();
  // The launcher stopped trying to start the helper.
  static bool HasGivenUp() { return helperManager.helperLauncher.HasGivenUp(); }
  static void XPCInit();
  static void XPCDestroy();
  static bool IsConnected() { return helperManager.LXPCHelperManager::IsConnected(); }
  // The helper drops this program's schedules and gets every active one again.
  static void SyncWithHelper();
  // At the main window's end: the helper stays while an active schedule
  // exists; otherwise it is asked whether it may quit and is stopped when so.
  static void DisconnectHelper();
  // Sends on the connection.
  static void Send(const LList<LXPCDataListable>& items) { helperManager.LXPCHelperManager::Send(items, false); }

  void EvHelperLaunched() override;
  void EvConnectionError(long connection, LXPCErrorType kind) override;
  void EvMessageReceived(long, long, const LXPCData*, unsigned long) override {}
  void EvReplyReceived(long connection, const LXPCData* items, unsigned long count) override;
  using LXPCClientEventNotify::EvMessageReceived;
  using LXPCClientEventNotify::EvReplyReceived;

  static LSignalObject soTerminateHelper;
  static LSkedmateManager helperManager;
};

class LBootmateManager : public LXPCHelperManager {
 public:
  LBootmateManager();

  static bool LaunchHelper();
  static bool IsHelperLaunched();
  static void XPCInit();
  static void XPCDestroy();
  // Sends the stored switch "AutoRun"/"LoginItemSet".
  static void SyncWithHelper();
  // At the main window's end: the helper is stopped unless launch at login is on.
  static void DisconnectHelper();
  // Sends the switch; the answer updates bIsLaunchMainAppAtLogin when it comes.
  static void LaunchMainAppAtLogin(bool on);
  // Asks the helper and waits up to 10000 ms; false when not connected, not
  // answered, or the helper is not launched (which starts it).
  static bool IsLaunchMainAppAtLogin();

  void EvHelperLaunched() override;
  void EvConnectionError(long connection, LXPCErrorType kind) override;
  void EvMessageReceived(long, long, const LXPCData*, unsigned long) override {}
  void EvReplyReceived(long connection, const LXPCData* items, unsigned long count) override;
  using LXPCClientEventNotify::EvMessageReceived;
  using LXPCClientEventNotify::EvReplyReceived;

  static LSignalObject soLaunchMainAppAtLogin;
  static bool bIsLaunchMainAppAtLogin;
  static LBootmateManager helperManager;
};

// The main window starts the login helper, then the schedule helper, while it
// initialises, and lets go of them in the same order at its end.
void LHelperManagersRegisterWithMainWindow();
// The message's program identity: MAIN_APP_BUNDLEID and MAIN_APP_BUNDLE_PATH
// (the prefix; path holds it while the list is used).
void LHelperManagersAddIdentity(LList<LXPCDataListable>& items, char* path, uint32_t size);
