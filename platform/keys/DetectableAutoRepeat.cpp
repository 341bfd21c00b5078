#include "platform/keys/DetectableAutoRepeat.h"

#include "platform/keys/X11Connection.h"

// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>

namespace keys {

namespace {

bool& serverTookIt()
{
    static bool taken = false;
    return taken;
}

} // namespace

bool sendHeldKeysAsPressesOnly()
{
    serverTookIt() = false;
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                    nullptr, nullptr))
        return false;
    // Only this flag changes: Qt's own flags for grabs stay as Qt set them.
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    xcb_xkb_per_client_flags_reply_t* reply = xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr);
    const bool taken = reply && (reply->value & flag) != 0;
    free(reply);
    serverTookIt() = taken;
    return taken;
}

bool releasesMayBeRepeats()
{
    return !serverTookIt();
}

} // namespace keys
