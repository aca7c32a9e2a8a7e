#pragma once
// Diagnostics for developers, never shown to the user: one line per event in
// the system log (the journal on Linux) under the program's name. Nothing is
// written to the terminal.
#include <cstdarg>

enum LDebugLogLevel : int { LDEBUGLOG_ERROR = 0, LDEBUGLOG_WARNING = 1 };

// printf-style; the line is cut at 1023 bytes, a trailing newline dropped.
void LDebugLog(LDebugLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LDebugLogV(LDebugLogLevel level, const char* format, va_list args);

// Test seam: every line goes to f instead of the system log (null restores
// it); returns the one before.
typedef void (*LDebugLogFunction)(LDebugLogLevel level, const char* line);
LDebugLogFunction LDebugLogSetFunctionForTesting(LDebugLogFunction f);
