/*
 * Reads and writes settings as text under "section/name" keys in the plain settings domain, and
 * consults a second domain for secrets when it tests, lists or deletes keys. The typed and
 * wide-character functions convert to or from UTF-8 text and end in _LSettingGetString or
 * _LSettingSetString, where the key is built and the domain called. Keys form a tree by their
 * slashes: node keys ending in "/" mark levels, _LSettingMakeParentKeyPath writes them and
 * _LSettingFindRecord walks them. The user argument is passed along but selects nothing.
 */
#include "base/gen/settings.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/gen/charsets.h"
#include "base/gen/prefsdomain.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/utf8cut.h"

// Built on first use and kept for the life of the process, so callers may hold the reference.
LPrefsDomain& LSettingGetDomain() {
  static LPrefsDomain domain(kLSettingApplicationID ".conf", false);
  return domain;
}

LPrefsDomain& LSettingGetSecretDomain() {
  static LPrefsDomain domain(kLSettingApplicationID ".secrets", true);
  return domain;
}

namespace {

// Keys of both files: settings first, then the enciphered password twins.
void CopyAllKeys(std::vector<std::string>& keys) {
  // The order counts: _LSettingFindRecord's index is a position in this joined list.
  LSettingGetDomain().CopyKeyList(keys);
  std::vector<std::string> secret;
  LSettingGetSecretDomain().CopyKeyList(secret);
  for (auto& k : secret) keys.push_back(std::move(k));
}

// Leading decimal integer as strtol reads it, saturated to 32 bits.
int ParseInt(const char* text) {
  // "12abc" gives 12, and text without leading digits gives 0. The limits matter where long is
  // wider than int: 3000000000 becomes INT_MAX instead of wrapping.
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

}  // namespace

void _LSettingGetFullKeyName(char* out, const char* section, const char* name) {
  size_t n = strlen(section);
  // "Mail" and "Mail/" both give "Mail/Host" for the name "Host". An empty name gives "Mail/", the
  // form of a node key.
  const char* sep = (n > 0 && section[n - 1] == '/') ? "" : "/";
  std::string key = std::string(section) + sep + name;
  LStringCopyCut(out, key.c_str(), 520);
}

bool _LSettingGetString(LSettingUserRef, const char* section, const char* name, const char* def,
                        LStringLongTemplate<char>& out) {
  char key[520];
  _LSettingGetFullKeyName(key, section, name);
  if (LSettingGetDomain().Get(key, out)) return true;
  // The default is copied out even though the result is false, so out is usable either way.
  out = def ? def : "";
  return false;
}

bool _LSettingGetString(LSettingUserRef user, const char* section, const char* name, const char* def,
                        char* out) {
  LStringLongTemplate<char> value;
  bool found = _LSettingGetString(user, section, name, def, value);
  // A cut value still counts as found; the overload with a string object returns it whole.
  LStringCopyCut(out, value.GetText(), 260);
  return found;
}

bool _LUserSettingGetString(const char* section, const char* name, const char* def, char* out) {
  return _LSettingGetString(kLSettingCurrentUser, section, name, def, out);
}

bool _LUserSettingGetString(const char* section, const char* name, const char* def,
                            LStringLongTemplate<char>& out) {
  return _LSettingGetString(kLSettingCurrentUser, section, name, def, out);
}

bool _LSettingGetUnicodeString(LSettingUserRef user, const char* section, const char* name,
                               const wchar_t* def, wchar_t* out) {
  LStringLongTemplate<char> value;
  // The default passed here is only a placeholder: the real one is wide and is copied below when
  // nothing was found.
  if (_LSettingGetString(user, section, name, "", value)) {
    LCopyUTF32FromUTF8(out, value.GetText(), 260);
    return true;
  }
  // The default is cut like a stored value: out holds 260 characters.
  const wchar_t* d = def ? def : L"";
  // Stops at 259 characters, which leaves room for the terminator.
  size_t n = wcsnlen(d, 259);
  wmemcpy(out, d, n);
  out[n] = 0;
  return false;
}

wchar_t* LSettingGetUnicodeString(const char* section, const char* name, const wchar_t* def,
                                  wchar_t* out) {
  _LSettingGetUnicodeString(kLSettingCurrentUser, section, name, def, out);
  return out;
}

bool _LSettingSetString(LSettingUserRef, const char* section, const char* name, const char* value) {
  char key[520];
  _LSettingGetFullKeyName(key, section, name);
  // A null value is stored as empty text; it does not remove the key.
  return LSettingGetDomain().Set(key, value ? value : "");
}

bool LUserSettingSetString(const char* section, const char* name, const char* value) {
  return _LSettingSetString(kLSettingCurrentUser, section, name, value);
}

bool _LSettingSetUnicodeString(LSettingUserRef user, const char* section, const char* name,
                               const wchar_t* value) {
  size_t n = value ? wcslen(value) : 0;
  // A character takes at most 4 bytes in UTF-8, so 3 characters get 13 bytes with the terminator
  // and nothing is cut.
  std::vector<char> utf8(n * 4 + 1);
  utf8[0] = 0;
  if (value) LCopyUTF8FromUTF32(utf8.data(), value, uint32_t(utf8.size()));
  return _LSettingSetString(user, section, name, utf8.data());
}

bool LSettingSetUnicodeString(const char* section, const char* name, const wchar_t* value) {
  return _LSettingSetUnicodeString(kLSettingCurrentUser, section, name, value);
}

template <>
int LUserSettingGet<int>(const char* section, const char* name, int def) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, name, "", value);
  // An absent value and a stored empty one both give the default.
  if (value.GetText()[0] == 0) return def;
  return ParseInt(value.GetText());
}

