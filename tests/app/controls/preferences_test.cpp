// The preferences sheet and its pages on the offscreen platform.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/maindialog.h"
#include "app/options/preferences.h"
#include "app/settings.h"
#include "base/gen/component.h"
#include "base/gen/file.h"
#include "base/gen/prefsdomain.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "gui/qt/qtlayer_p.h"
#include "gui/qt/window.h"
#include "tests/common/fake_capture_services.h"
#include "video/cpwrbind.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_preferences_test {

namespace {

// Runs three rounds so that work posted by one round is handled in the next. Deferred deletions
// are sent explicitly because processEvents, called with no event loop running, leaves objects
// released through deleteLater undeleted.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Reads the whole file through the stream buffer, newlines included. A file that can't be opened
// gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SettingsFile() { return FileText(LSettingGetDomain().GetPath()); }

// Keeps secrets in a map that a test can own and that vanishes with it. Store, Lookup and Clear
// match keys exactly, while ClearPrefix ignores case.
class FakeSecretService : public LSecretStore {
 public:
  std::map<std::string, std::string> items;
  int Store(const char* key, const char* secret) override {
    items[key] = secret;
    return kLSecretOK;
  }
  int Lookup(const char* key, LStringLongTemplate<char>& out) override {
    auto it = items.find(key);
    if (it == items.end()) return kLSecretNotFound;
    out = it->second.c_str();
    return kLSecretOK;
  }
  // erase returns the number of entries removed, 1 or 0 in a map, so clearing an absent key
  // reports kLSecretNotFound instead of success.
  int Clear(const char* key) override { return items.erase(key) ? kLSecretOK : kLSecretNotFound; }
  int ClearPrefix(const char* prefix) override {
    // Compares just the first strlen(prefix) characters, so an empty prefix matches every key and
    // empties the map.
    std::erase_if(items, [&](const auto& kv) { return strncasecmp(kv.first.c_str(), prefix, strlen(prefix)) == 0; });
    return kLSecretOK;
  }
};

// Answers each call as if no secret store could be reached. It lets a test check that passwords
// are still kept, and not in clear text, when the store can't hold them.
class NoSecretService : public LSecretStore {
 public:
  int Store(const char*, const char*) override { return kLSecretUnavailable; }
  int Lookup(const char*, LStringLongTemplate<char>&) override { return kLSecretUnavailable; }
  int Clear(const char*) override { return kLSecretUnavailable; }
  int ClearPrefix(const char*) override { return kLSecretUnavailable; }
};

// Null means "not yet" to the polling caller: there is no modal window, its widget isn't visible,
// or the front window is of another kind. The dynamic_cast sorts out that last case, so an alert
// in front is not taken for the sheet.
LPropertySheet* FrontSheet() {
  WindowRef front = LApplication::GetFrontMostModalWindow();
  LWindow* w = front ? LWindow::GetThisProperty(front) : nullptr;
  QWidget* widget = front ? LQtAsWindow(front) : nullptr;
  if (!w || !widget || !widget->isVisible()) return nullptr;
  return dynamic_cast<LPropertySheet*>(w);
}

// Runs step once the sheet is up; step closes it.
void WhenSheetUp(const std::function<void(LPropertySheet&)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Each try is a single-shot timer that arms the next one, which leaves the event loop free to
  // build and show the sheet in between. The step and the deadline are captured by value and
  // handed on, so a retry continues the same wait and doesn't start a new one.
  QTimer::singleShot(20, [step, until] {
    LPropertySheet* sheet = FrontSheet();
    if (!sheet) {
      until.Check("the preferences sheet did not come up");
      return WhenSheetUp(step, until);
    }
    step(*sheet);
  });
}

// Answers the next alert with the button of that text; its text goes to seen.
void WhenAlertUp(const QString& choose, std::string* seen, tavio_test::Deadline until = tavio_test::Deadline()) {
  // Call this before the action that raises the alert: that action doesn't return until the alert
  // is answered, and the timer fires inside the alert's own event loop. The string behind seen
  // must live until then.
  QTimer::singleShot(20, [choose, seen, until] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      until.Check("no alert came up");
      return WhenAlertUp(choose, seen, until);
    }
    // Main and informative text are joined with "|", so a test can search both with one find. A
    // null seen means the caller doesn't care about the wording.
    if (seen) *seen = box->text().toStdString() + "|" + box->informativeText().toStdString();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == choose) b->click();
  });
}

void Click(LPropertySheet& sheet, const char* text) {
  // The search covers all descendants of the sheet's window, including buttons on pages that
  // aren't showing. The visibility check keeps a hidden button with the same text from being
  // clicked, and the first match ends the search.
  for (QAbstractButton* b : LQtAsWindow(sheet.hwndDlg)->findChildren<QAbstractButton*>())
    if (b->text() == QString::fromUtf8(text) && b->isVisible()) return b->click();
  ADD_FAILURE() << "no button " << text;
}

// Closes the sheet once the URL bubble shows; its timer runs 1 s.
void PollUrlBubble(LPropertySheet* s, tavio_test::Deadline until = tavio_test::Deadline()) {
  // While there is no bubble, the function arms a 20 ms timer and returns. A loop here would block
  // the sheet's event loop, and the bubble's own timer could not fire.
  if (!s->BubbleTipHasActiveBubble()) {
    if (until.Expired()) {
      ADD_FAILURE() << "the URL bubble did not show within " << tavio_test::kWindowUpMs << " ms";
      // The sheet is cancelled on expiry too. Otherwise OpenSettingsDialog would never return and
      // the test would hang instead of failing.
      return Click(*s, "Cancel");
    }
    return void(QTimer::singleShot(20, [s, until] { PollUrlBubble(s, until); }));
  }
  EXPECT_STREQ(s->bubbleTip.szText, "Enter network camera URL here");
  Click(*s, "Cancel");
}

// OK that must close the sheet; a refusal fails the test and cancels.
void ClickOk(LPropertySheet& sheet) {
  Click(sheet, "OK");
  // bClosing tells an accepted OK from a refused one. After a refusal the sheet is still up, so
  // the failure message can quote the current tab and bubble text before Cancel ends the sheet.
  if (sheet.bClosing) return;
  ADD_FAILURE() << "OK refused on tab " << sheet.iCurrentTab << ": " << sheet.bubbleTip.szText;
  Click(sheet, "Cancel");
}

