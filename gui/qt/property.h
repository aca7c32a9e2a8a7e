#pragma once
// Properties of windows, views and menus, keyed by (object, four-character
// tag). Values of any size, pointers included; they go with their object.
// Main thread only.
#include <cstdint>

#include "gui/qt/types.h"

bool LQtSetProperty(WindowRef window, uint32_t tag, const void* data, uint32_t size);
bool LQtSetProperty(ControlRef control, uint32_t tag, const void* data, uint32_t size);
// False when the object or the property is missing, or the size differs.
bool LQtGetProperty(WindowRef window, uint32_t tag, void* out, uint32_t size);
bool LQtGetProperty(ControlRef control, uint32_t tag, void* out, uint32_t size);
bool LQtRemoveProperty(WindowRef window, uint32_t tag);
bool LQtRemoveProperty(ControlRef control, uint32_t tag);
bool LQtHasProperty(WindowRef window, uint32_t tag);
bool LQtHasProperty(ControlRef control, uint32_t tag);

template <class Ref, class T>
bool LQtSetPropertyValue(Ref object, uint32_t tag, const T& value) {
  return LQtSetProperty(object, tag, &value, sizeof(T));
}
template <class Ref, class T>
bool LQtGetPropertyValue(Ref object, uint32_t tag, T& value) {
  return LQtGetProperty(object, tag, &value, sizeof(T));
}
