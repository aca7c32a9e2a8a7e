/*
 * Answers requests for the default mail server and address with empty texts, through an
 * LInternetConfig that is opened, asked twice and closed.
 */
#include "base/linux/mailsettings.h"

// Closing first leaves pInstance null, even while open.
void LInternetConfig::Open() { Close(); }

void LInternetConfig::Close() { pInstance = nullptr; }

bool LInternetConfig::GetPreference(const char*, char* out) const {
  // out must not be null.
  out[0] = 0;
  // No service to read from.
  return false;
}

bool LEmailGetDefaultSettingsAppleMail(char* host, char* account) {
  LInternetConfig config;
  config.Open();
  config.GetPreference("SMTPHost", host);
  config.GetPreference("MailAccount", account);
  config.Close();
  return true;
}

bool LEmailGetDefaultSettings(char* host, char* account) {
  host[0] = 0;
  account[0] = 0;
  return LEmailGetDefaultSettingsAppleMail(host, account);
}
