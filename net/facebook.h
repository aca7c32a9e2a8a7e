#pragma once
// The social network's client: the token in the sign-in page's address and
// the picture and resumable video uploads.
#include <cstdint>
#include <string>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"

constexpr const char* kLFacebookServiceName = "Facebook";
constexpr uint64_t kLFacebookMaxVideoSize = 1750000000;
// The largest chunk the network may ask for at once.
constexpr uint64_t kLFacebookMaxChunk = 64ull * 1024 * 1024;

struct LFacebookConfig {
  std::string strWebURL, strGraphURL, strVideoURL, strAppID;
};
bool LFacebookGetConfig(LFacebookConfig& config);

std::string LFacebookAuthPageURL(const LFacebookConfig& config);
std::string LFacebookLoginSuccessURL(const LFacebookConfig& config);
// Reads a page address: true when done, token (260 bytes) then holding the
// token, empty on a login error or a token that is not printable or too long.
bool LFacebookTokenFromAddress(const char* address, const char* successURL, char* token);

extern const char* const arszSupportedVideoExts[29];
extern const char* const arszRequiredFields[4];
// ".jpg", ".jpeg", ".png" (any case).
bool LFacebookIsPicture(const char* path);
bool LFacebookIsVideo(const char* path);
const char* LFacebookPrivacyText(int privacy);

class LProcessDataUploadFacebook {
 public:
  LStringLongTemplate<char> strPath;
  LStringLongTemplate<char> strAccessToken;
  LStringLongTemplate<char> strTitle;
  LStringLongTemplate<char> strDescription;
  int nPrivacy = 1;  // 1 everyone, 2 friends of friends, 3 all friends, 4 only me
  bool bTokenRefused = false;
};

[[nodiscard]] LProcessResult Process(LProcessInterface& pi, LProcessDataUploadFacebook& data);

// A reply offset: a decimal text or a whole number, 0 .. 2^53. False otherwise.
bool LFacebookReadOffset(const char* reply, const char* name, uint64_t& out);
