/*
 * Builds HTTP requests as text, sends them over a TLS socket and turns the answers into reply
 * strings and process results. The request functions that take a URL first parse it and check
 * their header texts, then connect, send the head and body, and read the answer. Apart from the
 * simple GET, which copies raw bytes into a fixed buffer, answers go through LHTTPResponseReader,
 * whose calls must follow the order of the wire: status line, headers, body. The reader keeps its
 * unread bytes and its running limits between calls, so one reader serves one response. A result
 * other than kLProcessDone ends a request early and is handed up, so a user's stop usually stays
 * distinct from a failure.
 */
#include "net/httpsrequest.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <vector>
#include <cstdio>
#include <cstring>

#include "net/httpurl.h"
#include "net/sslsocket.h"

namespace {

// Limits in milliseconds: the first for connecting, heads and reads of the bearer-token forms, the
// second for one upload piece of at most kPiece bytes, so a long upload is not bound by a single
// limit.
constexpr unsigned int kRequestTimeoutMs = 20000;
constexpr unsigned int kPieceTimeoutMs = 40000;
constexpr size_t kPiece = 32768;

struct HttpsUrl {
  std::string host;  // without port
  uint16_t port = 443;
  std::string path;  // from '/'
};

// Only "https" (any case) is accepted; host at most 259 bytes, port 1-65535.
bool ParseHttpsUrl(LProcessInterface& pi, const char* url, HttpsUrl& out) {
  // The first "://" must stand right after five characters, so the comparison with "https" covers
  // the whole scheme. A null url takes the same way out as one without a scheme.
  const char* sep = url ? strstr(url, "://") : nullptr;
  if (!sep || sep - url != 5 || strncasecmp(url, "https", 5) != 0) {
    pi.SetError("Only https addresses are accepted.");
    return false;
  }
  const char* p = sep + 3;
  const char* h = p;
  while (*p && *p != '/' && *p != ':' && *p != '?') ++p;
  out.host.assign(h, static_cast<size_t>(p - h));
  if (out.host.empty() || out.host.size() > 259) return false;
  out.port = 443;
  if (*p == ':') {
    ++p;
    uint32_t port = 0;
    const char* d = p;
    while (*p >= '0' && *p <= '9') {
      // The bound is tested after each digit, so the value before a step is at most 65535 and the
      // product cannot overflow 32 bits.
      port = port * 10 + static_cast<uint32_t>(*p++ - '0');
      if (port > 65535) return false;
    }
    // Refuses a colon without digits, port 0, and digits followed by something other than a path
    // or query, as in "h:44x".
    if (p == d || port == 0 || (*p && *p != '/' && *p != '?')) return false;
    out.port = static_cast<uint16_t>(port);
  }
  // An address that ends after the host gets the path "/", and one that goes on with a query gets
  // the slash put before it.
  out.path = *p == '/' ? p : std::string("/") + p;
  // The path goes into the request line as it is, where a space or line break would end it early.
  // The unsigned cast lets bytes from 0x80 up pass.
  for (char c : out.path)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  return true;
}

// Opens the TCP connection and then runs the TLS setup on it; both steps get the full timeoutMs,
// so together they may take twice that. On failure or stop the socket is closed here, and callers
// just return the result.
LProcessResult Connect(LProcessInterface& pi, LSSLSocketTCP& s, const HttpsUrl& u, unsigned int timeoutMs) {
  LProcessResult r = ProcessConnect<char>(pi, s, u.host.c_str(), u.port, timeoutMs, false);
  if (r == kLProcessDone) r = s.ConvertSocketToSSL(pi, timeoutMs);
  if (r != kLProcessDone) s.CloseSocketAndContext();
  return r;
}

// The attribute makes the compiler check the arguments against the format text, which matters
// because callers pass several sizes of integer.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints twice: once without a buffer to learn the length, then into a string of exactly that
// size. The first pass uses up its argument list, so the second needs the copy. A formatting error
// gives an empty string.
std::string Format(const char* format, ...) {
  va_list a;
  va_start(a, format);
  va_list b;
  va_copy(b, a);
  int n = vsnprintf(nullptr, 0, format, a);
  va_end(a);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminator, which falls on the one std::string keeps behind its
  // text.
  if (n > 0) vsnprintf(s.data(), s.size() + 1, format, b);
  va_end(b);
  return s;
}

LProcessResult Send(LProcessInterface& pi, LSSLSocketTCP& s, const std::string& text, unsigned int timeoutMs) {
  return ProcessSend(pi, s, text.data(), text.size(), timeoutMs);
}

// Answers false for a null path, a missing file, and anything but a regular file, such as a
// directory or pipe, whose size would not tell how many bytes can be read.
bool FileSize(const char* path, uint64_t& size) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// The header lines with their CR LF, or an empty text.
bool HeaderBlock(LProcessInterface& pi, const LStringLongTemplate<char>& headers, std::string& out) {
  LStringLongTemplate<char> checked;
  if (!LHTTPCheckHeaderText(headers.GetText(), checked)) {
    pi.SetError("A header text holds a control character.");
    return false;
  }
  // The check drops a closing CR LF, and one is put back here so the block can stand directly
  // before another header line. An empty text must stay empty, since a lone CR LF would end the
  // request's headers.
  out = checked.length ? std::string(checked.GetText()) + "\r\n" : std::string();
  return true;
}

// Sends a file's bytes in pieces; fails when it is shorter or longer than size.
template <class Progress>
LProcessResult SendFile(LProcessInterface& pi, LSSLSocketTCP& s, int fd, uint64_t size, Progress progress) {
  std::string piece(kPiece, '\0');
  uint64_t sent = 0;
  // The size has already been announced to the server, so exactly that many bytes must go out. A
  // size of 70000 is sent as 32768, 32768 and 4464 bytes; a size of 0 goes straight to the test
  // for extra bytes.
  while (sent < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, size - sent));
    size_t got = 0;
    // A read may bring less than asked for, so the piece is filled before it is sent. An
    // interrupted read is repeated, and an end of file here means the file shrank.
    while (got < want) {
      ssize_t n = read(fd, piece.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kLProcessFailed;
      got += static_cast<size_t>(n);
    }
    LProcessResult r = ProcessSend(pi, s, piece.data(), want, kPieceTimeoutMs);
    if (r != kLProcessDone) return r;
    sent += want;
    progress(want, sent);
  }
  char extra;
  if (read(fd, &extra, 1) != 0) return kLProcessFailed;  // grew while being sent
  return kLProcessDone;
}

}  // namespace

