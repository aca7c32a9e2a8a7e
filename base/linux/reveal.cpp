/*
 * Shows an item through the FileManager1 service on the session bus, and opens the parent folder
 * when that does not work. The bus call needs a file URL, the fallback a plain path.
 */
#include "base/linux/reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/gen/runexternal.h"
#include "base/linux/cfwrap.h"

namespace {

constexpr char kService[] = "org.freedesktop.FileManager1";

// True only when the file manager sent a proper reply; an error or no reply within 5 seconds lets
// the caller fall back.
bool ShowItemsOnBus(const char* uri) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  // Asking for the name first avoids waiting on a call that nobody would answer.
  if (!names || !names->isServiceRegistered(QString::fromLatin1(kService)).value()) return false;
  QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                  QStringLiteral("/org/freedesktop/FileManager1"),
                                                  QString::fromLatin1(kService), QStringLiteral("ShowItems"));
  m << QStringList{QString::fromUtf8(uri)} << QString();
  const QDBusMessage r = bus.call(m, QDBus::Block, 5000);
  return r.type() == QDBusMessage::ReplyMessage;
}

// The folder holding the path ("/" for top-level items).
void ParentFolder(const char* path, char* out, size_t size) {
  // Trailing slashes go first, so /home/u/a/ gives /home/u, not /home/u/a. /a gives /, and a bare
  // name gives the current folder.
  snprintf(out, size, "%s", path);
  size_t n = strlen(out);
  while (n > 1 && out[n - 1] == '/') out[--n] = 0;
  char* slash = strrchr(out, '/');
  if (!slash) {
    snprintf(out, size, ".");
  } else if (slash == out) {
    out[1] = 0;
  } else {
    *slash = 0;
  }
}

}  // namespace

bool LRevealItemInFileManager(const char* path) {
  if (!path || !path[0]) return false;
  LCFURL url;
  if (!url.CreateFromFullPath(path)) return false;
  if (ShowItemsOnBus(url.sz)) return true;
  char folder[PATH_MAX];
  ParentFolder(path, folder, sizeof folder);
  return LOpenFile(folder);
}