template <class P>
P& Page(LPropertySheet& sheet, int tab) {
  // tab counts from 1, like iCurrentTab, while pages is indexed from 0. The cast is unchecked, so
  // P must be the class of that tab: in these tests 1 is LVideoPage, 2 LAudioPage, 3 LOutputPage,
  // 5 LRecordPage, 6 LSnapshotPage and 7 LOtherPage.
  return *static_cast<P*>(sheet.pages[tab - 1].page);
}

// Address, user and password travel together in the camera's moniker, so the whole string is
// stored as a password. The "Count" entry isn't touched: the caller must set it to the number of
// cameras stored.
void StoreCamera(int n, const char* url, const char* user, const char* password) {
  LVideoCaptureDevice camera;
  ASSERT_TRUE(camera.SetIPCameraDevice(url, user, password));
  char key[32];
  snprintf(key, sizeof key, "Item %d", n);
  // The items are numbered from 1, so n = 1 gives "Item 1".
  LUserSettingSetPassword("NetworkCamera", key, camera.szMoniker);
}

// Entries of the "Settings" section that Clean deletes, both as plain values and as passwords. A
// test that makes the sheet write another key there needs that key added, or its value stays
// behind for the next test.
const char* const kKeys[] = {"Webcam", "WebcamStretch", "WebcamDeinterlace", "IPcamURL", "IPcamUser",
                             "IPcamPassword", "CaptureMode", "ScreenCaptureFPS", "LoadLastSelection",
                             "MaxTimeMilliSeconds", "StopReachMaxTime", "QuickStopTray", "MinimizeOnScreenCapture",
                             "WarnSpaceBelow", "IntervalSecs", "IntervalTone", "WarnFrameCaptureRate",
                             "VideoRenderer", "SnapshotFormat", "SnapshotQuality", "FileNameFormat", "SendFolder",
                             "SendFolderDir", "RecordWhenRun", "SnapshotFileNameFormat", "SnapshotPromptForName", "SoundMoniker",
                             "CaptureSound", "WebcamFormat", "WebcamAspectRatioNum", "WebcamAspectRatioDen"};

// Gives each test fake devices, a fake secret store, its own temporary folders and cleared
// settings. A test prepares settings, calls Open with a step that works on the live pages, then
// checks the stored settings and changed. Calling a page's CmOk directly stores that page's values
// without closing the sheet, so a later Cancel doesn't take them back.
class Preferences : public testing::Test {
 protected:
  void SetUp() override {
    LCaptureDeviceServicesSet(&services);
    // The fake store must be in place before Clean runs below, because Clean deletes passwords as
    // well as plain settings.
    LSetSecretStore(&secrets);
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tavio-prefs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    recordings = root + "/rec";
    snapshots = root + "/snap";
    mkdir(recordings.c_str(), 0700);
    mkdir(snapshots.c_str(), 0700);
    Clean();
    // Both folder settings are written after Clean and aren't among the entries it deletes. A test
    // can therefore call Clean halfway through and keep its folders; TearDown deletes the two
    // settings itself.
    LUserSettingSetString("FindPlay", "DefaultRecordFolder", recordings.c_str());
    LUserSettingSetString("Settings", "SnapshotSaveLocation", snapshots.c_str());
  }
  void TearDown() override {
    // Cleaning comes first, while the fake secret store is still installed. The store and the
    // device services are then reset to null, since both fakes are members of this fixture and are
    // destroyed with it.
    Clean();
    LUserSettingDeleteItem("FindPlay", "DefaultRecordFolder");
    LUserSettingDeleteItem("Settings", "SnapshotSaveLocation");
    LSetSecretStore(nullptr);
    LCaptureDeviceServicesSet(nullptr);
    LFile::DeleteFolderTree(root.c_str());
    // Delivers outstanding events and deferred deletions while the fixture's members still exist.
    Pump();
  }
  // Static and repeatable, so tests that loop over cases call it to start each one from nothing.
  static void Clean() {
    for (const char* k : kKeys) {
      LUserSettingDeleteItem("Settings", k);
      LSettingDeletePassword("Settings", k);
    }
    // Twelve items are enough for the largest test, which stores eleven cameras.
    for (int n = 1; n <= 12; ++n) {
      char key[32];
      snprintf(key, sizeof key, "Item %d", n);
      LSettingDeletePassword("NetworkCamera", key);
    }
    LUserSettingDeleteSection("NetworkCamera");
    LUserSettingDeleteSection("AutoRun");
  }
  // Opens the sheet; step runs when it is up and closes it.
  bool Open(int openMode, const std::function<void(LPropertySheet&)>& step) {
    // Reset on each call, so a test that opens the sheet several times reads the outcome of the
    // latest one.
    changed = false;
    bool ran = false;
    // Has to be armed before the dialog opens, because OpenSettingsDialog returns only after the
    // sheet has closed and the step runs from a timer in the meantime. Capturing by reference
    // works for the same reason: these locals outlive the sheet.
    WhenSheetUp([&](LPropertySheet& s) {
      ran = true;
      step(s);
    });
    const bool result = OpenSettingsDialog(nullptr, changed, main, nullptr, 0, 0, openMode);
    // Catches a dialog that returned without ever showing the sheet, where the checks inside the
    // step would have been skipped silently.
    EXPECT_TRUE(ran);
    Pump();
    return result;
  }

  FakeCaptureServices services;
  FakeSecretService secrets;
  MainDialog main;
  // Filled in by OpenSettingsDialog. It can be true even when the sheet was cancelled, as when a
  // page has already removed a camera.
  bool changed = false;
  std::string root, recordings, snapshots;
};

}  // namespace