// ---- Byte readers and the response reader

LProcessResult LSSLSocketByteReader::ReadSome(LProcessInterface& pi, void* buffer, unsigned long size,
                                              unsigned long& received, unsigned int timeoutMs) {
  return ProcessRecvReady(pi, socket, buffer, size, received, timeoutMs);
}

// Serves bytes from memory under the same contract as the socket. The end of the data answers
// kLProcessFailed, like a closed connection, which lets a body without a length end properly. A
// small nPiece splits lines and chunks across reads.
LProcessResult LMemoryByteReader::ReadSome(LProcessInterface& pi, void* buffer, unsigned long size,
                                           unsigned long& received, unsigned int) {
  received = 0;
  if (pi.IsToStop()) return kLProcessStopped;
  if (nPosition >= nSize) return kLProcessFailed;
  size_t n = std::min({static_cast<size_t>(size), nPiece, nSize - nPosition});
  memcpy(buffer, pData + nPosition, n);
  nPosition += n;
  received = n;
  return kLProcessDone;
}

// Makes sure buf holds at least one unread byte between nPos and nEnd. It reads only when the
// buffer is used up, so body bytes that arrived together with the headers are kept for the body.
LProcessResult LHTTPResponseReader::Fill(LProcessInterface& pi) {
  if (nPos < nEnd) return kLProcessDone;
  unsigned long n = 0;
  LProcessResult r = reader.ReadSome(pi, buf, sizeof buf, n, nTimeoutMs);
  if (r != kLProcessDone) return r;
  nPos = 0;
  nEnd = n;
  // A successful read of no bytes counts as a failure; otherwise the loop in ReadLine could spin
  // without getting further.
  return n ? kLProcessDone : kLProcessFailed;
}

// Collects a line that may span several fills, and takes bytes only up to its line feed. A line
// feed without a CR also ends a line.
LProcessResult LHTTPResponseReader::ReadLine(LProcessInterface& pi, std::string& line, size_t maxLength) {
  line.clear();
  for (;;) {
    LProcessResult r = Fill(pi);
    if (r != kLProcessDone) return r;
    const char* start = buf + nPos;
    const char* nl = static_cast<const char*>(memchr(start, '\n', nEnd - nPos));
    size_t take = nl ? static_cast<size_t>(nl - start) + 1 : nEnd - nPos;
    // The two extra bytes leave room for CR LF. The test comes before the append, so an endless
    // line cannot grow the string past its bound.
    if (line.size() + take > maxLength + 2) return kLProcessFailed;
    line.append(start, nl ? take - 1 : take);
    nPos += take;
    if (nl) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A line ended by a bare line feed can pass the earlier test one character too long: with a
      // maxLength of 10, eleven characters and the line feed make 12 bytes.
      if (line.size() > maxLength) return kLProcessFailed;
      return kLProcessDone;
    }
  }
}

