// The Video page of the preferences.
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "app/options/preferences.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "gui/alert.h"
#include "gui/webpages.h"
#include "net/httpurl.h"

#ifndef TAVIO_RECOMMENDED_DEVICES_URL
// Chooses the video source, a capture device, a network camera or the screen, and keeps a list of
// network cameras with their users and passwords. The addresses sit in the kIdUrl combo box and
// the logins in entries, and row i of one belongs to row i of the other. InitDialog fills both
// through LoadIPCam, Command and EnableControls follow the user's choices, and CmOk writes the
// page back through SaveIPCam or drops a camera through RemoveIPCam. bChanged is raised when
// certain settings differ from the stored ones, so those comparisons come before the writes.
#define TAVIO_RECOMMENDED_DEVICES_URL ""
#endif

namespace {

constexpr char kSection[] = "Settings";
// Holds Count and the cameras as "Item 1", "Item 2" and so on, each a moniker kept in password
// form.
constexpr char kCameras[] = "NetworkCamera";
constexpr int kUrlHelpArticle = 10245;

// out needs room for 32 characters. n counts from 1, one more than the row in the combo box.
void ItemKey(char* out, int n) { snprintf(out, 32, "Item %d", n); }

// Only the plain value: LUserSettingDeleteItem would take the password too.
void DeletePlain(const char* section, const char* name) { _LSettingDeleteItem(kLSettingCurrentUser, section, name); }

// Has to be asked before the key is written. A key not stored yet counts as def.
bool Differs(const char* key, bool value, bool def) { return LUserSettingGet<bool>(kSection, key, def) != value; }

}  // namespace

// Tries the password form first and the plain value second; false means that neither was found.
bool LPrefsGetPassword(const char* section, const char* name, char* out) {
  if (LUserSettingGetPassword(section, name, "", out)) return true;
  if (!LUserSettingTestExists(section, name)) return false;
  _LUserSettingGetString(section, name, "", out);
  // Earlier versions kept it in the clear: it moves into the password form.
  if (LUserSettingSetPassword(section, name, out)) DeletePlain(section, name);
  return true;
}

// ---- video page

const LDialog::OpenGenData LVideoPage::kGenData{747, 344, "Video", false, DlgGendlgVIDEO};

void DlgGendlgVIDEO(LDialog& d, int x0, int y0, bool) {
  y0 -= 12;  // the sheet adds its own top margin
  using P = LVideoPage;
  d.AddRadioButtonGroup(P::kIdSourceGroup, "", x0 + 18, y0 + 12, 711, 290);
  d.AddRadioButton(P::kIdDevice, "Webcam / Capture Device", x0 + 18, y0 + 12, 400, 18);
  d.AddStatic(P::kIdDeviceLabel, "Name:", x0 + 40, y0 + 40, 80);
  d.AddPullDownList(P::kIdDeviceList, x0 + 130, y0 + 38, 390);
  d.AddStatic(P::kIdFormatLabel, "Format:", x0 + 40, y0 + 68, 80);
  d.AddPullDownList(P::kIdFormatList, x0 + 130, y0 + 66, 390);
  d.AddCheckBox(P::kIdStretch, "Stretch video to widescreen", x0 + 130, y0 + 94, 390, 18);
  d.AddCheckBox(P::kIdDeinterlace, "Deinterlace video", x0 + 130, y0 + 116, 390, 18);
  d.AddRadioButton(P::kIdNetwork, "Network Camera", x0 + 18, y0 + 144, 400, 18);
  d.AddStatic(P::kIdUrlLabel, "URL:", x0 + 40, y0 + 172, 80);
  d.AddComboBox(P::kIdUrl, x0 + 130, y0 + 170, 560);
  d.AddStatic(P::kIdUserLabel, "User:", x0 + 40, y0 + 200, 80);
  LInputFlags plain{};
  d._AddInput(P::kIdUser, plain, x0 + 130, y0 + 198, 200);
  d.AddStatic(P::kIdPasswordLabel, "Password:", x0 + 350, y0 + 200, 80);
  LInputFlags password{};
  password.bPassword = 1;
  d._AddInput(P::kIdPassword, password, x0 + 440, y0 + 198, 200);
  d.AddRadioButton(P::kIdScreen, "Screen Capture", x0 + 18, y0 + 230, 400, 18);
  d.AddCheckBox(P::kIdLoadLast, "Load last selection", x0 + 40, y0 + 256, 390, 18);
  d.AddStatic(P::kIdRateLabel, "Limit frame rate:", x0 + 40, y0 + 284, 130);
  // The limits 10 and 60 come back in InitDialog, in TBInit and in the reading of
  // ScreenCaptureFPS, and have to agree.
  d.AddHTrackBar(P::kIdRate, LTrackBarFlags{}, x0 + 180, y0 + 282, 260, 10, 60);
  d.AddStatic(P::kIdRateText, "30 fps", x0 + 450, y0 + 284, 100);
  // Hidden while the build names no page.
  const char* recommended = TAVIO_RECOMMENDED_DEVICES_URL;
  if (recommended[0]) d.AddHyperLink(P::kIdDevicesLink, "View recommended capture devices", x0 + 18, y0 + 310, 300, 18);
  d.AddHyperLink(P::kIdUrlHelpLink, "View how to get the URL of network camera", x0 + 360, y0 + 310, 350, 18);
}

