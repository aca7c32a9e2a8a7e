// The main window's stop path, its recordings log, mirror copy and program
// run, and the recorder's notifications and timers, with the capture threads
// replaced by the recorder double.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "base/gen/thread.h"
#include "tests/common/alert_answer.h"
#include "tests/common/main_dialog_on_a_window.h"

namespace app_controls_recordstop_test {

using namespace tavio_test;

namespace {

std::string LogPath() { return UserDataFile("recordings.log"); }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The main window with the commands it sends to itself recorded.
class Window : public MainDialog {
 public:
  void Command(int id, int x) override {
    commands.push_back(id);
    MainDialog::Command(id, x);
  }
  std::vector<int> commands;
};

class RecordStop : public MainDialogOnAWindow<Window> {
 protected:
  // A recording of the double into a file that exists, as the start leaves it.
  void Record(const std::string& name, int ms) {
    file = home + "/" + name;
    WriteFile(file, "movie");
    snprintf(w.szFileName, sizeof w.szFileName, "%s", file.c_str());
    LVideoCaptureDevice screen;
    LSoundCaptureDevice none;
    w.recorder.SetDevices(screen, none);
    w.iSessionId = w.sessions.CreateNewSession("Screen");
    w.recorder.StartCapture(false, w.iSessionId, 0);
    w.iGuiState = kGuiRecording;
    w.DenySleepOnce();
    w.iRecordTimeMs = ms;
    w.bRecordTimeLive = true;
    ASSERT_TRUE(w.recorder.IsActive());
  }

  std::string file;
};

}  // namespace

// ---- the recordings log

TEST_F(RecordStop, LogEntryIsWrittenByteForByteWithItsFourEntities) {
  const std::string path = home + "/a & b <c> \"d\" 'e'.mp4";
  ASSERT_TRUE(w.SaveRecordingTime(path.c_str(), 5000, "Cam <1> & \"2\""));
  // The file does not exist: its time is empty and its element has no line end.
  EXPECT_EQ(ReadFile(LogPath()), "<Recording><FileName>" + home +
                                 "/a &amp; b &lt;c&gt; &quot;d&quot; 'e'.mp4</FileName>\n"
                                 "<FileTime/><Device>Cam &lt;1&gt; &amp; &quot;2&quot;</Device>\n"
                                 "<Duration>00:00:05:000</Duration>\n"
                                 "</Recording>\n");

  // A second entry is appended after the first; an existing file has its time.
  WriteFile(home + "/b.mp4", "x");
  ASSERT_TRUE(w.SaveRecordingTime((home + "/b.mp4").c_str(), 1, "Screen"));
  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(Count(log, "<Recording>"), 2);
  const size_t second = log.find("</Recording>\n<Recording><FileName>");
  ASSERT_NE(second, std::string::npos) << log;
  const std::string entry = log.substr(second + strlen("</Recording>\n"));
  const std::string head = "<Recording><FileName>" + home + "/b.mp4</FileName>\n<FileTime>";
  ASSERT_EQ(entry.substr(0, head.size()), head) << entry;
  // "yyyy-mm-dd hh:mm:ss"
  const std::string time = entry.substr(head.size(), 19);
  EXPECT_EQ(time.size(), 19u);
  for (size_t i = 0; i < time.size(); ++i) {
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0') {
      EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    } else {
      EXPECT_EQ(time[i], want) << time;
    }
  }
  EXPECT_EQ(entry.substr(head.size() + 19),
            "</FileTime>\n<Device>Screen</Device>\n<Duration>00:00:00:001</Duration>\n</Recording>\n");
}

