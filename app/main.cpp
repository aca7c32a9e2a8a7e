// Program entry of Tavio.
#include <cstring>

#include "app/maindialog.h"
#include "app/xpclink.h"
#include "base/gen/component.h"
#include "base/gen/genutils.h"
#include "base/gen/installer.h"
#include "base/linux/bookmarks.h"
#include "encode/ffmpeg/ffmpegremix.h"
#include "encode/swscalesource.h"
#include "gui/alert.h"
#include "gui/qt/application.h"
#include "video/simplecapturethread.h"

int main(int argc, char** argv) {
  if (!LUnixAppInitCommon(argc, argv)) return 0;
  // The video stages scale, and the sound stages remix, through FFmpeg when it
  // is installed; both load it only when first used.
  LSwscaleSourceRegister();
  LFFMPEGRegisterSoundRemix();
  MainDialog::RegisterInstallSteps();
  if (gargc > 1 && strcmp(gargv[1], "-installer") == 0) return LInstallerMain() ? 0 : 1;

  LComponentInstallBundledComponentsFromResourcesFolder();
  LComponentSetPermissionsForAllComponents();
  LSandboxBookmarkManager::Create();
  LProcessInterfaceVoid process;
  if (IsOSMacLionOrLater()) LXPCGetWrap(process);
  LInstallerInstallIfRequired();

  LAlertRegisterWithBaseLibrary();
  LScreenCaptureRegister();
  // The Qt application gets the arguments the process received, not the copy.
  int result = LApplicationRun(argc, argv, MainDialog::RunApplication, nullptr);
  LSandboxBookmarkManager::Destroy();
  LMacDestroyCommon();
  return result;
}
