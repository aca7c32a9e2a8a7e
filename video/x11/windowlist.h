#pragma once
// The application windows on the display, as a user picks one to record.
#include <cstdint>
#include <string>
#include <vector>

struct LX11WindowInfo {
  uint32_t window = 0;  // the X window id that window capture takes
  std::string owner;    // the class part of WM_CLASS, UTF-8
  std::string name;     // _NET_WM_NAME, else WM_NAME, UTF-8; empty when untitled
};

// The windows on screen, front first: viewable, not override-redirect, not
// hidden, on the current desktop, neither desktop nor dock. Taken from the
// window manager's client lists, or without one from the root's children.
// Texts of other clients are read with a bound and invalid UTF-8 replaced; a
// window that goes away meanwhile is left out. False, list untouched, without
// an X display or when the root cannot be read.
bool LX11GetOnScreenWindows(std::vector<LX11WindowInfo>& list);

// Text as valid UTF-8: each invalid sequence becomes U+FFFD; an incomplete
// sequence at the end of text that was cut short is dropped.
std::string LX11ValidUTF8(char const* text, size_t length, bool cutShort);