TEST_F(RecordStop, DurationsAsLoggedAndWhatIsNotLogged) {
  struct Case {
    int ms;
    bool timeLapse;
    double exposure, fps;
    const char* logged;  // null: nothing written
  } const cases[] = {
      {5000, false, 0, 30, "00:00:05:000"},
      {3723004, false, 0, 30, "01:02:03:004"},
      {360000000, false, 0, 30, "100:00:00:000"},
      {60000, true, 1.0, 30, "00:00:02:000"},
      {60000, true, 2.0, 15, "00:00:02:000"},
      // Without a rate to divide by, the time as recorded.
      {60000, true, 0.0, 30, "00:01:00:000"},
      {60000, true, -1.0, 30, "00:01:00:000"},
      {60000, true, 1.0, 0, "00:01:00:000"},
      {0, false, 0, 30, nullptr},
      {-5, false, 0, 30, nullptr},
  };
  for (const Case& c : cases) {
    unlink(LogPath().c_str());
    LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(0);
    record.bTimeLapse = c.timeLapse;
    record.dExposurerate = c.exposure;
    LSettings::SetOutputSettings(0, record);
    w.dCaptureFps = c.fps;
    const bool written = w.SaveRecordingTime("/nowhere/x.mp4", c.ms, "Screen");
    EXPECT_EQ(written, c.logged != nullptr) << c.ms;
    if (c.logged) {
      EXPECT_NE(ReadFile(LogPath()).find(std::string("<Duration>") + c.logged + "</Duration>\n"), std::string::npos)
          << c.ms << " " << c.exposure << " " << c.fps;
    } else {
      EXPECT_FALSE(LFile::TestFileExists(LogPath().c_str())) << c.ms;
    }
  }
  // No file name or no device: nothing.
  EXPECT_FALSE(w.SaveRecordingTime("", 5000, "Screen"));
  EXPECT_FALSE(w.SaveRecordingTime("/nowhere/x.mp4", 5000, ""));
  EXPECT_FALSE(LFile::TestFileExists(LogPath().c_str()));
}

// ---- the stop path

TEST_F(RecordStop, StopEndsTheRecorderReleasesDisplaySleepAndLogsOnceEvenAfterTheWindowsEnd) {
  Record("one.mp4", 5000);
  const uint32_t session = w.iSessionId;
  w.CmRecordStop(false);
  // The preview may run again, in a session of its own.
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_EQ(w.iGuiState, kGuiIdle);
  EXPECT_NE(w.iSessionId, session);
  EXPECT_FALSE(w.bDisplaySleepDenied);
  EXPECT_FALSE(w.bStopping);
  EXPECT_EQ(w.iIconState, kIconNormal);
  EXPECT_STREQ(w.szSourceName, "Screen");
  EXPECT_EQ(Count(ReadFile(LogPath()), "<Recording>"), 1);
  // A second stop with nothing running changes nothing.
  EXPECT_FALSE(w.StopRecording());
  w.DestroyDialog();
  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(Count(log, "<Recording>"), 1) << log;
  EXPECT_NE(log.find("/one.mp4</FileName>"), std::string::npos);
}

// Whatever restarts the preview (video options, the watermark's stop) while a
// recording is open ends it as Stop does: idle, logged once, display sleep back.
TEST_F(RecordStop, APreviewRestartOrAPanelsStopDuringARecordingEndsItAsStopDoes) {
  struct Case {
    const char* name;
    std::function<void(Window&)> act;
  } const cases[] = {
      {"restart.mp4", [](Window& x) { x.StartPreview(); }},
      {"panel.mp4", [](Window& x) { x.EvInterWinMessage(24, 0, 0); }},
  };
  for (const Case& c : cases) {
    const int before = Count(ReadFile(LogPath()), "<Recording>");
    Record(c.name, 4000);
    c.act(w);
    EXPECT_EQ(w.iGuiState, kGuiIdle) << c.name;
    EXPECT_FALSE(w.recorder.bRecording) << c.name;
    EXPECT_FALSE(w.bDisplaySleepDenied) << c.name;
    const std::string log = ReadFile(LogPath());
    EXPECT_EQ(Count(log, "<Recording>"), before + 1) << c.name;
    EXPECT_NE(log.find(std::string("/") + c.name + "</FileName>"), std::string::npos) << c.name;
    w.recorder.Stop();
    PumpEvents();
  }
}

TEST_F(RecordStop, ARecordingEndedByAWriteFailureIsLoggedOnceAtTheWindowsEnd) {
  Record("failed.mp4", 2000);
  AlertAnswer alerts;
  alerts.Next("OK");
  w.EvQueuedNotifyData(LVRN_WRITE_FAILED, nullptr, w.iSessionId);
  PumpEvents();
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_FALSE(w.bDisplaySleepDenied);
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_EQ(alerts.seen[0], "Tavio|Unable to start recording.\nPlease check your encoder options.");
  EXPECT_FALSE(LFile::TestFileExists(LogPath().c_str()));
  w.DestroyDialog();
  EXPECT_EQ(Count(ReadFile(LogPath()), "<Recording>"), 1);
}

