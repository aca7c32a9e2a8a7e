/*
 * Keeps the user's chosen files and folders as items in two lists and mirrors their paths in the
 * preference domain, one setting per key. Items arrive through InstanceAddFilePath during the run,
 * or through InstanceLoadBookmark while the manager is constructed. keyList is the index by which
 * the next start finds the stored settings; InstanceAddKey and DropKey write it out at once, and
 * the destructor writes it again. Create has to run before AddFilePathToSettings can succeed.
 */
#include "base/linux/bookmarks.h"

#include <strings.h>

#include <string>

#include "base/gen/file.h"
#include "base/gen/prefsdomain.h"
#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"

namespace {

constexpr char kKeyListKey[] = "SECURITY_BOOKMARK_KEYS";

LSandboxBookmarkItem* FindIn(const LList<LSandboxBookmarkItem>& list, const char* path) {
  for (LSandboxBookmarkItem* i = list.pFirst; i; i = i->pNext)
    if (strcasecmp(i->szPath, path) == 0) return i;
  return nullptr;
}

void AddFront(LList<LSandboxBookmarkItem>& list, LSandboxBookmarkItem* item) {
  // An iterator that points at nothing stands for the place before the first item.
  list.AddAfter(item, LListIterator<LSandboxBookmarkItem>());
}

}  // namespace

LSandboxBookmarkManager* LSandboxBookmarkManager::pInstance = nullptr;

// Access is only a flag here, with no count: repeated starts stay true, and a single stop ends
// them all.
bool LSandboxBookmarkItem::StartAccessingSecurityScopedResource() {
  if (!bAccessing && url.IsValid()) bAccessing = true;
  return bAccessing;
}

bool LSandboxBookmarkItem::StopAccessingSecurityScopedResource() {
  bAccessing = false;
  return true;
}

bool LSandboxBookmarkItem::HasKey(const char* key) const {
  for (uint32_t i = 0; i < keys.nCount; ++i)
    if (strcmp(keys.p[i], key) == 0) return true;
  return false;
}

bool LSandboxBookmarkItem::AddKey(const char* key) {
  // The null test has to come first, because HasKey hands the key straight to strcmp.
  if (!key || HasKey(key)) return false;
  keys.Add(key);
  ++nKeysAdded;
  return true;
}

void LSandboxBookmarkManager::Create() {
  if (!pInstance) pInstance = new LSandboxBookmarkManager;
}

void LSandboxBookmarkManager::Destroy() {
  delete pInstance;
  // Cleared so that AddFilePathToSettings answers false from now on and a later Create builds a
  // new manager.
  pInstance = nullptr;
}

bool LSandboxBookmarkManager::AddFilePathToSettings(const char* path, bool flag, const char* key) {
  return pInstance && pInstance->InstanceAddFilePathToSettings(path, flag, key);
}

LSandboxBookmarkManager::LSandboxBookmarkManager() {
  char folder[260];
  LFile::GetUserDownloadFolderNonSandboxed(folder);
  sDownloads = folder;
  LFile::GetUserVideoFolderNonSandboxed(folder);
  sMovies = folder;
  LFile::GetUserMusicFolderNonSandboxed(folder);
  sMusic = folder;
  LFile::GetUserPicturesFolderNonSandboxed(folder);
  sPictures = folder;
  // Runs while pInstance is still null under Create, so code reached from here must use the
  // members and not the static entry point.
  InstanceLoadBookmarksFromFile();
}

LSandboxBookmarkManager::~LSandboxBookmarkManager() {
  StoreKeyList();
  files.Clear();
  folders.Clear();
}

bool LSandboxBookmarkManager::IsAccessAllowedByEntitlement(const char* path, bool) const {
  char real[260];
  const char* p = path;
  // The comparison below needs the real location, so a sandbox path is translated first; one that
  // has no translation counts as allowed.
  if (LFile::IsPathInSandbox(path)) {
    if (!LFile::MakeNonSandboxedFilePath(real, path)) return true;
    p = real;
  }
  const char* movies = sMovies.GetText();
  return strncasecmp(p, movies, strlen(movies)) == 0;
}

