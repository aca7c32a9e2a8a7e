// Record and Stop in the main window on the real X server: a screen recording
// with the sound of the test server's null sink, read back with the program's
// own reader, the recordings log, display sleep through a stand-in screen
// saver on the session bus, and the window minimised or hidden meanwhile.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QImage>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/maindialog.h"
#include "app/mainmenus.h"
#include "app/settings.h"
#include "gui/widgets/videorender.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/linux/mainlooptimer.h"
#include "encode/videofile.h"
#include "gui/alert.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/trayicon.h"
#include "sound/soundrecord.h"
#include "tests/common/maindialog_x11.h"
#include "tests/common/null_sink_monitor.h"
#include "tests/common/test_env.h"
#include "tests/common/xtest_input.h"
#include "tests/gui/x11/gallery.h"
#include "video/simplecapturethread.h"
#include "video/snapshot.h"
#include "video/videocapturethread.h"

namespace gui_x11_maindialog_record_test {

using namespace tavio_test;

namespace {

constexpr double kToneHz = 1000.0;

// The screen saver of the desktop, counting inhibits, on its own connection
// and thread so that the program's blocking calls are answered. Only the calls
// of this process's own connection count: other tests' programs on the same
// bus get their answer too.
class FakeSaver : public QDBusVirtualObject {
 public:
  std::atomic<int> inhibits{0}, releases{0};
  QString counted;  // the unique name whose calls count
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const bool ours = message.service() == counted;
    if (message.member() == QLatin1String("Inhibit")) {
      if (ours) ++inhibits;
      connection.send(message.createReply(QVariantList{QVariant::fromValue(uint32_t(4242))}));
      return true;
    }
    if (message.member() == QLatin1String("UnInhibit")) {
      if (ours) ++releases;
      connection.send(message.createReply());
      return true;
    }
    return false;
  }
};

class SaverOnTheBus {
 public:
  SaverOnTheBus() {
    saver.counted = QDBusConnection::sessionBus().baseService();
    thread.start();
    saver.moveToThread(&thread);
    QMetaObject::invokeMethod(
        &saver,
        [this] {
          QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "tavio-fake-saver");
          registered = bus.registerService("org.freedesktop.ScreenSaver") &&
                       bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver);
        },
        Qt::BlockingQueuedConnection);
  }
  ~SaverOnTheBus() {
    QMetaObject::invokeMethod(
        &saver,
        [this] {
          QDBusConnection bus(QStringLiteral("tavio-fake-saver"));
          bus.unregisterObject("/org/freedesktop/ScreenSaver");
          bus.unregisterService("org.freedesktop.ScreenSaver");
          QDBusConnection::disconnectFromBus("tavio-fake-saver");
          saver.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
  }
  QThread thread;
  FakeSaver saver;
  bool registered = false;
};

// A tray host: the owner of the notification area's selection.
class FakeTray {
 public:
  FakeTray() : c(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 19, "_NET_SYSTEM_TRAY_S0"), nullptr);
    xcb_set_selection_owner(c, id, a->atom, XCB_CURRENT_TIME);
    free(a);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~FakeTray() {
    xcb_destroy_window(c, id);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
  xcb_connection_t* c;
  xcb_window_t id = 0;
};

// Answers every alert and question as the user does.
class User {
 public:
  User() {
    QObject::connect(&timer, &QTimer::timeout, [this] { Answer(); });
    timer.start(20);
  }
  void Answer() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
      handled = nullptr;
      return;
    }
    if (modal == handled) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      handled = modal;
      const std::string text = box->text().toStdString() + "|" + box->informativeText().toStdString();
      texts.push_back(text);
      // The game question: keep the format; anything else: its first button.
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("No, use current mode")) return b->click();
      if (!box->buttons().isEmpty()) box->buttons().front()->click();
      return;
    }
    auto* alert = dynamic_cast<LAlertWithButtonTextAndCheckBox*>(
        LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
    if (!alert) return;
    handled = modal;
    texts.push_back(alert->pText ? alert->pText : "");
    // "Start Recording", "Continue", "OK".
    if (auto* ok = qobject_cast<QAbstractButton*>(LQtAsControl(alert->FindControlHandle(kLCommandOk))))
      ok->click();
  }
  std::vector<std::string> texts;
  QWidget* handled = nullptr;
  QTimer timer;
};

