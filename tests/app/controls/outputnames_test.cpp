// The main window's choice of capture device and its output file names, with
// the save panel replaced by a double.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/maindialog.h"
#include "app/settings.h"
#include "base/gen/file.h"
#include "base/gen/settings.h"
#include "gui/savepanel.h"
#include "tests/common/fake_capture_services.h"

namespace app_controls_outputnames_test {

namespace {

// Shared memory of the save panel double. PanelAnswer overwrites the request fields on each call,
// so they describe the latest request, while calls adds up over the whole test. A test sets answer
// beforehand to the full path the user would pick; an empty answer plays the user's cancel.
struct PanelDouble {
  int calls = 0;
  std::string title, folder, extension, answer;
  int filters = 0;
  bool overwrite = false;
};
// The panel handler is a plain function without a context argument, so it reaches the running
// fixture's PanelDouble through this pointer. It is set in SetUp and null between tests.
PanelDouble* gPanel = nullptr;

bool PanelAnswer(const LSavePanelRequest& r, char* path) {
  ++gPanel->calls;
  gPanel->title = r.title;
  gPanel->folder = r.folder;
  gPanel->extension = r.defaultExtension;
  gPanel->filters = r.filterCount;
  gPanel->overwrite = r.confirmOverwrite;
  // Cancel returns before path is touched, so the caller must go by the return value and not by
  // the buffer.
  if (gPanel->answer.empty()) return false;
  // The pointer carries no size, so 260 is an agreed length: the caller's buffer must hold at
  // least that many characters. A longer answer is cut and still terminated.
  snprintf(path, 260, "%s", gPanel->answer.c_str());
  return true;
}

// Answers every alert with its first button and keeps its text.
class AlertAnswerer {
 public:
  // An alert runs its own event loop and would block the test for good. The timer keeps firing
  // inside that loop, finds the box and clicks it, which lets the blocked call return.
  AlertAnswerer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A tick with no modal widget, or with one that is not a message box, casts to null and is
      // skipped until the next tick.
      if (!box || box->buttons().isEmpty()) return;
      // The texts are read before the click, because the click closes the box. Joining both parts
      // lets a test search them with one find.
      texts.push_back((box->text() + "\n" + box->informativeText()).toStdString());
      box->buttons().front()->click();
    });
    timer.start(10);
  }
  std::vector<std::string> texts;
  // Declared after texts, so it is destroyed first and cannot fire into a vector that is already
  // gone.
  QTimer timer;
};

// Gives each test an empty folder of its own and the same starting settings: no prompts, the
// pattern "Clip %autonumber%" and number 1. The window w is declared last, so it goes away before
// the alert answerer and the panel double that its calls rely on.
class OutputNames : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavio_names_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why pattern is a writable
    // array and not a pointer to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    LSettings::SetVideoFolderPath(dir.c_str());
    LSettings::SetSnapshotFolderPath(dir.c_str());
    // Settings outlive the fixture, so what one test changes would reach the next. Writing all the
    // values used here makes the tests independent of their order.
    LUserSettingSet<bool>("Settings", "PromptForName", false);
    LUserSettingSet<bool>("Settings", "SnapshotPromptForName", false);
    LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
    LUserSettingSetString("Settings", "FileNameFormat", "Clip %autonumber%");
    LUserSettingSet<int>("Settings", "AutoNumber", 1);
    gPanel = &panel;
    LSavePanel::SetHandler(&PanelAnswer);
    // With both given names empty, the name comes from the pattern or the prompt unless a test
    // fills one of them.
    w.szCommandFileName[0] = 0;
    w.szScheduledTaskName[0] = 0;
  }
  void TearDown() override {
    // The handler goes first, since PanelAnswer uses gPanel without a null test.
    LSavePanel::SetHandler(nullptr);
    gPanel = nullptr;
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Creates an empty file so that its name counts as taken. It returns void because ASSERT_NE can
  // only be used in such a function.
  void Touch(const std::string& name) {
    FILE* f = fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  // Asks the window for a full path and returns the part after the test folder. A refusal becomes
  // the marker "<refused>", so the case tables can compare good and refused names alike.
  std::string Name(const char* ext) {
    char path[260] = "x";
    if (!w.GetVideoFullPathNameAndIncrementCount(path, ext)) return "<refused>";
    // rfind with position 0 matches only at the start, so this checks that the path lies directly
    // under the test folder's prefix.
    EXPECT_EQ(std::string(path).rfind(dir + "/", 0), 0u) << path;
    return std::string(path).substr(dir.size() + 1);
  }

  std::string dir;
  AlertAnswerer alerts;
  PanelDouble panel;
  MainDialog w;
};

}  // namespace