template <>
bool LUserSettingGet<bool>(const char* section, const char* name, bool def) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, name, "", value);
  const char* t = value.GetText();
  if (t[0] == 0) return def;
  // Only the first character decides: "0" is false, "1" is true, and so is text starting with
  // anything else.
  return t[0] != '0';
}

template <>
void LUserSettingSet<int>(const char* section, const char* name, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  LUserSettingSetString(section, name, text);
}

template <>
void LUserSettingSet<bool>(const char* section, const char* name, bool value) {
  LUserSettingSetString(section, name, value ? "1" : "0");
}

int LUserSettingGetInt(const char* section, const char* name, int def, int min, int max) {
  int v = LUserSettingGet<int>(section, name, def);
  // The default is clamped like a stored value: with limits 1 to 10, a stored 50 gives 10 and a
  // default of 0 gives 1.
  if (v <= min) return min;
  if (v >= max) return max;
  return v;
}

// Stores each 16-bit channel as its high byte in a setting of its own: red 0xABCD is saved under
// name + "Red" as 171 and read back as 0xAB00.
void LSettingSetColor(const char* section, const char* name, const LGuiColor& color) {
  char n[300];
  snprintf(n, sizeof n, "%sRed", name);
  LUserSettingSet<int>(section, n, color.red >> 8);
  snprintf(n, sizeof n, "%sGreen", name);
  LUserSettingSet<int>(section, n, color.green >> 8);
  snprintf(n, sizeof n, "%sBlue", name);
  LUserSettingSet<int>(section, n, color.blue >> 8);
}

// Each channel falls back by itself, so a colour can mix stored and default parts. Defaults pass
// through the same 8-bit form and lose their low byte.
void LSettingGetColor(const char* section, const char* name, const LGuiColor& def, LGuiColor& out) {
  char n[300];
  snprintf(n, sizeof n, "%sRed", name);
  int r = LUserSettingGet<int>(section, n, def.red >> 8);
  snprintf(n, sizeof n, "%sGreen", name);
  int g = LUserSettingGet<int>(section, n, def.green >> 8);
  snprintf(n, sizeof n, "%sBlue", name);
  int b = LUserSettingGet<int>(section, n, def.blue >> 8);
  // The mask keeps an odd stored number within the channel: 300 becomes 44, which gives 0x2C00.
  out.red = uint16_t((r & 0xFF) << 8);
  out.green = uint16_t((g & 0xFF) << 8);
  out.blue = uint16_t((b & 0xFF) << 8);
}

bool LSettingSetMoniker(const char* section, const char* name, const char* value) {
  wchar_t wide[260];
  // Starts as an empty string, so the buffer is terminated even if the conversion writes nothing.
  wide[0] = 0;
  LCopyUTF32FromUTF8(wide, value ? value : "", 260);
  return LSettingSetUnicodeString(section, name, wide);
}

char* LSettingGetMoniker(const char* section, const char* name, const char* def, char* out) {
  wchar_t wideDefault[260];
  wideDefault[0] = 0;
  LCopyUTF32FromUTF8(wideDefault, def ? def : "", 260);
  wchar_t wide[260];
  LSettingGetUnicodeString(section, name, wideDefault, wide);
  // Terminated in advance for the same reason as the wide buffers.
  out[0] = 0;
  LCopyUTF8FromUTF32(out, wide, 260);
  return out;
}

bool _LSettingDeleteItem(LSettingUserRef, const char* section, const char* name) {
  char key[520];
  _LSettingGetFullKeyName(key, section, name);
  return LSettingGetDomain().Remove(key);
}

