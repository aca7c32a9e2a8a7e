/*
 * Checks how the capture library is found, bound and used: its exports, its installation as a
 * component, and device listing through the bound functions. The last test goes through the whole
 * life of the binding in order, first unbound, then loaded with a progress runner, then
 * enumerating, opening and cancelling. That order matters, since the binding belongs to the
 * process and is not undone between steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/gen/component.h"
#include "video/capturedevice.h"
#include "video/cpwrbind.h"

namespace video_cpwrbind_test {

namespace fs = std::filesystem;

namespace {

struct Names : ICPWRDeviceEnumerator {
  std::vector<std::string> names;
  bool OnDevice(char const* name) override {
    names.emplace_back(name);
    return true;
  }
};

class Statuses : public LProcessInterfaceVoid {
 public:
  std::vector<std::string> lines;
  size_t stopAfterDevices = 1000;
  size_t devices = 0;
  bool IsToStop() override { return devices >= stopAfterDevices; }
  void SetStatus(char const* text, int line) override {
    lines.push_back(std::to_string(line) + ":" + text);
    if (line == 0) ++devices;
  }
};

// Runner is a plain function and reaches its status object through this pointer, which must be set
// before CPWRInit calls it.
Statuses* gFirstRun = nullptr;
std::string gFirstRunText;
int gRunnerCalls = 0;

LProcessResult Runner(char const* text, CPWRProcessProc proc, void* context) {
  ++gRunnerCalls;
  gFirstRunText = text;
  // Runs the work directly on the caller's thread, so all lines are recorded by the time CPWRInit
  // returns.
  return proc(*gFirstRun, context);
}

}  // namespace

TEST(CaptureLibraryBinding, LibraryMissingAnExportIsNotUsed) {
  void* plugin = LDLLLoadImage(TAVIO_TEST_PLUGIN_PATH);
  ASSERT_NE(plugin, nullptr);
  CPWRFunctions f;
  EXPECT_FALSE(f.Bind(plugin));
  // A failed Bind must not leave pointers into a library that is about to be freed.
  EXPECT_EQ(f.ThreadInit, nullptr);
  LDLLFreeImage(plugin);

  void* fake = LDLLLoadImage(CAPWRAP_FAKE_PATH);
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(f.Bind(fake));
  EXPECT_NE(f.DeviceSMPTE2Milliseconds, nullptr);
}

TEST(CaptureLibraryBinding, BuildShipsTheLibraryWhereComponentsAreInstalledFrom) {
  char out[260];
  EXPECT_FALSE(LComponentIsComponentInstalled("capwrap6", out));
  LComponentInstallBundledComponentsFromResourcesFolder();
  ASSERT_TRUE(LComponentIsComponentInstalled("capwrap6", out));
  EXPECT_EQ(fs::file_size(out), fs::file_size(CAPWRAP_PATH));
}

// The binding is process-wide and loads once, so one test runs it whole.
TEST(CaptureLibraryBinding, BindsTheInstalledComponentAndEnumeratesItsDevices) {
  // Unbound, every trampoline answers 0.
  EXPECT_EQ(CPWRDeviceGet("Fake Camera", CPWRDeviceMediaTypeAny), 0u);
  EXPECT_EQ(CPWRThreadInit(), 0u);
  EXPECT_EQ(CPWRDeviceGetTransportMode(1), CPWRDeviceTransportStop);
  Names none;
  CPWRDeviceEnumerate(&none, CPWRDeviceMediaTypeAny, 0);
  EXPECT_TRUE(none.names.empty());

  // The program installs it as the component "capwrap6"; here the fake backend.
  char folder[260];
  ASSERT_TRUE(LComponentGetFolder(folder));
  // Without an overwrite option copy_file throws if the target exists, so the component must not
  // be installed yet.
  fs::copy_file(CAPWRAP_FAKE_PATH, fs::path(folder) / "capwrap6");

  Statuses first;
  gFirstRun = &first;
  CPWRSetProgressRunner(&Runner);
  ASSERT_TRUE(CPWRInit());
  EXPECT_TRUE(CPWRIsLoaded());
  EXPECT_EQ(gRunnerCalls, 1);
  EXPECT_EQ(gFirstRunText, "Initializing capture devices...");
  auto has = [&](std::string const& line) {
    return std::find(first.lines.begin(), first.lines.end(), line) != first.lines.end();
  };
  EXPECT_TRUE(has("0:Fake Camera"));
  EXPECT_TRUE(has("1:1280x720 (2vuy)"));
  EXPECT_TRUE(has("0:Fake DV Camcorder"));

  // Once done, no second dialog.
  EXPECT_TRUE(CPWRInit());
  EXPECT_EQ(gRunnerCalls, 1);
  // The runner uses gFirstRun, which points to a local of this test, so it is taken out once
  // loading is done.
  CPWRSetProgressRunner(nullptr);

  Names video;
  CPWRDeviceEnumerate(&video, CPWRDeviceMediaTypeVideo, 0);
  EXPECT_NE(std::find(video.names.begin(), video.names.end(), "Fake Camera"), video.names.end());
  EXPECT_EQ(std::find(video.names.begin(), video.names.end(), "Fake Microphone"), video.names.end());
  // The lower-case name shows that the lookup ignores case.
  CPWRDeviceHandle h = CPWRDeviceGet("fake camera", CPWRDeviceMediaTypeVideo);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(CPWRDeviceIsConnected(h));
  EXPECT_TRUE(CPWRDeviceOpen(h));
  EXPECT_TRUE(CPWRDeviceIsOpened(h));
  EXPECT_TRUE(CPWRDeviceClose(h));
  EXPECT_TRUE(CPWRDeviceRelease(h));

  EXPECT_TRUE(LVideoCaptureDevice("Fake DV Camcorder", 0, LAspectRatio()).IsDVCamera());
  EXPECT_FALSE(LVideoCaptureDevice("Fake Camera", 0, LAspectRatio()).IsDVCamera());

  // Cancelled after the first device: the enumeration stops there.
  Statuses cancel;
  cancel.stopAfterDevices = 1;
  CPWRLoadLibraryFormatsProcessTag tag;
  // The first device name brings the count to 1, IsToStop turns true, and Process answers 1
  // without reporting a second device.
  EXPECT_EQ(Process(cancel, tag), 1);
  EXPECT_EQ(cancel.devices, 1u);
}

}  // namespace video_cpwrbind_test