// main may be null. Deactivate writes into deviceName, so that buffer has to outlive the page.
LVideoPage::LVideoPage(bool& changed, LPreferencesHost* main, int& captureMode, char* deviceName, int openMode)
    : bChanged(changed), pMain(main), iCaptureMode(captureMode), szDeviceName(deviceName), iOpenMode(openMode) {}

LVideoPage::~LVideoPage() = default;

// Applies the current choice to a throwaway device, so nothing is stored by asking.
bool LVideoPage::IsDVChosen() {
  LVideoCaptureDevice chosen;
  device.Apply(chosen);
  return chosen.IsDVCamera();
}

void LVideoPage::SetDeinterlaceFromDevice() {
  // A DV camera checks the box whatever the setting says.
  SetCheck(kIdDeinterlace, IsDVChosen() || LUserSettingGet<bool>(kSection, "WebcamDeinterlace", false));
}

void LVideoPage::InitDialog() {
  LVideoCaptureDevice stored;
  stored.LoadSettings(kSection, "Webcam");
  device.Init(deviceControls, stored, 0);
  SetDeinterlaceFromDevice();

  // Has to fill the list before the stored address is looked up in it.
  LoadIPCam();
  char url[260] = "";
  _LUserSettingGetString(kSection, "IPcamURL", "", url);
  // An earlier version's plain password moves into the password form now.
  char secret[260] = "";
  LPrefsGetPassword(kSection, "IPcamPassword", secret);
  if (url[0]) {
    int i = CBFindString(kIdUrl, url);
    if (i < 0) {
      // A camera kept only in the "IPcam" keys is offered first, with its
      // user and password, so that OK keeps it instead of emptying it.
      Entry e{};
      _LUserSettingGetString(kSection, "IPcamUser", "", e.user);
      LStringCopyCut(e.password, secret, sizeof e.password);
      // Inserted at 0 in both lists, so that row and login stay paired.
      CBInsertString(kIdUrl, 0, url, 0, 0, 0);
      entries.insert(entries.begin(), e);
      memset(&e, 0, sizeof e);
      i = 0;
    }
    CBSetCurSel(kIdUrl, i);
    UpdateUserInfo();
  }
  memset(secret, 0, sizeof secret);

  if (iOpenMode == 1) {
    SetRadioItem(kIdDevice, kIdScreen, kIdNetwork);
    SetCheck(kIdDevice, false);
    SetCheck(kIdScreen, false);
    SetCheck(kIdNetwork, true);
    SetFocus(kIdUrl);
    TimerSet(kTimerUrlBubble, 1000);
  } else {
    const int mode = LUserSettingGet<int>(kSection, "CaptureMode", 0);
    int radio = mode == 2 ? kIdDevice : mode == 1 ? kIdNetwork : kIdScreen;
    // With no device and no camera listed, a stored 2 or 1 would open on an empty choice, so the
    // screen is taken instead.
    if (PDLGetCount(kIdDeviceList) == 0 && CBGetCount(kIdUrl) == 0 && mode != 3) radio = kIdScreen;
    SetCheck(kIdDevice, radio == kIdDevice);
    SetCheck(kIdNetwork, radio == kIdNetwork);
    SetCheck(kIdScreen, radio == kIdScreen);
  }

  // The link exists only when DlgGendlgVIDEO added it.
  if (IsControlValid(kIdDevicesLink)) HLInit(kIdDevicesLink, nullptr);
  HLInit(kIdUrlHelpLink, nullptr);
  SetCheck(kIdLoadLast, LUserSettingGet<bool>(kSection, "LoadLastSelection", true));
  TBInit(kIdRate, 10, 60);
  TBSetPosition(kIdRate, LUserSettingGetInt(kSection, "ScreenCaptureFPS", 30, 10, 60));
  // Borrows the handler to write the rate text. Its call to EnableControls does nothing yet,
  // because bReady is still false.
  Command(kIdRate, 0);
  bReady = true;
  EnableControls();
}

