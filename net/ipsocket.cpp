/*
 * Connects, sends and receives over IPv4 TCP with non-blocking sockets, and turns host text into
 * addresses. Host text goes through SplitPortFromAddr and the resolver, then the addresses are
 * tried in turn until one connects or a stop is asked for. Waiting is done in poll slices, and the
 * time-out is reduced by empty slices rather than by the clock, so it bounds idle waiting and not
 * the whole duration. The receive functions wait first and leave it to recv to tell data from a
 * close or an error.
 */
#include "net/ipsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/gen/utf8cut.h"

namespace {

constexpr unsigned int kSliceMs = 200;

// One slice of a poll: 1 ready, 0 time-out, -1 failed.
int PollSlice(int fd, short events, short& revents) {
  struct pollfd p = {fd, events, 0};
  // An interrupted poll starts its slice again in full. Errors and hang-ups are reported without
  // being asked for, so 1 means that something happened, not that the wanted event did.
  for (;;) {
    int r = poll(&p, 1, static_cast<int>(kSliceMs));
    if (r < 0 && errno == EINTR) continue;
    revents = p.revents;
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
}

// After an empty slice: false when the time-out is used up, else it shrinks.
bool TakeSlice(unsigned int& timeoutMs) {
  // Comparing before subtracting keeps the unsigned value from wrapping. A time-out of 1000 allows
  // five empty slices: four bring it down to 200 and the fifth gives false. Since callers wait
  // before they ask, a time-out of 0 still gets one slice.
  if (timeoutMs <= kSliceMs) return false;
  timeoutMs -= kSliceMs;
  return true;
}

}  // namespace

// The port is swapped to network order here and nowhere else; ProcessConnect copies it to the
// system's structure as it is.
LIPAddressWithPort::LIPAddressWithPort(LIPAddress const& a, uint16_t hostOrderPort)
    : uFamily(AF_INET), uPort(htons(hostOrderPort)), address(a) {}

void LIPAddressMultiHomed::Resolve(const char* host) {
  nCount = 0;
  if (!host || !*host) return;
  struct in_addr a;
  if (inet_pton(AF_INET, host, &a) == 1) {
    addresses[nCount++] = LIPAddress(a.s_addr);
    return;
  }
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Without a socket type the resolver may list the same address once for each type, and the
  // repeats would use up the few places.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return;
  for (struct addrinfo* i = list; i && nCount < kMaxAddresses; i = i->ai_next) {
    if (i->ai_family != AF_INET || !i->ai_addr) continue;
    addresses[nCount++] = LIPAddress(reinterpret_cast<struct sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
  }
  freeaddrinfo(list);
}

void LIPAddressMultiHomedWithPort::Resolve(const char* text, uint16_t defaultPort) {
  char host[260];
  uPort = SplitPortFromAddr(text, host, defaultPort);
  hosts.Resolve(host);
}

void LIPSocketRef::SetNonInheritable(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void LIPSocketTCP::Close() {
  if (fd != -1) close(fd);
  fd = -1;
}

uint16_t SplitPortFromAddr(const char* text, char* host, uint16_t defaultPort) {
  LStringCopyCut(host, text ? text : "", 260);
  char* colon = strchr(host, ':');
  if (!colon) return defaultPort;
  *colon = 0;
  const char* p = colon + 1;
  uint32_t port = 0;
  // "cam:" gives 0 and not the default, which applies only when there is no colon at all.
  if (!*p) return 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + static_cast<uint32_t>(*p - '0');
    // Testing after each digit keeps port far from overflow: it enters a step with at most 65535
    // and so reaches at most 655359.
    if (port > 65535) return 0;
  }
  return static_cast<uint16_t>(port);
}

LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket, LIPAddressWithPort const& address,
                              unsigned int timeoutMs) {
  socket.Close();
  if (address.address.IsNone() || address.uPort == 0) return kLProcessFailed;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd == -1) return kLProcessFailed;
  int size = 32768;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // Sends pass MSG_NOSIGNAL: a broken connection raises no SIGPIPE.
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = address.uPort;
  sa.sin_addr.s_addr = address.address.uAddress;
  // From here socket owns the descriptor, so the failure paths below release it with
  // socket.Close().
  socket.fd = fd;
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0) return kLProcessDone;
  if (errno != EINPROGRESS) {
    socket.Close();
    return kLProcessFailed;
  }
  for (;;) {
    short revents = 0;
    int r = PollSlice(fd, POLLOUT, revents);
    if (r < 0) {
      socket.Close();
      return kLProcessFailed;
    }
    if (r > 0) {
      int error = 0;
      socklen_t length = sizeof error;
      // A refused connection ends the poll too, so writability alone proves nothing; the outcome
      // of the attempt is in SO_ERROR.
      if ((revents & POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        return kLProcessDone;
      socket.Close();
      return kLProcessFailed;
    }
    if (pi.IsToStop()) {
      socket.Close();
      return kLProcessStopped;
    }
    if (!TakeSlice(timeoutMs)) {
      socket.Close();
      return kLProcessFailed;
    }
  }
}

LProcessResult ProcessConnect(LProcessInterface& pi, LIPSocketTCP& socket, LIPAddressMultiHomedWithPort const& host,
                              unsigned int timeoutMs) {
  for (uint32_t i = 0; i < host.hosts.nCount && i < LIPAddressMultiHomed::kMaxAddresses; ++i) {
    LProcessResult r = ProcessConnect(pi, socket, host.GetHost(i), timeoutMs);
    // Success and a stop both end the list, while a failure moves on to the next address. Each
    // address gets the full time-out, so four silent ones take four times as long.
    if (r != kLProcessFailed) return r;
  }
  return kLProcessFailed;
}

template <>
LProcessResult ProcessConnect<char>(LProcessInterface& pi, LIPSocketTCP& socket, const char* host, uint16_t port,
                                    unsigned int timeoutMs) {
  LIPAddressMultiHomedWithPort address(host, port);
  return ProcessConnect(pi, socket, address, timeoutMs);
}

LProcessResult ProcessHTTPConnect(LProcessInterface& pi, LIPSocketTCP& socket, const char* host,
                                  unsigned int timeoutMs) {
  return ProcessConnect<char>(pi, socket, host, 80, timeoutMs);
}

// Sends what the socket takes, then waits for room before the next try. timeoutMs is not renewed
// between tries, so the empty slices of the whole transfer are counted together. If the poll wakes
// up because of an error, the next send reports it.
LProcessResult ProcessSend(LProcessInterface& pi, LIPSocketTCPRef socket, const void* data, unsigned long size,
                           unsigned int timeoutMs) {
  const char* p = static_cast<const char*>(data);
  for (;;) {
    if (pi.IsToStop()) return kLProcessStopped;
    if (socket.fd == -1) return kLProcessFailed;
    if (size == 0) return kLProcessDone;
    ssize_t n = send(socket.fd, p, size, MSG_NOSIGNAL);
    if (n >= 0) {
      p += n;
      size -= static_cast<unsigned long>(n);
      if (size == 0) return kLProcessDone;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      return kLProcessFailed;
    }
    for (;;) {
      short revents = 0;
      int r = PollSlice(socket.fd, POLLOUT, revents);
      if (r < 0) return kLProcessFailed;
      if (r > 0) break;
      if (pi.IsToStop()) return kLProcessStopped;
      if (!TakeSlice(timeoutMs)) return kLProcessFailed;
    }
  }
}

LProcessResult ProcessSendString(LProcessInterface& pi, LIPSocketTCPRef socket, const char* text,
                                 unsigned int timeoutMs) {
  return ProcessSend(pi, socket, text, strlen(text), timeoutMs);
}

LProcessResult ProcessWaitForDataOrClose(LProcessInterface& pi, LIPSocketTCPRef socket, unsigned int timeoutMs) {
  for (;;) {
    if (pi.IsToStop()) return kLProcessStopped;
    if (socket.fd == -1) return kLProcessFailed;
    short revents = 0;
    // A failed poll counts as done as well: the recv that callers make next gives the verdict.
    if (PollSlice(socket.fd, POLLIN, revents) != 0) return kLProcessDone;
    if (!TakeSlice(timeoutMs)) return kLProcessFailed;
  }
}

LProcessResult ProcessRecvReady(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer, unsigned long size,
                                unsigned long& received, unsigned int timeoutMs) {
  received = 0;
  // A recv of no bytes would return 0, which is read below as the peer's close.
  if (size == 0) return kLProcessDone;
  for (;;) {
    LProcessResult r = ProcessWaitForDataOrClose(pi, socket, timeoutMs);
    if (r != kLProcessDone) return r;
    ssize_t n = recv(socket.fd, buffer, size, 0);
    if (n > 0) {
      received = static_cast<unsigned long>(n);
      return kLProcessDone;
    }
    // A wake-up without data (another reader took it) waits again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    return kLProcessFailed;
  }
}

LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer, unsigned long size,
                                unsigned long& received, unsigned int timeoutMs) {
  return ProcessRecvBytesByReady(pi, socket, buffer, size, received, timeoutMs);
}

