#include "net/sslsocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/gen/settings.h"
#include "base/gen/utf8cut.h"
#include "net/openssl/sslbinding.h"

namespace {

constexpr unsigned int kSliceMs = 200;

// Waits in slices for what the last TLS call wanted: 0 ready, 1 stopped,
// 2 failed or the time-out used up (it shrinks by each idle slice).
LProcessResult WaitFor(LProcessInterface& pi, int fd, bool forWrite, unsigned int& timeoutMs) {
  for (;;) {
    if (pi.IsToStop()) return kLProcessStopped;
    if (fd == -1) return kLProcessFailed;
    struct pollfd p = {fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    int r = poll(&p, 1, static_cast<int>(kSliceMs));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return kLProcessFailed;
    if (r > 0) return kLProcessDone;
    if (pi.IsToStop()) return kLProcessStopped;
    if (timeoutMs <= kSliceMs) return kLProcessFailed;
    timeoutMs -= kSliceMs;
  }
}

// After a TLS call that gave ret <= 0: 0 to try again, else the result.
LProcessResult AfterCall(LProcessInterface& pi, LSSLSocketTCP& s, int ret, unsigned int& timeoutMs) {
  int e = LSSLForward::SSL_get_error(s.pSSL, ret);
  if (e == kSSLErrorWantRead || e == kSSLErrorWantWrite)
    return WaitFor(pi, s.socket.fd, e == kSSLErrorWantWrite, timeoutMs);
  return kLProcessFailed;
}

int ClampToInt(unsigned long n) { return n > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// One SSL_read (or SSL_peek), waiting through the want-read/want-write
// answers; on 0, n > 0 bytes came.
LProcessResult ReadOrPeek(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer, unsigned long size, bool peek,
                          int& n, unsigned int& timeoutMs) {
  for (;;) {
    if (pi.IsToStop()) return kLProcessStopped;
    if (!socket.pSSL || socket.socket.fd == -1) return kLProcessFailed;
    LSSLForward::ERR_clear_error();
    n = peek ? LSSLForward::SSL_peek(socket.pSSL, buffer, ClampToInt(size))
             : LSSLForward::SSL_read(socket.pSSL, buffer, ClampToInt(size));
    if (n > 0) return kLProcessDone;
    LProcessResult r = AfterCall(pi, socket, n, timeoutMs);
    if (r != kLProcessDone) return r;
  }
}

}  // namespace

LProcessResult LSSLSocketTCP::ConvertSocketToSSL(LProcessInterface& pi, unsigned int timeoutMs) {
  if (socket.fd == -1) return kLProcessFailed;
  if (!LSslInit()) {
    CloseSocketAndContext();
    return kLProcessFailed;
  }
  if (pSSL) LSSLForward::SSL_free(pSSL);
  pSSL = nullptr;
  bEstablished = false;
  LSSLForward::SSL_CTX_free(pContext);
  pContext = LSSLForward::SSL_CTX_new(LSSLForward::TLS_client_method());
  LStringLongTemplate<char> caFile;
  _LUserSettingGetString("Network", "CAFile", "", caFile);
  if (!LSSLForward::SetUpVerifyingContext(pContext, caFile.GetText())) {
    CloseSocketAndContext();
    return kLProcessFailed;
  }
  pSSL = LSSLForward::SSL_new(pContext);
  if (!pSSL || !LSSLForward::AttachSocket(pSSL, socket.fd) || !LSSLForward::SetExpectedHost(pSSL, szHost)) {
    CloseSocketAndContext();
    return kLProcessFailed;
  }
  LSSLForward::SSL_set_connect_state(pSSL);
  for (;;) {
    LSSLForward::ERR_clear_error();
    int ret = LSSLForward::SSL_connect(pSSL);
    if (ret == 1) {
      if (LSSLForward::SSL_get_verify_result(pSSL) != 0) break;
      bEstablished = true;
      return kLProcessDone;
    }
    LProcessResult r = AfterCall(pi, *this, ret, timeoutMs);
    if (r == kLProcessDone) continue;
    CloseSocketAndContext();
    return r;
  }
  CloseSocketAndContext();
  return kLProcessFailed;
}

bool LSSLSocketTCP::ConvertSocketToSSL() {
  LProcessInterfaceVoid never;
  return ConvertSocketToSSL(never, 20000) == kLProcessDone;
}

void LSSLSocketTCP::CloseSocket() {
  if (pSSL) {
    if (bEstablished && socket.fd != -1 && LSSLForward::SSL_shutdown(pSSL) == 0) LSSLForward::SSL_shutdown(pSSL);
    LSSLForward::SSL_free(pSSL);
    pSSL = nullptr;
  }
  bEstablished = false;
  socket.Close();
}

void LSSLSocketTCP::CloseSocketAndContext() {
  CloseSocket();
  LSSLForward::SSL_CTX_free(pContext);
  pContext = nullptr;
}

unsigned long LSSLSocketTCP::GetBytesReady() {
  if (pSSL) {
    int n = LSSLForward::SSL_pending(pSSL);
    if (n > 0) return static_cast<unsigned long>(n);
  }
  int n = 0;
  if (socket.fd == -1 || ioctl(socket.fd, FIONREAD, &n) != 0 || n < 0) return 0;
  return static_cast<unsigned long>(n);
}

LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, LIPAddressWithPort& address,
                              unsigned int timeoutMs) {
  socket.CloseSocketAndContext();
  struct in_addr a;
  a.s_addr = address.address.uAddress;
  if (!inet_ntop(AF_INET, &a, socket.szHost, sizeof socket.szHost)) socket.szHost[0] = 0;
  return ProcessConnect(pi, socket.socket, address, timeoutMs);
}

LProcessResult ProcessConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const LIPAddressMultiHomedWithPort& host,
                              unsigned int timeoutMs) {
  socket.CloseSocketAndContext();
  socket.szHost[0] = 0;
  if (host.hosts.nCount > 0) {
    struct in_addr a;
    a.s_addr = host.hosts.addresses[0].uAddress;
    if (!inet_ntop(AF_INET, &a, socket.szHost, sizeof socket.szHost)) socket.szHost[0] = 0;
  }
  return ProcessConnect(pi, socket.socket, host, timeoutMs);
}

