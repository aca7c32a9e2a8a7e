#pragma once
// The record store: a list of records is a folder, each record one file
// "<percent-encoded name>.dat" holding its fields as name=value pairs joined
// by "&". Saving re-reads the file and merges: fields this copy changed win,
// the others take the file's values, fields only the file has are kept.
#include <dirent.h>

#include <cstdint>

#include "base/gen/list.h"
#include "base/gen/stringlong.h"

class LRecord;
class LFileStoreListBase;

struct LRecordField : LListable<LRecordField> {
  char name[64];
  LStringLongTemplate<char> value;
  bool bChanged = false;

  LRecordField(const char* n, const char* v, bool changed);
};

class LRecordStore {
 public:
  virtual ~LRecordStore() = default;
  virtual bool Save(LRecord& record) = 0;
};

template <class List>
class LDataStoreRecordStore : public LRecordStore {
 public:
  List* pList;
  explicit LDataStoreRecordStore(List* list) : pList(list) {}
  bool Save(LRecord& record) override;
};

class LRecord {
 public:
  LRecordStore* pStore = nullptr;
  char szName[260];
  char szSavedName[260];
  LList<LRecordField> fields;
  bool bModified = false;

  LRecord();
  LRecord(const LRecord&) = delete;
  LRecord& operator=(const LRecord&) = delete;
  virtual ~LRecord();

  // out: 260 bytes.
  void GetString(const char* field, const char* def, char* out) const;
  int GetInt(const char* field, int def) const;
  bool GetBool(const char* field, bool def) const;
  void SetString(const char* field, const char* value);
  void SetInt(const char* field, int value);
  // Saves when modified and attached; the record stays modified when the save failed.
  bool Flush();
  void Invalidate();

  LRecordField* FindField(const char* field) const;
  void AppendField(LRecordField* f);
  bool IsAttached() const { return pStore != nullptr; }
};

class LFileStoreDataStore {
 public:
  char szStoreFolder[260];

  LFileStoreDataStore() { szStoreFolder[0] = 0; }
  explicit LFileStoreDataStore(const char* folder);
  // out: 260 bytes; the folder joined with the encoded name and ".dat".
  static void MakeDataFilePath(char* out, const char* folder, const char* recordName);
};

class LFileStoreDataStoreAppFolder : public LFileStoreDataStore {
 public:
  LFileStoreDataStoreAppFolder() { SetDefaultFolder(); }
  void SetDefaultFolder();
};

class LDataStoreListIteratorBase {
 public:
  virtual ~LDataStoreListIteratorBase() = default;
  virtual void Next(LRecord& record) = 0;
};

class LFileStoreIteratorBase : public LDataStoreListIteratorBase {
 public:
  LFileStoreListBase* pList;
  DIR* pFolder = nullptr;

  LFileStoreIteratorBase(LFileStoreListBase* list, LRecord& record);
  ~LFileStoreIteratorBase() override;
  void Next(LRecord& record) override;
};

class LFileStoreListBase {
 public:
  char szListFolder[260];

  LFileStoreListBase(LFileStoreDataStore& store, const char* listName, const char* keyField);
  virtual ~LFileStoreListBase() = default;

  void MakeRecordPath(char* out, const char* recordName) const;
  bool TestRecordExists(const char* recordName) const;
  bool Delete(const char* recordName) const;
  bool Load(const char* recordName, LRecord& record) const;
  bool Open(LRecord& record, const char* recordName);
  void OpenAlways(LRecord& record, const char* recordName);
  void CreateNewRecord(LRecord& record, const char* recordName);
  // False when the file could not be written; the changed marks are then kept.
  bool Save(LRecord& record) const;
  LFileStoreIteratorBase* CreateIteratorBase(LRecord& record);

  // Parses a record file's text into fields (not changed), for Load and tests.
  static void ParseFields(const char* text, LList<LRecordField>& out);
  static void FormatFields(const LList<LRecordField>& fields, LStringLongTemplate<char>& out);
};

template <class List>
bool LDataStoreRecordStore<List>::Save(LRecord& record) {
  return pList->Save(record);
}

template <class Store, class Record>
class LDataStoreListIterator;

template <class Store, class Record>
class LDataStoreList : public LFileStoreListBase {
 public:
  LDataStoreList(Store& store, const char* listName) : LFileStoreListBase(store, listName, "ID") {}
  using LFileStoreListBase::Delete;
  // Removes the current record's file and moves on; its pending changes are
  // dropped, not written back.
  bool Delete(LDataStoreListIterator<Store, Record>& it);
};

template <class Store, class Record>
class LDataStoreListIterator {
 public:
  LDataStoreListIteratorBase* pIterator = nullptr;
  Record record;

  explicit LDataStoreListIterator(LDataStoreList<Store, Record>& list) {
    pIterator = list.CreateIteratorBase(record);
  }
  ~LDataStoreListIterator() { delete pIterator; }
  LDataStoreListIterator(const LDataStoreListIterator&) = delete;
  LDataStoreListIterator& operator=(const LDataStoreListIterator&) = delete;

  bool IsEnd() const { return !record.IsAttached(); }
  void Next() { pIterator->Next(record); }
  Record& Get() { return record; }
};

template <class Store, class Record>
bool LDataStoreList<Store, Record>::Delete(LDataStoreListIterator<Store, Record>& it) {
  LRecord& r = it.record;
  if (!Delete(r.szSavedName[0] ? r.szSavedName : r.szName)) return false;
  r.bModified = false;
  for (LRecordField* f = r.fields.pFirst; f; f = f->pNext) f->bChanged = false;
  it.Next();
  return true;
}

// Record types of the scheduler and of the codec presets.
class LDateTime;

// One scheduled task; its timing rules are in base/gen/scheduletask.h.
class LScheduleRecord : public LRecord {
 public:
  LScheduleRecord() = default;
  // "StartTime" and "EndTime": seconds since 1970, read as 64-bit.
  int64_t GetStartDateTime() const;
  int64_t GetEndDateTime() const;
  void SetStartDateTime(const LDateTime& t);
  void SetEndDateTime(const LDateTime& t);
  // 0 once, 1 daily, 2 weekly.
  int GetRecurrence() const;
  void SetRecurrence(int recurrence);
};

class LVideoOutputSettings;

// Its two operations live with the output settings (encode/codecpresets.cpp).
class LCodecPresetRecord : public LRecord {
 public:
  LCodecPresetRecord() = default;
  // The settings' blocks, then "Type".
  void SavePreset(const LVideoOutputSettings& settings);
  // The type from "Type" (-1 when absent: only the edit block is loaded).
  void LoadPreset(LVideoOutputSettings& settings) const;
};
