/*
 * Counts the bytes that reach the file and posts the running total to the handler.
 */
#include "base/linux/streamnotify.h"

uint32_t LOutputStreamFileNotifyBase::WriteBase(const void* data, uint32_t n) {
  uint32_t written = _Write(data, n);
  uBytesWritten += written;
  // Measured from the last notice: after one at 1500000 bytes the next comes at 2548576 or later.
  if (pQueuedNotifyDataHandler && uBytesWritten >= uBytesAtLastNotify + 1048576) {
    uBytesAtLastNotify = uBytesWritten;
    uint64_t total = uBytesWritten;
    pQueuedNotifyDataHandler->PostNotifyFromSender(kLStreamNotifyBytesWritten, &total, sizeof total);
  }
  return written;
}
