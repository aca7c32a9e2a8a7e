#pragma once
// The video-sharing service's client: token exchange and cache, refresh,
// channel check, category fetch and the resumable upload.
#include <cstdint>
#include <string>

#include "base/gen/list.h"
#include "base/gen/process.h"
#include "base/gen/stringlong.h"
#include "base/gen/thread.h"
#include "base/linux/mainthread.h"

constexpr const char* kLGoogleRedirectURI = "urn:ietf:wg:oauth:2.0:oob";

// Addresses and credentials from the settings.
struct LYouTubeConfig {
  std::string strAccountURL, strAPIURL, strUploadURL;
  std::string strClientID, strClientSecret, strAPIKey;
};
// False (the config partly filled) when a value is empty or an address is
// not https.
bool LYouTubeGetConfig(LYouTubeConfig& config);
constexpr const char* kLYouTubeServiceName = "YouTube";

// The two scope URLs on the API host joined by '+'.
std::string LYouTubeScope();

// The address of the authorisation page for the scope.
std::string LGoogleAuthPageURL(const LYouTubeConfig& config, const char* scope);
// Reads a sign-in page's title: 0 go on, 1 done with code (260 bytes),
// 2 error. A code that does not fit, or holds other than printable ASCII, is
// an error.
int LGoogleAuthCodeFromTitle(const char* title, char* code);

// Exchanges an authorisation code for the two tokens and caches them with
// the scope; 0, 1 stopped, 2 failed (message through SetError).
[[nodiscard]] LProcessResult LGoogleAuthExchangeCode(LProcessInterface& pi, const char* code, const char* scope);
[[nodiscard]] LProcessResult LGoogleAuthRefresh(LProcessInterface& pi, const char* scope);

bool LGoogleAuthCacheAccessTokenGet(LStringLongTemplate<char>& out);
void LGoogleAuthCacheDelete();
void LGoogleAuthCacheScopesAdd(const char* scope);
bool LGoogleAuthCacheScopesDoesInclude(const char* scope);

[[nodiscard]] LProcessResult LYouTubeAuthRefresh(LProcessInterface& pi);
bool LYouTubeCheckForChannel(LProcessInterface& pi);

void LYouTubeTagValuePrepare(LStringLongTemplate<char>& out, const char* text);
uint32_t LYouTubeTagGetPreparedLength(const char* text);

// Splits a comma-separated list: spaces around items dropped, double quotes
// keep commas, empty items left out.
void LYouTubeSplitKeywords(const char* text, LList<LStringListable>& out);

// Finds the upload address in a start reply's header block (lines ending in
// CR LF): the "Location:" header in any case, https only. False when absent.
bool LYouTubeFindLocation(const char* headers, std::string& location);

class ProcessDataUploadYouTube {
 public:
  LStringLongTemplate<char> strAccessToken;
  LStringLongTemplate<char> strPath;
  LStringLongTemplate<char> strTitle;
  LStringLongTemplate<char> strDescription;
  LStringLongTemplate<char> strCategoryID;
  LStringLongTemplate<char> strKeywords;
  bool bPrivate = false;
};

[[nodiscard]] LProcessResult Process(LProcessInterface& pi, ProcessDataUploadYouTube& data);

// Walks a category reply; true when the whole array was walked (the lists
// then hold the assignable categories).
bool LYouTubeReadCategories(const char* json, LList<LStringListable>& ids, LList<LStringListable>& titles);

class LYouTubeGetCategoriesThread : public LThread, public LQueuedNotifyDataSender {
 public:
  LList<LStringListable> listIDs;
  LList<LStringListable> listTitles;

  ~LYouTubeGetCategoriesThread() override;

 protected:
  void ThreadFunction() override;

 private:
  bool FetchCategories();
};
