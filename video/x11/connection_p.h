#pragma once
// The process's X connection, for the other parts of this folder.
#include <xcb/xcb.h>

#include <cstdint>

// The connection and its root window; null without an X display. The
// connection stays valid for the process (a broken one is kept, never freed).
xcb_connection_t* LX11SharedConnection(uint32_t& root);
