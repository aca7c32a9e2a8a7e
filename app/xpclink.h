#pragma once
// The binding of the message library "msglink", through which the program
// speaks to its helper programs. One binding for the process; functions the
// library does not export stay null, and a missing library leaves all six
// null. The program creates its clients; the library fills and drives them.
#include "base/gen/process.h"
#include "helpers/xpcbase.h"

class LXPCClientListable : public LXPCClient {
 public:
  LXPCClientListable* pNext = nullptr;
  LXPCClientListable(LXPCEventNotify* n, int clientId) : LXPCClient(n, clientId) {}
};

// Base of the program's handlers: item lists arrive as flat arrays.
class LXPCClientEventNotify : public LXPCEventNotify {
 public:
  void EvMessageReceived(long connection, long message, const LList<LXPCDataListable>& items) override;
  void EvReplyReceived(long connection, const LList<LXPCDataListable>& items) override;
  virtual void EvMessageReceived(long connection, long message, const LXPCData* items, unsigned long count) = 0;
  virtual void EvReplyReceived(long connection, const LXPCData* items, unsigned long count) = 0;

 protected:
  ~LXPCClientEventNotify() = default;
};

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
  LList<LXPCClientListable> clients;  // newest first; never freed
  int nextClientID = 0;
  void* pImage = nullptr;

  explicit LMsgLink(LProcessInterface& process);
  LMsgLink(const LMsgLink&) = delete;
  LMsgLink& operator=(const LMsgLink&) = delete;

  // A new client with the next id (ids are never given twice); notify is not owned.
  int ClientCreate(LXPCEventNotify* notify);
  LXPCClient* GetClient(int id) const;
  // False without such a client or without the library.
  bool ClientConnect(int id, const char* name, unsigned long number, bool mach) const;
  void ClientDisconnect(int id, const char* name, unsigned long number) const;
  void ClientAddKey(int id, const char* key, LXPCDataType type) const;
  // Sends the list's items as an array in list order.
  void ClientSendMessage(int id, const char* name, unsigned long number, const LList<LXPCDataListable>& items,
                         bool withReply) const;

};

// The process's binding, made at the first call; null on systems without the
// message service.
LMsgLink* LXPCGetWrap(LProcessInterface& process);
