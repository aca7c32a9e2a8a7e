// The output option panel and the monitor panels inside a host window that
// records the inter-window messages they send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "app/monitorpanels.h"
#include "app/outputoptionpanel.h"
#include "app/settings.h"
#include "base/gen/settings.h"
#include "gui/qt/window.h"
#include "gui/window.h"

namespace app_controls_panels_test {

namespace {

using Message = std::tuple<int, long, long>;

// Stands in for the main window: it is both the parent of the panels and the receiver of their
// messages, which it keeps in order of arrival as (id, first value, second value). Tests declare
// it before the panel, so the panel is destroyed first, while its parent window still exists.
class Host : public LDialog, public LInterWinMessageHandler {
 public:
  std::vector<Message> messages;
  ~Host() override { LQtDisposeWindow(hwndDlg); }
  // The window has to be created before this object and the handlers can be attached to it. On
  // failure nothing is attached and the caller's ASSERT_TRUE ends the test.
  bool Make() {
    if (!CreateNonResizableModalWindow(1000, 400)) return false;
    SetThisProperty(this);
    InstallWindowEventHandler();
    InstallInterWinMessageHandler(*this);
    return true;
  }
  void EvInterWinMessage(int id, long d1, long d2) override { messages.emplace_back(id, d1, d2); }
};

// Lets queued window messages reach the host; tests call it between a command and the check of
// host.messages. Several passes also pick up events that were posted while earlier ones were
// handled.
void Pump() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The buffer starts empty, so a control that writes no text yields an empty string.
std::string Text(LWindow& w, int id) {
  char text[512] = "";
  w.GetText(id, text, sizeof text);
  return text;
}

std::vector<std::string> Items(LWindow& w, int id) {
  std::vector<std::string> items;
  for (int i = 0; i < w.PDLGetCount(id); ++i) {
    char text[260] = "";
    w.PDLGetItemText(id, i, text);
    items.emplace_back(text);
  }
  return items;
}

// Counts the calls of the wait hook, which has no context argument to keep a count in. CountWait
// returns at once, so a test of the waiting limit takes no real time. Each case must reset the
// count.
int gWaits = 0;
void CountWait(int) { ++gWaits; }
// Claims that the window never leaves the front, which drives the panel's waiting loop to its
// limit.
bool StaysInFront(WindowRef) { return true; }
// The two choosers stand for a user who picks window 7 and for one who picks nothing, reported as
// 0.
int ChooseSeven(WindowRef, int) { return 7; }
int ChooseNothing(WindowRef, int) { return 0; }

}  // namespace

// "Fast Capture" is offered only in mode 0, the screen; the other modes share the same 17 entries.
// Mode and format are stored before each new panel is initialised, since the label and the list
// follow from them.
TEST(OutputPanel, FormatListAndLabelByMode) {
  struct Case {
    int mode;
    const char* label;
    bool fastCapture;
  } const cases[] = {{0, "Record Screen as:", true},
                     {1, "Record IP camera as:", false},
                     {2, "Record Web Camera as:", false},
                     {3, "Record as:", false}};
  for (const Case& c : cases) {
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    LSettings::SetVideoFormat("");
    Host host;
    ASSERT_TRUE(host.Make());
    OutputOptionPanel panel;
    ASSERT_TRUE(panel.Init(host, nullptr, nullptr));
    panel.EnableScreenControls(true);
    EXPECT_EQ(Text(panel, kOutIdLabel), c.label);
    std::vector<std::string> expected = {".3gp", ".asf", ".avi", ".dv",  ".flv", ".mkv", ".mov",
                                         ".mp4", ".mpg", ".ogv", ".webm", ".wmv", "iPod",
                                         "PSP",  "iPhone", "Xbox 360", "PlayStation 3"};
    if (c.fastCapture) expected.push_back("Fast Capture");
    std::vector<std::string> items = Items(panel, kOutIdFormat);
    // The separator between extensions and presets is no item.
    EXPECT_EQ(items, expected) << c.mode;
    // An empty stored format selects ".mov".
    char text[260] = "";
    panel.PDLGetText(kOutIdFormat, text);
    EXPECT_STREQ(text, ".mov");
  }
  // The mode outlives this test, so it is set back to 0 for the tests that follow.
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
}

// Plain extensions leave the encoder button enabled, while the device preset and "Fast Capture"
// disable it. The last row must stay ".avi": the second half presses the encoder button and
// expects the dialog of that format.
TEST(OutputPanel, PresetsDisableTheEncoderOptions) {
  Host host;
  ASSERT_TRUE(host.Make());
  OutputOptionPanel panel;
  ASSERT_TRUE(panel.Init(host, nullptr, nullptr));
  struct Case {
    const char* format;
    bool encoder;
  } const cases[] = {{"iPhone", false}, {".mp4", true}, {"Fast Capture", false}, {".avi", true}};
  for (const Case& c : cases) {
    panel.SelectFormat(c.format);
    // The test sends the change command itself after selecting the entry; the checks below cover
    // what that command does, storing the format and updating the button.
    panel.Command(kOutCmdFormatChanged, 0);
    EXPECT_EQ(panel.IsControlEnabled(kOutIdEncoder), c.encoder) << c.format;
    char stored[260] = "";
    LSettings::GetVideoFormat(stored);
    EXPECT_STREQ(stored, c.format);
  }
  // The button opens the dialog of the chosen format; Cancel changes nothing.
  bool opened = false;
  // Runs from the event loop of the modal dialog, because the command that opens the dialog does
  // not return until it closes. The lambda holds itself by reference for its retries, so whenUp
  // has to live until the last one has run.
  std::function<void()> whenUp = [&] {
    LWindow* w = LWindow::GetThisProperty(LApplication::GetFrontMostModalWindow());
    // No window yet, or one that is not running yet: try again in 10 ms.
    if (!w || !w->bRunning) return QTimer::singleShot(10, whenUp);
    opened = dynamic_cast<LAVIDlg*>(w) != nullptr;
    // Without this cancel the dialog would stay open and the encoder command below would never
    // return.
    w->SendCommand(static_cast<int>(kLCommandCancel));
  };
  QTimer::singleShot(10, whenUp);
  char section[260] = "";
  LSettings::GetCurrentSettingsKey(section);
  // The key may already exist from earlier use, so the test compares before and after instead of
  // expecting it to be absent.
  const bool before = LUserSettingTestExists(section, "AVI_Type");
  panel.Command(kOutIdEncoder, 0);
  EXPECT_TRUE(opened);
  EXPECT_EQ(LUserSettingTestExists(section, "AVI_Type"), before);
}

// The rows sit on both sides of each limit: the encoder button shows from 701 pixels and the video
// button from 821, so 700 and 820 are the last widths without them.
TEST(OutputPanel, TextButtonsByWidth) {
  Host host;
  ASSERT_TRUE(host.Make());
  OutputOptionPanel panel;
  ASSERT_TRUE(panel.Init(host, nullptr, nullptr));
  struct Case {
    int width;
    bool encoder, video;
  } const cases[] = {{700, false, false}, {701, true, false}, {820, true, false}, {821, true, true}};
  for (const Case& c : cases) {
    panel.MovePixels(0, 0, c.width, 54);
    EXPECT_EQ(panel.IsControlVisible(kOutIdEncoder), c.encoder) << c.width;
    EXPECT_EQ(panel.IsControlVisible(kOutIdVideo), c.video) << c.width;
    // The full-screen button sits at the right edge.
    int x = 0, y = 0;
    panel.GetControlPositionPixels(kOutIdFullScreen, x, y);
    // 44 * 1.4 is 61.6, cut to 61, so at a width of 700 the button starts at 700 - 10 - 61 = 629.
    EXPECT_EQ(x, c.width - 10 - static_cast<int>(44 * 1.4));
  }
}

// Only the full-screen button sets the flag; the two monitor commands clear it, though all three
// choose a whole display and send the same message.
TEST(OutputPanel, WholeDisplaysAndTheirFullScreenFlag) {
  Host host;
  ASSERT_TRUE(host.Make());
  OutputOptionPanel panel;
  ASSERT_TRUE(panel.Init(host, nullptr, nullptr));
  struct Case {
    int command;
    bool fullScreen;
  } const cases[] = {{kOutIdFullScreen, true}, {kOutCmdMonitor1, false}, {kOutCmdMonitor2, false}};
  for (const Case& c : cases) {
    host.messages.clear();
    // Any value but 0 will do: it shows that the command really drops the window chosen earlier.
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 5);
    panel.Command(c.command, 0);
    Pump();
    // The default is the opposite of the expected value, so a setting that was never written fails
    // the check.
    EXPECT_EQ(LUserSettingGet<bool>("Settings", "FullScreenSelected", !c.fullScreen), c.fullScreen) << c.command;
    EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 5), 0);
    EXPECT_EQ(host.messages, (std::vector<Message>{{1, 1, 0}})) << c.command;
    EXPECT_FALSE(panel.bSelecting);
  }
}

