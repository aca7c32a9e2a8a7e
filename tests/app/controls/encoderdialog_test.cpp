// The encoder settings dialogs on the offscreen platform, driven as a user
// would: controls set, OK or Cancel pressed, the settings file read back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>

#include "app/options/encoderdialog.h"
#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"
#include "tests/common/bounded_wait.h"

namespace app_controls_encoderdialog_test {

namespace {

// All tests here share this one settings section. Seeds go in before an LVideoOutputSettings is
// built from it, and results are read back from it once the dialog has closed. Values stay from
// one dialog to the next within a test unless the test deletes the section itself.
constexpr char kSection[] = "EncoderDialogTest";

// Three rounds, because handling one event can post another or schedule a delete. Deferred deletes
// are sent explicitly, since processEvents alone can leave them pending when no event loop is
// running.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Reads the whole file as raw bytes, so that two snapshots compare exactly. A file that cannot be
// opened gives an empty string.
std::string SettingsFile() {
  std::ifstream in(LSettingGetDomain().GetPath(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs step on the dialog once it is up; the step presses OK or Cancel.
template <class T>
void WhenUp(const std::function<void(T*)>& step, tavio_test::Deadline until = tavio_test::Deadline()) {
  // The opening call blocks until the dialog closes, so the step has to be queued beforehand and
  // runs inside the dialog's own event loop. Each retry passes the same deadline on, so that
  // polling does not start the wait afresh.
  QTimer::singleShot(10, [step, until] {
    WindowRef front = LApplication::GetFrontMostModalWindow();
    LWindow* w = front ? LWindow::GetThisProperty(front) : nullptr;
    // A window that exists but is not running yet counts as not up; the step would otherwise press
    // OK or Cancel too early.
    if (!w || !w->bRunning) {
      until.Check("the dialog did not come up");
      return WhenUp<T>(step, until);
    }
    T* d = dynamic_cast<T*>(w);
    EXPECT_NE(d, nullptr) << "the dialog up is another class";
    if (!d) {
      // The wrong dialog still has to be closed, or the blocking open call would not return and
      // the test would hang instead of failing.
      w->SendCommand(static_cast<int>(kLCommandCancel));
      return;
    }
    step(d);
  });
}

// Opens the dialog for the type held in s, lets step drive it, and returns the result of the open
// call: true after an accepted OK, false after Cancel. The step must close the dialog, because
// nothing else here does.
template <class T>
bool RunDlg(LVideoOutputSettings& s, const std::function<void(T*)>& step) {
  bool ran = false;
  // Queued before the open call below. Capturing by reference works because this frame stays alive
  // while the dialog is up.
  WhenUp<T>([&](T* d) {
    ran = true;
    step(d);
  });
  const bool ok = LVideoEncoderDialogOpen(nullptr, s);
  // Lets the closed dialog's pending events and deletes finish before the caller opens another one
  // or reads the results.
  Pump();
  // Without this check a dialog that returned undriven would skip all the expectations inside step
  // unnoticed.
  EXPECT_TRUE(ran);
  return ok;
}

void Ok(LWindow* d) { d->SendCommand(static_cast<int>(kLCommandOk)); }
void Cancel(LWindow* d) { d->SendCommand(static_cast<int>(kLCommandCancel)); }

// The refusal shown: the bubble's text, and whether it stands at control id.
std::string Refusal(LWindow* d, int id, bool* atControl = nullptr) {
  if (atControl) *atControl = d->bubbleTip.control == d->FindControlHandle(id);
  // A hidden bubble gives an empty string, so text left over from an earlier refusal cannot pass
  // for a new one.
  return d->bubbleTip.IsVisible() ? d->bubbleTip.szText : "";
}

// Presses OK and expects a refusal with message at control id; then cancels.
void ExpectRefused(LWindow* d, int id, const std::string& message, const char* name) {
  Ok(d);
  // A refused OK must leave the dialog open. The Cancel at the end then closes it, which is why
  // RunDlg returns false for refused cases.
  EXPECT_TRUE(d->IsWindowValid()) << name;
  bool at = false;
  EXPECT_EQ(Refusal(d, id, &at), message) << name;
  EXPECT_TRUE(at) << name;
  Cancel(d);
}

// Clears both sections before and after each test, so that a test starts from the defaults and
// leaves no values behind, even when an expectation failed halfway.
class EncoderDialogs : public testing::Test {
 protected:
  void SetUp() override {
    LUserSettingDeleteSection(kSection);
    LUserSettingDeleteSection("Settings");
  }
  void TearDown() override {
    LUserSettingDeleteSection(kSection);
    LUserSettingDeleteSection("Settings");
  }
};

// The buffer starts out empty, so a control that yields no text compares as an empty string.
std::string Text(LWindow* d, int id) {
  char text[260] = "";
  d->GetText(id, text, sizeof text);
  return text;
}

// Like Text, but for the row a list shows. PDLGetText is given no size, so the buffer must be
// large enough for the longest row.
std::string ListText(LWindow* d, int id) {
  char text[260] = "";
  d->PDLGetText(id, text);
  return text;
}

}  // namespace

// Opens each type with RunDlg<LWindow>, which accepts any dialog class, and leaves the class check
// to the table. Each round ends in Cancel and compares the settings file with its earlier
// snapshot.
TEST_F(EncoderDialogs, EachTypeOpensItsDialogWithItsTitleAndSize) {
  struct Case {
    int type;
    bool psp;
    const char* title;
    int w;
    int h;
    // Lambdas without captures convert to this plain function pointer. The plain MP4 row also
    // rules out LMP4PSPDlg, so that the PSP form cannot pass for the ordinary one.
    bool (*is)(LWindow*);
  } const cases[] = {
      {0, false, "AVI Encoding Settings", 495, 182, [](LWindow* w) { return !!dynamic_cast<LAVIDlg*>(w); }},
      {1, false, "Windows Media Encoding Settings", 495, 224,
       [](LWindow* w) { return !!dynamic_cast<LWindowsMediaDlg*>(w); }},
      {2, false, "MPEG Encoding Settings", 495, 284, [](LWindow* w) { return !!dynamic_cast<LMPGDlg*>(w); }},
      {3, false, "3GP Encoding Settings", 495, 314, [](LWindow* w) { return !!dynamic_cast<L3GPDlg*>(w); }},
      {4, false, "MP4 Encoding Settings", 495, 314,
       [](LWindow* w) { return dynamic_cast<LMP4Dlg*>(w) && !dynamic_cast<LMP4PSPDlg*>(w); }},
      {4, true, "MP4 Encoding Settings", 495, 314, [](LWindow* w) { return !!dynamic_cast<LMP4PSPDlg*>(w); }},
      {5, false, "MOV Encoding Settings", 495, 314, [](LWindow* w) { return !!dynamic_cast<LMOVDlg*>(w); }},
      {6, false, "FLV Encoding Settings", 495, 297, [](LWindow* w) { return !!dynamic_cast<LFLVDlg*>(w); }},
      {7, false, "Video Output Options", 585, 390, [](LWindow* w) { return !!dynamic_cast<LEditOutputDlg*>(w); }},
      {8, false, "DPG Encoding Settings", 495, 154, [](LWindow* w) { return !!dynamic_cast<LDPGDlg*>(w); }},
      {9, false, "SWF Encoding Settings", 495, 224, [](LWindow* w) { return !!dynamic_cast<LSWFDlg*>(w); }},
      {10, false, "RM Encoding Settings", 495, 154, [](LWindow* w) { return !!dynamic_cast<LRMDlg*>(w); }},
      {11, false, "Video Output Options", 585, 390, [](LWindow* w) { return !!dynamic_cast<LEditOutputDlg*>(w); }},
      {12, false, "DV Encoding Settings", 405, 178, [](LWindow* w) { return !!dynamic_cast<LDVDlg*>(w); }},
      {13, false, "Blu-ray Video Encoding Settings", 495, 242,
       [](LWindow* w) { return !!dynamic_cast<LM2TSDlg*>(w); }},
      {14, false, "Video Output Options", 585, 390, [](LWindow* w) { return !!dynamic_cast<LEditOutputDlg*>(w); }},
      {15, false, "MKV Encoding Settings", 495, 314, [](LWindow* w) { return !!dynamic_cast<LMKVDlg*>(w); }},
      {16, false, "Ogv Encoding Settings", 495, 409, [](LWindow* w) { return !!dynamic_cast<LOGGEncodeDlg*>(w); }},
      {17, false, "WebM Encoding Settings", 495, 406, [](LWindow* w) { return !!dynamic_cast<LWEBMEncodeDlg*>(w); }},
  };
  for (const Case& c : cases) {
    // Must be stored before the settings object is built, because it decides which of the two MP4
    // forms type 4 opens. It also comes before the snapshot, so the later comparison sees only
    // what the dialog wrote.
    LUserSettingSet<bool>(kSection, "MP4_PSPMuxer", c.psp);
    LVideoOutputSettings s(c.type, kSection);
    const std::string before = SettingsFile();
    const bool ok = RunDlg<LWindow>(s, [&](LWindow* d) {
      EXPECT_TRUE(c.is(d)) << c.type;
      char caption[260] = "";
      d->GetCaption(caption, sizeof caption);
      EXPECT_STREQ(caption, c.title) << c.type;
      int w = 0, h = 0;
      d->GetClientSize(w, h);
      EXPECT_EQ(w, c.w) << c.type;
      EXPECT_EQ(h, c.h) << c.type;
      Cancel(d);
    });
    EXPECT_FALSE(ok) << c.type;
    EXPECT_EQ(SettingsFile(), before) << "Cancel wrote to the settings file, type " << c.type;
  }
}

// Presses OK on untouched dialogs and checks that the keys exist, not what they hold. The
// EditOutput keys are expected for every type in the table, including those whose dialog does not
// show them.
TEST_F(EncoderDialogs, OkWritesEveryKeyOfTheTypeShownOrNot) {
  struct Case {
    int type;
    // Unused slots are null. Type 4 fills all four and so has no terminator, which is why the loop
    // below tests every slot instead of stopping at the first null.
    const char* keys[4];
  } const cases[] = {
      {0, {"AVI_Type", "AVI_FFMPEG_CRF", "AVI_QT_H264_MaxKeyFrameInterval", nullptr}},
      {1, {"WindowsMedia_Format", "WindowsMedia_LiveSource", "WindowsMedia_AudioBitrate", nullptr}},
      {2, {"MPG_VideoCodec", "MPG_Samplerate", nullptr}},
      {3, {"3GP_SoundCodec", "3GP_Width", nullptr}},
      {4, {"MP4_PSPMuxer", "MP4_iPodMuxer", "MP4_CRF", "MP4_QT_H264_Quality"}},
      {5, {"MOV_CRF", "MOV_QT_H264_UseAverageBitrate", nullptr}},
      {6, {"FLV_CRF", "FLV_QT_H264_AverageBitrate", nullptr}},
      {8, {"DPG_AverageBitrate", nullptr}},
      {9, {"SWF_AudioBitrate", nullptr}},
      {10, {"RM_MaximumBitrate", nullptr}},
      {11, {nullptr}},
      {12, {"DV_PAL", "DV_WideScreen", nullptr}},
      {13, {"M2TS_BDAV", "M2TS_WideScreen", "M2TS_AudioCodec", nullptr}},
      {15, {"MKV_AudioCodec", "MKV_CRF", nullptr}},
      {16, {"OGG_VideoCodec", "OGG_AudioCodec", nullptr}},
      {17, {"WEBM_AudioCodec", "WEBM_VideoQuality", nullptr}},
  };
  static const char* const kEdit[] = {"EditOutput_Resize",  "EditOutput_ChangeFramerate", "EditOutput_TimeLapse",
                                      "EditOutput_ResizeType", "EditOutput_Width",       "EditOutput_Height",
                                      "EditOutput_ResizeKeepRatio", "EditOutput_Framerate", "EditOutput_Exposurerate"};
  for (const Case& c : cases) {
    // Otherwise keys written for an earlier type, above all the shared EditOutput ones, would
    // satisfy the checks for this type.
    LUserSettingDeleteSection(kSection);
    LVideoOutputSettings s(c.type, kSection);
    EXPECT_TRUE(RunDlg<LWindow>(s, [](LWindow* d) { Ok(d); })) << c.type;
    for (const char* key : kEdit) EXPECT_TRUE(LUserSettingTestExists(kSection, key)) << c.type << " " << key;
    for (const char* key : c.keys)
      if (key) {
        EXPECT_TRUE(LUserSettingTestExists(kSection, key)) << c.type << " " << key;
      }
  }
}

// Each case sets an average and a maximum, presses OK and expects either acceptance or a message
// at one control. The range checks come before the order check: PSP 800 over 768 breaks both rules
// and gets the range message, while MPG 4000 over 2520 has both values in range and gets the order
// message.
TEST_F(EncoderDialogs, BitRatesAreCheckedInOrderOnTheFailingControl) {
  const std::string order = kEncoderOrderMessage;
  auto range = [](int lo, int hi) {
    return "Wrong video bitrate specified, must be from " + std::to_string(lo) + " to " + std::to_string(hi);
  };
  struct Case {
    const char* name;
    int type;
    bool psp;
    int codecItem;  // -1: leave the codec list alone
    int avgId, maxId;
    int average, maximum;
    // When both values are out of range the average is reported first: FLV1 with 9001 and 9001 is
    // refused at 105, not at 107.
    int refusedAt;  // 0: accepted
    std::string message;
  } const cases[] = {
      {"MPG average 9001", 2, false, -1, 107, 109, 9001, 9000, 107, range(24, 9000)},
      {"MPG average 23", 2, false, -1, 107, 109, 23, 9000, 107, range(24, 9000)},
      {"MPG maximum 9001", 2, false, -1, 107, 109, 4000, 9001, 109, range(24, 9000)},
      {"MPG 4000 over 2520", 2, false, -1, 107, 109, 4000, 2520, 107, order},
      {"MPG ends inside", 2, false, -1, 107, 109, 24, 9000, 0, ""},
      {"3GP average 2501", 3, false, -1, 104, 106, 2501, 2500, 104, range(24, 2500)},
      {"3GP 2500", 3, false, -1, 104, 106, 2500, 2500, 0, ""},
      {"SWF maximum 9001", 9, false, -1, 102, 104, 512, 9001, 104, range(24, 9000)},
      {"RM average 23", 10, false, -1, 102, 104, 23, 1024, 102, range(24, 9000)},
      {"FLV1 9000", 6, false, 1, 105, 107, 9000, 9000, 0, ""},
      {"FLV1 9001", 6, false, 1, 105, 107, 9001, 9001, 105, range(24, 9000)},
      {"FLV H264 ignores the fields", 6, false, 0, 105, 107, 9001, 1, 0, ""},
      {"MOV MPEG4 maximum 50001", 5, false, 1, 104, 106, 1024, 50001, 106, range(24, 50000)},
      {"MOV H264 ignores the fields", 5, false, 0, 104, 106, 1024, 50001, 0, ""},
      {"MP4 MPEG4 50000", 4, false, 1, 104, 106, 50000, 50000, 0, ""},
      {"MP4 H264 ignores hidden fields", 4, false, 0, 104, 106, 99999, 1, 0, ""},
      {"MKV MPEG4 50001", 15, false, 1, 104, 106, 50001, 50001, 104, range(24, 50000)},
      {"PSP average 800", 4, true, -1, 104, 106, 800, 768, 104, range(24, 768)},
      {"PSP 768", 4, true, -1, 104, 106, 768, 768, 0, ""},
      {"WMV unranged 16384 over 512", 1, false, -1, 102, 104, 16384, 512, 102, order},
      {"WMV unranged large", 1, false, -1, 102, 104, 900000, 900000, 0, ""},
      {"DPG zero", 8, false, -1, 102, 104, 0, 0, 0, ""},
      {"DPG order", 8, false, -1, 102, 104, 513, 512, 102,
       "Average bitrate must be less than or equal to the maximum bitrate."},
  };
  for (const Case& c : cases) {
    LUserSettingDeleteSection(kSection);
    // Written again for every case, because the section has just been deleted and the PSP rows
    // depend on it.
    LUserSettingSet<bool>(kSection, "MP4_PSPMuxer", c.psp);
    LVideoOutputSettings s(c.type, kSection);
    const std::string before = SettingsFile();
    const bool ok = RunDlg<LWindow>(s, [&](LWindow* d) {
      if (c.codecItem >= 0) {
        d->PDLSetCurSel(102, c.codecItem);
        // Setting the selection is followed by the command a user's choice would send, so that the
        // dialog reacts to the new codec. For type 6 that command is 2000 and not the list's own
        // id.
        d->SendCommand(c.type == 6 ? 2000 : 102);
      }
      // The rates go in after the codec switch, so whatever the switch does to the fields cannot
      // replace the values under test.
      d->CBSetInt(c.avgId, c.average);
      d->CBSetInt(c.maxId, c.maximum);
      if (c.refusedAt)
        ExpectRefused(d, c.refusedAt, c.message, c.name);
      else
        Ok(d);
    });
    EXPECT_EQ(ok, c.refusedAt == 0) << c.name;
    if (c.refusedAt) {
      // ExpectRefused ends in Cancel, so neither the refused OK nor the Cancel may have changed
      // the file.
      EXPECT_EQ(SettingsFile(), before) << c.name;
    }
  }
  // WebM's single bit rate.
  for (int rate : {23, 50001, 16384}) {
    // The accepted rate comes last in the list. 23 and 50001 lie just outside the range of 24 to
    // 50000 and are refused, so the value read after the loop must be 16384.
    LVideoOutputSettings s(17, kSection);
    const bool ok = RunDlg<LWEBMEncodeDlg>(s, [&](LWEBMEncodeDlg* d) {
      d->CBSetInt(104, rate);
      if (rate == 16384)
        Ok(d);
      else
        ExpectRefused(d, 104, range(24, 50000), "WebM");
    });
    EXPECT_EQ(ok, rate == 16384) << rate;
  }
  EXPECT_EQ(LUserSettingGet<int>(kSection, "WEBM_VideoBitRate", 0), 16384);
}

// Seeds a codec and a maximum that the PSP form does not offer. The form shows MPEG4 and 768
// instead, and OK then replaces the stored 28 with 13 and the stored 1024 with 768.
TEST_F(EncoderDialogs, PSPFormOffersMPEG4OnlyAndCapsTheShownMaximum) {
  LUserSettingSet<bool>(kSection, "MP4_PSPMuxer", true);
  LUserSettingSet<int>(kSection, "MP4_VideoCodec", 28);
  LUserSettingSet<int>(kSection, "MP4_MaximumBitrate", 1024);
  LVideoOutputSettings s(4, kSection);
  EXPECT_TRUE(RunDlg<LMP4PSPDlg>(s, [](LMP4PSPDlg* d) {
    EXPECT_EQ(d->PDLGetCount(102), 1);
    EXPECT_EQ(ListText(d, 102), "MPEG4");
    EXPECT_FALSE(d->IsControlEnabled(102));
    EXPECT_EQ(d->CBGetInt(106), 768);
    // Keeps the average below the maximum of 768, so that OK passes both the range check and the
    // order check.
    d->CBSetInt(104, 512);
    Ok(d);
  }));
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MP4_VideoCodec", 0), 13);
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MP4_MaximumBitrate", 0), 768);
}

// The average bit rate in the H264 panel counts only while its check box is set. Unchecked, a
// typed 0 is neither refused nor stored, and the saved value stays 3072.
TEST_F(EncoderDialogs, TheH264PanelChecksOnlyWhatIsChecked) {
  struct Case {
    const char* name;
    bool useAverage;
    const char* average;
    bool refused;
    // Read only for accepted cases; a refused case ends in Cancel and its entry here is not
    // compared.
    int storedAverage;
  } const cases[] = {
      {"unchecked 0 kept", false, "0", false, 3072},
      {"checked 0 refused", true, "0", true, 3072},
      {"checked 500", true, "500", false, 500},
  };
  for (const Case& c : cases) {
    LUserSettingDeleteSection(kSection);
    LVideoOutputSettings s(4, kSection);
    const bool ok = RunDlg<LMP4Dlg>(s, [&](LMP4Dlg* d) {
      EXPECT_TRUE(d->panel.IsWindowVisible()) << c.name;
      // A fresh section opens with the H264 panel showing and the dialog's own average field
      // hidden. The panel numbers its controls separately: 104 is a bit rate field on the dialog
      // but the quality list on the panel.
      EXPECT_FALSE(d->IsControlVisible(104)) << c.name;
      d->panel.SetCheck(107, c.useAverage);
      d->panel.SetText(109, c.average);
      if (!c.refused) return Ok(d);
      Ok(d);
      EXPECT_TRUE(d->IsWindowValid()) << c.name;
      // The refusal also puts the field back to 3072 in place of the typed 0.
      EXPECT_EQ(Text(&d->panel, 109), "3072") << c.name;
      Cancel(d);
    });
    EXPECT_EQ(ok, !c.refused) << c.name;
    if (ok) {
      EXPECT_EQ(LUserSettingGet<int>(kSection, "MP4_QT_H264_AverageBitrate", 0), c.storedAverage) << c.name;
    }
  }
  // A quality of none of the five shows Medium and is saved as 512; the key-frame interval goes with it.
  LUserSettingSet<int>(kSection, "MP4_QT_H264_Quality", 600);
  // Built only after the odd quality of 600 was stored, so the dialog has to cope with a value
  // that matches no row.
  LVideoOutputSettings s(4, kSection);
  EXPECT_TRUE(RunDlg<LMP4Dlg>(s, [](LMP4Dlg* d) {
    EXPECT_EQ(ListText(&d->panel, 104), "Medium");
    d->panel.SetCheck(111, true);
    d->panel.SetText(113, "12");
    Ok(d);
  }));
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MP4_QT_H264_Quality", 0), 512);
  EXPECT_TRUE(LUserSettingGet<bool>(kSection, "MP4_QT_H264_UseKeyFrameInterval", false));
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MP4_QT_H264_MaxKeyFrameInterval", 0), 12);
}

// First checks how a stored sample rate, channel count and bit rate become one row of the sound
// list, then how the dialog behaves when the stored compressor type matches no item.
TEST_F(EncoderDialogs, AVISoundRowsAndTheCompressorWithoutAnItem) {
  struct Case {
    const char* name;
    int rate, channels, kbps;
    // 44100 Hz stereo at 100 kbps has no row, so the list falls back to row 11, which reads 128
    // kbps.
    std::string shown;
  } const cases[] = {
      {"mono 22050 96", 22050, 1, 96, "22050 Hz, 96 kbps, Mono"},
      {"no row: row 11", 44100, 2, 100, "44100 Hz, 128 kbps, Stereo"},
      {"stereo 48000 320", 48000, 2, 320, "48000 Hz, 320 kbps, Stereo"},
  };
  for (const Case& c : cases) {
    LUserSettingSet<int>(kSection, "AVI_FFMPEG_Samplerate", c.rate);
    LUserSettingSet<int>(kSection, "AVI_FFMPEG_Channels", c.channels);
    LUserSettingSet<int>(kSection, "AVI_FFMPEG_AudioBitrate", c.kbps);
    LVideoOutputSettings s(0, kSection);
    RunDlg<LAVIDlg>(s, [&](LAVIDlg* d) {
      EXPECT_EQ(d->PDLGetCount(108), 152) << c.name;
      EXPECT_EQ(ListText(d, 108), c.shown) << c.name;
      // The other compressor resets the sound format to row 11.
      d->PDLSetCurSel(101, 1);
      // The selection alone is not enough here; the command makes the dialog act on the new
      // compressor and reset the sound row.
      d->SendCommand(101);
      EXPECT_EQ(d->PDLGetCurSel(108), 11) << c.name;
      Cancel(d);
    });
  }
  // Type 1 has no item: nothing selected, no settings; OK without a choice keeps 1, a choice stores it.
  for (int choice : {-1, 0, 1}) {
    // Stored again in every round, because the round before may have saved another type.
    LUserSettingSet<int>(kSection, "AVI_FFMPEG_Type", 1);
    LVideoOutputSettings s(0, kSection);
    EXPECT_TRUE(RunDlg<LAVIDlg>(s, [&](LAVIDlg* d) {
      EXPECT_EQ(d->PDLGetCurSel(101), -1);
      // Control 105 stays disabled as long as no compressor is selected, and choosing either item
      // enables it.
      EXPECT_FALSE(d->IsControlEnabled(105));
      if (choice >= 0) {
        d->PDLSetCurSel(101, choice);
        d->SendCommand(101);
        EXPECT_TRUE(d->IsControlEnabled(105));
      }
      Ok(d);
    }));
    // List rows and stored types differ: row 0 stores 2 and row 1 stores 0. The default of -5
    // matches none of the expected values, so a missing key would show up as a failure.
    EXPECT_EQ(LUserSettingGet<int>(kSection, "AVI_FFMPEG_Type", -5), choice < 0 ? 1 : choice == 0 ? 2 : 0) << choice;
  }
}

// Runs several formats in one section without clearing it in between. That works because each
// format's keys carry their own prefix.
TEST_F(EncoderDialogs, FormatEdgeCases) {
  // MPEG: 22050 shows 44100, 100 shows 128, another rate keeps the shown bit rate.
  LUserSettingSet<int>(kSection, "MPG_Samplerate", 22050);
  LUserSettingSet<int>(kSection, "MPG_AudioBitrate", 100);
  {
    LVideoOutputSettings s(2, kSection);
    EXPECT_TRUE(RunDlg<LMPGDlg>(s, [](LMPGDlg* d) {
      EXPECT_EQ(ListText(d, 112), "44100");
      EXPECT_EQ(ListText(d, 114), "128");
      d->PDLSetCurSel(114, 9);
      d->PDLSetCurSel(112, 2);
      // Row 9 of the bit rates is 192 and row 2 of the sample rates is 32000. After the change of
      // sample rate the bit rate list must still show 192.
      d->SendCommand(112);
      EXPECT_EQ(ListText(d, 114), "192");
      d->PDLSetCurSel(105, 1);
      Ok(d);
    }));
    EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_Samplerate", 0), 32000);
    EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_AudioBitrate", 0), 192);
    EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_VideoCodec", 0), 1);
  }
  // 3GP: 10200 shows 16; MPEG4 has no sizes and stores 0 x 0; H263 offers five.
  {
    LVideoOutputSettings s(3, kSection);
    EXPECT_TRUE(RunDlg<L3GPDlg>(s, [](L3GPDlg* d) {
      EXPECT_EQ(ListText(d, 114), "16");
      EXPECT_EQ(ListText(d, 108), "176 x 144");
      d->PDLSetCurSel(102, 0);
      d->SendCommand(102);
      EXPECT_EQ(d->PDLGetCount(108), 0);
      EXPECT_FALSE(d->IsControlEnabled(108));
      d->PDLSetCurSel(102, 1);
      // Switching back from MPEG4 fills the emptied size list again and selects its first row, 128
      // x 96, not the 176 x 144 shown at the start.
      d->SendCommand(102);
      EXPECT_EQ(d->PDLGetCount(108), 5);
      EXPECT_EQ(ListText(d, 108), "128 x 96");
      d->PDLSetCurSel(108, 2);
      Ok(d);
    }));
    EXPECT_EQ(LUserSettingGet<int>(kSection, "3GP_Width", 0), 352);
    // A second settings object loads what the first dialog saved, which shows that 352 x 288
    // survives the round trip.
    LVideoOutputSettings again(3, kSection);
    EXPECT_TRUE(RunDlg<L3GPDlg>(again, [](L3GPDlg* d) {
      EXPECT_EQ(ListText(d, 108), "352 x 288");
      d->PDLSetCurSel(102, 0);
      d->SendCommand(102);
      Ok(d);
    }));
    // The default of -1 tells a stored 0 apart from a key that was not written.
    EXPECT_EQ(LUserSettingGet<int>(kSection, "3GP_Width", -1), 0);
    EXPECT_EQ(LUserSettingGet<int>(kSection, "3GP_Height", -1), 0);
  }
  // Blu-ray: the factor through the five positions.
  for (auto [stored, position, saved] : {std::tuple{280, 2, 270}, std::tuple{189, 5, 150}, std::tuple{310, 1, 310}}) {
    LUserSettingSet<int>(kSection, "M2TS_CRF", stored);
    LVideoOutputSettings s(13, kSection);
    EXPECT_TRUE(RunDlg<LM2TSDlg>(s, [&](LM2TSDlg* d) {
      // OK saves the value belonging to the bar's position, not the one loaded: 280 shows as
      // position 2 and is saved as 270, and 189 shows as position 5 and is saved as 150.
      EXPECT_EQ(d->TBGetPosition(102), position) << stored;
      Ok(d);
    }));
    EXPECT_EQ(LUserSettingGet<int>(kSection, "M2TS_CRF", 0), saved) << stored;
  }
  // Ogg: 7.9 moves the bar to 7 and stores 7; 11 leaves the bar.
  {
    LVideoOutputSettings s(16, kSection);
    EXPECT_TRUE(RunDlg<LOGGEncodeDlg>(s, [](LOGGEncodeDlg* d) {
      EXPECT_FALSE(d->IsControlEnabled(102));
      d->SetText(105, "7.9");
      // Command 300 makes the dialog take over the text typed in 105; command 302 does the same
      // for 117.
      d->SendCommand(300);
      EXPECT_EQ(d->TBGetPosition(108), 7);
      d->SetText(117, "11");
      d->SendCommand(302);
      EXPECT_EQ(d->TBGetPosition(120), 8);
      // No command follows this text, yet OK is expected to store 3.
      d->SetText(117, "3");
      Ok(d);
    }));
    EXPECT_EQ(LUserSettingGet<int>(kSection, "OGG_VideoQuality", 0), 7);
    EXPECT_EQ(LUserSettingGet<int>(kSection, "OGG_AudioQuality", 0), 3);
  }
}

// Control 116 puts the defaults into the controls only. After Cancel the file must be byte for
// byte the same; after OK the defaults replace the stored values.
TEST_F(EncoderDialogs, RestoreDefaultsSavesNothingUntilOk) {
  LUserSettingSet<int>(kSection, "MPG_AverageBitrate", 1150);
  LUserSettingSet<int>(kSection, "MPG_Samplerate", 32000);
  const std::string before = SettingsFile();
  LVideoOutputSettings s(2, kSection);
  EXPECT_FALSE(RunDlg<LMPGDlg>(s, [](LMPGDlg* d) {
    d->SendCommand(116);
    EXPECT_EQ(d->CBGetInt(107), 4000);
    Cancel(d);
  }));
  EXPECT_EQ(SettingsFile(), before);
  // Loads the untouched 1150 and 32000 again, so the 4000 and 48000 read at the end can only come
  // from restoring the defaults.
  LVideoOutputSettings again(2, kSection);
  EXPECT_TRUE(RunDlg<LMPGDlg>(again, [](LMPGDlg* d) {
    d->SendCommand(116);
    Ok(d);
  }));
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_AverageBitrate", 0), 4000);
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_Samplerate", 0), 48000);
  EXPECT_EQ(LUserSettingGet<int>(kSection, "MPG_VideoCodec", 0), 2);
}

// ---- the generic output options dialog

TEST_F(EncoderDialogs, OutputOptionsProportions) {
  // With 4:3 kept, a width of 1920 would need a height of 1440; the result is 1080 high instead
  // and so 1440 wide. With 16:9 kept, a height of 500 gives 500 * 16 / 9 = 888.9, rounded to 889.
  struct Case {
    const char* name;
    bool keep;
    bool wide;
    int typeId;  // 106 width, 109 height
    int typed;
    int otherBefore;
    int w, h;
  } const cases[] = {
      {"1921 clamped", false, false, 106, 1921, 480, 1920, 480},
      {"4:3 at 1080 from the height", true, false, 106, 1920, 1080, 1440, 1080},
      {"16:9 width 1280", true, true, 106, 1280, 500, 1280, 720},
      {"16:9 height 500", true, true, 109, 500, 1280, 889, 500},
  };
  for (const Case& c : cases) {
    LVideoOutputSettings s(11, kSection);
    RunDlg<LEditOutputDlg>(s, [&](LEditOutputDlg* d) {
      d->SetCheck(101, true);
      d->SendCommand(101);
      d->SetCheck(114, c.keep);
      d->SetRadioCheck(117, !c.wide);
      d->SetRadioCheck(118, c.wide);
      // While this flag is set the dialog does not recalculate one side from the other, so both
      // starting values stay as given. Once it is cleared, the single command below starts the
      // calculation from the typed side.
      d->bUpdating = true;
      d->UDSetInt(c.typeId == 106 ? 109 : 106, c.otherBefore);
      // The text field's id is one above that of its up-down control: 107 belongs to 106 and 110
      // to 109.
      d->SetText(c.typeId + 1, std::to_string(c.typed).c_str());
      d->bUpdating = false;
      d->SendCommand(c.typeId);
      EXPECT_EQ(d->GetInt(107), c.w) << c.name;
      EXPECT_EQ(d->GetInt(110), c.h) << c.name;
      Cancel(d);
    });
  }
  // The stored size chooses the ratio.
  for (auto [w, h, wide] : {std::tuple{640, 480, false}, std::tuple{1280, 720, true}, std::tuple{1000, 900, false}}) {
    // 640 x 480 selects 4:3 and 1280 x 720 selects 16:9. 1000 x 900 is neither and falls back to
    // 4:3.
    LUserSettingSet<int>(kSection, "EditOutput_Width", w);
    LUserSettingSet<int>(kSection, "EditOutput_Height", h);
    LVideoOutputSettings s(11, kSection);
    RunDlg<LEditOutputDlg>(s, [&, wide = wide](LEditOutputDlg* d) {
      EXPECT_EQ(d->GetRadioCheck(118), wide) << w;
      EXPECT_EQ(d->GetRadioCheck(117), !wide) << w;
      Cancel(d);
    });
  }
}

// Each case fills in the size and, where given, a frame rate or an exposure time, then presses OK.
// Accepted values are checked through a newly loaded settings object.
TEST_F(EncoderDialogs, OutputOptionsRefusalsAndAcceptedValues) {
  struct Case {
    const char* name;
    const char* width;
    const char* height;
    const char* rate;
    const char* exposure;
    int unit;
    // A size is typed into 107 or 110, but its message stands at the up-down control, 106 or 109.
    int refusedAt;
    std::string message;
  } const cases[] = {
      {"odd width", "641", "480", nullptr, nullptr, 0, 106, "Width must be an even number"},
      {"odd height", "640", "481", nullptr, nullptr, 0, 109, "Height must be an even number"},
      {"640 x 480", "640", "480", nullptr, nullptr, 0, 0, ""},
      {"rate 9.99", "640", "480", "9.99", nullptr, 0, 122, "Frame rate must be at least 10 FPS"},
      {"rate 1000001", "640", "480", "1000001", nullptr, 0, 122, "Invalid framerate specified"},
      {"rate none", "640", "480", "abc", nullptr, 0, 122, "Invalid framerate specified"},
      {"rate 10", "640", "480", "10", nullptr, 0, 0, ""},
      {"rate 1000000", "640", "480", "1000000", nullptr, 0, 0, ""},
      {"exposure 0", "640", "480", nullptr, "0", 1, 128, "Invalid exposure time between frames specified"},
      {"exposure -1", "640", "480", nullptr, "-1", 1, 128, "Invalid exposure time between frames specified"},
      {"exposure 2 minutes", "640", "480", nullptr, "2", 1, 0, ""},
  };
  for (const Case& c : cases) {
    LUserSettingDeleteSection(kSection);
    LVideoOutputSettings s(11, kSection);
    const bool ok = RunDlg<LEditOutputDlg>(s, [&](LEditOutputDlg* d) {
      d->SetCheck(101, true);
      // Holds back the proportional update, so that setting one side cannot change the other and
      // an odd number reaches the check as typed.
      d->bUpdating = true;
      d->SetText(107, c.width);
      d->SetText(110, c.height);
      d->bUpdating = false;
      if (c.rate) {
        d->SetCheck(119, true);
        d->SetText(122, c.rate);
      }
      if (c.exposure) {
        d->SetCheck(124, true);
        d->PDLSetCurSel(131, c.unit);
        d->SetText(129, c.exposure);
      }
      if (c.refusedAt)
        ExpectRefused(d, c.refusedAt, c.message, c.name);
      else
        Ok(d);
    });
    EXPECT_EQ(ok, c.refusedAt == 0) << c.name;
    // Refused cases stored nothing, so there is nothing to load back.
    if (!ok) continue;
    LVideoOutputSettings saved(11, kSection);
    EXPECT_EQ(saved.edit.iWidth, 640) << c.name;
    if (c.rate) {
      EXPECT_DOUBLE_EQ(saved.edit.dFramerate, atof(c.rate)) << c.name;
    }
    if (c.exposure) {
      // The exposure is stored in seconds, whatever unit was chosen: 2 minutes become 2 * 60 =
      // 120.
      EXPECT_DOUBLE_EQ(saved.edit.dExposurerate, 120.0) << c.name;
    }
  }
  // Shown back in minutes.
  LVideoOutputSettings s(11, kSection);
  // Relies on the last case of the loop, whose 120 seconds are still in the section. The dialog
  // must turn them back into 2.00 with the unit Minutes.
  RunDlg<LEditOutputDlg>(s, [](LEditOutputDlg* d) {
    EXPECT_EQ(ListText(d, 131), "Minutes");
    EXPECT_EQ(Text(d, 129), "2.00");
    Cancel(d);
  });
}

}  // namespace app_controls_encoderdialog_test
