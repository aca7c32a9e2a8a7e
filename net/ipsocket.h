#pragma once
// The program's TCP client over POSIX sockets: IPv4 addresses and their
// resolution, one non-blocking socket per connection, and blocking send,
// wait and receive operations. Every operation waits in 200 ms slices, asks
// the caller's progress interface whether to stop between slices, and answers
// 0 done, 1 stopped or 2 failed / timed out.
#include <cstddef>
#include <cstdint>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"

// One IPv4 address in network byte order; all ones means none.
struct LIPAddress {
  uint32_t uAddress = 0xFFFFFFFFu;

  LIPAddress() = default;
  explicit LIPAddress(uint32_t networkOrder) : uAddress(networkOrder) {}
  bool IsNone() const { return uAddress == 0xFFFFFFFFu; }
};

// Address and port as the system's IPv4 socket address takes them.
struct LIPAddressWithPort {
  uint16_t uFamily;
  uint16_t uPort;  // network byte order
  LIPAddress address;

  LIPAddressWithPort(LIPAddress const& a, uint16_t hostOrderPort);
};

// Up to four addresses of one host, in the resolver's order.
struct LIPAddressMultiHomed {
  static constexpr uint32_t kMaxAddresses = 4;
  uint32_t nCount = 0;
  LIPAddress addresses[kMaxAddresses];

  // A dotted address gives itself; a name is looked up (IPv4 only). A failed
  // look-up leaves the count 0.
  void Resolve(const char* host);
};

struct LIPAddressMultiHomedWithPort {
  uint16_t uPort = 0;  // host order; 0 when the text's port was not valid
  LIPAddressMultiHomed hosts;

  LIPAddressMultiHomedWithPort() = default;
  LIPAddressMultiHomedWithPort(const char* text, uint16_t defaultPort) { Resolve(text, defaultPort); }
  void Resolve(const char* text, uint16_t defaultPort);
  LIPAddressWithPort GetHost(uint32_t i) const { return LIPAddressWithPort(hosts.addresses[i], uPort); }
};

// A descriptor that is not owned.
class LIPSocketRef {
 public:
  int fd = -1;

  LIPSocketRef() = default;
  explicit LIPSocketRef(int d) : fd(d) {}
  static void SetNonInheritable(int fd);
};

using LIPSocketTCPRef = LIPSocketRef;

// Owns one socket descriptor; -1 when closed.
class LIPSocketTCP {
 public:
  int fd = -1;

  LIPSocketTCP() = default;
  ~LIPSocketTCP() { Close(); }
  LIPSocketTCP(const LIPSocketTCP&) = delete;
  LIPSocketTCP& operator=(const LIPSocketTCP&) = delete;

  void Close();
  bool IsOpen() const { return fd != -1; }
  operator LIPSocketTCPRef() const { return LIPSocketTCPRef(fd); }
};

// Copies text (at most 259 characters) into host (260 bytes); a ':' cuts the
// host there and the decimal number behind it is the port. A port that is
// not a number from 1 to 65535 gives 0, which no connect accepts.
uint16_t SplitPortFromAddr(const char* text, char* host, uint16_t defaultPort);

[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket,
                                            LIPAddressWithPort const& address, unsigned int timeoutMs);
// The addresses in order: the first result other than 2 is returned.
[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket,
                                            LIPAddressMultiHomedWithPort const& host, unsigned int timeoutMs);
// A ":port" in the host text overrides port.
template <class C>
[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket, const C* host, uint16_t port,
                                            unsigned int timeoutMs);
