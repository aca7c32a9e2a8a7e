#include "base/linux/loginitem.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/gen/file.h"
#include "base/gen/runexternal.h"
#include "base/gen/utf8cut.h"

extern char** environ;

namespace {

// A bus name is also the entry's file name: letters, digits, ".", "_", "-".
bool IsServiceName(const char* s) {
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
  const QDBusMessage r = bus.call(m, QDBus::Block, 5000);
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
    if (*p == '\n' || *p == '\r') return false;
    // Escaped once inside the quotes and once more as a string value.
    if (*p == '"' || *p == '`' || *p == '$' || *p == '\\') out.append(2, '\\');
    if (*p == '\\') out.push_back('\\');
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
  const std::string temp = std::string(entry) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (close(fd) != 0 || !written || rename(temp.c_str(), entry) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Spawn(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  // The helper gets a session of its own and default signal handling.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return false;
  LReapChildInBackground(pid);
  return true;
}

// The owner's process when it runs as this user and its program is the one given.
pid_t OwnerOfProgram(const char* service, const char* program) {
  const QString name = QString::fromUtf8(service);
  QVariant uid, pid;
  if (!AskBus("GetConnectionUnixUser", name, uid) || !AskBus("GetConnectionUnixProcessID", name, pid) ||
      uid.toUInt() != static_cast<uint>(geteuid()) || pid.toUInt() == 0)
    return 0;
  char link[64], exe[PATH_MAX], want[PATH_MAX];
  snprintf(link, sizeof link, "/proc/%u/exe", pid.toUInt());
  const ssize_t n = readlink(link, exe, sizeof exe - 1);
  if (n <= 0 || !realpath(program, want)) return 0;
  exe[n] = 0;
  return strcmp(exe, want) == 0 ? static_cast<pid_t>(pid.toUInt()) : 0;
}

}  // namespace

bool LLoginItemProgramPath(const char* program, char* out, uint32_t size) {
  if (!program || !*program || !out || !size) return false;
  if (strchr(program, '/')) return LStringCopyCut(out, program, size) == strlen(program);
  char prefix[PATH_MAX];
  LGetBundleFolder(prefix, sizeof prefix);
  const int n = snprintf(out, size, "%s/lib/tavio/%s", prefix, program);
  return n > 0 && static_cast<uint32_t>(n) < size;
}

bool LLoginItemEntryPath(const char* service, char* out, uint32_t size) {
  if (!IsServiceName(service) || !out || !size) return false;
  char config[PATH_MAX];
  LFile::GetUserPreferencesFolder(config);
  const int n = snprintf(out, size, "%s/autostart/%s.desktop", config, service);
  return n > 0 && static_cast<uint32_t>(n) < size;
}

bool LLoginItemIsRunning(const char* service) {
  return IsServiceName(service) && HasOwner(service);
}

bool LLoginItemSetEnabled(const char* service, const char* program, bool on) {
  char path[PATH_MAX], entry[PATH_MAX];
  if (!LLoginItemProgramPath(program, path, sizeof path) || !LLoginItemEntryPath(service, entry, sizeof entry))
    return false;
  const bool bus = HasBus();
  if (!on) {
    unlink(entry);
    if (!bus) return false;
    if (const pid_t pid = OwnerOfProgram(service, path)) kill(pid, SIGTERM);
    return true;
  }
  struct stat st;
  if (!bus || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, X_OK) != 0) return false;
  if (!WriteEntry(entry, service, path)) return false;
  if (HasOwner(service)) return true;
  return Spawn(path);
}
