/*
 * Switches helper programs on and off as login items and tells how they ended. Enabling writes the
 * autostart entry, then spawns the helper unless its bus name already has an owner; disabling
 * removes the entry and signals the owner if it is the expected program. Each spawned helper gets
 * a detached thread that waits for its end and records the exit status in a table shared under one
 * lock. The queries for starting and ended helpers read that table, while the running query asks
 * the session bus.
 */
#include "base/linux/loginitem.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "base/gen/file.h"
#include "base/gen/utf8cut.h"

extern char** environ;

namespace {

// A bus name is also the entry's file name: letters, digits, ".", "_", "-".
bool IsServiceName(const char* s) {
  // With "/" outside the permitted set and a leading dot refused, the name cannot lead out of the
  // autostart folder or make a hidden file.
  if (!s || !*s || *s == '.' || strlen(s) > 255) return false;
  for (const char* p = s; *p; ++p)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.' ||
          *p == '_' || *p == '-'))
      return false;
  return true;
}

// Plain calls to the bus itself: usable from any thread.
bool AskBus(const char* method, const QString& name, QVariant& answer) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                  QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
  m << name;
  // Blocks the calling thread for up to 5000 ms.
  const QDBusMessage r = bus.call(m, QDBus::Block, 5000);
  // An error reply, a timeout and an empty answer all give false, so HasOwner reports no owner
  // when the bus fails to answer.
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return false;
  answer = r.arguments().first();
  return true;
}

bool HasBus() { return QDBusConnection::sessionBus().isConnected(); }

bool HasOwner(const char* service) {
  QVariant v;
  return AskBus("NameHasOwner", QString::fromUtf8(service), v) && v.toBool();
}

// The Exec value: the path as one quoted argument of the desktop-entry format.
bool ExecValue(const char* path, std::string& out) {
  out.clear();
  out.push_back('"');
  for (const char* p = path; *p; ++p) {
    // A line break would end the Exec line early.
    if (*p == '\n' || *p == '\r') return false;
    // Escaped once inside the quotes and once more as a string value.
    if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') out.append(2, '\\');
    // A backslash becomes four: the string value halves them to two and the quoted argument to
    // one. A "$" gets two backslashes in front, which shrink to one and then to the plain "$".
    if (*p == '\\') out.push_back('\\');
    // A single "%" would begin a field code in Exec, so it is doubled.
    if (*p == '%') out.push_back('%');
    out.push_back(*p);
  }
  out.push_back('"');
  return true;
}