std::string LogText() {
  char path[260];
  LFile::GetUserDataFolderApp(path);
  LFile::_MakeFilePath(path, path, "recordings.log");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the program's own reader finds in a file.
struct ReadBack {
  bool opened = false;
  int frames = 0;
  int lastFrameMs = 0;
  double fps = 0;
  unsigned long long durationMs = 0;
  int soundRate = 0;
  double soundMs = 0;  // the sound track's length
  double toneHz = 0, tonePeak = 0;
};

ReadBack Read(const char* path) {
  ReadBack r;
  LProcessInterfaceVoid none;
  LVideoSource video;
  LSoundSource sound;
  LVideoFile::OpenFFMPEGSource(none, path, video, sound, r.durationMs);
  if (video->Error()) return r;
  r.opened = true;
  r.fps = video->vf.fps;
  // The pictures from a reader of the pictures alone: one of both holds
  // back the pictures once the sound nobody reads has filled its buffer.
  LVideoSource pictures = LVideoFile::OpenFFMPEGSource(none, path, nullptr);
  if (pictures->Error()) return r;
  video = pictures;
  LVideoFrame frame;
  while (!video.IsEnd() && video.ReadFrame(none, frame, 2000)) {
    ++r.frames;
    r.lastFrameMs = frame.iTime;
  }
  if (!sound->IsUsable()) return r;
  // The whole sound track, read to its end.
  LSoundSource track = LVideoFile::OpenSoundSource(none, path);
  if (!track->IsUsable() || track->iRate <= 0) return r;
  r.soundRate = track->iRate;
  const int channels = track->nChannels;
  std::vector<int> all;
  std::vector<int> block(static_cast<size_t>(4096) * channels);
  for (int32_t left; (left = track->GetEndSample() - track->GetPositionSample()) > 0;) {
    const int n = std::min(left, 4096);
    track->Read(block.data(), n);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n) * channels);
  }
  const int64_t total = static_cast<int64_t>(all.size()) / channels;
  r.soundMs = 1000.0 * static_cast<double>(total) / r.soundRate;
  // Two seconds ending half a second before the end: the input may start
  // late, and its place in the track is then later too.
  const int frames = r.soundRate * 2;
  const int64_t from = total - r.soundRate / 2 - frames;
  if (from < 0) return r;
  double peak = 0;
  for (int i = 0; i < frames; ++i)
    peak = std::max(peak, std::fabs(all[static_cast<size_t>(from + i) * channels] / 524288.0));
  // Upward crossings with a margin, so that coding noise near zero is not
  // counted as cycles.
  int cycles = 0;
  bool high = false;
  for (int i = 0; i < frames; ++i) {
    const double v = all[static_cast<size_t>(from + i) * channels] / 524288.0;
    if (!high && v > peak / 4) {
      high = true;
      ++cycles;
    } else if (high && v < -peak / 4) {
      high = false;
    }
  }
  r.toneHz = cycles / 2.0;
  r.tonePeak = peak;
  return r;
}

// Snapshots as PNG files into the named folder of the home folder, without
// a tone or a question; the folder's path.
std::string PNGSnapshotsInto(const char* name) {
  const std::string folder = tavio_test::HomeFolder() + "/" + name;
  std::filesystem::create_directories(folder);
  LSettings::SetSnapshotFolderPath(folder.c_str());
  LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
  LUserSettingSet<bool>("Settings", "SnapshotTone", false);
  LUserSettingSet<bool>("Settings", "SnapshotPromptForName", false);
  return folder;
}

// The settings of a screen recording to ".mp4" with the null sink's monitor
// as the sound input.
class RecordSetup {
 public:
  RecordSetup() {
    LUserSettingSet<int>("Settings", "Thanks", 1);
    LUserSettingSet<bool>("Hotkey", "Enabled", false);
    LUserSettingSet<int>("Settings", "FirstRun", 2);
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureFPS", 30);
    LSettings::SetTargetHWND(nullptr);
    LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 320, 240});
    LSettings::SetVideoFormat(".mp4");
    LUserSettingSetString("Settings", "FileNameFormat", "Recording %autonumber%");
    LUserSettingSet<int>("Settings", "AutoNumber", 1);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
    LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", true);
    LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", true);
    LUserSettingSet<bool>("Settings", "WarnGameCapture", true);
    LUserSettingSet<bool>("Settings", "StoppedTone", false);
    LUserSettingSet<bool>("Settings", "RecordTone", false);
    LUserSettingSet<bool>("Settings", "QuickStopTray", true);
    char folder[260];
    LSettings::GetVideoFolderPath(folder);
    videoFolder = folder;
    StartAsTheProgramDoes();
    monitor = NullSinkMonitorInputName();
    if (!monitor.empty()) LSettingSetMoniker("Settings", "SoundMoniker", monitor.c_str());
  }
  ~RecordSetup() { LMainWindowSetInstanceHooks(nullptr); }
  // No first-run questions and no sound; shown again, the window goes on
  // recording instead of stopping.
  void WithoutQuestionsOrSoundGoingOnWhenShown() {
    LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", false);
    LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
    LUserSettingSet<bool>("Settings", "QuickStopTray", false);
  }

  std::string videoFolder, monitor;
};

}  // namespace

