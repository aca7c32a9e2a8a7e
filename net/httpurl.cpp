/*
 * Cuts HTTP addresses into protocol, host, port and path, finds an address's parent, joins a
 * redirect target to the requested address and reads the number from a status line. The functions
 * share no state and write into storage the caller supplies, where an overlong part is cut rather
 * than refused. Redirects to an absolute path climb by calling LHTTPGetURLParent repeatedly, so
 * its idea of the topmost address decides where they stop.
 */
#include "net/httpurl.h"

#include <cstring>

#include "base/gen/utf8cut.h"

namespace {

constexpr size_t kName = 260;

// Copies n bytes of text into a 260-byte buffer, cut at a character boundary.
void CopyPart(char* out, const char* text, size_t n) {
  uint32_t len = LUTF8CutLength(text, static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n), kName - 1);
  memcpy(out, text, len);
  out[len] = 0;
}

}  // namespace

void ProcessHTTPSplitHost(const char* url, char* host, char* path, size_t pathSize) {
  size_t n = 0;
  const char* p = url;
  host[0] = 0;
  if (pathSize) path[0] = 0;
  for (; *p; ++p) {
    if (*p == '/') {
      if (p[1] == '/') {
        n = 0;
        ++p;
        continue;
      }
      break;
    }
    if (n < kName - 1) host[n++] = *p;
  }
  host[n] = 0;
  if (*p == '/' && pathSize) LStringCopyCut(path, p, static_cast<uint32_t>(pathSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : pathSize));
}

void ProcessHTTPSplitURL(const char* url, char* protocol, char* host, char* path, char* port) {
  protocol[0] = host[0] = path[0] = port[0] = 0;
  const char* scheme = strstr(url, "://");
  const char* p = url;
  if (scheme) {
    CopyPart(protocol, url, static_cast<size_t>(scheme - url));
    p = scheme + 3;
  }
  size_t h = strcspn(p, ":/");
  CopyPart(host, p, h);
  p += h;
  if (*p == ':') {
    ++p;
    size_t q = strcspn(p, "/");
    CopyPart(port, p, q);
    p += q;
  }
  if (*p == '/') CopyPart(path, p + 1, strlen(p + 1));
}

bool LHTTPGetURLParent(char* parent, const char* url) {
  char text[kName];
  LStringCopyCut(text, url, kName);
  size_t n = strlen(text);
  parent[0] = 0;
  if (n >= 2 && text[n - 1] == '/' && text[n - 2] == '/') return false;
  if (n >= 1 && text[n - 1] == '/') text[--n] = 0;
  char* last = strrchr(text, '/');
  if (!last) return true;
  // This slash belongs to "//", so text is already protocol and host. True with an empty parent is
  // what ends the climbing loop in LHTTPResolveRedirection.
  if (last > text && last[-1] == '/') return true;
  *last = 0;
  memcpy(parent, text, strlen(text) + 1);
  return true;
}

bool LHTTPResolveRedirection(LStringLongTemplate<char>& out, const char* requestUrl, const char* location) {
  if (strstr(location, "://")) {
    out.Append(location);
    return true;
  }
  char current[kName];
  LStringCopyCut(current, requestUrl, kName);
  if (location[0] == '/') {
    for (;;) {
      char parent[kName];
      if (!LHTTPGetURLParent(parent, current)) return false;
      if (!parent[0]) break;
      memcpy(current, parent, strlen(parent) + 1);
    }
    out.Append(current);
    out.Append(location);
    return true;
  }
  while (strncmp(location, "../", 3) == 0) {
    char parent[kName];
    if (!LHTTPGetURLParent(parent, current)) return false;
    memcpy(current, parent, strlen(parent) + 1);
    location += 3;
  }
  if (strncmp(location, "./", 2) == 0) location += 2;
  out.Append(current);
  out.Append("/");
  out.Append(location);
  return true;
}

int LHTTPGetReturnCode(const char* statusLine) {
  const char* p = strstr(statusLine, "HTTP/1.");
  if (!p) return 0;
  p += 7;
  // Passes the minor version digit and the blank, so "HTTP/1.1 200 OK" is read from the 2. Testing
  // *p keeps a cut line from being read past its end.
  for (int i = 0; i < 2 && *p; ++i) ++p;
  int code = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    code = code * 10 + (*p - '0');
    if (code > 99999) return 0;
  }
  return code;
}

void LURLGetProtocol(char* out, const char* url) {
  const char* scheme = strstr(url, "://");
  CopyPart(out, url, scheme ? static_cast<size_t>(scheme - url) : strlen(url));
}

void LURLGetHost(char* out, const char* url) {
  out[0] = 0;
  const char* scheme = strstr(url, "://");
  if (!scheme) return;
  const char* p = scheme + 3;
  CopyPart(out, p, strcspn(p, ":/"));
}

bool LURLIsValid(const char* url) {
  const char* scheme = strstr(url, "://");
  if (!scheme || scheme == url) return false;
  const char* p = scheme + 3;
  if (strcspn(p, ":/") == 0) return false;
  const char* colon = strchr(p, ':');
  if (colon) {
    const char* q = colon + 1;
    const char* end = q + strcspn(q, "/");
    if (end == q) return false;
    for (; q < end; ++q)
      if (*q < '0' || *q > '9') return false;
  }
  const char* slash = strchr(p, '/');
  if (slash) {
    for (const char* q = slash + 1; *q; ++q) {
      unsigned char c = static_cast<unsigned char>(*q);
      // c is never 0 here, which matters because strchr would find the set's own terminator.
      if (c < 0x21 || c > 0x7E || strchr("'\"<>#%{}|\\^~[]`", c)) return false;
    }
  }
  return true;
}
