#pragma once
// The user-settings store: text values under "section/name" keys in the
// application's preference domain. Every write and delete reaches the disk
// before it returns; reads see other processes' writes.
#include <cstdint>

#include "base/gen/guitypes.h"
#include "base/gen/stringlong.h"

class LPrefsDomain;

// The application's preference domain; the settings file is named after it.
#define kLSettingApplicationID "org.tavio.Tavio"

// The preferences user. Only the current user is ever addressed; the argument
// is kept so that records carry it as they always have.
typedef const char* LSettingUserRef;
constexpr LSettingUserRef kLSettingCurrentUser = nullptr;

// The domain file and the owner-only file that holds enciphered secrets when
// no Secret Service answers.
LPrefsDomain& LSettingGetDomain();
LPrefsDomain& LSettingGetSecretDomain();

// out: 520 bytes. No second "/" when the section ends with one.
void _LSettingGetFullKeyName(char* out, const char* section, const char* name);

// Buffer forms: out holds 260 bytes (259 bytes of UTF-8, cut at a character).
bool _LSettingGetString(LSettingUserRef user, const char* section, const char* name, const char* def,
                        char* out);
bool _LSettingGetString(LSettingUserRef user, const char* section, const char* name, const char* def,
                        LStringLongTemplate<char>& out);
bool _LUserSettingGetString(const char* section, const char* name, const char* def, char* out);
bool _LUserSettingGetString(const char* section, const char* name, const char* def,
                            LStringLongTemplate<char>& out);
// out: 260 wide characters.
bool _LSettingGetUnicodeString(LSettingUserRef user, const char* section, const char* name,
                               const wchar_t* def, wchar_t* out);
wchar_t* LSettingGetUnicodeString(const char* section, const char* name, const wchar_t* def,
                                  wchar_t* out);

bool _LSettingSetString(LSettingUserRef user, const char* section, const char* name, const char* value);
bool LUserSettingSetString(const char* section, const char* name, const char* value);
bool _LSettingSetUnicodeString(LSettingUserRef user, const char* section, const char* name,
                               const wchar_t* value);
bool LSettingSetUnicodeString(const char* section, const char* name, const wchar_t* value);

template <class T> T LUserSettingGet(const char* section, const char* name, T def);
template <> int LUserSettingGet<int>(const char* section, const char* name, int def);
template <> bool LUserSettingGet<bool>(const char* section, const char* name, bool def);
template <class T> void LUserSettingSet(const char* section, const char* name, T value);
template <> void LUserSettingSet<int>(const char* section, const char* name, int value);
template <> void LUserSettingSet<bool>(const char* section, const char* name, bool value);
int LUserSettingGetInt(const char* section, const char* name, int def, int min, int max);

void LSettingSetColor(const char* section, const char* name, const LGuiColor& color);
void LSettingGetColor(const char* section, const char* name, const LGuiColor& def, LGuiColor& out);

bool LSettingSetMoniker(const char* section, const char* name, const char* value);
char* LSettingGetMoniker(const char* section, const char* name, const char* def, char* out);

bool _LSettingDeleteItem(LSettingUserRef user, const char* section, const char* name);
// Also removes the name's password twin "__" + name.
bool LUserSettingDeleteItem(const char* section, const char* name);
void _LSettingDeleteSection(LSettingUserRef user, const char* section);
void LUserSettingDeleteSection(const char* section);

bool _LSettingTestKeyExists(LSettingUserRef user, const char* key);
bool LUserSettingTestKeyFullPathExists(const char* key);
bool LUserSettingTestExists(LSettingUserRef user, const char* section, const char* name);
bool LUserSettingTestExists(const char* section, const char* name);

// Last part of a path without one trailing "/": a/b/c/ gives c. out: 260 bytes.
void _LSettingMakePrimaryKeyFromPath(char* out, const char* path);
// Writes the missing node keys of every "/"-ended level of the path.
bool _LSettingMakeParentKeyPath(LSettingUserRef user, const char* path);
// Finds, from position index of the key list on, a key directly below
// path/name; out (260 bytes) receives its last part.
bool _LSettingFindRecord(LSettingUserRef user, char* out, unsigned long& index, const char* path,
                         const char* name);