template <>
LProcessResult ProcessConnect<char>(LProcessInterface& pi, LSSLSocketTCP& socket, const char* host, uint16_t port,
                                    unsigned int timeoutMs, bool) {
  socket.CloseSocketAndContext();
  char name[260];
  SplitPortFromAddr(host, name, port);
  LStringCopyCut(socket.szHost, name, sizeof socket.szHost);
  return ProcessConnect<char>(pi, socket.socket, host, port, timeoutMs);
}

LProcessResult ProcessHTTPSConnect(LProcessInterface& pi, LSSLSocketTCP& socket, const char* host,
                                   unsigned int timeoutMs) {
  LProcessResult r = ProcessConnect<char>(pi, socket, host, 443, timeoutMs, false);
  if (r != kLProcessDone) {
    socket.CloseSocketAndContext();
    return r;
  }
  return socket.ConvertSocketToSSL(pi, timeoutMs);
}

LProcessResult ProcessSend(LProcessInterface& pi, LSSLSocketTCP& socket, const void* data, unsigned long size,
                           unsigned int timeoutMs) {
  const char* p = static_cast<const char*>(data);
  for (;;) {
    if (pi.IsToStop()) return kLProcessStopped;
    if (!socket.pSSL || socket.socket.fd == -1) return kLProcessFailed;
    if (size == 0) return kLProcessDone;
    LSSLForward::ERR_clear_error();
    int n = LSSLForward::SSL_write(socket.pSSL, p, ClampToInt(size));
    if (n > 0) {
      p += n;
      size -= static_cast<unsigned long>(n);
      continue;
    }
    LProcessResult r = AfterCall(pi, socket, n, timeoutMs);
    if (r != kLProcessDone) return r;
  }
}

LProcessResult ProcessSendString(LProcessInterface& pi, LSSLSocketTCP& socket, const char* text,
                                 unsigned int timeoutMs) {
  return ProcessSend(pi, socket, text, strlen(text), timeoutMs);
}

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LSSLSocketTCP& socket, unsigned int timeoutMs) {
  if (pi.IsToStop()) return kLProcessStopped;
  if (!socket.pSSL || socket.socket.fd == -1) return kLProcessFailed;
  if (LSSLForward::SSL_pending(socket.pSSL) > 0) return kLProcessDone;
  return WaitFor(pi, socket.socket.fd, false, timeoutMs);
}

LProcessResult ProcessRecvReady(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer, unsigned long size,
                                unsigned long& received, unsigned int timeoutMs) {
  received = 0;
  if (size == 0) return kLProcessDone;
  int n = 0;
  LProcessResult r = ReadOrPeek(pi, socket, buffer, size, false, n, timeoutMs);
  if (r != kLProcessDone) return r;
  received = static_cast<unsigned long>(n);
  return kLProcessDone;
}

LProcessResult ProcessRecvBytes(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer, unsigned long size,
                                unsigned long& received, unsigned int timeoutMs) {
  return ProcessRecvBytesByReady(pi, socket, buffer, size, received, timeoutMs);
}

bool ProcessRecvAll(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer, unsigned long size,
                    unsigned long& received, unsigned int timeoutMs) {
  return ProcessRecvBytes(pi, socket, buffer, size, received, timeoutMs) == kLProcessStopped;
}

LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LSSLSocketTCP& socket, void* buffer,
                                      unsigned long size, unsigned long& received, const char* stopSet,
                                      unsigned int timeoutMs) {
  received = 0;
  if (size == 0) return kLProcessDone;
  int n = 0;
  LProcessResult r = ReadOrPeek(pi, socket, buffer, size, true, n, timeoutMs);
  if (r != kLProcessDone) return r;
  const char* p = static_cast<const char*>(buffer);
  int take = n;
  for (int i = 0; i < n; ++i) {
    if (p[i] != 0 && strchr(stopSet, p[i])) {
      take = i + 1;
      break;
    }
  }
  if (LSSLForward::SSL_read(socket.pSSL, buffer, take) != take) return kLProcessFailed;
  received = static_cast<unsigned long>(take);
  return kLProcessDone;
}

LProcessResult ProcessRecvLine(LProcessInterface& pi, LSSLSocketTCP& socket, LStringLongTemplate<char>& line,
                               unsigned int timeoutMs) {
  return ProcessRecvLineToString(pi, socket, line, timeoutMs);
}

LProcessResult ProcessRecvLine(LProcessInterface& pi, LSSLSocketTCP& socket, char* line, unsigned int timeoutMs) {
  return ProcessRecvLineToBuffer(pi, socket, line, timeoutMs);
}

LProcessResult ProcessDisconnect(LProcessInterface&, LSSLSocketTCP& socket, unsigned int) {
  if (socket.IsOpen()) socket.CloseSocket();
  return kLProcessDone;
}