// A capture that ended before the current one started (the recording's, once
// the preview is back) reports its sink's failure late: no alert, nothing stops.
TEST_F(RecordStop, ASinkFailureOfAnOlderCaptureIsDropped) {
  for (int note : {LVRN_SINK_ERROR, LVRN_WRITE_FAILED}) {
    SCOPED_TRACE(note);
    Record("late.mp4", 1000);
    // Any alert is answered from its own loop and kept.
    std::vector<std::string> shown;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&shown] {
      if (QMessageBox* box = tavio_test::ShownAlert()) {
        shown.push_back(box->text().toStdString());
        box->buttons().front()->click();
      }
    });
    answer.start();
    w.EvQueuedNotifyData(note, nullptr, w.iSessionId + 1);
    answer.stop();
    EXPECT_TRUE(w.recorder.IsActive());
    EXPECT_EQ(w.iGuiState, kGuiRecording);
    EXPECT_TRUE(shown.empty()) << shown.front();
    w.recorder.Stop();
    PumpEvents();
  }
}

TEST_F(RecordStop, MirrorCopiesNumbersATakenNameAndSkipsTheFileItself) {
  const std::string mirror = home + "/mirror";
  mkdir(mirror.c_str(), 0700);
  WriteFile(home + "/rec.mp4", "recorded bytes");
  LUserSettingSetString("Settings", "SendFolderDir", mirror.c_str());
  ASSERT_TRUE(w.MirrorFile((home + "/rec.mp4").c_str()));
  EXPECT_EQ(ReadFile(mirror + "/rec.mp4"), "recorded bytes");

  // A file of that name is there: a new name, the old file kept.
  WriteFile(home + "/rec.mp4", "second");
  ASSERT_TRUE(w.MirrorFile((home + "/rec.mp4").c_str()));
  EXPECT_EQ(ReadFile(mirror + "/rec.mp4"), "recorded bytes");
  EXPECT_EQ(ReadFile(mirror + "/rec 2.mp4"), "second");

  // The mirror folder is the recording's own: nothing copied, nothing asked.
  LUserSettingSetString("Settings", "SendFolderDir", home.c_str());
  ASSERT_TRUE(w.MirrorFile((home + "/rec.mp4").c_str()));
  EXPECT_FALSE(LFile::TestFileExists((home + "/rec 2.mp4").c_str()));
  EXPECT_EQ(ReadFile(home + "/rec.mp4"), "second");
}

TEST_F(RecordStop, MirrorFolderThatCannotBeWrittenAsksAndMayTurnTheMirrorOff) {
  WriteFile(home + "/rec.mp4", "x");
  LUserSettingSet<bool>("Settings", "SendFolder", true);
  struct Case {
    const char* button;
    bool stillOn;
  } const cases[] = {{"No", true}, {"Disable mirror recording", false}};
  for (const Case& c : cases) {
    LUserSettingSetString("Settings", "SendFolderDir", (home + "/missing").c_str());
    AlertAnswer alerts;
    alerts.Next(c.button);
    EXPECT_FALSE(w.MirrorFile((home + "/rec.mp4").c_str()));
    PumpEvents();
    ASSERT_EQ(alerts.seen.size(), 1u);
    // The alert shows CR LF as one line end.
    EXPECT_EQ(alerts.seen[0], "Mirror Recording Error|Failed to copy the recording to the folder:\n\n" + home +
                                  "/missing\n\nWould you like to disable this feature?");
    EXPECT_EQ(LUserSettingGet<bool>("Settings", "SendFolder", true), c.stillOn) << c.button;
  }
}

