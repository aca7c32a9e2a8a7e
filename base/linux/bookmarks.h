#pragma once
// Kept paths of the user's chosen files and folders. There is no sandbox: a
// bookmark is the path itself, stored in the application's preference domain
// under the setting name that uses it, with every such name listed under
// "SECURITY_BOOKMARK_KEYS". Paths below the user's Videos folder are not kept.
#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/stringlong.h"
#include "base/linux/cfwrap.h"

class LSandboxBookmarkItem : public LListable<LSandboxBookmarkItem> {
 public:
  char szPath[260];
  LCFURL url;
  bool bAccessing = false;
  bool bFlag = true;  // the caller's; no effect here
  bool bSaved = false;
  LStringListTemplate<char> keys;
  uint32_t nKeysAdded = 0;

  LSandboxBookmarkItem() { szPath[0] = 0; }
  ~LSandboxBookmarkItem() { StopAccessingSecurityScopedResource(); }
  LSandboxBookmarkItem(const LSandboxBookmarkItem&) = delete;
  LSandboxBookmarkItem& operator=(const LSandboxBookmarkItem&) = delete;

  // A file URL always grants access here.
  bool StartAccessingSecurityScopedResource();
  bool StopAccessingSecurityScopedResource();
  // False when the key is already there.
  bool AddKey(const char* key);
  bool HasKey(const char* key) const;
};

class LSandboxBookmarkManager {
 public:
  static LSandboxBookmarkManager* pInstance;

  LList<LSandboxBookmarkItem> files;    // new items first
  LList<LSandboxBookmarkItem> folders;
  LList<LStringListable> keyList;       // in order
  LStringLongTemplate<char> sDownloads, sMovies, sMusic, sPictures;

  static void Create();
  static void Destroy();
  static bool AddFilePathToSettings(const char* path, bool flag, const char* key);

  LSandboxBookmarkManager();
  // Stores the key list.
  ~LSandboxBookmarkManager();
  LSandboxBookmarkManager(const LSandboxBookmarkManager&) = delete;
  LSandboxBookmarkManager& operator=(const LSandboxBookmarkManager&) = delete;

  // Keeps the path reachable for this run (url null: made from the path);
  // with save, also stores its bookmark under key.
  bool InstanceAddFilePath(const char* path, const LCFURL* url, bool save, bool flag, const char* key);
  // Stores the bookmark of an already kept path under key.
  bool InstanceAddFilePathToSettings(const char* path, bool flag, const char* key);
  bool IsAccessAllowedByEntitlement(const char* path, bool flag) const;
  void InstanceLoadBookmarksFromFile();
  bool InstanceLoadBookmark(const char* key, bool& changed);
  bool InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key);
  void InstanceSaveBookmarksToFile(bool fileList);
  void InstanceAddKey(const char* key);

  // The item kept for the path in either list, or null.
  LSandboxBookmarkItem* FindItem(const char* path) const;

 private:
  void StoreKeyList();
  void DropKey(const char* key);
  static bool MakeBookmarkData(const LSandboxBookmarkItem& item, char* out);
};
