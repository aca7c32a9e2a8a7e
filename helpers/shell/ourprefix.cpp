/*
 * Decides from file status alone whether a folder holds a program the helpers may start, and
 * whether that program is the one now on the session bus. Each check builds its paths through
 * PrefixFile, and any failure on the way gives false.
 */
#include "helpers/shell/ourprefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <cstring>

#include "helpers/xpckeys.h"

namespace {

bool PrefixFile(const char* prefix, const char* rest, struct stat& st) {
  // A relative prefix would depend on the helper's working directory.
  if (!prefix || prefix[0] != '/') return false;
  char path[520];
  if (snprintf(path, sizeof path, "%s/%s", prefix, rest) >= static_cast<int>(sizeof path)) return false;
  return stat(path, &st) == 0;
}

}  // namespace

bool LHelperIsOurPrefix(const char* prefix) {
  struct stat program, version;
  if (!PrefixFile(prefix, "bin/tavio", program) || !PrefixFile(prefix, "share/tavio/version", version)) return false;
  if (!S_ISREG(program.st_mode) || !S_ISREG(version.st_mode)) return false;
  if (!(program.st_mode & S_IXUSR)) return false;
  if (program.st_uid != geteuid() && program.st_uid != 0) return false;
  // Mode 0755 passes; 0775 fails because the group may write.
  return (program.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool LHelperAcceptsOpening(const char* bundleID, const char* prefix) {
  return bundleID && strcmp(bundleID, LXPC_MAIN_APP_BUNDLEID_VALUE) == 0 && LHelperIsOurPrefix(prefix);
}

bool LHelperIsRunningFromPrefix(const char* prefix) {
  struct stat program;
  if (!PrefixFile(prefix, "bin/tavio", program)) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<uint> pid = bus.interface()->servicePid(QStringLiteral(LXPC_MAIN_APP_BUS_NAME));
  if (!pid.isValid() || pid.value() == 0) return false;
  char exe[64];
  snprintf(exe, sizeof exe, "/proc/%u/exe", pid.value());
  struct stat running;
  // Comparing device and inode ignores how the path is spelled. If the file was replaced while the
  // old program runs, the inodes differ and the answer is false.
  return stat(exe, &running) == 0 && running.st_dev == program.st_dev && running.st_ino == program.st_ino;
}
