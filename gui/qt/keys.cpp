#include "gui/qt/keys.h"

#include <QApplication>
#include <QKeyEvent>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

enum CharKind : uint8_t {
  kLayout,  // the character the layout gives the key, without shift
  kFixed,   // the special key's own character
  kKeypad,  // a keypad key: its own character whatever the num lock
};

struct KeyEntry {
  uint32_t code;      // the framework's virtual key code
  uint32_t evdev;     // the key's place on the keyboard; xkb key code = evdev + 8
  uint32_t keysym;    // X keysym of the key on a US layout, without shift
  int qtKey;          // where the event carries no native key (offscreen, synthesized)
  uint8_t character;  // kLayout: the US character, the stand-in for non-Latin layouts
  CharKind kind;
};

// The one table of keys: events, menu shortcuts and hot keys all read it.
// The framework's codes name places on the keyboard, like evdev codes, so a key
// keeps its code under every layout and every shift state.
const KeyEntry kKeys[] = {
    {0x00, 30, 0x61, Qt::Key_A, 'a', kLayout},
    {0x01, 31, 0x73, Qt::Key_S, 's', kLayout},
    {0x02, 32, 0x64, Qt::Key_D, 'd', kLayout},
    {0x03, 33, 0x66, Qt::Key_F, 'f', kLayout},
    {0x04, 35, 0x68, Qt::Key_H, 'h', kLayout},
    {0x05, 34, 0x67, Qt::Key_G, 'g', kLayout},
    {0x06, 44, 0x7a, Qt::Key_Z, 'z', kLayout},
    {0x07, 45, 0x78, Qt::Key_X, 'x', kLayout},
    {0x08, 46, 0x63, Qt::Key_C, 'c', kLayout},
    {0x09, 47, 0x76, Qt::Key_V, 'v', kLayout},
    {0x0A, 86, 0x3c, Qt::Key_Less, '<', kLayout},
    {0x0B, 48, 0x62, Qt::Key_B, 'b', kLayout},
    {0x0C, 16, 0x71, Qt::Key_Q, 'q', kLayout},
    {0x0D, 17, 0x77, Qt::Key_W, 'w', kLayout},
    {0x0E, 18, 0x65, Qt::Key_E, 'e', kLayout},
    {0x0F, 19, 0x72, Qt::Key_R, 'r', kLayout},
    {0x10, 21, 0x79, Qt::Key_Y, 'y', kLayout},
    {0x11, 20, 0x74, Qt::Key_T, 't', kLayout},
    {0x12, 2, 0x31, Qt::Key_1, '1', kLayout},
    {0x13, 3, 0x32, Qt::Key_2, '2', kLayout},
    {0x14, 4, 0x33, Qt::Key_3, '3', kLayout},
    {0x15, 5, 0x34, Qt::Key_4, '4', kLayout},
    {0x16, 7, 0x36, Qt::Key_6, '6', kLayout},
    {0x17, 6, 0x35, Qt::Key_5, '5', kLayout},
    {0x18, 13, 0x3d, Qt::Key_Equal, '=', kLayout},
    {0x19, 10, 0x39, Qt::Key_9, '9', kLayout},
    {0x1A, 8, 0x37, Qt::Key_7, '7', kLayout},
    {0x1B, 12, 0x2d, Qt::Key_Minus, '-', kLayout},
    {0x1C, 9, 0x38, Qt::Key_8, '8', kLayout},
    {0x1D, 11, 0x30, Qt::Key_0, '0', kLayout},
    {0x1E, 27, 0x5d, Qt::Key_BracketRight, ']', kLayout},
    {0x1F, 24, 0x6f, Qt::Key_O, 'o', kLayout},
    {0x20, 22, 0x75, Qt::Key_U, 'u', kLayout},
    {0x21, 26, 0x5b, Qt::Key_BracketLeft, '[', kLayout},
    {0x22, 23, 0x69, Qt::Key_I, 'i', kLayout},
    {0x23, 25, 0x70, Qt::Key_P, 'p', kLayout},
    {0x24, 28, 0xff0d, Qt::Key_Return, kReturnCharCode, kFixed},
    {0x25, 38, 0x6c, Qt::Key_L, 'l', kLayout},
    {0x26, 36, 0x6a, Qt::Key_J, 'j', kLayout},
    {0x27, 40, 0x27, Qt::Key_Apostrophe, '\'', kLayout},
    {0x28, 37, 0x6b, Qt::Key_K, 'k', kLayout},
    {0x29, 39, 0x3b, Qt::Key_Semicolon, ';', kLayout},
    {0x2A, 43, 0x5c, Qt::Key_Backslash, '\\', kLayout},
    {0x2B, 51, 0x2c, Qt::Key_Comma, ',', kLayout},
    {0x2C, 53, 0x2f, Qt::Key_Slash, '/', kLayout},
    {0x2D, 49, 0x6e, Qt::Key_N, 'n', kLayout},
    {0x2E, 50, 0x6d, Qt::Key_M, 'm', kLayout},
    {0x2F, 52, 0x2e, Qt::Key_Period, '.', kLayout},
    {0x30, 15, 0xff09, Qt::Key_Tab, kTabCharCode, kFixed},
    {0x31, 57, 0x20, Qt::Key_Space, ' ', kLayout},
    {0x32, 41, 0x60, Qt::Key_QuoteLeft, '`', kLayout},
    {0x33, 14, 0xff08, Qt::Key_Backspace, kBackspaceCharCode, kFixed},
    {0x35, 1, 0xff1b, Qt::Key_Escape, kEscapeCharCode, kFixed},
    {0x40, 187, 0xffce, Qt::Key_F17, kFunctionKeyCharCode, kFixed},
    {0x41, 83, 0xffae, Qt::Key_Period, '.', kKeypad},
    {0x43, 55, 0xffaa, Qt::Key_Asterisk, '*', kKeypad},
    {0x45, 78, 0xffab, Qt::Key_Plus, '+', kKeypad},
    {0x47, 69, 0xff7f, Qt::Key_Clear, kEscapeCharCode, kKeypad},
    {0x4B, 98, 0xffaf, Qt::Key_Slash, '/', kKeypad},
    {0x4C, 96, 0xff8d, Qt::Key_Enter, kEnterCharCode, kKeypad},
    {0x4E, 74, 0xffad, Qt::Key_Minus, '-', kKeypad},
    {0x4F, 188, 0xffcf, Qt::Key_F18, kFunctionKeyCharCode, kFixed},
    {0x50, 189, 0xffd0, Qt::Key_F19, kFunctionKeyCharCode, kFixed},
    {0x51, 117, 0xffbd, Qt::Key_Equal, '=', kKeypad},
    {0x52, 82, 0xffb0, Qt::Key_0, '0', kKeypad},
    {0x53, 79, 0xffb1, Qt::Key_1, '1', kKeypad},
    {0x54, 80, 0xffb2, Qt::Key_2, '2', kKeypad},
    {0x55, 81, 0xffb3, Qt::Key_3, '3', kKeypad},
    {0x56, 75, 0xffb4, Qt::Key_4, '4', kKeypad},
    {0x57, 76, 0xffb5, Qt::Key_5, '5', kKeypad},
    {0x58, 77, 0xffb6, Qt::Key_6, '6', kKeypad},
    {0x59, 71, 0xffb7, Qt::Key_7, '7', kKeypad},
    {0x5B, 72, 0xffb8, Qt::Key_8, '8', kKeypad},
    {0x5C, 73, 0xffb9, Qt::Key_9, '9', kKeypad},
    {0x60, 63, 0xffc2, Qt::Key_F5, kFunctionKeyCharCode, kFixed},
    {0x61, 64, 0xffc3, Qt::Key_F6, kFunctionKeyCharCode, kFixed},
    {0x62, 65, 0xffc4, Qt::Key_F7, kFunctionKeyCharCode, kFixed},
    {0x63, 61, 0xffc0, Qt::Key_F3, kFunctionKeyCharCode, kFixed},
    {0x64, 66, 0xffc5, Qt::Key_F8, kFunctionKeyCharCode, kFixed},
    {0x65, 67, 0xffc6, Qt::Key_F9, kFunctionKeyCharCode, kFixed},
    {0x67, 87, 0xffc8, Qt::Key_F11, kFunctionKeyCharCode, kFixed},
    {0x69, 183, 0xffca, Qt::Key_F13, kFunctionKeyCharCode, kFixed},
    {0x6A, 186, 0xffcd, Qt::Key_F16, kFunctionKeyCharCode, kFixed},
    {0x6B, 184, 0xffcb, Qt::Key_F14, kFunctionKeyCharCode, kFixed},
    {0x6D, 68, 0xffc7, Qt::Key_F10, kFunctionKeyCharCode, kFixed},
    {0x6E, 127, 0xff67, Qt::Key_Menu, kFunctionKeyCharCode, kFixed},
    {0x6F, 88, 0xffc9, Qt::Key_F12, kFunctionKeyCharCode, kFixed},
    {0x71, 185, 0xffcc, Qt::Key_F15, kFunctionKeyCharCode, kFixed},
    {0x72, 110, 0xff63, Qt::Key_Insert, kHelpCharCode, kFixed},
    {0x72, 138, 0xff6a, Qt::Key_Help, kHelpCharCode, kFixed},
    {0x73, 102, 0xff50, Qt::Key_Home, kHomeCharCode, kFixed},
    {0x74, 104, 0xff55, Qt::Key_PageUp, kPageUpCharCode, kFixed},
    {0x75, 111, 0xffff, Qt::Key_Delete, kDeleteCharCode, kFixed},
    {0x76, 62, 0xffc1, Qt::Key_F4, kFunctionKeyCharCode, kFixed},
    {0x77, 107, 0xff57, Qt::Key_End, kEndCharCode, kFixed},
    {0x78, 60, 0xffbf, Qt::Key_F2, kFunctionKeyCharCode, kFixed},
    {0x79, 109, 0xff56, Qt::Key_PageDown, kPageDownCharCode, kFixed},
    {0x7A, 59, 0xffbe, Qt::Key_F1, kFunctionKeyCharCode, kFixed},
    {0x7B, 105, 0xff51, Qt::Key_Left, kLeftArrowCharCode, kFixed},
    {0x7C, 106, 0xff53, Qt::Key_Right, kRightArrowCharCode, kFixed},
    {0x7D, 108, 0xff54, Qt::Key_Down, kDownArrowCharCode, kFixed},
    {0x7E, 103, 0xff52, Qt::Key_Up, kUpArrowCharCode, kFixed},
};

