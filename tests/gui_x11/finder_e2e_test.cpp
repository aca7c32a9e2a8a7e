// From the main window to the recordings finder and player on the real X
// server, driven by keys and clicks typed through XTest: a recording is made,
// found with its source and duration, played, sought on the timeline, stepped,
// snapshotted, renamed, saved as elsewhere and deleted, each looked for on the
// disk and in the recordings log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "app/finddlg.h"
#include "app/maindialog.h"
#include "app/settings.h"
#include "app/videopreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <typeinfo>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/qt/glview.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/smalldialogs.h"
#include "gui/videorender.h"
#include "tests/common/maindialog_x11.h"
#include "tests/common/null_sink_monitor.h"
#include "tests/common/test_env.h"

using namespace tavio_test;

namespace {

constexpr uint8_t kControlKey = 37;
// The framework's key codes.
constexpr uint32_t kKeyL = 37, kKeySpace = 49, kKeyRight = 124, kKeyF8 = 100, kKeyF2 = 120, kKeyEscape = 53,
                   kKeyReturn = 36, kKeyS = 1, kKeyBackSpace = 51;

uint8_t KeyCodeOf(uint32_t code) {
  uint32_t keycode = 0, keysym = 0;
  EXPECT_TRUE(LQtNativeKeyFromCode(code, keycode, keysym)) << code;
  return static_cast<uint8_t>(keycode);
}

// The keyboard and mouse of the X server.
class Input {
 public:
  Input() : c(xcb_connect(nullptr, nullptr)) { root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
  ~Input() { xcb_disconnect(c); }
  void Send(uint8_t type, uint8_t detail, int16_t x = 0, int16_t y = 0) {
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root : XCB_NONE, x, y, 0);
    Sync();
  }
  void Key(uint32_t code, bool control = false) {
    if (control) Send(XCB_KEY_PRESS, kControlKey);
    const uint8_t k = KeyCodeOf(code);
    Send(XCB_KEY_PRESS, k);
    Send(XCB_KEY_RELEASE, k);
    if (control) Send(XCB_KEY_RELEASE, kControlKey);
  }
  // Letters and digits of the US layout.
  void Type(const char* text) {
    static const struct {
      char c;
      uint32_t code;
    } table[] = {{'r', 15}, {'e', 14}, {'n', 45}, {'a', 0}, {'m', 46}, {'d', 2}, {'2', 19}};
    for (const char* p = text; *p; ++p)
      for (const auto& t : table)
        if (t.c == *p) Key(t.code);
  }
  void Click(QPoint global) {
    Send(XCB_MOTION_NOTIFY, 0, static_cast<int16_t>(global.x()), static_cast<int16_t>(global.y()));
    Send(XCB_BUTTON_PRESS, 1);
    Send(XCB_BUTTON_RELEASE, 1);
  }
  void Sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

  xcb_connection_t* c;
  xcb_window_t root = 0;
};

template <class T>
T* Front() {
  if (LApplication::GetModalWindowCount() == 0) return nullptr;
  return dynamic_cast<T*>(LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow()));
}

Input* gInput = nullptr;

// The window shown and holding the keyboard; given the focus meanwhile, as a
// click on it would (the window manager keeps it on the window the user last
// typed in).
bool Active(LWindow* w) {
  auto* q = w ? reinterpret_cast<QWidget*>(LQtAsWindow(w->hwndDlg)) : nullptr;
  if (!q || !q->isVisible() || !q->windowHandle() || !q->windowHandle()->isExposed()) return false;
  if (!q->isActiveWindow()) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    const auto id = static_cast<xcb_window_t>(q->winId());
    xcb_configure_window(gInput->c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(gInput->c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
    gInput->Sync();
    return false;
  }
  return true;
}

std::string LogText() {
  char path[260];
  LFile::GetUserDataFolderApp(path);
  LFile::_MakeFilePath(path, path, "recordings.log");
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string gSaveTarget;

MainDialog* gMain = nullptr;

// Closes what is open over the main window, then the program.
void GiveUp() {
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    QTimer::singleShot(200, QCoreApplication::instance(), GiveUp);
    return;
  }
  if (gMain) gMain->CmExit();
}

// Runs action once ready holds; a step that never comes (60 s) is a failure
// naming its line, and the program is closed.
void Await(int line, const std::function<bool()>& ready, const std::function<void()>& action, int tries = 6000) {
  QTimer::singleShot(10, QCoreApplication::instance(), [=] {
    if (ready()) {
      action();
    } else if (tries > 0) {
      Await(line, ready, action, tries - 1);
    } else {
      LWindow* front = LApplication::GetModalWindowCount() > 0
                           ? LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow())
                           : nullptr;
      ADD_FAILURE() << "the step at line " << line << " never came; in front: "
                    << (front ? typeid(*front).name() : "none");
      GiveUp();
    }
  });
}

