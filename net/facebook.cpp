/*
 * Uploads a photo or video to Facebook through its Graph API and supports the browser login that
 * yields the access token. The login helpers build the authorisation address and pick the token
 * out of the address reached afterwards. Process goes by file extension: a picture is sent in one
 * multipart post, a video through start, transfer and finish requests tied together by an upload
 * session id. During transfer the server's replies name the next byte range, and each range is
 * checked against the file size before it is used.
 */
#include "net/facebook.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/gen/charsets.h"
#include "net/httpsrequest.h"
#include "net/json.h"
#include "net/sharingconfig.h"

// The leading dots are needed, as HasExtension compares from the dot on. LFacebookIsVideo passes
// the length 29 itself, so a new entry changes both numbers.
const char* const arszSupportedVideoExts[29] = {
    ".3g2", ".3gp", ".3gpp", ".asf", ".avi", ".dat",  ".divx",  ".dv",  ".f4v", ".flv",
    ".m2ts", ".m4v", ".mkv", ".mod", ".mov", ".mp4", ".mpe", ".mpeg", ".mpeg4", ".mpg",
    ".mts", ".nsv", ".ogm", ".ogv", ".qt", ".tod", ".ts", ".vob", ".wmv"};
const char* const arszRequiredFields[4] = {"upload_session_id", "video_id", "start_offset", "end_offset"};

namespace {

// Applies to the start and finish posts; the multipart posts are called without it.
constexpr unsigned int kTimeoutMs = 10000;

bool HasExtension(const char* path, const char* const* list, size_t count) {
  // Searching from the last slash keeps a dot in a folder name from counting: /clips.mp4/readme
  // has no extension.
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(slash ? slash : path, '.');
  if (!dot) return false;
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(dot, list[i]) == 0) return true;
  return false;
}

// Ids go into later requests: printable ASCII, at most 259 bytes.
bool GoodID(const LStringLongTemplate<char>& id) {
  if (id.length == 0 || id.length > 259) return false;
  for (uint32_t i = 0; i < id.length; ++i) {
    unsigned char c = static_cast<unsigned char>(id.GetText()[i]);
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Closes the file on every return from Process. A copy would close the same descriptor twice.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd != -1) close(fd);
  }
};

