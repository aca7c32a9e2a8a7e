/*
 * Maps numeric handles to bus connections and runs what arrives on them as queued functions.
 * Incoming messages, errors and sent notices go through Enqueue into an entry's queue; PostDrain
 * wakes the entry's context, and Drain runs the queue there while the entry is open, resumed and
 * has a handler. Replies to LXPCTransportSend bypass that queue and are handled where the call was
 * made. An entry starts suspended, so the order is to connect or add, set the handler, resume, and
 * finally cancel. Where both locks of an entry are needed, deliverLock is taken before queueLock.
 */
#include "helpers/dbus/xpctransport.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "helpers/dbus/xpcdictionary.h"

const char kLXPCObjectPath[] = "/org/tavio/Helper";
const char kLXPCInterface[] = "org.tavio.Helper";
const char kLXPCMethod[] = "Message";

namespace {

// Connections and messages draw from this one counter. It starts at 1, which leaves 0 free to mean
// no connection.
std::atomic<long> gNextHandle{1};
// In milliseconds, read at each call that wants a reply, so a change does not touch calls already
// under way.
std::atomic<int> gCallTimeout{25000};

// One connection, held by shared pointers so that a cancel elsewhere cannot free it under a thread
// still using it. It has two locks because queueLock must be free while a handler runs: the
// handler may itself send, suspend or resume.
struct Entry {
  long handle = 0;
  bool isClient = false;
  QDBusConnection bus{QString()};
  QString connectionName;  // a client's private bus connection
  QString destination;     // the service (client) or the peer (server)
  QObject* context = nullptr;  // where deliveries run
  QPointer<QObject> receiver;  // a client's incoming side, on the delivery thread
  QDBusServiceWatcher* ownerWatcher = nullptr;