LSandboxBookmarkItem* LSandboxBookmarkManager::FindItem(const char* path) const {
  LSandboxBookmarkItem* i = FindIn(files, path);
  return i ? i : FindIn(folders, path);
}

// True means the path is usable in this run, not that it was stored: a path that needs no keeping,
// one already in the list and one whose save failed all give true.
bool LSandboxBookmarkManager::InstanceAddFilePath(const char* path, const LCFURL* url, bool save, bool flag,
                                                  const char* key) {
  if (IsAccessAllowedByEntitlement(path, flag)) return true;
  // A path that does not exist yet (from a save panel) counts as a file.
  const bool folder = LFile::TestFileExists(path) && !LFile::IsFile(path);
  LList<LSandboxBookmarkItem>& list = folder ? folders : files;
  if (FindIn(list, path)) return true;
  auto* item = new LSandboxBookmarkItem;
  // A valid URL from the caller wins over the path. szPath still gets the caller's path, which is
  // what later lookups compare.
  if (url && url->IsValid())
    item->url.CreateFromWebURL(url->sz);
  else
    item->url.CreateFromFullPath(path);
  if (!item->StartAccessingSecurityScopedResource()) {
    // The item is not linked into a list yet, so deleting it is enough.
    delete item;
    return false;
  }
  LStringCopyCut(item->szPath, path, sizeof item->szPath);
  item->bFlag = flag;
  AddFront(list, item);
  // The key is listed only after its setting was written, so a failed write leaves no new name in
  // the index.
  if (save && key && InstanceSaveBookmarkToFile(*item, key)) {
    InstanceAddKey(key);
    item->AddKey(key);
  }
  return true;
}

// Never creates an item: the path must have been kept before. False also for a null key, for a
// path allowed without a bookmark and when the setting cannot be written.
bool LSandboxBookmarkManager::InstanceAddFilePathToSettings(const char* path, bool flag, const char* key) {
  if (!key || IsAccessAllowedByEntitlement(path, flag)) return false;
  LSandboxBookmarkItem* item = FindIn(LFile::IsFile(path) ? files : folders, path);
  if (!item || !InstanceSaveBookmarkToFile(*item, key)) return false;
  item->AddKey(key);
  InstanceAddKey(key);
  return true;
}

// out must hold 260 bytes. The URL's path is preferred and szPath is the fallback; the result
// counts only when absolute, so "/home/a.txt" passes and "a.txt" does not.
bool LSandboxBookmarkManager::MakeBookmarkData(const LSandboxBookmarkItem& item, char* out) {
  // The bookmark is the URL's path.
  out[0] = 0;
  if (item.url.IsValid()) item.url.GetString(out, 260);
  if (!out[0]) LStringCopyCut(out, item.szPath, 260);
  return out[0] == '/';
}

bool LSandboxBookmarkManager::InstanceSaveBookmarkToFile(LSandboxBookmarkItem& item, const char* key) {
  char data[260];
  if (!key || !*key || !MakeBookmarkData(item, data)) return false;
  if (!LSettingGetDomain().Set(key, data)) return false;
  // Marks the item for InstanceSaveBookmarksToFile, which skips items that were never stored.
  item.bSaved = true;
  return true;
}

// Writes each stored item's path again under every key it has, so an item with two keys causes two
// writes. Run for one list at a time: files when fileList is true, otherwise folders.
void LSandboxBookmarkManager::InstanceSaveBookmarksToFile(bool fileList) {
  for (LSandboxBookmarkItem* i = (fileList ? files : folders).pFirst; i; i = i->pNext) {
    char data[260];
    if (!i->bSaved || !MakeBookmarkData(*i, data)) continue;
    for (uint32_t k = 0; k < i->keys.nCount; ++k) LSettingGetDomain().Set(i->keys.p[k], data);
  }
}

void LSandboxBookmarkManager::StoreKeyList() {
  // One key a line; keys are setting names and hold no line break.
  std::string text;
  for (LStringListable* k = keyList.pFirst; k; k = k->pNext) {
    // The break goes between keys only: "A" and "B" become "A\nB", with none at the end.
    if (!text.empty()) text += '\n';
    text += k->sz;
  }
  LSettingGetDomain().Set(kKeyListKey, text.c_str());
}