TEST_F(RecordStop, SendRunGivesAPathWithSpacesAsOneArgumentAndAFailedStartIsReported) {
  const std::string script = home + "/receiver.sh";
  const std::string out = home + "/args.txt";
  WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" + out + ".part'; done\nmv '" + out +
                    ".part' '" + out + "'\n");
  chmod(script.c_str(), 0700);
  LUserSettingSetString("Settings", "SendRunExe", (script + " --open %file% last").c_str());
  const std::string recording = home + "/my rec; $(x) & y.mp4";
  EXPECT_TRUE(LRunExternalApplicationWithFilePathParameter(w.hwndDlg, recording.c_str()));
  const Deadline written;
  while (!LFile::TestFileExists(out.c_str()) && !written.Expired()) Sleep(10);
  ASSERT_TRUE(LFile::TestFileExists(out.c_str())) << "the program run wrote no arguments within " << written.Ms()
                                                  << " ms";
  EXPECT_EQ(ReadFile(out), "[--open][" + recording + "][last]");

  struct Case {
    const char* command;
  } const failures[] = {{"/no/such/program %file%"}, {""}};
  for (const Case& c : failures) {
    LUserSettingSetString("Settings", "SendRunExe", c.command);
    AlertAnswer alerts;
    alerts.Next("OK");
    EXPECT_FALSE(LRunExternalApplicationWithFilePathParameter(w.hwndDlg, recording.c_str()));
    PumpEvents();
    ASSERT_EQ(alerts.seen.size(), 1u) << c.command;
    EXPECT_EQ(alerts.seen[0],
              std::string("Tavio|Unable to start the program chosen to receive recordings:\n\n") + c.command);
  }
}

// ---- notifications and timers

TEST_F(RecordStop, MaximumTimeStopsTheRecording) {
  LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 60000);
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
  Record("long.mp4", 59000);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 59960);
  EXPECT_TRUE(w.recorder.IsActive());
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 60480);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_EQ(w.iGuiState, kGuiIdle);
  EXPECT_EQ(w.commands, std::vector<int>{kIdStop});
  EXPECT_FALSE(w.bMaxTimeArmed);
  EXPECT_TRUE(w.bOpenFinderOnStop);
  // Rounded down to whole seconds.
  EXPECT_NE(ReadFile(LogPath()).find("<Duration>00:01:00:000</Duration>"), std::string::npos);
  w.EvTimer(kTimerMaxTimeArm);
  EXPECT_TRUE(w.bMaxTimeArmed);
}

// Frames written while the main thread was busy leave their times queued:
// each one handled shows the recorder's clock as it is then, and the limit
// is held against that clock.
TEST_F(RecordStop, TimesHandledLateShowTheRecordersClock) {
  LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 60000);
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
  Record("late.mp4", 30000);
  LCaptureThreadBase* thread = w.recorder.pThread.get();
  ASSERT_NE(thread, nullptr);
  for (int32_t ms = 30040; ms <= 45000; ms += 40) thread->PostRecordTime(ms);
  // The oldest, handled first, already shows the newest.
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 30040);
  EXPECT_EQ(w.iRecordTimeMs, 45000);
  EXPECT_EQ(w.capturePanel.iRecordTimeMs, 45000);
  PumpEvents(20);
  EXPECT_EQ(w.iRecordTimeMs, 45000);
  EXPECT_EQ(w.capturePanel.iRecordTimeMs, 45000);
  EXPECT_TRUE(w.recorder.bRecording);
  // The clock passed the limit: an older time still queued stops the recording.
  thread->PostRecordTime(60480);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 45040);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_EQ(w.commands, std::vector<int>{kIdStop});
  EXPECT_NE(ReadFile(LogPath()).find("<Duration>00:01:00:000</Duration>"), std::string::npos);
}

