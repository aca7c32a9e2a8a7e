// Program entry of Tavio.
#include <cstdio>
#include <cstring>

#include "app/maindialog.h"
#include "app/options/skedmatemanager.h"
#include "app/xpclink.h"
#include "base/gen/component.h"
#include "base/gen/genutils.h"
#include "base/gen/installer.h"
#include "base/linux/bookmarks.h"
#include "encode/ffmpeg/ffmpegremix.h"
#include "encode/swscalesource.h"
#include "gui/alert.h"
#include "gui/widgets/captionpainter.h"
#include "gui/qt/application.h"
#include "gui/webpages.h"
#include "net/ipcameranet.h"
#include "net/signin/facebookauth.h"
#include "net/signin/googlelogin.h"
#include "net/videoexport.h"
#include "video/ipcamera.h"
#include "video/simplecapturethread.h"
#include "video/videocapturethread.h"

namespace {

// The installer mode needs no display; a launcher's "-psn" argument before it
// is skipped, as the copy of the arguments does.
bool IsInstallerMode(int argc, char** argv) {
  int i = 1;
  if (i < argc && strncmp(argv[i], "-psn", 4) == 0) ++i;
  return i < argc && strcmp(argv[i], "-installer") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: without a display the run cannot start, and leaves nothing.
  char why[512];
  if (!IsInstallerMode(argc, argv) && !LApplicationHasDisplay(why, sizeof why)) {
    fprintf(stderr, "%s\n", why);
    return 1;
  }
  if (!LUnixAppInitCommon(argc, argv)) return 0;
  // The video stages scale, and the sound stages remix, through FFmpeg when it
  // is installed; both load it only when first used.
  LSwscaleSourceRegister();
  // Captions in the video chain draw with the paint surface.
  LCaptionPainterRegister();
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
  // A page or file that no browser or file manager opened is said in an alert.
  LWebPagesShowOpenFailures();
  LScreenCaptureRegister();
  // Cameras and camcorders through the capture library; screen recordings
  // take their sound through the same sources.
  LVideoCaptureDeviceRegister();
  // Network cameras over the network library's sockets.
  LNetRegisterIPCamera();
  LIPCameraRegisterServices();
  // The sharing services' sign-in pages in the web view.
  LSignInHooks signIn;
  signIn.pYouTubeLogin = LYouTubeAuthLogin;
  signIn.pFacebookAuthorize = LFacebookOpenAuthorizeDialog;
  LSetSignInHooks(signIn);
  // Schedules and the start at login through their helpers.
  if (IsOSMacLionOrLater()) LHelperManagersRegisterWithMainWindow();
  // The Qt application gets the arguments the process received, not the copy.
  int result = LApplicationRun(argc, argv, MainDialog::RunApplication, nullptr);
  LSandboxBookmarkManager::Destroy();
  LMacDestroyCommon();
  return result;
}