bool AnswerSave(const LFileBrowseRequest& request, char* path) {
  if (request.kind != kLFileBrowseSave) return false;
  snprintf(path, 260, "%s", gSaveTarget.c_str());
  return true;
}

std::string Column(FindDlg& f, int row, int column) {
  char text[260];
  return f.LVGetColumnString(FindDlg::kIdList, row, column, text);
}

// A window over the recorded rectangle, white for the first 300 ms of each
// second and black between; above every other window, never focused.
class Flasher {
 public:
  explicit Flasher(QRect where) {
    w.setWindowFlags(Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowDoesNotAcceptFocus);
    w.setAutoFillBackground(true);
    w.setGeometry(where);
    Paint(false);
    w.show();
    clock.start();
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const bool white = clock.elapsed() % 1000 < 300;
      if (white != lit) Paint(white);
    });
    timer.start(10);
  }
  bool Exposed() const { return w.windowHandle() && w.windowHandle()->isExposed(); }

 private:
  void Paint(bool white) {
    lit = white;
    QPalette p = w.palette();
    p.setColor(QPalette::Window, white ? Qt::white : Qt::black);
    w.setPalette(p);
    w.raise();
    w.update();
  }
  QWidget w;
  QTimer timer;
  QElapsedTimer clock;
  bool lit = false;
};

// Counts the flashes the player's video control is handed to draw: the
// centre of its newest frame turning bright, looked at every 5 ms.
class FlashCounter {
 public:
  explicit FlashCounter(std::function<LVideoSinkBase*()> control) : control_(std::move(control)) {
    QObject::connect(&timer, &QTimer::timeout, [this] { Look(); });
    timer.start(5);
  }
  void Stop() { timer.stop(); }
  int flashes = 0;
  int looked = 0;  // frames looked at
  int brightest = -1;

 private:
  void Look() {
    auto* c = dynamic_cast<LVideoRenderTemplate*>(control_());
    LVideoRenderFrame* f = c ? c->GetPaintFrame() : nullptr;
    if (!f) return;
    f->lo.Lock();
    const LImageBuffer& b = f->frame.imb;
    const uint8_t* rows = b.GetData();
    bool bright = bright_;
    if (rows && b.imf.pf == PF_B8G8R8A8 && b.imf.iWidth > 0 && b.imf.iHeight > 0) {
      ++looked;
      const uint8_t g = rows[static_cast<size_t>(b.imf.iHeight / 2) * b.imf.nWidthBytes + (b.imf.iWidth / 2) * 4 + 1];
      brightest = std::max<int>(brightest, g);
      bright = g > 128;
    }
    f->lo.Unlock();
    if (bright && !bright_) ++flashes;
    bright_ = bright;
  }
  std::function<LVideoSinkBase*()> control_;
  QTimer timer;
  bool bright_ = false;
};

}  // namespace