// Separators and control characters are dropped, not replaced: "a\tb:c" gives "abc", and
// "../../etc/passwd" loses its three slashes and becomes "....etcpasswd". A name that is empty or
// only dots after that is refused.
TEST_F(OutputNames, TaskTitlesAndCommandNamesBecomePlainFreeNames) {
  // These two files take the plain name and number 2, so "Daily" must become "Daily 3". The second
  // "Daily" row expects 3 again because asking for a name creates no file.
  Touch("Daily.mp4");
  Touch("Daily 2.mp4");
  struct Case {
    const char* given;
    bool scheduled;
    const char* expected;
  } cases[] = {
      {"Daily", true, "Daily 3.mp4"},
      {"../../etc/passwd", true, "....etcpasswd.mp4"},
      {"/abs/name", false, "absname.mp4"},
      {"Daily", false, "Daily 3.mp4"},
      {"a\tb:c", false, "abc.mp4"},
      {"..", true, "<refused>"},
      {".", false, "<refused>"},
      {"/", false, "<refused>"},
      {"", true, "<refused>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    w.bScheduledRun = c.scheduled;
    snprintf(c.scheduled ? w.szScheduledTaskName : w.szCommandFileName, 260, "%s", c.given);
    if (!c.scheduled) w.szScheduledTaskName[0] = 0;
    EXPECT_EQ(Name(".mp4"), c.expected);
    // Both buffers and the flag are cleared after each row, so a name from one row cannot decide
    // the result of the next.
    w.szCommandFileName[0] = 0;
    w.szScheduledTaskName[0] = 0;
    w.bScheduledRun = false;
  }
  EXPECT_EQ(panel.calls, 0);
  // One alert for each of the four refused rows. This must be an ASSERT, because the next check
  // reads element 0.
  ASSERT_EQ(alerts.texts.size(), 4u);
  EXPECT_NE(alerts.texts[0].find("Please enter a valid file name."), std::string::npos) << alerts.texts[0];
  // Nothing was overwritten or created.
  EXPECT_TRUE(LFile::TestFileExists((dir + "/Daily.mp4").c_str()));
  EXPECT_FALSE(LFile::TestFileExists((dir + "/Daily 3.mp4").c_str()));
}

// Choosing "Holiday.mov" also rewrites the stored pattern: the extension is dropped and the number
// placeholder appended, giving "Holiday%autonumber%" for later recordings.
TEST_F(OutputNames, PromptAsksWithTheVideoFiltersAndNumbersTheNextAfterTheChoice) {
  LUserSettingSet<bool>("Settings", "PromptForName", true);
  panel.answer = dir + "/Holiday.mov";
  EXPECT_EQ(Name(".mov"), "Holiday.mov");
  EXPECT_EQ(panel.calls, 1);
  EXPECT_EQ(panel.title, "Enter File Name");
  EXPECT_EQ(panel.folder, dir);
  // The panel gets the extension without the dot that the caller passes in ".mov".
  EXPECT_EQ(panel.extension, "mov");
  EXPECT_EQ(panel.filters, 10);
  EXPECT_TRUE(panel.overwrite);
  char format[260];
  _LUserSettingGetString("Settings", "FileNameFormat", "", format);
  EXPECT_STREQ(format, "Holiday%autonumber%");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "AutoNumber", 0), 1);

  // Cancel, and a name of blanks only, give no name and keep the pattern.
  LUserSettingSetString("Settings", "FileNameFormat", "Clip %autonumber%");
  // A cancel is silent, while the blank name further down is refused with an alert; the alert
  // counts of 0 and then 1 tell the two apart.
  panel.answer = "";
  EXPECT_EQ(Name(".mov"), "<refused>");
  EXPECT_TRUE(alerts.texts.empty());
  panel.answer = dir + "/  .mov";
  EXPECT_EQ(Name(".mov"), "<refused>");
  EXPECT_EQ(alerts.texts.size(), 1u);
  _LUserSettingGetString("Settings", "FileNameFormat", "", format);
  EXPECT_STREQ(format, "Clip %autonumber%");
}