void LSandboxBookmarkManager::InstanceAddKey(const char* key) {
  LStringListable* last = nullptr;
  // One walk both looks for a duplicate and finds the tail; last stays null when the list is
  // empty.
  for (LStringListable* k = keyList.pFirst; k; last = k, k = k->pNext)
    if (strcmp(k->sz, key) == 0) return;
  auto* k = new LStringListable(key);
  if (last) last->pNext = k; else keyList.pFirst = k;
  StoreKeyList();
}

void LSandboxBookmarkManager::DropKey(const char* key) {
  for (LListIterator<LStringListable> it(keyList.pFirst); !it.IsEnd(); it.Next()) {
    if (strcmp(it.Get()->sz, key) == 0) {
      keyList.Delete(it);
      // One match is enough, since both places that append to keyList turn duplicates away.
      break;
    }
  }
  // Runs even when the key was not listed, so the setting is gone in either case.
  LSettingGetDomain().Remove(key);
  StoreKeyList();
}

void LSandboxBookmarkManager::InstanceLoadBookmarksFromFile() {
  LStringLongTemplate<char> stored;
  if (LSettingGetDomain().Get(kKeyListKey, stored)) {
    const char* s = stored.GetText();
    while (*s) {
      const char* end = strchr(s, '\n');
      size_t n = end ? static_cast<size_t>(end - s) : strlen(s);
      // The limit leaves room for the terminator, so 259 bytes is the longest key. A longer one is
      // skipped and not cut, because a cut name would be a different setting. Empty lines are
      // skipped too.
      if (n > 0 && n < 260) {
        char key[260];
        memcpy(key, s, n);
        key[n] = 0;
        bool known = false;
        for (LStringListable* k = keyList.pFirst; k && !known; k = k->pNext) known = strcmp(k->sz, key) == 0;
        if (!known) {
          LStringListable* last = keyList.pFirst;
          while (last && last->pNext) last = last->pNext;
          auto* k = new LStringListable(key);
          if (last) last->pNext = k; else keyList.pFirst = k;
        }
      }
      s += n;
      // Steps over the line break but never past the terminator, which ends the loop.
      if (*s) ++s;
    }
  }
  // Over a copy: a failed load removes its key from the list.
  LList<LStringListable> copy;
  LListCopy(copy, keyList);
  bool anyChanged = false;
  for (LStringListable* k = copy.pFirst; k; k = k->pNext) {
    bool changed = false;
    InstanceLoadBookmark(k->sz, changed);
    anyChanged = anyChanged || changed;
  }
  if (anyChanged) {
    InstanceSaveBookmarksToFile(true);
    InstanceSaveBookmarksToFile(false);
  }
}

// Both a missing or empty setting and an unusable path drop the key, but only the unusable path
// sets changed, which makes the loader rewrite the remaining bookmarks.
bool LSandboxBookmarkManager::InstanceLoadBookmark(const char* key, bool& changed) {
  changed = false;
  LStringLongTemplate<char> data;
  if (!LSettingGetDomain().Get(key, data) || !data.GetText()[0]) {
    DropKey(key);
    return false;
  }
  char path[260];
  LStringCopyCut(path, data.GetText(), sizeof path);
  // A bookmark that no longer resolves: not an absolute path, or gone.
  if (path[0] != '/' || !LFile::TestFileExists(path)) {
    changed = true;
    DropKey(key);
    return false;
  }
  auto* item = new LSandboxBookmarkItem;
  item->url.CreateFromFullPath(path);
  LStringCopyCut(item->szPath, path, sizeof item->szPath);
  // Only the item needs the key here: the loader took it from keyList, so InstanceAddKey is not
  // called.
  item->AddKey(key);
  if (!item->StartAccessingSecurityScopedResource()) {
    delete item;
    return false;
  }
  item->bSaved = true;
  LList<LSandboxBookmarkItem>& list = LFile::IsFile(path) ? files : folders;
  AddFront(list, item);
  return true;
}
