#pragma once
// The objects of both ends of the message link. The program and the client
// library share these declarations: the program creates its clients, the
// library fills their key and connection lists. Handles are numbers that the
// link never hands out twice.
#include <cstdint>

#include "helpers/xpcdata.h"

class LXPCConnection {
 public:
  LXPCConnection* pNext = nullptr;
  long handle = 0;
  bool suspended = true;  // until its handler is set
  int retainCount = 0;

  explicit LXPCConnection(long h) : handle(h) {}
  LXPCConnection(const LXPCConnection&) = delete;
  LXPCConnection& operator=(const LXPCConnection&) = delete;
  // Resumes a suspended connection, then closes it and lets go of it.
  virtual ~LXPCConnection();

  void Resume();
  void Suspend();
  void Retain();
};

class LXPCConnectionClient : public LXPCConnection {
 public:
  char name[kLXPCKeySize] = {};
  unsigned long number = 0;

  LXPCConnectionClient(long h, const char* serviceName, unsigned long n);
  ~LXPCConnectionClient() override;
};

class LXPCBase {
 public:
  LXPCEventNotify* notify;  // not owned
  LList<LXPCDictionaryKeyListable> keys;

  explicit LXPCBase(LXPCEventNotify* n) : notify(n) {}
  LXPCBase(const LXPCBase&) = delete;
  LXPCBase& operator=(const LXPCBase&) = delete;
  virtual ~LXPCBase();

  // A key read from incoming dictionaries; registered twice, it is read twice.
  void AddKey(const char* key, LXPCDataType type);
  // With reply: the answer or its error comes on the thread that sent.
  // Without: EvMessageSent follows once the message has left.
  void SendMessage(long connection, const LList<LXPCDataListable>& items, bool withReply);
  // Answers a message while its EvMessageReceived runs; EvMessageSent follows.
  void SendReply(long connection, long message, const LList<LXPCDataListable>& items);
  void SetupConnectionHandlerAndResume(LXPCConnection& c);
};

// A client: connections to helpers by service name (any letter case) and number.
class LXPCClient : public LXPCBase {
 public:
  LList<LXPCConnection> connections;  // LXPCConnectionClient items, newest first
  int id;

  LXPCClient(LXPCEventNotify* n, int clientId) : LXPCBase(n), id(clientId) {}
  // Closes every connection (through its own destructor), then the keys go.
  ~LXPCClient() override;

  // False when no connection can be made (no session bus). Connecting twice
  // makes two connections.
  bool Connect(const char* name, unsigned long number, bool mach);
  void Disconnect(const char* name, unsigned long number);
  void Suspend(const char* name, unsigned long number);
  void Resume(const char* name, unsigned long number);
  void SendMessage(const char* name, unsigned long number, const LXPCData* items, unsigned long count, bool reply);

  LXPCConnectionClient* Find(const char* name, unsigned long number) const;
};
