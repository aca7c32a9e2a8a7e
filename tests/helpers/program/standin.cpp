// Stands in for the program in a test prefix (<prefix>/bin/tavio): each start
// adds a line with its arguments to <prefix>/starts. With "--own" it takes
// the program's session-bus name and runs until SIGTERM.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <cstring>
#include <string>

#include "helpers/xpckeys.h"

int main(int argc, char** argv) {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 2;
  std::string prefix(exe, static_cast<size_t>(n));
  for (int i = 0; i < 2; ++i) prefix.erase(prefix.rfind('/'));
  std::string line = "start";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  if (FILE* f = fopen((prefix + "/starts").c_str(), "ae")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
  if (argc < 2 || strcmp(argv[1], "--own") != 0) return 0;
  QCoreApplication app(argc, argv);
  signal(SIGTERM, [](int) { _exit(0); });
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerService(QStringLiteral(LXPC_MAIN_APP_BUS_NAME))) return 3;
  return app.exec();
}
