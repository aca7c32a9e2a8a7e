#pragma once
#include <atomic>
#include <cstdint>

// Command bookkeeping read by the crash and hang reports: the command being
// run now (0 when none; the main-window frame also writes its phase markers
// into it) and the last command that ran at top level. Atomic, so a report
// taken on another thread or in a signal handler reads a whole value.
extern std::atomic<uint32_t> gwDebugCurrentCommand;
extern std::atomic<uint32_t> gwDebugLastCommand;
