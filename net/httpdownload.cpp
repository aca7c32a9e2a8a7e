/*
 * Downloads a plain http address into a file. One entry point connects by itself and the other
 * uses a socket the caller has connected; both end in Download, which sends an HTTP/1.0 GET, reads
 * the status and headers, and copies the body. A redirection goes back through DownloadURL with a
 * new socket and a raised count. The target file is opened only after a 2xx status, and a failure
 * or stop from then on removes it.
 */
#include "net/httpdownload.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/gen/file.h"
#include "net/httpurl.h"

namespace {

// Bytes that would change the request's lines.
bool HasRequestBreakingBytes(const char* text) {
  // Rejects control bytes, the space and DEL. A space would split the request line and a line
  // break would start a new header; bytes from 0x80 up pass.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return true;
  return false;
}

// Only plain http is fetched here; an address without a scheme counts as http.
bool IsHTTPAddress(const char* url) {
  if (!strstr(url, "://")) return true;
  char protocol[260];
  LURLGetProtocol(protocol, url);
  return strcasecmp(protocol, "http") == 0;
}

// Declared ahead because Download and DownloadURL call each other on redirections.
LProcessResult Download(LProcessInterface& pi, LIPSocketTCP& socket, const char* url, const char* filePath,
                        bool followRedirects, int redirections);

LProcessResult DownloadURL(LProcessInterface& pi, const char* url, const char* filePath, bool followRedirects,
                           int redirections) {
  if (!IsHTTPAddress(url)) return kLProcessFailed;
  char host[260], path[1024];
  // Only the host is used here. Download splits the address again with room for the full path.
  ProcessHTTPSplitHost(url, host, path, sizeof path);
  LIPSocketTCP socket;
  LProcessResult r = ProcessHTTPConnect(pi, socket, host, 22000);
  if (r != kLProcessDone) return r;
  r = Download(pi, socket, url, filePath, followRedirects, redirections);
  socket.Close();
  return r;
}

// Closes the file before deleting it, then hands r back so callers can clean up and return in one
// statement.
LProcessResult Fail(LWriteFile& file, const char* filePath, LProcessResult r) {
  file.Close();
  unlink(filePath);
  return r;
}

LProcessResult Download(LProcessInterface& pi, LIPSocketTCP& socket, const char* url, const char* filePath,
                        bool followRedirects, int redirections) {
  if (!IsHTTPAddress(url)) return kLProcessFailed;
  // Split with room for the whole path: one too long for the request is refused, not cut.
  char host[260];
  std::vector<char> whole(strlen(url) + 2);
  ProcessHTTPSplitHost(url, host, whole.data(), whole.size());
  char path[1024];
  // Leaves at most 1023 characters plus the terminator, which makes the strcpy below fit. An
  // address without a path asks for "/".
  if (strlen(whole.data()) >= sizeof path) return kLProcessFailed;
  strcpy(path, whole[0] ? whole.data() : "/");
  if (!host[0] || HasRequestBreakingBytes(host) || HasRequestBreakingBytes(path)) return kLProcessFailed;
  char request[2048];
  int n = snprintf(request, sizeof request, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path, host);
  if (n < 0 || static_cast<size_t>(n) >= sizeof request) return kLProcessFailed;
  LProcessResult r = ProcessSendString(pi, socket, request, 10000);
  if (r != kLProcessDone) return r;

  char line[260];
  r = ProcessRecvLine(pi, socket, line, 120000);
  if (r != kLProcessDone) return r;
  // The code is read at fixed positions 9 to 11, as in "HTTP/1.0 302", so a line shorter than 12
  // characters is refused before it is indexed.
  if (strncasecmp(line, "HTTP", 4) != 0 || strlen(line) < 12) return kLProcessFailed;
  int code = 0;
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return kLProcessFailed;
    code = code * 10 + (line[i] - '0');
  }
  // Without followRedirects, a 3xx status falls through to the 2xx test below and fails.
  if (followRedirects && code >= 300 && code <= 399) {
    for (;;) {
      r = ProcessRecvLine(pi, socket, line, 10000);
      if (r != kLProcessDone) return r == kLProcessStopped ? kLProcessStopped : kLProcessFailed;
      // An empty line ends the headers, so no Location was given.
      if (!line[0]) return kLProcessFailed;
      if (strncasecmp(line, "Location:", 9) == 0) break;
    }
    const char* location = line + 9;
    while (*location == ' ' || *location == '\t') ++location;
    if (redirections >= kLHTTPMaxRedirections) return kLProcessFailed;
    LStringLongTemplate<char> next;
    // The location may depend on the current address, so it is resolved against url before the
    // next request.
    if (!LHTTPResolveRedirection(next, url, location)) return kLProcessFailed;
    socket.Close();
    return DownloadURL(pi, next.GetText(), filePath, true, redirections + 1);
  }
  if (code < 200 || code > 299) return kLProcessFailed;

  LWriteFile file;
  if (!file.Open(filePath, 200)) return kLProcessFailed;
  bool announced = false;
  // Stands for an unknown length until a Content-Length header arrives; the body is then read
  // until the connection gives no more.
  uint32_t remaining = 0xFFFFFFFFu;
  for (;;) {
    r = ProcessRecvLine(pi, socket, line, 10000);
    if (r != kLProcessDone) return Fail(file, filePath, r);
    if (!line[0]) break;
    if (strncmp(line, "Content-Length: ", 16) == 0) {
      unsigned long long v = strtoull(line + 16, nullptr, 10);
      remaining = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
      announced = true;
    }
  }
  // The fallback also keeps a Content-Length of 0 from becoming a divisor; in that case the loop
  // is skipped and an empty file remains.
  const double total = announced && remaining ? remaining : 4294967295.0;
  double progress = 0;
  char piece[1028];
  while (remaining > 0) {
    if (pi.IsToStop()) return Fail(file, filePath, kLProcessStopped);
    unsigned long want = remaining < sizeof piece ? remaining : sizeof piece;
    unsigned long got = 0;
    r = ProcessRecvBytes(pi, socket, piece, want, got, 7500);
    // Written before the result is examined, because a receive that ends early may still have
    // delivered bytes, such as the tail of a body of unknown length.
    if (got && file._Write(piece, static_cast<uint32_t>(got)) != got) return Fail(file, filePath, kLProcessFailed);
    if (r == kLProcessStopped) return Fail(file, filePath, kLProcessStopped);
    if (r != kLProcessDone) {
      // With an announced length, an early end means a truncated file; without one, it is the
      // normal end of the body.
      if (announced) return Fail(file, filePath, kLProcessFailed);
      break;
    }
    remaining -= static_cast<uint32_t>(got);
    // Counts a full buffer per round, so the last one can overshoot: for 2000 bytes the steps are
    // 0.514 and 1.028, and the second is shown as 1.
    progress += sizeof piece / total;
    pi.SetProgress(progress < 1 ? progress : 1);
  }
  file.Close();
  return kLProcessDone;
}

}  // namespace

LProcessResult ProcessHTTPDownloadFile(LProcessInterface& pi, const char* url, const char* filePath,
                                       bool followRedirects) {
  return DownloadURL(pi, url, filePath, followRedirects, 0);
}

// Uses the caller's connected socket for the first request; url supplies the path and the Host
// line. After a redirection that socket has been closed and the file arrives over another one.
template <>
LProcessResult ProcessHTTPDownloadFile<LIPSocketTCP>(LProcessInterface& pi, LIPSocketTCP& socket, const char* url,
                                                     const char* filePath, bool followRedirects) {
  return Download(pi, socket, url, filePath, followRedirects, 0);
}
