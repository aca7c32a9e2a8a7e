#pragma once
// Keys of the whole desktop: a registered key reaches its target while any
// program is in front, as keyboard events kEventHotKeyPressed and
// kEventHotKeyReleased (keys.h) with the registration's id. Held down, a key
// is pressed once and released once, whichever key is let go first. Caps Lock,
// Num Lock and Scroll Lock do not matter; a new keymap is followed. X11 only.
// Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

enum : uint32_t { kEventParamHotKeyID = LFourCC("hkid") };  // uint32_t

// False where the window system lets no program see keys meant for others
// (Wayland, also through XWayland) or without a display: nothing is registered.
bool LQtHotKeysAvailable();

// Registers the framework's key (code, modifier bits, character; a code 0 with
// a character other than 'a' or 'A' is the key giving that character) for the
// target. Answers the registration, 0 when the key is taken by another
// program, has no counterpart, or hot keys are unavailable.
uintptr_t LQtRegisterHotKey(uint32_t code, uint32_t modifiers, uint8_t character, uint32_t id,
                            EventTargetRef target);
// Nothing for 0 or a registration already gone.
void LQtUnregisterHotKey(uintptr_t registration);
