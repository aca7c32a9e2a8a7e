/*
 * Runs a helper process from its signal handlers to its exit, and starts the main program on
 * request. LHelperMain claims the bus name before the delegate starts, so a second copy leaves
 * without touching anything of the first. The server lives in the global pXPCServer, which
 * startXPCServer fills and both ways out, the end of the main loop and shutdownHelper, reset.
 * Launching goes from the folder check through the version check to the spawn, and the child is
 * then reaped in the background.
 */
#include "helpers/shell/helpershell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/gen/debug.h"
#include "base/gen/utf8cut.h"
#include "base/gen/version.h"
#include "base/linux/signalwatch.h"

extern char** environ;

LPtr<LXPCMachServer> pXPCServer;

namespace {

constexpr char kVersion[] = TAVIO_VERSION_STRING;

bool IsFatal(int signal) { return signal == SIGILL || signal == SIGFPE || signal == SIGSEGV || signal == SIGBUS; }

// Digits from p, as far as there are any; bounded so no number overflows.
int ReadNumber(const char* p) {
  // Nine digits give at most 999999999, which fits an int; a tenth could overflow. "14b" gives 14,
  // and a text without leading digits gives 0.
  int n = 0;
  for (int i = 0; i < 9 && *p >= '0' && *p <= '9'; ++i, ++p) n = n * 10 + (*p - '0');
  return n;
}

void Reap(pid_t pid) {
  // On the loop when there is one, else on a thread of its own.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0 && QCoreApplication::instance()) {
    auto* n = new QSocketNotifier(fd, QSocketNotifier::Read);
    // The descriptor turns readable when the child has ended, so waitpid finds it at once and
    // WNOHANG keeps the loop from ever blocking here.
    QObject::connect(n, &QSocketNotifier::activated, n, [n, fd, pid] {
      int status = 0;
      waitpid(pid, &status, WNOHANG);
      n->setEnabled(false);
      // The notifier is still inside its own signal, so it may not be deleted directly.
      n->deleteLater();
      close(fd);
    });
    return;
  }
  if (fd >= 0) close(fd);
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay a zombie.
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

void LHelperSignalHandler(int signal, siginfo_t*, void*) {
  // Returning from a real memory fault would run the same instruction again, so these signals have
  // to end the process. The parent sees only the low eight bits of the code: 666 - 2 * 256 = 154.
  if (IsFatal(signal)) _exit(666);
}

void LHelperInstallSignalHandlers() {
  // The base library's: SIGPIPE ignored, SIGINT and SIGTERM to the pipe.
  LExceptionHandlerInstaller();
  struct sigaction crash = {};
  crash.sa_sigaction = LHelperSignalHandler;
  crash.sa_flags = SA_SIGINFO;
  // Holds back other signals while the handler runs.
  sigfillset(&crash.sa_mask);
  for (int s : {SIGQUIT, SIGILL, SIGFPE, SIGSEGV, SIGBUS}) sigaction(s, &crash, nullptr);
}

// LHelperMain calls this while its QCoreApplication still exists; the global server would
// otherwise outlive it.
void LHelperDelegate::applicationWillTerminate() { pXPCServer.reset(); }

bool LHelperDelegate::startXPCServer() {
  auto* server = new LXPCMachServer(Notifyee());
  pXPCServer.reset(server);
  // The table ends at the entry with a null key, and the keys are registered before Start.
  for (const LXPCKeySpec* k = Keys(); k && k->key; ++k) server->AddKey(k->key, static_cast<LXPCDataType>(k->type));
  return server->Start(ServiceName());
}

void LHelperDelegate::shutdownHelper() {
  // exit does not return to LHelperMain, so applicationWillTerminate is not reached and the server
  // has to go here.
  pXPCServer.reset();
  fflush(nullptr);
  exit(0);
}

bool LHelperDelegate::isMainAppRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered(QStringLiteral(LXPC_MAIN_APP_BUS_NAME)).value();
}

void LHelperNotify::EvConnectionError(long connection, LXPCErrorType kind) {
  // An interrupted connection stays open.
  if (kind == LXPCErrorConnectionInterrupted) return;
  if (LXPCMachServer* s = delegate->getXPCServer()) s->Disconnect(connection);
}