// Checks the page order, then the two ways a sheet can end without success: a Cancel that writes
// nothing, and an OK stopped midway by one page.
TEST_F(Preferences, SevenTabsOkInOrderAndCancelLeavesTheFile) {
  // Cancel after changes on every kind of page leaves the file as it was.
  const std::string before = SettingsFile();
  EXPECT_FALSE(Open(0, [](LPropertySheet& s) {
    ASSERT_EQ(s.iPageCount, 7);
    const char* const titles[] = {"Video", "Audio", "Output", "Hot-Keys", "Record", "Snapshots", "Other"};
    for (int i = 0; i < 7; ++i) EXPECT_STREQ(s.pages[i].title, titles[i]);
    char caption[260] = "";
    s.GetCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Tavio Preferences");
    // Tabs are numbered from 1 here, although the loop above indexes pages from 0.
    EXPECT_EQ(s.iCurrentTab, 1u);
    Page<LOutputPage>(s, 3).UDSetInt(LOutputPage::kIdSpace, 900);
    Page<LOtherPage>(s, 7).SetCheck(LOtherPage::kIdRecordWhenRun, true);
    Page<LVideoPage>(s, 1).SetCheck(LVideoPage::kIdStretch, true);
    Click(s, "Cancel");
  }));
  // Compares the full text of the file, so a write to any entry shows up, not just to the three
  // edited ones.
  EXPECT_EQ(SettingsFile(), before);

  // A refusing page (Record) comes forward with its bubble; the pages before
  // it stored, those after did not.
  EXPECT_FALSE(Open(0, [](LPropertySheet& s) {
    Page<LOutputPage>(s, 3).UDSetInt(LOutputPage::kIdSpace, 900);
    // Sixty minutes is not a valid minutes field, so the Record page on tab 5 refuses. Output on
    // tab 3 has been stored by then, and Other on tab 7 has not been reached.
    Page<LRecordPage>(s, 5).SetText(LRecordPage::kIdTime, "1:60:00");
    Page<LOtherPage>(s, 7).SetCheck(LOtherPage::kIdRecordWhenRun, true);
    Click(s, "OK");
    EXPECT_TRUE(s.IsWindowValid());
    EXPECT_EQ(s.iCurrentTab, 5u);
    EXPECT_TRUE(s.BubbleTipHasActiveBubble());
    EXPECT_STREQ(s.bubbleTip.szTitle, "Invalid time");
    // Read while the sheet is still open, which shows that OK stores page by page. The fallback of
    // 300 differs from 900, so a missing entry would fail the check.
    EXPECT_EQ(LUserSettingGet<int>("Settings", "WarnSpaceBelow", 300), 900);
    EXPECT_FALSE(LUserSettingGet<bool>("Settings", "RecordWhenRun", false));
    Click(s, "Cancel");
  }));
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "RecordWhenRun", false));
}

// The remembered list holds at most ten cameras. Eleven are stored with a count of 11, the box
// offers 10, and OK writes the count back as 10.
TEST_F(Preferences, ElevenCamerasLoadAndSaveTen) {
  for (int n = 1; n <= 11; ++n) {
    char url[64];
    // Each camera gets its own address, so the drop from eleven to ten can't come from merging
    // duplicates.
    snprintf(url, sizeof url, "http://10.0.0.%d/video.mjpg", n);
    StoreCamera(n, url, "admin", "pw");
  }
  LUserSettingSet<int>("NetworkCamera", "Count", 11);
  // Capture mode 1 selects the network camera when the sheet loads.
  LUserSettingSet<int>("Settings", "CaptureMode", 1);
  EXPECT_TRUE(Open(0, [](LPropertySheet& s) {
    auto& video = Page<LVideoPage>(s, 1);
    EXPECT_TRUE(video.GetCheck(LVideoPage::kIdNetwork));
    EXPECT_EQ(video.CBGetCount(LVideoPage::kIdUrl), 10);
    ClickOk(s);
  }));
  EXPECT_EQ(LUserSettingGet<int>("NetworkCamera", "Count", 0), 10);
}

// Open mode 1 selects the network camera by itself: SetUp has deleted the stored capture mode, so
// the selection can't come from there.
TEST_F(Preferences, OpenMode1ShowsTheUrlBubble) {
  EXPECT_FALSE(Open(1, [](LPropertySheet& s) {
    auto& video = Page<LVideoPage>(s, 1);
    EXPECT_TRUE(video.GetCheck(LVideoPage::kIdNetwork));
    EXPECT_FALSE(video.GetCheck(LVideoPage::kIdScreen));
    EXPECT_TRUE(video.IsControlEnabled(LVideoPage::kIdUrl));
    // The step returns with the sheet still open. The timers started here close it later, after
    // the bubble has appeared or the wait has run out.
    PollUrlBubble(&s);
  }));
}

TEST_F(Preferences, UrlChecksAndRemovingTheLastCamera) {
  struct Case {
    const char* url;
    bool accepted;
  } const cases[] = {
      {"", false},
      {"not an address", false},
      {"http://cam:notaport/x", false},
      {"http://192.168.1.20:8080/video.mjpg", true},
  };
  for (const Case& c : cases) {
    Open(0, [&](LPropertySheet& s) {
      auto& video = Page<LVideoPage>(s, 1);
      video.SetCheck(LVideoPage::kIdScreen, false);
      video.SetCheck(LVideoPage::kIdNetwork, true);
      video.CBSetText(LVideoPage::kIdUrl, c.url);
      // CmOk is called on the page itself, so the sheet stays open and its bubble can be checked.
      // The one accepted address is stored at this point, which is why the count is 1 afterwards
      // although each sheet is cancelled.
      EXPECT_EQ(video.CmOk(), c.accepted) << c.url;
      EXPECT_EQ(s.BubbleTipHasActiveBubble(), !c.accepted) << c.url;
      if (!c.accepted) {
        EXPECT_STREQ(s.bubbleTip.szTitle, "Invalid URL");
      }
      Click(s, "Cancel");
    });
  }
  // The accepted one was remembered.
  EXPECT_EQ(LUserSettingGet<int>("NetworkCamera", "Count", 0), 1);
  // These entries are filled in first so that the checks at the end can tell deleted from never
  // written.
  LUserSettingSet<int>("Settings", "CaptureMode", 1);
  LUserSettingSetString("Settings", "IPcamUser", "admin");
  LUserSettingSetPassword("Settings", "IPcamPassword", "pw");

  // An empty address with one camera remembered removes it, and the IPcam keys.
  std::string alert;
  Open(0, [&](LPropertySheet& s) {
    auto& video = Page<LVideoPage>(s, 1);
    EXPECT_EQ(video.CBGetCount(LVideoPage::kIdUrl), 1);
    video.CBSetText(LVideoPage::kIdUrl, "");
    WhenAlertUp("OK", &alert);
    // The page refuses here even though it has done its work: the camera is gone from the box and
    // from the settings, and the sheet stays open. The Cancel that follows doesn't bring the
    // camera back.
    EXPECT_FALSE(video.CmOk());
    EXPECT_EQ(video.CBGetCount(LVideoPage::kIdUrl), 0);
    Click(s, "Cancel");
  });
  EXPECT_NE(alert.find("Network camera http://192.168.1.20:8080/video.mjpg URL has been removed"), std::string::npos)
      << alert;
  EXPECT_TRUE(changed);
  // The fallback of -1 tells a stored count of 0 from a missing entry.
  EXPECT_EQ(LUserSettingGet<int>("NetworkCamera", "Count", -1), 0);
  EXPECT_FALSE(LUserSettingTestExists("Settings", "IPcamURL"));
  EXPECT_FALSE(LUserSettingTestExists("Settings", "IPcamUser"));
  char out[260] = "";
  EXPECT_FALSE(LUserSettingGetPassword("Settings", "IPcamPassword", "", out));
}