  std::recursive_mutex deliverLock;  // held while a delivery runs
  std::mutex queueLock;              // the fields below
  LXPCBase* base = nullptr;
  bool suspended = true;
  bool closed = false;
  int retain = 0;
  QString owner;  // a client's view of the service's owner
  std::deque<std::function<void(Entry&)>> pending;
};

std::mutex gTableLock;
std::map<long, std::shared_ptr<Entry>> gTable;

std::shared_ptr<Entry> Find(long handle) {
  std::lock_guard<std::mutex> l(gTableLock);
  auto it = gTable.find(handle);
  return it == gTable.end() ? nullptr : it->second;
}

// The thread on which clients' deliveries run, made at the first connection
// and ended with the application.
QThread* gDeliveryThread = nullptr;
QObject* gDeliveryContext = nullptr;

// Runs when the application object is destroyed. After the wait no delivery is running any more,
// and the cleared pointers let a later application start a fresh thread.
void StopDelivery() {
  if (!gDeliveryThread) return;
  gDeliveryThread->quit();
  gDeliveryThread->wait();
  delete gDeliveryThread;
  gDeliveryThread = nullptr;
  gDeliveryContext = nullptr;  // went with its thread's end: never used again
}

QObject* DeliveryContext() {
  if (gDeliveryContext) return gDeliveryContext;
  gDeliveryThread = new QThread;
  gDeliveryThread->setObjectName(QStringLiteral("msglink delivery"));
  gDeliveryContext = new QObject;
  gDeliveryContext->moveToThread(gDeliveryThread);
  // The context belongs to the delivery thread, so its deletion is tied to that thread's end
  // instead of being done from the thread that stops it.
  QObject::connect(gDeliveryThread, &QThread::finished, gDeliveryContext, &QObject::deleteLater);
  gDeliveryThread->start();
  qAddPostRoutine(StopDelivery);
  return gDeliveryContext;
}

// Runs queued functions one by one, each under deliverLock but without queueLock. The lock is
// released between two functions, which gives a waiting Cancel the chance to get in. It is
// recursive so that a handler can cancel its own connection.
void Drain(const std::shared_ptr<Entry>& e) {
  for (;;) {
    std::lock_guard<std::recursive_mutex> running(e->deliverLock);
    std::function<void(Entry&)> f;
    {
      std::lock_guard<std::mutex> l(e->queueLock);
      // Tested again before each function, so a suspend or cancel made by one delivery holds back
      // the next. What a suspended entry has queued stays there until Resume.
      if (e->closed || e->suspended || e->pending.empty() || !e->base) return;
      f = std::move(e->pending.front());
      e->pending.pop_front();
    }
    f(*e);
  }
}

// Queued even when called on the context's own thread, so a handler is not entered from inside the
// caller's stack. The weak pointer keeps a waiting wake-up from prolonging a cancelled entry's
// life.
void PostDrain(const std::shared_ptr<Entry>& e) {
  if (!e->context) return;
  std::weak_ptr<Entry> weak = e;
  QMetaObject::invokeMethod(
      e->context,
      [weak] {
        if (auto s = weak.lock()) Drain(s);
      },
      Qt::QueuedConnection);
}

void Enqueue(const std::shared_ptr<Entry>& e, std::function<void(Entry&)> f) {
  {
    std::lock_guard<std::mutex> l(e->queueLock);
    // Checked under the lock that Cancel sets it with, so nothing can be added after Cancel has
    // emptied the queue.
    if (e->closed) return;
    e->pending.push_back(std::move(f));
  }
  PostDrain(e);
}

LXPCBase* BaseOf(Entry& e) {
  std::lock_guard<std::mutex> l(e.queueLock);
  return e.base;
}

QDBusMessage MakeCall(const QString& destination, const LList<LXPCDataListable>& items) {
  LXPCDictionary d;
  SetXPCDictionary(&d, items);
  QDBusMessage m = QDBusMessage::createMethodCall(destination, QString::fromLatin1(kLXPCObjectPath),
                                                  QString::fromLatin1(kLXPCInterface),
                                                  QString::fromLatin1(kLXPCMethod));
  m << QVariant::fromValue(d.map);
  // A helper that does not run is not started by the bus.
  m.setAutoStartService(false);
  return m;
}

void DeliverDictionary(Entry& e, const QVariantMap& map, long message, bool isReply) {
  LXPCBase* base = BaseOf(e);
  if (!base || !base->notify) return;
  // Owns the bytes the items point into and lives only for this call, so a handler must copy
  // whatever it wants to keep.
  LXPCDictionary d;
  d.map = map;
  LList<LXPCDataListable> items;
  GetXPCDictionary(&d, base->keys, items);
  // A dictionary that is empty or holds no registered key reaches no handler. Both ends rely on
  // this when they send an empty dictionary to mean no answer.
  if (!items.pFirst) return;
  if (isReply)
    base->notify->EvReplyReceived(e.handle, items);
  else
    base->notify->EvMessageReceived(e.handle, message, items);
}

// A call a server's handler may answer while it runs.
struct OpenCall {
  long handle;
  long message;
  QDBusMessage call;
  bool replied;
};
// Guards gCalls, which holds a call only while its handler runs. It is not held during the
// handler, because LXPCTransportReply takes it from there.
std::mutex gCallsLock;
std::vector<OpenCall> gCalls;

void Answer(Entry& e, OpenCall& c, const QVariantMap& map) {
  // Set even when the caller wants no reply, so a second answer to the same message is dropped
  // either way.
  c.replied = true;
  if (c.call.isReplyRequired()) e.bus.send(c.call.createReply(QVariant::fromValue(map)));
}

LXPCErrorType Classify(const QDBusMessage& reply, const QDBusConnection& bus, const QString& ownerAtSend) {
  const QString name = reply.errorName();
  if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
    return LXPCErrorConnectionInvalid;
  if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
      name == QLatin1String("org.freedesktop.DBus.Error.TimedOut")) {
    // The bus answers NoReply both when the time is up and when the owner
    // left without answering; only the second ends the owner's name.
    if (!ownerAtSend.isEmpty() && bus.interface() && !bus.interface()->isServiceRegistered(ownerAtSend).value())
      return LXPCErrorConnectionInterrupted;
  }
  return LXPCErrorOther;
}