// While the window cannot be seen the recorder posts only the times it must
// see: the next whole second, or the first past the limit, whichever comes
// first. Shown again, it gets every time, and shows the recorder's clock.
TEST_F(RecordStop, WhileTheWindowIsUnseenOnlyTheDueTimesArePosted) {
  LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 60000);
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
  Record("unseen.mp4", 30000);
  LCaptureThreadBase* thread = w.recorder.pThread.get();
  ASSERT_NE(thread, nullptr);
  auto handle = [&](int32_t ms) {
    thread->iRecordTimeMs = ms;
    w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, static_cast<size_t>(ms));
    return thread->iRecordTimePostFromMs.load();
  };
  EXPECT_EQ(handle(30040), 0) << "seen: every time";
  w.EvHide();
  struct Case {
    int32_t ms;
    int scheduledRemainingMs;  // 0: not a scheduled run
    int32_t due;
  };
  const Case cases[] = {
      {30040, 0, 31000},
      {30999, 0, 31000},
      {31000, 0, 32000},
      {59500, 0, 60000},
      {60000, 0, 60001},
      {45040, 45200, 45201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    w.bScheduledRun = c.scheduledRemainingMs > 0;
    w.iScheduledRemainingMs = c.scheduledRemainingMs;
    EXPECT_EQ(handle(c.ms), c.due);
    EXPECT_TRUE(w.recorder.bRecording);
  }
  w.bScheduledRun = false;
  // The label waits while unseen, and shows the recorder's time once shown.
  thread->iRecordTimeMs = 60520;
  w.EvShow();
  EXPECT_EQ(thread->iRecordTimePostFromMs.load(), 0);
  EXPECT_EQ(w.iRecordTimeMs, 60520);
  EXPECT_EQ(w.capturePanel.iRecordTimeMs, 60520);
  // Past the limit, the due time stops the recording as each time did.
  w.EvHide();
  EXPECT_EQ(handle(59960), 60000);
  EXPECT_EQ(handle(60000), 60001);
  EXPECT_TRUE(w.recorder.bRecording);
  thread->iRecordTimeMs = 60001;
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 60001);
  EXPECT_FALSE(w.recorder.bRecording);
  EXPECT_EQ(w.commands, std::vector<int>{kIdStop});
}

TEST_F(RecordStop, MaximumTimeWithoutStopRestartsUnaskedAndQuietly) {
  LUserSettingSet<int>("Settings", "MaxTimeMilliSeconds", 60000);
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", false);
  LUserSettingSet<bool>("Settings", "LaunchPlayWhenStop", true);
  LSettings::SetVideoFolderPath(home.c_str());
  LUserSettingSet<bool>("Settings", "PromptForName", false);
  LUserSettingSetString("Settings", "FileNameFormat", "Clip %autonumber%");
  Record("first.mp4", 59000);
  const uint32_t firstSession = w.iSessionId;
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 61000);
  PumpEvents();
  EXPECT_EQ(ShownAlert(), nullptr);
  // A new file is being recorded in a new session.
  EXPECT_TRUE(w.recorder.IsActive());
  EXPECT_EQ(w.iGuiState, kGuiRecording);
  EXPECT_NE(w.iSessionId, firstSession);
  EXPECT_NE(std::string(w.szFileName), file);
  EXPECT_NE(std::string(w.szFileName).find("/Clip "), std::string::npos) << w.szFileName;
  EXPECT_EQ(w.commands, std::vector<int>{kIdStop});
  EXPECT_TRUE(w.bQuietRestart);
  EXPECT_FALSE(w.bOpenFinderOnStop);
  EXPECT_FALSE(w.bMaxTimeArmed);
  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(Count(log, "<Recording>"), 1);
  EXPECT_NE(log.find("/first.mp4</FileName>"), std::string::npos);
  // While disarmed, a later time does not stop again.
  w.iGuiState = kGuiRecording;
  w.EvQueuedNotifyData(LVRN_CAPTURE_STARTED, nullptr, w.iSessionId);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 62000);
  EXPECT_EQ(w.commands.size(), 1u);
}

// The preview's thread counts its own time; what it posted before the
// recording's thread started is not the recording's length.
TEST_F(RecordStop, TimesBeforeTheRecordingsStartAreNotItsLength) {
  LSettings::SetVideoFolderPath(home.c_str());
  LUserSettingSet<bool>("Settings", "PromptForName", false);
  w.iRecordTimeMs = 7000;
  ASSERT_TRUE(w.StartRecording());
  EXPECT_EQ(w.iRecordTimeMs, 0);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 7100);
  EXPECT_EQ(w.iRecordTimeMs, 0);
  // A start of an older session does not open the gate either.
  w.EvQueuedNotifyData(LVRN_CAPTURE_STARTED, nullptr, w.iSessionId + 1);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 7200);
  EXPECT_EQ(w.iRecordTimeMs, 0);
  w.EvQueuedNotifyData(LVRN_CAPTURE_STARTED, nullptr, w.iSessionId);
  w.EvQueuedNotifyData(LVRN_RECORD_TIME, nullptr, 40);
  EXPECT_EQ(w.iRecordTimeMs, 40);
}