// Clears three places: the plain key, a twin key in the settings domain, and the password in the
// store and the secret domain. The result is that of the password removal alone.
bool LUserSettingDeleteItem(const char* section, const char* name) {
  _LSettingDeleteItem(kLSettingCurrentUser, section, name);
  char twin[260];
  snprintf(twin, sizeof twin, "__%s", name);
  _LSettingDeleteItem(kLSettingCurrentUser, section, twin);
  return LSettingDeletePassword(section, name);
}

void _LSettingDeleteSection(LSettingUserRef, const char* section) {
  std::string prefix = section;
  // The closing slash keeps neighbours out: "Mail/" matches "Mail/Host" but not "Mailbox/Host".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  char cut[260];
  LStringCopyCut(cut, prefix.c_str(), sizeof cut);
  LSettingGetDomain().RemovePrefix(cut);
  LSettingDeletePasswordSection(cut);
}

void LUserSettingDeleteSection(const char* section) {
  _LSettingDeleteSection(kLSettingCurrentUser, section);
}

// Looks in the two domains only; a password held by the secret store is not seen here.
bool _LSettingTestKeyExists(LSettingUserRef, const char* key) {
  return LSettingGetDomain().Has(key) || LSettingGetSecretDomain().Has(key);
}

bool LUserSettingTestKeyFullPathExists(const char* key) {
  return _LSettingTestKeyExists(kLSettingCurrentUser, key);
}

bool LUserSettingTestExists(LSettingUserRef user, const char* section, const char* name) {
  char key[520];
  _LSettingGetFullKeyName(key, section, name);
  return _LSettingTestKeyExists(user, key);
}

bool LUserSettingTestExists(const char* section, const char* name) {
  return LUserSettingTestExists(kLSettingCurrentUser, section, name);
}

void _LSettingMakePrimaryKeyFromPath(char* out, const char* path) {
  char copy[260];
  LStringCopyCut(copy, path, sizeof copy);
  size_t n = strlen(copy);
  if (n > 0 && copy[n - 1] == '/') copy[--n] = 0;
  const char* slash = strrchr(copy, '/');
  // Without a slash the whole text is the last part.
  LStringCopyCut(out, slash ? slash + 1 : copy, 260);
}

// For "Mail/Work/imap" this writes "Mail/" with the value "Mail" and "Mail/Work/" with the value
// "Work", where missing. The last part gets no node because no slash follows it. Existing nodes
// keep their values, so repeated calls are harmless to them.
bool _LSettingMakeParentKeyPath(LSettingUserRef user, const char* path) {
  char p[260];
  LStringCopyCut(p, path, sizeof p);
  size_t start = 0;
  while (p[start] == '/') ++start;
  for (size_t i = start; p[i]; ++i) {
    if (p[i] != '/') continue;
    size_t end = i + 1;
    while (p[end] == '/') ++end;
    std::string prefix(p + start, end - start);
    if (!prefix.empty() && !_LSettingTestKeyExists(user, prefix.c_str())) {
      char last[260];
      _LSettingMakePrimaryKeyFromPath(last, prefix.c_str());
      _LSettingSetString(user, prefix.c_str(), "", last);
    }
    // Continues after a run of slashes, so "a//b" yields one node rather than two.
    i = end - 1;
  }
  return true;
}

// On success index stays on the matching key, so a caller that wants the next match must add one
// first. The list is read afresh on each call, and changes between calls can shift positions.
bool _LSettingFindRecord(LSettingUserRef, char* out, unsigned long& index, const char* path,
                         const char* name) {
  out[0] = 0;
  char base[521];
  if (name && name[0]) _LSettingGetFullKeyName(base, path, name);
  else LStringCopyCut(base, path, sizeof base);
  size_t n = strlen(base);
  if (n == 0) return false;
  std::vector<std::string> keys;
  CopyAllKeys(keys);
  for (; index < keys.size(); ++index) {
    char key[260];
    LStringCopyCut(key, keys[index].c_str(), sizeof key);
    // Letter case is ignored. The slash test makes base a whole path part, so "Mail" does not
    // match "Mailbox/Host"; key[n] is within the text because n characters have just matched.
    if (strncasecmp(key, base, n) != 0 || key[n] != '/') continue;
    const char* rest = key + n + 1;
    const char* slash = strchr(rest, '/');
    // Under "Mail", "Mail/Host" and the node "Mail/Work/" pass, while "Mail/Work/imap" lies deeper
    // and is skipped. The node "Mail/" itself also matches and gives an empty name.
    if (slash && slash[1] != 0) continue;
    size_t len = slash ? size_t(slash - rest) : strlen(rest);
    memcpy(out, rest, len);
    out[len] = 0;
    return true;
  }
  return false;
}
