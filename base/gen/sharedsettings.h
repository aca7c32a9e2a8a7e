#pragma once
// Settings records (a group of settings under a key path, with nested
// sub-records), numbered record lists under a "MaxID" counter, and the
// read-only shared settings file of the install.
#include <cstdio>

#include "base/gen/settings.h"

class LXMLDocument;

class LSharedSettingsRecord {
 public:
  LSettingUserRef user = kLSettingCurrentUser;
  char name[260];
  char path[260];

  LSharedSettingsRecord();
  // One trailing "/" is removed from the path; the name is its last part.
  LSharedSettingsRecord(LSettingUserRef user, const char* path);
  LSharedSettingsRecord(const LSharedSettingsRecord& other) = default;
  LSharedSettingsRecord& operator=(const LSharedSettingsRecord& other) = default;

  bool GetString(const char* setting, const char* def, char* out) const;
  // Writes the node keys of the record's path first.
  bool SetString(const char* setting, const char* value);
  int GetInt(const char* setting, int def) const;
  bool SetInt(const char* setting, int value);
  bool GetBool(const char* setting, bool def) const;
  bool SetBool(const char* setting, bool value);

  // Stores nothing: out addresses path + name + "/".
  void OpenSubRecord(const char* sub, LSharedSettingsRecord& out) const;
  // False when the sub-record's node key exists already (out is opened on it).
  bool CreateSubRecord(const char* sub, LSharedSettingsRecord& out);
  bool TestSubRecordExists(const char* sub) const;
  void DeleteSubRecord(const char* sub);
};

// A settings record of the current user.
class LUserSettingsRecord : public LSharedSettingsRecord {
 public:
  LUserSettingsRecord() = default;
  explicit LUserSettingsRecord(const char* p) : LSharedSettingsRecord(kLSettingCurrentUser, p) {}
};

// Items are sub-records "0", "1", ...; "MaxID" counts the numbers handed out.
template <class R, class T>
class LRecordList : public R {
 public:
  explicit LRecordList(const char* p) : R(p) {}

  // The first free number below "MaxID", else a new one. Creates nothing.
  unsigned int Add() {
    int n = this->GetInt("MaxID", 0);
    for (int i = 0; i < n; ++i) {
      char text[16];
      snprintf(text, sizeof text, "%d", i);
      if (!this->TestSubRecordExists(text)) return unsigned(i);
    }
    this->SetInt("MaxID", n + 1);
    return unsigned(n);
  }

  void Get(unsigned int n, T& item) const {
    char text[16];
    snprintf(text, sizeof text, "%d", int(n));
    this->OpenSubRecord(text, item);
  }

  // "MaxID" stays: the number becomes free for Add.
  void Delete(unsigned int n) {
    char text[16];
    snprintf(text, sizeof text, "%d", int(n));
    this->DeleteSubRecord(text);
  }
};

template <class R, class T>
class LRecordListIterator {
 public:
  LRecordList<R, T> list;
  int bound;
  int current = -1;
  T item;

  explicit LRecordListIterator(const LRecordList<R, T>& l) : list(l), bound(l.GetInt("MaxID", 0)) { Next(); }

  // Moves to the next number that has any key below it.
  bool Next() {
    for (++current; current < bound; ++current) {
      char text[16];
      snprintf(text, sizeof text, "%d", current);
      if (list.TestSubRecordExists(text)) {
        list.Get(unsigned(current), item);
        return true;
      }
    }
    return false;
  }
  bool IsEnd() const { return current >= bound; }
};

// One hot key of the hot-key list "Hotkey": the settings "Key" and "Command".
class LHotKey : public LUserSettingsRecord {};

// The shared data folder of the install (share/tavio); read only.
void GetSharedFolder(char* out);
void GetSharedFileWithinSharedFolder(char* out);
bool LSharedSettingsLoad(LXMLDocument& doc);
// The attribute "value" of element name in top-level element section; out: 260 bytes.
void _LSharedSettingGetString(const char* section, const char* name, const char* def, char* out);
