// The client library's exports, bound by name by the program. The library
// runs no process start-up and installs no signal handler: the program's own
// stay in force.
#include "helpers/xpcbase.h"

#define MSGLINK_EXPORT extern "C" __attribute__((visibility("default")))

MSGLINK_EXPORT bool XPCClientConnect(LXPCClient* client, const char* name, unsigned long number, bool mach) {
  return client && client->Connect(name, number, mach);
}

MSGLINK_EXPORT void XPCClientDisconnect(LXPCClient* client, const char* name, unsigned long number) {
  if (client) client->Disconnect(name, number);
}

MSGLINK_EXPORT void XPCClientSuspend(LXPCClient* client, const char* name, unsigned long number) {
  if (client) client->Suspend(name, number);
}

MSGLINK_EXPORT void XPCClientResume(LXPCClient* client, const char* name, unsigned long number) {
  if (client) client->Resume(name, number);
}

MSGLINK_EXPORT void XPCClientSendMessage(LXPCClient* client, const char* name, unsigned long number,
                                         const LXPCData* items, unsigned long count, bool reply) {
  if (client) client->SendMessage(name, number, items, count, reply);
}

MSGLINK_EXPORT void XPCClientAddKey(LXPCClient* client, const char* key, LXPCDataType type) {
  if (client) client->AddKey(key, type);
}
