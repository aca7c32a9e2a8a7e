/*
 * Checks how the application's settings are turned into sections, formats, output records, capture
 * rectangles, folders and file names. Most tests write through one side and read through the
 * other: a value set with LSettings is read back as raw text, or a raw value is written and then
 * asked for through LSettings. The store is shared, and many answers depend on the capture mode in
 * it, so a test has to write the keys it relies on before it calls. The file name tests also
 * depend on which files exist in the recording and snapshot folders.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "base/gen/settings.h"
#include "gui/window.h"
#include "tests/common/test_env.h"

namespace app_controls_settings_test {

namespace {

std::string Text(const char* section, const char* key) {
  char out[260];
  _LUserSettingGetString(section, key, "<none>", out);
  return out;
}

// The temporary stream is closed at the end of the statement, so the file is on disk before the
// next line looks for it.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// A recording folder and a snapshot folder of the test's own.
class Names : public testing::Test {
 protected:
  void SetUp() override {
    videos = tavio_test::HomeFolder() + "/rec";
    snaps = tavio_test::HomeFolder() + "/snap";
    // The folders must exist before they are set, because asking for a folder that can't be used
    // gives the default one instead. The result is not checked, as the folder may already be
    // there.
    mkdir(videos.c_str(), 0777);
    mkdir(snaps.c_str(), 0777);
    LSettings::SetVideoFolderPath(videos.c_str());
    LSettings::SetSnapshotFolderPath(snaps.c_str());
    LSettings::SetVideoFormat(".avi");
  }
  std::string videos, snaps;
};

// Makes de_DE.UTF-8 available for this process only; false when it cannot be had.
bool UseDecimalCommaLocale() {
  // An installed locale is taken first. Otherwise one is built in the test's home folder, which
  // needs no rights on the system's own locale folder.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::string folder = tavio_test::HomeFolder() + "/locales";
  std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (system(("mkdir -p '" + folder + "'").c_str()) != 0) return false;
  // Only a command that could not be run at all counts as failure here. localedef can return
  // non-zero for mere warnings, so the setlocale call at the end decides whether the result is
  // usable.
  if (system(command.c_str()) == -1) return false;
  // Has to come before the next setlocale, which looks for the new locale in this folder.
  setenv("LOCPATH", folder.c_str(), 1);
  return setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// The numeric locale belongs to the whole process, so later tests would write and read decimal
// commas if it stayed. A destructor puts it back even when the test is skipped or stops early.
struct ScopedNumericLocale {
  ~ScopedNumericLocale() {
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
};

}  // namespace

// Modes 0 and 3 share both sections. A mode outside 0 to 3 falls back to "VideoOutput" for the
// format, but to the webcam's section for the output.
TEST(SettingsFacade, SectionsOfEachCaptureMode) {
  struct Case {
    int mode;
    const char* format;
    const char* output;
  } cases[] = {{0, "ScreenVideoSettings", "OutputSettingsScreenCapture"},
               {1, "IPCameraVideoSettings", "OutputSettingsScreenNetwork"},
               {2, "WebcamVideoSettings", "OutputSettingsScreenDevice"},
               {3, "ScreenVideoSettings", "OutputSettingsScreenCapture"},
               {4, "VideoOutput", "OutputSettingsScreenDevice"},
               {-1, "VideoOutput", "OutputSettingsScreenDevice"}};
  for (const Case& c : cases) {
    // The first lookup takes the mode from the settings and the second from its argument, so the
    // mode is given both ways.
    LUserSettingSet<int>("Settings", "CaptureMode", c.mode);
    char section[260];
    LSettings::GetCurrentSettingsKey(section);
    EXPECT_STREQ(section, c.format) << c.mode;
    LSettings::GetOutputSettingsKey(c.mode, section);
    EXPECT_STREQ(section, c.output) << c.mode;
  }
  LUserSettingSet<int>("Settings", "CaptureMode", 2);
  char format[260];
  LSettings::GetVideoFormat(format);
  // This test has stored no webcam format yet, so the answer is the default for mode 2. The format
  // set next lands in the section of that same mode.
  EXPECT_STREQ(format, ".mov");
  LSettings::SetVideoFormat("PSP");
  EXPECT_EQ(Text("WebcamVideoSettings", "Format"), "PSP");
}

// Preset names are matched with their case: "ipod" is no preset and gives -1, with .mp4 as its
// extension. "Fast Capture" is the one preset here that gives .avi, and text after an extension,
// as in ".mp4 (H.264)", is dropped.
TEST(SettingsFacade, FormatsPresetsAndExtensions) {
  struct Case {
    const char* format;
    int preset;
    const char* extension;
    bool rateChange;
    bool resize;
  } cases[] = {
      {"iPod", 0, ".mp4", true, false},         {"PSP", 1, ".mp4", false, false},
      {"iPhone", 2, ".mp4", true, false},       {"Xbox 360", 3, ".mp4", true, true},
      {"PlayStation 3", 4, ".mp4", true, true}, {"Fast Capture", 5, ".avi", true, true},
      {"ipod", -1, ".mp4", true, true},         {".avi", -1, ".avi", true, true},
      {".mpg", -1, ".mpg", false, true},        {".dv", -1, ".dv", false, false},
      {".mp4 (H.264)", -1, ".mp4", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LSettings::GetVideoPresetType(c.format), c.preset) << c.format;
    char ext[260];
    LSettings::GetVideoExtensionFromVideoFormat(ext, c.format);
    EXPECT_STREQ(ext, c.extension) << c.format;
    EXPECT_EQ(LSettings::IsFrameRateChangeAllowed(c.format), c.rateChange) << c.format;
    EXPECT_EQ(LSettings::IsVideoResizeAllowed(c.format), c.resize) << c.format;
  }
  // 3GP: resizing depends on the section's video codec; 5 is H.263.
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  // The section has to be the one that capture mode 0 uses, because the resize check gets only the
  // format and looks up the codec in the current mode's section.
  LVideoOutputSettings gp3(LVIDEO_OUTPUT_3GP, "ScreenVideoSettings");
  gp3.gp3.iVideoCodec = 5;
  gp3.Save();
  EXPECT_FALSE(LSettings::IsVideoResizeAllowed(".3gp"));
  gp3.gp3.iVideoCodec = 0;
  gp3.Save();
  EXPECT_TRUE(LSettings::IsVideoResizeAllowed(".3gp"));
}

TEST(SettingsFacade, EditOutputRecordAndTheScreenFrameRate) {
  LUserSettingSet<int>("Settings", "CaptureMode", 0);
  LSettings::SetVideoFormat(".avi");
  // Nothing has been written for this mode in this test, so these are the defaults: 30 frames a
  // second, an exposure rate of 1, no resizing, and the ratio kept if resizing is turned on.
  LVideoOutputSettings::tagEditOutput r = LSettings::GetOutputSettings(2);
  EXPECT_EQ(r.dFramerate, 30.0);
  EXPECT_EQ(r.dExposurerate, 1.0);
  EXPECT_TRUE(r.bResizeKeepRatio);
  EXPECT_FALSE(r.bResize);

  r.bResize = true;
  r.iWidth = 640;
  r.iHeight = 480;
  r.iResizeType = 1;
  r.dFramerate = 12.5;
  r.bTimeLapse = true;
  r.dExposurerate = 2.5;
  LSettings::SetOutputSettings(2, r);
  // Rates are stored as text with six decimals, and the resize type goes under a key that reads
  // like a flag. Renaming the key or changing the form would lose values users have already
  // stored.
  EXPECT_EQ(Text("OutputSettingsScreenDevice", "FrameRate"), "12.500000");
  EXPECT_EQ(Text("OutputSettingsScreenDevice", "IsResizeTypeCrop"), "1");
  const LVideoOutputSettings::tagEditOutput back = LSettings::GetOutputSettings(2);
  EXPECT_EQ(back.dFramerate, 12.5);
  EXPECT_EQ(back.dExposurerate, 2.5);
  EXPECT_TRUE(back.bResize);
  EXPECT_EQ(back.iWidth, 640);
  EXPECT_EQ(back.iResizeType, 1);
  EXPECT_TRUE(back.bTimeLapse);

  // A format that may not be resized reads as not resized.
  LSettings::SetVideoFormat("iPhone");
  // The flag is cleared on reading. What counts is the format of the current capture mode, 0 here,
  // although the record asked for is that of mode 2.
  EXPECT_FALSE(LSettings::GetOutputSettings(2).bResize);

  // The screen modes take their rate from "ScreenCaptureFPS", and store it truncated.
  LUserSettingSetString("OutputSettingsScreenCapture", "FrameRate", "12.5");
  LUserSettingSet<int>("Settings", "ScreenCaptureFPS", 20);
  EXPECT_EQ(LSettings::GetOutputSettings(0).dFramerate, 20.0);
  // Mode 3 counts as a screen mode like 0, so its rate goes to the shared key. That key holds a
  // whole number, so 12.5 is stored as 12.
  LSettings::SetOutputSettings(3, r);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenCaptureFPS", 0), 12);
}

TEST(SettingsFacade, RatesUseAPointUnderADecimalComma) {
  // Declared before the locale is changed, so that the skip on the next line also restores it.
  ScopedNumericLocale restore;
  if (!UseDecimalCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had here";
  LVideoOutputSettings::tagEditOutput r{};
  r.dFramerate = 12.5;
  r.dExposurerate = 0.25;
  LSettings::SetOutputSettings(1, r);
  // With a decimal comma in force, plain printf formatting would write "12,500000", and plain
  // parsing of "12.500000" would stop at the point and give 12. Both directions must therefore
  // ignore the locale.
  EXPECT_EQ(Text("OutputSettingsScreenNetwork", "FrameRate"), "12.500000");
  EXPECT_EQ(Text("OutputSettingsScreenNetwork", "ExposureRate"), "0.250000");
  const LVideoOutputSettings::tagEditOutput back = LSettings::GetOutputSettings(1);
  EXPECT_EQ(back.dFramerate, 12.5);
  EXPECT_EQ(back.dExposurerate, 0.25);
}

TEST(SettingsFacade, ScreenRectangleIsKeptOnThePrimaryMonitor) {
  LRectangle monitor;
  LMonitorInfo::GetMonitorRect(0, monitor);
  // The cases use areas 100 wide that hang over an edge by 50, so the monitor must have room for
  // them.
  ASSERT_GT(monitor.right - monitor.left, 200);
  struct Case {
    LRectangle stored;
    bool ok;
    LRectangle expected;
  } cases[] = {
      {{10, 20, 110, 120}, true, {10, 20, 110, 120}},
      {{-50, -50, 50, 50}, true, {0, 0, 100, 100}},
      {{monitor.right - 50, 0, monitor.right + 50, 100}, true, {monitor.right - 100, 0, monitor.right, 100}},
      {{0, 0, monitor.right + 500, monitor.bottom + 500}, true, monitor},
      {{100, 100, 100, 200}, false, monitor},  // no area
  };
  // An area that fits is moved and keeps its size: -50 to 50 becomes 0 to 100. A larger one
  // becomes the whole monitor. One without width also gives the whole monitor, but with false, so
  // the caller can tell it from a real choice.
  for (const Case& c : cases) {
    LSettings::SetScreenCaptureRectangle(c.stored);
    LRectangle r;
    EXPECT_EQ(LSettings::GetScreenCaptureRectangle(r), c.ok);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  LSettings::SetScreenCaptureRectangle(LRectangle{0, 0, 300, 200});
  // Each side is judged alone. The width of 0 is replaced by the rectangle's 300 and written back,
  // while the height of 90 stays although the rectangle is 200 high.
  LUserSettingSet<int>("Settings", "ScreenSelectionWidth", 0);
  LUserSettingSet<int>("Settings", "ScreenSelectionHeight", 90);
  int w = 0, h = 0;
  LSettings::GetScreenSelectionSize(w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 90);
  EXPECT_EQ(LUserSettingGet<int>("Settings", "ScreenSelectionWidth", 0), 300);
}

TEST(SettingsFacade, DefaultFoldersAreMadeAndAnUnwritableOneIsReplaced) {
  char folder[260];
  LSettings::GetVideoFolderPath(folder);
  const std::string base = tavio_test::HomeFolder();
  // rfind with position 0 can match only at the start, so this checks that the folder lies under
  // the test's home folder. The 16 below is the length of "Tavio/Recordings".
  EXPECT_EQ(std::string(folder).rfind(base, 0), 0u);
  EXPECT_EQ(std::string(folder).substr(std::string(folder).size() - 16), "Tavio/Recordings");
  struct stat st;
  // Asking for the path also creates the folder and stores it, so the getter changes both the disk
  // and the settings.
  EXPECT_EQ(stat(folder, &st), 0);
  EXPECT_EQ(Text("FindPlay", "DefaultRecordFolder"), folder);
  // This folder does not exist, so the getter must hand out the default snapshot folder and not
  // the path that was set.
  LSettings::SetSnapshotFolderPath("/nonexistent/place");
  LSettings::GetSnapshotFolderPath(folder);
  EXPECT_EQ(std::string(folder).substr(std::string(folder).size() - 15), "Tavio/Snapshots");
  EXPECT_EQ(LSettings::GetSnapShotFormat(), 1);
  char out[260];
  // The extension picks the folder: .png is a picture, so the snapshot folder is returned.
  EXPECT_TRUE(LSettings::GetOutputFolder(out, ".png"));
  EXPECT_STREQ(out, folder);
}

TEST_F(Names, AutoNumberSkipsExistingFilesAndStoresTheNext) {
  LUserSettingSet<int>("Settings", "AutoNumber", 7);
  char name[260];
  // The stored number is the next one to try. 7 is free, so it is used and 8 is stored. The name
  // comes back without folder or extension, but both are needed to see whether the file exists.
  ASSERT_TRUE(LSettings::GetFileName("Untitled %autonumber%", name, ""));
  EXPECT_STREQ(name, "Untitled 7");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "AutoNumber", 0), 8);

  // Set back to 7 with files 7 and 8 present: the search goes on to 9 and stores 10, so the next
  // call does not try the taken numbers again.
  LUserSettingSet<int>("Settings", "AutoNumber", 7);
  Touch(videos + "/Untitled 7.avi");
  Touch(videos + "/Untitled 8.avi");
  ASSERT_TRUE(LSettings::GetFileName("Untitled %autonumber%", name, ""));
  EXPECT_STREQ(name, "Untitled 9");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "AutoNumber", 0), 10);

  // A file in the recording folder does not move the snapshot number.
  LUserSettingSet<int>("Settings", "SnapshotAutoNumber", 7);
  // Snapshots have their own counter and folder. "Untitled 7.avi" exists only among the
  // recordings, so 7 is still free here.
  ASSERT_TRUE(LSettings::GetSnapshotFileName("Untitled %autonumber%", name, ".avi"));
  EXPECT_STREQ(name, "Untitled 7");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "SnapshotAutoNumber", 0), 8);

  char path[260];
  // Gives the full path with the extension, and continues with the 10 stored by the second call
  // above.
  ASSERT_TRUE(LSettings::AutoFormatName(path, videos.c_str(), "", false));
  EXPECT_EQ(std::string(path), videos + "/Untitled 10.avi");
}

// The plain name is tried first, then _1, then _2. The automatic number takes no part, so its
// counter stays at 3.
TEST_F(Names, PatternWithoutTheNumberGetsASuffix) {
  LUserSettingSet<int>("Settings", "AutoNumber", 3);
  char name[260];
  Touch(videos + "/clip.avi");
  Touch(videos + "/clip_1.avi");
  ASSERT_TRUE(LSettings::GetFileName("clip", name, ""));
  EXPECT_STREQ(name, "clip_2");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "AutoNumber", 0), 3);
}

TEST_F(Names, TokensAndCleaning) {
  time_t now = time(nullptr);
  tm t;
  localtime_r(&now, &t);
  char year[16];
  // The expected year is worked out from the local time, as it can't be written into the table.
  snprintf(year, sizeof year, "%.4d", t.tm_year + 1900);
  struct Case {
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"%YYYY%-x", std::string(year) + "-x"},
      {"%yyyy%", year},
      {"%Autonumber%", ""},
      {"a%unknown%b", "ab"},
      {"50%%", "50%"},
      {"half%", "half%"},
      {"a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {"n%autonumber%", "n42"},
  };
  for (const Case& c : cases) {
    char name[260];
    // The number is passed in, so "n%autonumber%" gives n42. Unknown tokens vanish, a doubled
    // percent sign leaves one, a single one at the end stays, and the nine characters not allowed
    // in Windows file names are dropped.
    LSettings::GetFileNameForPreview(c.pattern, name, 42);
    EXPECT_EQ(std::string(name), c.expected) << c.pattern;
  }
  struct Check {
    const char* pattern;
    bool ok;
  } checks[] = {{"%Autonumber%", true}, {"%min%", true}, {"x %yyyy% y", true},
                {"plain", false},       {"%year%", false}, {"%auto number%", false}};
  // A pattern passes when it holds at least one known token, with or without text around it. A
  // near miss such as %year% does not count.
  for (const Check& c : checks) EXPECT_EQ(CheckAutoNameFormat(c.pattern), c.ok) << c.pattern;
}

TEST_F(Names, ANameTooLongForItsNumberEndsWithAnError) {
  // The number stands at the end of a name that fills the path: it is cut
  // off, so every try gives the same, existing name.
  const size_t room = 259 - videos.size() - 1 - 4;
  const std::string stem(room, 'n');
  Touch(videos + "/" + stem + ".avi");
  LUserSettingSet<int>("Settings", "AutoNumber", 1);
  char name[260];
  // Every number would be cut off and give the same taken name, so the search has to notice this
  // and stop. It returns false, empties the name and leaves the counter at 1.
  EXPECT_FALSE(LSettings::GetFileName((stem + "%autonumber%").c_str(), name, ""));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(LUserSettingGet<int>("Settings", "AutoNumber", 0), 1);
  // Without the number the suffix keeps its room: the name before it is cut.
  ASSERT_TRUE(LSettings::GetFileName(stem.c_str(), name, ""));
  // Two characters of the name give way to "_1", so the path is again exactly 259 long and the
  // suffix still makes the name different.
  EXPECT_EQ(std::string(name), stem.substr(0, room - 2) + "_1");
  EXPECT_EQ(videos.size() + 1 + strlen(name) + 4, 259u);
}

}  // namespace app_controls_settings_test
