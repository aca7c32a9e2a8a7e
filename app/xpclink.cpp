#include "app/xpclink.h"

#include "base/gen/component.h"
#include "base/gen/file.h"
#include "base/gen/genutils.h"

LMsgLink::LMsgLink(LProcessInterface& process) {
  char path[260];
  if (!LComponentGetPathDownload(process, "msglink", path) || !LFile::TestFileExists(path)) return;
  pImage = LDLLLoadImage(path);
  if (!pImage) return;
  // In this order, up to the first that is missing.
  LDLLLoadFunction(pImage, "XPCClientConnect", &connect) &&
      LDLLLoadFunction(pImage, "XPCClientDisconnect", &disconnect) &&
      LDLLLoadFunction(pImage, "XPCClientSuspend", &suspend) &&
      LDLLLoadFunction(pImage, "XPCClientResume", &resume) &&
      LDLLLoadFunction(pImage, "XPCClientSendMessage", &sendMessage) &&
      LDLLLoadFunction(pImage, "XPCClientAddKey", &addKey);
}

LMsgLink* LXPCGetWrap(LProcessInterface& process) {
  if (!IsOSMacLionOrLater()) return nullptr;
  // Made on the main thread at start-up; it lives for the rest of the process.
  static LMsgLink* pWrap = new LMsgLink(process);
  return pWrap;
}