// A client's incoming side: messages from the owner of its service and the
// owner's changes, both on the delivery thread.
class ClientReceiver : public QDBusVirtualObject {
 public:
  // Weak, because the receiver is deleted later on its own thread and can outlive the entry;
  // messages that come in between are dropped.
  std::weak_ptr<Entry> entry;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String(kLXPCMethod))
      return false;
    auto e = entry.lock();
    if (!e) return true;
    if (!FromOwner(*e, message.service(), connection)) {
      if (message.isReplyRequired())
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not the service")));
      return true;
    }
    // The client's handlers cannot answer: an empty dictionary is no answer.
    if (message.isReplyRequired()) connection.send(message.createReply(QVariant::fromValue(QVariantMap())));
    const QVariantMap map = LXPCMapFromArgument(message.arguments().value(0));
    // This id is not entered in gCalls, so LXPCTransportReply finds nothing to answer for it.
    const long id = LXPCNextHandle();
    Enqueue(e, [map, id](Entry& x) { DeliverDictionary(x, map, id, false); });
    return true;
  }

  static bool FromOwner(Entry& e, const QString& sender, const QDBusConnection& connection) {
    {
      std::lock_guard<std::mutex> l(e.queueLock);
      if (!e.owner.isEmpty() && e.owner == sender) return true;
    }
    // The owner may have changed before its signal came: ask the bus.
    const QString now = connection.interface() ? connection.interface()->serviceOwner(e.destination).value() : QString();
    // Taken only after the bus was asked, as that question blocks and would hold up everyone who
    // queues or suspends. The answer is cached, so the next message from the same owner needs no
    // question.
    std::lock_guard<std::mutex> l(e.queueLock);
    e.owner = now;
    return !now.isEmpty() && now == sender;
  }
};

}  // namespace

long LXPCNextHandle() { return gNextHandle.fetch_add(1); }

void LXPCTransportSetCallTimeout(int ms) { gCallTimeout = ms > 0 ? ms : 25000; }
int LXPCTransportCallTimeout() { return gCallTimeout.load(); }

long LXPCTransportConnectClient(const char* service) {
  if (!service || !*service || !QCoreApplication::instance()) return 0;
  LXPCRegisterWireTypes();
  const long handle = LXPCNextHandle();
  // The handle makes the name unique in the process, so each client gets its own bus connection
  // and can register the same object path as the others.
  const QString connectionName = QStringLiteral("tavio-xpc-%1").arg(handle);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
  if (!bus.isConnected() || !bus.interface()) {
    QDBusConnection::disconnectFromBus(connectionName);
    return 0;
  }
  auto e = std::make_shared<Entry>();
  e->handle = handle;
  e->isClient = true;
  e->bus = bus;
  e->connectionName = connectionName;
  e->destination = QString::fromUtf8(service);
  e->context = DeliveryContext();

  auto* receiver = new ClientReceiver;
  receiver->entry = e;
  receiver->moveToThread(gDeliveryThread);
  e->receiver = receiver;
  // Done after the move to the delivery thread, so that incoming calls are handled there from the
  // first one on.
  bus.registerVirtualObject(QString::fromLatin1(kLXPCObjectPath), receiver);

  auto* watcher = new QDBusServiceWatcher(e->destination, bus, QDBusServiceWatcher::WatchForOwnerChange);
  std::weak_ptr<Entry> weak = e;
  QObject::connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, watcher,
                   [weak](const QString&, const QString& oldOwner, const QString& newOwner) {
                     auto s = weak.lock();
                     if (!s) return;
                     {
                       std::lock_guard<std::mutex> l(s->queueLock);
                       // Stored before any error is queued, so a handler told of the interruption
                       // already sees the new owner used. A first start, from no owner to :1.9,
                       // only updates this; a change from :1.9 to none or to :1.12 also queues the
                       // error.
                       s->owner = newOwner;
                     }
                     // The helper went away (or was replaced) while connected.
                     if (!oldOwner.isEmpty())
                       Enqueue(s, [](Entry& x) {
                         if (LXPCBase* b = BaseOf(x)) ErrorHandler(LXPCErrorConnectionInterrupted, x.handle, b->notify);
                       });
                   });
  watcher->moveToThread(gDeliveryThread);
  e->ownerWatcher = watcher;
  // Empty when the service is not running. The connection is still made, and the owner is filled
  // in by the watcher or by the next lookup.
  e->owner = bus.interface()->serviceOwner(e->destination).value();
  {
    std::lock_guard<std::mutex> l(gTableLock);
    // Entered last, so other threads can find the handle only once the entry is complete.
    gTable[handle] = e;
  }
  return handle;
}

