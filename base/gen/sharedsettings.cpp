/*
 * Presents one branch of the settings tree as a record whose getters and setters address keys
 * below its path, and reads fixed defaults from an XML file in the bundle's resources. A record
 * holds only a user, a path and a name; values are fetched from or written to the settings
 * functions on each call. The XML functions are read-only and do not touch the user's settings.
 */
#include "base/gen/sharedsettings.h"

#include <cstdlib>
#include <cstring>

#include "base/gen/file.h"
#include "base/gen/utf8cut.h"
#include "base/gen/xml.h"

LSharedSettingsRecord::LSharedSettingsRecord() {
  name[0] = 0;
  path[0] = 0;
}

// "Mail/Work/" becomes path "Mail/Work" and name "Work"; a null path gives an empty record.
LSharedSettingsRecord::LSharedSettingsRecord(LSettingUserRef u, const char* p) : user(u) {
  LStringCopyCut(path, p ? p : "", sizeof path);
  size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '/') path[n - 1] = 0;
  _LSettingMakePrimaryKeyFromPath(name, path);
}

bool LSharedSettingsRecord::GetString(const char* setting, const char* def, char* out) const {
  return _LSettingGetString(user, path, setting, def, out);
}

bool LSharedSettingsRecord::SetString(const char* setting, const char* value) {
  // Node keys come first so that the levels above the setting can be found when records are
  // listed.
  _LSettingMakeParentKeyPath(user, path);
  return _LSettingSetString(user, path, setting, value);
}

int LSharedSettingsRecord::GetInt(const char* setting, int def) const {
  char text[260];
  GetString(setting, "", text);
  if (!text[0]) return def;
  return int(strtol(text, nullptr, 10));
}

bool LSharedSettingsRecord::SetInt(const char* setting, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return SetString(setting, text);
}

bool LSharedSettingsRecord::GetBool(const char* setting, bool def) const {
  char text[260];
  GetString(setting, "", text);
  if (!text[0]) return def;
  return text[0] != '0';
}

bool LSharedSettingsRecord::SetBool(const char* setting, bool value) { return SetString(setting, value ? "1" : "0"); }

// Only fills out and writes nothing. The path keeps a closing slash, "Mail/Work/", so it equals
// the record's node key.
void LSharedSettingsRecord::OpenSubRecord(const char* sub, LSharedSettingsRecord& out) const {
  char p[600];
  size_t n = strlen(path);
  if (n > 0 && path[n - 1] == '/') snprintf(p, sizeof p, "%s%s/", path, sub);
  else snprintf(p, sizeof p, "%s/%s/", path, sub);
  out.user = user;
  LStringCopyCut(out.path, p, sizeof out.path);
  LStringCopyCut(out.name, sub, sizeof out.name);
}

// A false result means the node is already there; out is opened on it all the same.
bool LSharedSettingsRecord::CreateSubRecord(const char* sub, LSharedSettingsRecord& out) {
  OpenSubRecord(sub, out);
  if (_LSettingTestKeyExists(user, out.path)) return false;
  // The path ends in a slash, so the record's own node is written along with its parents.
  _LSettingMakeParentKeyPath(user, out.path);
  return true;
}

bool LSharedSettingsRecord::TestSubRecordExists(const char* sub) const {
  char found[260];
  unsigned long index = 0;
  // The record's node key alone is enough for a match, so a new record without settings counts as
  // existing.
  return _LSettingFindRecord(user, found, index, path, sub);
}

void LSharedSettingsRecord::DeleteSubRecord(const char* sub) {
  char key[520];
  _LSettingGetFullKeyName(key, path, sub);
  // Takes everything below the record, passwords included.
  _LSettingDeleteSection(user, key);
}

void GetSharedFolder(char* out) { LGetBundleResourcesFolder(out, 260); }

void GetSharedFileWithinSharedFolder(char* out) {
  char folder[260];
  GetSharedFolder(folder);
  LFile::_MakeFilePath(out, folder, "SharedSettings.xml");
}

bool LSharedSettingsLoad(LXMLDocument& doc) {
  char path[260];
  GetSharedFileWithinSharedFolder(path);
  char error[260];
  error[0] = 0;
  doc.LoadFromFile(path, error);
  return true;
}

// Looks for the attribute "value" on the element called name inside the element called section. If
// either element or the attribute is missing, def is used, and a null def gives empty text. The
// file is loaded on each call.
void _LSharedSettingGetString(const char* section, const char* name, const char* def, char* out) {
  LXMLDocument doc;
  LSharedSettingsLoad(doc);
  const LXMLElement* s = doc.GetElement(section);
  const LXMLElement* e = s ? s->GetElement(name) : nullptr;
  const char* v = e ? e->attributes.GetParm("value", def) : def;
  LStringCopyCut(out, v ? v : "", 260);
}
