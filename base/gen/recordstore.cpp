/*
 * Keeps named records as text files, one folder per list, and carries a record's edits back to its
 * file. LFileStoreListBase attaches a store object to an LRecord; Flush, Invalidate and the
 * destructor reach the list's Save through it, so the list must outlive its attached records.
 * bModified says whether to save at all, and bChanged says which fields win the merge with the
 * file. szName is the wanted name and szSavedName the name on disk; when both are set and differ,
 * Save tries to rename the file. The iterator reuses one record for the whole folder and detaches
 * it at the end.
 */
#include "base/gen/recordstore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/gen/charsets.h"
#include "base/gen/file.h"
#include "base/gen/utf8cut.h"

namespace {

constexpr uint32_t kLockWaitMs = 10000;
// Record files are small; a bigger one is not read into memory.
constexpr uint64_t kMaxRecordFile = 16u << 20;

// Fills out with the file's text and a closing zero. The reported size only sets the first buffer,
// since the file may grow while it is read.
bool ReadWhole(LFileRef& file, LStringLongTemplate<char>& out) {
  uint64_t size = file.GetFileSizeBytes64();
  if (size > kMaxRecordFile) return false;
  out.GrowToSize(uint32_t(size) + 1);
  uint32_t n = 0;
  // Read to the end whatever the size said, within the limit.
  for (;;) {
    // One byte stays free for the closing zero. Without growing, a full buffer would ask for 0
    // bytes, and the 0 returned would pass for the end of the file.
    if (n + 1 >= out.size) {
      if (out.size > kMaxRecordFile) return false;
      out.length = n;  // growing keeps the first length bytes
      out.GrowToSize(out.size * 2);
    }
    uint32_t got = file._Read(out.sz + n, out.size - 1 - n);
    if (got == 0) break;
    n += got;
  }
  out.sz[n] = 0;
  out.length = uint32_t(strlen(out.sz));  // the text ends at a stray zero byte
  return true;
}

// Renames without replacing an existing target.
bool RenameNoReplace(const char* from, const char* to) {
  // link fails when the target exists, so test and creation are one step and no other process can
  // slip a file in between. Until the unlink the file has both names.
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST) return false;
  // File systems without hard links: test, then rename.
  if (LFile::TestFileExists(to)) return false;
  return rename(from, to) == 0;
}

}  // namespace

// ---- Fields and records

LRecordField::LRecordField(const char* n, const char* v, bool changed) : value(v ? v : ""), bChanged(changed) {
  LStringCopyCut(name, n, sizeof name);
}

LRecord::LRecord() {
  szName[0] = 0;
  szSavedName[0] = 0;
}

// Pending changes are written before the store is freed, because the save goes through it. The
// result is dropped; a caller that must know of a failure calls Flush first.
LRecord::~LRecord() {
  if (bModified && pStore) pStore->Save(*this);
  delete pStore;
}

LRecordField* LRecord::FindField(const char* field) const {
  for (LRecordField* f = fields.pFirst; f; f = f->pNext)
    if (!strcmp(f->name, field)) return f;
  return nullptr;
}

void LRecord::AppendField(LRecordField* f) {
  f->pNext = nullptr;
  LRecordField* last = fields.pFirst;
  if (!last) {
    fields.pFirst = f;
    return;
  }
  while (last->pNext) last = last->pNext;
  last->pNext = f;
}

// A field that is present but empty gives the empty text, not def.
void LRecord::GetString(const char* field, const char* def, char* out) const {
  LRecordField* f = FindField(field);
  LStringCopyCut(out, f ? f->value.GetText() : (def ? def : ""), 260);
}

// Text that does not start with a number gives 0 rather than def; "12abc" gives 12.
int LRecord::GetInt(const char* field, int def) const {
  LRecordField* f = FindField(field);
  return f ? int(strtol(f->value.GetText(), nullptr, 10)) : def;
}

bool LRecord::GetBool(const char* field, bool def) const { return GetInt(field, def) != 0; }

// Setting the value already held leaves both marks alone, so it causes no save and does not
// override a newer value in the file.
void LRecord::SetString(const char* field, const char* value) {
  const char* v = value ? value : "";
  LRecordField* f = FindField(field);
  if (f) {
    if (!strcmp(f->value.GetText(), v)) return;
    f->value = v;
    f->bChanged = true;
  } else {
    AppendField(new LRecordField(field, v, true));
  }
  bModified = true;
}

void LRecord::SetInt(const char* field, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  SetString(field, text);
}

bool LRecord::Flush() {
  if (!bModified || !pStore) return true;
  bool ok = pStore->Save(*this);
  if (ok) bModified = false;
  return ok;
}

// Saves what is pending, then empties the record for reuse. Changes are gone afterwards even if
// that save failed. The null pStore is what IsAttached, and through it the iterator's IsEnd,
// tests.
void LRecord::Invalidate() {
  if (bModified && pStore) pStore->Save(*this);
  delete pStore;
  pStore = nullptr;
  szName[0] = 0;
  szSavedName[0] = 0;
  fields.Clear();
  bModified = false;
}