LProcessResult LHTTPResponseReader::ReadHeaders(LProcessInterface& pi) {
  for (;;) {
    std::string line;
    // The room left shrinks with each line, so the limit holds for the block as a whole. The
    // comparison keeps the unsigned subtraction from wrapping.
    size_t room = kMaxHeader > nHeaderBytes ? kMaxHeader - nHeaderBytes : 0;
    LProcessResult r = ReadLine(pi, line, room);
    if (r != kLProcessDone) return r;
    // Two bytes are counted for the line end, so even empty lines use up the limit.
    nHeaderBytes += line.size() + 2;
    if (nHeaderBytes > kMaxHeader) return kLProcessFailed;
    if (line.empty()) return kLProcessDone;
    const char* t = line.c_str();
    if (strncasecmp(t, "Content-Length:", 15) == 0) {
      const char* p = t + 15;
      while (*p == ' ' || *p == '\t') ++p;
      uint64_t v = 0;
      const char* d = p;
      while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
        // Testing after each digit refuses an oversized body before any of it is read, and keeps
        // the value far from overflow.
        if (v > kMaxBody) return kLProcessFailed;
      }
      if (p == d) return kLProcessFailed;
      nContentLength = static_cast<int64_t>(v);
    } else if (strncasecmp(t, "Transfer-Encoding:", 18) == 0) {
      std::string v = line.substr(18);
      for (char& c : v) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // A search, because the value may list several codings, as in "gzip, chunked".
      if (v.find("chunked") != std::string::npos) bChunked = true;
    }
  }
}

LProcessResult LHTTPResponseReader::ReadStatusAndHeaders(LProcessInterface& pi) {
  std::string line;
  LProcessResult r = ReadLine(pi, line, 259);
  if (r != kLProcessDone) return r;
  // The status line counts against the header limit, and this assignment starts the count that
  // ReadHeaders continues.
  nHeaderBytes = line.size() + 2;
  nStatus = LHTTPGetReturnCode(line.c_str());
  if (nStatus == 0) return kLProcessFailed;
  return ReadHeaders(pi);
}

// Delivers at most one stretch of buffered bytes per call, so callers loop until done. The last
// piece may arrive together with done, or done may come alone with got 0, so got must be handled
// before done is looked at.
LProcessResult LHTTPResponseReader::ReadBodyPiece(LProcessInterface& pi, char* buffer, size_t max, size_t& got,
                                                  bool& done) {
  got = 0;
  done = bBodyDone;
  if (done) return kLProcessDone;
  if (bChunked && !bInChunk) {
    std::string line;
    LProcessResult r = ReadLine(pi, line, 259);
    if (r != kLProcessDone) return r;
    uint64_t size = 0;
    size_t i = 0;
    // Reading stops at the first character that is not a hex digit, which skips chunk extensions:
    // "1a;x=1" gives 1 * 16 + 10 = 26.
    for (; i < line.size() && isxdigit(static_cast<unsigned char>(line[i])); ++i) {
      size = size * 16 + static_cast<uint64_t>(isdigit(static_cast<unsigned char>(line[i]))
                                                   ? line[i] - '0'
                                                   : (tolower(static_cast<unsigned char>(line[i])) - 'a' + 10));
      if (size > kMaxBody) return kLProcessFailed;
    }
    if (i == 0) return kLProcessFailed;
    // Chunks are bounded by their sum as well as singly. Both terms are at most kMaxBody here, so
    // the addition cannot wrap.
    if (nBodyBytes + size > kMaxBody) return kLProcessFailed;
    if (size == 0) {
      for (;;) {  // trailer lines up to the empty one
        r = ReadLine(pi, line, kMaxHeader);
        if (r != kLProcessDone) return r;
        // Trailer lines add to the count begun by the headers, with a doubled limit, so a server
        // cannot send them without end.
        nHeaderBytes += line.size() + 2;
        if (nHeaderBytes > 2 * kMaxHeader) return kLProcessFailed;
        if (line.empty()) break;
      }
      bBodyDone = done = true;
      return kLProcessDone;
    }
    nChunkLeft = size;
    bInChunk = true;
  }
  // The bytes that may still be taken: the rest of the chunk, the rest of the given length, or the
  // rest of the overall bound. Chunking goes before a Content-Length when both were sent.
  uint64_t limit = bChunked ? nChunkLeft
                   : nContentLength >= 0 ? static_cast<uint64_t>(nContentLength) - nBodyBytes
                                         : kMaxBody - nBodyBytes;
  // With "Content-Length: 0" the body ends here without a read, which would otherwise wait for
  // bytes that do not come.
  if (limit == 0 && nContentLength >= 0) {
    bBodyDone = done = true;
    return kLProcessDone;
  }
  // The read comes before the test of the bound, because a body of exactly kMaxBody bytes that
  // runs to the close is valid. Only one more byte shows that it is too long.
  LProcessResult r = Fill(pi);
  if (r == kLProcessDone && limit == 0) return kLProcessFailed;  // more than the bound before the close
  // Without a length or chunks, the close is the only end mark, and the reader reports it as
  // kLProcessFailed. A stop is not taken for the end.
  if (r == kLProcessFailed && !bChunked && nContentLength < 0) {
    bBodyDone = done = true;  // to the close
    return kLProcessDone;
  }
  if (r != kLProcessDone) return r;
  size_t n = static_cast<size_t>(std::min<uint64_t>({static_cast<uint64_t>(max), limit, nEnd - nPos}));
  memcpy(buffer, buf + nPos, n);
  nPos += n;
  got = n;
  nBodyBytes += n;
  if (bChunked) {
    nChunkLeft -= n;
    if (nChunkLeft == 0) {
      std::string crlf;
      // The data of a chunk is followed by CR LF. A maxLength of 0 accepts only an empty line, so
      // a chunk longer than its stated size fails here.
      r = ReadLine(pi, crlf, 0);
      if (r != kLProcessDone) return r;
      bInChunk = false;
    }
  } else if (nContentLength >= 0 && nBodyBytes == static_cast<uint64_t>(nContentLength)) {
    bBodyDone = done = true;
  }
  return kLProcessDone;
}

