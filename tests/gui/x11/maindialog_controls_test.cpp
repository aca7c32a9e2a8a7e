// The main window driven through XTest while it records the screen: the strip's
// format list and option buttons are off, the dialogs that would end the
// recording ask first and "Cancel" keeps it, and after Stop the file read back
// with the program's reader is as long as the recording and its log entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

// The program's headers before Qt's: Qt defines "slots" as a word.
#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "encode/videofile.h"
#include "tests/common/maindialog_x11.h"
#include "tests/common/xtest_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "gui/qt/qtlayer_p.h"

namespace gui_x11_maindialog_controls_test {

using namespace tavio_test;

namespace {

constexpr int kFps = 15;

// Ten milliseconds of the event loop.
void Wait10ms() {
  QEventLoop loop;
  QTimer::singleShot(10, &loop, &QEventLoop::quit);
  loop.exec();
}

// The pointer and its left button, through XTest: each event goes out once
// the program has received the one before.
class Pointer {
 public:
  // A press and a release in the middle of the widget.
  void Click(QWidget* w) {
    input.Move(QtXTestInput::Middle(w));
    Settle();
    input.Press();
    Settle();
    input.Release();
  }

 private:
  QtXTestInput input;
};

// Answers each question with "Cancel" and keeps its text.
class Canceller {
 public:
  Canceller() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* box = qobject_cast<QMessageBox*>(modal);
      // While armed, any other window that comes up was not to open: noted and closed.
      MainDialog* main = RunningMainDialog();
      if (closeOthers && modal && !box && modal->isVisible() && modal->isWindow() && (!main || modal != WindowOf(main))) {
        texts.push_back("window: " + modal->windowTitle().toStdString());
        modal->close();
        return;
      }
      if (!box || !box->isVisible() || box == handled) return;
      handled = box;
      texts.push_back(box->text().toStdString() + "|" + box->informativeText().toStdString());
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("Cancel")) return b->click();
      if (!box->buttons().isEmpty()) box->buttons().front()->click();
    });
    timer.start(20);
  }
  std::vector<std::string> texts;
  QMessageBox* handled = nullptr;
  bool closeOthers = false;
  QTimer timer;
};