void LVideoPage::DestroyDialog() {
  device.Destroy();
  TimerDestroy();
  // The logins are overwritten first, since clear() leaves the old bytes in memory.
  for (Entry& e : entries) memset(&e, 0, sizeof e);
  entries.clear();
  LPropertyPage::DestroyDialog();
}

void LVideoPage::EvTimer(int id) {
  if (id != kTimerUrlBubble) return;
  // The sheet's activation hides every bubble: one shown before it would go
  // at once, so the bubble waits until the sheet takes input.
  if (!IsWindowEnabled()) {
    TimerSet(kTimerUrlBubble, kUrlBubbleRetryMs);
    return;
  }
  BubbleTipRun(kIdUrl, "Enter network camera URL here", 1, nullptr);
}

void LVideoPage::LoadIPCam() {
  CBClear(kIdUrl);
  for (Entry& e : entries) memset(&e, 0, sizeof e);
  entries.clear();
  int count = LUserSettingGet<int>(kCameras, "Count", 0);
  // Bounds the loop whatever number the settings hold; a negative Count makes it run not at all.
  if (count > kMaxCameras) count = kMaxCameras;
  for (int n = 1; n <= count; ++n) {
    char key[32], moniker[260] = "";
    ItemKey(key, n);
    if (!LPrefsGetPassword(kCameras, key, moniker)) continue;
    LVideoCaptureDevice camera(moniker, 0, LAspectRatio());
    char url[260] = "";
    Entry e{};
    // An item that cannot be taken apart or has no address is left out of both lists, which keeps
    // them paired.
    if (!camera.GetIPCameraParameters(url, e.user, e.password) || !url[0]) continue;
    CBAddString(kIdUrl, url, static_cast<unsigned>(entries.size()));
    entries.push_back(e);
    memset(moniker, 0, sizeof moniker);
  }
  if (!entries.empty()) CBSetCurSel(kIdUrl, 0);
}

// Row i is written as item i + 1. The logins come from entries, so CmOk has to update that before
// calling.
void LVideoPage::SaveIPCam() const {
  const int count = std::min<int>(CBGetCount(kIdUrl), kMaxCameras);
  LUserSettingSet<int>(kCameras, "Count", count);
  for (int i = 0; i < count && i < static_cast<int>(entries.size()); ++i) {
    char url[260] = "", key[32];
    CBGetItemText(kIdUrl, i, url);
    LVideoCaptureDevice camera;
    if (!camera.SetIPCameraDevice(url, entries[i].user, entries[i].password)) continue;
    ItemKey(key, i + 1);
    if (LUserSettingSetPassword(kCameras, key, camera.szMoniker)) DeletePlain(kCameras, key);
  }
}

