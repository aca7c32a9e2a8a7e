#pragma once
// The Qt application of an X test program, made on $DISPLAY as the program
// makes its own, and taken down again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/linux/mainthread.h"
#include "gui/qt/qtlayer_p.h"

namespace tavio_test {

// name: the program's name, kept for the application's life.
inline void X11ApplicationStart(QApplication*& app, char* name) {
  unsetenv("QT_QPA_PLATFORM");
  static int argc = 1;
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  LThreadRunOnMainThread::Init();
  // As the program looks.
  LQtApplyApplicationLook();
}

// Keeps the GL drivers that the display loaded until the program ends: their
// allocations are then named by the leak check (those of an unloaded library
// are not) and its suppressions can tell them from the program's own.
inline void KeepGLDriversLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* path = info->dlpi_name;
        if (path && (strstr(path, "/dri/") || strstr(path, "libgallium")))
          static_cast<std::vector<std::string>*>(out)->push_back(path);
        return 0;
      },
      &drivers);
  for (const std::string& path : drivers) dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

inline void X11ApplicationStop(QApplication*& app) {
  if (!app) return;
  KeepGLDriversLoaded();
  LThreadRunOnMainThread::Destroy();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete app;
  app = nullptr;
}

}  // namespace tavio_test
