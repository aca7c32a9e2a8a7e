/*
 * Declares the Flickr client, its signed key/value lists and the data for one upload. An
 * LFlickrClient carries the state of one authorisation: the frob from the first call feeds the
 * page address and the token call, and the resulting token is what an upload needs. The upload is
 * separate from the client and takes its keys and token from its own data object.
 */
#pragma once
// The photo-sharing service's client: signed REST calls for the frob and the
// token, the authorisation page, and the multipart upload.
#include <cstdint>
#include <string>

#include "base/gen/list.h"
#include "base/gen/process.h"
#include "base/gen/stream.h"
#include "base/gen/stringlong.h"

constexpr const char* kLFlickrServiceName = "Flickr";
// The same text must appear in the request's Content-Type and in every separator of the body.
constexpr const char* kLFlickrBoundary = "kggctgspvdejpurpsgnyczvacnqqmwej";
// The longest time-out GuessTimeoutInMS answers (one hour).
constexpr uint32_t kLFlickrMaxTimeoutMs = 3600000;

// A forward declaration is enough for Authorize's pointer and spares users of this header the GUI
// headers.
class LWindow;

struct LFlickrConfig {
  std::string strAPIURL, strWebURL, strAPIKey, strSharedSecret;
};
bool LFlickrGetConfig(LFlickrConfig& config);

// One request parameter; its order in a list is by name, as the signature needs.
class LKeyValuePair : public LListable<LKeyValuePair> {
 public:
  char name[260] = {};
  LStringLongTemplate<char> value;
  LKeyValuePair(const char* n, const char* v);
  int CompareTo(const LKeyValuePair& other) const;
};
int LListElementCompare(const LKeyValuePair& a, const LKeyValuePair& b);

class LFlickrClient {
 public:
  char szAPIKey[260] = {};
  char szSharedSecret[260] = {};
  // Set by FlickrAuthGetFrob; must be filled before GetAuthWebPageURL or FlickrAuthGetToken is
  // used.
  char szFrob[260] = {};
  char szToken[260] = {};
  // 1 write, 2 delete, anything else read.
  int nPermission = 1;
  char szUserID[260] = {};
  char szUserName[260] = {};

  LFlickrClient(const char* apiKey, const char* sharedSecret);

  // 0 authorised, 1 cancelled, 2 failed.
  [[nodiscard]] LProcessResult Authorize(LWindow* parent);
  [[nodiscard]] LProcessResult FlickrAuthGetFrob(LProcessInterface& pi);
  [[nodiscard]] LProcessResult FlickrAuthGetToken(LProcessInterface& pi);
  // The signed address of the authorisation page.
  std::string GetAuthWebPageURL() const;
  bool OpenFlickrAuthWebPage() const;

  static const char* GetErrorMessage(int code);
  // signature: 33 bytes.
  static void CalculateSignature(const char* secret, LList<LKeyValuePair>& parameters, char* signature);
  // out: 260 bytes.
  static bool GetValueFromXMLString(const char* xml, const char* element, char* out, int& errorCode);
  static void WritePairedParam(LStringLongTemplate<char>& body, LList<LKeyValuePair>& parameters,
                               const char* boundary, const char* name, const char* value);
  static void WritePairedParamInt(LStringLongTemplate<char>& body, LList<LKeyValuePair>& parameters,
                                  const char* boundary, const char* name, int value);
  static uint32_t GuessTimeoutInMS(uint64_t bytes);
};

template <class S>
class LProcessDataUploadFlickr {
 public:
  LStringLongTemplate<char> strAPIKey;
  // Only enters the signature; it is not sent itself.
  LStringLongTemplate<char> strSharedSecret;
  LStringLongTemplate<char> strToken;
  LStringLongTemplate<char> strTitle;
  LStringLongTemplate<char> strDescription;
  LStringLongTemplate<char> strTags;
  bool bAsync = true;
  bool bPublic = false;
  bool bFriends = false;
  bool bFamily = false;
  // Sent as 2 when true and 1 when false.
  bool bHidden = false;
  int nSafetyLevel = 1;
  // Any value other than 1 is sent as 3.
  int nContentType = 1;  // 1 photo, 3 other
  // Used only for the name and type in the photo part's heading; the bytes come from stream.
  LStringLongTemplate<char> strFileName;
  S stream;  // open on the file
};

[[nodiscard]] LProcessResult Process(LProcessInterface& pi, LProcessDataUploadFlickr<LInputStreamFile>& data);
