#pragma once
// The user's default outgoing mail server and mail address. Linux keeps no
// system-wide default mail account, so every look-up finds nothing and the
// callers get empty texts, as for a value that is not set.

class LInternetConfig {
 public:
  void* pInstance = nullptr;  // null while closed

  LInternetConfig() = default;
  ~LInternetConfig() { Close(); }
  LInternetConfig(const LInternetConfig&) = delete;
  LInternetConfig& operator=(const LInternetConfig&) = delete;

  void Open();
  void Close();
  // out (at least 256 bytes) becomes empty; true with the key's text.
  bool GetPreference(const char* key, char* out) const;
};

// host and account: 260 bytes each; both emptied; true.
bool LEmailGetDefaultSettingsAppleMail(char* host, char* account);
bool LEmailGetDefaultSettings(char* host, char* account);