long LXPCTransportAddPeer(const QDBusConnection& bus, const QString& peer) {
  auto e = std::make_shared<Entry>();
  e->handle = LXPCNextHandle();
  e->bus = bus;
  e->destination = peer;
  // A peer's deliveries run on the application's thread. The bus connection is the server's own
  // and shared by its peers, which is why isClient stays false and Cancel leaves it open.
  e->context = QCoreApplication::instance();
  std::lock_guard<std::mutex> l(gTableLock);
  gTable[e->handle] = e;
  return e->handle;
}

QString LXPCTransportDestination(long handle) {
  auto e = Find(handle);
  return e ? e->destination : QString();
}

void LXPCTransportSetHandler(long handle, LXPCBase* base) {
  auto e = Find(handle);
  if (!e) return;
  std::lock_guard<std::mutex> l(e->queueLock);
  // Does not wake the queue. Functions held back for want of a handler wait for the next Resume or
  // Enqueue, so set the handler before resuming.
  e->base = base;
}

void LXPCTransportResume(long handle) {
  auto e = Find(handle);
  if (!e) return;
  {
    std::lock_guard<std::mutex> l(e->queueLock);
    e->suspended = false;
  }
  PostDrain(e);
}

void LXPCTransportSuspend(long handle) {
  auto e = Find(handle);
  if (!e) return;
  std::lock_guard<std::mutex> l(e->queueLock);
  e->suspended = true;
}

void LXPCTransportRetain(long handle) {
  auto e = Find(handle);
  if (!e) return;
  std::lock_guard<std::mutex> l(e->queueLock);
  ++e->retain;
}

void LXPCTransportRelease(long handle) {
  auto e = Find(handle);
  if (!e) return;
  std::lock_guard<std::mutex> l(e->queueLock);
  // Never goes below zero, and reaching zero closes nothing: an entry ends through
  // LXPCTransportCancel.
  if (e->retain > 0) --e->retain;
}

// Takes the handle out of the table first, so later lookups fail, and then closes the entry. A
// second cancel finds nothing and returns. The caller must not hold a lock that a running handler
// may want, since this waits for that handler to finish.
void LXPCTransportCancel(long handle) {
  std::shared_ptr<Entry> e;
  {
    std::lock_guard<std::mutex> l(gTableLock);
    auto it = gTable.find(handle);
    if (it == gTable.end()) return;
    e = it->second;
    gTable.erase(it);
  }
  {
    // Waits out a delivery running on the delivery thread.
    std::lock_guard<std::recursive_mutex> running(e->deliverLock);
    std::lock_guard<std::mutex> l(e->queueLock);
    e->closed = true;
    e->pending.clear();
  }
  if (!e->isClient) return;
  // Unregistered explicitly, because other copies of the bus object, such as one held by a call
  // still under way, keep the connection open past the disconnect below.
  e->bus.unregisterObject(QString::fromLatin1(kLXPCObjectPath));
  // The watcher and the receiver live on the delivery thread, so they are deleted there and not
  // from the calling thread.
  if (e->ownerWatcher) e->ownerWatcher->deleteLater();
  if (e->receiver) e->receiver->deleteLater();
  QDBusConnection::disconnectFromBus(e->connectionName);
}