// The cases build on each other, each opening the sheet with what the previous one stored. Their
// order matters: "mode" moves from screen to device, and "device" then picks another entry in that
// mode.
TEST_F(Preferences, WhatSetsChanged) {
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  // The camera and the microphone are stored as already chosen. Without them, OK could save a
  // first choice for either, and the "nothing" case could report a change.
  LVideoCaptureDevice("Fake Camera HD", 0, LAspectRatio(0, 0)).SaveSettings("Settings", "Webcam");
  LUserSettingSetString("Settings", "SoundMoniker", "Fake USB Mic");
  struct Case {
    const char* name;
    std::function<void(LVideoPage&)> edit;
    bool changed;
  } const cases[] = {
      {"nothing", [](LVideoPage&) {}, false},
      {"frame rate", [](LVideoPage& v) { v.TBSetPosition(LVideoPage::kIdRate, 15); }, false},
      {"stretch", [](LVideoPage& v) { v.SetCheck(LVideoPage::kIdStretch, true); }, true},
      {"mode",
       [](LVideoPage& v) {
         v.SetCheck(LVideoPage::kIdScreen, false);
         v.SetCheck(LVideoPage::kIdDevice, true);
       },
       true},
      {"device",
       [](LVideoPage& v) {
         v.PDLSetCurSel(LVideoPage::kIdDeviceList, 1);
         // Setting the selection and telling the page about it are separate steps. Command with
         // the list's id makes the page act on the new entry.
         v.Command(LVideoPage::kIdDeviceList, 0);
       },
       true},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Open(0, [&](LPropertySheet& s) {
      c.edit(Page<LVideoPage>(s, 1));
      ClickOk(s);
    })) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
  }
  // What was stored reads back as unchanged.
  EXPECT_TRUE(Open(0, [](LPropertySheet& s) { ClickOk(s); }));
  EXPECT_FALSE(changed);
  // The frame rate set in the second case was stored and kept through the later ones, although it
  // didn't count as a change.
  EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureFPS", 0), 15);
}

TEST_F(Preferences, PasswordsNeverInTheSettingsFile) {
  NoSecretService none;
  // The same steps run with a working store and with one that refuses every call. In both runs a
  // password must read back intact and never appear in clear text in the settings file.
  for (LSecretStore* store : {static_cast<LSecretStore*>(&secrets), static_cast<LSecretStore*>(&none)}) {
    LSetSecretStore(store);
    Clean();
    // An earlier version's plain entries.
    LVideoCaptureDevice camera;
    ASSERT_TRUE(camera.SetIPCameraDevice("http://10.1.1.1/cam", "olduser", "plainCamSecret"));
    LUserSettingSetString("NetworkCamera", "Item 1", camera.szMoniker);
    LUserSettingSet<int>("NetworkCamera", "Count", 1);
    LUserSettingSetString("Settings", "IPcamURL", "http://10.1.1.1/cam");
    LUserSettingSetString("Settings", "IPcamPassword", "plainIpSecret");
    // Confirms that the plain password really is in the file and can be found by this search.
    // Otherwise the later "not found" checks would prove nothing.
    ASSERT_NE(SettingsFile().find("plainIpSecret"), std::string::npos);
    Open(0, [](LPropertySheet& s) {
      auto& video = Page<LVideoPage>(s, 1);
      char text[260] = "";
      video.GetPasswordText(LVideoPage::kIdPassword, text);
      EXPECT_STREQ(text, "plainCamSecret");
      video.GetText(LVideoPage::kIdUser, text, sizeof text);
      EXPECT_STREQ(text, "olduser");
      Click(s, "Cancel");
    });
    // Opening the sheet is enough to move old plain entries out of the file, since it was closed
    // with Cancel.
    std::string file = SettingsFile();
    EXPECT_EQ(file.find("plainCamSecret"), std::string::npos);
    EXPECT_EQ(file.find("plainIpSecret"), std::string::npos);
    char out[260] = "";
    EXPECT_TRUE(LUserSettingGetPassword("Settings", "IPcamPassword", "", out));
    EXPECT_STREQ(out, "plainIpSecret");

    EXPECT_TRUE(Open(0, [](LPropertySheet& s) {
      auto& video = Page<LVideoPage>(s, 1);
      video.SetCheck(LVideoPage::kIdScreen, false);
      video.SetCheck(LVideoPage::kIdDevice, false);
      video.SetCheck(LVideoPage::kIdNetwork, true);
      video.SetPasswordText(LVideoPage::kIdPassword, "newCamSecret");
      ClickOk(s);
    }));
    file = SettingsFile();
    EXPECT_EQ(file.find("newCamSecret"), std::string::npos);
    // This shorter text is part of both "plainCamSecret" and "newCamSecret", so one search rules
    // out the old and the new password.
    EXPECT_EQ(file.find("CamSecret"), std::string::npos);
    EXPECT_TRUE(LUserSettingGetPassword("Settings", "IPcamPassword", "", out));
    EXPECT_STREQ(out, "newCamSecret");
    EXPECT_TRUE(LUserSettingGetPassword("NetworkCamera", "Item 1", "", out));
    // Rebuilds a device from the stored moniker and takes it apart again. "Item 1" now has the new
    // password with the same address, so the entry was updated in place.
    LVideoCaptureDevice saved(out, 0, LAspectRatio());
    char url[260], user[260], password[260];
    ASSERT_TRUE(saved.GetIPCameraParameters(url, user, password));
    EXPECT_STREQ(url, "http://10.1.1.1/cam");
    EXPECT_STREQ(password, "newCamSecret");
  }
  // none is a local variable, so the fixture's store has to be installed again before the test
  // returns and TearDown cleans up.
  LSetSecretStore(&secrets);
}

