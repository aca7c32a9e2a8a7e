/*
 * Holds a helper's settings in memory as a dictionary and copies them whole to one property list
 * file. Open has to come first, since it sets the path that Synchronize writes to. The setters
 * change memory alone, so a change reaches the disk only when the caller runs Synchronize. Stored
 * dictionaries are built with NewEntry and the Add calls, and read back through Child and
 * ChildInteger.
 */
#include "helpers/shell/helperdefaults.h"

#include <cstdlib>
#include <cstring>

#include "base/gen/file.h"

namespace {

// Walks the addresses of the links, so an empty list needs no case of its own. The order of the
// calls is kept; e becomes the tail and so has to come with a null pNext.
void Append(LList<LCFDictionary::Entry>& list, LCFDictionary::Entry* e) {
  LCFDictionary::Entry** at = &list.pFirst;
  while (*at) at = &(*at)->pNext;
  *at = e;
}

}  // namespace

void LHelperDefaults::Open(const char* serviceName) {
  char folder[260];
  LFile::GetUserSpecialFolder(folder, kLFolderPreferences, ".config");
  path = std::string(folder) + "/" + serviceName + ".plist";
  dict.Release();
  if (!dict.CreateFromFullPath(path.c_str())) dict.Release();
}

bool LHelperDefaults::Synchronize() const { return dict.WriteToFullPath(path.c_str()); }

bool LHelperDefaults::GetBool(const char* key) const { return dict.GetValueAsInt32(key) != 0; }

void LHelperDefaults::SetBool(const char* key, bool value) { dict.SetEntry(NewEntry(key, LCFDictionary::kBool, value ? "1" : "0")); }

bool LHelperDefaults::GetString(const char* key, std::string& out) const {
  const LCFDictionary::Entry* e = dict.Find(key);
  if (!e || e->type != LCFDictionary::kString) return false;
  out = e->value.GetText();
  return true;
}

void LHelperDefaults::SetString(const char* key, const char* value) {
  dict.SetEntry(NewEntry(key, LCFDictionary::kString, value));
}

bool LHelperDefaults::GetStringArray(const char* key, std::vector<std::string>& out) const {
  // Cleared before the checks, so a false return leaves no old texts behind; GetString instead
  // leaves its output alone on false.
  out.clear();
  const LCFDictionary::Entry* e = dict.Find(key);
  if (!e || e->type != LCFDictionary::kArray) return false;
  for (const LCFDictionary::Entry* c = e->children.pFirst; c; c = c->pNext)
    if (c->type == LCFDictionary::kString) out.emplace_back(c->value.GetText());
  return true;
}

void LHelperDefaults::SetStringArray(const char* key, const std::vector<std::string>& values) {
  // An empty vector still gives an entry of type kArray, which GetStringArray accepts.
  LCFDictionary::Entry* array = NewEntry(key, LCFDictionary::kArray, "");
  for (const std::string& v : values) Append(array->children, NewEntry("", LCFDictionary::kString, v.c_str()));
  dict.SetEntry(array);
}

LCFDictionary::Entry* LHelperDefaults::NewEntry(const char* key, int type, const char* value) {
  auto* e = new LCFDictionary::Entry;
  e->key = key;
  e->type = type;
  e->value = value;
  return e;
}

void LHelperDefaults::AddInteger(LCFDictionary::Entry& dictionary, const char* key, int64_t value) {
  Append(dictionary.children, NewEntry(key, LCFDictionary::kInteger, std::to_string(value).c_str()));
}

void LHelperDefaults::AddBool(LCFDictionary::Entry& dictionary, const char* key, bool value) {
  Append(dictionary.children, NewEntry(key, LCFDictionary::kBool, value ? "1" : "0"));
}

void LHelperDefaults::AddString(LCFDictionary::Entry& dictionary, const char* key, const char* value) {
  Append(dictionary.children, NewEntry(key, LCFDictionary::kString, value));
}

// Looks at direct children only; the first match wins when a key occurs twice.
const LCFDictionary::Entry* LHelperDefaults::Child(const LCFDictionary::Entry& dictionary, const char* key) {
  for (const LCFDictionary::Entry* c = dictionary.children.pFirst; c; c = c->pNext)
    if (strcmp(c->key.GetText(), key) == 0) return c;
  return nullptr;
}

int64_t LHelperDefaults::ChildInteger(const LCFDictionary::Entry& dictionary, const char* key) {
  const LCFDictionary::Entry* c = Child(dictionary, key);
  // AddBool stores "1" or "0", so a bool reads as a number too; LoadFromSettings gets IS_DAILY and
  // IS_WEEKLY this way.
  if (!c || (c->type != LCFDictionary::kInteger && c->type != LCFDictionary::kBool)) return 0;
  return strtoll(c->value.GetText(), nullptr, 10);
}