// A quiet screen recording of a small rectangle into a folder of the test.
class ScreenRun {
 public:
  ScreenRun() {
    char pattern[] = "/tmp/tavio_controls_XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    LSettings::SetVideoFolderPath(dir.c_str());
    LUserSettingSet<int>("Settings", "Thanks", 1);
    LUserSettingSet<int>("Settings", "FirstRun", 2);
    LUserSettingSet<bool>("Hotkey", "Enabled", false);
    LUserSettingSet<bool>("Settings", "PromptForName", false);
    LUserSettingSet<int>("Settings", "CaptureMode", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
    LUserSettingSet<int>("Settings", "ScreenCaptureFPS", kFps);
    LUserSettingSet<bool>("Settings", "FollowCursor", false);
    LUserSettingSet<int>("Settings", "Zoom", 100);
    LUserSettingSet<bool>("Settings", "MinimizeOnScreenCapture", false);
    LUserSettingSet<bool>("Settings", "WarnMinimizingTavio", false);
    LUserSettingSet<bool>("Settings", "WarnGameCapture", false);
    LUserSettingSet<bool>("Settings", "WarnHighResolution1", false);
    LUserSettingSet<bool>("Settings", "WarnHighResolution2", false);
    LUserSettingSet<bool>("Settings", "WarnShortMovie", true);
    LUserSettingSet<bool>("Settings", "StoppedTone", false);
    LUserSettingSet<bool>("Settings", "RecordTone", false);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", false);
    LUserSettingSet<bool>("Settings", "CaptureSound", false);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", false);
    LUserSettingSet<bool>("Settings", "LaunchPlayWhenStop", false);
    LUserSettingSet<int>("Settings", "VideoRenderer", 0);
    LUserSettingSetString("Settings", "IPcamURL", "");
    LSettings::SetTargetHWND(nullptr);
    LSettings::SetVideoFormat(".mp4");
    LUserSettingSetString("Settings", "FileNameFormat", "Controls %autonumber%");
    LUserSettingSet<int>("Settings", "AutoNumber", 1);
    LUserSettingSet<int>("Settings", "ScreenSelectionWidth", 320);
    LUserSettingSet<int>("Settings", "ScreenSelectionHeight", 240);
    LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 320, 240});
    StartAsTheProgramDoes();
  }
  ~ScreenRun() {
    LMainWindowSetInstanceHooks(nullptr);
    const std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string dir;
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

// The "Duration" (h:mm:ss:mmm) of the last entry naming the file, in ms; -1 when none.
long long LoggedMs(const std::string& log, const std::string& file) {
  const size_t at = log.rfind("<FileName>" + file + "</FileName>");
  if (at == std::string::npos) return -1;
  const size_t d = log.find("<Duration>", at);
  if (d == std::string::npos) return -1;
  int h = 0, m = 0, s = 0, ms = 0;
  if (sscanf(log.c_str() + d + 10, "%d:%d:%d:%d", &h, &m, &s, &ms) != 4) return -1;
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The strip's controls that a running recording turns off.
const struct {
  int id;
  const char* name;
} kStrip[] = {{kOutIdFormat, "format"},   {kOutIdEncoder, "encoder"},     {kOutIdVideo, "video"},
              {kOutIdRect, "rectangle"}, {kOutIdFullScreen, "display"}, {kOutIdWindow, "window"}};

QWidget* OutputControl(MainDialog* d, int id) { return LQtAsControl(d->outputPanel.FindControlHandle(id)); }

QToolButton* ToolButton(MainDialog* d, const char* text) {
  for (QToolButton* b : WindowOf(d)->findChildren<QToolButton*>())
    if (b->text() == QString::fromUtf8(text)) return b;
  return nullptr;
}

std::string FormatShown(MainDialog* d) {
  char text[260] = "";
  d->outputPanel.PDLGetText(kOutIdFormat, text);
  return text;
}

std::string LabelShown(MainDialog* d) {
  char text[260] = "";
  d->outputPanel.GetText(kOutIdLabel, text, sizeof text);
  return text;
}

}  // namespace

TEST(MainDialogControlsX11, WhileRecordingTheStripIsOffTheDialogsAskAndTheFileHoldsItAll) {
  ScreenRun run;
  Pointer pointer;
  Canceller user;
  bool recorded = false, stillRecording = false, stopped = false;
  std::vector<std::string> offWhileRecording, onAfterStop;
  int modalsWhileRecording = -1, modalsBefore = -1;
  std::string label, labelAfter, formatWhileRecording, file;
  WhenReady("the main window shown and started", MainDialogStarted, [&] {
    MainDialog* d = RunningMainDialog();
    SettleFrame(d);
    label = LabelShown(d);
    modalsBefore = LApplication::GetModalWindowCount();
    pointer.Click(LQtAsControl(d->FindControlHandle(kIdRecord)));
    WhenReady("the recording started by the click, 1 s in",
              [d] { return d->IsRecording() && d->iRecordTimeMs >= 1000; }, [&, d] {
      recorded = d->IsRecording();
      file = d->szFileName;
      user.closeOthers = true;
      for (const auto& c : kStrip) {
        QWidget* w = OutputControl(d, c.id);
        if (w && !w->isEnabled()) offWhileRecording.push_back(c.name);
        // A click on it opens nothing and changes nothing.
        if (w && w->isVisible()) pointer.Click(w);
        Settle();
      }
      formatWhileRecording = FormatShown(d);
      // The dialogs that end a recording ask first; "Cancel" keeps it.
      for (const char* tool : {"Preferences", "Recordings", "Device"}) {
        QToolButton* b = ToolButton(d, tool);
        if (!b) {
          ADD_FAILURE() << "no tool button " << tool;
          continue;
        }
        // Each asks once; the next click waits for that question's answer and
        // for the main window to be the active one again.
        const Deadline back;
        while (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) ||
               QApplication::activeWindow() != WindowOf(d)) {
          if (back.Expired()) {
            ADD_FAILURE() << "the main window active again, no question shown, before " << tool << ": not within "
                          << back.Ms() << " ms";
            break;
          }
          Wait10ms();
        }
        const size_t asked = user.texts.size();
        pointer.Click(b);
        const Deadline answered;
        while (user.texts.size() == asked || QApplication::activeModalWidget() == user.handled) {
          if (answered.Expired()) break;
          Wait10ms();
        }
        Settle();
        if (user.texts.size() == asked)
          ADD_FAILURE() << tool << " asked nothing within " << answered.Ms() << " ms, state " << d->iGuiState;
      }
      Settle();
      modalsWhileRecording = LApplication::GetModalWindowCount();
      user.closeOthers = false;
      stillRecording = d->IsRecording() && d->recorder.IsRecording();
      WhenReady("3 s recorded, or the end of the recording",
                [d] { return d->iRecordTimeMs >= 3000 || !d->IsRecordingOrPaused(); }, [&, d] {
        pointer.Click(LQtAsControl(d->FindControlHandle(kIdStop)));
        WhenReady("the main window idle after Stop", [d] { return d->iGuiState == kGuiIdle && !d->bStopping; }, [&, d] {
          stopped = true;
          for (const auto& c : kStrip)
            if (QWidget* w = OutputControl(d, c.id); w && w->isEnabled()) onAfterStop.push_back(c.name);
          labelAfter = LabelShown(d);
          d->CmExit();
        });
      });
    });
  });
  EXPECT_EQ(MainDialog::RunApplication(nullptr), 0);
  EXPECT_EQ(label, "Record Screen as:");
  EXPECT_EQ(labelAfter, "Record Screen as:");
  EXPECT_TRUE(recorded);
  EXPECT_TRUE(stillRecording);
  EXPECT_TRUE(stopped);
  const std::vector<std::string> all = {"format", "encoder", "video", "rectangle", "display", "window"};
  EXPECT_EQ(offWhileRecording, all);
  EXPECT_EQ(onAfterStop, all);
  EXPECT_EQ(formatWhileRecording, ".mp4");
  EXPECT_EQ(modalsWhileRecording, modalsBefore);
  std::string seen;
  for (const std::string& t : user.texts) seen += t + "\n";
  ASSERT_EQ(user.texts.size(), 3u) << seen;
  EXPECT_NE(user.texts[0].find("change settings?"), std::string::npos) << user.texts[0];
  EXPECT_NE(user.texts[1].find("view recordings?"), std::string::npos) << user.texts[1];
  EXPECT_NE(user.texts[2].find("switch to web camera capture mode?"), std::string::npos) << user.texts[2];
  char stored[260] = "";
  LSettings::GetVideoFormat(stored);
  EXPECT_STREQ(stored, ".mp4");

  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.substr(file.size() - 4), ".mp4");
  LProcessInterfaceVoid none;
  LVideoSource video;
  LSoundSource sound;
  unsigned long long durationMs = 0;
  LVideoFile::OpenFFMPEGSource(none, file.c_str(), video, sound, durationMs);
  ASSERT_FALSE(video->Error()) << file;
  EXPECT_EQ(video->vf.iWidth, 320);
  EXPECT_EQ(video->vf.iHeight, 240);
  // The whole recording: at least the three seconds waited for, and the log
  // entry, the one made by Stop, within a frame of the file. (The window's own
  // time counts the preview's again once it is back after the stop.)
  EXPECT_GE(durationMs, 3000u - 1000u / kFps);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "<FileName>" + file + "</FileName>"), 1) << log;
  const long long logged = LoggedMs(log, file);
  EXPECT_GE(logged, 3000);
  EXPECT_LE(std::llabs(logged - static_cast<long long>(durationMs)), 1000 / kFps + 1)
      << "log " << logged << " file " << durationMs;
}

}  // namespace gui_x11_maindialog_controls_test
