/*
 * Signs in to Google with OAuth, keeps the tokens in the user settings and uploads videos to
 * YouTube. Sign-in goes from LGoogleAuthPageURL through LGoogleAuthCodeFromTitle to
 * LGoogleAuthExchangeCode, which fills the cache that the refresh and the channel check read. The
 * upload takes its token from the job instead: it posts the metadata, reads an upload address from
 * the reply and puts the file there. The categories come from a thread of their own. Network work
 * starts by reading the configuration anew, so changed settings apply to the next call.
 */
#include "net/youtube.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/gen/charsets.h"
#include "base/gen/settingcrypt.h"
#include "base/gen/settings.h"
#include "base/gen/sharedsettings.h"
#include "net/httpsrequest.h"
#include "net/httpurl.h"
#include "net/json.h"
#include "net/openssl/sslbinding.h"
#include "net/sharingconfig.h"
#include "net/sslsocket.h"

namespace {

constexpr const char* kCache = "GoogleAuthCache";
constexpr const char* kScopes = "GoogleAuthCache/Scopes";
constexpr unsigned int kTimeoutMs = 10000;

// Follows the address of each link rather than the nodes, so an empty list needs no special case.
// Each call walks the whole list, which suits the short lists built here.
void AddTail(LList<LStringListable>& list, const char* text) {
  LStringListable* e = new LStringListable(text);
  LStringListable** at = &list.pFirst;
  while (*at) at = &(*at)->pNext;
  *at = e;
}

bool SSLInstalled() { return LSSLLib::GetSSLLibInstance() != nullptr; }

// The form posted to the token endpoint, sent once as the data.
LProcessResult PostTokenForm(LProcessInterface& pi, const LYouTubeConfig& c, const std::string& form,
                             LStringLongTemplate<char>& reply) {
  LStringLongTemplate<char> none, data(form.c_str());
  return LOAuthHTTPPost(pi, (c.strAccountURL + "/o/oauth2/token").c_str(), none, none, data, &reply,
                        "application/x-www-form-urlencoded");
}

// A scope part as a setting name: its URI encoding, so no '/' splits the key.
std::string ScopeKey(const std::string& part) { return LSharingEncode(part.c_str()); }

// Splits at '+' and drops empty pieces: "a++b+" gives "a" and "b". Null or empty text gives no
// parts.
std::vector<std::string> ScopeParts(const char* scope) {
  std::vector<std::string> parts;
  const char* p = scope ? scope : "";
  while (*p) {
    const char* e = strchr(p, '+');
    size_t n = e ? static_cast<size_t>(e - p) : strlen(p);
    if (n) parts.emplace_back(p, n);
    p += n;
    // Without this step the next search would find the same '+' with a length of zero, and the
    // loop would never end.
    if (*p == '+') ++p;
  }
  return parts;
}

}  // namespace

bool LYouTubeGetConfig(LYouTubeConfig& c) {
  c.strAccountURL = LSharingGetURL("YouTubeAccountURL", "https://accounts.google.com");
  c.strAPIURL = LSharingGetURL("YouTubeAPIURL", "https://www.googleapis.com");
  c.strUploadURL = LSharingGetURL("YouTubeUploadURL", "https://www.googleapis.com");
  c.strClientID = LSharingGetValue("YouTubeClientID");
  c.strClientSecret = LSharingGetSecret("YouTubeClientSecret");
  c.strAPIKey = LSharingGetValue("YouTubeAPIKey");
  // The upload relies on the https check when it cuts the scheme off strUploadURL by its length.
  return LSharingIsHttpsBase(c.strAccountURL) && LSharingIsHttpsBase(c.strAPIURL) &&
         LSharingIsHttpsBase(c.strUploadURL) && !c.strClientID.empty() && !c.strClientSecret.empty() &&
         !c.strAPIKey.empty();
}