bool WriteEntry(const char* entry, const char* service, const char* program) {
  std::string exec;
  if (!ExecValue(program, exec)) return false;
  char folder[PATH_MAX];
  LFile::_GetFolderFromPath(folder, entry);
  if (!LFile::IsFolder(folder) && !LFile::CreateFolderTree(folder)) return false;
  const std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + service + "\nExec=" + exec +
                           "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  // The text goes to a neighbouring file that is then renamed over the entry, so a reader finds
  // either the old entry or the complete new one.
  const std::string temp = std::string(entry) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close comes first because it can still report a write error. On any failure the temporary file
  // goes and the previous entry stays as it was.
  if (close(fd) != 0 || !written || rename(temp.c_str(), entry) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// The helpers' crash handler ends with code 666, which the wait sees modulo 256.
constexpr int kCrashExitCode = 666 & 0xff;

// The last process of each service that this program started or stopped.
struct Known {
  pid_t pid = 0;
  bool spawnedHere = false;
  bool stoppedHere = false;
  // Set by Reap; status means something only once this is true.
  bool ended = false;
  int status = 0;
};

struct KnownTable {
  // Guards services and every Known in it; changed is used with this lock.
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, Known> services;
};

// Never destroyed: reaping threads may outlive static destruction.
KnownTable& Table() {
  static KnownTable* table = new KnownTable;
  return *table;
}

struct ReapJob {
  std::string service;
  pid_t pid;
};

void* Reap(void* arg) {
  const ReapJob* job = static_cast<ReapJob*>(arg);
  const std::string service = job->service;
  const pid_t pid = job->pid;
  // The thread owns the job, so it copies the contents and frees it before the long wait.
  delete job;
  int status = 0;
  pid_t r;
  do r = waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  KnownTable& t = Table();
  {
    std::lock_guard<std::mutex> l(t.lock);
    auto it = t.services.find(service);
    // The service may have been started again meanwhile. Comparing the pid keeps the end of an
    // older process from being recorded for the newer one.
    if (it != t.services.end() && it->second.pid == pid && r == pid) {
      it->second.ended = true;
      it->second.status = status;
    }
  }
  t.changed.notify_all();
  return nullptr;
}

bool IsCrash(int status) {
  // 666 is 0x29A; its low byte 0x9A, or 154, is the code seen here.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == kCrashExitCode;
  if (!WIFSIGNALED(status)) return false;
  switch (WTERMSIG(status)) {
    case SIGSEGV: case SIGBUS: case SIGILL: case SIGFPE: case SIGABRT: case SIGQUIT: case SIGTRAP: case SIGSYS:
      return true;
    default:
      // Any other signal counts as a crash only if it left a core dump.
      return WCOREDUMP(status);
  }
}

bool Spawn(const char* service, const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  // The helper gets a session of its own and default signal handling.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask survive exec, so both are reset; otherwise a helper could
  // inherit a blocked or ignored SIGTERM and not react when switched off.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Without these flags the signal settings above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  // Nothing of the program's terminal or pipes: a reader of its output
  // would otherwise wait for the helper's end too.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program, &files, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return false;
  {
    // The entry must be in the table before the reaping thread starts. A helper that ends at once
    // would otherwise find no entry with its pid, and its end would be lost. Replacing the old
    // entry also clears its stoppedHere.
    KnownTable& t = Table();
    std::lock_guard<std::mutex> l(t.lock);
    Known k;
    k.pid = pid;
    k.spawnedHere = true;
    t.services[service] = k;
  }
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  auto* job = new ReapJob{service, pid};
  if (pthread_create(&thread, &detached, Reap, job) != 0) Reap(job);
  pthread_attr_destroy(&detached);
  return true;
}

void NoteStopped(const char* service, pid_t pid) {
  KnownTable& t = Table();
  std::lock_guard<std::mutex> l(t.lock);
  Known& k = t.services[service];
  // A helper started at login, or by another program, has no matching entry and gets a fresh one
  // with spawnedHere false. One started here keeps its entry, so Reap can still record its end.
  if (k.pid != pid) k = Known{pid, false, false, false, 0};
  k.stoppedHere = true;
}

// The owner's process when it runs as this user and its program is the one given.
pid_t OwnerOfProgram(const char* service, const char* program) {
  const QString name = QString::fromUtf8(service);
  QVariant uid, pid;
  // The bus names the owner's user and process. Any failed question, another user or pid 0 gives
  // 0, which the caller takes as nothing to stop.
  if (!AskBus("GetConnectionUnixUser", name, uid) || !AskBus("GetConnectionUnixProcessID", name, pid) ||
      uid.toUInt() != static_cast<uint>(geteuid()) || pid.toUInt() == 0)
    return 0;
  char link[64], exe[PATH_MAX], want[PATH_MAX];
  snprintf(link, sizeof link, "/proc/%u/exe", pid.toUInt());
  const ssize_t n = readlink(link, exe, sizeof exe - 1);
  // The link in /proc names the resolved file, so the given path must be resolved too before the
  // two are compared.
  if (n <= 0 || !realpath(program, want)) return 0;
  exe[n] = 0;
  return strcmp(exe, want) == 0 ? static_cast<pid_t>(pid.toUInt()) : 0;
}

}  // namespace

bool LLoginItemProgramPath(const char* program, char* out, uint32_t size) {
  if (!program || !*program || !out || !size) return false;
  // A copied length that differs from the full length means that the path was cut.
  if (strchr(program, '/')) return LStringCopyCut(out, program, size) == strlen(program);
  char prefix[PATH_MAX];
  LGetBundleFolder(prefix, sizeof prefix);
  const int n = snprintf(out, size, "%s/lib/tavio/%s", prefix, program);
  // snprintf returns the length the whole text needs, so a value of size or more means it did not
  // fit.
  return n > 0 && static_cast<uint32_t>(n) < size;
}

bool LLoginItemEntryPath(const char* service, char* out, uint32_t size) {
  if (!IsServiceName(service) || !out || !size) return false;
  char config[PATH_MAX];
  // This also creates the configuration folder if it is missing.
  LFile::GetUserPreferencesFolder(config);
  const int n = snprintf(out, size, "%s/autostart/%s.desktop", config, service);
  return n > 0 && static_cast<uint32_t>(n) < size;
}

bool LLoginItemIsRunning(const char* service) {
  return IsServiceName(service) && HasOwner(service);
}

bool LLoginItemIsStarting(const char* service) {
  if (!service) return false;
  KnownTable& t = Table();
  std::lock_guard<std::mutex> l(t.lock);
  auto it = t.services.find(service);
  // The answer changes to false once Reap records the end or NoteStopped marks the stop.
  return it != t.services.end() && it->second.spawnedHere && !it->second.stoppedHere && !it->second.ended;
}

bool LLoginItemSetEnabled(const char* service, const char* program, bool on) {
  char path[PATH_MAX], entry[PATH_MAX];
  if (!LLoginItemProgramPath(program, path, sizeof path) || !LLoginItemEntryPath(service, entry, sizeof entry))
    return false;
  const bool bus = HasBus();
  if (!on) {
    // Removed before the bus is considered, so the helper no longer starts at login even when
    // false is returned. A missing entry is no error.
    unlink(entry);
    if (!bus) return false;
    if (const pid_t pid = OwnerOfProgram(service, path)) {
      // Noted before the signal goes out, so that LLoginItemHowEnded cannot see the end without
      // knowing it was asked for.
      NoteStopped(service, pid);
      kill(pid, SIGTERM);
    }
    return true;
  }
  struct stat st;
  // All of this is checked before writing, so a missing bus or program leaves no new entry behind.
  if (!bus || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, X_OK) != 0) return false;
  if (!WriteEntry(entry, service, path)) return false;
  // A running helper is not started twice; only its entry is rewritten.
  if (HasOwner(service)) return true;
  return Spawn(service, path);
}

LLoginItemEnd LLoginItemHowEnded(const char* service, unsigned waitMs) {
  if (!service) return LLoginItemEndUnknown;
  KnownTable& t = Table();
  std::unique_lock<std::mutex> l(t.lock);
  auto it = t.services.find(service);
  if (it == t.services.end()) return LLoginItemEndUnknown;
  if (it->second.stoppedHere) return LLoginItemEndStoppedHere;
  if (!it->second.spawnedHere) return LLoginItemEndUnknown;
  // Kept because the wait releases the lock, and Spawn or NoteStopped may put another process
  // under this service meanwhile.
  const pid_t pid = it->second.pid;
  // The bus may tell of the end before the process can be waited for.
  t.changed.wait_for(l, std::chrono::milliseconds(waitMs), [&] {
    auto now = t.services.find(service);
    return now == t.services.end() || now->second.pid != pid || now->second.ended;
  });
  it = t.services.find(service);
  // Also reached on a timeout, when the process has not been reaped yet.
  if (it == t.services.end() || it->second.pid != pid || !it->second.ended) return LLoginItemEndUnknown;
  return IsCrash(it->second.status) ? LLoginItemEndCrash : LLoginItemEndQuit;
}