// Adds to what out already holds, so callers empty it first.
LProcessResult LHTTPResponseReader::ReadBody(LProcessInterface& pi, LStringLongTemplate<char>& out) {
  LStringLongTemplateAppender<char> w(out);
  char piece[8192];
  for (;;) {
    size_t got = 0;
    bool done = false;
    LProcessResult r = ReadBodyPiece(pi, piece, sizeof piece, got, done);
    // The piece is added before the result is looked at, since ReadBodyPiece can deliver bytes and
    // fail in the same call. After a failure out therefore holds the part that arrived.
    if (got) w.AddCharacters(piece, static_cast<uint32_t>(got));
    if (r != kLProcessDone || done) {
      w.Terminate();
      return r;
    }
  }
}

// ---- Header texts

bool LHTTPCheckHeaderText(const char* text, LStringLongTemplate<char>& out) {
  // Walks the text line by line, with lineStart at the first character of the current line. "A:
  // 1\r\nB: 2\r\n" comes out as "A: 1\r\nB: 2". Null and a lone CR LF count as no headers, and out
  // is left untouched when the text is refused.
  std::string t = text ? text : "";
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) t.resize(t.size() - 2);
  size_t lineStart = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
      if (i == lineStart) return false;  // an empty line would end the block
      ++i;
      lineStart = i + 1;
      continue;
    }
    // Reached by a CR without its LF and by an LF without its CR, since proper pairs were consumed
    // above. Tabs may stand in header values.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  // Only one closing CR LF was dropped. If the text still ends with one, as "A: 1\r\n\r\n" does,
  // an empty line would follow and end the headers.
  if (!t.empty() && lineStart == t.size()) return false;
  out = t.c_str();
  return true;
}

// ---- Simple forms

template <>
LProcessResult ProcessHTTPGetTemplated<LSSLSocketTCP>(LProcessInterface& pi, LSSLSocketTCP& socket, const char* host,
                                                      const char* path, char* buffer, unsigned long size,
                                                      unsigned int timeoutMs) {
  // One byte is needed for the terminator, which is written on the stop path and at the end alike.
  if (size == 0) return kLProcessFailed;
  buffer[0] = 0;
  // With HTTP/1.0 and no request to keep the connection, the server closes it after the answer,
  // and the loop below relies on that close to find the end.
  LProcessResult r = Send(pi, socket, Format("GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", path, host), timeoutMs);
  if (r != kLProcessDone) return r;
  unsigned long have = 0;
  // Copies the answer as it comes, status line and headers included, and cuts it at size - 1
  // bytes. A closed or failed read ends the loop and still gives kLProcessDone, so the caller has
  // to judge the text itself.
  while (have + 1 < size) {
    unsigned long n = 0;
    r = ProcessRecvReady(pi, socket, buffer + have, size - 1 - have, n, timeoutMs);
    if (r == kLProcessStopped) {
      buffer[have] = 0;
      return kLProcessStopped;
    }
    if (r != kLProcessDone) break;
    have += n;
  }
  buffer[have] = 0;
  return kLProcessDone;
}

