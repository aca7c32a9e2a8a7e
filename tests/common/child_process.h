#pragma once
// Runs a program with posix_spawn and waits for it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tavio_test {

struct ChildResult {
  bool exited = false;  // ended by exit, not by a signal
  int code = -1;        // exit status, or the signal number
};

// extraEnv: "NAME=value" entries put in front of the inherited environment;
// dropEnv: names of inherited variables left out; errText: gets the child's
// standard error instead of this process's.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& extraEnv = {},
                            const std::vector<std::string>& dropEnv = {}, std::string* errText = nullptr) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    bool drop = false;
    for (const std::string& name : dropEnv)
      drop = drop || (strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
    if (!drop) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  ChildResult r;
  int errPipe[2] = {-1, -1};
  if (errText && pipe2(errPipe, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (errText) posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (errText) {
    close(errPipe[1]);
    errText->clear();
    char buf[4096];
    ssize_t n;
    while (spawned == 0 && ((n = read(errPipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) errText->append(buf, static_cast<size_t>(n));
    close(errPipe[0]);
  }
  if (spawned != 0) return r;
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
  }
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  return r;
}

}  // namespace tavio_test
