/*
 * Formats error texts for a progress interface and implements the waits of the variant that never
 * stops, turning each outcome into a result code.
 */
#include "base/gen/process.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "base/gen/thread.h"

void LProcessInterface::SetErrorF(char const* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // After a formatting error the buffer's content cannot be relied on, so SetError gets an empty
  // text.
  if (n < 0) {
    text[0] = 0;
  } else if (n >= static_cast<int>(sizeof text)) {
    // The formatter cut at a byte count; drop a character it split.
    uint32_t len = sizeof text - 1;
    uint32_t lead = len;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
      const uint32_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      // A three-byte character starting at 8189 has only two bytes before the end at 8191; 8189 +
      // 3 is past it, so the text ends at 8189.
      if (lead - 1 + need > len) text[lead - 1] = 0;
    }
  }
  SetError(text);
}

LProcessResult LProcessInterfaceVoid::ProcessWait(unsigned int ms) {
  Sleep(ms);
  return 0;
}

LProcessResult LProcessInterfaceVoid::ProcessWaitSignal(LSignalObjectRef signal, unsigned int ms) {
  return signal.WaitSignal(ms) ? 0 : 2;
}

LProcessResult LProcessInterfaceVoid::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned int ms) {
  return group.Select(ms) ? 0 : 2;
}
