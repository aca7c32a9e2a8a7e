#pragma once
// Finds the processes a test started, by their executable and their HOME,
// so that what a program left running ends with the test that made it.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tavio_test {

// Every other process whose executable's path passes isWanted and whose HOME
// passes isHome.
inline std::vector<pid_t> ProcessesWhere(const std::function<bool(const std::string&)>& isWanted,
                                         const std::function<bool(const std::string&)>& isHome) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    char exe[4096];
    const std::string dir = std::string("/proc/") + e->d_name;
    const ssize_t n = readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0 || !isWanted(std::string(exe, static_cast<size_t>(n)))) continue;
    std::ifstream env(dir + "/environ", std::ios::binary);
    for (std::string var; std::getline(env, var, '\0');)
      if (var.rfind("HOME=", 0) == 0) {
        if (isHome(var.substr(5))) found.push_back(pid);
        break;
      }
  }
  closedir(proc);
  return found;
}

// Every other process whose executable's path passes isWanted and whose
// environment holds HOME=home.
inline std::vector<pid_t> ProcessesOfHome(const std::string& home,
                                          const std::function<bool(const std::string&)>& isWanted) {
  return ProcessesWhere(isWanted, [&home](const std::string& h) { return h == home; });
}

}  // namespace tavio_test