// A network camera kept only in the "IPcam" keys (no remembered list, or a
// list without it): Return on the opened sheet keeps address, user, password
// and the network-camera mode, and the camera joins the remembered ones.
TEST_F(Preferences, ReturnKeepsACameraFoundOnlyInTheIPcamKeys) {
  struct Case {
    const char* name;
    const char* listed;  // a remembered camera, or null for none
    int count;           // remembered cameras afterwards
  } const cases[] = {
      {"no list", nullptr, 1},
      {"another listed", "http://10.9.9.9/other.mjpg", 2},
  };
  for (const Case& c : cases) {
    Clean();
    if (c.listed) {
      StoreCamera(1, c.listed, "someone", "elsewhere");
      LUserSettingSet<int>("NetworkCamera", "Count", 1);
    }
    // The other pages' choices as stored, so that only the camera could set `changed`.
    LVideoCaptureDevice("Fake Camera HD", 0, LAspectRatio(0, 0)).SaveSettings("Settings", "Webcam");
    LUserSettingSetString("Settings", "SoundMoniker", "Fake USB Mic");
    LUserSettingSet<int>("Settings", "CaptureMode", 1);
    LUserSettingSetString("Settings", "IPcamURL", "http://192.168.7.7:81/live.mjpg");
    LUserSettingSetString("Settings", "IPcamUser", "keeper");
    LUserSettingSetPassword("Settings", "IPcamPassword", "kept-secret");
    std::string url, user, password;
    bool network = false;
    EXPECT_TRUE(Open(0, [&](LPropertySheet& s) {
      auto& video = Page<LVideoPage>(s, 1);
      char text[260] = "";
      video.CBGetText(LVideoPage::kIdUrl, text);
      url = text;
      video.GetText(LVideoPage::kIdUser, text, sizeof text);
      user = text;
      video.GetPasswordText(LVideoPage::kIdPassword, text);
      password = text;
      network = video.GetCheck(LVideoPage::kIdNetwork);
      QWidget* window = LQtAsWindow(s.hwndDlg);
      // The key goes to the widget with the focus, as real typing would, or to the window if
      // nothing has it. sendEvent delivers it before returning, so bClosing can be checked
      // straight afterwards.
      QWidget* target = window->focusWidget() ? window->focusWidget() : window;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      if (!s.bClosing) {
        ADD_FAILURE() << c.name << ": Return did not close the sheet " << s.bubbleTip.szText;
        Click(s, "Cancel");
      }
    })) << c.name;
    EXPECT_EQ(url, "http://192.168.7.7:81/live.mjpg") << c.name;
    EXPECT_EQ(user, "keeper") << c.name;
    EXPECT_EQ(password, "kept-secret") << c.name;
    EXPECT_TRUE(network) << c.name;
    char out[260] = "";
    _LUserSettingGetString("Settings", "IPcamURL", "", out);
    EXPECT_STREQ(out, "http://192.168.7.7:81/live.mjpg") << c.name;
    _LUserSettingGetString("Settings", "IPcamUser", "", out);
    EXPECT_STREQ(out, "keeper") << c.name;
    EXPECT_TRUE(LUserSettingGetPassword("Settings", "IPcamPassword", "", out)) << c.name;
    EXPECT_STREQ(out, "kept-secret") << c.name;
    EXPECT_EQ(LUserSettingGet<int>("Settings", "CaptureMode", 0), 1) << c.name;
    // Adding the camera to the remembered list is not a change of settings: the active camera is
    // the same as before.
    EXPECT_FALSE(changed) << c.name;
    // The kept camera adds one to the list: 0 + 1 = 1 without a list, and 1 + 1 = 2 with another
    // camera listed.
    EXPECT_EQ(LUserSettingGet<int>("NetworkCamera", "Count", 0), c.count) << c.name;
    // The kept camera comes first, the one listed before stays.
    EXPECT_TRUE(LUserSettingGetPassword("NetworkCamera", "Item 1", "", out)) << c.name;
    char u[260], n[260], p[260];
    ASSERT_TRUE(LVideoCaptureDevice(out, 0, LAspectRatio()).GetIPCameraParameters(u, n, p)) << c.name;
    EXPECT_STREQ(u, "http://192.168.7.7:81/live.mjpg") << c.name;
    EXPECT_STREQ(n, "keeper") << c.name;
    EXPECT_STREQ(p, "kept-secret") << c.name;
    if (c.listed) {
      EXPECT_TRUE(LUserSettingGetPassword("NetworkCamera", "Item 2", "", out)) << c.name;
      ASSERT_TRUE(LVideoCaptureDevice(out, 0, LAspectRatio()).GetIPCameraParameters(u, n, p)) << c.name;
      EXPECT_STREQ(u, c.listed) << c.name;
      EXPECT_STREQ(n, "someone") << c.name;
    }
  }
}

// OK refuses a pattern without a token, then (with the name followed by
// %Autonumber%) a missing folder the user declines to create; the box gets
// the stored folder back and nothing is created.
template <class Page>
void RefusesBadPatternAndMissingFolder(Page& page, const std::string& name, const std::string& missing,
                                       const std::string& stored) {
  // Works for any page class with kIdFormat, kIdFolder and CmOk. It leaves the page with an
  // accepted pattern and the stored folder, and both callers rely on that for a later CmOk that
  // must succeed.
  page.SetText(Page::kIdFormat, name.c_str());
  EXPECT_FALSE(page.CmOk()) << name;
  page.SetText(Page::kIdFormat, (name + " %Autonumber%").c_str());
  page.SetText(Page::kIdFolder, missing.c_str());
  // Armed just before the second CmOk, which waits in the alert until Cancel is clicked. The first
  // CmOk above must refuse without needing an answer.
  WhenAlertUp("Cancel", nullptr);
  EXPECT_FALSE(page.CmOk());
  char box[260] = "";
  page.GetText(Page::kIdFolder, box, sizeof box);
  EXPECT_EQ(box, stored);
  EXPECT_FALSE(LFile::TestFolderExists(missing.c_str()));
}