// The scope follows the configured API address, and the cache records scopes by this text. After a
// change of that address the recorded scopes no longer match, and LYouTubeAuthRefresh fails until
// the user signs in again.
std::string LYouTubeScope() {
  std::string api = LSharingGetURL("YouTubeAPIURL", "https://www.googleapis.com");
  return api + "/auth/youtube+" + api + "/auth/youtube.upload";
}

// Parts are encoded one by one and joined with a bare '+', which a query reads as the space
// between OAuth scopes. Encoding the joined text would turn the separator into part of a name.
std::string LGoogleAuthPageURL(const LYouTubeConfig& c, const char* scope) {
  std::string scopeText;
  for (const std::string& part : ScopeParts(scope)) {
    if (!scopeText.empty()) scopeText += '+';
    scopeText += LSharingEncode(part.c_str());
  }
  return c.strAccountURL + "/o/oauth2/auth?client_id=" + LSharingEncode(c.strClientID.c_str()) +
         "&redirect_uri=" + LSharingEncode(kLGoogleRedirectURI) +
         "&response_type=code&include_granted_scopes=true&scope=" + scopeText;
}

// The title "Success code=4/abc" gives 1 and "4/abc". The code runs to the end of the title, so a
// blank or more words after it make the answer 2. The code buffer is emptied first and filled only
// on success.
int LGoogleAuthCodeFromTitle(const char* title, char* code) {
  code[0] = 0;
  if (!title || !*title) return 0;
  // Tested before "Success", so a title holding both words is an error.
  if (strstr(title, "error")) return 2;
  if (!strstr(title, "Success")) return 0;
  const char* at = strstr(title, "code=");
  if (!at) return 2;
  at += 5;
  size_t n = strlen(at);
  // 259 characters and the terminator just fill the caller's 260 bytes.
  if (n == 0 || n > 259) return 2;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(at[i]) <= 0x20 || static_cast<unsigned char>(at[i]) >= 0x7F) return 2;
  memcpy(code, at, n + 1);
  return 1;
}

// A stored but empty token counts as none.
bool LGoogleAuthCacheAccessTokenGet(LStringLongTemplate<char>& out) {
  return LUserSettingGetPassword(kCache, "AccessToken", "", out) && out.length;
}

void LGoogleAuthCacheDelete() {
  LUserSettingDeleteSection(kCache);
  LSettingDeletePasswordSection("GoogleAuthCache/");
}

// Adds to the scopes already recorded and removes none, in line with include_granted_scopes in the
// page address, which asks Google to keep earlier grants.
void LGoogleAuthCacheScopesAdd(const char* scope) {
  LUserSettingsRecord record(kScopes);
  for (const std::string& part : ScopeParts(scope)) record.SetBool(ScopeKey(part).c_str(), true);
}

// One part that is not recorded makes the answer no. A scope without parts is always included.
bool LGoogleAuthCacheScopesDoesInclude(const char* scope) {
  LUserSettingsRecord record(kScopes);
  for (const std::string& part : ScopeParts(scope))
    if (!record.GetBool(ScopeKey(part).c_str(), false)) return false;
  return true;
}

