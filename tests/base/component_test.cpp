#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/gen/component.h"
#include "base/gen/file.h"
#include "tests/base/zip_test_util.h"
#include "tests/common/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string Home() { return tavio_test::HomeFolder(); }

std::string Components() { return Home() + "/.local/share/QOR Software/Components"; }

mode_t Mode(const std::string& path) {
  struct stat st;
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

using AddFn = int(int, int);
using NameFn = const char*();

}  // namespace

TEST(DynamicLoading, BindsFunctionsByName) {
  void* image = LDLLLoadImage(TAVIO_TEST_PLUGIN_PATH);
  ASSERT_NE(image, nullptr);
  AddFn* add = nullptr;
  NameFn* name = nullptr;
  ASSERT_TRUE(LDLLLoadFunction(image, "tavio_test_plugin_add", &add));
  EXPECT_EQ(add(2, 40), 42);
  ASSERT_TRUE(LDLLLoadFunction(image, "tavio_test_plugin_name", &name));
  EXPECT_STREQ(name(), "test plugin");
  EXPECT_FALSE(LDLLLoadFunction(image, "tavio_test_plugin_missing", &add));
  EXPECT_EQ(add, nullptr);
  EXPECT_FALSE(LDLLLoadFunction(image, std::string(300, 'a').c_str(), &add));
  void* any = nullptr;
  EXPECT_FALSE(LDLLLoadFunction<void>(nullptr, "malloc", reinterpret_cast<void**>(&any)));

  // Found among the process's global images.
  using LengthFn = size_t(const char*);
  LengthFn* length = nullptr;
  ASSERT_TRUE(LDLLLoadFunctionFromLibraryInMemory("strlen", &length));
  EXPECT_EQ(length("four"), 4u);
  LDLLFreeImage(image);
  add = reinterpret_cast<AddFn*>(1);
  EXPECT_FALSE(LDLLLoadFunctionFromLibraryInMemory("no_image_defines_this_name", &add));
  EXPECT_EQ(add, nullptr);
  EXPECT_EQ(LDLLLoadImage("/no/such/library.so"), nullptr);
}

TEST(Components, SystemLibrariesAreCheckedBySoname) {
  char out[260];
  const char* present[] = {"libc.so.6", "libm.so.6", nullptr};
  const char* oneMissing[] = {"libc.so.6", "libtavio-not-there.so.1", nullptr};
  EXPECT_TRUE(LComponentIsFFmpegComponentInstalled(out, 19, present));
  EXPECT_STREQ(out, "libc.so.6");
  EXPECT_FALSE(LComponentIsFFmpegComponentInstalled(out, 19, oneMissing));
  EXPECT_STREQ(out, "");

  // The answers follow what the system has; only the outputs are fixed.
  if (LComponentIsComponentInstalled("openssl", out)) {
    EXPECT_STREQ(out, "libssl.so.3");
  } else {
    EXPECT_STREQ(out, "");
  }
  if (LComponentIsComponentInstalled("FFMPEG19", out)) {
    EXPECT_STREQ(out, "libavcodec.so.59");
  }
  if (LComponentIsComponentInstalled("mp3el_dylib", out)) {
    EXPECT_STREQ(out, "libmp3lame.so.0");
  }
  EXPECT_EQ(LComponentIsComponentInstalled("FFMPEG19", out), LComponentIsComponentInstalled("ffmpeg", out));
}

TEST(Components, FolderAndOwnComponents) {
  char folder[260], out[260];
  ASSERT_TRUE(LComponentGetFolder(folder));
  EXPECT_EQ(folder, Components());
  EXPECT_TRUE(fs::is_directory(Components()));

  fs::create_directories(Components() + "/ac3enc");
  EXPECT_FALSE(LComponentIsComponentInstalled("ac3enc", out));
  EXPECT_EQ(out, Components() + "/ac3enc");
  EXPECT_FALSE(LComponentIsComponentInstalled("msglink", out));
  std::ofstream(Components() + "/msglink") << "lib";
  EXPECT_TRUE(LComponentIsComponentInstalled("msglink", out));
  EXPECT_TRUE(LComponentGetPathDownload("msglink", out, nullptr));
  EXPECT_FALSE(LComponentGetPathDownload("capwrap6", out, nullptr));

  LComponentGetBundlesComponentsFolder(folder);
  EXPECT_TRUE(std::string(folder).ends_with("/share/tavio/resources/components/x86_64")) << folder;
}