LProcessResult ProcessRecvBytes(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer, unsigned long size,
                                unsigned int timeoutMs) {
  unsigned long received = 0;
  return ProcessRecvBytes(pi, socket, buffer, size, received, timeoutMs);
}

LProcessResult ProcessRecvToCharacter(LProcessInterface& pi, LIPSocketTCPRef socket, void* buffer,
                                      unsigned long size, unsigned long& received, const char* stopSet,
                                      unsigned int timeoutMs) {
  received = 0;
  for (;;) {
    LProcessResult r = ProcessWaitForDataOrClose(pi, socket, timeoutMs);
    if (r != kLProcessDone) return r;
    // The bytes are only peeked at, so that what follows the stop character stays in the socket
    // for the next call: with "ab\ncd" and "\n" as stopSet, three bytes are taken and "cd"
    // remains.
    ssize_t n = recv(socket.fd, buffer, size, MSG_PEEK);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 1) return kLProcessFailed;
    const char* p = static_cast<const char*>(buffer);
    ssize_t take = n;
    for (ssize_t i = 0; i < n; ++i) {
      // strchr also finds the terminator of stopSet, so a zero byte has to be excluded first.
      if (p[i] != 0 && strchr(stopSet, p[i])) {
        take = i + 1;
        break;
      }
    }
    // The peek has shown these bytes to be there; getting fewer means that something else read
    // from the socket in between.
    ssize_t got = recv(socket.fd, buffer, static_cast<size_t>(take), 0);
    if (got != take) return kLProcessFailed;
    received = static_cast<unsigned long>(take);
    return kLProcessDone;
  }
}

LProcessResult ProcessRecvLine(LProcessInterface& pi, LIPSocketTCPRef socket, LStringLongTemplate<char>& line,
                               unsigned int timeoutMs) {
  return ProcessRecvLineToString(pi, socket, line, timeoutMs);
}

LProcessResult ProcessRecvLine(LProcessInterface& pi, LIPSocketTCPRef socket, char* line, unsigned int timeoutMs) {
  return ProcessRecvLineToBuffer(pi, socket, line, timeoutMs);
}
