#include "app/maindialog.h"

#include <unistd.h>

#include <cstdio>

#include "app/argmate.h"
#include "base/gen/installer.h"
#include "base/gen/settings.h"

int MainDialog::EvAPICommand(int, char const* const*, char* reply) {
  // The recording commands come with the command interface.
  snprintf(reply, kReplySize, "Unknown Command.");
  return -2;
}

void MainDialog::InitDialog() { SetMenu(nullptr, 0, nullptr, 0); }

void MainDialog::DestroyDialog() { TimerDestroy(*this); }

int MainDialog::RunApplication(void*) {
  LArgmateManager::RegisterWithMainWindow();
  auto* dialog = new MainDialog;
  const int result = dialog->Run();
  delete dialog;
  return result;
}

void MainDialog::OnInstall() {}

void MainDialog::OnInstallWithExe(const char*) {
  // The sound-device default, the folder defaults and the default hot keys
  // come with the sound capture devices, the settings object and the hot-key
  // table of the main window.
  if (sysconf(_SC_NPROCESSORS_CONF) < 2) LUserSettingSet<int>("Settings", "ScreenCaptureFPS", 1);
}

void MainDialog::RegisterInstallSteps() {
  LInstallerSetMainDialogSteps(&MainDialog::OnInstall, &MainDialog::OnInstallWithExe);
}
