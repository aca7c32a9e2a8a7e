/*
 * Reads the sharing services' settings and offers the small text helpers around them: checking a
 * base address, encoding a value and wording the not-configured message. The getters read the one
 * settings section and hand back strings of their own.
 */
#include "net/sharingconfig.h"

#include <strings.h>

#include <cstring>

#include "base/gen/charsets.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"

std::string LSharingGetURL(const char* name, const char* def) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(kLSharingSection, name, def, value);
  // Every trailing '/' goes, from def as well, since LSharingIsHttpsBase refuses a '/' after the
  // host.
  std::string url = value.GetText();
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string LSharingGetValue(const char* name) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(kLSharingSection, name, "", value);
  return value.GetText();
}

std::string LSharingGetSecret(const char* name) {
  LStringLongTemplate<char> value;
  LUserSettingGetPassword(kLSharingSection, name, "", value);
  return value.GetText();
}

bool LSharingIsHttpsBase(const std::string& url) {
  if (url.size() <= 8 || strncasecmp(url.c_str(), "https://", 8) != 0) return false;
  const char* p = url.c_str() + 8;
  const char* host = p;
  while (*p && *p != ':') {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
    ++p;
  }
  if (p == host || p - host > 259) return false;
  if (*p == ':') {
    ++p;
    unsigned long port = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && port <= 65535) port = port * 10 + static_cast<unsigned long>(*p++ - '0');
    if (p == digits || *p || port == 0 || port > 65535) return false;
  }
  return true;
}

std::string LSharingNotConfiguredText(const char* service) {
  return std::string("Uploading to ") + service + " is not configured (see Sharing in the README).";
}

LProcessResult LSharingNotConfigured(LProcessInterface& pi, const char* service) {
  pi.SetError(LSharingNotConfiguredText(service).c_str());
  return kLProcessFailed;
}

std::string LSharingEncode(const char* text) {
  LStringLongTemplate<char> out;
  {
    LStringLongTemplateWriter<char> w(out);
    // A null text encodes like an empty one.
    LURIEncodeToWriter(w, text ? text : "");
    w.Terminate();
  }
  return out.GetText();
}
