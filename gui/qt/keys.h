#pragma once
// Keyboard events with the framework's virtual key codes, modifier bits and
// characters, so stored keys keep their values. Command stands for Ctrl,
// Option for Alt, Control for Super. Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

enum : uint32_t {
  kEventClassKeyboard = LFourCC("keyb"),
  kEventRawKeyDown = 1,
  kEventRawKeyRepeat = 2,
  kEventRawKeyUp = 3,
  // A modifier key went down or up; kEventParamKeyModifiers holds the new state.
  kEventRawKeyModifiersChanged = 4,
  // Hot keys (hotkeys.h), with kEventParamHotKeyID.
  kEventHotKeyPressed = 5,
  kEventHotKeyReleased = 6,
};

// Parameters of a keyboard event (sent to the focused view, then its window,
// then the application; a handler that takes it keeps it from the view).
enum : uint32_t {
  kEventParamKeyCode = LFourCC("kcod"),       // uint32_t
  kEventParamKeyModifiers = LFourCC("kmod"),  // uint32_t
  kEventParamKeyChar = LFourCC("kchr"),       // uint8_t
};

enum : uint32_t {
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

// Characters of the special keys.
enum : uint8_t {
  kHomeCharCode = 1,
  kEnterCharCode = 3,
  kEndCharCode = 4,
  kHelpCharCode = 5,
  kBackspaceCharCode = 8,
  kTabCharCode = 9,
  kPageUpCharCode = 11,
  kPageDownCharCode = 12,
  kReturnCharCode = 13,
  kFunctionKeyCharCode = 16,
  kEscapeCharCode = 27,
  kLeftArrowCharCode = 28,
  kRightArrowCharCode = 29,
  kUpArrowCharCode = 30,
  kDownArrowCharCode = 31,
  kDeleteCharCode = 127,
};

// The modifier keys held now.
uint32_t LQtGetCurrentKeyModifiers();

// The character the key code gives through the X keymap (shift taken into
// account, the other modifiers not), as UTF-32. False without an X keymap or
// when the key gives no character.
bool LQtKeyCharacterOfCode(uint32_t code, uint32_t modifiers, uint32_t& utf32);
