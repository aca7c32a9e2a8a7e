#include "app/argmate.h"

#include <cstdio>

#include "gui/alert.h"
#include "gui/mainwindow.h"
#include "gui/qt/mainframe.h"
#include "gui/webpages.h"

namespace {
constexpr char kBusName[] = "org.tavio.Tavio";
constexpr char kAlreadyRunning[] = "Tavio is already running.";
bool gOwnsName = false;
}  // namespace

bool LArgmateManager::bIsDoneCheckingMultipleInstances = false;
bool LArgmateManager::bIsFirstInstance = false;

bool LArgmateManager::IsMainAppFirstInstance() {
  if (bIsDoneCheckingMultipleInstances) return bIsFirstInstance;
  bIsDoneCheckingMultipleInstances = true;
  const LQtBusNameResult r = LQtClaimSessionBusName(kBusName);
  gOwnsName = r == kLQtBusNameOwned;
  bIsFirstInstance = r != kLQtBusNameTaken;
  return bIsFirstInstance;
}

// The helper comes with the command-line relay.
void LArgmateManager::LaunchHelper() {}

void LArgmateManager::SendCommandLineArguments() {
  fprintf(stderr, "%s\n", kAlreadyRunning);
  LAlert::DisplayOkInfo(nullptr, kAlreadyRunning, TAVIO_PRODUCT_NAME);
}

void LArgmateManager::DisconnectFromHelper() {
  if (!gOwnsName) return;
  LQtReleaseSessionBusName(kBusName);
  gOwnsName = false;
}

void LArgmateManager::RegisterWithMainWindow() {
  static const LMainWindowInstanceHooks hooks{IsMainAppFirstInstance, LaunchHelper, SendCommandLineArguments,
                                              DisconnectFromHelper};
  LMainWindowSetInstanceHooks(&hooks);
}
