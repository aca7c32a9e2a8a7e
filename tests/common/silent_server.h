#pragma once
// A sound server that accepts every connection and never says a word:
// PULSE_SERVER points at it while the object lives.
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tavio_test {

class SilentServer {
 public:
  SilentServer() {
    char dir[] = "/tmp/tavio-test-silent-XXXXXX";
    if (!mkdtemp(dir)) return;
    folder = dir;
    socketPath = folder + "/native";
    listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s", socketPath.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) < 0 || listen(listener, 16) < 0)
      return;
    t = std::thread([this] {
      while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
          int c = accept(listener, nullptr, nullptr);
          if (c >= 0) accepted.push_back(c);
        }
      }
    });
    const char* old = getenv("PULSE_SERVER");
    hadServer = old != nullptr;
    if (old) saved = old;
    setenv("PULSE_SERVER", ("unix:" + socketPath).c_str(), 1);
    Current() = this;
  }
  ~SilentServer() {
    Current() = nullptr;
    if (hadServer) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
    stop = true;
    if (t.joinable()) t.join();
    for (int c : accepted) close(c);
    if (listener >= 0) close(listener);
    RemoveFiles();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool Ready() const { return t.joinable(); }
  void RemoveFiles() {
    if (!socketPath.empty()) unlink(socketPath.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
  }
  // The server of the running test, for a run that ends without unwinding.
  static SilentServer*& Current() {
    static SilentServer* current = nullptr;
    return current;
  }

 private:
  std::string folder, socketPath, saved;
  bool hadServer = false;
  int listener = -1;
  std::vector<int> accepted;  // the listening thread's
  std::thread t;
  std::atomic<bool> stop{false};
};

// Runs work on its own thread. A call that has not come back after limitMs
// (far more than any bounded wait inside it) hangs: the run ends there with a
// message, since the hanging thread cannot be taken back.
template <class F>
void ReturnsAtAll(char const* what, unsigned int limitMs, F work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::milliseconds(limitMs)) != std::future_status::ready) {
    fprintf(stderr, "%s waits on a silent sound server without end\n", what);
    fflush(stderr);
    if (SilentServer::Current()) SilentServer::Current()->RemoveFiles();
    _exit(1);
  }
  runner.join();
}

}  // namespace tavio_test