// Changes the stored items and then reloads both lists from them, rather than editing the lists.
void LVideoPage::RemoveIPCam(int index) {
  char url[260] = "", key[32];
  CBGetItemText(kIdUrl, index, url);
  ItemKey(key, index + 1);
  LSettingDeletePassword(kCameras, key);
  LUserSettingDeleteItem(kCameras, key);
  char text[600];
  snprintf(text, sizeof text, "Network camera %s URL has been removed", url);
  LAlert::DisplayOkInfo(hwndDlg, text, "Network camera URL removed");
  int count = LUserSettingGet<int>(kCameras, "Count", 0);
  if (count > kMaxCameras) count = kMaxCameras;
  // Closes the gap by moving later items down one, lowest first so that none is overwritten before
  // it has moved. With three cameras and index 0, item 2 moves to 1 and item 3 to 2, and Count
  // becomes 2.
  for (int n = index + 2; n <= count; ++n) {
    char from[32], to[32], moniker[260] = "";
    ItemKey(from, n);
    ItemKey(to, n - 1);
    if (LPrefsGetPassword(kCameras, from, moniker)) LUserSettingSetPassword(kCameras, to, moniker);
    LUserSettingDeleteItem(kCameras, from);
    memset(moniker, 0, sizeof moniker);
  }
  if (count > 0) --count;
  LUserSettingSet<int>(kCameras, "Count", count);
  // Without this InitDialog would bring the last camera back from the IPcam keys.
  if (count == 0) {
    LUserSettingDeleteItem(kSection, "IPcamURL");
    LUserSettingDeleteItem(kSection, "IPcamUser");
    LSettingDeletePassword(kSection, "IPcamPassword");
    LUserSettingDeleteItem(kSection, "IPcamPassword");
  }
  LoadIPCam();
  UpdateUserInfo();
  if (LUserSettingGet<int>(kSection, "CaptureMode", 0) == 1) bChanged = true;
}

void LVideoPage::UpdateUserInfo() {
  int i = CBGetCurSel(kIdUrl);
  if (i < 0) i = 0;
  // Past the end, for instance with an empty list, there is no login to show.
  if (i >= static_cast<int>(entries.size())) {
    SetText(kIdUser, "");
    SetPasswordText(kIdPassword, "");
    return;
  }
  SetText(kIdUser, entries[i].user);
  SetPasswordText(kIdPassword, entries[i].password);
}

void LVideoPage::Command(int id, int) {
  switch (id) {
    case kIdUrl: UpdateUserInfo(); break;
    case kIdRate: {
      char text[32];
      snprintf(text, sizeof text, "%d FPS", TBGetPosition(kIdRate));
      SetStaticText(kIdRateText, text);
      break;
    }
    case kIdDeviceList:
      device.Changed();
      // The new device may be a DV camera, which checks the box; another one brings the stored
      // setting back.
      SetDeinterlaceFromDevice();
      break;
    case kIdFormatList: device.Changed(); break;
    case kIdUrlHelpLink: LOpenKBWebPage(kUrlHelpArticle); break;
    case kIdDevicesLink: LOpenWebAddress(TAVIO_RECOMMENDED_DEVICES_URL); break;
    default: break;
  }
  EnableControls();
}

void LVideoPage::EnableControls() {
  // InitDialog sets bReady once the controls are filled, so earlier calls do not act on a
  // half-filled page.
  if (!bReady) return;
  EnableControl(kIdScreen, !(pMain && pMain->IsFullScreen()));
  const bool dev = GetCheck(kIdDevice), net = GetCheck(kIdNetwork), screen = GetCheck(kIdScreen);
  device.Enable(dev);
  EnableControl(kIdDeviceLabel, dev);
  EnableControl(kIdFormatLabel, dev);
  EnableControl(kIdStretch, dev);
  EnableControl(kIdDeinterlace, dev);
  // Goes by a range of ids, so their order in the class matters.
  EnableControlRange(kIdUrlLabel, kIdPassword, net);
  EnableControlRange(kIdLoadLast, kIdRateText, screen);
  LVideoCaptureDevice scratch(kSection, "Webcam");
  device.Apply(scratch);
}

void LVideoPage::Deactivate() {
  // The same numbers as the CaptureMode setting: 0 screen, 1 network camera, 2 device.
  iCaptureMode = GetCheck(kIdScreen) ? 0 : GetCheck(kIdDevice) ? 2 : 1;
  PDLGetText(kIdDeviceList, szDeviceName);
}