// ---- Data stores and lists

LFileStoreDataStore::LFileStoreDataStore(const char* folder) { LStringCopyCut(szStoreFolder, folder, sizeof szStoreFolder); }

void LFileStoreDataStore::MakeDataFilePath(char* out, const char* folder, const char* recordName) {
  char encoded[260];
  LURIEncode(encoded, recordName);
  LFile::_MakeFilePath(out, folder, encoded, ".dat");
}

void LFileStoreDataStoreAppFolder::SetDefaultFolder() { LFile::GetUserDataFolderApp(szStoreFolder); }

LFileStoreListBase::LFileStoreListBase(LFileStoreDataStore& store, const char* listName, const char*) {
  LFile::_MakeFilePath(szListFolder, store.szStoreFolder, listName);
  // Fails harmlessly when the folder is already there; only the last level of the path is created.
  mkdir(szListFolder, 0777);
}

void LFileStoreListBase::MakeRecordPath(char* out, const char* recordName) const {
  LFileStoreDataStore::MakeDataFilePath(out, szListFolder, recordName);
}

bool LFileStoreListBase::TestRecordExists(const char* recordName) const {
  char path[260];
  MakeRecordPath(path, recordName);
  return LFile::TestFileExists(path);
}

bool LFileStoreListBase::Delete(const char* recordName) const {
  char path[260];
  MakeRecordPath(path, recordName);
  return unlink(path) == 0;
}

// Replaces out with the fields in text order: "a=1&b=2" gives a, then b. Tracking the last field
// spares a walk through the list for each one.
void LFileStoreListBase::ParseFields(const char* text, LList<LRecordField>& out) {
  out.Clear();
  LRecordField* last = nullptr;
  LURIDecodePairs(text, [&](const LStringLongTemplate<char>& name, const LStringLongTemplate<char>& value) {
    LRecordField* f = new LRecordField(name.GetText(), value.GetText(), false);
    // A name cut to nothing (a long run of UTF-8 continuation bytes) could not be written back.
    if (!f->name[0]) {
      delete f;
      return;
    }
    if (last) last->pNext = f;
    else out.pFirst = f;
    last = f;
  });
}

void LFileStoreListBase::FormatFields(const LList<LRecordField>& fields, LStringLongTemplate<char>& out) {
  LStringLongTemplateWriter<char> w(out);
  bool first = true;
  for (const LRecordField* f = fields.pFirst; f; f = f->pNext) {
    // The reader drops a field without a name; the writer leaves it out too.
    if (!f->name[0]) continue;
    // Depends on fields written, not on position, so a skipped first field leaves no leading "&".
    if (!first) w.AddCharacter('&');
    first = false;
    LURIEncodeToWriter(w, f->name);
    w.AddCharacter('=');
    LURIEncodeToWriter(w, f->value.GetText());
  }
  w.Terminate();
}

// Fills only the fields; the callers set the names and the store. When the file cannot be opened
// or read, the record's old fields stay.
bool LFileStoreListBase::Load(const char* recordName, LRecord& record) const {
  char path[260];
  MakeRecordPath(path, recordName);
  LReadFile file;
  if (!file.Open(path, kLockWaitMs)) return false;
  LStringLongTemplate<char> text;
  if (!ReadWhole(file, text)) return false;
  file.Close();
  ParseFields(text.GetText(), record.fields);
  return true;
}

// On failure the record stays detached and empty. recordName must not point at the record's own
// szName, which Invalidate empties before the name is used.
bool LFileStoreListBase::Open(LRecord& record, const char* recordName) {
  record.Invalidate();
  if (!Load(recordName, record)) return false;
  record.pStore = new LDataStoreRecordStore<LFileStoreListBase>(this);
  LStringCopyCut(record.szName, recordName, sizeof record.szName);
  LStringCopyCut(record.szSavedName, recordName, sizeof record.szSavedName);
  return true;
}

// Attaches the record even when nothing could be loaded. szSavedName then stays empty, which tells
// Save there is no earlier name to rename from.
void LFileStoreListBase::OpenAlways(LRecord& record, const char* recordName) {
  record.Invalidate();
  bool loaded = Load(recordName, record);
  record.pStore = new LDataStoreRecordStore<LFileStoreListBase>(this);
  LStringCopyCut(record.szName, recordName, sizeof record.szName);
  if (loaded) LStringCopyCut(record.szSavedName, recordName, sizeof record.szSavedName);
}

// Touches no file for the new name; that waits for the first save. An empty name leaves the record
// detached, so Flush writes nothing.
void LFileStoreListBase::CreateNewRecord(LRecord& record, const char* recordName) {
  record.Invalidate();
  if (!recordName || !recordName[0]) return;
  record.pStore = new LDataStoreRecordStore<LFileStoreListBase>(this);
  LStringCopyCut(record.szName, recordName, sizeof record.szName);
}

