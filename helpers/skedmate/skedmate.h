#pragma once
// The schedule helper: keeps the program's schedules while it is not
// running and starts it shortly before each is due.
#include "base/gen/ptr.h"
#include "helpers/shell/helpershell.h"
#include "helpers/skedmate/scheduler.h"

class LSkedmate;

class LSkedmateNotify final : public LHelperNotify, public LGCDScheduler {
 public:
  explicit LSkedmateNotify(LSkedmate* d);
  ~LSkedmateNotify() override = default;

  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override;
  using LGCDScheduler::EvScheduleStart;
  void EvScheduleStart(const char* appBundleID, const char* appPath, const char* name) override;

 private:
  LSkedmate* skedmate;
};

class LSkedmate : public LHelperDelegate {
 public:
  LPtr<LSkedmateNotify> pXpcNotifyee;

  const char* ServiceName() const override { return LXPC_SKEDMATE_SERVICE; }
  const LXPCKeySpec* Keys() const override { return kLXPCSkedmateKeys; }
  LXPCServerEventNotify* Notifyee() override { return pXpcNotifyee.get(); }
  // Loads the stored schedules; serves only when the program runs.
  void applicationDidFinishLaunching() override;
  // Starts the program of the prefix unless it runs from there already.
  void launchMainApp(const char* bundleID, const char* bundlePath);
};