// The cache is written only once both tokens have been read from the reply, so a stop or a failure
// before that leaves the earlier sign-in as it was.
LProcessResult LGoogleAuthExchangeCode(LProcessInterface& pi, const char* code, const char* scope) {
  LYouTubeConfig c;
  if (!LYouTubeGetConfig(c)) return LSharingNotConfigured(pi, kLYouTubeServiceName);
  if (!SSLInstalled()) return kLProcessFailed;
  if (pi.IsToStop()) return kLProcessStopped;
  pi.SetStatus("Authorizing Tavio ...", 0);
  // Values are encoded so that a '&' or '=' inside one cannot split the form. OAuth requires the
  // redirect address to equal the one in the page request, hence the shared constant.
  const std::string form = "code=" + LSharingEncode(code) + "&client_id=" + LSharingEncode(c.strClientID.c_str()) +
                           "&client_secret=" + LSharingEncode(c.strClientSecret.c_str()) +
                           "&redirect_uri=" + LSharingEncode(kLGoogleRedirectURI) +
                           "&grant_type=authorization_code";
  LStringLongTemplate<char> reply;
  LProcessResult r = PostTokenForm(pi, c, form, reply);
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Unable to post authorization request.");
    return kLProcessFailed;
  }
  if (pi.IsToStop()) return kLProcessStopped;
  LJSONreader json(reply);
  LStringLongTemplate<char> access, refresh;
  json.GetString("access_token", "", access);
  json.GetString("refresh_token", "", refresh);
  // The refresh token is required too: without it LGoogleAuthRefresh could not renew the access
  // later.
  if (!access.length || !refresh.length) {
    pi.SetError("Tokens were not valid");
    return kLProcessFailed;
  }
  LUserSettingSetPassword(kCache, "AccessToken", access.GetText());
  LUserSettingSetPassword(kCache, "RefreshToken", refresh.GetText());
  LGoogleAuthCacheScopesAdd(scope);
  return kLProcessDone;
}

// Renews the access token without the user. It fails before any request when the scope was never
// granted or no refresh token is stored, and then only a new sign-in helps.
LProcessResult LGoogleAuthRefresh(LProcessInterface& pi, const char* scope) {
  if (!LGoogleAuthCacheScopesDoesInclude(scope)) return kLProcessFailed;
  LStringLongTemplate<char> refresh;
  if (!LUserSettingGetPassword(kCache, "RefreshToken", "", refresh) || !refresh.length) return kLProcessFailed;
  LYouTubeConfig c;
  if (!LYouTubeGetConfig(c)) return LSharingNotConfigured(pi, kLYouTubeServiceName);
  pi.SetStatus("Retrieving Access Token...", 0);
  const std::string form = "refresh_token=" + LSharingEncode(refresh.GetText()) +
                           "&client_id=" + LSharingEncode(c.strClientID.c_str()) +
                           "&client_secret=" + LSharingEncode(c.strClientSecret.c_str()) +
                           "&grant_type=refresh_token";
  LStringLongTemplate<char> reply;
  LProcessResult r = PostTokenForm(pi, c, form, reply);
  if (r != kLProcessDone) return r;
  if (pi.IsToStop()) return kLProcessStopped;
  LJSONreader json(reply);
  LStringLongTemplate<char> access;
  json.GetString("access_token", "", access);
  if (!access.length) return kLProcessFailed;
  // Only the access token is replaced; the refresh token stays for the next renewal. A reply
  // without an access token has returned above and left the old one in place.
  LUserSettingSetPassword(kCache, "AccessToken", access.GetText());
  return kLProcessDone;
}

LProcessResult LYouTubeAuthRefresh(LProcessInterface& pi) { return LGoogleAuthRefresh(pi, LYouTubeScope().c_str()); }

// True only when the first channel in the reply is marked as linked. A stop, a network error or an
// unreadable reply also gives false, so false does not prove that the account has no channel.
bool LYouTubeCheckForChannel(LProcessInterface& pi) {
  LYouTubeConfig c;
  if (!LYouTubeGetConfig(c)) {
    (void)LSharingNotConfigured(pi, kLYouTubeServiceName);  // the message is set; the answer here is no
    return false;
  }
  LStringLongTemplate<char> token;
  LGoogleAuthCacheAccessTokenGet(token);
  const std::string url =
      c.strAPIURL + "/youtube/v3/channels?part=status&mine=true&key=" + LSharingEncode(c.strAPIKey.c_str());
  LStringLongTemplate<char> query, headers, reply;
  headers.sprintf("Authorization: Bearer %s\r\n", token.GetText());
  int status = 0;
  if (LOAuthHTTPGet(pi, url.c_str(), query, headers, reply, &status) != kLProcessDone || status != 200) return false;
  LJSONDocument doc;
  LProcessInterfaceVoid quiet;
  if (doc.Read(quiet, reply.GetText()) != kLProcessDone) return false;
  // Each lookup passes null on when its piece is missing, so an absent or misshapen list ends as a
  // plain no at the return.
  const LJSONValue* items = doc.GetChild("items");
  const LJSONValue* first = items && items->nType == kJSONArray ? items->GetChild(0) : nullptr;
  const LJSONValue* status2 = first ? first->GetChild("status") : nullptr;
  const LJSONValue* linked = status2 ? status2->GetChild("isLinked") : nullptr;
  // Needs a JSON boolean; the string "true" does not count.
  return linked && linked->nType == kJSONBoolean && linked->bBoolean;
}

