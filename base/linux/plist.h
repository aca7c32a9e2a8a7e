#pragma once
// An editable property-list dictionary (texts, integers, nested dictionaries
// and arrays) read from and written to an XML property-list file, and the
// writing of per-user launch-agent files.
#include <cstdint>
#include <type_traits>

#include "base/gen/array.h"
#include "base/gen/stringlong.h"
#include "base/linux/cfwrap.h"

class LPlist {
 public:
  typedef LCFDictionary::Entry Value;

  LCFDictionary* pDict;  // null after Release

  LPlist() : pDict(new LCFDictionary) { pDict->bHeld = true; }
  LPlist(const LPlist& other) : pDict(nullptr) { *this = other; }
  ~LPlist() { Release(); }
  // Takes an editable copy of the other's dictionary.
  LPlist& operator=(const LPlist& other);
  void Release();

  // False, and the dictionary unchanged, when the file cannot be read.
  bool CreateFromFile(const char* path);
  bool WriteToFile(const char* path) const;

  bool TestKeyExists(const char* key) const;
  // The stored value, still owned by the dictionary.
  bool GetValue(const char* key, const Value*& value) const;
  // The key exists and holds a text; 260-byte targets get at most 259 bytes.
  template <class T>
  bool GetValue(const char* key, T& out) const {
    const Value* v = nullptr;
    if (!GetValue(key, v)) return false;
    return ConvertFromValue(v, out);
  }

  // Stores a copy of the value under the key, replacing an old one.
  void SetValue(const char* key, const Value* const& value);
  // Stores an int, a text (char[260], const char*, LStringLongTemplate<char>)
  // or a copy of another dictionary; a value that does not convert stores nothing.
  template <class T>
    requires(!std::is_convertible_v<const T&, const Value*>)
  void SetValue(const char* key, const T& value) {
    Value* v = nullptr;
    if (!ConvertToValue(value, v)) return;
    Store(key, v);
  }
  // An array of the first count elements; one that does not convert is left out.
  template <class T>
  void SetValue(const char* key, const LArray<T>& array, uint32_t count) {
    Value* list = NewValue(LCFDictionary::kArray);
    Value* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      Value* v = nullptr;
      if (!ConvertToValue(array.p[i], v)) continue;
      if (last) last->pNext = v; else list->children.pFirst = v;
      last = v;
    }
    Store(key, list);
  }

  // Each answers a new value that the caller owns.
  static bool ConvertToValue(int n, Value*& out);
  static bool ConvertToValue(const char* text, Value*& out);
  static bool ConvertToValue(const LStringLongTemplate<char>& text, Value*& out);
  static bool ConvertToValue(const LPlist& plist, Value*& out);
  // False (and the target emptied) when the value is not a text.
  static bool ConvertFromValue(const Value* value, LStringLongTemplate<char>& out);
  static bool ConvertFromValue(const Value* value, char (&out)[260]);

 private:
  static Value* NewValue(int type);
  void Store(const char* key, Value* value);
};

// Per-user launch agents. Only the writing of the job file is built: the
// scheduler and the login start use the helper programs on every release the
// program reports, so nothing loads or unloads jobs.
class LLaunchd {
 public:
  // The home folder followed by "/Library/LaunchAgents"; out holds 260 bytes.
  static void GetUserLaunchAgentsFolder(char* out);
  // Writes the plist as its "Label" followed by ".plist" (0644; the folder is
  // made 0700 when missing). out is the file's path, empty on failure.
  static bool WriteToUserLaunchAgentsFolder(const LPlist& plist, char* out);
};
