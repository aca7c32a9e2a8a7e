/*
 * Obtains permission to use a Flickr account and uploads one picture to it. The permission steps
 * share the client's state: FlickrAuthGetFrob stores a frob, GetAuthWebPageURL puts it into the
 * address the user must visit, and FlickrAuthGetToken exchanges that same frob for a token, so
 * they must run in this order. Process then sends the file with such a token as one multipart
 * POST, streaming it in pieces. Requests gather their parameters in key/value lists, which
 * CalculateSignature sorts and hashes with the shared secret. Replies are XML, and the stat
 * attribute of their rsp element decides between a value and an error code.
 */
#include "net/flickr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/gen/debug.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/xml.h"
#include "net/httpsrequest.h"
#include "net/sharingconfig.h"
#include "net/sslsocket.h"

namespace {

constexpr size_t kReplySize = 2048;
constexpr unsigned int kRESTTimeoutMs = 7000;

// Appends at the tail, so the list keeps the order of the calls; RESTGet relies on this when it
// writes the query. Walking a pointer to the link rather than to the element makes the empty list
// no special case.
void AddPair(LList<LKeyValuePair>& list, const char* name, const char* value) {
  LKeyValuePair* e = new LKeyValuePair(name, value);
  LKeyValuePair** at = &list.pFirst;
  while (*at) at = &(*at)->pNext;
  *at = e;
}

// Every out buffer passed here must hold 260 bytes: longer text is cut to 259 characters plus the
// terminator, and null becomes an empty string.
void CopyText(char* out, const char* text) {
  snprintf(out, 260, "%s", text ? text : "");
}

// The REST reply's XML from "<?xml" on; null when there is none.
const char* FindXML(const char* reply) { return strstr(reply, "<?xml"); }

// Runs a signed REST GET: the query is the pairs in the given order, values
// encoded, then api_sig where sigAt says (-1: last).
LProcessResult RESTGet(LProcessInterface& pi, const LFlickrConfig& c, LList<LKeyValuePair>& queryOrder,
                       const char* signature, int sigAt, std::vector<char>& reply) {
  // The signature is placed by position because it is not one of the pairs: with api_key and
  // method in the list and sigAt 1, the query reads api_key, api_sig, method.
  std::string url = c.strAPIURL + "/services/rest/?";
  int i = 0;
  bool first = true;
  auto add = [&](const char* name, const char* value) {
    if (!first) url += '&';
    first = false;
    url += name;
    url += '=';
    url += LSharingEncode(value);
  };
  for (LKeyValuePair* p = queryOrder.pFirst; p; p = p->pNext, ++i) {
    if (i == sigAt) add("api_sig", signature);
    add(p->name, p->value.GetText());
  }
  // Covers both -1 and a position past the last pair, so the signature is sent exactly once
  // whatever sigAt is.
  if (sigAt < 0 || sigAt >= i) add("api_sig", signature);
  reply.assign(kReplySize, 0);
  return ProcessHTTPSGet(pi, url.c_str(), reply.data(), kReplySize, kRESTTimeoutMs);
}

}  // namespace

// Fills all four fields even when it returns false. True needs https bases for both addresses and
// a non-empty key and secret. The calls below take only the addresses from here; they sign with
// the keys held by the client or the upload data.
bool LFlickrGetConfig(LFlickrConfig& c) {
  c.strAPIURL = LSharingGetURL("FlickrAPIURL", "https://api.flickr.com");
  c.strWebURL = LSharingGetURL("FlickrWebURL", "https://www.flickr.com");
  c.strAPIKey = LSharingGetValue("FlickrAPIKey");
  c.strSharedSecret = LSharingGetSecret("FlickrSharedSecret");
  return LSharingIsHttpsBase(c.strAPIURL) && LSharingIsHttpsBase(c.strWebURL) && !c.strAPIKey.empty() &&
         !c.strSharedSecret.empty();
}

// A null value is stored as empty text, and a name is cut at 259 characters.
LKeyValuePair::LKeyValuePair(const char* n, const char* v) : value(v ? v : "") { CopyText(name, n); }

int LKeyValuePair::CompareTo(const LKeyValuePair& other) const { return strcmp(name, other.name); }

int LListElementCompare(const LKeyValuePair& a, const LKeyValuePair& b) { return a.CompareTo(b); }

