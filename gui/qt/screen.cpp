#include "gui/qt/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>
#include <vector>

#include "gui/qt/qtlayer_p.h"

namespace {

std::vector<std::pair<LQtDisplayChangedProc, void*>> gCallbacks;
QPointer<QObject> gWatcher;

void Notify() {
  // A copy: a callback may unregister itself.
  const auto list = gCallbacks;
  for (const auto& c : list) c.first(c.second);
}

void WatchScreen(QScreen* s) {
  QObject::connect(s, &QScreen::geometryChanged, gWatcher, [] { Notify(); });
  QObject::connect(s, &QScreen::logicalDotsPerInchChanged, gWatcher, [] { Notify(); });
}

void EnsureWatcher() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (gWatcher || !app) return;
  gWatcher = new QObject(app);
  QObject::connect(app, &QGuiApplication::screenAdded, gWatcher, [](QScreen* s) {
    WatchScreen(s);
    Notify();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, gWatcher, [] { Notify(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, gWatcher, [] { Notify(); });
  for (QScreen* s : QGuiApplication::screens()) WatchScreen(s);
}

bool Fill(LQtRect& out, bool available) {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return false;
  const QRect r = available ? s->availableGeometry() : s->geometry();
  out = LQtRect{r.x(), r.y(), r.width(), r.height()};
  return true;
}

}  // namespace

bool LQtGetPrimaryScreenRect(LQtRect& out) {
  LQT_MAIN_THREAD(false);
  return Fill(out, false);
}

bool LQtGetAvailableScreenRect(LQtRect& out) {
  LQT_MAIN_THREAD(false);
  return Fill(out, true);
}

int32_t LQtGetPrimaryScreenDepth() {
  LQT_MAIN_THREAD(0);
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->depth() : 0;
}

void LQtRegisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context) {
  LQT_MAIN_THREAD();
  if (!proc) return;
  EnsureWatcher();
  for (const auto& c : gCallbacks)
    if (c.first == proc && c.second == context) return;
  gCallbacks.emplace_back(proc, context);
}

void LQtUnregisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context) {
  LQT_MAIN_THREAD();
  for (auto it = gCallbacks.begin(); it != gCallbacks.end(); ++it)
    if (it->first == proc && it->second == context) {
      gCallbacks.erase(it);
      return;
    }
}