LProcessResult ProcessHTTPSGet(LProcessInterface& pi, const char* url, char* buffer, unsigned long size,
                               unsigned int timeoutMs) {
  // Leaves an empty text for the caller when the address or the connection fails.
  if (size) buffer[0] = 0;
  HttpsUrl u;
  if (!ParseHttpsUrl(pi, url, u) || u.path.size() > 1023) return kLProcessFailed;
  LSSLSocketTCP s;
  LProcessResult r = Connect(pi, s, u, 22000);
  if (r != kLProcessDone) return r;
  return ProcessHTTPGetTemplated(pi, s, u.host.c_str(), u.path.c_str(), buffer, size, timeoutMs);
}

// Posts a zero-terminated body, null meaning none, and reads the whole answer into reply.
// kLProcessDone says that the answer was read, whatever its status code; the code is not passed
// on.
LProcessResult ProcessHTTPSPost(LProcessInterface& pi, const char* url, const char* body,
                                LStringLongTemplate<char>& reply, unsigned int timeoutMs, const char* contentType,
                                const char* extraHeaders) {
  reply = "";
  HttpsUrl u;
  if (!ParseHttpsUrl(pi, url, u)) return kLProcessFailed;
  LStringLongTemplate<char> extra(extraHeaders ? extraHeaders : "");
  std::string headers;
  if (!HeaderBlock(pi, extra, headers)) return kLProcessFailed;
  // A line break in the type would start another header line. Unlike extraHeaders, contentType may
  // not be null.
  if (!contentType || strpbrk(contentType, "\r\n")) return kLProcessFailed;
  const size_t bodyLength = body ? strlen(body) : 0;
  // The header block brings its own CR LF, so the last CR LF in the format is the blank line
  // before the body.
  std::string head = Format("POST %s HTTP/1.0\r\nHost: %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s\r\n",
                            u.path.c_str(), u.host.c_str(), contentType, bodyLength, headers.c_str());
  if (head.size() > 2047) return kLProcessFailed;  // too long for the request's header buffer
  LSSLSocketTCP s;
  LProcessResult r = Connect(pi, s, u, timeoutMs);
  if (r != kLProcessDone) return r;
  r = Send(pi, s, head, timeoutMs);
  if (r == kLProcessDone && bodyLength) r = ProcessSend(pi, s, body, bodyLength, timeoutMs);
  if (r != kLProcessDone) return r;
  LSSLSocketByteReader bytes(s);
  LHTTPResponseReader response(bytes, timeoutMs);
  r = response.ReadStatusAndHeaders(pi);
  if (r == kLProcessDone) r = response.ReadBody(pi, reply);
  return r;
}

LProcessResult ProcessHTTPSPostForm(LProcessInterface& pi, const char* url, const char* body,
                                    LStringLongTemplate<char>& reply, unsigned int timeoutMs) {
  return ProcessHTTPSPost(pi, url, body, reply, timeoutMs, "application/x-www-form-urlencoded", nullptr);
}

// ---- Bearer-token forms

namespace {

// The status line's code into response.nStatus (any code, also none).
LProcessResult ReadStatusCode(LProcessInterface& pi, LHTTPResponseReader& response) {
  std::string line;
  LProcessResult r = response.ReadLine(pi, line, 259);
  if (r != kLProcessDone) return r;
  response.nStatus = LHTTPGetReturnCode(line.c_str());
  return kLProcessDone;
}

}  // namespace

