#include "app/maindialog.h"

#include <unistd.h>

#include "base/gen/installer.h"
#include "base/gen/settings.h"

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