TEST_F(OutputNames, AutomaticRestartAtMaximumTimeNeverAsks) {
  LUserSettingSet<bool>("Settings", "PromptForName", true);
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", false);
  // The prompt is skipped although it is switched on, because a quiet restart is combined with not
  // stopping at the maximum time. The name then comes from the pattern, hence the "Clip " prefix.
  w.bQuietRestart = true;
  const std::string name = Name(".mp4");
  EXPECT_EQ(panel.calls, 0);
  EXPECT_EQ(name.rfind("Clip ", 0), 0u) << name;
  // A quiet restart that stops at the maximum time still asks.
  LUserSettingSet<bool>("Settings", "StopReachMaxTime", true);
  panel.answer = dir + "/Asked.mp4";
  EXPECT_EQ(Name(".mp4"), "Asked.mp4");
  EXPECT_EQ(panel.calls, 1);
  w.bQuietRestart = false;
}

// The ".png" extension makes the snapshot switch count; the video switch stays off from SetUp.
// Unlike a video choice, the chosen name leaves the stored pattern alone.
TEST_F(OutputNames, SnapshotPromptUsesThePictureFiltersWithoutOverwriteQuestion) {
  LUserSettingSet<bool>("Settings", "SnapshotPromptForName", true);
  panel.answer = dir + "/Shot.png";
  EXPECT_EQ(Name(".png"), "Shot.png");
  EXPECT_EQ(panel.filters, 2);
  EXPECT_FALSE(panel.overwrite);
  EXPECT_EQ(panel.extension, "png");
  char format[260];
  _LUserSettingGetString("Settings", "FileNameFormat", "", format);
  EXPECT_STREQ(format, "Clip %autonumber%");
}

namespace {
// Puts all four sides in one string so that a failed check shows the whole rectangle. Four ints of
// at most 11 characters, three commas and the terminator need 48 of the 80 characters.
std::string Text(const LRectangle& r) {
  char t[80];
  snprintf(t, sizeof t, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  return t;
}
}  // namespace

// Kinds are told by prefix: an extra "X" after the screen moniker still gives 0, but one letter
// less makes it an ordinary device, 2. An empty moniker counts as the screen.
TEST(CaptureDeviceChoice, MonikersTellTheKindApart) {
  MainDialog w;
  struct Case {
    const char* moniker;
    int type;
  } cases[] = {{"QORScreenCapture", 0}, {"QORScreenCaptureX", 0}, {"QORIPCamrCapture:x", 1},
               {"QORScreenCaptur", 2}, {"Fake Camera HD", 2},   {"", 0}};
  for (const Case& c : cases) {
    LVideoCaptureDevice d(c.moniker, 0, LAspectRatio());
    // The const reference picks the form that only classifies a device; the calls with a mode also
    // fill the device in.
    EXPECT_EQ(w.GetVideoCaptureDeviceType(static_cast<LVideoCaptureDevice const&>(d)), c.type) << c.moniker;
  }
}

TEST(CaptureDeviceChoice, MissingDevicesFallBackToTheScreen) {
  FakeCaptureServices services;
  LCaptureDeviceServicesSet(&services);
  MainDialog w;
  LUserSettingSetString("Settings", "IPcamURL", "");
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0);
  LUserSettingSet<int>("Settings", "Zoom", 100);
  // No network address; no device that answers its test.
  for (int mode : {1, 2, 0, 3}) {
    LVideoCaptureDevice d;
    EXPECT_EQ(w.GetVideoCaptureDeviceType(d, mode), 0) << mode;
    EXPECT_TRUE(d.IsScreenCapture()) << mode;
  }
  // services is a local, so the global pointer must be cleared before it goes out of scope.
  LCaptureDeviceServicesSet(nullptr);
}

