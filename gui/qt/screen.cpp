/*
 * Reports the screens' rectangles and pixel depths and tells registered callbacks when they
 * change. The first registration made with an application running creates a watcher object, to
 * which the Qt screen signals are tied; each signal leads to one round of calls. The queries read
 * Qt's screens afresh each time, so nothing is cached. A list of fake screens can take the place
 * of the real ones, except for the available rectangle.
 */
#include "gui/qt/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>
#include <vector>

#include "gui/qt/qtlayer_p.h"

#include <xcb/xcb.h>

namespace {

std::vector<std::pair<LQtDisplayChangedProc, void*>> gCallbacks;
// Owned by the application. The QPointer turns null when it is deleted, so a later application
// gets a new watcher.
QPointer<QObject> gWatcher;

void Notify() {
  // A copy: a callback may unregister itself.
  const auto list = gCallbacks;
  for (const auto& c : list) c.first(c.second);
}

void WatchScreen(QScreen* s) {
  // With the watcher as context, the connections end when either the screen or the watcher goes.
  QObject::connect(s, &QScreen::geometryChanged, gWatcher, [] { Notify(); });
  QObject::connect(s, &QScreen::logicalDotsPerInchChanged, gWatcher, [] { Notify(); });
}

void EnsureWatcher() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // Without an application nothing is connected, and the next registration tries again.
  if (gWatcher || !app) return;
  gWatcher = new QObject(app);
  QObject::connect(app, &QGuiApplication::screenAdded, gWatcher, [](QScreen* s) {
    WatchScreen(s);
    Notify();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, gWatcher, [] { Notify(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, gWatcher, [] { Notify(); });
  // Screens already present send no screenAdded, so they are hooked up here.
  for (QScreen* s : QGuiApplication::screens()) WatchScreen(s);
}

std::vector<LQtScreenInfo> gFakeScreens;
// Kept apart from the list, so that an active empty list can stand for a system without displays.
bool gFakeActive = false;
int gFakePrimary = 0;

// Bits per pixel of a depth: by the X server's pixmap format, else as if 24
// and 32 were stored in 32 bits.
int32_t BitsPerPixel(int depth) {
  if (qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (c) {
      const xcb_setup_t* setup = xcb_get_setup(c);
      // The formats belong to the connection's setup data and are not freed here. The first one
      // with the wanted depth decides.
      for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return LQtDisplayBitsPerPixel(depth, it.data->bits_per_pixel);
      return 0;
    }
  }
  // Depth 24 is taken as stored in 32 bits and gives 32; depth 16 gives 16; depth 30 matches no
  // rule and gives 0.
  return LQtDisplayBitsPerPixel(depth, depth == 24 ? 32 : depth);
}

// On failure out is left as it was. The available rectangle comes from the real primary screen
// even while fake screens are active.
bool Fill(LQtRect& out, bool available) {
  if (gFakeActive && !available) {
    if (gFakePrimary < 0 || gFakePrimary >= static_cast<int>(gFakeScreens.size())) return false;
    out = gFakeScreens[static_cast<size_t>(gFakePrimary)].rect;
    return true;
  }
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

void LQtRegisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context) {
  LQT_MAIN_THREAD();
  if (!proc) return;
  EnsureWatcher();
  // A pair of proc and context is kept once, so one unregistering is enough to remove it. The same
  // proc may be registered with several contexts.
  for (const auto& c : gCallbacks)
    if (c.first == proc && c.second == context) return;
  gCallbacks.emplace_back(proc, context);
}

void LQtUnregisterDisplayChangedCallback(LQtDisplayChangedProc proc, void* context) {
  LQT_MAIN_THREAD();
  for (auto it = gCallbacks.begin(); it != gCallbacks.end(); ++it)
    if (it->first == proc && it->second == context) {
      gCallbacks.erase(it);
      // The erase has invalidated the iterator, and there is no second match to look for.
      return;
    }
}

// Depth and storage must both fit: depth 24 packed into 24 bits gives 0, as does depth 30 in 32
// bits.
int32_t LQtDisplayBitsPerPixel(int depth, int bitsPerPixel) {
  if ((depth == 24 || depth == 32) && bitsPerPixel == 32) return 32;
  if ((depth == 15 || depth == 16) && bitsPerPixel == 16) return 16;
  if (depth == 8 && bitsPerPixel == 8) return 8;
  return 0;
}

int LQtGetScreens(LQtScreenInfo* out, int max, int& primary) {
  LQT_MAIN_THREAD(0);
  primary = 0;
  if (gFakeActive) {
    int n = 0;
    for (const LQtScreenInfo& s : gFakeScreens) {
      if (n >= max) break;
      out[n++] = s;
    }
    primary = gFakePrimary;
    return n;
  }
  if (!qGuiApp) return 0;
  const QList<QScreen*> list = QGuiApplication::screens();
  QScreen* main = QGuiApplication::primaryScreen();
  int n = 0;
  for (QScreen* s : list) {
    if (n >= max) break;
    // Taken before n advances, so it is the index in out. If the main screen lies beyond max,
    // primary stays 0.
    if (s == main) primary = n;
    const QRect r = s->geometry();
    out[n++] = LQtScreenInfo{LQtRect{r.x(), r.y(), r.width(), r.height()}, BitsPerPixel(s->depth())};
  }
  return n;
}

// Replaces the former fakes entirely; the arrays are copied and not read when count is zero or
// negative. The depths go through BitsPerPixel, so under xcb the server's formats decide here too.
// The display callbacks are not called.
void LQtSetFakeScreens(LQtRect const* rects, int const* depths, int count, int primary) {
  LQT_MAIN_THREAD();
  gFakeScreens.clear();
  gFakeActive = count >= 0;
  gFakePrimary = primary;
  for (int i = 0; i < count; ++i) gFakeScreens.push_back(LQtScreenInfo{rects[i], BitsPerPixel(depths[i])});
}