const uint32_t kXLockMask = 0x2;

// Platforms whose native scan code is an xkb key code.
bool HasXkbKeyCodes() {
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
}

// The character of a key, taking only the command modifier into account:
// shift and caps lock do not change it, so Shift+1 gives '1'.
uint8_t LayoutCharacter(const KeyEntry& k, uint32_t keysym, uint32_t mods) {
  // Latin-1 keysyms are their code points; any other (Cyrillic, Greek...)
  // gives the key's Latin character, as a command-key layout would.
  const bool latin1 = (keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF);
  if (!latin1) return k.character;
  const QChar c(static_cast<char16_t>(keysym));
  if (c.isLetter()) {
    const QChar lower = c.toLower();
    return static_cast<uint8_t>(lower.unicode() <= 0xFF ? lower.unicode() : keysym);
  }
  // The unshifted character of a shifted key is known only for the US layout.
  return (mods & shiftKey) ? k.character : static_cast<uint8_t>(keysym);
}

uint32_t FromQtModifiers(Qt::KeyboardModifiers m) {
  uint32_t bits = 0;
  if (m & Qt::ControlModifier) bits |= cmdKey;
  if (m & Qt::ShiftModifier) bits |= shiftKey;
  if (m & Qt::AltModifier) bits |= optionKey;
  if (m & Qt::MetaModifier) bits |= controlKey;
  return bits;
}

