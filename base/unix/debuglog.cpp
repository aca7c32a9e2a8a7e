/*
 * Formats a message into one line of at most 1023 bytes, drops trailing line ends and hands it to
 * the test function if one is set, otherwise to syslog; empty messages vanish.
 */
#include "base/gen/debuglog.h"

#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<LDebugLogFunction> gFunction{nullptr};

}  // namespace

// Returns the previous function so that a test can put it back; null restores syslog.
LDebugLogFunction LDebugLogSetFunctionForTesting(LDebugLogFunction f) { return gFunction.exchange(f); }

void LDebugLogV(LDebugLogLevel level, const char* format, va_list args) {
  char line[1024];
  int n = vsnprintf(line, sizeof line, format, args);
  if (n < 0) return;
  size_t len = strlen(line);
  while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
  if (len == 0) return;
  if (LDebugLogFunction f = gFunction.load()) {
    f(level, line);
    return;
  }
  // LOG_PERROR is never set, so syslog does not echo to standard error.
  syslog(level == LDEBUGLOG_ERROR ? LOG_ERR : LOG_WARNING, "%s", line);
}

void LDebugLog(LDebugLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LDebugLogV(level, format, args);
  va_end(args);
}