// Fetches url with query behind it, reporting progress. Both status and reply are filled before
// the code is judged, so after an error answer such as 404 the caller gets kLProcessFailed along
// with the code and the server's text. A status of 0 means that no code was read.
LProcessResult LOAuthHTTPGet(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& query,
                             const LStringLongTemplate<char>& headers, LStringLongTemplate<char>& reply,
                             int* status) {
  reply = "";
  if (status) *status = 0;
  pi.SetProgressIndeterminateOff();
  pi.SetProgress(0);
  HttpsUrl u;
  std::string block;
  if (!ParseHttpsUrl(pi, url, u) || !HeaderBlock(pi, headers, block)) return kLProcessFailed;
  // The query becomes part of the request line, so it must arrive already encoded; a raw space or
  // control character is refused.
  for (const char* q = query.GetText(); *q; ++q)
    if (static_cast<unsigned char>(*q) <= 0x20 || *q == 0x7F) return kLProcessFailed;
  LSSLSocketTCP s;
  LProcessResult r = Connect(pi, s, u, kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.05);
  r = Send(pi, s,
           Format("GET %s%s%s HTTP/1.0\r\nHost: %s\r\n%s\r\n", u.path.c_str(), query.length ? "?" : "",
                  query.GetText(), u.host.c_str(), block.c_str()),
           kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  LSSLSocketByteReader bytes(s);
  LHTTPResponseReader response(bytes, kRequestTimeoutMs);
  r = ReadStatusCode(pi, response);
  if (r != kLProcessDone) return r;
  if (status) *status = response.nStatus;
  pi.SetProgress(0.1);
  r = response.ReadHeaders(pi);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.15);
  // Without a stated length a large figure stands in, so the progress moves in very small steps.
  const double length = response.nContentLength >= 0 ? static_cast<double>(response.nContentLength) : 104857600.0;
  double progress = 0.15;
  LStringLongTemplateAppender<char> w(reply);
  char piece[8192];
  for (;;) {
    size_t got = 0;
    bool done = false;
    r = response.ReadBodyPiece(pi, piece, sizeof piece, got, done);
    if (got) {
      w.AddCharacters(piece, static_cast<uint32_t>(got));
      // The step estimates the number of pieces from the length: 81930 bytes give 81930 / 8193 + 1
      // = 11 steps of about 0.073. Short reads make more pieces than estimated, hence the cap at
      // 0.95.
      progress = std::min(0.95, progress + 0.8 / (length / 8193 + 1));
      pi.SetProgress(progress);
    }
    if (r != kLProcessDone || done) break;
  }
  w.Terminate();
  if (r != kLProcessDone) return r;
  return response.nStatus >= 200 && response.nStatus <= 299 ? kLProcessDone : kLProcessFailed;
}

// Sends parameters and then a body, from data when it is not null and otherwise from filePath. The
// result follows the status code, and reply may be null when the text is not wanted.
LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                     const LStringLongTemplate<char>& parameters,
                                     const LStringLongTemplate<char>& headers, const char* filePath,
                                     const LStringLongTemplate<char>* data, LStringLongTemplate<char>* reply,
                                     const char* contentType) {
  if (reply) *reply = "";
  pi.SetProgressIndeterminateOff();
  pi.SetProgress(0);
  HttpsUrl u;
  std::string block;
  if (!ParseHttpsUrl(pi, url, u) || !HeaderBlock(pi, headers, block)) return kLProcessFailed;
  // The method opens the request line, so a space or line break in it would change what the server
  // reads.
  if (!method || !*method || strpbrk(method, " \r\n") || (contentType && strpbrk(contentType, "\r\n")))
    return kLProcessFailed;
  uint64_t length = 0;
  int fd = -1;
  if (!data) {
    // The size taken here goes into Content-Length; SendFile later fails if the file no longer
    // matches it.
    if (!FileSize(filePath, length)) return kLProcessFailed;
    fd = open(filePath, O_RDONLY | O_CLOEXEC);
    if (fd == -1) return kLProcessFailed;
  } else {
    length = data->length;
  }
  // Closes the file on each of the returns below. With data from memory fd stays -1 and there is
  // nothing to close.
  struct FileCloser {
    int& fd;
    ~FileCloser() {
      if (fd != -1) close(fd);
    }
  } closer{fd};
  LSSLSocketTCP s;
  LProcessResult r = Connect(pi, s, u, kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.05);
  // The type is sent with POST only; for another method a given contentType is left out.
  std::string typeLine =
      strcmp(method, "POST") == 0 && contentType && *contentType ? Format("Content-Type: %s\r\n", contentType) : "";
  // Everything after the blank line counts: the parameters, their CR LF, the data.
  const uint64_t total = length + (parameters.length ? parameters.length + 2 : 0);
  // With 5 bytes of parameters and 100 of data, the announced length is 100 + 5 + 2 = 107. The
  // parameters go out with the head, the data in the loops below.
  r = Send(pi, s,
           Format("%s %s HTTP/1.0\r\nHost: %s\r\n%s%sContent-Length: %llu\r\n\r\n%s%s", method, u.path.c_str(),
                  u.host.c_str(), block.c_str(), typeLine.c_str(), static_cast<unsigned long long>(total),
                  parameters.GetText(), parameters.length ? "\r\n" : ""),
           kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.1);
  double progress = 0.1;
  // Spreads 0.85 over the pieces: 70000 bytes give 70000 / 32768 + 1 = 3 steps. An exact multiple
  // of kPiece counts one piece too many, so the progress does not pass 0.95.
  const double step = 0.85 / (static_cast<double>(length / kPiece) + 1);
  if (data) {
    for (uint64_t sent = 0; sent < length;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, length - sent));
      r = ProcessSend(pi, s, data->GetText() + sent, n, kPieceTimeoutMs);
      if (r != kLProcessDone) return r;
      sent += n;
      progress += step;
      pi.SetProgress(progress);
    }
  } else {
    r = SendFile(pi, s, fd, length, [&](size_t, uint64_t sent) {
      progress += step;
      pi.SetProgress(progress);
      if (length <= 65536) {
        pi.SetStatus("Uploading File...", 0);
      } else {
        char text[128];
        snprintf(text, sizeof text, "Uploading File... [%llu of %llu KB]",
                 static_cast<unsigned long long>(sent / 1024), static_cast<unsigned long long>(length / 1024));
        pi.SetStatus(text, 0);
      }
    });
    if (r != kLProcessDone) return r;
  }
  LSSLSocketByteReader bytes(s);
  LHTTPResponseReader response(bytes, kRequestTimeoutMs);
  r = ReadStatusCode(pi, response);
  if (r != kLProcessDone) return r;
  // The outcome is settled before the body is read, so an error answer still fills reply. A reply
  // that cannot be read in full overrides even a good status.
  const LProcessResult result = response.nStatus >= 200 && response.nStatus <= 299 ? kLProcessDone : kLProcessFailed;
  if (reply) {
    r = response.ReadHeaders(pi);
    if (r == kLProcessDone) r = response.ReadBody(pi, *reply);
    if (r != kLProcessDone) return r;
  }
  return result;
}

