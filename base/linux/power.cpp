/*
 * Talks over D-Bus to logind on the system bus, for sleep notices and for delaying sleep, and to
 * the screen saver service on the session bus, for keeping the display on or waking it. One
 * watcher object, made on first need and owned by the application, holds both the notice callback
 * and the delay descriptor. Display inhibition is separate: it is a cookie that the caller keeps
 * and hands back. Calls that wait for a reply give up after two seconds.
 */
#include "base/linux/power.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>
#include <cstdlib>

namespace {

const char* const kLogindService = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kLogindManager = "org.freedesktop.login1.Manager";
const char* const kSaverService = "org.freedesktop.ScreenSaver";
const char* const kSaverPath = "/org/freedesktop/ScreenSaver";
constexpr int kCallTimeoutMs = 2000;

// Only a bus that is there: asking for a session bus without an address could
// start one of its own.
bool HaveSessionBus() { return getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// The service name serves as the interface name too. Blocks the calling thread until the reply or
// the timeout; a failure comes back as an error message, which QDBusReply then reports as not
// valid.
QDBusMessage CallSaver(const char* method, const QVariantList& args) {
  QDBusMessage msg = QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverService, method);
  msg.setArguments(args);
  return QDBusConnection::sessionBus().call(msg, QDBus::Block, kCallTimeoutMs);
}

}  // namespace

class LPowerSleepWatcher : public QObject {
  Q_OBJECT
 public:
  LPowerSleepNoticeProc proc = nullptr;
  void* context = nullptr;
  bool connected = false;
  QDBusUnixFileDescriptor delayLock;

 public slots:
  // logind sends true just before the system sleeps and false after it has resumed.
  void PrepareForSleep(bool start) {
    if (proc) proc(start, context);
  }
};

namespace {

// A QPointer, because the application deletes the watcher as its child: the pointer then turns
// null by itself and later calls see no watcher.
QPointer<LPowerSleepWatcher> gWatcher;

LPowerSleepWatcher* Watcher() {
  if (!gWatcher && QCoreApplication::instance()) gWatcher = new LPowerSleepWatcher;
  if (gWatcher && !gWatcher->parent()) gWatcher->setParent(QCoreApplication::instance());
  return gWatcher;
}

}  // namespace

// There is one callback slot, so a second registration replaces the first. The connected flag
// keeps the signal from being connected twice, which would call the slot twice for each notice. If
// connecting fails, a later call tries again.
bool LPowerRegisterSleepNotice(LPowerSleepNoticeProc proc, void* context) {
  LPowerSleepWatcher* w = Watcher();
  if (!w) return false;
  w->proc = proc;
  w->context = context;
  if (!w->connected) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
      w->connected = bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), w,
                                 SLOT(PrepareForSleep(bool)));
  }
  return w->connected;
}

void LPowerUnregisterSleepNotice() {
  // Read directly, not through Watcher(), so that unregistering never makes a watcher. A held
  // sleep delay is left as it is.
  LPowerSleepWatcher* w = gWatcher;
  if (!w) return;
  if (w->connected)
    QDBusConnection::systemBus().disconnect(kLogindService, kLogindPath, kLogindManager,
                                            QStringLiteral("PrepareForSleep"), w, SLOT(PrepareForSleep(bool)));
  w->connected = false;
  w->proc = nullptr;
  w->context = nullptr;
}

bool LPowerHoldSleepDelay(bool hold) {
  LPowerSleepWatcher* w = Watcher();
  if (!w) return false;
  if (!hold) {
    w->delayLock = QDBusUnixFileDescriptor();  // closing the descriptor releases it
    return true;
  }
  // Holds are not counted: a second hold keeps the same descriptor, and one release ends it.
  if (w->delayLock.isValid()) return true;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  QDBusMessage msg = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindManager, "Inhibit");
  // The "delay" mode only postpones sleep, up to logind's own time limit; it does not forbid it.
  msg.setArguments({QStringLiteral("sleep"), QCoreApplication::applicationName(),
                    QStringLiteral("Finishing the recording"), QStringLiteral("delay")});
  QDBusReply<QDBusUnixFileDescriptor> reply = bus.call(msg, QDBus::Block, kCallTimeoutMs);
  if (!reply.isValid()) return false;
  w->delayLock = reply.value();
  return w->delayLock.isValid();
}

bool LPowerIsHoldingSleepDelay() { return gWatcher && gWatcher->delayLock.isValid(); }

uint32_t LPowerDisplaySleepInhibit(const char* reason) {
  // The address test comes first, so sessionBus() is not reached without one. 0 means no
  // inhibition was obtained, and the release function ignores that value.
  if (!HaveSessionBus() || !QDBusConnection::sessionBus().isConnected()) return 0;
  QDBusReply<uint> reply =
      CallSaver("Inhibit", {QCoreApplication::applicationName(), QString::fromUtf8(reason ? reason : "")});
  return reply.isValid() ? reply.value() : 0;
}

void LPowerDisplaySleepUnInhibit(uint32_t cookie) {
  if (!cookie || !HaveSessionBus() || !QDBusConnection::sessionBus().isConnected()) return;
  CallSaver("UnInhibit", {cookie});
}

void LPowerDisplayWake() {
  if (!HaveSessionBus() || !QDBusConnection::sessionBus().isConnected()) return;
  CallSaver("SimulateUserActivity", {});
}

LPowerManagement_10_6_AndLaterOnly gPowerManagement_10_6_AndLaterOnly;

bool LPowerManagement_10_6_AndLaterOnly::DisableDisplaySleeping() {
  // Not counted either: after two calls one AllowDisplaySleeping ends the inhibition. A failed
  // attempt leaves the id 0, so the next call asks again.
  if (!nAssertionID) nAssertionID = LPowerDisplaySleepInhibit("DisableDisplaySleeping");
  return nAssertionID != 0;
}

void LPowerManagement_10_6_AndLaterOnly::AllowDisplaySleeping() {
  LPowerDisplaySleepUnInhibit(nAssertionID);
  nAssertionID = 0;
}

#include "power.moc"