TEST_F(Preferences, OutputPatternsAndFolders) {
  const std::string missing = root + "/new";
  const std::string link = root + "/link";
  ASSERT_EQ(symlink(recordings.c_str(), link.c_str()), 0);
  // Set before the sheet opens, so the examples on the Output page should end in .mov and not in
  // .avi.
  LSettings::SetVideoFormat(".mov");
  Open(0, [&](LPropertySheet& s) {
    auto& out = Page<LOutputPage>(s, 3);
    struct Pattern {
      const char* text;
      bool ok;
    } const patterns[] = {{"Video", false}, {"Video %Autonumber%", true}, {"%YYYY%-%MM%-%DD%", true}};
    for (const Pattern& p : patterns) {
      out.SetText(LOutputPage::kIdFormat, p.text);
      // A pattern needs at least one token that varies between recordings. "Video" alone would
      // give each file the same name, so the examples are replaced by the error text.
      EXPECT_EQ(out.UpdateAutoNameFormat(), p.ok) << p.text;
      char shown[900] = "";
      out.GetStaticText(LOutputPage::kIdExamples, shown, sizeof shown);
      if (p.ok) {
        EXPECT_NE(strstr(shown, ".mov\n"), nullptr) << shown;
        EXPECT_EQ(strstr(shown, ".avi"), nullptr) << shown;
        EXPECT_NE(strstr(shown, "etc."), nullptr) << shown;
      } else {
        EXPECT_STREQ(shown,
                     "INVALID FORMAT - requires either %autonumber%, %YYYY%, %MM%, %DD%, %HH%, %MIN% or %SS%");
      }
    }
    RefusesBadPatternAndMissingFolder(out, "Video", missing, recordings);

    // The mirror may not be the recording folder, also not through a link.
    out.SetCheck(LOutputPage::kIdMirror, true);
    // The second entry is a symbolic link to the recording folder. Its path text differs, so
    // comparing strings alone would let it through.
    for (const std::string& mirror : {recordings, link}) {
      out.SetText(LOutputPage::kIdMirrorFolder, mirror.c_str());
      EXPECT_FALSE(out.CmOk()) << mirror;
      EXPECT_STREQ(s.bubbleTip.szTitle, "Invalid Folder");
      EXPECT_STREQ(s.bubbleTip.szText,
                   "Please select a folder that is different from the Destination Folder, or disable mirror "
                   "recording.");
    }
    // A different folder that exists, so the page accepts it and stores the mirror setting.
    out.SetText(LOutputPage::kIdMirrorFolder, snapshots.c_str());
    EXPECT_TRUE(out.CmOk());
    Click(s, "Cancel");
  });
  EXPECT_TRUE(LUserSettingGet<bool>("Settings", "SendFolder", false));
  char stored[260] = "";
  _LUserSettingGetString("Settings", "FileNameFormat", "", stored);
  // This is the pattern RefusesBadPatternAndMissingFolder left in the box, stored by the accepted
  // CmOk above.
  EXPECT_STREQ(stored, "Video %Autonumber%");
}

// The example names carry the extension of the current recording format and
// of the snapshot type chosen on the page.
TEST_F(Preferences, ExamplesFollowTheChosenFormats) {
  struct Case {
    const char* format;
    int snapshotType;
    const char* video;
    const char* picture;
  } const cases[] = {{".mov", 0, "Untitled 1.mov\nUntitled 2.mov\nUntitled 3.mov\netc.", ".jpg"},
                     {".mp4", 1, "Untitled 1.mp4\nUntitled 2.mp4\nUntitled 3.mp4\netc.", ".png"},
                     {"Fast Capture", 1, "Untitled 1.avi\nUntitled 2.avi\nUntitled 3.avi\netc.", ".png"},
                     {"iPod", 0, "Untitled 1.mp4\nUntitled 2.mp4\nUntitled 3.mp4\netc.", ".jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LSettings::SetVideoFormat(c.format);
    // Reset to 0 for each case, so a .png example can only come from the type picked on the page
    // and not from the stored one.
    LUserSettingSet<int>("Settings", "SnapshotFormat", 0);
    Open(0, [&](LPropertySheet& s) {
      auto& out = Page<LOutputPage>(s, 3);
      out.SetText(LOutputPage::kIdFormat, "Untitled %autonumber%");
      EXPECT_TRUE(out.UpdateAutoNameFormat());
      char shown[900] = "";
      out.GetStaticText(LOutputPage::kIdExamples, shown, sizeof shown);
      EXPECT_STREQ(shown, c.video);
      auto& snap = Page<LSnapshotPage>(s, 6);
      snap.SetText(LSnapshotPage::kIdFormat, "Shot %autonumber%");
      snap.PDLSetCurSel(LSnapshotPage::kIdType, c.snapshotType);
      snap.Command(LSnapshotPage::kIdType, 0);
      snap.GetStaticText(LSnapshotPage::kIdExamples, shown, sizeof shown);
      const std::string e = c.picture;
      // For type 1 this expects "Shot 1.png", "Shot 2.png" and "Shot 3.png" on separate lines,
      // then "etc.".
      EXPECT_EQ(std::string(shown), "Shot 1" + e + "\nShot 2" + e + "\nShot 3" + e + "\netc.");
      Click(s, "Cancel");
    });
  }
}

TEST_F(Preferences, SnapshotPatternAndFolder) {
  const std::string missing = root + "/new";
  Open(0, [&](LPropertySheet& s) {
    auto& snap = Page<LSnapshotPage>(s, 6);
    // With the prompt off and the pattern switched on, the page has to check the pattern.
    snap.SetCheck(LSnapshotPage::kIdPrompt, false);
    snap.SetCheck(LSnapshotPage::kIdUseFormat, true);
    RefusesBadPatternAndMissingFolder(snap, "Shot", missing, snapshots);
    EXPECT_TRUE(snap.CmOk());
    Click(s, "Cancel");
  });
  char stored[260] = "";
  _LUserSettingGetString("Settings", "SnapshotFileNameFormat", "", stored);
  EXPECT_STREQ(stored, "Shot %Autonumber%");
  // The fallback is true, so false here proves that the cleared prompt box was stored.
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "SnapshotPromptForName", true));
}

namespace {

// Browse and Statvfs are plain functions with no access to the fixture, so they share their
// counters and the chosen path with the test through globals. The test resets them before
// installing the hooks.
int gBrowseCalls = 0;
std::string gChosen;
bool Browse(const LFileBrowseRequest& request, char* path) {
  ++gBrowseCalls;
  EXPECT_STREQ(request.title, "Locate output folder:");
  strcpy(path, gChosen.c_str());
  return true;
}
int gStatCalls = 0;
// The first look finds a full file system, the next a roomy one.
int Statvfs(const char*, struct statvfs* out) {
  memset(out, 0, sizeof *out);
  out->f_bsize = out->f_frsize = 4096;
  out->f_blocks = 1000;
  // The full answer goes to whichever call comes first. Each later call reports 500 free blocks of
  // 4096 bytes, 2,048,000 bytes in all.
  out->f_bavail = out->f_bfree = gStatCalls++ == 0 ? 0 : 500;
  return 0;
}

}  // namespace