LProcessResult LOAuthHTTPPost(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& parameters,
                              const LStringLongTemplate<char>& headers, const LStringLongTemplate<char>& data,
                              LStringLongTemplate<char>* reply, const char* contentType) {
  return LOAuthHTTPPutPostData(pi, "POST", url, parameters, headers, nullptr, &data, reply, contentType);
}

// The null data pointer is what selects the file.
LProcessResult LOAuthHTTPPostFile(LProcessInterface& pi, const char* url, const LStringLongTemplate<char>& parameters,
                                  const LStringLongTemplate<char>& headers, const char* filePath,
                                  LStringLongTemplate<char>* reply) {
  return LOAuthHTTPPutPostData(pi, "POST", url, parameters, headers, filePath, nullptr, reply,
                               "application/x-www-form-urlencoded");
}

// Builds the text before a part's content and answers the size of the whole part. The size is
// based on out.length, so out must come in empty for the answer to fit one part.
uint64_t LOAuthCreateMultipartParameterHeader(const char* boundary, LStringLongTemplate<char>& out,
                                              const LHTTPPostFormData& part) {
  if (part.nSize) {
    out.tsprintfappend(
        "--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"dummy.dum\" \r\nContent-Type: "
        "text/plain\r\n\r\n",
        boundary, part.szName);
    // The content is not in out; it and its closing CR LF are added to the count only. A header of
    // 150 bytes and 1000 bytes of data give 1152.
    return static_cast<uint64_t>(out.length) + part.nSize + 2;
  }
  if (!part.bFile) {
    // A text field is complete in out, value and closing CR LF included, so its length is the
    // whole size.
    out.tsprintfappend("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n", boundary, part.szName,
                       part.szValue);
    return out.length;
  }
  // The file's base name, quoted safely.
  const char* base = strrchr(part.szValue, '/');
  base = base ? base + 1 : part.szValue;
  std::string name;
  // A quote or backslash gets a backslash before it and control characters become underscores, so
  // the name cannot end its quoted field early: a"b.txt becomes a\"b.txt.
  for (const char* p = base; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') name += '\\';
    name += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  }
  uint64_t size = 0;
  if (!FileSize(part.szValue, size)) return 0;
  out.sprintf("--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\nContent-Type: %s\r\n\r\n",
              boundary, part.szName, name.c_str(), part.szContentType);
  return static_cast<uint64_t>(out.length) + size + 2;
}