TEST(MainDialogShotX11, WhileRecording) {
  RecordSetup setup;
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
  QImage shot;
  std::string file;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    Click(d, kIdRecord);
    file = d->szFileName;
    WhenReady("1.5 s recorded, or the end of the recording",
              [d] { return d->iRecordTimeMs >= 1500 || !d->IsRecordingOrPaused(); }, [&, d] {
      shot = GalleryShoot(d->hwndDlg, "MainWindowRecording");
      Click(d, kIdStop);
      d->CmExit();
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_FALSE(shot.isNull());
  if (!file.empty()) remove(file.c_str());
}

TEST(MainDialogRecordX11, RecordAndStopMakeAFileWithItsSoundAndOneLogEntry) {
  RecordSetup setup;
  const std::string& monitor = setup.monitor;
  const std::string& videoFolder = setup.videoFolder;
  ASSERT_FALSE(monitor.empty()) << "the test server's null sink has a monitor";
  SaverOnTheBus saver;
  ASSERT_TRUE(saver.registered);
  TonePlayer tone;
  User user;
  bool minimised = false, hidden = true, recording = false, stoppedIdle = false;
  int recordedMs = 0;
  std::string file;
  int logEntriesBeforeClose = -1;
  int inhibitsWhileRecording = 0;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    Click(d, kIdRecord);
    recording = d->IsRecording();
    file = d->szFileName;
    WhenReady("5 s recorded, or the end of the recording",
              [d] { return d->iRecordTimeMs >= 5000 || !d->IsRecordingOrPaused(); }, [&, d] {
      minimised = d->IsWindowMinimized();
      hidden = !WindowOf(d)->isVisible();
      inhibitsWhileRecording = saver.saver.inhibits;
      Click(d, kIdStop);
      recordedMs = d->iRecordTimeMs;
      stoppedIdle = d->iGuiState == kGuiIdle;
      logEntriesBeforeClose = Count(LogText(), "<Recording>");
      d->CmExit();
    });
  });
  const int result = MainDialog::RunApplication(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(recording);
  EXPECT_TRUE(stoppedIdle);
  // No tray here: minimised, not hidden.
  EXPECT_TRUE(minimised);
  EXPECT_FALSE(hidden);
  EXPECT_EQ(inhibitsWhileRecording, 1);
  EXPECT_EQ(saver.saver.inhibits.load(), 1);
  EXPECT_EQ(saver.saver.releases.load(), 1);
  ASSERT_FALSE(user.texts.empty());
  EXPECT_EQ(user.texts[0].rfind("The Tavio window will now be hidden.", 0), 0u) << user.texts[0];
  // The way back names what works on every desktop: with neither a tray nor
  // a hot key, a second start's command line.
  EXPECT_EQ(user.texts[0], "The Tavio window will now be hidden.\nYou can run \"tavio -stop\" to stop the recording.");

  ASSERT_EQ(file.rfind(videoFolder, 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".mp4");
  const ReadBack back = Read(file.c_str());
  ASSERT_TRUE(back.opened) << file;
  // About five seconds: what was recorded, and the frames in step with it:
  // never more than 30 a second, the last one at the end. How many the
  // machine grabbed is not asserted.
  EXPECT_GE(recordedMs, 5000);
  EXPECT_GE(back.durationMs, 4500u);
  EXPECT_LE(back.durationMs, static_cast<unsigned long long>(recordedMs) + 1500);
  EXPECT_LE(back.frames, back.durationMs * 30.0 / 1000.0 + 2);
  EXPECT_GE(back.frames, 10);
  EXPECT_LE(back.fps, 30.01);
  EXPECT_NEAR(back.lastFrameMs, static_cast<double>(back.durationMs), 500.0);
  EXPECT_GT(back.soundRate, 0);
  // Sound and picture end together.
  EXPECT_NEAR(back.soundMs, static_cast<double>(back.durationMs), 200.0);
  EXPECT_NEAR(back.toneHz, kToneHz, 50);
  EXPECT_GT(back.tonePeak, 0.2);

  const std::string log = LogText();
  EXPECT_EQ(logEntriesBeforeClose, 1);
  EXPECT_EQ(Count(log, "<Recording>"), 1) << log;
  EXPECT_NE(log.find("<FileName>" + file + "</FileName>\n"), std::string::npos) << log;
  EXPECT_NE(log.find("<Device>Screen</Device>\n"), std::string::npos) << log;
  remove(file.c_str());
}

// While the window is minimised the record-time label is left as it was;
// shown again, it reads the recording's time at once, and goes on with it.
TEST(MainDialogRecordTimeX11, TheMinimisedWindowsRecordTimeIsShownWhenItIsBack) {
  RecordSetup setup;
  setup.WithoutQuestionsOrSoundGoingOnWhenShown();
  auto label = [](MainDialog* d) {
    char text[64] = "";
    d->capturePanel.GetText(kMonIdTime, text, sizeof text);
    return std::string(text);
  };
  bool minimised = false, shownAgain = false, stillRecording = false;
  std::string early, later, back, backExpected, afterBack, afterBackExpected;
  std::string file;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    Click(d, kIdRecord);
    file = d->szFileName;
    WhenReady("1 s recorded", [d] { return d->iRecordTimeMs >= 1000 || !d->IsRecordingOrPaused(); }, [&, d] {
      minimised = d->IsWindowMinimized();
      early = label(d);
      WhenReady("2 s recorded", [d] { return d->iRecordTimeMs >= 2000 || !d->IsRecordingOrPaused(); }, [&, d] {
        later = label(d);
        d->CmOpenMini();
        WhenReady("the window shown again", [d] { return !d->IsWindowMinimized() || !d->IsRecordingOrPaused(); },
                  [&, d] {
          shownAgain = !d->IsWindowMinimized();
          stillRecording = d->IsRecording();
          char text[64];
          CaptureMonitorPanel::FormatRecordTime(text, sizeof text, d->iRecordTimeMs);
          back = label(d);
          backExpected = text;
          const int at = d->iRecordTimeMs;
          WhenReady("another half second recorded",
                    [d, at] { return d->iRecordTimeMs >= at + 500 || !d->IsRecordingOrPaused(); }, [&, d] {
            char now[64];
            CaptureMonitorPanel::FormatRecordTime(now, sizeof now, d->iRecordTimeMs);
            afterBack = label(d);
            afterBackExpected = now;
            Click(d, kIdStop);
            d->CmExit();
          });
        });
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_TRUE(minimised);
  EXPECT_TRUE(shownAgain);
  EXPECT_TRUE(stillRecording);
  // Minimised at once by the recording: the label kept what it showed then.
  EXPECT_EQ(early, later);
  EXPECT_EQ(back, backExpected);
  EXPECT_EQ(afterBack, afterBackExpected);
  if (!file.empty()) remove(file.c_str());
}

// While minimised by its recording the window's preview is handed no frames
// and its meters no levels, but a snapshot still gets a frame: a PNG of the
// capture size. Shown again, the preview draws the recording's frames, the
// meters are fed, and the file holds the whole time.
TEST(MainDialogUnseenX11, AMinimisedRecordingsSnapshotIsSavedAndThePreviewDrawsWhenItIsBack) {
  RecordSetup setup;
  setup.WithoutQuestionsOrSoundGoingOnWhenShown();
  const std::string snaps = PNGSnapshotsInto("snaps");
  bool minimised = false, unseen = false, waitingAfter = true, shownAgain = false, drawnAgain = false;
  bool metersFedWhileMinimised = true, metersFedWhenBack = false;
  // Whether the meters' timer of the recording's thread is running.
  auto metersFed = [](MainDialog* d) {
    auto* thread = dynamic_cast<LSimpleCaptureThread*>(d->recorder.pThread.get());
    return thread && LMainLoopTimerIsSet(thread, 0);
  };
  int waitingBefore = 0, recordedMs = 0;
  std::string file, png;
  // The time of the frame the preview holds to draw; -1 before one.
  auto shownTime = [](MainDialog* d) -> int32_t {
    auto* c = dynamic_cast<LVideoRenderTemplate*>(d->recorder.controlSink.Get());
    LVideoRenderFrame* f = c ? c->GetPaintFrame() : nullptr;
    if (!f) return -1;
    LLockGuard guard(f->lo);
    return f->frame.iTime;
  };
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    Click(d, kIdRecord);
    file = d->szFileName;
    WhenReady("1 s recorded", [d] { return d->iRecordTimeMs >= 1000 || !d->IsRecordingOrPaused(); }, [&, d] {
      minimised = d->IsWindowMinimized();
      unseen = !d->recorderDisplay.bSeen;
      metersFedWhileMinimised = metersFed(d);
      d->CmSnapshot();
      waitingBefore = d->recorderDisplay.nSnapshotsWaiting;
      WhenReady(
          "the snapshot's PNG file",
          [&, d] {
            for (const auto& e : std::filesystem::directory_iterator(snaps))
              if (e.path().extension() == ".png") png = e.path().string();
            return !png.empty() || !d->IsRecordingOrPaused();
          },
          [&, d] {
            waitingAfter = d->recorderDisplay.nSnapshotsWaiting != 0;
            d->CmOpenMini();
            WhenReady(
                "the window shown again", [d] { return !d->IsWindowMinimized() || !d->IsRecordingOrPaused(); },
                [&, d] {
                  shownAgain = !d->IsWindowMinimized();
                  const int32_t before = shownTime(d);
                  WhenReady(
                      "a frame recorded since drawn",
                      [&, d, before] { return shownTime(d) > before || !d->IsRecordingOrPaused(); },
                      [&, d] {
                        drawnAgain = d->IsRecording();
                        metersFedWhenBack = metersFed(d);
                        Click(d, kIdStop);
                        recordedMs = d->iRecordTimeMs;
                        d->CmExit();
                      });
                });
          });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_TRUE(minimised);
  EXPECT_TRUE(unseen);
  EXPECT_EQ(waitingBefore, 1);
  EXPECT_FALSE(waitingAfter) << "the served snapshot still waits";
  EXPECT_TRUE(shownAgain);
  EXPECT_TRUE(drawnAgain);
  EXPECT_FALSE(metersFedWhileMinimised);
  EXPECT_TRUE(metersFedWhenBack);
  ASSERT_FALSE(png.empty());
  const QImage image(QString::fromStdString(png));
  EXPECT_EQ(image.width(), 320);
  EXPECT_EQ(image.height(), 240);
  ASSERT_FALSE(file.empty());
  const ReadBack back = Read(file.c_str());
  ASSERT_TRUE(back.opened) << file;
  EXPECT_GE(recordedMs, 1000);
  EXPECT_NEAR(back.lastFrameMs, static_cast<double>(back.durationMs), 500.0);
  EXPECT_GE(back.durationMs + 500, static_cast<unsigned long long>(recordedMs));
  remove(file.c_str());
}

// A selection owner is tray enough for the window to hide behind its icon.
TEST(MainDialogTrayX11, WithATrayTheWindowHidesAndItsClickStops) {
  RecordSetup setup;
  FakeTray tray;
  User user;
  LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", true);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
  bool hidden = false, stopped = false, shownAgain = false;
  const int before = Count(LogText(), "<Recording>");
  std::string file;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    Click(d, kIdRecord);
    file = d->szFileName;
    WhenReady("1.5 s recorded, or the end of the recording",
              [d] { return d->iRecordTimeMs >= 1500 || !d->IsRecordingOrPaused(); }, [&, d] {
      hidden = !WindowOf(d)->isVisible() && LQtTrayIconIsShown();
      // A click on the tray icon brings the window back, which stops.
      LQtTrayIconActivate(kLQtTrayClick);
      WhenReady("the window shown again and idle after the tray click",
                [d] { return d->iGuiState == kGuiIdle && WindowOf(d)->isVisible(); }, [&, d] {
        stopped = true;
        shownAgain = WindowOf(d)->isVisible();
        d->CmExit();
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  LQtTrayIconHide();
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(Count(LogText(), "<Recording>"), before + 1);
  // The warning before hiding names the tray icon.
  ASSERT_FALSE(user.texts.empty());
  EXPECT_EQ(user.texts[0],
            "The Tavio window will now be hidden.\nYou can click the tray icon in the panel to stop the recording.");
  if (!file.empty()) remove(file.c_str());
}

// With the preview running, a snapshot is the preview's next frame: a PNG of
// the capture size in the snapshot folder, no temporary file left.
TEST(MainDialogSnapshotX11, WithThePreviewRunningASnapshotIsAPNGOfTheCaptureSize) {
  RecordSetup setup;
  const std::string snaps = PNGSnapshotsInto("snaps"), cache = tavio_test::HomeFolder() + "/.cache";
  bool fromPreview = false;
  std::string png;
  auto preview = [] {
    MainDialog* d = RunningMainDialog();
    return MainDialogStarted() && d->pDisplaySnapshotSink.With([](LVideoSnapshotSinkToFile&) {});
  };
  WhenReady("the main window started with its preview", preview, [&] {
    MainDialog* d = RunningMainDialog();
    d->CmSnapshot();
    // Only the preview's path flashes the window.
    fromPreview = d->bSnapshotFlash;
    WhenReady(
        "the snapshot's PNG file",
        [&] {
          for (const auto& e : std::filesystem::directory_iterator(snaps))
            if (e.path().extension() == ".png") png = e.path().string();
          return !png.empty();
        },
        [d] { d->CmExit(); });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_TRUE(fromPreview);
  ASSERT_FALSE(png.empty());
  const QImage image(QString::fromStdString(png));
  EXPECT_EQ(image.width(), 320);
  EXPECT_EQ(image.height(), 240);
  for (const auto& e : std::filesystem::directory_iterator(cache))
    EXPECT_NE(e.path().extension(), ".png") << "left behind: " << e.path();
}

namespace {

constexpr uint8_t kControlKeycode = 37, kAltKeycode = 64, kNumLockKeycode = 77;

uint8_t PlaceOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym));
  return static_cast<uint8_t>(keycode);
}

// Another program: a window of its own with the focus, and a keyboard through XTest.
class FocusedProgram : public XTestInput {
 public:
  FocusedProgram() {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    id = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, s->root, 40, 40, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(c, id);
    Sync();
  }
  ~FocusedProgram() {
    xcb_destroy_window(c, id);
    Sync();
  }
  void Focus() {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    Sync();
  }
  bool HasFocus() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const bool ours = r && r->focus == id;
    free(r);
    return ours;
  }
  void Chord(const std::vector<uint8_t>& mods, uint8_t key) {
    XTestInput::Chord(mods, key);
    Sync();
  }
  // Presses of keys other than the modifiers and Num Lock that reached the window.
  int TakeKeyPresses() {
    int n = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
        const uint8_t key = reinterpret_cast<xcb_key_press_event_t*>(e)->detail;
        if (key != kControlKeycode && key != kAltKeycode && key != kNumLockKeycode) ++n;
      }
      free(e);
    }
    return n;
  }

  xcb_window_t id = 0;
};

// One key stroke and what shows that the program acted on it.
struct HotKeyStep {
  const char* what;
  std::function<void()> type;
  std::function<bool()> done;
};

// Runs the steps from the event loop one after another; a step whose effect
// never shows ends the run and is named in `failed`.
void RunSteps(std::shared_ptr<std::vector<HotKeyStep>> steps, size_t i, std::string* failed,
              std::function<void()> end, int tries = 3000) {
  if (i >= steps->size()) return end();
  if (tries == 3000) (*steps)[i].type();
  QTimer::singleShot(10, QCoreApplication::instance(), [=] {
    if ((*steps)[i].done())
      RunSteps(steps, i + 1, failed, end);
    else if (tries > 0)
      RunSteps(steps, i, failed, end, tries - 1);
    else {
      *failed = (*steps)[i].what;
      end();
    }
  });
}

int CountFiles(const std::string& folder, const char* extension) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == extension) ++n;
  return n;
}

}  // namespace

// The default hot keys, and F9 bound to Record, typed while another program's
// window has the focus, with Num Lock off and on, with Ctrl let go before the
// key and held past the repeat delay: each time the program's action follows once.
TEST(MainDialogHotKeysX11, EachDefaultHotKeyActsWhileAnotherProgramHasTheFocus) {
  RecordSetup setup;
  LUserSettingSet<bool>("Hotkey", "Enabled", true);
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
  LUserSettingSet<bool>("Settings", "FollowCursor", false);
  LUserSettingSet<int>("Settings", "Zoom", 100);
  const std::string snaps = PNGSnapshotsInto("hotkey-snaps");
  MainDialog::SetDefaultGlobalHotKeys();
  MainDialog::SetHotKey(kHotKeyRecord, LKey(101, 0, kLKeyCharFunction));  // F9

  FocusedProgram other;
  const uint8_t f6 = PlaceOf(97), f7 = PlaceOf(98), f8 = PlaceOf(100), f9 = PlaceOf(101), one = PlaceOf(18),
                two = PlaceOf(19);
  const std::vector<uint8_t> ctrl{kControlKeycode}, ctrlAlt{kControlKeycode, kAltKeycode};
  std::string failed, file;
  int leaked = -1;
  unsigned heldAt = 0;
  auto follow = [] { return LUserSettingGet<bool>("Settings", "FollowCursor", false); };
  auto preview = [] {
    MainDialog* d = RunningMainDialog();
    return MainDialogStarted() && d->pDisplaySnapshotSink.With([](LVideoSnapshotSinkToFile&) {});
  };
  WhenReady("the main window started with its preview", preview, [&] {
    MainDialog* d = RunningMainDialog();
    auto steps = std::make_shared<std::vector<HotKeyStep>>(std::vector<HotKeyStep>{
        {"focus", [&] { other.Focus(); }, [&] { return other.HasFocus(); }},
        {"Ctrl+F6", [&] { other.Chord(ctrl, f6); }, [&] { return CountFiles(snaps, ".png") == 1; }},
        {"Num Lock, Ctrl+F6",
         [&] {
           other.Chord({}, kNumLockKeycode);
           other.Chord(ctrl, f6);
         },
         [&] { return CountFiles(snaps, ".png") == 2; }},
        {"Ctrl+Alt+2 with Num Lock", [&] { other.Chord(ctrlAlt, two); }, [d] { return d->iZoom == 200; }},
        {"Ctrl+Alt+1 with Num Lock", [&] { other.Chord(ctrlAlt, one); }, [d] { return d->iZoom == 100; }},
        {"Ctrl+F8, Ctrl let go first",
         [&] {
           other.Chord({}, kNumLockKeycode);
           other.KeyQueued(XCB_KEY_PRESS, kControlKeycode);
           other.KeyQueued(XCB_KEY_PRESS, f8);
           other.KeyQueued(XCB_KEY_RELEASE, kControlKeycode);
           other.KeyQueued(XCB_KEY_RELEASE, f8);
           other.Sync();
         },
         follow},
        {"Ctrl+F8 again", [&] { other.Chord(ctrl, f8); }, [&] { return !follow(); }},
        // Held past the server's repeat delay: one toggle, not one per repeat.
        {"Ctrl+F8 held",
         [&] {
           other.KeyQueued(XCB_KEY_PRESS, kControlKeycode);
           other.KeyQueued(XCB_KEY_PRESS, f8);
           heldAt = LGetTickCountMS();
         },
         [&] { return LGetTickCountMS() - heldAt >= 1500; }},
        {"Ctrl+F8 let go",
         [&] {
           other.KeyQueued(XCB_KEY_RELEASE, f8);
           other.KeyQueued(XCB_KEY_RELEASE, kControlKeycode);
           other.Sync();
         },
         follow},
        {"Ctrl+F8 once more", [&] { other.Chord(ctrl, f8); }, [&] { return !follow(); }},
        {"Ctrl+Alt+2", [&] { other.Chord(ctrlAlt, two); }, [d] { return d->iZoom == 200; }},
        {"F9", [&] { other.Chord({}, f9); }, [d] { return d->IsRecording() && d->iRecordTimeMs >= 1000; }},
        {"Ctrl+F7",
         [&, d] {
           file = d->szFileName;
           other.Chord(ctrl, f7);
         },
         [d] { return !d->IsRecordingOrPaused() && d->iGuiState == kGuiIdle; }},
    });
    RunSteps(steps, 0, &failed, [&, d] {
      leaked = other.TakeKeyPresses();
      d->CmExit();
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_EQ(failed, "");
  // The keys went to the program, none to the window in front.
  EXPECT_EQ(leaked, 0);
  EXPECT_FALSE(follow());
  ASSERT_FALSE(file.empty());
  const ReadBack back = Read(file.c_str());
  EXPECT_TRUE(back.opened) << file;
  EXPECT_GE(back.frames, 1);
  remove(file.c_str());
}

}  // namespace gui_x11_maindialog_record_test