TEST(CaptureDeviceChoice, ScreenDeviceCarriesTheStoredRectangleAndAGoneWindowIsForgotten) {
  MainDialog w;
  LSettings::SetScreenCaptureRectangle(LRectangle{10, 20, 330, 260});
  LUserSettingSet<int>("Settings", "Zoom", 100);
  // A window id that names no window: its rectangle is empty.
  LUserSettingSet<int>("Settings", "ScreenCaptureWindowID", 0x7ffffff0);
  LVideoOutputSettings::tagEditOutput record = LSettings::GetOutputSettings(0);
  record.bResize = false;
  record.dFramerate = 29.97;
  LSettings::SetOutputSettings(0, record);
  LVideoCaptureDevice d;
  ASSERT_EQ(w.GetVideoCaptureDeviceType(d, 0), 0);
  // The default of -1 separates a stored 0 from a missing value.
  EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureWindowID", -1), 0);
  LRectangle rect;
  double rate = 0;
  int reserved = 0, windowId = -1;
  OpaqueWindowPtr* window = nullptr;
  SIZE size{0, 0};
  bool aero, bits16, cursor, highlight;
  ASSERT_TRUE(d.GetScreenCaptureParameters(rect, rate, reserved, window, size, aero, bits16, cursor, highlight,
                                           windowId));
  EXPECT_EQ(Text(rect), "10,20,330,260");
  EXPECT_EQ(Text(MainDialog::rcDesktopTarget.Get()), "10,20,330,260");
  // The fraction of the stored 29.97 is cut off, not rounded up to 30.
  EXPECT_EQ(rate, 29.0);
  // With resizing off, the size is that of the rectangle: 330 - 10 = 320 and 260 - 20 = 240.
  EXPECT_EQ(size.cx, 320);
  EXPECT_EQ(size.cy, 240);
  EXPECT_EQ(windowId, 0);

  // The resize switch gives the output size; a side below 1 takes the rectangle's.
  record.bResize = true;
  record.iWidth = 640;
  record.iHeight = 0;
  LSettings::SetOutputSettings(0, record);
  // The output record is read when the device is built, so the changed record shows only after
  // this second call.
  ASSERT_EQ(w.GetVideoCaptureDeviceType(d, 0), 0);
  ASSERT_TRUE(d.GetScreenCaptureParameters(rect, rate, reserved, window, size, aero, bits16, cursor, highlight,
                                           windowId));
  EXPECT_EQ(size.cx, 640);
  EXPECT_EQ(size.cy, 240);
}

// Mouse clicks count as a sound source in mode 0 but not in mode 2, whereas the microphone counts
// in mode 2 and the speakers in mode 1.
TEST(RecordingSources, SoundSourcesAndTheLoggedSourceName) {
  MainDialog w;
  struct Case {
    bool clicks, mic, speakers;
    int mode;
    bool any;
  } cases[] = {{false, false, false, 0, false}, {true, false, false, 0, true}, {true, false, false, 2, false},
               {false, true, false, 2, true},   {false, false, true, 1, true}};
  for (const Case& c : cases) {
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMouseClicks", c.clicks);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", c.mic);
    LUserSettingSet<bool>("Settings", "CaptureSoundFromSpeakers", c.speakers);
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    EXPECT_EQ(w.AnyAudioSourceEnabled(), c.any) << c.clicks << c.mic << c.speakers << c.mode;
  }
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LUserSettingSet<bool>("Settings", "CaptureSoundFromMic", true);

  w.recorder.vcd = LVideoCaptureDevice("Fake Camera HD", 0, LAspectRatio());
  w.StoreSourceName();
  EXPECT_STREQ(w.szSourceName, "Fake Camera HD");
  LVideoCaptureDevice screen;
  // The screen is logged as "Screen" and not by its moniker, unlike the camera above.
  ASSERT_EQ(w.GetVideoCaptureDeviceType(screen, 0), 0);
  w.recorder.vcd = screen;
  w.StoreSourceName();
  EXPECT_STREQ(w.szSourceName, "Screen");
}

}  // namespace app_controls_outputnames_test
