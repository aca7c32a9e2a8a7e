#include "gui/qt/keys.h"

#include <QApplication>
#include <QKeyEvent>

#include "gui/qt/events.h"
#include "gui/qt/qtlayer_p.h"

namespace {

struct KeyMap {
  int qtKey;
  uint32_t code;
  uint8_t character;  // 0: the typed character
};

// The designed virtual key codes, by Qt key (Qt names X keysyms and the other
// platforms' keys alike, so the table holds wherever the program runs).
const KeyMap kKeys[] = {
    {Qt::Key_A, 0x00, 0},  {Qt::Key_S, 0x01, 0},  {Qt::Key_D, 0x02, 0},  {Qt::Key_F, 0x03, 0},
    {Qt::Key_H, 0x04, 0},  {Qt::Key_G, 0x05, 0},  {Qt::Key_Z, 0x06, 0},  {Qt::Key_X, 0x07, 0},
    {Qt::Key_C, 0x08, 0},  {Qt::Key_V, 0x09, 0},  {Qt::Key_B, 0x0B, 0},  {Qt::Key_Q, 0x0C, 0},
    {Qt::Key_W, 0x0D, 0},  {Qt::Key_E, 0x0E, 0},  {Qt::Key_R, 0x0F, 0},  {Qt::Key_Y, 0x10, 0},
    {Qt::Key_T, 0x11, 0},  {Qt::Key_1, 0x12, 0},  {Qt::Key_2, 0x13, 0},  {Qt::Key_3, 0x14, 0},
    {Qt::Key_4, 0x15, 0},  {Qt::Key_6, 0x16, 0},  {Qt::Key_5, 0x17, 0},  {Qt::Key_Equal, 0x18, 0},
    {Qt::Key_9, 0x19, 0},  {Qt::Key_7, 0x1A, 0},  {Qt::Key_Minus, 0x1B, 0}, {Qt::Key_8, 0x1C, 0},
    {Qt::Key_0, 0x1D, 0},  {Qt::Key_BracketRight, 0x1E, 0}, {Qt::Key_O, 0x1F, 0}, {Qt::Key_U, 0x20, 0},
    {Qt::Key_BracketLeft, 0x21, 0}, {Qt::Key_I, 0x22, 0}, {Qt::Key_P, 0x23, 0},
    {Qt::Key_Return, 0x24, kReturnCharCode}, {Qt::Key_L, 0x25, 0}, {Qt::Key_J, 0x26, 0},
    {Qt::Key_Apostrophe, 0x27, 0}, {Qt::Key_K, 0x28, 0}, {Qt::Key_Semicolon, 0x29, 0},
    {Qt::Key_Backslash, 0x2A, 0}, {Qt::Key_Comma, 0x2B, 0}, {Qt::Key_Slash, 0x2C, 0}, {Qt::Key_N, 0x2D, 0},
    {Qt::Key_M, 0x2E, 0},  {Qt::Key_Period, 0x2F, 0}, {Qt::Key_Tab, 0x30, kTabCharCode},
    {Qt::Key_Backtab, 0x30, kTabCharCode}, {Qt::Key_Space, 0x31, ' '}, {Qt::Key_QuoteLeft, 0x32, 0},
    {Qt::Key_Backspace, 0x33, kBackspaceCharCode}, {Qt::Key_Escape, 0x35, kEscapeCharCode},
    {Qt::Key_Enter, 0x4C, kEnterCharCode}, {Qt::Key_F17, 0x40, kFunctionKeyCharCode},
    {Qt::Key_F18, 0x4F, kFunctionKeyCharCode}, {Qt::Key_F19, 0x50, kFunctionKeyCharCode},
    {Qt::Key_F5, 0x60, kFunctionKeyCharCode}, {Qt::Key_F6, 0x61, kFunctionKeyCharCode},
    {Qt::Key_F7, 0x62, kFunctionKeyCharCode}, {Qt::Key_F3, 0x63, kFunctionKeyCharCode},
    {Qt::Key_F8, 0x64, kFunctionKeyCharCode}, {Qt::Key_F9, 0x65, kFunctionKeyCharCode},
    {Qt::Key_F11, 0x67, kFunctionKeyCharCode}, {Qt::Key_F13, 0x69, kFunctionKeyCharCode},
    {Qt::Key_F16, 0x6A, kFunctionKeyCharCode}, {Qt::Key_F14, 0x6B, kFunctionKeyCharCode},
    {Qt::Key_F10, 0x6D, kFunctionKeyCharCode}, {Qt::Key_F12, 0x6F, kFunctionKeyCharCode},
    {Qt::Key_F15, 0x71, kFunctionKeyCharCode}, {Qt::Key_Help, 0x72, kHelpCharCode},
    {Qt::Key_Insert, 0x72, kHelpCharCode}, {Qt::Key_Home, 0x73, kHomeCharCode},
    {Qt::Key_PageUp, 0x74, kPageUpCharCode}, {Qt::Key_Delete, 0x75, kDeleteCharCode},
    {Qt::Key_F4, 0x76, kFunctionKeyCharCode}, {Qt::Key_End, 0x77, kEndCharCode},
    {Qt::Key_F2, 0x78, kFunctionKeyCharCode}, {Qt::Key_PageDown, 0x79, kPageDownCharCode},
    {Qt::Key_F1, 0x7A, kFunctionKeyCharCode}, {Qt::Key_Left, 0x7B, kLeftArrowCharCode},
    {Qt::Key_Right, 0x7C, kRightArrowCharCode}, {Qt::Key_Down, 0x7D, kDownArrowCharCode},
    {Qt::Key_Up, 0x7E, kUpArrowCharCode},
};

uint32_t FromQtModifiers(Qt::KeyboardModifiers m) {
  uint32_t bits = 0;
  if (m & Qt::ControlModifier) bits |= cmdKey;
  if (m & Qt::ShiftModifier) bits |= shiftKey;
  if (m & Qt::AltModifier) bits |= optionKey;
  if (m & Qt::MetaModifier) bits |= controlKey;
  return bits;
}

}  // namespace

