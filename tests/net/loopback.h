#pragma once
// A TCP server on 127.0.0.1 for the network tests: each connection is served
// by the test's handler on a thread of its own; the handler's socket helpers
// end at the server's stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/gen/process.h"

namespace tavio_test {

class LoopbackServer {
 public:
  using Handler = std::function<void(LoopbackServer&, int fd)>;

  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::mutex mutex;
  std::vector<std::string> requests;  // under mutex

  explicit LoopbackServer(Handler h, int backlog = 16) : handler(std::move(h)) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    listen(listener, backlog);
    if (handler) acceptor = std::thread([this] { Accept(); });
  }
  ~LoopbackServer() { Stop(); }

  void Stop() {
    stop = true;
    if (acceptor.joinable()) acceptor.join();
    for (auto& t : workers) t.join();
    workers.clear();
    if (listener != -1) close(listener);
    listener = -1;
  }

  uint16_t Port() const { return port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Url(const std::string& path) const { return "http://" + Address() + path; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(mutex);
    return requests;
  }

  // Reads the request's header block (up to an empty line); false at stop or close.
  bool ReadRequest(int fd, std::string& request) {
    request.clear();
    char c;
    while (request.size() < 65536) {
      if (!WaitReadable(fd)) return false;
      if (recv(fd, &c, 1, 0) != 1) return false;
      request += c;
      if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) {
        std::lock_guard<std::mutex> g(mutex);
        requests.push_back(request);
        return true;
      }
    }
    return false;
  }
  // Sends all bytes; false at stop or when the peer went away.
  bool Send(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
      pollfd q{fd, POLLOUT, 0};
      if (stop) return false;
      if (poll(&q, 1, 50) <= 0) continue;
      ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Send(int fd, const std::string& s) { return Send(fd, s.data(), s.size()); }
  // Waits ms or until the stop; false at the stop.
  bool Pause(int ms) {
    for (int t = 0; t < ms; t += 10) {
      if (stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stop;
  }

 private:
  Handler handler;
  int listener = -1;
  uint16_t port = 0;
  std::thread acceptor;
  std::vector<std::thread> workers;

  bool WaitReadable(int fd) {
    for (;;) {
      if (stop) return false;
      pollfd q{fd, POLLIN, 0};
      int r = poll(&q, 1, 50);
      if (r > 0) return true;
      if (r < 0) return false;
    }
  }
  void Accept() {
    while (!stop) {
      pollfd q{listener, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd == -1) continue;
      ++connections;
      workers.emplace_back([this, fd] {
        handler(*this, fd);
        close(fd);
      });
    }
  }
};

// Stops once IsToStop has been asked stopAfter times (never when negative);
// its waits end at that stop too.
class StoppingProcess : public LProcessInterfaceVoid {
 public:
  std::atomic<int> stopAfter{-1};
  std::atomic<int> asked{0};
  std::string error;
  std::vector<double> progress;

  bool IsToStop() override { return stopAfter >= 0 && asked++ >= stopAfter; }
  void SetError(const char* text) override { error = text; }
  void SetProgress(double f) override { progress.push_back(f); }
};

}  // namespace tavio_test