LFlickrClient::LFlickrClient(const char* apiKey, const char* sharedSecret) {
  CopyText(szAPIKey, apiKey);
  CopyText(szSharedSecret, sharedSecret);
}

// Turns the code attribute of a reply's err element into text. Code 0, which callers use when the
// reply gave no code, falls to the default.
const char* LFlickrClient::GetErrorMessage(int code) {
  switch (code) {
    case 2: return "No photo specified";
    case 3: return "General upload failure";
    case 4: return "Filesize was zero";
    case 5: return "Filetype was not recognised";
    case 6: return "User exceeded upload limit";
    case 96: return "Invalid signature";
    case 97: return "Missing signature";
    case 98: return "Login failed / Invalid auth token";
    case 99: return "User not logged in / Insufficient permissions";
    case 100: return "Invalid API Key";
    case 105: return "Service currently unavailable";
    case 108: return "Invalid frob";
    case 111: return "Format not found";
    case 112: return "Method not found";
    case 114: return "Invalid SOAP envelope";
    case 115: return "Invalid XML-RPC Method Call";
    case 116: return "Bad URL found";
    default: return "Unknown error";
  }
}

// Hashes the secret followed by each name and value in name order, with no separators. With secret
// S and the pairs method=x and api_key=k, the hashed text is "Sapi_keykmethodx". Values go in raw,
// although RESTGet encodes them in the address. The caller's list stays sorted afterwards, which
// is why the REST calls build a second list for the query.
void LFlickrClient::CalculateSignature(const char* secret, LList<LKeyValuePair>& parameters, char* signature) {
  parameters.Sort();
  LMD5 md5;
  md5.Update(secret, static_cast<unsigned long>(strlen(secret)));
  for (const LKeyValuePair* p = parameters.pFirst; p; p = p->pNext) {
    md5.Update(p->name, static_cast<unsigned long>(strlen(p->name)));
    md5.Update(p->value.GetText(), p->value.length);
  }
  md5.Final(signature);
}

// Returns true for stat "ok" even when the element is absent or null, with out left empty, so a
// caller that needs the value must test out as well. An element that is present but empty gives
// false. errorCode is written only when stat is not "ok"; callers set it to 0 beforehand so that
// an unreadable reply maps to "Unknown error".
bool LFlickrClient::GetValueFromXMLString(const char* xml, const char* element, char* out, int& errorCode) {
  out[0] = 0;
  char error[260];
  LXMLDocument doc;
  doc.LoadFromBuffer(xml ? xml : "", error);
  const LXMLElement* rsp = doc.GetElement("rsp");
  if (!rsp) return false;
  if (strcmp(rsp->attributes.GetParm("stat", ""), "ok") == 0) {
    const LXMLElement* e = element ? rsp->GetElement(element) : nullptr;
    if (!e) return true;
    const char* data = e->GetElementData();
    if (!data || !*data) return false;
    CopyText(out, data);
    return true;
  }
  const LXMLElement* err = rsp->GetElement("err");
  errorCode = err ? atoi(err->attributes.GetParm("code", "0")) : 0;
  return false;
}

// Writes the form field and records the same pair for signing, so that what is sent and what is
// signed cannot drift apart. Any new signed upload field should go through here, before
// CalculateSignature runs.
void LFlickrClient::WritePairedParam(LStringLongTemplate<char>& body, LList<LKeyValuePair>& parameters,
                                     const char* boundary, const char* name, const char* value) {
  body.tsprintfappend("--%s\nContent-Disposition: form-data; name=\"%s\"\n\n%s\n", boundary, name, value);
  AddPair(parameters, name, value);
}

void LFlickrClient::WritePairedParamInt(LStringLongTemplate<char>& body, LList<LKeyValuePair>& parameters,
                                        const char* boundary, const char* name, int value) {
  // The longest int, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  WritePairedParam(body, parameters, boundary, name, text);
}

// Allows one second per whole KiB plus five seconds. A 32768-byte piece gets 32 * 1000 + 5000 =
// 37000 ms, and anything under 1024 bytes gets 5000 ms. The cap is applied in 64 bits, before the
// narrowing cast, so huge sizes cannot wrap to a short time-out.
uint32_t LFlickrClient::GuessTimeoutInMS(uint64_t bytes) {
  const uint64_t ms = bytes / 1024 * 1000 + 5000;
  return static_cast<uint32_t>(std::min<uint64_t>(ms, kLFlickrMaxTimeoutMs));
}

