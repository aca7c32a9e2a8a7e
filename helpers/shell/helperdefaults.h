#pragma once
// A helper's own user defaults: an XML property list in
// $XDG_CONFIG_HOME/<service name>.plist, read at start and written whole
// after each change.
#include <cstdint>
#include <string>
#include <vector>

#include "base/linux/cfwrap.h"

class LHelperDefaults {
 public:
  LCFDictionary dict;
  std::string path;

  // Reads the file of the service; a missing or unreadable file is empty.
  void Open(const char* serviceName);
  // False when the file could not be written.
  bool Synchronize() const;

  bool Has(const char* key) const { return dict.Find(key) != nullptr; }
  void Remove(const char* key) { dict.RemoveKey(key); }
  bool GetBool(const char* key) const;
  void SetBool(const char* key, bool value);
  // False when absent or not a text.
  bool GetString(const char* key, std::string& out) const;
  void SetString(const char* key, const char* value);
  // False when absent or not an array; texts only.
  bool GetStringArray(const char* key, std::vector<std::string>& out) const;
  void SetStringArray(const char* key, const std::vector<std::string>& values);

  // Entries of a stored dictionary, built and read with the helpers below.
  static LCFDictionary::Entry* NewEntry(const char* key, int type, const char* value);
  static void AddInteger(LCFDictionary::Entry& dictionary, const char* key, int64_t value);
  static void AddBool(LCFDictionary::Entry& dictionary, const char* key, bool value);
  static void AddString(LCFDictionary::Entry& dictionary, const char* key, const char* value);
  static const LCFDictionary::Entry* Child(const LCFDictionary::Entry& dictionary, const char* key);
  // Absent or not a number: 0.
  static int64_t ChildInteger(const LCFDictionary::Entry& dictionary, const char* key);
};