TEST_F(RecordStop, SourceFailureOfAnOldSessionIsDroppedAndOfTheCurrentOneShown) {
  struct Case {
    int mode;
    const char* shown;
  } const cases[] = {
      {0, "Error starting screen capture"},
      {2,
       "This device is opened by another program. Please, close all programs, which might be using the device "
       "and try again."},
  };
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    Record("s.mp4", 1000);
    w.EvQueuedNotifyData(LVRN_SOURCE_FAILED, nullptr, w.iSessionId - 1);
    EXPECT_TRUE(w.recorder.IsActive()) << c.mode;
    EXPECT_EQ(w.iGuiState, kGuiRecording) << c.mode;
    w.EvQueuedNotifyData(LVRN_SOURCE_FAILED, nullptr, w.iSessionId);
    EXPECT_FALSE(w.recorder.bRecording) << c.mode;
    EXPECT_EQ(w.iErrorPanelKind, 1) << c.mode;
    EXPECT_STREQ(w.szErrorPanelText, c.shown);
    EXPECT_FALSE(w.IsControlVisible(kIdPreview));
  }
}

// A network camera's open that fails reports its reason, then the opener's
// general text and the thread's end follow as further failures of the same
// start; they come while the stop waits for the thread. The start ends at
// once, told once, with the camera's reason.
TEST_F(RecordStop, AFailedStartIsToldOnceWithTheSourcesOwnReason) {
  LUserSettingSet<int>("Settings", "CaptureMode", 1);
  Record("camera.mp4", 0);
  w.bRecordTimeLive = false;
  w.bStarted = true;
  const uint32_t session = w.iSessionId;
  static const char kGeneral[] = "Failed to open video source";
  w.PostNotifyFromSender(LVRN_STATUS_TEXT, kGeneral, sizeof kGeneral);
  w.PostNotifyFromSender(LVRN_SOURCE_FAILED, nullptr, session);
  w.PostNotifyFromSender(LVRN_SOURCE_FAILED, nullptr, session);
  AlertAnswer alerts;
  alerts.Next();
  static const char kReason[] = "Connection Aborted";
  w.EvQueuedNotifyData(LVRN_STATUS_TEXT, kReason, sizeof kReason);
  w.EvQueuedNotifyData(LVRN_SOURCE_FAILED, nullptr, session);
  PumpEvents();
  ASSERT_EQ(alerts.seen.size(), 1u);
  EXPECT_NE(alerts.seen[0].find("Unable to start recording.\nConnection Aborted"), std::string::npos) << alerts.seen[0];
  EXPECT_FALSE(w.recorder.IsActive());
  EXPECT_EQ(w.iGuiState, kGuiIdle);
}

TEST_F(RecordStop, SourceEndedTurnsToTheWholeDesktopOrStops) {
  struct Case {
    int mode;
    int windowId;
    std::vector<int> commands;
    bool stopped;
  } const cases[] = {
      {0, 77, {2017}, true}, {0, 0, {2017}, false}, {3, 0, {kIdStop}, true}, {1, 0, {}, false}, {2, 5, {}, false},
  };
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", c.windowId);
    Record("e.mp4", 3000);
    w.commands.clear();
    w.EvQueuedNotifyData(LVRN_SOURCE_ENDED, nullptr, 0);
    EXPECT_EQ(w.commands, c.commands) << c.mode << " " << c.windowId;
    EXPECT_EQ(!w.recorder.bRecording, c.stopped) << c.mode << " " << c.windowId;
    if (c.mode == 0) {
      EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", -1), 0);
    }
    w.recorder.Stop();
    w.iGuiState = kGuiIdle;
  }
}