bool Printable(uint8_t c) { return c >= 32 && c != 127; }

}  // namespace

bool LQtKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString&, uint32_t& code, uint32_t& mods,
                  uint8_t& character) {
  if (qtKey == Qt::Key_Backtab) qtKey = Qt::Key_Tab;
  // Keypad keys share Qt keys with the main keys; the keypad modifier tells them apart.
  const bool keypad = modifiers & Qt::KeypadModifier;
  const KeyEntry* found = nullptr;
  for (const KeyEntry& k : kKeys) {
    if (k.qtKey != qtKey) continue;
    if ((k.kind == kKeypad) == keypad) {
      found = &k;
      break;
    }
    if (!found) found = &k;
  }
  if (!found) return false;
  code = found->code;
  mods = FromQtModifiers(modifiers);
  character = found->character;
  return true;
}

bool LQtKeyFromEvent(const QKeyEvent& e, uint32_t& code, uint32_t& mods, uint8_t& character) {
  const quint32 scan = e.nativeScanCode();
  if (scan > 8 && HasXkbKeyCodes()) {
    for (const KeyEntry& k : kKeys) {
      if (k.evdev != scan - 8) continue;
      code = k.code;
      mods = FromQtModifiers(e.modifiers());
      if (e.nativeModifiers() & kXLockMask) mods |= alphaLock;
      character = k.kind == kLayout ? LayoutCharacter(k, e.nativeVirtualKey(), mods) : k.character;
      return true;
    }
  }
  return LQtKeyFromQt(e.key(), e.modifiers(), e.text(), code, mods, character);
}

uint32_t LQtModifierBitsFromQt(Qt::KeyboardModifiers modifiers) { return FromQtModifiers(modifiers); }

bool LQtQtKeyFromCode(uint32_t code, int& qtKey) {
  for (const KeyEntry& k : kKeys)
    if (k.code == code) {
      qtKey = k.qtKey;
      return true;
    }
  return false;
}

bool LQtNativeKeyFromCode(uint32_t code, uint32_t& xkbKeyCode, uint32_t& keysym) {
  for (const KeyEntry& k : kKeys)
    if (k.code == code) {
      xkbKeyCode = k.evdev + 8;
      keysym = k.keysym;
      return true;
    }
  return false;
}

