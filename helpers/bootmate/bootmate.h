#pragma once
// The launch-at-login helper: remembers whether the program starts at login
// and from where, and starts it when the session starts the helper.
#include "base/gen/ptr.h"
#include "helpers/shell/helperdefaults.h"
#include "helpers/shell/helpershell.h"

#define BOOTMATE_LAUNCH_AT_LOGIN "BOOTMATE_LAUNCH_AT_LOGIN"
#define BOOTMATE_MAIN_APP_PATH "BOOTMATE_MAIN_APP_PATH"

class LBootmate;

class LBootmateNotify final : public LHelperNotify {
 public:
  explicit LBootmateNotify(LBootmate* d);
  ~LBootmateNotify() = default;

  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override;

 private:
  LBootmate* bootmate;
};

class LBootmate : public LHelperDelegate {
 public:
  LPtr<LBootmateNotify> pXpcNotifyee;
  LHelperDefaults defaults;

  const char* ServiceName() const override { return LXPC_BOOTMATE_SERVICE; }
  const LXPCKeySpec* Keys() const override { return kLXPCBootmateKeys; }
  LXPCServerEventNotify* Notifyee() override { return pXpcNotifyee.get(); }
  // Serves when the program runs; otherwise starts it when switched on.
  void applicationDidFinishLaunching() override;
  // A stored path that is no installed program clears the switch.
  void launchMainApp();
};