void LYouTubeTagValuePrepare(LStringLongTemplate<char>& out, const char* text) {
  LStringLongTemplateWriter<char> w(out);
  LHTMLEncodeToWriterSimple(w, text ? text : "");
  w.Terminate();
}

// Encodes into a temporary to measure it, because the upload sends the encoded text, which can be
// longer than what was typed.
uint32_t LYouTubeTagGetPreparedLength(const char* text) {
  LStringLongTemplate<char> out;
  LYouTubeTagValuePrepare(out, text);
  return out.length;
}

// The text cats, "rock, pop" , ,dogs gives three items: cats, then rock, pop with its comma, then
// dogs. The blank item between the commas is dropped.
void LYouTubeSplitKeywords(const char* text, LList<LStringListable>& out) {
  out.Clear();
  const char* p = text ? text : "";
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    std::string item;
    bool quoted = false;
    for (; *p && (quoted || *p != ','); ++p) {
      // Quotes only switch the grouping and are not copied. One left open makes the rest of the
      // text a single item, commas included.
      if (*p == '"') quoted = !quoted;
      else item += *p;
    }
    // Without stepping over the comma the outer loop would stand still on it forever.
    if (*p == ',') ++p;
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    if (!item.empty()) AddTail(out, item.c_str());
  }
}

bool LYouTubeFindLocation(const char* headers, std::string& location) {
  location.clear();
  const char* p = headers;
  while (p && *p) {
    const char* end = strstr(p, "\r\n");
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // The name with its colon is 9 characters, so a line passes only with something after it. The
    // first such line decides: if its address is refused, later ones are not tried.
    if (n > 9 && strncasecmp(p, "Location:", 9) == 0) {
      const char* v = p + 9;
      const char* e = p + n;
      while (v < e && (*v == ' ' || *v == '\t')) ++v;
      while (e > v && (e[-1] == ' ' || e[-1] == '\t')) --e;
      location.assign(v, static_cast<size_t>(e - v));
      if (location.size() < 9 || strncasecmp(location.c_str(), "https://", 8) != 0) {
        location.clear();
        return false;
      }
      // A blank, control or non-ASCII byte has no place in a request line, where this address is
      // going.
      for (unsigned char ch : location)
        if (ch <= 0x20 || ch >= 0x7F) {
          location.clear();
          return false;
        }
      return true;
    }
    // The last line may lack its CR LF; the null then ends the loop.
    p = end ? end + 2 : nullptr;
  }
  return false;
}