bool LQtKeysEqual(uint32_t code1, uint32_t mods1, uint8_t char1, uint32_t code2, uint32_t mods2, uint8_t char2) {
  // Caps lock never matters; printable keys compare by character, others by code.
  mods1 &= ~static_cast<uint32_t>(alphaLock);
  mods2 &= ~static_cast<uint32_t>(alphaLock);
  if (mods1 != mods2) return false;
  const bool p1 = Printable(char1), p2 = Printable(char2);
  if (p1 != p2) return false;
  if (!p1) return code1 == code2;
  return QChar(char1).toUpper() == QChar(char2).toUpper();
}

Qt::KeyboardModifiers LQtQtModifiers(uint32_t bits) {
  Qt::KeyboardModifiers m;
  if (bits & cmdKey) m |= Qt::ControlModifier;
  if (bits & shiftKey) m |= Qt::ShiftModifier;
  if (bits & optionKey) m |= Qt::AltModifier;
  if (bits & controlKey) m |= Qt::MetaModifier;
  return m;
}

uint32_t LQtGetCurrentKeyModifiers() {
  LQT_MAIN_THREAD(0);
  return FromQtModifiers(QGuiApplication::queryKeyboardModifiers());
}

bool LQtKeyCharacterOfCode(uint32_t code, uint32_t modifiers, uint32_t& utf32) {
  LQT_MAIN_THREAD(false);
  uint32_t keycode = 0, keysym = 0;
  if (!LQtNativeKeyFromCode(code, keycode, keysym)) return false;
  if (!LQtXKeysymOfKeycode(keycode, (modifiers & shiftKey) ? 1 : 0, keysym)) return false;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    utf32 = keysym;
    return true;
  }
  // Keysyms of Unicode characters carry the code point.
  if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
    utf32 = keysym - 0x01000000;
    return true;
  }
  return false;
}

namespace {

// The modifier bit of a lone modifier key, 0 for any other key.
uint32_t ModifierOfKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Control:
      return cmdKey;
    case Qt::Key_Shift:
      return shiftKey;
    case Qt::Key_Alt:
      return optionKey;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
      return controlKey;
    default:
      return 0;
  }
}

}  // namespace

bool LQtDispatchKeyEvent(QObject* receiver, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  if (!receiver->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(receiver);
  // Once per key: at the first receiver, the focus view or the window itself.
  // An open pop-up menu is neither, and handles its keys itself.
  QWidget* focus = QApplication::focusWidget();
  if (focus ? w != focus : !w->isWindow()) return false;
  auto* ke = static_cast<QKeyEvent*>(e);
  // Menu shortcuts are matched here, before Qt's shortcuts or the view see the key.
  if (type == QEvent::ShortcutOverride) return LQtMenuShortcutOverride(w, *ke);
  if (type == QEvent::KeyPress && LQtMenuShortcutPress(w, *ke)) return true;
  // Only the program's own windows speak in the framework's key codes. A
  // window of Qt's own (an alert, a file chooser) keeps its keys, also when
  // one of ours is its parent: that one would take them as its own.
  QWidget* target = w;
  while (target && !LQtIsView(target) && !LQtWindowOf(target))
    target = target->isWindow() ? nullptr : target->parentWidget();
  if (!target) return false;
  if (type != QEvent::ShortcutOverride) {
    if (const uint32_t bit = ModifierOfKey(ke->key())) {
      // The state after the key: set on its press, cleared on its release.
      uint32_t now = LQtModifierBitsFromQt(ke->modifiers());
      now = type == QEvent::KeyPress ? (now | bit) : (now & ~bit);
      if (ke->nativeModifiers() & kXLockMask) now |= alphaLock;
      LQtEvent changed(kEventClassKeyboard, kEventRawKeyModifiersChanged);
      changed.Set(kEventParamKeyModifiers, now);
      return LQtSendEventToEventTarget(changed, LQtTargetRef(target));
    }
  }
  uint32_t code = 0, mods = 0;
  uint8_t character = 0;
  if (!LQtKeyFromEvent(*ke, code, mods, character)) return false;
  const uint32_t kind =
      type == QEvent::KeyRelease ? kEventRawKeyUp : (ke->isAutoRepeat() ? kEventRawKeyRepeat : kEventRawKeyDown);
  LQtEvent ev(kEventClassKeyboard, kind);
  ev.Set(kEventParamKeyCode, code);
  ev.Set(kEventParamKeyModifiers, mods);
  ev.Set(kEventParamKeyChar, character);
  return LQtSendEventToEventTarget(ev, LQtTargetRef(target));
}
