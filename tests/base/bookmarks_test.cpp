#include "base/linux/bookmarks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"
#include "tests/common/test_env.h"

namespace base_bookmarks_test {

namespace {

std::string Stored(const char* key) {
  LStringLongTemplate<char> v;
  if (!LSettingGetDomain().Get(key, v)) return "<none>";
  return v.GetText();
}

struct Manager {
  Manager() { LSandboxBookmarkManager::Create(); }
  ~Manager() { LSandboxBookmarkManager::Destroy(); }
  LSandboxBookmarkManager& operator*() const { return *LSandboxBookmarkManager::pInstance; }
};

}  // namespace

TEST(Bookmarks, KeepsChosenPathsAcrossRuns) {
  const std::string home = tavio_test::HomeFolder();
  const std::string disk = home + "/disk/Recordings";
  const std::string movies = home + "/Videos/Mine";
  std::filesystem::create_directories(disk);
  std::filesystem::create_directories(movies);
  {
    Manager m;
    LSandboxBookmarkManager& b = *m;
    // Below the Videos folder nothing needs keeping.
    EXPECT_TRUE(b.InstanceAddFilePath(movies.c_str(), nullptr, false, false, nullptr));
    EXPECT_EQ(b.folders.pFirst, nullptr);
    EXPECT_FALSE(LSandboxBookmarkManager::AddFilePathToSettings(movies.c_str(), false, "SnapshotSaveLocation"));
    // Chosen twice: one item; stored under two names: two keys, two entries.
    EXPECT_TRUE(b.InstanceAddFilePath(disk.c_str(), nullptr, false, false, nullptr));
    EXPECT_TRUE(b.InstanceAddFilePath(disk.c_str(), nullptr, false, false, nullptr));
    ASSERT_NE(b.folders.pFirst, nullptr);
    EXPECT_EQ(b.folders.pFirst->pNext, nullptr);
    EXPECT_EQ(b.files.pFirst, nullptr);
    EXPECT_TRUE(LSandboxBookmarkManager::AddFilePathToSettings(disk.c_str(), false, "DefaultRecordFolder"));
    EXPECT_TRUE(LSandboxBookmarkManager::AddFilePathToSettings(disk.c_str(), false, "SendFolderDir"));
    EXPECT_EQ(b.folders.pFirst->keys.nCount, 2u);
    EXPECT_TRUE(b.folders.pFirst->bSaved);
    EXPECT_EQ(Stored("DefaultRecordFolder"), disk);
    EXPECT_EQ(Stored("SendFolderDir"), disk);
    EXPECT_EQ(Stored("SECURITY_BOOKMARK_KEYS"), "DefaultRecordFolder\nSendFolderDir");
    // A path never chosen is not stored.
    EXPECT_FALSE(LSandboxBookmarkManager::AddFilePathToSettings((home + "/disk").c_str(), false, "X"));
    // A save-panel path that does not exist yet is a file.
    const std::string file = home + "/disk/new.mp4";
    EXPECT_TRUE(b.InstanceAddFilePath(file.c_str(), nullptr, true, false, "ExportDialogComputerFilePath"));
    ASSERT_NE(b.files.pFirst, nullptr);
    EXPECT_EQ(Stored("ExportDialogComputerFilePath"), file);
  }
  {
    // The next start: the folder comes back, the file that never came to be goes.
    Manager m;
    LSandboxBookmarkManager& b = *m;
    ASSERT_NE(b.folders.pFirst, nullptr);
    EXPECT_STREQ(b.folders.pFirst->szPath, disk.c_str());
    EXPECT_TRUE(b.folders.pFirst->bAccessing);
    EXPECT_EQ(b.files.pFirst, nullptr);
    EXPECT_EQ(Stored("ExportDialogComputerFilePath"), "<none>");
    EXPECT_EQ(Stored("SECURITY_BOOKMARK_KEYS"), "DefaultRecordFolder\nSendFolderDir");
  }
  // A deleted folder disappears with its keys; a key without data too.
  std::filesystem::remove_all(disk);
  LSettingGetDomain().Set("SECURITY_BOOKMARK_KEYS", "DefaultRecordFolder\nSendFolderDir\nEmpty");
  {
    Manager m;
    EXPECT_EQ((*m).folders.pFirst, nullptr);
  }
  EXPECT_EQ(Stored("SECURITY_BOOKMARK_KEYS"), "");
  EXPECT_EQ(Stored("DefaultRecordFolder"), "<none>");
  EXPECT_EQ(Stored("SendFolderDir"), "<none>");
}

TEST(Bookmarks, ItemKeysAreUnique) {
  LSandboxBookmarkItem item;
  EXPECT_TRUE(item.AddKey("A"));
  EXPECT_FALSE(item.AddKey("A"));
  EXPECT_TRUE(item.AddKey("B"));
  EXPECT_EQ(item.nKeysAdded, 2u);
  // Without a URL there is no access to hold.
  EXPECT_FALSE(item.StartAccessingSecurityScopedResource());
}

}  // namespace base_bookmarks_test