void LHelperNotify::EvInvalidConnectionAttempt() { delegate->shutdownHelper(); }

bool LHelperNotify::HandleCommonKey(long connection, long message, const LXPCDataListable& item) {
  if (strcmp(item.key, XPC_TEST_CONNECTION) == 0) {
    LList<LXPCDataListable> reply;
    LXPCDataListable::CreateAndAddToList(XPC_TEST_CONNECTION_REPLY, LXPCDataTypeBool, 1, 0, reply);
    if (LXPCMachServer* s = delegate->getXPCServer()) s->SendReply(connection, message, reply);
    return true;
  }
  // Does not return when the key matches; false therefore means the item is not a common key and
  // is left to the caller.
  if (strcmp(item.key, XPC_SHUTDOWN_HELPER) == 0) delegate->shutdownHelper();
  return false;
}

int LHelperMain(int argc, char** argv, LHelperDelegate& delegate) {
  LHelperInstallSignalHandlers();
  QCoreApplication app(argc, argv);
  const char* service = delegate.ServiceName();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) {
    fprintf(stderr, "%s: no session bus to serve on.\n", service);
    return 1;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> r = bus.interface()->registerService(
      QString::fromUtf8(service), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!r.isValid()) {
    fprintf(stderr, "%s: the session bus refused the name: %s\n", service, qPrintable(r.error().message()));
    return 1;
  }
  // Another copy serves already.
  if (r.value() != QDBusConnectionInterface::ServiceRegistered) return 0;
  LIntTermSignalWatchStart();
  delegate.applicationDidFinishLaunching();
  app.exec();
  delegate.applicationWillTerminate();
  LIntTermSignalWatchStop();
  return 0;
}

bool LHelperBundle::Open(const char* prefix) {
  struct stat st;
  if (!prefix || !*prefix || stat(prefix, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // A prefix too long for szPath is refused, as the cut text would name a different folder.
  return LStringCopyCut(szPath, prefix, sizeof szPath) == strlen(prefix);
}

bool LHelperBundle::GetVersionNumber(int& major, int& minor) const {
  char path[300];
  if (snprintf(path, sizeof path, "%s/share/tavio/version", szPath) >= static_cast<int>(sizeof path)) return false;
  FILE* f = fopen(path, "re");
  if (!f) return false;
  char text[260] = {};
  const bool got = fgets(text, sizeof text, f) != nullptr;
  fclose(f);
  if (!got) return false;
  text[strcspn(text, "\r\n")] = 0;
  if (!text[0]) return false;
  const char* p = text;
  // "V 2.14" continues at "2.14" and gives 2 and 14, while "V2.14" has no blank and gives 0 and 0.
  if (p[0] == 'V') {
    const char* blank = strchr(p, ' ');
    if (!blank) {
      major = minor = 0;
      return true;
    }
    p = blank + 1;
  }
  major = ReadNumber(p);
  const char* dot = strchr(p, '.');
  minor = dot ? ReadNumber(dot + 1) : 0;
  return true;
}

bool LHelperLaunchMainApp(const char* prefix) {
  LHelperBundle bundle;
  if (!bundle.Open(prefix)) return false;
  int major = 0, minor = 0;
  // The result is not needed: without a readable version both numbers stay 0, and "0.0" goes into
  // the comparison below.
  bundle.GetVersionNumber(major, minor);
  char version[32];
  // Only the first two numbers count, so "2.14.3" becomes "2.14", and leading zeros drop out, so
  // "2.07" becomes "2.7".
  snprintf(version, sizeof version, "%d.%d", major, minor);
  if (strcmp(version, kVersion) != 0) return false;
  char program[300];
  if (snprintf(program, sizeof program, "%s/bin/tavio", bundle.szPath) >= static_cast<int>(sizeof program))
    return false;
  char* argv[] = {program, nullptr};
  // The program starts with default signal handling, whatever the helper ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask pass on to a new program, so both are reset; the two flags
  // below make these settings take effect.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return false;
  Reap(pid);
  return true;
}
