// Program entry of Tavio.
#include <cstdio>
#include <cstring>
#include <strings.h>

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
#include "video/screencapture.h"
#include "video/videocapturethread.h"

namespace {

// The installer mode needs no display; a launcher's "-psn" argument before it
// is skipped, as the copy of the arguments does.
bool IsInstallerMode(int argc, char** argv) {
  int i = 1;
  if (i < argc && strncmp(argv[i], "-psn", 4) == 0) ++i;
  return i < argc && strcmp(argv[i], "-installer") == 0;
}

bool IsHelp(int argc, char** argv) {
  int i = 1;
  if (i < argc && strncmp(argv[i], "-psn", 4) == 0) ++i;
  return i < argc && (strcasecmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0);
}

const char kHelp[] =
    "Usage: tavio [OPTION...]\n"
    "Starts Tavio, or hands the options to the copy that runs already. The settings\n"
    "apply at once; then the last task named runs. Names in any case, except -format.\n"
    "\n"
    "Tasks:\n"
    "  -record, -resume      start recording, or resume a paused recording\n"
    "  -pause                pause the recording\n"
    "  -restart              go on recording into a new file\n"
    "  -stop                 stop the recording\n"
    "  -snapshot             save a picture of the recorded area to the snapshot folder\n"
    "  -play                 play the file named by -file (a regular file inside the\n"
    "                        recording folder), else the last recording\n"
    "  -exit                 quit Tavio (refused while a dialog is open)\n"
    "\n"
    "Settings:\n"
    "  -format EXT|PRESET    avi, wmv, asf, mpg, 3gp, mp4, mov, mkv, ogv, webm, dv, flv,\n"
    "                        or \"iPod\", \"PSP\", \"iPhone\", \"Xbox 360\", \"PlayStation 3\",\n"
    "                        \"Fast Capture\" as one argument\n"
    "  -source device|network|screen\n"
    "  -file NAME            a plain file name, no folder, for the task of this command line\n"
    "  -sound on|off\n"
    "  -videodir FOLDER      the recording folder (absolute, existing, writable)\n"
    "  -snapshotdir FOLDER   the snapshot folder (absolute, existing, writable)\n"
    "  -text TEXT            the caption text\n"
    "  -ms MILLISECONDS      run the task later (2000 when no value is given)\n"
    "  -hide, -show          hide or show the window\n"
    "  -logon                start as at login\n"
    "\n"
    "Answered without the window:\n"
    "  -version              print the version\n"
    "  -testapi TEXT         print \"API Test OK [TEXT].\"\n"
    "  -help                 print this text\n"
    "\n"
    "The answer (\"OK\" or the last error) is printed on standard output. Exit status:\n"
    "0 for OK, 2 for an error answer, 1 when the running copy was not reached or did\n"
    "not answer within 10 seconds. A command line waits while a dialog of Tavio is open.\n";

}  // namespace

int main(int argc, char** argv) {
  // Said by any start, with or without a display or a running copy.
  if (IsHelp(argc, argv)) {
    fputs(kHelp, stdout);
    return 0;
  }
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