// Settles the file name, merges the file's fields into the record, then rewrites the file.
// bModified is left to the caller; Flush clears it on success.
bool LFileStoreListBase::Save(LRecord& record) const {
  char target[260];
  LStringCopyCut(target, record.szName, sizeof target);
  if (record.szSavedName[0] && strcmp(record.szSavedName, record.szName)) {
    char from[260], to[260];
    MakeRecordPath(from, record.szSavedName);
    MakeRecordPath(to, record.szName);
    // A refused rename writes the old file; the rename is tried at the next save.
    if (RenameNoReplace(from, to)) strcpy(record.szSavedName, record.szName);
    else strcpy(target, record.szSavedName);
  }

  // Declared outside the branches so that whichever file gets opened is still in scope for the
  // writing below.
  LWriteFile newFile;
  LReadWriteFile file;
  LWriteFileRef out;
  // A record without a name takes the first free number: with 1 and 2 present it becomes "3".
  // OpenNew decides, so a number taken meanwhile just moves the search on; other errors end it.
  if (!target[0]) {
    char path[260];
    for (int i = 1;; ++i) {
      char number[16];
      snprintf(number, sizeof number, "%d", i);
      MakeRecordPath(path, number);
      if (newFile.OpenNew(path)) {
        out = newFile;
        strcpy(record.szName, number);
        strcpy(record.szSavedName, number);
        break;
      }
      if (!LFile::IsErrorAlreadyExists() || i == 0x7FFFFFFF) return false;
    }
  } else {
    char path[260];
    MakeRecordPath(path, target);
    // Without the file nothing is written and the changes stay pending.
    if (!file.Open(path, kLockWaitMs)) return false;
    out = file;
    LStringLongTemplate<char> text;
    if (!ReadWhole(file, text)) return false;
    LList<LRecordField> onDisk;
    ParseFields(text.GetText(), onDisk);
    // With a=1&b=2&c=3 on disk and a=9 (changed) and b=5 (unchanged) in the record, the result is
    // a=9, b=2, c=3.
    for (LRecordField* d = onDisk.pFirst; d; d = d->pNext) {
      LRecordField* f = record.FindField(d->name);
      if (f) {
        if (!f->bChanged) f->value = d->value;
      } else {
        record.AppendField(new LRecordField(d->name, d->value.GetText(), false));
      }
    }
    if (!record.szSavedName[0]) strcpy(record.szSavedName, target);
  }

  LStringLongTemplate<char> text;
  FormatFields(record.fields, text);
  // The merge read the file to its end, so writing must go back to the start.
  if (lseek(out.fd, 0, SEEK_SET) != 0) return false;
  if (out._Write(text.GetText(), text.length) != text.length) return false;
  // Cuts off the tail of a longer old text; without it, writing "a=1" over "a=100" would leave
  // "a=100".
  if (ftruncate(out.fd, off_t(text.length)) != 0) return false;
  // Cleared only after the whole write succeeded, so after a failure these fields still win the
  // next merge.
  for (LRecordField* f = record.fields.pFirst; f; f = f->pNext) f->bChanged = false;
  return true;
}

LFileStoreIteratorBase* LFileStoreListBase::CreateIteratorBase(LRecord& record) {
  return new LFileStoreIteratorBase(this, record);
}

// ---- Iteration

LFileStoreIteratorBase::LFileStoreIteratorBase(LFileStoreListBase* list, LRecord& record) : pList(list) {
  // If the folder cannot be opened, Next goes straight to Invalidate and the iteration is over at
  // once.
  pFolder = opendir(list->szListFolder);
  if (pFolder) fcntl(dirfd(pFolder), F_SETFD, FD_CLOEXEC);
  record.Invalidate();
  // Attached once for the whole run: Next changes only the fields, names and marks until it
  // detaches the record.
  record.pStore = new LDataStoreRecordStore<LFileStoreListBase>(list);
  Next(record);
}

LFileStoreIteratorBase::~LFileStoreIteratorBase() {
  if (pFolder) closedir(pFolder);
}

// Moves to the next readable ".dat" file, skipping unreadable ones, and saves the current record
// first.
void LFileStoreIteratorBase::Next(LRecord& record) {
  record.Flush();
  while (pFolder) {
    struct dirent* e = readdir(pFolder);
    if (!e) break;
    const char* n = e->d_name;
    if (n[0] == '.' || !strncmp(n, "__MACOSX", 8) || !LFile::IsMatchInsensitive("*.dat", n)) continue;
    record.Flush();
    record.fields.Clear();
    // A change that could not be saved must not carry over to the next record.
    record.bModified = false;
    char base[260];
    LFile::_GetFileNameFromPath(base, n);
    char decoded[260];
    LURIDecode(decoded, base);
    // Load encodes the name again, so an entry is skipped when the path built that way cannot be
    // read.
    if (pList->Load(decoded, record)) {
      LStringCopyCut(record.szName, decoded, sizeof record.szName);
      LStringCopyCut(record.szSavedName, decoded, sizeof record.szSavedName);
      return;
    }
  }
  record.Invalidate();
}