TEST(OutputPanel, WindowChooserStoredAndAFrontWindowDoesNotHangIt) {
  Host host;
  ASSERT_TRUE(host.Make());
  OutputOptionPanel panel;
  ASSERT_TRUE(panel.Init(host, nullptr, nullptr));
  // Together these hooks make the loop that waits for the window to leave the front run out:
  // isFront never turns false and wait only counts. The 40 waits of 50 ms expected below make 2000
  // ms, after which the panel goes on.
  panel.dialogs.isFront = StaysInFront;
  panel.dialogs.wait = CountWait;
  struct Case {
    int (*chooser)(WindowRef, int);
    int stored;
    bool fullScreenAfter;
  } const cases[] = {{ChooseSeven, 7, false}, {ChooseNothing, 3, true}};
  for (const Case& c : cases) {
    gWaits = 0;
    host.messages.clear();
    // Starting from window 3 with full screen on shows both outcomes: a choice of 7 replaces the
    // id and clears the flag, while a choice of 0 leaves both as they were.
    LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 3);
    LUserSettingSet<bool>("Settings", "FullScreenSelected", true);
    panel.dialogs.selectWindow = c.chooser;
    panel.Command(kOutIdWindow, 0);
    Pump();
    EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", 0), c.stored);
    EXPECT_EQ(LUserSettingGet<bool>("Settings", "FullScreenSelected", true), c.fullScreenAfter);
    // The same three messages come in the same order whether or not a window was chosen, so the
    // host also gets the last two after a cancel.
    EXPECT_EQ(host.messages, (std::vector<Message>{{6, 0, 0}, {7, 0, 0}, {1, 2, 0}}));
    // At most about 2 s in 50 ms steps.
    EXPECT_EQ(gWaits, 40);
    EXPECT_FALSE(panel.bSelecting);
  }
}

