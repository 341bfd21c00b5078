#pragma once
// Qt's own connection to the X server, for the key layers that ask it directly: the events
// of a grab go to the connection that made it. Null off X11.
//
// Main thread.

#include <xcb/xcb.h>

namespace keys {

xcb_connection_t* qtX11Connection();

} // namespace keys
