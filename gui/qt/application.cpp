#include "gui/qt/application.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/gen/licenseterms.h"
#include "base/linux/signalwatch.h"
#include "gui/qt/qtlayer_p.h"

namespace {
// Pixels, not points: the fixed control sizes hold at any screen resolution.
constexpr int kFontPixels = 12;

QtMessageHandler gPreviousMessageHandler = nullptr;
char gDisplayName[256];

// Qt reports a broken X connection and then calls exit(), whose static
// destructors run while the program's threads still work. One line and an
// immediate end instead, as at start without a display.
void DisplayLossMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("The X11 connection broke"))) {
    fprintf(stderr, "Tavio lost its X display \"%s\": the X server ended or the connection to it broke.\n",
            gDisplayName);
    fflush(stderr);
    _exit(1);
  }
  if (gPreviousMessageHandler) gPreviousMessageHandler(type, context, text);
}

void InstallDisplayLossHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* display = getenv("DISPLAY");
    snprintf(gDisplayName, sizeof gDisplayName, "%s", display ? display : "");
    gPreviousMessageHandler = qInstallMessageHandler(DisplayLossMessageHandler);
  });
}
}  // namespace

void LQtApplyApplicationLook() {
  LQT_MAIN_THREAD();
  // One style everywhere, so the fixed geometry does not clip under a desktop's own.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  QFont font = QApplication::font();
  font.setPixelSize(kFontPixels);
  QApplication::setFont(font);
}

bool LApplicationHasDisplay(char* why, size_t size) {
  if (size) why[0] = 0;
  // Without a display Qt ends the process with an abort; an explicitly chosen
  // platform that needs none (offscreen, minimal, vnc) is taken as it is.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) return true;
  // Screen capture is X11's, so Wayland alone is not enough.
  const char* display = getenv("DISPLAY");
  if (!display || !display[0]) {
    snprintf(why, size, "Tavio needs an X display (on Wayland, XWayland), and DISPLAY is not set.");
    return false;
  }
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool open = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  if (!open) snprintf(why, size, "Tavio needs an X display (on Wayland, XWayland), and \"%s\" cannot be opened.", display);
  return open;
}

void LQtInstallLicenseAndCredits() {
  static std::once_flag once;
  std::call_once(once, [] {
    LInstallComponentLicenseAndCredits("Qt", qVersion(), "GNU Lesser General Public License version 3",
                                       "https://download.qt.io/official_releases/qt/");
  });
}

int LApplicationRun(int argc, char** argv, LApplicationRunProc run, void* context) {
  QApplication app(argc, argv);
  LQtInstallLicenseAndCredits();
  QApplication::setApplicationName(QStringLiteral("Tavio"));
  QApplication::setOrganizationName(QStringLiteral("Tavio"));
  LQtApplyApplicationLook();
  LQtAppObjectGet();
  InstallDisplayLossHandler();
  // SIGINT and SIGTERM end the event loop like a quit.
  LIntTermSignalWatchStart();
  const int result = run ? run(context) : 0;
  LIntTermSignalWatchStop();
  return result;
}

int LQtRunApplicationEventLoop() {
  LQT_MAIN_THREAD(-1);
  if (!QCoreApplication::instance()) return -1;
  return QCoreApplication::exec();
}

void LQtQuitApplicationEventLoop() {
  LQT_MAIN_THREAD();
  QCoreApplication::quit();
}

bool LQtIsApplicationActive() {
  LQT_MAIN_THREAD(false);
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