// Announces the full size, waits for the server's go-ahead, then sends the parts and the closing
// boundary. The counted sizes and the bytes sent must agree exactly, so the header texts are built
// once and kept.
LProcessResult LOAuthHTTPPostMultipartForm(LProcessInterface& pi, const char* url,
                                           const LStringLongTemplate<char>& headers, const LHTTPPostFormData* parts,
                                           unsigned long count, LStringLongTemplate<char>& reply) {
  reply = "";
  pi.SetProgress(0);
  HttpsUrl u;
  std::string block;
  if (!ParseHttpsUrl(pi, url, u) || !HeaderBlock(pi, headers, block)) return kLProcessFailed;
  // Part headers and sizes first: a missing file fails before anything is sent.
  std::vector<std::string> texts(count);
  std::vector<uint64_t> sizes(count);
  // The closing line counted ahead: two dashes, the 24 characters of kLHTTPBoundary, two dashes
  // and CR LF make 30. A boundary of another length needs another number here.
  uint64_t total = 30;
  for (unsigned long i = 0; i < count; ++i) {
    const LHTTPPostFormData& p = parts[i];
    // The name is placed between quotes in the part header, so quotes are refused along with line
    // breaks.
    if (strpbrk(p.szName, "\r\n\"") || strpbrk(p.szContentType, "\r\n")) return kLProcessFailed;
    LStringLongTemplate<char> text;
    uint64_t size = LOAuthCreateMultipartParameterHeader(kLHTTPBoundary, text, p);
    // For a file part 0 can only mean a file that could not be examined, since a finished part has
    // at least its header text.
    if (!p.nSize && p.bFile && size == 0) return kLProcessFailed;
    texts[i] = text.GetText();
    sizes[i] = size;
    total += size;
  }
  pi.SetStatus("Connecting to Host...", 0);
  LSSLSocketTCP s;
  LProcessResult r = Connect(pi, s, u, kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.05);
  pi.SetStatus("Uploading Data...", 0);
  // The format writes the leading slash itself, so the path is passed from its second character.
  // Expect belongs to HTTP/1.1, which is why this request differs from the others.
  r = Send(pi, s,
           Format("POST /%s HTTP/1.1\r\nHost: %s\r\n%sAccept: */*\r\nContent-Length: %llu\r\nExpect: "
                  "100-continue\r\nContent-Type: multipart/form-data; boundary=%s\r\n\r\n",
                  u.path.c_str() + 1, u.host.c_str(), block.c_str(), static_cast<unsigned long long>(total),
                  kLHTTPBoundary),
           kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetProgress(0.1);
  LSSLSocketByteReader bytes(s);
  {
    // The go-ahead is a response of its own and gets its own reader, so its status and header
    // count do not mix with the final answer. Anything but 100 ends the request before a part is
    // sent.
    LHTTPResponseReader interim(bytes, kRequestTimeoutMs);
    if (interim.ReadStatusAndHeaders(pi) != kLProcessDone || interim.nStatus != 100) return kLProcessFailed;
  }
  const double whole = static_cast<double>(total);
  double progress = 0.1;
  for (unsigned long i = 0; i < count; ++i) {
    const LHTTPPostFormData& p = parts[i];
    // For a text field this is the whole part; the branches below add the content of the other two
    // kinds.
    r = Send(pi, s, texts[i], kRequestTimeoutMs);
    if (r != kLProcessDone) return r;
    if (p.nSize) {
      // The limit grows by a millisecond per byte: 50000 bytes get 60000 ms.
      const unsigned int timeout = 10000 + p.nSize;
      for (uint32_t sent = 0; sent < p.nSize;) {
        uint32_t n = std::min<uint32_t>(kPiece, p.nSize - sent);
        r = ProcessSend(pi, s, p.szValue + sent, n, timeout);
        if (r != kLProcessDone) return r;
        sent += n;
        pi.SetProgress((whole - static_cast<double>(p.nSize - sent)) / whole);
      }
      r = ProcessSendString(pi, s, "\r\n", kRequestTimeoutMs);
    } else if (p.bFile) {
      int fd = open(p.szValue, O_RDONLY | O_CLOEXEC);
      if (fd == -1) return kLProcessFailed;
      // Takes the file size back out of the counted part: 1152 - 150 - 2 = 1000. Asking the file
      // again could give a size that no longer fits the announced total.
      const uint64_t size = sizes[i] - texts[i].size() - 2;
      r = SendFile(pi, s, fd, size, [&](size_t piece, uint64_t) {
        progress += static_cast<double>(piece) / whole;
        pi.SetProgress(progress);
      });
      // Closed before the result is looked at, so a failed or stopped upload releases the file
      // too.
      close(fd);
      if (r == kLProcessDone) r = ProcessSendString(pi, s, "\r\n", kRequestTimeoutMs);
    }
    if (r != kLProcessDone) return r;
  }
  r = Send(pi, s, Format("--%s--\r\n", kLHTTPBoundary), kRequestTimeoutMs);
  if (r != kLProcessDone) return r;
  pi.SetStatus("Checking Responses...", 0);
  LHTTPResponseReader response(bytes, kRequestTimeoutMs);
  r = ReadStatusCode(pi, response);
  if (r != kLProcessDone) return r;
  // An error answer returns before its body is read, so reply stays empty here, unlike in the
  // bearer-token forms above.
  if (response.nStatus < 200 || response.nStatus > 299) return kLProcessFailed;
  r = response.ReadHeaders(pi);
  if (r == kLProcessDone) r = response.ReadBody(pi, reply);
  return r;
}
