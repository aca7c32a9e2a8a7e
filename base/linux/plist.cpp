/*
 * Keeps an editable dictionary of typed values, reads and writes it as a property-list file, and
 * writes launch-agent files named after their label. ConvertToValue makes an entry from an int, a
 * text or another dictionary, and Store puts it in under its key; ConvertFromValue goes the other
 * way, for texts. After Release the dictionary pointer is null: lookups then find no key, writing
 * fails, and Store makes a new dictionary.
 */
#include "base/linux/plist.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/gen/charsets.h"
#include "base/gen/file.h"
#include "base/gen/utf8cut.h"

// The old dictionary is deleted before the copy is made, so without the self-assignment test a
// list assigned to itself would lose its entries. Copying a released list gives an empty
// dictionary, not a null one.
LPlist& LPlist::operator=(const LPlist& other) {
  if (&other == this) return *this;
  Release();
  pDict = new LCFDictionary;
  if (other.pDict) pDict->CopyFrom(*other.pDict);
  pDict->bHeld = true;
  return *this;
}

void LPlist::Release() {
  delete pDict;
  pDict = nullptr;
}

// Loads into a separate dictionary and swaps it in only after success, so a failed read costs none
// of the present entries.
bool LPlist::CreateFromFile(const char* path) {
  auto* d = new LCFDictionary;
  if (!d->CreateFromFullPath(path)) {
    delete d;
    return false;
  }
  Release();
  pDict = d;
  return true;
}

bool LPlist::WriteToFile(const char* path) const {
  if (!pDict || !path || !*path) return false;
  // A file, never a folder.
  size_t n = strlen(path);
  // The empty path was refused above, so n is at least 1 here and path[n - 1] stays inside the
  // string.
  if (path[n - 1] == '/' || LFile::IsFolder(path)) return false;
  return pDict->WriteToFullPath(path);
}

bool LPlist::TestKeyExists(const char* key) const { return pDict && pDict->Find(key); }

bool LPlist::GetValue(const char* key, const Value*& value) const {
  const Value* v = pDict ? pDict->Find(key) : nullptr;
  if (!v) return false;
  value = v;
  return true;
}

void LPlist::SetValue(const char* key, const Value* const& value) {
  if (value) Store(key, value->Clone());
}

void LPlist::Store(const char* key, Value* value) {
  if (!pDict) {
    pDict = new LCFDictionary;
    pDict->bHeld = true;
  }
  value->key = key;
  pDict->SetEntry(value);
}

LPlist::Value* LPlist::NewValue(int type) {
  auto* v = new Value;
  v->type = type;
  return v;
}

bool LPlist::ConvertToValue(int n, Value*& out) {
  out = NewValue(LCFDictionary::kInteger);
  // The longest int, -2147483648, takes 11 characters and a terminator.
  char text[16];
  snprintf(text, sizeof text, "%d", n);
  out->value = text;
  return true;
}

bool LPlist::ConvertToValue(const char* text, Value*& out) {
  out = nullptr;
  if (!text) return false;
  // A text that is not valid UTF-8 makes no string: it does not come back whole.
  LCFString check(text);
  LStringLongTemplate<char> back;
  check.GetString(back);
  if (strcmp(back.GetText(), text) != 0) return false;
  out = NewValue(LCFDictionary::kString);
  out->value = text;
  return true;
}

bool LPlist::ConvertToValue(const LStringLongTemplate<char>& text, Value*& out) {
  return ConvertToValue(text.GetText(), out);
}

bool LPlist::ConvertToValue(const LPlist& plist, Value*& out) {
  out = NewValue(LCFDictionary::kDictionary);
  if (plist.pDict) LCFDictionary::CopyEntries(out->children, plist.pDict->entries);
  return true;
}

bool LPlist::ConvertFromValue(const Value* value, LStringLongTemplate<char>& out) {
  if (!value || value->type != LCFDictionary::kString) {
    out = "";
    return false;
  }
  out = value->value.GetText();
  return true;
}

bool LPlist::ConvertFromValue(const Value* value, char (&out)[260]) {
  out[0] = 0;
  if (!value || value->type != LCFDictionary::kString) return false;
  LStringCopyCut(out, value->value.GetText(), sizeof out);
  return true;
}

void LLaunchd::GetUserLaunchAgentsFolder(char* out) {
  char home[260];
  LFile::GetUserFolder(home);
  LFile::_MakeFilePath(out, home, "Library/LaunchAgents");
}

bool LLaunchd::WriteToUserLaunchAgentsFolder(const LPlist& plist, char* out) {
  out[0] = 0;
  char folder[260], label[260], name[300], path[260];
  GetUserLaunchAgentsFolder(folder);
  plist.GetValue("Label", label);
  // The label names the file: it must stay one plain name inside the folder.
  if (!label[0] || strchr(label, '/') || strcmp(label, ".") == 0 || strcmp(label, "..") == 0) return false;
  snprintf(name, sizeof name, "%s.plist", label);
  LFile::_MakeFilePath(path, folder, name);
  // Folder, slash and name may take 259 bytes, leaving one for the terminator: a 30-byte folder
  // allows a 228-byte name, which is a 222-byte label and ".plist".
  if (strlen(folder) + 1 + strlen(name) > 259) return false;
  // Only a folder made here gets 0700; one that exists keeps its mode.
  if (!LFile::TestFolderExists(folder)) {
    LFile::CreateFolderTree(folder);
    chmod(folder, 0700);
  }
  if (!plist.WriteToFile(path)) return false;
  chmod(path, 0644);
  LStringCopyCut(out, path, 260);
  return true;
}