// Reads n bytes at offset; false on a short read.
bool ReadAt(int fd, char* buffer, uint64_t offset, uint64_t n) {
  while (n) {
    // pread may deliver less than asked, so the loop continues where it stopped. An interrupted
    // call is retried; 0 means the file ended early, for instance because it shrank after its size
    // was taken.
    ssize_t got = pread(fd, buffer, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<uint64_t>(got);
  }
  return true;
}

bool ReadOffsetValue(const LJSONValue* v, uint64_t& out) {
  if (!v) return false;
  if (v->nType == kJSONNumber) {
    // Also false for NaN, before any conversion.
    if (!(v->dNumber >= 0 && v->dNumber <= 9007199254740992.0) ||
        v->dNumber != static_cast<double>(static_cast<uint64_t>(v->dNumber)))
      return false;
    out = static_cast<uint64_t>(v->dNumber);
    return true;
  }
  // Sixteen digits stay below 10^16, so the sum cannot overflow 64 bits.
  if (v->nType != kJSONString || v->strString.length == 0 || v->strString.length > 16) return false;
  uint64_t n = 0;
  for (uint32_t i = 0; i < v->strString.length; ++i) {
    char c = v->strString.GetText()[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  out = n;
  return true;
}

}  // namespace

// False when a base address fails the https test or the app id is empty; c is filled either way.
bool LFacebookGetConfig(LFacebookConfig& c) {
  c.strWebURL = LSharingGetURL("FacebookWebURL", "https://www.facebook.com");
  c.strGraphURL = LSharingGetURL("FacebookGraphURL", "https://graph.facebook.com");
  c.strVideoURL = LSharingGetURL("FacebookVideoGraphURL", "https://graph-video.facebook.com");
  c.strAppID = LSharingGetValue("FacebookAppID");
  return LSharingIsHttpsBase(c.strWebURL) && LSharingIsHttpsBase(c.strGraphURL) &&
         LSharingIsHttpsBase(c.strVideoURL) && !c.strAppID.empty();
}

std::string LFacebookLoginSuccessURL(const LFacebookConfig& c) { return c.strWebURL + "/connect/login_success.html"; }

// The redirect address must match what LFacebookTokenFromAddress gets as successURL, or the token
// goes unrecognised. With response_type=token the token arrives in the address itself.
std::string LFacebookAuthPageURL(const LFacebookConfig& c) {
  return c.strWebURL + "/dialog/oauth?client_id=" + LSharingEncode(c.strAppID.c_str()) +
         "&scope=publish_stream&redirect_uri=" + LSharingEncode(LFacebookLoginSuccessURL(c).c_str()) +
         "&response_type=token&scope=publish_actions";
}

// True means the login has ended, false that the address is neither the success page nor the error
// page. Even with true, token is empty unless a usable one was found, so callers must look at
// both. It needs room for 260 bytes: up to 259 characters and the final zero.
bool LFacebookTokenFromAddress(const char* address, const char* successURL, char* token) {
  token[0] = 0;
  if (!address || !*address) return false;
  LStringLongTemplate<char> decoded;
  {
    LStringLongTemplateWriter<char> w(decoded);
    LURIDecodeToWriterDirect(w, address);
    w.Terminate();
  }
  const char* text = decoded.GetText();
  if (strncmp(text, successURL, strlen(successURL)) == 0) {
    const char* at = strstr(text, "access_token=");
    if (!at) return true;
    // Steps over the 13 characters of the name; the value runs to the next ampersand or the end,
    // so access_token=AB1&expires_in=60 gives AB1.
    at += 13;
    size_t n = strcspn(at, "&");
    if (n > 259) return true;
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(at[i]) <= 0x20 || static_cast<unsigned char>(at[i]) >= 0x7F) return true;
    memcpy(token, at, n);
    token[n] = 0;
    return true;
  }
  return strstr(text, "login_error.php?") != nullptr;
}

bool LFacebookIsPicture(const char* path) {
  static const char* const kPictures[] = {".jpg", ".jpeg", ".png"};
  return HasExtension(path, kPictures, 3);
}

bool LFacebookIsVideo(const char* path) { return HasExtension(path, arszSupportedVideoExts, 29); }

// Used for videos only; the photo post carries no privacy, title or description.
const char* LFacebookPrivacyText(int privacy) {
  switch (privacy) {
    case 1: return "EVERYONE";
    case 2: return "FRIENDS_OF_FRIENDS";
    case 3: return "ALL_FRIENDS";
    case 4: return "SELF";
    default: return "";
  }
}

// Applies the same offset rule as the upload loop to a raw JSON reply.
bool LFacebookReadOffset(const char* reply, const char* name, uint64_t& out) {
  LJSONDocument doc;
  LProcessInterfaceVoid quiet;
  if (doc.Read(quiet, reply) != kLProcessDone) return false;
  return ReadOffsetValue(doc.GetChild(name), out);
}

LProcessResult Process(LProcessInterface& pi, LProcessDataUploadFacebook& d) {
  // Cleared first, so that a job used again does not keep an old refusal.
  d.bTokenRefused = false;
  const char* path = d.strPath.GetText();
  if (!*path) {
    pi.SetError("File not specified.");
    return kLProcessFailed;
  }
  LFacebookConfig c;
  if (!LFacebookGetConfig(c)) return LSharingNotConfigured(pi, kLFacebookServiceName);
  LStringLongTemplate<char> none;
  if (LFacebookIsPicture(path)) {
    LHTTPPostFormData parts[2];
    parts[0].szName = "access_token";
    parts[0].szValue = d.strAccessToken.GetText();
    parts[1].szName = "source";
    parts[1].szValue = path;
    parts[1].bFile = true;
    parts[1].szContentType = "application/octet-stream";
    LStringLongTemplate<char> reply;
    LProcessResult r =
        LOAuthHTTPPostMultipartForm(pi, (c.strGraphURL + "/v2.3/me/photos").c_str(), none, parts, 2, reply);
    if (r == kLProcessFailed) pi.SetError("Failed to upload image file to Facebook.");
    return r;
  }
  if (!LFacebookIsVideo(path)) {
    pi.SetError("Unsupported file extension provided.");
    return kLProcessFailed;
  }
  FileCloser file{open(path, O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  // Type and size are taken from the open descriptor, not the path, so they belong to the file
  // that is read later. Folders and pipes are refused.
  if (file.fd == -1 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    pi.SetError("Failed to open file.");
    return kLProcessFailed;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > kLFacebookMaxVideoSize) {
    pi.SetError("File is too large to be uploaded to Facebook.");
    return kLProcessFailed;
  }
  const std::string videoURL = c.strVideoURL + "/v2.3/me/videos";

  pi.SetStatus("Starting Upload Session", 0);
  const std::string form = "access_token=" + LSharingEncode(d.strAccessToken.GetText()) +
                           "&upload_phase=start&file_size=" + std::to_string(size) +
                           "&title=" + LSharingEncode(d.strTitle.GetText()) +
                           "&description=" + LSharingEncode(d.strDescription.GetText()) + "&privacy=" +
                           LSharingEncode((std::string("{value:'") + LFacebookPrivacyText(d.nPrivacy) + "'}").c_str());
  LStringLongTemplate<char> reply;
  LProcessResult r = ProcessHTTPSPostForm(pi, videoURL.c_str(), form.c_str(), reply, kTimeoutMs);
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Failed to initialize video upload session.");
    return kLProcessFailed;
  }
  LJSONDocument start;
  LProcessInterfaceVoid quiet;
  if (start.Read(quiet, reply.GetText()) != kLProcessDone) {
    pi.SetError("Failed to parse result from Facebook.");
    return kLProcessFailed;
  }
  if (start.GetChild("error")) {
    // A refused token is recognised by the wording of the reply. No error text is set in this
    // case, so the caller has to look at bTokenRefused.
    if (strstr(reply.GetText(), "access token")) {
      d.bTokenRefused = true;
      return kLProcessFailed;
    }
    pi.SetError("Received error from Facebook.");
    return kLProcessFailed;
  }
  for (const char* field : arszRequiredFields)
    if (!start.GetChild(field)) {
      pi.SetError("Received bad response from Facebook.");
      return kLProcessFailed;
    }
  LStringLongTemplate<char> session, videoID;
  start.GetString("upload_session_id", session);
  start.GetString("video_id", videoID);
  if (!GoodID(session)) {
    pi.SetError("Received bad upload session id from Facebook.");
    return kLProcessFailed;
  }
  if (!GoodID(videoID)) {
    pi.SetError("Received bad video id from Facebook.");
    return kLProcessFailed;
  }
  uint64_t begin = 0, end = 0;
  if (!ReadOffsetValue(start.GetChild("start_offset"), begin) || begin != 0) {
    pi.SetError("Received bad start offset from Facebook.");
    return kLProcessFailed;
  }
  // An empty file always fails here, since end must be above 0 and within size; the divisions by
  // size further down rely on that.
  if (!ReadOffsetValue(start.GetChild("end_offset"), end) || end == 0 || end > size || end > kLFacebookMaxChunk) {
    pi.SetError("Received bad end offset from Facebook.");
    return kLProcessFailed;
  }

  pi.SetStatus("Uploading File", 0);
  // Each turn sends the bytes from begin up to end and takes the next range from the reply. A file
  // of 10 bytes might go as 0-4, 4-8 and 8-10, after which the reply 10-10 ends the loop.
  for (;;) {
    const uint64_t n = end - begin;
    char* buffer = new (std::nothrow) char[n];
    if (!buffer) {
      pi.SetError("Failed to allocate memory. Are you out of RAM?");
      return kLProcessFailed;
    }
    // Frees the chunk at the end of each turn and on every return. The buffer has to last through
    // the post, as parts only points to it.
    struct Freer {
      char* p;
      ~Freer() { delete[] p; }
    } freer{buffer};
    if (!ReadAt(file.fd, buffer, begin, n)) {
      pi.SetError("Failed to read from file.");
      return kLProcessFailed;
    }
    const std::string startText = std::to_string(begin);
    LHTTPPostFormData parts[5];
    parts[0].szName = "access_token";
    parts[0].szValue = d.strAccessToken.GetText();
    parts[1].szName = "upload_phase";
    parts[1].szValue = "transfer";
    parts[2].szName = "upload_session_id";
    parts[2].szValue = session.GetText();
    parts[3].szName = "start_offset";
    parts[3].szValue = startText.c_str();
    parts[4].szName = "video_file_chunk";
    parts[4].szValue = buffer;
    parts[4].nSize = static_cast<uint32_t>(n);
    // Gives the chunk its share of the whole progress: bytes 4 to 8 of 16 cover 0.25 to 0.5.
    LProcessInterfaceSubProcess sub(pi, static_cast<double>(begin) / static_cast<double>(size),
                                    static_cast<double>(n) / static_cast<double>(size));
    LStringLongTemplate<char> chunkReply;
    r = LOAuthHTTPPostMultipartForm(sub, videoURL.c_str(), none, parts, 5, chunkReply);
    if (r == kLProcessStopped) return kLProcessStopped;
    if (r != kLProcessDone) {
      pi.SetError("Failed to upload video chunk data to Facebook.");
      return kLProcessFailed;
    }
    LJSONDocument chunk;
    if (chunk.Read(quiet, chunkReply.GetText()) != kLProcessDone) {
      pi.SetError("Received bad data from Facebook.");
      return kLProcessFailed;
    }
    // Because the start must grow each time, the number of turns is bounded whatever the server
    // answers.
    uint64_t nextBegin = 0, nextEnd = 0;
    // The next range lies within the file, moves on, and fits one chunk.
    if (!ReadOffsetValue(chunk.GetChild("start_offset"), nextBegin) ||
        !ReadOffsetValue(chunk.GetChild("end_offset"), nextEnd) || nextBegin > nextEnd || nextEnd > size ||
        nextBegin <= begin || nextEnd - nextBegin > kLFacebookMaxChunk) {
      pi.SetError("Failed to upload video chunk data to Facebook.");
      return kLProcessFailed;
    }
    // An empty range means that the server wants no more data.
    if (nextBegin == nextEnd) break;
    begin = nextBegin;
    end = nextEnd;
  }

  pi.SetStatus("Finalizing Upload", 0);
  const std::string finish = "access_token=" + LSharingEncode(d.strAccessToken.GetText()) +
                             "&upload_phase=finish&upload_session_id=" + LSharingEncode(session.GetText());
  r = ProcessHTTPSPostForm(pi, videoURL.c_str(), finish.c_str(), reply, kTimeoutMs);
  if (r == kLProcessStopped) return kLProcessStopped;
  if (r != kLProcessDone) {
    pi.SetError("Failed to finalize video upload session with Facebook.");
    return kLProcessFailed;
  }
  LJSONDocument done;
  if (done.Read(quiet, reply.GetText()) != kLProcessDone) {
    pi.SetError("Received bad response from Facebook.");
    return kLProcessFailed;
  }
  const LJSONValue* success = done.GetChild("success");
  // Only a JSON true counts; the number 1 or a string is a failure.
  if (!success || success->nType != kJSONBoolean || !success->bBoolean) {
    pi.SetError("Failed to upload video file to Facebook.");
    return kLProcessFailed;
  }
  return kLProcessDone;
}