TEST(MainDialogFinderX11, RecordFindPlaySeekStepSnapshotRenameSaveAsAndDelete) {
  if (!HoldsProgramBusName()) GTEST_SKIP() << "runs in its own CTest entry";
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
  LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
  LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
  LUserSettingSet<bool>("Settings", "StoppedTone", false);
  LUserSettingSet<bool>("Settings", "RecordTone", false);
  LUserSettingSet<int>("Settings", "SnapshotFormat", 1);
  const std::string home = tavio_test::HomeFolder();
  const std::string snaps = home + "/e2e-snaps", copies = home + "/e2e-copies";
  std::filesystem::create_directories(snaps);
  std::filesystem::create_directories(copies);
  LSettings::SetSnapshotFolderPath(snaps.c_str());
  RegisterCaptureSources();
  const std::string monitor = NullSinkMonitorInputName();
  ASSERT_FALSE(monitor.empty()) << "the test server's null sink has a monitor";
  LSettingSetMoniker("Settings", "SoundMoniker", monitor.c_str());
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
  // A beep of 100 ms each second into the null sink, whose monitor is recorded.
  auto tone = std::make_unique<TonePlayer>(1000.0, 100);
  auto flasher = std::make_unique<Flasher>(QRect(0, 0, 320, 240));
  std::unique_ptr<NullSinkMonitor> heard;
  std::unique_ptr<FlashCounter> seen;
  Input input;
  gInput = &input;
  const LFileBrowseFunction panels = LFileGetBrowseFunction();

  std::string file, renamed, device, duration, snapshot, snapshotNotice, copy;
  int found = -1, soughtTo = -1, steppedTo = -1, soughtFrom = -1, pausedAt = -1, flashes = -1, beeps = -1;
  int looked = 0, brightest = -1;
  unsigned endedAt = 0;
  bool played = false, paused = false, renameShown = false, deleted = false, playerGLSurface = false;
  MainDialog* main = nullptr;
  auto finder = [] { return Front<FindDlg>(); };
  auto player = [] { return Front<TavioVideoPreview>(); };

  // The last steps: delete, then close the finder and the program.
  auto remove = [&] {
    Await(__LINE__, [&] { return Active(finder()) && std::filesystem::exists(copy); }, [&] {
      FindDlg& f = *finder();
      const int row = f.FindRow(renamed.c_str());
      ASSERT_GE(row, 0);
      f.LVSetCurSel(FindDlg::kIdList, row);
      f.EnableControls();
      input.Key(kKeyBackSpace, true);
      // The question, answered by its default button.
      Await(__LINE__, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() && box->isActiveWindow();
      }, [&] {
        input.Key(kKeyReturn);
        Await(__LINE__, [&] { return Active(finder()) && !std::filesystem::exists(renamed); }, [&] {
          deleted = finder()->FindRow(renamed.c_str()) < 0;
          input.Key(kKeyEscape);
          Await(__LINE__, [&] { return !finder() && LApplication::GetModalWindowCount() > 0; }, [&] { main->CmExit(); });
        });
      });
    });
  };

  // Rename by F2 and typing, then Save As by Ctrl+S into another folder.
  auto renameAndSave = [&] {
    Await(__LINE__, [&] { return Active(finder()); }, [&] {
      FindDlg& f = *finder();
      const int row = f.FindRow(file.c_str());
      ASSERT_GE(row, 0);
      f.LVSetCurSel(FindDlg::kIdList, row);
      f.EnableControls();
      input.Key(kKeyF2);
      Await(__LINE__, [] { return Active(Front<LTextEditDlg>()); }, [&] {
        renameShown = true;
        // The old name is selected: typing replaces it.
        input.Type("renamed2");
        input.Key(kKeyReturn);
        renamed = std::filesystem::path(file).replace_filename("renamed2.mp4").string();
        Await(__LINE__, [&] { return Active(finder()) && std::filesystem::exists(renamed); }, [&] {
          FindDlg& g = *finder();
          const int at = g.FindRow(renamed.c_str());
          ASSERT_GE(at, 0);
          g.LVSetCurSel(FindDlg::kIdList, at);
          g.EnableControls();
          copy = copies + "/saved.mp4";
          gSaveTarget = copy;
          LFileSetBrowseFunction(AnswerSave);
          input.Key(kKeyS, true);
          remove();
        });
      });
    });
  };

  // In the player: played to the end (flashes and beeps counted), a click on
  // the timeline, Space to play and again to pause, a step, F8, then Escape
  // back to the finder.
  auto play = [&] {
    Await(__LINE__, [&] { return Active(player()) && player()->player && player()->player->iLastShown.load() >= 0; }, [&] {
      played = true;
      playerGLSurface = LQtAsWindow(player()->hwndDlg)->glPlaceholder != nullptr;
      Await(__LINE__, [&] { return player() && !player()->player->bPlaying; }, [&] {
        endedAt = LGetTickCountMS();
        // What the sound server still holds is heard out.
        Await(__LINE__, [&] { return LGetTickCountMS() - endedAt > 1000; }, [&] {
          seen->Stop();
          flashes = seen->flashes;
          looked = seen->looked;
          brightest = seen->brightest;
          heard->Finish();
          beeps = static_cast<int>(heard->BeepStarts().size());
          TavioVideoPreview& w = *player();
          soughtFrom = w.timeline.GetPosition();
          auto* line = reinterpret_cast<QWidget*>(LQtAsControl(w.timeline.hControl));
          ASSERT_NE(line, nullptr);
          const int target = w.iLength / 2;
          input.Click(line->mapToGlobal(QPoint(w.timeline.GetPixelFromPosition(target), 5)));
          Await(__LINE__, [&, target] {
            return player() && std::abs(player()->timeline.GetPosition() - target) <= 200 && !player()->bStepped;
          }, [&] {
            soughtTo = player()->timeline.GetPosition();
            input.Key(kKeySpace);
            Await(__LINE__, [&] { return player() && player()->player->bPlaying; }, [&] {
              input.Key(kKeySpace);
              Await(__LINE__, [&] { return player() && !player()->player->bPlaying; }, [&] {
                pausedAt = player()->timeline.GetPosition();
                paused = pausedAt < player()->iLength;
                input.Key(kKeyRight);
                Await(__LINE__, [&] { return player() && player()->timeline.GetPosition() != pausedAt && !player()->bStepped; },
                      [&] {
                        steppedTo = player()->timeline.GetPosition();
                        player()->iLastSnapshotResult = 0;
                        input.Key(kKeyF8);
                        Await(__LINE__, [&] { return player() && player()->iLastSnapshotResult != 0; }, [&] {
                          if (player()->iLastSnapshotResult == 1) snapshot = player()->szSnapshotPath;
                          snapshotNotice = main->LastBubble().caption;
                          input.Key(kKeyEscape);
                          renameAndSave();
                        });
                      });
              });
            });
          });
        });
      });
    });
  };

  Await(__LINE__, [&] { return MainDialogStarted() && flasher->Exposed() && tone->playing; }, [&] {
    main = gMain = RunningMainDialog();
    Click(main, kIdRecord);
    file = main->szFileName;
    Await(__LINE__, [&] { return main->iRecordTimeMs >= 3000 || !main->IsRecordingOrPaused(); }, [&] {
      Click(main, kIdStop);
      flasher.reset();
      tone.reset();
      // Ctrl+L opens the finder.
      Await(__LINE__, [&] { return main->iGuiState == kGuiIdle && Active(main); }, [&] {
        input.Key(kKeyL, true);
        Await(__LINE__, [&] { return Active(finder()) && finder()->FindRow(file.c_str()) >= 0; }, [&] {
          FindDlg& f = *finder();
          found = f.FindRow(file.c_str());
          device = Column(f, found, 4);
          duration = Column(f, found, 5);
          f.LVSetCurSel(FindDlg::kIdList, found);
          f.EnableControls();
          // From here the null sink plays only what the player plays.
          heard = std::make_unique<NullSinkMonitor>();
          seen = std::make_unique<FlashCounter>(
              [&]() -> LVideoSinkBase* {
                if (!player() || !player()->player) return nullptr;
                // Made on the main thread: the player's own sink; else through the handler.
                LVideoSoundPlayer& p = *player()->player;
                return p.bHasControlSink ? p.controlSink.Get() : p.sink.Get();
              });
          input.Key(kKeySpace);
          play();
        });
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  LFileSetBrowseFunction(panels);

  EXPECT_GE(found, 0) << file;
  EXPECT_EQ(device, "Screen");
  EXPECT_EQ(duration.size(), 12u) << duration;  // "00:00:03:xxx"
  EXPECT_EQ(duration.rfind("00:00:0", 0), 0u) << duration;
  EXPECT_TRUE(played);
  // Where GL works, the player's window was GL-capable before it was shown.
  bool rectangle = false, npot = false;
  EXPECT_EQ(playerGLSurface, LQtGLProbe(rectangle, npot));
  EXPECT_TRUE(paused);
  // About three seconds with a flash and a beep each second: each flash shown
  // came with its beep heard.
  EXPECT_GE(flashes, 2) << looked << " looks, brightest " << brightest;
  EXPECT_GE(beeps, 2);
  EXPECT_LE(std::abs(flashes - beeps), 1) << flashes << " flashes, " << beeps << " beeps";
  // The click moved the position to about the middle, Space played and paused,
  // and the step went on from there.
  EXPECT_GE(soughtTo, 0);
  EXPECT_NE(soughtTo, soughtFrom);
  EXPECT_GE(pausedAt, soughtTo);
  EXPECT_GT(steppedTo, pausedAt);
  // F8: a PNG in the snapshot folder and the notice.
  ASSERT_FALSE(snapshot.empty());
  EXPECT_EQ(std::filesystem::path(snapshot).extension(), ".png");
  EXPECT_EQ(std::filesystem::path(snapshot).parent_path(), snaps);
  EXPECT_GT(std::filesystem::file_size(snapshot), 0u);
  EXPECT_EQ(snapshotNotice, "Snapshot Taken");
  // Renamed, saved elsewhere, deleted: the copy stays, the file and its log entry are gone.
  EXPECT_TRUE(renameShown);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(renamed));
  EXPECT_TRUE(deleted);
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_GT(std::filesystem::file_size(copy), 0u);
  const std::string log = LogText();
  EXPECT_EQ(log.find(file), std::string::npos) << log;
  EXPECT_EQ(log.find("renamed2"), std::string::npos) << log;
  std::filesystem::remove_all(snaps);
  std::filesystem::remove_all(copies);
}