// 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, hence "1:02:03:004". Hours are neither padded
// nor wrapped: 360000000 ms gives 100. The drop count appears only when it is above 0.
TEST(MonitorPanels, TimeAndFrameRateTexts) {
  struct Time {
    int ms;
    const char* text;
  } const times[] = {{3723004, "1:02:03:004"}, {360000000, "100:00:00:000"}, {0, "0:00:00:000"}, {59999, "0:00:59:999"}};
  for (const Time& t : times) {
    char text[64];
    CaptureMonitorPanel::FormatRecordTime(text, sizeof text, t.ms);
    EXPECT_STREQ(text, t.text);
  }
  struct Fps {
    unsigned fps, dropped;
    const char* text;
  } const rates[] = {{25, 0, "25 fps"}, {25, 1, "25 fps/1 drop"}, {30, 999999, "30 fps/999999 drop"}};
  for (const Fps& f : rates) {
    char text[64];
    CaptureMonitorPanel::FormatFps(text, sizeof text, f.fps, f.dropped);
    EXPECT_STREQ(text, f.text);
  }
  Host host;
  ASSERT_TRUE(host.Make());
  CaptureMonitorPanel panel;
  ASSERT_TRUE(panel.Init(host));
  EXPECT_EQ(Text(panel, kMonIdFps), "0 fps");
  panel.SetRecordTime(3723004);
  panel.SetFPS(25);
  EXPECT_EQ(Text(panel, kMonIdTime), "1:02:03:004");
  EXPECT_EQ(Text(panel, kMonIdFps), "25 fps");
  // The frame rate set earlier is kept, so a new drop count rewrites the text with both numbers.
  panel.SetDropped(1);
  EXPECT_EQ(Text(panel, kMonIdFps), "25 fps/1 drop");
}

// The button needs a sound source that counts in the current mode; the meter also needs sound
// switched on. Mouse clicks alone are enough in mode 0 but not in mode 1.
TEST(MonitorPanels, SoundSwitchAndSources) {
  struct Case {
    bool mic, speakers, clicks;
    int mode;
    bool sound;
    bool button, meter;
  } const cases[] = {
      {false, false, false, 0, true, false, false},  {false, false, false, 0, false, false, false},
      {true, false, false, 0, true, true, true},     {true, false, false, 0, false, true, false},
      {false, false, true, 0, true, true, true},     {false, false, true, 1, true, false, false},
      {false, true, false, 2, true, true, true},
  };
  for (const Case& c : cases) {
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", c.mic);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", c.speakers);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMouseClicks", c.clicks);
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    LUserSettingSet<int>("Settings", "CaptureSound", c.sound ? 1 : 0);
    Host host;
    ASSERT_TRUE(host.Make());
    CaptureMonitorPanel panel;
    ASSERT_TRUE(panel.Init(host));
    panel.EnableControls();
    EXPECT_EQ(panel.IsControlEnabled(kMonIdSound), c.button);
    EXPECT_EQ(panel.IsControlEnabled(kMonIdMeter), c.meter);
    // The switch turns sound the other way and tells the main window.
    panel.Command(kMonIdSound, 0);
    Pump();
    EXPECT_EQ(panel.GetSound(), !c.sound);
    // The default 9 is neither 0 nor 1, so a missing value cannot pass.
    EXPECT_EQ(LUserSettingGet<int>("Settings", "CaptureSound", 9), c.sound ? 0 : 1);
    // Message 9 reports that sound went off and 8 that it went on; c.sound is the state before the
    // switch.
    EXPECT_EQ(host.messages, (std::vector<Message>{{c.sound ? 9 : 8, 0, 0}}));
  }
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMouseClicks", false);
}

