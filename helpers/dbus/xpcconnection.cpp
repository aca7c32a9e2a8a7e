// The parts of the shared objects that speak to the bus.
#include "base/gen/utf8cut.h"
#include "helpers/dbus/xpctransport.h"
#include "helpers/xpcbase.h"

// A suspended connection is resumed before it is cancelled and released, so its suspend is
// balanced while the handle is still held.
LXPCConnection::~LXPCConnection() {
  if (suspended) Resume();
  LXPCTransportCancel(handle);
  if (retainCount > 0) {
    LXPCTransportRelease(handle);
    --retainCount;
  }
}

void LXPCConnection::Resume() {
  // The flag keeps suspends and resumes in pairs: a repeated call doesn't reach the transport a
  // second time.
  if (!suspended) return;
  LXPCTransportResume(handle);
  suspended = false;
}

void LXPCConnection::Suspend() {
  if (suspended) return;
  LXPCTransportSuspend(handle);
  suspended = true;
}

void LXPCConnection::Retain() {
  LXPCTransportRetain(handle);
  ++retainCount;
}

LXPCConnectionClient::LXPCConnectionClient(long h, const char* serviceName, unsigned long n)
    : LXPCConnection(h), number(n) {
  LStringCopyCut(name, serviceName ? serviceName : "", sizeof name);
}

LXPCConnectionClient::~LXPCConnectionClient() = default;

void LXPCBase::SendMessage(long connection, const LList<LXPCDataListable>& items, bool withReply) {
  LXPCTransportSend(this, connection, items, withReply);
}

void LXPCBase::SendReply(long connection, long message, const LList<LXPCDataListable>& items) {
  LXPCTransportReply(connection, message, items);
}

void LXPCBase::SetupConnectionHandlerAndResume(LXPCConnection& c) {
  // The handler is set before the connection is resumed, so that no event comes in while there is
  // nobody to take it.
  LXPCTransportSetHandler(c.handle, this);
  c.Resume();
}

bool LXPCClient::Connect(const char* name, unsigned long number, bool mach) {
  // A service by name on the session bus, whichever kind was asked for.
  (void)mach;
  const long handle = LXPCTransportConnectClient(name);
  // A zero handle means that no connection was made, and the list stays as it was.
  if (!handle) return false;
  auto* c = new LXPCConnectionClient(handle, name, number);
  // The destructor gives this reference back; with a count of 0 it would skip the release.
  c->retainCount = 1;  // the reference that creation gave
  c->pNext = connections.pFirst;
  connections.pFirst = c;
  SetupConnectionHandlerAndResume(*c);
  return true;
}

void LXPCClient::Disconnect(const char* name, unsigned long number) {
  LXPCConnectionClient* c = Find(name, number);
  if (!c) return;
  // Find gives the connection, but Delete wants an iterator, so the list is walked again to the
  // same entry.
  LListIterator<LXPCConnection> it(connections.pFirst);
  while (!it.IsEnd() && it.Get() != c) it.Next();
  connections.Delete(it);
}

void LXPCClient::Suspend(const char* name, unsigned long number) {
  if (LXPCConnectionClient* c = Find(name, number)) c->Suspend();
}

void LXPCClient::Resume(const char* name, unsigned long number) {
  if (LXPCConnectionClient* c = Find(name, number)) c->Resume();
}

void LXPCClient::SendMessage(const char* name, unsigned long number, const LXPCData* items, unsigned long count,
                             bool reply) {
  LXPCConnectionClient* c = Find(name, number);
  // A null array is accepted with a count of 0 and sends a message without entries; with a higher
  // count nothing is sent.
  if (!c || (!items && count)) return;
  LList<LXPCDataListable> list;
  for (unsigned long i = 0; i < count; ++i)
    LXPCDataListable::CreateAndAddToList(items[i].key, items[i].type, items[i].value, items[i].size, list);
  // Names the base class to reach the overload that takes a handle and a list.
  LXPCBase::SendMessage(c->handle, list, reply);
}