LProcessResult LFlickrClient::FlickrAuthGetFrob(LProcessInterface& pi) {
  // Cleared first so that a failed attempt leaves no earlier frob behind; FlickrAuthGetToken
  // refuses to run with an empty one.
  szFrob[0] = 0;
  LFlickrConfig c;
  if (!LFlickrGetConfig(c)) return LSharingNotConfigured(pi, kLFlickrServiceName);
  LList<LKeyValuePair> signed_;
  AddPair(signed_, "api_key", szAPIKey);
  AddPair(signed_, "method", "flickr.auth.getFrob");
  char signature[33];
  CalculateSignature(szSharedSecret, signed_, signature);
  LList<LKeyValuePair> query;
  AddPair(query, "api_key", szAPIKey);
  AddPair(query, "method", "flickr.auth.getFrob");
  std::vector<char> reply;
  LProcessResult r = RESTGet(pi, c, query, signature, 1, reply);
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Cannot connect to Flickr");
    return kLProcessFailed;
  }
  const char* xml = FindXML(reply.data());
  int code = 0;
  // A reply with stat "ok" but no frob element still returns true, hence the extra test of szFrob.
  if (!xml || !GetValueFromXMLString(xml, "frob", szFrob, code) || !szFrob[0]) {
    szFrob[0] = 0;
    pi.SetError(GetErrorMessage(code));
    return kLProcessFailed;
  }
  return kLProcessDone;
}

// Needs the key, the secret and a frob from FlickrAuthGetFrob. The token and user fields are
// written only once the reply has proved usable, so a failure leaves their previous contents in
// place.
LProcessResult LFlickrClient::FlickrAuthGetToken(LProcessInterface& pi) {
  if (!szAPIKey[0] || !szSharedSecret[0] || !szFrob[0]) return kLProcessFailed;
  LFlickrConfig c;
  if (!LFlickrGetConfig(c)) return LSharingNotConfigured(pi, kLFlickrServiceName);
  LList<LKeyValuePair> signed_;
  AddPair(signed_, "api_key", szAPIKey);
  AddPair(signed_, "frob", szFrob);
  AddPair(signed_, "method", "flickr.auth.getToken");
  char signature[33];
  CalculateSignature(szSharedSecret, signed_, signature);
  LList<LKeyValuePair> query;
  AddPair(query, "api_key", szAPIKey);
  AddPair(query, "frob", szFrob);
  AddPair(query, "method", "flickr.auth.getToken");
  std::vector<char> reply;
  LProcessResult r = RESTGet(pi, c, query, signature, -1, reply);
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) return kLProcessFailed;
  const char* xml = FindXML(reply.data());
  if (!xml) return kLProcessFailed;
  char error[260];
  LXMLDocument doc;
  // Parsed here rather than through GetValueFromXMLString because the token sits one level deeper,
  // inside auth, and the user's attributes are wanted too.
  doc.LoadFromBuffer(xml, error);
  const LXMLElement* rsp = doc.GetElement("rsp");
  if (!rsp) return kLProcessFailed;
  if (strcmp(rsp->attributes.GetParm("stat", ""), "ok") != 0) {
    const LXMLElement* err = rsp->GetElement("err");
    pi.SetError(GetErrorMessage(err ? atoi(err->attributes.GetParm("code", "0")) : 0));
    return kLProcessFailed;
  }
  const LXMLElement* auth = rsp->GetElement("auth");
  const LXMLElement* token = auth ? auth->GetElement("token") : nullptr;
  const LXMLElement* user = auth ? auth->GetElement("user") : nullptr;
  const char* tokenText = token ? token->GetElementData() : nullptr;
  // CopyText would cut a longer token without notice, and a cut token is useless, so it is
  // refused. The user element is optional: without it both user fields become empty.
  if (!tokenText || !*tokenText || strlen(tokenText) > 259) return kLProcessFailed;
  CopyText(szToken, tokenText);
  CopyText(szUserID, user ? user->attributes.GetParm("nsid", "") : "");
  CopyText(szUserName, user ? user->attributes.GetParm("username", "") : "");
  return kLProcessDone;
}

