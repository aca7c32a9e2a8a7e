#pragma once
// One-shot HTTPS requests of the sharing-service clients: each opens its own
// verified TLS connection, sends one request, reads the reply and closes.
// Only https URLs are accepted (requests carry tokens); header texts are
// checked, sizes are 64-bit, and replies are read by their exact size with
// bounded headers and bodies.
#include <cstdint>
#include <string>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"

class LSSLSocketTCP;

// Anything bytes are read from: the TLS socket, or memory.
class LByteReader {
 public:
  virtual ~LByteReader() = default;
  // Like ProcessRecvReady: 0 with received > 0, 1 stopped, 2 closed / failed.
  [[nodiscard]] virtual LProcessResult ReadSome(LProcessInterface& pi, void* buffer, unsigned long size,
                                                unsigned long& received, unsigned int timeoutMs) = 0;
};

class LSSLSocketByteReader : public LByteReader {
 public:
  LSSLSocketTCP& socket;
  explicit LSSLSocketByteReader(LSSLSocketTCP& s) : socket(s) {}
  [[nodiscard]] LProcessResult ReadSome(LProcessInterface& pi, void* buffer, unsigned long size,
                                        unsigned long& received, unsigned int timeoutMs) override;
};

class LMemoryByteReader : public LByteReader {
 public:
  const uint8_t* pData;
  size_t nSize;
  size_t nPosition = 0;
  size_t nPiece;  // at most this many bytes per read
  LMemoryByteReader(const void* data, size_t size, size_t piece = 4096)
      : pData(static_cast<const uint8_t*>(data)), nSize(size), nPiece(piece ? piece : 1) {}
  [[nodiscard]] LProcessResult ReadSome(LProcessInterface& pi, void* buffer, unsigned long size,
                                        unsigned long& received, unsigned int timeoutMs) override;
};

// Reads one HTTP response: status line, header block (at most 16 KiB), body
// by Content-Length, by chunks, or else to the close (at most 16 MiB).
class LHTTPResponseReader {
 public:
  static constexpr size_t kMaxHeader = 16 * 1024;
  static constexpr uint64_t kMaxBody = 16 * 1024 * 1024;

  int nStatus = 0;
  int64_t nContentLength = -1;  // -1 when not given
  bool bChunked = false;

  LHTTPResponseReader(LByteReader& r, unsigned int timeoutMs) : reader(r), nTimeoutMs(timeoutMs) {}

  // A line without its CR LF; 2 when longer than maxLength or nothing came.
  [[nodiscard]] LProcessResult ReadLine(LProcessInterface& pi, std::string& line, size_t maxLength);
  // Status line (code into nStatus; 2 without "HTTP/1.") and headers.
  [[nodiscard]] LProcessResult ReadStatusAndHeaders(LProcessInterface& pi);
  // Header lines up to the empty one, noting length and chunking.
  [[nodiscard]] LProcessResult ReadHeaders(LProcessInterface& pi);
  // The next piece of the body (at most max bytes); done at its end.
  [[nodiscard]] LProcessResult ReadBodyPiece(LProcessInterface& pi, char* buffer, size_t max, size_t& got, bool& done);
  // The whole body appended to out.
  [[nodiscard]] LProcessResult ReadBody(LProcessInterface& pi, LStringLongTemplate<char>& out);

 private:
  LByteReader& reader;
  unsigned int nTimeoutMs;
  char buf[8192];
  size_t nPos = 0, nEnd = 0;
  size_t nHeaderBytes = 0;
  uint64_t nBodyBytes = 0;
  uint64_t nChunkLeft = 0;
  bool bInChunk = false, bBodyDone = false;

  [[nodiscard]] LProcessResult Fill(LProcessInterface& pi);
};

// One part of a multipart form: data in memory when nSize is not 0 (szValue
// points at it), else a file (szValue its path) when bFile, else a text field.
struct LHTTPPostFormData {
  const char* szName = "";
  const char* szValue = "";
  uint32_t nSize = 0;
  const char* szContentType = "";
  bool bFile = false;
};

constexpr const char* kLHTTPBoundary = "qoruploadformdataviahttp";

[[nodiscard]] LProcessResult ProcessHTTPSGet(LProcessInterface& pi, const char* url, char* buffer, unsigned long size,
                                             unsigned int timeoutMs);
template <class S>
[[nodiscard]] LProcessResult ProcessHTTPGetTemplated(LProcessInterface& pi, S& socket, const char* host,
                                                     const char* path, char* buffer, unsigned long size,
                                                     unsigned int timeoutMs);
template <>
[[nodiscard]] LProcessResult ProcessHTTPGetTemplated<LSSLSocketTCP>(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                                    const char* host, const char* path, char* buffer,
                                                                    unsigned long size, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessHTTPSPost(LProcessInterface& pi, const char* url, const char* body,
                                              LStringLongTemplate<char>& reply, unsigned int timeoutMs,
                                              const char* contentType, const char* extraHeaders);
[[nodiscard]] LProcessResult ProcessHTTPSPostForm(LProcessInterface& pi, const char* url, const char* body,
                                                  LStringLongTemplate<char>& reply, unsigned int timeoutMs);

[[nodiscard]] LProcessResult LOAuthHTTPGet(LProcessInterface& pi, const char* url,
                                           const LStringLongTemplate<char>& query,
                                           const LStringLongTemplate<char>& headers, LStringLongTemplate<char>& reply,
                                           int* status);
[[nodiscard]] LProcessResult LOAuthHTTPPutPostData(LProcessInterface& pi, const char* method, const char* url,
                                                   const LStringLongTemplate<char>& parameters,
                                                   const LStringLongTemplate<char>& headers, const char* filePath,
                                                   const LStringLongTemplate<char>* data,
                                                   LStringLongTemplate<char>* reply, const char* contentType);
[[nodiscard]] LProcessResult LOAuthHTTPPost(LProcessInterface& pi, const char* url,
                                            const LStringLongTemplate<char>& parameters,
                                            const LStringLongTemplate<char>& headers,
                                            const LStringLongTemplate<char>& data, LStringLongTemplate<char>* reply,
                                            const char* contentType);
[[nodiscard]] LProcessResult LOAuthHTTPPostFile(LProcessInterface& pi, const char* url,
                                                const LStringLongTemplate<char>& parameters,
                                                const LStringLongTemplate<char>& headers, const char* filePath,
                                                LStringLongTemplate<char>* reply);
[[nodiscard]] LProcessResult LOAuthHTTPPostMultipartForm(LProcessInterface& pi, const char* url,
                                                         const LStringLongTemplate<char>& headers,
                                                         const LHTTPPostFormData* parts, unsigned long count,
                                                         LStringLongTemplate<char>& reply);
// Appends the part's header text; answers the bytes the whole part takes
// (0 for a file that cannot be read).
uint64_t LOAuthCreateMultipartParameterHeader(const char* boundary, LStringLongTemplate<char>& out,
                                              const LHTTPPostFormData& part);

// A header text checked for sending: a trailing CR LF dropped; lines
// separated by CR LF; other CR, LF or control bytes refused (false).
bool LHTTPCheckHeaderText(const char* text, LStringLongTemplate<char>& out);