TEST_F(RecordStop, ClockCheckSkipsAnEmptyTimeAndAsksOncePerCamera) {
  LUserSettingSet<int>("Settings", "CaptureMode", 2);
  snprintf(w.recorder.vcd.szMoniker, sizeof w.recorder.vcd.szMoniker, "%s", "usb-camera-7");
  struct Case {
    int recordedMs;
    int elapsedMs;
    bool asks;
  } const cases[] = {
      {0, 300000, false},      {-40, 300000, false},
      {200000, 230000, false}, {100000, 110000, false},  // not above two minutes
      {150000, 300000, true},  {150000, 300000, false},  // the camera is on the list now
  };
  for (const Case& c : cases) {
    AlertAnswer alerts;
    if (c.asks) alerts.Next("Use System Clock");
    w.bRecorderStopPending = true;
    w.iRecordTimeMs = c.recordedMs;
    w.uRecordStartTick = LGetTickCountMS() - static_cast<unsigned>(c.elapsedMs);
    w.EvQueuedNotifyData(LVRN_THREAD_FINISHED, nullptr, 0);
    PumpEvents();
    EXPECT_FALSE(w.bRecorderStopPending);
    EXPECT_EQ(alerts.seen.size(), c.asks ? 1u : 0u) << c.recordedMs << " " << c.elapsedMs;
    if (c.asks && !alerts.seen.empty()) {
      EXPECT_EQ(alerts.seen[0].find("Tavio|Major deviation between the time length of the recording (00:02:30:000) "
                                    "and the actual recording time (00:05:"),
                0u)
          << alerts.seen[0];
    }
  }
  EXPECT_EQ(LUserSettingGet<int>("DefectCameraList", "Count", 0), 1);
  char item[260];
  _LUserSettingGetString("DefectCameraList", "Item 1", "", item);
  EXPECT_STREQ(item, "usb-camera-7");
}

TEST_F(RecordStop, IntervalToneIsAtLeastOneSecond) {
  struct Case {
    int seconds, ms;
  } const cases[] = {{-5, 1000}, {0, 1000}, {1, 1000}, {30, 30000}};
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "IntervalSecs", c.seconds);
    EXPECT_EQ(w.IntervalToneMs(), c.ms) << c.seconds;
  }
}

TEST_F(RecordStop, StatusDisplayByStatusAndText) {
  struct Case {
    STATUS status;
    const char* statusText;
    bool scheduled;
    int kind;
    const char* shown;
    bool preview;
  } const cases[] = {
      {kStatusPreview, "", false, 0, "", true},
      {kStatusPreview, "Busy", false, 2, "Busy", false},
      {kStatusError, "", false, 1, "Error starting screen capture", false},
      {kStatusError, "Connecting...", false, 1, "Error starting screen capture", false},
      {kStatusError, "Bad device", false, 1, "Bad device", false},
      {kStatusMessage, "", false, 2, "Connecting...", false},
      {kStatusHidden, "", false, 3, "334", false},
      {kStatusNone, "Starts at 10:00", true, 2, "Starts at 10:00", false},
      // The scheduled message stays over the preview and the other messages.
      {kStatusPreview, "", true, 2, "Starts at 10:00", false},
      {kStatusMessage, "", true, 2, "Starts at 10:00", false},
      {kStatusError, "", true, 1, "Error starting screen capture", false},
  };
  for (const Case& c : cases) {
    snprintf(w.szStatusText, sizeof w.szStatusText, "%s", c.statusText);
    w.bScheduledMessage = c.scheduled;
    w.ShowError(c.status);
    EXPECT_EQ(w.iErrorPanelKind, c.kind) << c.status << " " << c.statusText;
    EXPECT_STREQ(w.szErrorPanelText, c.shown) << c.status << " " << c.statusText;
    EXPECT_EQ(w.IsControlVisible(kIdPreview), c.preview) << c.status << " " << c.statusText;
  }
}

TEST_F(RecordStop, StatusTextIsCutAndTheRecordingTickSwapsTheState) {
  const std::string longText(400, 'x');
  w.EvQueuedNotifyData(LVRN_STATUS_TEXT, longText.c_str(), longText.size() + 1);
  EXPECT_EQ(std::string(w.szStatusText), std::string(259, 'x'));
  const char unterminated[4] = {'a', 'b', 'c', 'd'};
  w.EvQueuedNotifyData(LVRN_STATUS_TEXT, unterminated, 2);
  EXPECT_STREQ(w.szStatusText, "ab");

  Record("tick.mp4", 1000);
  w.EvTimer(kTimerRecordingTick);
  EXPECT_EQ(w.iGuiState, kGuiRecordingTick);
  EXPECT_EQ(w.iIconState, kIconRecording);
  w.EvTimer(kTimerRecordingTick);
  EXPECT_EQ(w.iGuiState, kGuiRecording);
  w.CmRecordStop(false);
  w.EvTimer(kTimerRecordingTick);
  EXPECT_EQ(w.iGuiState, kGuiIdle);
  EXPECT_EQ(w.iIconState, kIconNormal);
}

}  // namespace app_controls_recordstop_test
