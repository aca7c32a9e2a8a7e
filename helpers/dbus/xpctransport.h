#pragma once
// The connections behind the handles, on the session bus. A client's
// connection is a private bus connection of its own; a server's connection is
// a peer seen on the server's bus connection. Deliveries of a connection run
// one at a time and in order: a client's on the link's delivery thread, a
// server's on the main loop. Replies come on the thread that sent.
#include <QDBusConnection>
#include <QString>

#include "helpers/xpcbase.h"

// Object path, interface and the one method of every end.
extern const char kLXPCObjectPath[];
extern const char kLXPCInterface[];
extern const char kLXPCMethod[];

// The next handle; never the same twice in a process.
long LXPCNextHandle();

// A client connection to the service name; 0 when no bus connection can be made.
long LXPCTransportConnectClient(const char* service);
// A server's connection to the peer (a unique bus name) on bus.
long LXPCTransportAddPeer(const QDBusConnection& bus, const QString& peer);
// The peer or service a connection talks to; empty for an unknown handle.
QString LXPCTransportDestination(long handle);

void LXPCTransportSetHandler(long handle, LXPCBase* base);
void LXPCTransportResume(long handle);
void LXPCTransportSuspend(long handle);
void LXPCTransportRetain(long handle);
void LXPCTransportRelease(long handle);
// Closes the connection, waiting out a delivery that runs on another thread;
// nothing of it is delivered afterwards.
void LXPCTransportCancel(long handle);

void LXPCTransportSend(LXPCBase* base, long handle, const LList<LXPCDataListable>& items, bool withReply);
void LXPCTransportReply(long handle, long message, const LList<LXPCDataListable>& items);
// Queues a message that arrived for the connection, or an error of its kind.
void LXPCTransportDeliverMessage(long handle, const class QDBusMessage& message);
void LXPCTransportDeliverError(long handle, LXPCErrorType kind);

// How long a call waits for its answer before it fails with kind 0. Longer
// than any wait of the program; tests make it short.
void LXPCTransportSetCallTimeout(int ms);
int LXPCTransportCallTimeout();
