/*
 * Takes a name on the session bus and turns the method calls that arrive at one object path into
 * deliveries on a connection for each peer. Start has to succeed first, because it creates the
 * private state without which NewConnectionHandler accepts nobody. A peer's first call finds no
 * connection in handleMessage, so NewConnectionHandler checks and lists the peer, and the message
 * is then queued in the transport; later calls find the listed connection at once. A watcher turns
 * a peer's departure into a connection error but leaves the list entry for Disconnect or the
 * destructor to remove.
 */
#include "helpers/dbus/xpcserver.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>

#include "helpers/dbus/xpcdictionary.h"
#include "helpers/dbus/xpctransport.h"

namespace {

// Read at each new peer, so a change leaves connections already accepted as they are.
LXPCPeerCheckProc gPeerCheck = nullptr;

class ServerObject : public QDBusVirtualObject {
 public:
  LXPCServerBase* server;
  explicit ServerObject(LXPCServerBase* s) : server(s) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
};

}  // namespace

struct LXPCServerPrivate {
  QDBusConnection bus{QString()};
  ServerObject* object = nullptr;
  QDBusServiceWatcher* peers = nullptr;
};

LXPCServerBase* LXPCServerBase::pServer = nullptr;

bool LXPCPeerRunsAsUser(const char* peer, uint32_t uid) {
  if (!peer || !*peer) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  // The uid comes from the bus, not from the peer. An invalid reply, as for a name that has just
  // left, counts as a mismatch.
  const QDBusReply<uint> reply = bus.interface()->serviceUid(QString::fromUtf8(peer));
  return reply.isValid() && reply.value() == uid;
}

bool LXPCPeerRunsAsThisUser(const char* peer) { return LXPCPeerRunsAsUser(peer, static_cast<uint32_t>(geteuid())); }

void LXPCServerSetPeerCheck(LXPCPeerCheckProc check) { gPeerCheck = check; }

bool ServerObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String(kLXPCMethod))
    return false;
  const QByteArray peer = message.service().toUtf8();
  long handle = server->FindPeer(peer.constData());
  if (!handle) {
    server->NewConnectionHandler(peer.constData());
    // Looking again is how acceptance shows: NewConnectionHandler returns nothing, and a refused
    // peer is still not listed.
    handle = server->FindPeer(peer.constData());
  }
  if (!handle) {
    if (message.isReplyRequired())
      connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("peer refused")));
    return true;
  }
  LXPCTransportDeliverMessage(handle, message);
  return true;
}

LXPCServerBase::~LXPCServerBase() {
  if (pServer == this) pServer = nullptr;
  connections.Clear();
  // Null unless Start succeeded. The watcher has to go with the server, since its lambda holds
  // this pointer.
  if (!d) return;
  d->bus.unregisterObject(QString::fromLatin1(kLXPCObjectPath));
  delete d->peers;
  delete d->object;
  delete d;
}

long LXPCServerBase::FindPeer(const char* peer) const {
  const QString p = QString::fromUtf8(peer ? peer : "");
  for (LXPCConnection* c = connections.pFirst; c; c = c->pNext)
    if (LXPCTransportDestination(c->handle) == p) return c->handle;
  return 0;
}

void LXPCServerBase::NewConnectionHandler(const char* peer) {
  if (!peer || !*peer || !d) return;
  LXPCPeerCheckProc check = gPeerCheck ? gPeerCheck : LXPCPeerRunsAsThisUser;
  if (checkPeer && !check(peer)) {
    if (serverNotify) serverNotify->EvInvalidConnectionAttempt();
    return;
  }
  const QString name = QString::fromUtf8(peer);
  auto* c = new LXPCConnection(LXPCTransportAddPeer(d->bus, name));
  c->pNext = connections.pFirst;
  connections.pFirst = c;
  SetupConnectionHandlerAndResume(*c);
  c->Retain();
  d->peers->addWatchedService(name);
  // Gone before the watch was set: its end is not signalled any more.
  if (d->bus.interface() && !d->bus.interface()->isServiceRegistered(name).value())
    LXPCTransportDeliverError(c->handle, LXPCErrorConnectionInvalid);
}

void LXPCServerBase::Disconnect(long connection) {
  LListIterator<LXPCConnection> it(connections.pFirst);
  while (!it.IsEnd() && it.Get()->handle != connection) it.Next();
  if (it.IsEnd()) return;
  // Read while the connection is still listed: a handle that has left the transport's table yields
  // an empty name.
  const QString peer = LXPCTransportDestination(connection);
  connections.Delete(it);
  if (d && d->peers && !FindPeer(peer.toUtf8().constData())) d->peers->removeWatchedService(peer);
}

LXPCMachServer::LXPCMachServer(LXPCServerEventNotify* n) : LXPCServerBase(n) { pServer = this; }

bool LXPCMachServer::Start(const char* name) {
  if (!name || !*name || d || !QCoreApplication::instance()) return false;
  LXPCRegisterWireTypes();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString service = QString::fromUtf8(name);
  // The name may already be this process's own, for example from an earlier server, as the
  // destructor does not give it up. Otherwise it is requested without queueing, so a taken name
  // fails at once.
  if (bus.interface()->serviceOwner(service).value() != bus.baseService()) {
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = bus.interface()->registerService(
        service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!r.isValid() || r.value() != QDBusConnectionInterface::ServiceRegistered) return false;
  }
  auto* p = new LXPCServerPrivate;
  p->bus = bus;
  p->object = new ServerObject(this);
  if (!bus.registerVirtualObject(QString::fromLatin1(kLXPCObjectPath), p->object)) {
    delete p->object;
    delete p;
    return false;
  }
  p->peers = new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration);
  // Only queues errors, so no handler runs inside this loop and none can change the list under it.
  QObject::connect(p->peers, &QDBusServiceWatcher::serviceUnregistered, p->peers, [this](const QString& peer) {
    for (LXPCConnection* c = connections.pFirst; c; c = c->pNext)
      if (LXPCTransportDestination(c->handle) == peer) LXPCTransportDeliverError(c->handle, LXPCErrorConnectionInvalid);
  });
  // Set last: a non-null d means fully started, and makes a second Start return false.
  d = p;
  return true;
}
