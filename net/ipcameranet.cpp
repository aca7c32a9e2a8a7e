/*
 * Implements the socket interface that the IP camera code calls, by forwarding to the address and
 * TCP functions, and registers one instance of it. Connections are held outside as plain
 * descriptors, -1 when there is none. Connect therefore moves ownership out of its socket object,
 * and the caller has to end the connection with Close. The remaining calls borrow the descriptor
 * and leave it open.
 */
#include "net/ipcameranet.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/httpurl.h"
#include "net/ipsocket.h"
#include "video/ipcamera.h"

namespace {

class LIPCameraNetSockets : public LIPCameraNet {
 public:
  void SplitHost(const char* url, char* host, char* path, size_t pathSize) override {
    ProcessHTTPSplitHost(url, host, path, pathSize);
  }
  uint16_t SplitPort(const char* text, char* host, uint16_t defaultPort) override {
    return SplitPortFromAddr(text, host, defaultPort);
  }
  LProcessResult Connect(LProcessInterface& pi, int& socket, const char* host, uint16_t port,
                         unsigned int timeoutMs) override {
    LIPSocketTCP s;
    LProcessResult r = ProcessConnect<char>(pi, s, host, port, timeoutMs);
    // The old descriptor is closed only after the new attempt has ended, whatever its result.
    // Clearing s.fd afterwards keeps the destructor of s from closing the descriptor just handed
    // over; after a failure or a stop it is -1 already.
    Close(socket);
    socket = s.fd;
    s.fd = -1;
    return r;
  }
  void Close(int& socket) override {
    if (socket != -1) close(socket);
    socket = -1;
  }
  void SetNoDelay(int socket) override {
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  LProcessResult SendString(LProcessInterface& pi, int socket, const char* text, unsigned int timeoutMs) override {
    return ProcessSendString(pi, LIPSocketTCPRef(socket), text, timeoutMs);
  }
  LProcessResult WaitForRecvReady(LProcessInterface& pi, int socket, unsigned int timeoutMs) override {
    return ProcessWaitForRecvReady(pi, LIPSocketTCPRef(socket), timeoutMs);
  }
  LProcessResult RecvBytes(LProcessInterface& pi, int socket, void* buffer, unsigned long size,
                           unsigned int timeoutMs) override {
    return ProcessRecvBytes(pi, LIPSocketTCPRef(socket), buffer, size, timeoutMs);
  }
  uint32_t BytesWaiting(int socket) override {
    int n = 0;
    if (socket == -1 || ioctl(socket, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<uint32_t>(n);
  }
  uint32_t Receive(int socket, void* buffer, uint32_t size) override {
    if (socket == -1 || size == 0) return 0;
    for (;;) {
      ssize_t n = recv(socket, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      // A close by the peer, an error and an empty non-blocking socket all give 0, so the caller
      // can't tell them apart here.
      return n > 0 ? static_cast<uint32_t>(n) : 0;
    }
  }
};

}  // namespace

void LNetRegisterIPCamera() {
  static LIPCameraNetSockets net;
  LIPCameraNetSet(&net);
}
