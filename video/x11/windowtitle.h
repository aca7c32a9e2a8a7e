#pragma once
// The title of an X window: _NET_WM_NAME, else WM_NAME.
#include <cstddef>
#include <cstdint>

// False when there is no X display or no such window; out is then empty.
bool LX11GetWindowTitle(uint32_t window, char* out, size_t size);
