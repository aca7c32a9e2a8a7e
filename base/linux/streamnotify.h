#pragma once
// A shared write file that tells a handler on the main thread how far it has
// grown: notification 500 with the 64-bit byte total, at most once per MiB.
#include "base/gen/stream.h"
#include "base/linux/mainthread.h"

enum : uint32_t { kLStreamNotifyBytesWritten = 500 };

class LOutputStreamFileNotifyBase : public LOutputStreamFileBase<LSharedWriteFile>,
                                    public LQueuedNotifyDataSender {
 public:
  uint64_t uBytesWritten = 0;
  uint64_t uBytesAtLastNotify = 0;

  uint32_t WriteBase(const void* data, uint32_t n);
};

class LOutputStreamFileNotify : public LOutputStream<LOutputStreamFileNotifyBase> {
 public:
  LQueuedNotifyDataHandler* pNotifyHandler;

  explicit LOutputStreamFileNotify(LQueuedNotifyDataHandler* handler) : pNotifyHandler(handler) {
    if (handler) pQueuedNotifyDataHandler = handler;
  }
  // Nothing is posted once the stream is on its way out.
  ~LOutputStreamFileNotify() override {
    if (pNotifyHandler) pQueuedNotifyDataHandler = nullptr;
  }
};
