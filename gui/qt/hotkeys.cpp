#include "gui/qt/hotkeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "gui/qt/keys.h"
#include "gui/qt/qtlayer_p.h"

namespace {

xcb_connection_t* Connection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t Root(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  return screen ? screen->root : XCB_NONE;
}

// The keymap, read once: a layout change during the run is not followed.
xcb_key_symbols_t* KeySymbols() {
  static xcb_connection_t* owner = nullptr;
  static xcb_key_symbols_t* symbols = nullptr;
  xcb_connection_t* c = Connection();
  if (!c) return nullptr;
  if (owner != c) {
    if (symbols) xcb_key_symbols_free(symbols);
    symbols = xcb_key_symbols_alloc(c);
    owner = c;
  }
  return symbols;
}

// The modifier mask that Num Lock sets, 0 when no modifier holds it.
uint16_t NumLockMask(xcb_connection_t* c) {
  xcb_key_symbols_t* symbols = KeySymbols();
  if (!symbols) return 0;
  xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols, 0xff7f);
  if (!numLock) return 0;
  uint16_t mask = 0;
  xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (reply) {
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    for (int mod = 0; mod < 8 && !mask; ++mod)
      for (int i = 0; i < per; ++i)
        for (xcb_keycode_t* k = numLock; *k != XCB_NO_SYMBOL; ++k)
          if (map[mod * per + i] && map[mod * per + i] == *k) mask = static_cast<uint16_t>(1u << mod);
    free(reply);
  }
  free(numLock);
  return mask;
}

uint16_t XModifiers(uint32_t bits) {
  uint16_t m = 0;
  if (bits & cmdKey) m |= XCB_MOD_MASK_CONTROL;
  if (bits & shiftKey) m |= XCB_MOD_MASK_SHIFT;
  if (bits & optionKey) m |= XCB_MOD_MASK_1;
  if (bits & controlKey) m |= XCB_MOD_MASK_4;
  return m;
}

struct Grab {
  xcb_keycode_t keycode;
  uint16_t modifiers;
  uint32_t id;
  LQtPostGuard target;
  bool pressed;
  std::vector<uint16_t> variants;  // the modifier sets grabbed (with Caps Lock, Num Lock)
};

std::map<uintptr_t, Grab> gGrabs;
const uint16_t kLockMasks = XCB_MOD_MASK_LOCK;

void Post(const Grab& g, uint32_t kind) {
  LQtEvent e(kEventClassKeyboard, kind);
  e.Set(kEventParamHotKeyID, g.id);
  LQtPostEvent(g.target, e);
}

class Filter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (gGrabs.empty() || type != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const uint8_t kind = ev->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    xcb_connection_t* c = Connection();
    if (!c || key->event != Root(c)) return false;
    const uint16_t ignored = kLockMasks | NumLockMask(c);
    const uint16_t state = key->state & ~ignored & 0xff;
    for (auto& [ref, g] : gGrabs) {
      if (g.keycode != key->detail || g.modifiers != state) continue;
      if (kind == XCB_KEY_PRESS) {
        // Auto-repeat presses again without a release in between.
        if (!g.pressed) Post(g, kEventHotKeyPressed);
        g.pressed = true;
      } else if (g.pressed) {
        g.pressed = false;
        Post(g, kEventHotKeyReleased);
      }
      return true;
    }
    return false;
  }
};

void InstallFilter() {
  static Filter* filter = nullptr;
  if (filter) return;
  filter = new Filter;
  qGuiApp->installNativeEventFilter(filter);
}

bool KeycodeOf(uint32_t code, uint8_t character, xcb_keycode_t& out) {
  if (code == 0 && character && character != 'a' && character != 'A') {
    xcb_key_symbols_t* symbols = KeySymbols();
    if (!symbols) return false;
    uint32_t keysym = character;
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes) return false;
    out = codes[0];
    free(codes);
    return out != XCB_NO_SYMBOL;
  }
  uint32_t keycode = 0, keysym = 0;
  if (!LQtNativeKeyFromCode(code, keycode, keysym) || keycode > 255) return false;
  out = static_cast<xcb_keycode_t>(keycode);
  return true;
}

}  // namespace

bool LQtXKeysymOfKeycode(uint32_t keycode, int column, uint32_t& keysym) {
  xcb_key_symbols_t* symbols = KeySymbols();
  if (!symbols || keycode > 255) return false;
  xcb_keysym_t s = xcb_key_symbols_get_keysym(symbols, static_cast<xcb_keycode_t>(keycode), column);
  if (s == XCB_NO_SYMBOL && column) s = xcb_key_symbols_get_keysym(symbols, static_cast<xcb_keycode_t>(keycode), 0);
  if (s == XCB_NO_SYMBOL) return false;
  keysym = s;
  return true;
}

bool LQtHotKeysAvailable() {
  LQT_MAIN_THREAD(false);
  if (!Connection()) return false;
  // Through XWayland a grab sees keys only while one of our windows has focus.
  const char* session = getenv("XDG_SESSION_TYPE");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if ((session && strcmp(session, "wayland") == 0) || (wayland && *wayland)) return false;
  return true;
}

uintptr_t LQtRegisterHotKey(uint32_t code, uint32_t modifiers, uint8_t character, uint32_t id,
                            EventTargetRef target) {
  if (!LQtHotKeysAvailable()) return 0;
  xcb_connection_t* c = Connection();
  const LQtPostGuard guard = LQtGetPostGuard(target);
  xcb_keycode_t keycode = 0;
  if (!guard || !KeycodeOf(code, character, keycode)) return 0;
  const uint16_t mods = XModifiers(modifiers);
  const uint16_t numLock = NumLockMask(c);
  std::vector<uint16_t> variants{mods, static_cast<uint16_t>(mods | kLockMasks)};
  if (numLock) {
    variants.push_back(static_cast<uint16_t>(mods | numLock));
    variants.push_back(static_cast<uint16_t>(mods | numLock | kLockMasks));
  }
  const xcb_window_t root = Root(c);
  std::vector<xcb_void_cookie_t> cookies;
  for (uint16_t v : variants)
    cookies.push_back(
        xcb_grab_key_checked(c, 0, root, v, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool ok = true;
  for (xcb_void_cookie_t cookie : cookies)
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
      ok = false;
      free(error);
    }
  if (!ok) {
    // Taken by another program: none of the variants stays grabbed.
    for (uint16_t v : variants) xcb_ungrab_key(c, keycode, root, v);
    xcb_flush(c);
    return 0;
  }
  InstallFilter();
  const uintptr_t ref = LQtNextSerial();
  gGrabs[ref] = Grab{keycode, mods, id, guard, false, variants};
  return ref;
}

void LQtUnregisterHotKey(uintptr_t registration) {
  LQT_MAIN_THREAD();
  auto it = gGrabs.find(registration);
  if (it == gGrabs.end()) return;
  if (xcb_connection_t* c = Connection()) {
    const xcb_window_t root = Root(c);
    // Another registration of the same key keeps its grabs.
    bool shared = false;
    for (const auto& [ref, g] : gGrabs)
      if (ref != registration && g.keycode == it->second.keycode && g.modifiers == it->second.modifiers) shared = true;
    if (!shared) {
      for (uint16_t v : it->second.variants) xcb_ungrab_key(c, it->second.keycode, root, v);
      xcb_flush(c);
    }
  }
  gGrabs.erase(it);
}
