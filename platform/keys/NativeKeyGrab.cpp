#include "platform/keys/NativeKeyGrab.h"

#include "platform/keys/X11Connection.h"

#include <QWindow>

#include <cstdlib>

namespace keys {

bool keepKeysForWindow(QWindow* window, const std::vector<uint32_t>& scanCodes)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || !window)
        return false;
    const auto native = xcb_window_t(window->winId());
    bool all = true;
    for (const uint32_t code : scanCodes) {
        // Owner events: a key bound for a window of ours reaches it as usual; only one bound
        // for another connection's window comes to this window instead.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, native, XCB_MOD_MASK_ANY,
                                                              xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC,
                                                              XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            all = false;
            free(error);
        }
    }
    return all;
}

void releaseKeysOfWindow(QWindow* window, const std::vector<uint32_t>& scanCodes)
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || !window || !window->handle())
        return;
    const auto native = xcb_window_t(window->winId());
    for (const uint32_t code : scanCodes)
        xcb_ungrab_key(connection, xcb_keycode_t(code), native, XCB_MOD_MASK_ANY);
    xcb_flush(connection);
}

} // namespace keys
