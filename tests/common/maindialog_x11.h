#pragma once
// What the main window's tests on the real X server share: the running main
// window, and steps run from its event loop.
// Include after "app/maindialog.h" (Qt defines "slots" as a word).
#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "app/settings.h"
#include "app/xpclink.h"
#include "base/gen/component.h"
#include "base/gen/settings.h"
#include "gui/qt/qtlayer_p.h"
#include "net/ipcameranet.h"
#include "tests/common/bounded_wait.h"
#include "video/ipcamera.h"
#include "video/screencapture.h"
#include "video/videocapturethread.h"

namespace tavio_test {

inline MainDialog* RunningMainDialog() {
  WindowRef bottom = LApplication::GetModalWindowCount() > 0 ? LApplication::GetFrontMostModalWindow() : nullptr;
  return bottom ? dynamic_cast<MainDialog*>(LWindow::GetThisProperty(bottom)) : nullptr;
}

inline QWidget* WindowOf(MainDialog* d) { return reinterpret_cast<QWidget*>(LQtAsWindow(d->hwndDlg)); }

inline bool Exposed(MainDialog* d) {
  QWidget* w = d ? WindowOf(d) : nullptr;
  return w && w->windowHandle() && w->windowHandle()->isExposed();
}

// The running main window, shown and started.
inline bool MainDialogStarted() {
  MainDialog* d = RunningMainDialog();
  return Exposed(d) && d->bStarted;
}

// The screen and device sources, as the program's entry registers them.
inline void RegisterCaptureSources() {
  LScreenCaptureRegister();
  LVideoCaptureDeviceRegister();
}

// The bundled components installed into the user's components folder and
// the message link to the helpers loaded, as the program's entry does before
// its main window: without the link the main window's argmate never answers.
inline void InstallProgramComponents() {
  LComponentInstallBundledComponentsFromResourcesFolder();
  LComponentSetPermissionsForAllComponents();
  LProcessInterfaceVoid quiet;
  LXPCGetWrap(quiet);
}

// The program's entry before its main window: the components and the
// capture sources.
inline void StartAsTheProgramDoes() {
  InstallProgramComponents();
  RegisterCaptureSources();
}

// The program's entry with a network camera at url and no sound: the camera's
// services registered as its entry registers them.
inline void StartAsTheProgramDoesWithCamera(const std::string& url) {
  LUserSettingSetString("Settings", "IPcamURL", url.c_str());
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
  LUserSettingSet<bool>("Settings", "CaptureSound", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", false);
  StartAsTheProgramDoes();
  LNetRegisterIPCamera();
  LIPCameraRegisterServices();
}

// Settings for a screen recording of 320x240 at 15 fps into MP4 with the
// sound input of that moniker, without tones, minimizing or the first-run
// and game-capture notices.
inline void SetScreenRecordingWithSound(const char* fileNameFormat, const char* soundMoniker) {
  LUserSettingSet<int>("Settings", "Thanks", 1);
  LUserSettingSet<bool>("Hotkey", "Enabled", false);
  LUserSettingSet<int>("Settings", "FirstRun", 2);
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  LUserSettingSet<int>("Settings", "ScreenCaptureFPS", 15);
  LSettings::SetTargetHWND(nullptr);
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 320, 240});
  LSettings::SetVideoFormat(".mp4");
  LUserSettingSetString("Settings", "FileNameFormat", fileNameFormat);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
  LUserSettingSet<int>("Settings", "CaptureSound", 1);
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "StoppedTone", false);
  LUserSettingSet<bool>("Settings", "RecordTone", false);
  LUserSettingSet<bool>("Settings", "WarnShortMovie", true);
  LSettingSetMoniker("Settings", "SoundMoniker", soundMoniker);
}

// A wait that failed ends the run as SIGTERM ends the program (alerts and
// modal windows go, a recording stops); a test still running a minute later
// is ended by SIGALRM.
inline void EndRunAfterFailure() {
  fprintf(stderr, "tavio-test: a wait failed; the program is sent SIGTERM\n");
  alarm(60);
  raise(SIGTERM);
}

namespace maindialog_detail {
inline void LookUntil(const std::string& what, const std::function<bool()>& ready, const std::function<void()>& action,
                      const Deadline& until) {
  QTimer::singleShot(10, QCoreApplication::instance(), [=] {
    if (ready()) {
      action();
    } else if (!until.Expired()) {
      LookUntil(what, ready, action, until);
    } else {
      ADD_FAILURE() << what << " did not come within " << until.Ms() << " ms";
      EndRunAfterFailure();
    }
  });
}
}  // namespace maindialog_detail

// The main window shows after its devices, preview and helpers have started:
// on a loaded two-core machine with the sanitizers that takes longer than a
// plain window.
inline constexpr int kMainWindowStepMs = 60000;

// Runs action from the event loop once the condition holds, looking every
// 10 ms; when it has not held within ms, the test fails naming what it
// awaited, and the run ends.
inline void WhenReady(const std::string& what, const std::function<bool()>& ready, const std::function<void()>& action,
                      int ms = kMainWindowStepMs) {
  maindialog_detail::LookUntil(what, ready, action, Deadline(ms));
}

inline void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Waits until the window manager has left the frame alone for a while (its
// answers to a new size or to full screen come late on a loaded machine), then
// until the window has laid out and painted at that size.
inline void SettleFrame(MainDialog* d) {
  QWidget* w = WindowOf(d);
  QRect last = w->geometry();
  for (int i = 0, same = 0; i < 3000 && same < 30; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QRect now = w->geometry();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  Settle();
}

// Clicks a push button of the main window.
inline void Click(MainDialog* d, int id) {
  auto* b = qobject_cast<QAbstractButton*>(LQtAsControl(d->FindControlHandle(id)));
  ASSERT_NE(b, nullptr);
  b->click();
}

}  // namespace tavio_test