// Uploads in two requests on separate connections. The first posts the metadata and announces the
// file's size, and its reply names the address for this upload; the second puts the file there.
// The progress is indeterminate until the file itself is sent.
LProcessResult Process(LProcessInterface& pi, ProcessDataUploadYouTube& d) {
  pi.SetProgressIndeterminateOn();
  if (!SSLInstalled()) {
    pi.SetError("Could not log in to YouTube. SSL Component required.");
    return kLProcessFailed;
  }
  LYouTubeConfig c;
  if (!LYouTubeGetConfig(c)) return LSharingNotConfigured(pi, kLYouTubeServiceName);
  LStringLongTemplate<char> title, description;
  LYouTubeTagValuePrepare(title, d.strTitle.GetText());
  LYouTubeTagValuePrepare(description, d.strDescription.GetText());
  struct stat st {};
  // The size is announced in the first request, so the file must exist, as a regular file, before
  // anything is sent.
  if (stat(d.strPath.GetText(), &st) != 0 || !S_ISREG(st.st_mode)) return kLProcessFailed;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  pi.SetStatus("Starting Upload Process...", 0);

  LStringLongTemplate<char> metadata;
  {
    // The inner block ends the writer before the request below reads the metadata and its length.
    LJSONWriter w(metadata);
    w.BeginObject();
    w.BeginObject("snippet");
    w.AddString("title", title.GetText());
    w.AddString("description", description.GetText());
    w.BeginArray("tags");
    LList<LStringListable> tags;
    // Split first: encoded quotes would no longer group a tag.
    LYouTubeSplitKeywords(d.strKeywords.GetText(), tags);
    for (const LStringListable* t = tags.pFirst; t; t = t->pNext) {
      LStringLongTemplate<char> tag;
      LYouTubeTagValuePrepare(tag, t->sz);
      // Array elements have no name in JSON, hence the null.
      w.AddString(nullptr, tag.GetText());
    }
    w.EndArray();
    w.AddString("categoryId", d.strCategoryID.GetText());
    w.EndObject();
    w.BeginObject("status");
    w.AddString("privacyStatus", d.bPrivate ? "private" : "public");
    w.EndObject();
    w.EndObject();
  }
  LStringLongTemplate<char> auth;
  // The token goes into a raw header line, so the text is checked first, and both requests use the
  // accepted copy in auth.
  if (!LHTTPCheckHeaderText((std::string("Authorization: Bearer ") + d.strAccessToken.GetText()).c_str(), auth))
    return kLProcessFailed;
  const std::string host = c.strUploadURL.substr(8);
  std::string request = "POST /upload/youtube/v3/videos?uploadType=resumable&part=snippet,status HTTP/1.1\r\n";
  request += "Host: " + host + "\r\n";
  request += std::string(auth.GetText()) + "\r\n";
  request += "Content-Type: application/json; charset=UTF-8\r\n";
  // Two lengths: this one counts the JSON body of this request, the X-Upload one the bytes of the
  // video that follows in the second.
  request += "Content-Length: " + std::to_string(metadata.length) + "\r\n";
  request += "X-Upload-Content-Length: " + std::to_string(size) + "\r\n";
  request += "X-Upload-Content-Type: video/*\r\n\r\n";
  request.append(metadata.GetText(), metadata.length);

  pi.SetStatus("Connecting to YouTube.", 0);
  LSSLSocketTCP s;
  LProcessResult r = ProcessHTTPSConnect(pi, s, host.c_str(), kTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetStatus("Sending upload request.", 0);
  r = ProcessSend(pi, s, request.data(), request.size(), kTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetStatus("Receiving YouTube response.", 0);
  // Status line and headers by themselves: the body is not needed and the
  // connection may stay open.
  LSSLSocketByteReader bytes(s);
  LHTTPResponseReader response(bytes, kTimeoutMs);
  std::string line, block;
  r = response.ReadLine(pi, line, 259);
  if (r != kLProcessDone) return r;
  if (LHTTPGetReturnCode(line.c_str()) != 200) return kLProcessFailed;
  // The limits on lines and on total size end a reply whose headers never finish.
  for (int lines = 0;; ++lines) {
    if (lines > 200) return kLProcessFailed;
    r = response.ReadLine(pi, line, LHTTPResponseReader::kMaxHeader);
    if (r == kLProcessStopped) return kLProcessStopped;
    if (r != kLProcessDone) return kLProcessFailed;
    // The blank line closes the headers; the body after it stays unread.
    if (line.empty()) break;
    if (block.size() + line.size() > LHTTPResponseReader::kMaxHeader * 4) return kLProcessFailed;
    // ReadLine hands over lines without their ending, and LYouTubeFindLocation splits at CR LF, so
    // it is put back.
    block += line + "\r\n";
  }
  std::string location;
  if (!LYouTubeFindLocation(block.c_str(), location)) return kLProcessFailed;
  // The first connection has done its work; the PUT below is given only an address.
  s.CloseSocketAndContext();

  pi.SetStatus("Uploading Video...", 0);
  pi.SetProgressIndeterminateOff();
  LStringLongTemplate<char> none, headers, reply;
  headers.sprintf("%s\r\nContent-Type: video/*", auth.GetText());
  return LOAuthHTTPPutPostData(pi, "PUT", location.c_str(), none, headers, d.strPath.GetText(), nullptr, &reply,
                               nullptr);
}

// Starts at the first '{', so text in front of the JSON is skipped. The lists are cleared only
// once an items array is found, and a bad entry returns false with the entries before it still in
// them.
bool LYouTubeReadCategories(const char* json, LList<LStringListable>& ids, LList<LStringListable>& titles) {
  const char* brace = json ? strchr(json, '{') : nullptr;
  if (!brace) return false;
  LJSONDocument doc;
  LProcessInterfaceVoid quiet;
  if (doc.Read(quiet, brace) != kLProcessDone) return false;
  const LJSONValue* items = doc.GetChild("items");
  if (!items || items->nType != kJSONArray) return false;
  ids.Clear();
  titles.Clear();
  for (const LJSONValue* item = items->children.pFirst; item; item = item->pNext) {
    char id[260], title[260];
    item->GetString("id", id);
    if (!id[0]) return false;
    const LJSONValue* snippet = item->GetChild("snippet");
    if (!snippet) return false;
    // Only assignable categories need a title; the others are passed over, though they too must
    // have an id and a snippet.
    if (snippet->GetBool("assignable", false)) {
      snippet->GetString("title", title);
      if (!title[0]) return false;
      // Both lists grow together, so the same position in each belongs to one category.
      AddTail(titles, title);
      AddTail(ids, id);
    }
  }
  return true;
}

// The thread fills the two lists, so it must be stopped here, while they still exist. Members are
// destroyed before the base class destructor runs, which would be too late.
LYouTubeGetCategoriesThread::~LYouTubeGetCategoriesThread() { StopThreadNow(); }

void LYouTubeGetCategoriesThread::ThreadFunction() {
  // The panel hears of the end also when nothing came: it then shows no categories.
  if (!FetchCategories()) {
    listIDs.Clear();
    listTitles.Clear();
  }
  // After a stop nothing is posted, even if the fetch had finished.
  if (IsToStop()) return;
  if (pQueuedNotifyDataHandler) pQueuedNotifyDataHandler->PostNotifyFromSender(0, nullptr, 0);
}

// Passes the thread itself as the process interface, so a request to stop it can also reach the
// download.
bool LYouTubeGetCategoriesThread::FetchCategories() {
  LYouTubeConfig c;
  if (!LYouTubeGetConfig(c)) return false;
  const std::string url = c.strAPIURL + "/youtube/v3/videoCategories?part=snippet&regionCode=US&key=" +
                          LSharingEncode(c.strAPIKey.c_str());
  std::vector<char> buffer(32767);
  if (ProcessHTTPSGet(*this, url.c_str(), buffer.data(), static_cast<unsigned long>(buffer.size()), 60000) !=
      kLProcessDone)
    return false;
  // The buffer begins with the status line and headers, so the code is read from its start and the
  // body is looked for after the first blank line.
  if (LHTTPGetReturnCode(buffer.data()) != 200) return false;
  // The body only: the headers hold no '{' that counts.
  const char* body = strstr(buffer.data(), "\r\n\r\n");
  return LYouTubeReadCategories(body ? body : buffer.data(), listIDs, listTitles);
}