// The signature covers the key, the frob and the permission, so changing any of them in the
// address requires signing again. Permission 1 asks for "write", 2 for "delete", and any other
// value for "read".
std::string LFlickrClient::GetAuthWebPageURL() const {
  LFlickrConfig c;
  LFlickrGetConfig(c);
  const char* perms = nPermission == 1 ? "write" : nPermission == 2 ? "delete" : "read";
  LList<LKeyValuePair> signed_;
  AddPair(signed_, "api_key", szAPIKey);
  AddPair(signed_, "frob", szFrob);
  AddPair(signed_, "perms", perms);
  char signature[33];
  CalculateSignature(szSharedSecret, signed_, signature);
  return c.strWebURL + "/services/auth/?api_key=" + LSharingEncode(szAPIKey) + "&perms=" + perms +
         "&frob=" + LSharingEncode(szFrob) + "&api_sig=" + signature;
}

bool LFlickrClient::OpenFlickrAuthWebPage() const { return LDebugOpenURL(GetAuthWebPageURL().c_str()); }

// Checks the inputs before connecting, then sends header, form fields, file bytes and closing
// boundary in that order on one connection. The form fields are built in memory first because the
// signature and Content-Length depend on them.
LProcessResult Process(LProcessInterface& pi, LProcessDataUploadFlickr<LInputStreamFile>& d) {
  pi.SetStatus("Uploading image to Flickr server", 0);
  if (!d.strAPIKey.length || !d.strSharedSecret.length) {
    pi.SetError("Invalid api key for flickr");
    return kLProcessFailed;
  }
  if (!d.strToken.length) {
    pi.SetError("Invalid authenticated token");
    return kLProcessFailed;
  }
  const uint64_t fileSize = d.stream.GetFileSizeBytes64();
  if (fileSize == 0) {
    pi.SetError("File is invalid");
    return kLProcessFailed;
  }
  LFlickrConfig c;
  if (!LFlickrGetConfig(c)) return LSharingNotConfigured(pi, kLFlickrServiceName);
  if (pi.IsToStop()) return kLProcessStopped;
  pi.SetStatus("Sending request for upload...", 0);
  const char* b = kLFlickrBoundary;
  LStringLongTemplate<char> body("");
  LList<LKeyValuePair> params;
  LFlickrClient::WritePairedParam(body, params, b, "api_key", d.strAPIKey.GetText());
  LFlickrClient::WritePairedParam(body, params, b, "auth_token", d.strToken.GetText());
  // Empty optional texts are left out of both the body and the signature.
  if (d.strTitle.length) LFlickrClient::WritePairedParam(body, params, b, "title", d.strTitle.GetText());
  if (d.strDescription.length)
    LFlickrClient::WritePairedParam(body, params, b, "description", d.strDescription.GetText());
  if (d.strTags.length) LFlickrClient::WritePairedParam(body, params, b, "tags", d.strTags.GetText());
  LFlickrClient::WritePairedParamInt(body, params, b, "content_type", d.nContentType == 1 ? 1 : 3);
  LFlickrClient::WritePairedParamInt(body, params, b, "is_public", d.bPublic ? 1 : 0);
  LFlickrClient::WritePairedParamInt(body, params, b, "is_friend", d.bFriends ? 1 : 0);
  LFlickrClient::WritePairedParamInt(body, params, b, "is_family", d.bFamily ? 1 : 0);
  LFlickrClient::WritePairedParamInt(body, params, b, "hidden", d.bHidden ? 2 : 1);
  LFlickrClient::WritePairedParamInt(body, params, b, "safety_level", d.nSafetyLevel);
  LFlickrClient::WritePairedParamInt(body, params, b, "async", 1);
  char signature[33];
  LFlickrClient::CalculateSignature(d.strSharedSecret.GetText(), params, signature);
  // Appended directly instead of through WritePairedParam, since the signature cannot be part of
  // what it signs.
  body.tsprintfappend("--%s\nContent-Disposition: form-data; name=\"api_sig\"\n\n%s\n", b, signature);
  // The name and extension as header text: no quote, backslash or control byte.
  std::string name, extension;
  // These characters could end the quoted file name or the header line early. A name such as
  // a"b.jpg is sent as a_b.jpg.
  for (const char* p = d.strFileName.GetText(); *p; ++p) {
    unsigned char ch = static_cast<unsigned char>(*p);
    name += (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\') ? '_' : static_cast<char>(ch);
  }
  // Searching from the last slash keeps a dot in a folder name from counting: "pics.old/cat.png"
  // gives "png", while "pics.old/cat" gives an empty extension.
  const char* slash = strrchr(name.c_str(), '/');
  const char* dot = strrchr(slash ? slash : name.c_str(), '.');
  if (dot) extension = dot + 1;
  // The photo part must come last in body, because the file's bytes follow it directly on the
  // wire.
  body.tsprintfappend(
      "--%s\nContent-Disposition: form-data; name=\"photo\"; filename=\"%s\"\nContent-Type: image/%s; "
      "charset=UTF-8\n\n",
      b, name.c_str(), extension.c_str());
  const std::string closing = std::string("\n--") + b + "--\n";
  // Must equal exactly what is sent after the header: the form fields with the photo part's
  // heading, the file, and the closing boundary. A change to any of these has to happen before
  // this sum.
  const uint64_t contentLength = body.length + fileSize + closing.size();
  const std::string host = c.strAPIURL.substr(8);
  char header[2048];
  int n = snprintf(header, sizeof header,
                   "POST /services/upload/ HTTP/1.1\r\nHost: %s\r\nContent-Type: multipart/form-data; "
                   "boundary=%s\r\nContent-Length: %llu\r\nCache-Control: no-cache\r\n\n",
                   host.c_str(), b, static_cast<unsigned long long>(contentLength));
  // snprintf returns the length it wanted to write, so a value of 2048 or more means the header
  // was cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof header) return kLProcessFailed;

  LSSLSocketTCP s;
  LProcessResult r = ProcessHTTPSConnect(pi, s, host.c_str(), LFlickrClient::GuessTimeoutInMS(contentLength));
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Cannot connect to Flickr");
    return kLProcessFailed;
  }
  r = ProcessSend(pi, s, header, static_cast<unsigned long>(n), LFlickrClient::GuessTimeoutInMS(n));
  if (r == kLProcessDone)
    r = ProcessSend(pi, s, body.GetText(), body.length, LFlickrClient::GuessTimeoutInMS(body.length));
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Cannot send request to Flickr");
    return kLProcessFailed;
  }
  pi.SetStatus("Uploading...", 0);
  std::vector<char> piece(32768);
  uint64_t sent = 0;
  while (sent < fileSize) {
    // The last piece is only what remains: a file of 70000 bytes goes out as 32768, 32768 and
    // 4464.
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), fileSize - sent));
    const uint32_t got = d.stream.Read(piece.data(), want);
    // A short read means the announced Content-Length can no longer be met, so the upload is
    // abandoned.
    if (got != want) {
      pi.SetError("Cannot send file to Flickr");
      return kLProcessFailed;
    }
    r = ProcessSend(pi, s, piece.data(), got, LFlickrClient::GuessTimeoutInMS(got));
    if (r == kLProcessStopped) return kLProcessStopped;
    if (r != kLProcessDone) {
      pi.SetError("Cannot send file to Flickr");
      return kLProcessFailed;
    }
    sent += got;
    pi.SetProgress(static_cast<double>(sent) / static_cast<double>(fileSize));
    if (pi.IsToStop()) return kLProcessStopped;
  }
  r = ProcessSend(pi, s, closing.data(), closing.size(), LFlickrClient::GuessTimeoutInMS(closing.size()));
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Cannot send request to Flickr");
    return kLProcessFailed;
  }
  pi.SetStatus("Receiving response", 0);
  std::vector<char> reply(4097, 0);
  unsigned long received = 0;
  if (ProcessRecvAll(pi, s, reply.data(), 4096, received, LFlickrClient::GuessTimeoutInMS(4096)))
    return kLProcessStopped;
  // The buffer has one byte more than is ever received, so the terminator fits even after a full
  // 4096 bytes.
  reply[std::min<unsigned long>(received, 4096)] = 0;
  const char* xml = received ? FindXML(reply.data()) : nullptr;
  if (!xml) {
    pi.SetError("Upload has failed.");
    return kLProcessFailed;
  }
  char photo[260];
  int code = 0;
  // The photo id itself is not kept. An "ok" reply without a photoid element also counts as
  // success.
  if (!LFlickrClient::GetValueFromXMLString(xml, "photoid", photo, code)) {
    pi.SetError(LFlickrClient::GetErrorMessage(code));
    return kLProcessFailed;
  }
  return kLProcessDone;
}