void LXPCTransportSend(LXPCBase* base, long handle, const LList<LXPCDataListable>& items, bool withReply) {
  auto e = Find(handle);
  if (!e) return;
  QDBusMessage m = MakeCall(e->destination, items);
  if (!withReply) {
    // Sent without a reply expected.
    e->bus.send(m);
    // The notice takes its turn in the queue, behind deliveries already waiting. A send that wants
    // a reply gives no such notice; its reply or error takes that place.
    Enqueue(e, [](Entry& x) {
      if (LXPCBase* b = BaseOf(x); b && b->notify) b->notify->EvMessageSent(x.handle);
    });
    return;
  }
  // Classify needs the unique name that was meant to answer. A server's peer is addressed by that
  // name already, while a client knows only the service name and must look up its owner.
  QString ownerAtSend = e->destination;
  if (e->isClient) {
    std::lock_guard<std::mutex> l(e->queueLock);
    ownerAtSend = e->owner;
  }
  if (e->isClient && ownerAtSend.isEmpty() && e->bus.interface())
    ownerAtSend = e->bus.interface()->serviceOwner(e->destination).value();
  QDBusPendingCall call = e->bus.asyncCall(m, gCallTimeout.load());
  // Belongs to the sending thread, which therefore needs a running event loop for the reply to
  // arrive.
  auto* watcher = new QDBusPendingCallWatcher(call);
  const QDBusConnection bus = e->bus;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [handle, base, bus, ownerAtSend](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     auto s = Find(handle);
                     if (!s) return;  // closed since: nothing more of it
                     const QDBusMessage reply = w->reply();
                     if (reply.type() == QDBusMessage::ErrorMessage) {
                       ErrorHandler(Classify(reply, bus, ownerAtSend), handle, base->notify);
                       return;
                     }
                     DeliverDictionary(*s, LXPCMapFromArgument(reply.arguments().value(0)), 0, true);
                   });
}

// Answers a message only while its handler is still running, since the call leaves gCalls when the
// handler returns. A late, repeated or unknown message id does nothing.
void LXPCTransportReply(long handle, long message, const LList<LXPCDataListable>& items) {
  auto e = Find(handle);
  if (!e) return;
  {
    std::lock_guard<std::mutex> l(gCallsLock);
    OpenCall* c = nullptr;
    for (OpenCall& o : gCalls)
      if (o.handle == handle && o.message == message) c = &o;
    if (!c || c->replied) return;
    LXPCDictionary d;
    SetXPCDictionary(&d, items);
    Answer(*e, *c, d.map);
  }
  // From within a handler this runs only after that handler has returned, as the draining loop
  // takes it up next.
  Enqueue(e, [](Entry& x) {
    if (LXPCBase* b = BaseOf(x); b && b->notify) b->notify->EvMessageSent(x.handle);
  });
}

void LXPCTransportDeliverMessage(long handle, const QDBusMessage& message) {
  auto e = Find(handle);
  if (!e) return;
  Enqueue(e, [message](Entry& x) {
    const long id = LXPCNextHandle();
    {
      std::lock_guard<std::mutex> l(gCallsLock);
      // Entered before the handler runs, so that the handler can answer by this id.
      gCalls.push_back(OpenCall{x.handle, id, message, false});
    }
    const QDBusConnection bus = x.bus;
    DeliverDictionary(x, LXPCMapFromArgument(message.arguments().value(0)), id, false);
    OpenCall done{};
    {
      std::lock_guard<std::mutex> l(gCallsLock);
      // Searched again by handle and id, because other calls may have been added or removed during
      // the handler and moved the elements.
      for (auto it = gCalls.begin(); it != gCalls.end(); ++it)
        if (it->handle == x.handle && it->message == id) {
          done = *it;
          gCalls.erase(it);
          break;
        }
    }
    // No answer during the call: an empty dictionary, which calls no handler.
    if (!done.replied && message.isReplyRequired())
      bus.send(message.createReply(QVariant::fromValue(QVariantMap())));
  });
}

void LXPCTransportDeliverError(long handle, LXPCErrorType kind) {
  auto e = Find(handle);
  if (!e) return;
  // Queued behind messages that are already waiting, so what a peer sent before it left is
  // delivered ahead of its error.
  Enqueue(e, [kind](Entry& x) {
    if (LXPCBase* b = BaseOf(x)) ErrorHandler(kind, x.handle, b->notify);
  });
}