// Scale 1 divides by 60 and scale 2 by 3600; 0 and the unlisted 5 leave seconds. The result is cut
// to a whole number: 90 s is 1.5 minutes and shows as 1, and 1.5 s also shows as 1.
TEST(MonitorPanels, TimeLapseInterval) {
  struct Case {
    double seconds;
    int scale;
    const char* text;
  } const cases[] = {{90, 1, "Capturing one frame every 1 minute(s)"},
                     {7200, 2, "Capturing one frame every 2 hour(s)"},
                     {90, 0, "Capturing one frame every 90 second(s)"},
                     {1.5, 5, "Capturing one frame every 1 second(s)"}};
  for (const Case& c : cases) {
    char text[260];
    TimelapseMonitorPanel::FormatInterval(text, sizeof text, c.seconds, c.scale);
    EXPECT_STREQ(text, c.text);
  }
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(0);
  record.dExposurerate = 90;
  LSettings::SetOutputSettings(0, record);
  char section[260];
  LSettings::GetOutputSettingsKey(0, section);
  // The scale is a separate key in the section of mode 0, next to the interval in the output
  // record. The panel needs both to turn 90 into one minute.
  LUserSettingSet<int>(section, "ScaleMode", 1);
  Host host;
  ASSERT_TRUE(host.Make());
  TimelapseMonitorPanel panel;
  ASSERT_TRUE(panel.Init(host));
  panel.EnableControls();
  EXPECT_EQ(Text(panel, kMonIdTimelapseText), "Capturing one frame every 1 minute(s)");
  EXPECT_EQ(Text(panel, kMonIdTimelapseTitle), "Time-lapse mode");
}

// An error offers Retry, and pressing it sends message 1 with zeros to the host. A plain message
// hides the button again, so the same panel can go from one state to the other.
TEST(MonitorPanels, MessagePanelRetryAndPicture) {
  Host host;
  ASSERT_TRUE(host.Make());
  VideoErrorPanel panel;
  ASSERT_TRUE(panel.Init(host));
  panel.MovePixels(0, 0, 640, 480);
  panel.ShowError("The device is gone.");
  EXPECT_TRUE(panel.IsControlVisible(kErrIdRetry));
  EXPECT_FALSE(panel.IsControlVisible(kErrIdPicture));
  EXPECT_EQ(Text(panel, kErrIdRetry), "Retry");
  panel.Command(kErrIdRetry, 0);
  Pump();
  EXPECT_EQ(host.messages, (std::vector<Message>{{1, 0, 0}}));
  panel.ShowMessage("Connecting...");
  EXPECT_FALSE(panel.IsControlVisible(kErrIdRetry));
  EXPECT_EQ(Text(panel, kErrIdText), "Connecting...");
  // The picture is 320 by 240 and centred where it fits: (640 - 320) / 2 = 160 and (480 - 240) / 2
  // = 120. If either side is too small it fills the whole panel, as at 320 by 239, which is one
  // pixel too low.
  struct Case {
    int w, h;
    RECT picture;
  } const cases[] = {{640, 480, {160, 120, 480, 360}}, {200, 150, {0, 0, 200, 150}}, {320, 239, {0, 0, 320, 239}}};
  for (const Case& c : cases) {
    panel.ShowRecordingScreen(true);
    panel.MovePixels(0, 0, c.w, c.h);
    EXPECT_TRUE(panel.bRecordingPicture);
    EXPECT_FALSE(panel.IsControlVisible(kErrIdText));
    RECT r;
    panel.GetControlRectPixels(kErrIdPicture, r);
    EXPECT_EQ(r.left, c.picture.left) << c.w;
    EXPECT_EQ(r.top, c.picture.top);
    EXPECT_EQ(r.right, c.picture.right);
    EXPECT_EQ(r.bottom, c.picture.bottom);
  }
}

}  // namespace app_controls_panels_test
