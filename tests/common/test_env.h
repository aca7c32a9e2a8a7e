#pragma once
#include <sys/types.h>

#include <string>

namespace tavio_test {
// Folder that HOME and the XDG_* variables point at for the running test.
const std::string& HomeFolder();
// Every thread's stack of a process on stderr (gdb attaches to it).
void PrintStacksOf(pid_t pid);
}