template <>
[[nodiscard]] LProcessResult ProcessConnect<char>(LProcessInterface& pi, LIPSocketTCP& socket, const char* host,
                                                  uint16_t port, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessHTTPConnect(LProcessInterface& pi, LIPSocketTCP& socket, const char* host,
                                                unsigned int timeoutMs);

[[nodiscard]] LProcessResult ProcessSend(LProcessInterface& pi, LIPSocketTCPRef socket, const void* data,
                                         unsigned long size, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessSendString(LProcessInterface& pi, LIPSocketTCPRef socket, const char* text,
                                               unsigned int timeoutMs);

// 0 when readable (data or an orderly close), 1 stopped, 2 closed descriptor or time-out.
[[nodiscard]] LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LIPSocketTCPRef socket,
                                                       unsigned int timeoutMs);
[[nodiscard]] inline LProcessResult ProcessWaitForRecvReady(LProcessInterface& pi, LIPSocketTCPRef socket,
                                                            unsigned int timeoutMs) {
  return ProcessWaitForDataOrClose(pi, socket, timeoutMs);
}

// Waits, then takes what is there (at most size bytes); the peer's close is a failure.
[[nodiscard]] LProcessResult ProcessRecvReady(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer,
                                              unsigned long size, unsigned long& received, unsigned int timeoutMs);
// Exactly size bytes, each wait with the full time-out.
[[nodiscard]] LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer,
                                              unsigned long size, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer,
                                              unsigned long size, unsigned long& received, unsigned int timeoutMs);
// At most size bytes, ending after the first non-zero byte found in stopSet.
[[nodiscard]] LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer,
                                                    unsigned long size, unsigned long& received, const char* stopSet,
                                                    unsigned int timeoutMs);

// Shared by the plain and the TLS socket: S is any socket with
// ProcessRecvReady and ProcessRecvToCharacter overloads.

// Exactly size bytes through ProcessRecvReady, each wait with the full time-out.
template <class S>
[[nodiscard]] LProcessResult ProcessRecvBytesByReady(LProcessInterface& pi, S& socket, void* buffer, unsigned long size,
                                                     unsigned long& received, unsigned int timeoutMs) {
  received = 0;
  char* p = static_cast<char*>(buffer);
  while (received < size) {
    unsigned long n = 0;
    LProcessResult r = ProcessRecvReady(pi, socket, p + received, size - received, n, timeoutMs);
    if (r != kLProcessDone) return r;
    received += n;
  }
  return kLProcessDone;
}

// One line without its CR LF into a writer (LStringLongTemplateWriter grows,
// LFixedLengthStringWriterTemplate drops what does not fit). A line cut by
// the peer's close counts as read.
template <class S, class W>
[[nodiscard]] LProcessResult ProcessRecvLineToWriter(LProcessInterface& pi, S& socket, W& writer,
                                                     unsigned int timeoutMs) {
  bool any = false;
  for (;;) {
    char piece[48];
    unsigned long n = 0;
    LProcessResult r = ProcessRecvToCharacter(pi, socket, piece, sizeof piece, n, "\n", timeoutMs);
    if (r == kLProcessStopped) return kLProcessStopped;
    if (r != kLProcessDone) {
      writer.Terminate();
      return any ? kLProcessDone : r;
    }
    any = true;
    bool end = false;
    if (n > 0 && piece[n - 1] == '\n') {
      end = true;
      --n;
    }
    if (n > 0 && piece[n - 1] == '\r') --n;
    writer.AddCharacters(piece, static_cast<uint32_t>(n));
    if (end) {
      writer.Terminate();
      return kLProcessDone;
    }
  }
}

template <class S>
[[nodiscard]] LProcessResult ProcessRecvLineToString(LProcessInterface& pi, S& socket, LStringLongTemplate<char>& line,
                                                     unsigned int timeoutMs) {
  LStringLongTemplateWriter<char> writer(line);
  return ProcessRecvLineToWriter(pi, socket, writer, timeoutMs);
}

// line: 260 bytes; at most 259 characters kept, the rest of the line consumed.
template <class S>
[[nodiscard]] LProcessResult ProcessRecvLineToBuffer(LProcessInterface& pi, S& socket, char* line,
                                                     unsigned int timeoutMs) {
  line[0] = 0;
  LFixedLengthStringWriterTemplate<char> writer(line, 260);
  LProcessResult r = ProcessRecvLineToWriter(pi, socket, writer, timeoutMs);
  writer.Terminate();
  return r;
}

[[nodiscard]] LProcessResult ProcessRecvLine(LProcessInterface& pi, LIPSocketTCPRef socket,
                                             LStringLongTemplate<char>& line, unsigned int timeoutMs);
// line: 260 bytes; at most 259 characters kept, the rest of the line consumed.
[[nodiscard]] LProcessResult ProcessRecvLine(LProcessInterface& pi, LIPSocketTCPRef socket, char* line,
                                             unsigned int timeoutMs);