bool LQtKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text, uint32_t& code,
                  uint32_t& mods, uint8_t& character) {
  mods = FromQtModifiers(modifiers);
  for (const KeyMap& k : kKeys) {
    if (k.qtKey != qtKey) continue;
    code = k.code;
    if (k.character) {
      character = k.character;
    } else {
      // Letters come lower-case unless shifted, as the layout produces them.
      const QByteArray utf8 = text.toUtf8();
      const bool printable = utf8.size() == 1 && static_cast<unsigned char>(utf8[0]) >= 32;
      if (printable) {
        character = static_cast<uint8_t>(utf8[0]);
      } else if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        character = static_cast<uint8_t>((mods & shiftKey) ? qtKey : qtKey - 'A' + 'a');
      } else {
        character = qtKey < 128 ? static_cast<uint8_t>(qtKey) : 0;
      }
    }
    return true;
  }
  return false;
}

bool LQtKeyFromEvent(const QKeyEvent& e, uint32_t& code, uint32_t& mods, uint8_t& character) {
  return LQtKeyFromQt(e.key(), e.modifiers(), e.text(), code, mods, character);
}

uint32_t LQtModifierBitsFromQt(Qt::KeyboardModifiers modifiers) { return FromQtModifiers(modifiers); }

bool LQtQtKeyFromCode(uint32_t code, int& qtKey) {
  for (const KeyMap& k : kKeys)
    if (k.code == code) {
      qtKey = k.qtKey;
      return true;
    }
  return false;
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

bool LQtDispatchKeyEvent(QObject* receiver, QEvent* e) {
  if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
  if (!receiver->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(receiver);
  // Once per key: at the first receiver, the focus view or the window itself.
  QWidget* focus = QApplication::focusWidget();
  if (focus ? w != focus : !w->isWindow()) return false;
  // Only the program's own windows speak in designed key codes.
  QWidget* target = w;
  while (target && !LQtIsView(target) && !LQtWindowOf(target))
    target = target->parentWidget();
  if (!target) return false;
  auto* ke = static_cast<QKeyEvent*>(e);
  uint32_t code = 0, mods = 0;
  uint8_t character = 0;
  if (!LQtKeyFromEvent(*ke, code, mods, character)) return false;
  const uint32_t kind =
      e->type() == QEvent::KeyRelease ? kEventRawKeyUp : (ke->isAutoRepeat() ? kEventRawKeyRepeat : kEventRawKeyDown);
  LQtEvent ev(kEventClassKeyboard, kind);
  ev.Set(kEventParamKeyCode, code);
  ev.Set(kEventParamKeyModifiers, mods);
  ev.Set(kEventParamKeyChar, character);
  return LQtSendEventToEventTarget(ev, LQtTargetRef(target));
}