TEST_F(Preferences, FullDriveAsksAgainAndPngKeepsQuality) {
  gBrowseCalls = 0;
  gStatCalls = 0;
  gChosen = snapshots;
  // The previous hooks are kept and put back after the sheet closes, because they apply to the
  // whole program and would affect later tests.
  LFileBrowseFunction oldBrowse = LFileGetBrowseFunction();
  LFileSetBrowseFunction(Browse);
  LFileStatvfsFunction oldStat = LFileSetStatvfsFunctionForTesting(Statvfs);
  std::string alert;
  EXPECT_TRUE(Open(0, [&](LPropertySheet& s) {
    auto& out = Page<LOutputPage>(s, 3);
    // One Command call covers the whole exchange: browse, alert about the full drive, browse
    // again. The answer to the alert must therefore be armed beforehand.
    WhenAlertUp("OK", &alert);
    out.Command(LOutputPage::kIdFolderButton, 0);
    char box[260] = "";
    out.GetText(LOutputPage::kIdFolder, box, sizeof box);
    EXPECT_EQ(box, snapshots);
    auto& snap = Page<LSnapshotPage>(s, 6);
    // The quality is chosen before the type, because picking PNG disables the quality list. The
    // value 2 must still be stored on OK.
    snap.PDLSetCurSel(LSnapshotPage::kIdQuality, 2);
    snap.PDLSetCurSel(LSnapshotPage::kIdType, 1);
    snap.Command(LSnapshotPage::kIdType, 0);
    EXPECT_FALSE(snap.IsControlEnabled(LSnapshotPage::kIdQuality));
    char shown[900] = "";
    snap.GetStaticText(LSnapshotPage::kIdExamples, shown, sizeof shown);
    EXPECT_NE(strstr(shown, ".png\n"), nullptr) << shown;
    EXPECT_EQ(strstr(shown, ".jpg"), nullptr) << shown;
    ClickOk(s);
  }));
  LFileSetStatvfsFunctionForTesting(oldStat);
  LFileSetBrowseFunction(oldBrowse);
  // Two calls show that the full drive led to a second folder prompt instead of ending the choice.
  EXPECT_EQ(gBrowseCalls, 2);
  EXPECT_NE(alert.find("There is no free space on the selected drive folder."), std::string::npos) << alert;
  EXPECT_EQ(LUserSettingGet<int>("Settings", "SnapshotFormat", 0), 1);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "SnapshotQuality", 1), 2);
  char folder[260] = "";
  _LUserSettingGetString("FindPlay", "DefaultRecordFolder", "", folder);
  EXPECT_EQ(folder, snapshots);
}

// ParseMaxTime needs no sheet, so this runs without the fixture. The limits are inclusive: 2
// seconds and 10 hours pass, and one second beyond either end does not. Hours may have any number
// of digits, so "123:00:00" is out of range, while "1:000:00" is badly formed.
TEST(RecordPageTime, ParsedIn64Bits) {
  struct Case {
    const char* text;
    LRecordPage::TimeCheck check;
  } const cases[] = {
      {"10:00:00", LRecordPage::kTimeOk},
      {"0:00:02", LRecordPage::kTimeOk},
      {"10:00:01", LRecordPage::kTimeOutOfRange},
      {"0:00:01", LRecordPage::kTimeOutOfRange},
      {"1:60:00", LRecordPage::kTimeBadFormat},
      {"1:00", LRecordPage::kTimeBadFormat},
      {"1:0:0:0", LRecordPage::kTimeBadFormat},
      {"1:000:00", LRecordPage::kTimeBadFormat},
      {"", LRecordPage::kTimeBadFormat},
      {"1h:00:00", LRecordPage::kTimeBadFormat},
      {"123:00:00", LRecordPage::kTimeOutOfRange},
      // 32-bit arithmetic would wrap this to about 57 minutes.
      {"1194:00:00", LRecordPage::kTimeOutOfRange},
      {"123456789012345678901234567890:00:00", LRecordPage::kTimeOutOfRange},
  };
  for (const Case& c : cases) {
    int64_t ms = -1;
    EXPECT_EQ(LRecordPage::ParseMaxTime(c.text, ms), c.check) << c.text;
  }
  int64_t ms = 0;
  LRecordPage::ParseMaxTime("1:02:03", ms);
  // 1 h + 2 min + 3 s = 3600 + 120 + 3 = 3723 seconds, or 3,723,000 ms.
  EXPECT_EQ(ms, 3723000);
}

TEST_F(Preferences, RecordAndOtherPagesStore) {
  // Stored as set although the box will show off. OK must leave the 1 in place, which is checked
  // after the sheet closes.
  LUserSettingSet<int>("AutoRun", "LoginItemSet", 1);
  EXPECT_TRUE(Open(0, [](LPropertySheet& s) {
    auto& rec = Page<LRecordPage>(s, 5);
    char text[64] = "";
    rec.GetText(LRecordPage::kIdTime, text, sizeof text);
    // With no maximum stored, the page shows the upper limit of ten hours.
    EXPECT_STREQ(text, "10:00:00");
    EXPECT_TRUE(rec.IsControlEnabled(LRecordPage::kIdCursor));
    rec.SetText(LRecordPage::kIdTime, "1194:00:00");
    EXPECT_FALSE(rec.CmOk());
    EXPECT_STREQ(s.bubbleTip.szText, "Maximum recording time must be between 2 seconds to 10 hours.");
    rec.SetText(LRecordPage::kIdTime, "1:00:00");
    rec.SetCheck(LRecordPage::kIdHide, false);
    rec.SetCheck(LRecordPage::kIdQuickStop, true);
    auto& other = Page<LOtherPage>(s, 7);
    // The login helper is not connected: the box shows off but is left alone.
    EXPECT_FALSE(other.GetCheck(LOtherPage::kIdRunAtLogin));
    EXPECT_TRUE(other.GetCheck(LOtherPage::kIdWarnTimeLapse) == false);
    other.SetCheck(LOtherPage::kIdWarnTimeLapse, true);
    other.SetCheck(LOtherPage::kIdSoftware, true);
    other.SetCheck(LOtherPage::kIdOpenGL, false);
    // Entered while the interval tone is off, so OK must not store it. The second sheet below
    // enters the same number with the tone on.
    other.UDSetInt(LOtherPage::kIdInterval, 99);
    ClickOk(s);
  }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "MaxTimeMilliSeconds", 0), 3600000);
  // This entry runs opposite to its box: kIdQuickStop was checked and false is stored.
  // WarnFrameCaptureRate below does the same for kIdWarnTimeLapse. The fallback is true in both
  // reads, so a missing entry would fail.
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "QuickStopTray", true));
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "MinimizeOnScreenCapture", true));
  EXPECT_EQ(LUserSettingGet<int>("AutoRun", "LoginItemSet", 0), 1);
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "WarnFrameCaptureRate", true));
  EXPECT_EQ(LUserSettingGet<int>("Settings", "VideoRenderer", 1), 0);
  // The interval is stored only while its tone is on.
  EXPECT_FALSE(LUserSettingTestExists("Settings", "IntervalSecs"));
  EXPECT_TRUE(Open(0, [](LPropertySheet& s) {
    auto& other = Page<LOtherPage>(s, 7);
    other.SetCheck(LOtherPage::kIdIntervalTone, true);
    // Lets the page react to the checked box. The interval field becomes editable at that point.
    other.Command(LOtherPage::kIdIntervalTone, 0);
    EXPECT_TRUE(other.IsControlEnabled(LOtherPage::kIdInterval));
    other.UDSetInt(LOtherPage::kIdInterval, 99);
    ClickOk(s);
  }));
  EXPECT_EQ(LUserSettingGet<int>("Settings", "IntervalSecs", 0), 99);
}

