#pragma once
// The TLS client socket: the TCP connect of ipsocket.h, then a handshake
// that always verifies the server (system roots plus the PEM file of the
// setting "Network"/"CAFile", TLS 1.2 at least, the connected host's name or
// address). Operations wait in 200 ms slices like the plain ones and answer
// 0 done, 1 stopped, 2 failed / timed out.
#include <cstdint>

#include "base/gen/process.h"
#include "base/gen/stringlong.h"
#include "net/ipsocket.h"

struct ssl_st;
struct ssl_ctx_st;

class LSSLSocketTCP {
 public:
  ssl_st* pSSL = nullptr;
  ssl_ctx_st* pContext = nullptr;
  LIPSocketTCP socket;
  char szHost[260] = {};  // without port, for the certificate check
  bool bEstablished = false;

  LSSLSocketTCP() = default;
  ~LSSLSocketTCP() { CloseSocketAndContext(); }
  LSSLSocketTCP(const LSSLSocketTCP&) = delete;
  LSSLSocketTCP& operator=(const LSSLSocketTCP&) = delete;

  // Handshake and verification; on anything but 0 the socket is closed.
  [[nodiscard]] LProcessResult ConvertSocketToSSL(LProcessInterface& pi, unsigned int timeoutMs);
  bool ConvertSocketToSSL();
  void CloseSocket();
  void CloseSocketAndContext();
  unsigned long GetBytesReady();
  bool IsOpen() const { return socket.fd != -1; }
};

[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, LIPAddressWithPort& address,
                                            unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket,
                                            const LIPAddressMultiHomedWithPort& host, unsigned int timeoutMs);
template <class C>
[[nodiscard]] LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const C* host, uint16_t port,
                                            unsigned int timeoutMs, bool unused);
template <>
[[nodiscard]] LProcessResult ProcessConnect<char>(LProcessInterface& pi, LSSLSocketTCP& socket, const char* host,
                                                  uint16_t port, unsigned int timeoutMs, bool unused);
// Port 443 unless the host text names one; connect, then the handshake
// within the same time-out.
[[nodiscard]] LProcessResult ProcessHTTPSConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* host,
                                                 unsigned int timeoutMs);

// The time-out counts idle slices, as the plain send does.
[[nodiscard]] LProcessResult ProcessSend(LProcessInterface& pi, LSSLSocketTCP& socket, const void* data,
                                         unsigned long size, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessSendString(LProcessInterface& pi, LSSLSocketTCP& socket, const char* text,
                                               unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LSSLSocketTCP& socket,
                                                       unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessRecvReady(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer,
                                              unsigned long size, unsigned long& received, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessRecvBytes(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer,
                                              unsigned long size, unsigned long& received, unsigned int timeoutMs);
// True only when stopped: a close or a time-out just ends the data.
bool ProcessRecvAll(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer, unsigned long size,
                    unsigned long& received, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer,
                                                    unsigned long size, unsigned long& received, const char* stopSet,
                                                    unsigned int timeoutMs);

[[nodiscard]] LProcessResult ProcessRecvLine(LProcessInterface& pi, LSSLSocketTCP& socket,
                                             LStringLongTemplate<char>& line, unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessRecvLine(LProcessInterface& pi, LSSLSocketTCP& socket, char* line,
                                             unsigned int timeoutMs);
[[nodiscard]] LProcessResult ProcessDisconnect(LProcessInterface& pi, LSSLSocketTCP& socket, unsigned int timeoutMs);
