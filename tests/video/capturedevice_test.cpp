/*
 * Checks how a capture device is described by one moniker string, how it is stored in the
 * settings, and how dialogs and opening code use it. Screen areas and network cameras are written
 * into the moniker with their parameters and parsed back out. Device lists, formats and sources
 * come from a replaceable services object, so the tests install one with fixed answers and need no
 * hardware. A dialog held in maps stands in for real controls. The settings tests share the same
 * section and key, so each writes what it reads first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "video/capturedevice.h"

namespace video_capturedevice_test {

namespace {

// Takes the moniker as it is, so it also builds devices that are no screen capture.
LVideoCaptureDevice Screen(char const* moniker) { return LVideoCaptureDevice(moniker, 0, LAspectRatio()); }

// The starting values differ from what a parse normally yields, so a test can tell a field that
// was written from one left alone.
struct ScreenParams {
  LRectangle rect{};
  double rate = -1;
  int reserved = -1;
  OpaqueWindowPtr* window = nullptr;
  SIZE size{-1, -1};
  bool aero = true, bits16 = true, cursor = false, highlight = false;
  int windowId = -5;
  bool ok = false;
};

ScreenParams Parse(LVideoCaptureDevice const& d) {
  ScreenParams p;
  p.ok = d.GetScreenCaptureParameters(p.rect, p.rate, p.reserved, p.window, p.size, p.aero, p.bits16, p.cursor,
                                      p.highlight, p.windowId);
  return p;
}

}  // namespace

TEST(ScreenMoniker, WritesTheFixedFormAndReadsItBack) {
  LVideoCaptureDevice d;
  d.SetScreenCaptureDevice({0, 0, 640, 480}, 30, 0, nullptr, {640, 480}, true, true, true, false, 0);
  // The order is the rectangle, rate, reserved value, window, output size, four flags and the
  // window id. The parser reads by position, so stored monikers depend on this order.
  EXPECT_STREQ(d.szMoniker, "QORScreenCapture 0 0 640 480 30.000000 0 0 640 480 1 1 1 0 0");
  ScreenParams p = Parse(d);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.rect.right, 640);
  EXPECT_EQ(p.rect.bottom, 480);
  EXPECT_DOUBLE_EQ(p.rate, 30);
  EXPECT_EQ(p.size.cx, 640);
  EXPECT_EQ(p.size.cy, 480);
  EXPECT_FALSE(p.aero);  // parsed but never used
  EXPECT_FALSE(p.bits16);
  EXPECT_TRUE(p.cursor);
  EXPECT_FALSE(p.highlight);
  EXPECT_EQ(p.windowId, 0);
  EXPECT_FALSE(d.IsCaptureDevice());

  // Negative coordinates, a fractional rate, a window id of 32 bits.
  OpaqueWindowPtr* w = reinterpret_cast<OpaqueWindowPtr*>(uintptr_t{0xF0000001u});
  d.SetScreenCaptureDevice({-1920, -5, 100, 200}, 29.97, 0, w, {1280, 720}, false, false, false, true, 77);
  p = Parse(d);
  EXPECT_EQ(p.rect.left, -1920);
  EXPECT_EQ(p.rect.top, -5);
  EXPECT_NEAR(p.rate, 29.97, 1e-9);
  EXPECT_EQ(p.window, w);
  EXPECT_FALSE(p.cursor);
  EXPECT_TRUE(p.highlight);
  EXPECT_EQ(p.windowId, 77);
}

TEST(ScreenMoniker, MissingFieldsKeepOrDefaultAndOtherKindsFail) {
  // The bare keyword is a valid screen moniker. The rectangle and size become zero and cursor and
  // highlight turn on, while rate, reserved value and window id keep what the caller passed in.
  ScreenParams p = Parse(Screen("QORScreenCapture"));
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.rect.left, 0);
  EXPECT_EQ(p.rect.bottom, 0);
  EXPECT_EQ(p.size.cx, 0);
  EXPECT_TRUE(p.cursor);
  EXPECT_TRUE(p.highlight);
  EXPECT_DOUBLE_EQ(p.rate, -1);  // the caller's value stays
  EXPECT_EQ(p.reserved, -1);
  EXPECT_EQ(p.windowId, -5);

  // Fields are filled from the left: 1, 2 and 3 become left, top and right, and bottom gets 0.
  p = Parse(Screen("QORScreenCapture 1 2 3"));
  EXPECT_EQ(p.rect.left, 1);
  EXPECT_EQ(p.rect.right, 3);
  EXPECT_EQ(p.rect.bottom, 0);
  EXPECT_DOUBLE_EQ(p.rate, -1);

  // Written where the decimal separator was a comma.
  p = Parse(Screen("QORScreenCapture 0 0 8 8 29,970000 0 0 8 8 0 0 1 1 3"));
  EXPECT_NEAR(p.rate, 29.97, 1e-9);
  EXPECT_EQ(p.windowId, 3);

  p = Parse(Screen("Fake Camera"));
  EXPECT_FALSE(p.ok);
  EXPECT_TRUE(Screen("Fake Camera").IsCaptureDevice());
}

TEST(IPCameraMoniker, RoundTripsOddCharacters) {
  struct Case {
    char const* url;
    char const* user;
    char const* password;
    char const* moniker;  // null: not checked
  } const cases[] = {
      {"http://cam/video.mjpg", "", "", "QORIPCamrCapture&url=http%3A%2F%2Fcam%2Fvideo.mjpg"},
      {"http://cam/v?x=1&y=2", "admin", "", "QORIPCamrCapture&url=http%3A%2F%2Fcam%2Fv%3Fx%3D1%26y%3D2&user=admin"},
      {"http://10.0.0.2:8080/a b", "we ird:user", "p&ss=w%rd#+", nullptr},
      {"http://kamera.example/bild", "jörg", "пароль€", nullptr},
      {"http://cam/~user/-_.!", "", "only-password", "QORIPCamrCapture&url=http%3A%2F%2Fcam%2F~user%2F-_.!&password=only-password"},
  };
  // Separators inside a value are percent-encoded, so an & in a password cannot start a new field.
  // Letters, digits and marks such as ~ - _ . ! stay as they are, and an empty user or password is
  // left out altogether. Text outside ASCII has to survive the round trip too.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.url);
    LVideoCaptureDevice d;
    ASSERT_TRUE(d.SetIPCameraDevice(c.url, c.user, c.password));
    if (c.moniker) {
      EXPECT_STREQ(d.szMoniker, c.moniker);
    }
    EXPECT_TRUE(d.IsIPCamera());
    EXPECT_FALSE(d.IsCaptureDevice());
    char url[260], user[260], password[260];
    EXPECT_TRUE(d.GetIPCameraParameters(url, user, password));
    EXPECT_STREQ(url, c.url);
    EXPECT_STREQ(user, c.user);
    EXPECT_STREQ(password, c.password);
  }
  LVideoCaptureDevice d;
  // An empty address can be written, but reading the parameters back reports failure.
  ASSERT_TRUE(d.SetIPCameraDevice("", "u", "p"));
  char url[260], user[260], password[260];
  EXPECT_FALSE(d.GetIPCameraParameters(url, user, password));
}

TEST(IPCameraMoniker, TooLongIsRefusedNotCut) {
  LVideoCaptureDevice d;
  ASSERT_TRUE(d.SetIPCameraDevice("http://cam/", "", ""));
  // A copy, since the device's own buffer is what a failed call might damage.
  std::string before = d.szMoniker;
  // 81 characters that each take three when encoded.
  std::string url = "http://cam/" + std::string(81, '/');
  // The keyword and field name take 21 characters, the encoded address start 19 and the slashes
  // 243. That makes 283, over the limit of 259. Cutting would leave half an escape or a wrong
  // address, so the old moniker stays.
  EXPECT_FALSE(d.SetIPCameraDevice(url.c_str(), "", ""));
  EXPECT_EQ(before, d.szMoniker);
  EXPECT_FALSE(d.SetIPCameraDevice("http://cam/", "user", std::string(90, '&').c_str()));
  EXPECT_EQ(before, d.szMoniker);
  // Right at the limit it fits.
  std::string fits = std::string(259 - strlen("QORIPCamrCapture&url="), 'a');
  EXPECT_TRUE(d.SetIPCameraDevice(fits.c_str(), "", ""));
  EXPECT_EQ(strlen(d.szMoniker), 259u);
  EXPECT_FALSE(d.SetIPCameraDevice((fits + "a").c_str(), "", ""));
}

TEST(IPCameraMoniker, PasswordIsNeitherShownNorStoredInClear) {
  LVideoCaptureDevice cam;
  ASSERT_TRUE(cam.SetIPCameraDevice("http://cam/x", "me", "s3cret"));
  char shown[260];
  LVideoCaptureMonikerWithoutPassword(shown, cam.szMoniker);
  EXPECT_STREQ(shown, "QORIPCamrCapture&url=http%3A%2F%2Fcam%2Fx&user=me");
  LVideoCaptureMonikerWithoutPassword(shown, "Fake Camera");
  EXPECT_STREQ(shown, "Fake Camera");

  // Format and ratio are set so that the comparison after loading covers them as well as the
  // moniker.
  cam.iFormat = 2;
  cam.ar = LAspectRatio(16, 9);
  // Saving splits the device: the moniker goes to its key without the password, and the password
  // is kept apart under the same name. Loading joins them again, which is why the loaded moniker
  // equals the full one.
  cam.SaveSettings("Settings", "Webcam");
  char stored[260];
  LSettingGetMoniker("Settings", "Webcam", "", stored);
  EXPECT_EQ(strstr(stored, "s3cret"), nullptr);
  EXPECT_STREQ(stored, "QORIPCamrCapture&url=http%3A%2F%2Fcam%2Fx&user=me");
  LVideoCaptureDevice loaded("Settings", "Webcam");
  EXPECT_TRUE(loaded == cam);
  EXPECT_STREQ(loaded.szMoniker, cam.szMoniker);

  // A moniker stored with its password in clear text is read as it is.
  LSettingSetMoniker("Settings", "Webcam", "QORIPCamrCapture&url=u&password=old");
  LVideoCaptureDevice old("Settings", "Webcam");
  EXPECT_STREQ(old.szMoniker, "QORIPCamrCapture&url=u&password=old");

  // Saving a device without a password drops the password twin.
  LVideoCaptureDevice plain("Fake Camera", 0, LAspectRatio());
  plain.SaveSettings("Settings", "Webcam");
  char twin[260];
  // The passed default comes back, which shows that no password is stored for this key any more.
  LUserSettingGetPassword("Settings", "Webcam", "none", twin);
  EXPECT_STREQ(twin, "none");
}

TEST(CaptureDeviceSettings, OldAspectFormIsRewrittenAndRatiosCompareReduced) {
  LSettingSetMoniker("Settings", "Webcam", "Fake Camera");
  LUserSettingSet<int>("Settings", "WebcamFormat", 3);
  LUserSettingSet<int>("Settings", "WebcamAspectRatio", 2);
  // Loading also writes: the single old value 2 becomes the pair 16 and 9, and the old key is
  // removed so that the conversion does not repeat.
  LVideoCaptureDevice d("Settings", "Webcam");
  EXPECT_STREQ(d.szMoniker, "Fake Camera");
  EXPECT_EQ(d.iFormat, 3);
  EXPECT_EQ(d.ar.num, 16);
  EXPECT_EQ(d.ar.den, 9);
  EXPECT_FALSE(LUserSettingTestExists("Settings", "WebcamAspectRatio"));
  EXPECT_EQ(LUserSettingGet<int>("Settings", "WebcamAspectRatioNum", 0), 16);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "WebcamAspectRatioDen", 0), 9);

  // 8:6 reduces to 4:3, so the two are equal; a different format index or moniker makes devices
  // unequal.
  EXPECT_TRUE(LVideoCaptureDevice("a", 1, LAspectRatio(4, 3)) == LVideoCaptureDevice("a", 1, LAspectRatio(8, 6)));
  EXPECT_FALSE(LVideoCaptureDevice("a", 1, LAspectRatio(4, 3)) == LVideoCaptureDevice("a", 0, LAspectRatio(4, 3)));
  EXPECT_FALSE(LVideoCaptureDevice("a", 1, LAspectRatio()) == LVideoCaptureDevice("b", 1, LAspectRatio()));
  LVideoCaptureDevice nullName(nullptr, 0, LAspectRatio());
  EXPECT_STREQ(nullName.szMoniker, "");
  std::string longName(400, 'x');
  // The constructor cuts a long name at 259 characters, unlike the camera setter, which refuses
  // it.
  EXPECT_EQ(strlen(LVideoCaptureDevice(longName.c_str(), 0, LAspectRatio()).szMoniker), 259u);
}

namespace {

LVideoFormat Format(int w, int h) {
  LImageFormat f;
  f.pf = PF_B8G8R8A8;
  f.iWidth = w;
  f.iHeight = h;
  f.SetDefaultAlignment();
  return LVideoFormat(f, 30, LAspectRatio());
}

// Fixed answers in place of real devices. The lists are public members so that a test can change
// them halfway, and the last opening is noted by name.
class Services : public LCaptureDeviceServices {
 public:
  std::vector<std::string> devices{"Cam One", "Cam Two"};
  // The nameless entry and the overlong one are there for the sound popup, which skips the first
  // and shortens the label of the second.
  std::vector<std::string> sounds{"", "Built-in Microphone with a very long name that goes on", "USB Mic"};
  std::string opened;
  void GetDeviceList(std::vector<std::string>& names, unsigned int) override { names = devices; }
  void GetFormatsList(char const* moniker, LList<LVideoFormatListable>& list) override {
    list.Clear();
    // "Cam One" has three formats, another named device one, and an empty moniker none.
    int n = strcmp(moniker, "Cam One") == 0 ? 3 : (moniker[0] ? 1 : 0);
    // Counts down because a new entry goes in at the front of the list; index 0 ends up as 320x240
    // and index 2 as 960x720.
    for (int i = n - 1; i >= 0; --i)
      list.AddAfter(new LVideoFormatListable(Format(320 * (i + 1), 240 * (i + 1))),
                    LListIterator<LVideoFormatListable>());
  }
  LVideoFormat GetDefaultFormat(char const*) override { return Format(16, 16); }
  void GetSoundRecordDeviceList(std::vector<std::string>& names) override { names = sounds; }
  void GetDefaultSoundRecordDevice(char* out) override { strcpy(out, "USB Mic"); }
  LVideoSource OpenScreenSource(LVideoCaptureDevice const&) override {
    opened = "screen";
    // An opening that reaches the services but fails, so the caller's error path can be tested.
    return LVideoSource(new LVideoSourceError(LVIDEO_ERROR_FAILED));
  }
};

// Keeps control states in maps by id. Looking up an unknown id creates an entry, so such a control
// reads as empty, unchecked and disabled.
class Dialog : public LDeviceControlDialog {
 public:
  struct Popup {
    std::vector<std::pair<std::string, std::string>> items;
    int selected = -1;
  };
  std::map<int, Popup> popups;
  std::map<int, bool> enabled, checks;
  void EnableControl(int id, bool e) override { enabled[id] = e; }
  // Clearing also resets the selection to -1, so a refilled popup has nothing selected until the
  // control code chooses.
  void PopupClear(int id) override { popups[id] = Popup(); }
  void PopupAdd(int id, char const* label, char const* moniker) override {
    popups[id].items.emplace_back(label, moniker);
  }
  int PopupGetCount(int id) override { return static_cast<int>(popups[id].items.size()); }
  int PopupGetSelected(int id) override { return popups[id].selected; }
  void PopupSelect(int id, int index) override { popups[id].selected = index; }
  void PopupGetMoniker(int id, int index, char* out) override {
    auto& p = popups[id];
    // With nothing selected the index is -1, and the answer is an empty moniker.
    strcpy(out, index >= 0 && index < static_cast<int>(p.items.size()) ? p.items[index].second.c_str() : "");
  }
  bool GetCheck(int id) override { return checks[id]; }
  void SetCheck(int id, bool c) override { checks[id] = c; }
};

class WithServices : public testing::Test {
 protected:
  Services services;
  void SetUp() override { LCaptureDeviceServicesSet(&services); }
  // The services object dies with the fixture, so the global pointer to it has to be cleared
  // first.
  void TearDown() override { LCaptureDeviceServicesSet(nullptr); }
};

}  // namespace

TEST_F(WithServices, DeviceQueriesGoThroughTheServices) {
  LVideoCaptureDevice d;
  d.GetFirstAvailableDevice(0);
  EXPECT_STREQ(d.szMoniker, "Cam One");
  d.iFormat = 2;
  // Index 2 is the third format, 320 x 3 wide.
  EXPECT_EQ(d.GetVideoFormat().iWidth, 960);
  d.iFormat = 7;  // out of range: the default format
  EXPECT_EQ(d.GetVideoFormat().iWidth, 16);
  d.ar = LAspectRatio(16, 9);
  // A ratio set on the device replaces the one that came with the format.
  EXPECT_TRUE(d.GetVideoFormat().ar == LAspectRatio(16, 9));
  EXPECT_FALSE(d.TestCaptureDevice());
  EXPECT_FALSE(d.IsDVCamera());  // no capture library bound here
  LSoundCaptureDevice s;
  s.GetFirstAvailableDevice();
  // For sound the system's default device is taken, not the first one in the list.
  EXPECT_STREQ(s.szMoniker, "USB Mic");

  LProcessInterfaceVoid process;
  struct Errors : LProcessInterfaceVoid {
    std::string text;
    void SetError(char const* t) override { text = t; }
  } errors;
  LVideoSource video;
  LSoundSource sound;
  // The screen moniker leads to OpenScreenSource, whose source is in error; the caller gets false
  // and a message through the process interface.
  EXPECT_FALSE(LOpenVideoAudioCaptureSources(errors, Screen("QORScreenCapture 0 0 8 8"), s, video, sound));
  EXPECT_EQ(services.opened, "screen");
  EXPECT_EQ(errors.text, "Failed to open video source");
}

TEST_F(WithServices, DevicePopupsFillSelectEnableAndApply) {
  enum { kFirst = 10, kLast = 12, kDevice = 20, kFormat = 21, kSpare = 22, kWide = 23, kExtra = 24 };
  Dialog dialog;
  LVideoCaptureDeviceControl control(kFirst, kLast, kDevice, kFormat, kSpare, 0, 0, kWide, kExtra);
  dialog.PopupAdd(kExtra, "input", "input");
  // 32:18 equals 16:9 once reduced, so the wide box must come up checked.
  control.Init(dialog, LVideoCaptureDevice("Cam One", 2, LAspectRatio(32, 18)), 0);
  EXPECT_EQ(dialog.popups[kDevice].items.size(), 2u);
  EXPECT_EQ(dialog.popups[kDevice].selected, 0);
  ASSERT_EQ(dialog.popups[kFormat].items.size(), 3u);
  EXPECT_EQ(dialog.popups[kFormat].selected, 2);
  char text[260];
  EXPECT_EQ(dialog.popups[kFormat].items[2].first, Format(960, 720).GetAsString(text));
  EXPECT_TRUE(dialog.checks[kWide]);
  EXPECT_TRUE(dialog.enabled[kFirst] && dialog.enabled[kLast] && dialog.enabled[kDevice]);
  EXPECT_FALSE(dialog.enabled[kSpare]);
  EXPECT_TRUE(dialog.enabled[kExtra]);

  LVideoCaptureDevice device("Cam One", 2, LAspectRatio(16, 9));
  // Nothing differs from what the dialog shows, so Apply reports no change.
  EXPECT_FALSE(control.Apply(device));

  dialog.PopupSelect(kDevice, 1);
  // The dialog's PopupSelect only stores the index. The control has to be told of the change
  // before it refills the formats for the new device.
  control.Changed();
  EXPECT_EQ(dialog.popups[kFormat].items.size(), 1u);
  EXPECT_EQ(dialog.popups[kFormat].selected, 0);
  dialog.SetCheck(kWide, false);
  // True means the device was altered: it takes the second camera and its one format, and clearing
  // the wide box unsets the ratio.
  EXPECT_TRUE(control.Apply(device));
  EXPECT_STREQ(device.szMoniker, "Cam Two");
  EXPECT_EQ(device.iFormat, 0);
  EXPECT_FALSE(device.ar.IsSet());

  // A stored format index beyond the list selects the first.
  control.Update(LVideoCaptureDevice("Cam One", 9, LAspectRatio()));
  EXPECT_EQ(dialog.popups[kFormat].selected, 0);
  EXPECT_FALSE(dialog.checks[kWide]);

  control.Enable(false);
  EXPECT_FALSE(dialog.enabled[kFirst] || dialog.enabled[kDevice] || dialog.enabled[kFormat] || dialog.enabled[kExtra]);
  services.devices.clear();
  control.Enable(true);
  // Enabling the control is not enough: after the refill finds no devices, both popups have to be
  // disabled.
  control.FillDeviceList(0);
  control.Changed();
  EXPECT_FALSE(dialog.enabled[kDevice]);
  EXPECT_FALSE(dialog.enabled[kFormat]);
  control.Destroy();
  EXPECT_TRUE(dialog.popups[kDevice].items.empty());

  LSoundCaptureDeviceControl sound(30, 0, 0);
  sound.Init(dialog, LSoundCaptureDevice("USB Mic"));
  ASSERT_EQ(dialog.popups[30].items.size(), 2u);  // the nameless one is left out
  // The label is cut to 39 characters, but the full name is kept beside it as the moniker, so
  // Apply still names the right device.
  EXPECT_EQ(dialog.popups[30].items[0].first.size(), 39u);
  EXPECT_EQ(dialog.popups[30].items[0].second, services.sounds[1]);
  // Index 1, not 2: positions count the entries shown, after the nameless one was left out.
  EXPECT_EQ(dialog.popups[30].selected, 1);
  EXPECT_TRUE(dialog.enabled[30]);
  LSoundCaptureDevice mic("USB Mic");
  EXPECT_FALSE(sound.Apply(mic));
  dialog.PopupSelect(30, 0);
  EXPECT_TRUE(sound.Apply(mic));
  EXPECT_EQ(mic.szMoniker, services.sounds[1]);
}

namespace {
// Adds nothing to the forwarding base, so what the test sees is the linking alone.
class ChainEnd : public LCaptureDeviceServicesForward {};
}  // namespace

// Services added again, after others, stay once in the chain: a loop would
// forward a call for ever.
TEST(CaptureDeviceServices, AddingAgainKeepsTheChainWithoutALoop) {
  LCaptureDeviceServices& before = LCaptureDeviceServicesGet();
  // Static because the chain holds their addresses beyond a single call.
  static ChainEnd a, b;
  LCaptureDeviceServicesAdd(a);
  LCaptureDeviceServicesAdd(b);
  // At this point b leads to a. Putting a in front without first taking it out would make a lead
  // to b as well, closing the circle. Afterwards the last one added has to be first and the
  // earlier services still last.
  LCaptureDeviceServicesAdd(a);
  LCaptureDeviceServicesAdd(b);
  EXPECT_EQ(&LCaptureDeviceServicesGet(), &b);
  EXPECT_EQ(b.pNext, &a);
  EXPECT_EQ(a.pNext, &before);
  // Puts the earlier services back so that later tests do not run through this chain.
  LCaptureDeviceServicesSet(&before);
}

}  // namespace video_capturedevice_test