namespace {

// The capture library over its fake backend, installed as the program's
// component; the camcorder answers as a DV device.
bool LoadFakeCaptureLibrary() {
  // A library that is already loaded is used as it is, so the copy and the start-up are skipped.
  if (CPWRIsLoaded()) return true;
  char folder[260];
  if (!LComponentGetFolder(folder)) return false;
  std::error_code ec;
  // Replaces any earlier copy in the component folder. The error_code form reports a failed copy
  // through the return value below instead of throwing.
  std::filesystem::copy_file(CAPWRAP_FAKE_PATH, std::filesystem::path(folder) / "capwrap6",
                             std::filesystem::copy_options::overwrite_existing, ec);
  return !ec && CPWRInit();
}

}  // namespace

TEST_F(Preferences, DvCamcorderDeinterlacesAndRecordsItsOwnSound) {
  ASSERT_TRUE(LoadFakeCaptureLibrary());
  // The order matters: the list positions 0 and 1 used below refer to these two names.
  services.devices = {"Fake Camera HD", "Fake DV Camcorder"};
  LVideoCaptureDevice("Fake DV Camcorder", 0, LAspectRatio(0, 0)).SaveSettings("Settings", "Webcam");
  LUserSettingSet<int>("Settings", "CaptureMode", 2);
  EXPECT_FALSE(Open(0, [](LPropertySheet& s) {
    auto& video = Page<LVideoPage>(s, 1);
    EXPECT_TRUE(video.GetCheck(LVideoPage::kIdDevice));
    // No deinterlace choice is stored, because SetUp deleted it, so the check mark comes from the
    // selected device being DV.
    EXPECT_TRUE(video.GetCheck(LVideoPage::kIdDeinterlace));
    // Another camera takes the stored choice again.
    video.PDLSetCurSel(LVideoPage::kIdDeviceList, 0);
    video.Command(LVideoPage::kIdDeviceList, 0);
    EXPECT_FALSE(video.GetCheck(LVideoPage::kIdDeinterlace));
    video.PDLSetCurSel(LVideoPage::kIdDeviceList, 1);
    video.Command(LVideoPage::kIdDeviceList, 0);
    EXPECT_TRUE(video.GetCheck(LVideoPage::kIdDeinterlace));
    // Leaves the Video tab before showing tab 2, so that the Audio page can follow the camcorder
    // still selected there.
    s._SwitchFromTab();
    s.SwitchToTab(2);
    auto& audio = Page<LAudioPage>(s, 2);
    EXPECT_FALSE(audio.IsControlVisible(LAudioPage::kIdCapture));
    EXPECT_TRUE(audio.IsControlVisible(LAudioPage::kIdDvText));
    char text[400] = "";
    audio.GetStaticText(LAudioPage::kIdDvText, text, sizeof text);
    EXPECT_STREQ(text, "Recording audio from Fake DV Camcorder");
    Click(s, "Cancel");
  }));
}
// A scheduled recording longer than the maximum is accepted only if the program goes on in a new
// file. With "stop" chosen, the two-hour task would be cut off after one hour, so the page
// refuses.
TEST_F(Preferences, ScheduledTaskLongerThanTheMaximum) {
  // A daily task of two hours, against a maximum of one hour.
  LScheduleRecord record;
  auto* task = new ScheduledTaskHelper(record);
  task->bActive = true;
  task->iRecurrence = kScheduleDaily;
  task->tStart = 1774800000;
  // Times are in seconds: 2 * 3600 = 7200, against the 3600 that "1:00:00" allows.
  task->tEnd = task->tStart + 2 * 3600;
  main.scheduledTasks.pFirst = task;
  struct Case {
    int radio;
    bool accepted;
  } const cases[] = {{LRecordPage::kIdStop, false}, {LRecordPage::kIdContinue, true}};
  for (const Case& c : cases) {
    Open(0, [&](LPropertySheet& s) {
      auto& rec = Page<LRecordPage>(s, 5);
      rec.SetText(LRecordPage::kIdTime, "1:00:00");
      // Both buttons are set from the case, so exactly one of them is on whatever the page loaded.
      rec.SetCheck(LRecordPage::kIdStop, c.radio == LRecordPage::kIdStop);
      rec.SetCheck(LRecordPage::kIdContinue, c.radio == LRecordPage::kIdContinue);
      EXPECT_EQ(rec.CmOk(), c.accepted) << c.radio;
      if (!c.accepted) {
        EXPECT_STREQ(s.bubbleTip.szText,
                     "One or more scheduled recordings have a duration longer than 01:00:00 (h:mm:ss).\r\n\r\n"
                     "\"Create new recording and continue\" must be enabled.");
      }
      Click(s, "Cancel");
    });
  }
  // Stored by the second case, whose CmOk was accepted before the sheet was cancelled. The
  // fallback of true would show if nothing had been written.
  EXPECT_FALSE(LUserSettingGet<bool>("Settings", "StopReachMaxTime", true));
  EXPECT_EQ(LUserSettingGet<int>("Settings", "MaxTimeMilliSeconds", 0), 3600000);
  main.scheduledTasks.Clear();
}

}  // namespace app_controls_preferences_test