TEST(Components, InstallFromResources) {
  std::string res = Home() + "/resources";
  fs::create_directories(res + "/capwrap6i/lib");
  std::ofstream(res + "/capwrap6i/lib/libcapwrap.so") << "elf";
  fs::create_directories(res + "/aacdec3");  // empty: skipped
  std::ofstream(res + "/msglink.so") << "elf";
  fs::create_directories(res + "/.hidden");
  std::ofstream(res + "/.hidden/x") << "x";
  ASSERT_TRUE(tavio_test::MakeZip(res + "/toolz.ZIP", {{"toolz/", ""},
                                                      {"toolz/bin", "x", S_IFREG | 0700},
                                                      {"toolz/InstallComponent.app/", ""},
                                                      {"toolz/InstallComponent.app/run", "r"}}));
  ASSERT_TRUE(tavio_test::MakeZip(res + "/evil.zip", {{"../../evil.txt", "x"}}));

  LComponentInstallComponentsFromFolder(res.c_str());
  std::string c = Components();
  EXPECT_TRUE(fs::exists(c + "/capwrap6/lib/libcapwrap.so"));
  EXPECT_TRUE(fs::exists(c + "/msglink"));
  EXPECT_FALSE(fs::exists(c + "/aacdec3"));
  EXPECT_FALSE(fs::exists(c + "/.hidden"));
  EXPECT_TRUE(fs::exists(c + "/toolz/bin"));
  EXPECT_FALSE(fs::exists(c + "/toolz/InstallComponent.app"));
  EXPECT_FALSE(fs::exists(Home() + "/.local/evil.txt"));
  EXPECT_EQ(Mode(c + "/toolz/bin"), 0755u);

  char out[260];
  EXPECT_TRUE(LComponentIsComponentInstalled("capwrap6", out));
  EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("evil", (res + "/evil.zip").c_str(), true), 2);
  EXPECT_TRUE(fs::exists(res + "/evil.zip"));

  // Installed once: a second start does not replace it.
  std::ofstream(c + "/msglink") << "mine";
  LComponentInstallComponentsFromFolder(res.c_str());
  std::ifstream in(c + "/msglink");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "mine");

  // Permissions: executable for all, writable by the owner only, and a link
  // inside leads nowhere.
  std::string outside = Home() + "/outside.txt";
  std::ofstream(outside) << "o";
  chmod(outside.c_str(), 0600);
  fs::create_symlink(outside, c + "/link");
  chmod((c + "/msglink").c_str(), 0666);
  EXPECT_GE(LComponentGetCountOfFilesWithNoExecutePermission(c.c_str()), 1);
  LComponentSetPermissionsForAllComponents();
  EXPECT_EQ(LComponentGetCountOfFilesWithNoExecutePermission(c.c_str()), 0);
  EXPECT_EQ(Mode(c + "/msglink"), 0755u);
  EXPECT_EQ(Mode(c), 0755u);
  EXPECT_EQ(Mode(outside), 0600u);

  // The zip can be deleted after installing.
  std::string again = Home() + "/again.zip";
  ASSERT_TRUE(tavio_test::MakeZip(again, {{"again/", ""}, {"again/f", "f"}}));
  EXPECT_EQ(LComponentInstallZipComponentOptionallyDeleteZipFile("again", again.c_str(), true), 0);
  EXPECT_FALSE(fs::exists(again));
  EXPECT_EQ(LComponentInstallNormalComponent("n", (Home() + "/missing").c_str()), 2);
}
