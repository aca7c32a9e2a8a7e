#pragma once
// The binding of the message library "msglink", through which the program
// speaks to its helper programs. One binding for the process; functions the
// library does not export stay null, and a missing library leaves all six
// null.
#include "base/gen/process.h"

class LXPCClient;
struct LXPCData;
enum LXPCDataType : int;

class LMsgLink {
 public:
  typedef bool XPCClientConnectFunc(LXPCClient*, const char* name, unsigned long number, bool mach);
  typedef void XPCClientDisconnectFunc(LXPCClient*, const char* name, unsigned long number);
  typedef void XPCClientSuspendFunc(LXPCClient*, const char* name, unsigned long number);
  typedef void XPCClientResumeFunc(LXPCClient*, const char* name, unsigned long number);
  typedef void XPCClientSendMessageFunc(LXPCClient*, const char* name, unsigned long number,
                                        const LXPCData* items, unsigned long count, bool withReply);
  typedef void XPCClientAddKeyFunc(LXPCClient*, const char* key, LXPCDataType type);

  XPCClientConnectFunc* connect = nullptr;
  XPCClientDisconnectFunc* disconnect = nullptr;
  XPCClientSuspendFunc* suspend = nullptr;
  XPCClientResumeFunc* resume = nullptr;
  XPCClientSendMessageFunc* sendMessage = nullptr;
  XPCClientAddKeyFunc* addKey = nullptr;
  void* pImage = nullptr;

  explicit LMsgLink(LProcessInterface& process);
  LMsgLink(const LMsgLink&) = delete;
  LMsgLink& operator=(const LMsgLink&) = delete;
};

// The process's binding, made at the first call; null on systems without the
// message service.
LMsgLink* LXPCGetWrap(LProcessInterface& process);