bool LVideoPage::CmOk() {
  LVideoCaptureDevice stored;
  stored.LoadSettings(kSection, "Webcam");
  if (device.Apply(stored)) {
    stored.SaveSettings(kSection, "Webcam");
    bChanged = true;
  }
  char url[260] = "", user[260] = "", password[260] = "";
  CBGetText(kIdUrl, url);
  GetText(kIdUser, user, sizeof user);
  GetPasswordText(kIdPassword, password);
  if (GetCheck(kIdNetwork)) {
    // OK with an emptied address box removes the selected camera, or the first if none is
    // selected. It then returns false, so the rest of the page is not saved this time.
    if (!url[0] && CBGetCount(kIdUrl) > 0) {
      const int i = CBGetCurSel(kIdUrl);
      RemoveIPCam(i < 0 ? 0 : i);
      return false;
    }
    if (!url[0] || !LURLIsValid(url)) {
      BubbleTipRun(kIdUrl, "URL is invalid. Please try again.", 2, "Invalid URL");
      return false;
    }
  } else {
    BubbleTipHide();
  }
  char before[260] = "";
  // before is reused for the address, user and password in turn; each is compared ahead of its own
  // write.
  _LUserSettingGetString(kSection, "IPcamURL", "", before);
  if (strcmp(before, url) != 0) bChanged = true;
  LUserSettingSetString(kSection, "IPcamURL", url);
  _LUserSettingGetString(kSection, "IPcamUser", "", before);
  if (strcmp(before, user) != 0) bChanged = true;
  LUserSettingSetString(kSection, "IPcamUser", user);
  LPrefsGetPassword(kSection, "IPcamPassword", before);
  if (strcmp(before, password) != 0) bChanged = true;
  if (LUserSettingSetPassword(kSection, "IPcamPassword", password)) DeletePlain(kSection, "IPcamPassword");
  memset(before, 0, sizeof before);

  if (url[0]) {
    // The selected entry only while the box still shows its address.
    int i = CBGetCurSel(kIdUrl);
    char text[260] = "";
    if (i >= 0) CBGetItemText(kIdUrl, i, text);
    // If camera A is selected and the address of B is typed, B is looked up and A keeps its own
    // login.
    if (i < 0 || strcmp(text, url) != 0) i = CBFindString(kIdUrl, url);
    Entry e{};
    LStringCopyCut(e.user, user, sizeof e.user);
    LStringCopyCut(e.password, password, sizeof e.password);
    if (i >= 0 && i < static_cast<int>(entries.size())) {
      entries[i] = e;
    } else {
      // A new address goes to the top of both lists, so SaveIPCam writes it as item 1 and the
      // others one further down. Beyond kMaxCameras the last row is not saved.
      CBInsertString(kIdUrl, 0, url, 0, 0, 0);
      entries.insert(entries.begin(), e);
    }
    SaveIPCam();
  }
  memset(password, 0, sizeof password);

  LUserSettingSet<bool>(kSection, "LoadLastSelection", GetCheck(kIdLoadLast));
  LUserSettingSet<int>(kSection, "ScreenCaptureFPS", TBGetPosition(kIdRate));
  const int mode = GetCheck(kIdNetwork) ? 1 : GetCheck(kIdDevice) ? 2 : 0;
  // A mode not stored yet counts as 0, the screen, so choosing the screen then raises no change.
  if (LUserSettingGet<int>(kSection, "CaptureMode", 0) != mode) bChanged = true;
  LUserSettingSet<int>(kSection, "CaptureMode", mode);
  const bool stretch = GetCheck(kIdStretch), deinterlace = GetCheck(kIdDeinterlace);
  if (Differs("WebcamStretch", stretch, false)) bChanged = true;
  LUserSettingSet<bool>(kSection, "WebcamStretch", stretch);
  if (Differs("WebcamDeinterlace", deinterlace, false)) bChanged = true;
  LUserSettingSet<bool>(kSection, "WebcamDeinterlace", deinterlace);
  return true;
}

bool LVideoPage::CmCancel() {
  BubbleTipHide();
  return true;
}

void LVideoPage::CmHelp() { LOpenHelpPage(hwndDlg, "video"); }
