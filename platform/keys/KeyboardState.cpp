#include "platform/keys/KeyboardState.h"

#include "platform/keys/X11Connection.h"

#include <cstdlib>

namespace keys {

std::optional<KeysDown> keysDownNow()
{
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return std::nullopt;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply)
        return std::nullopt;
    // 32 bytes: key code 8 x byte + bit.
    KeysDown down;
    for (size_t byte = 0; byte < 32; ++byte)
        for (size_t bit = 0; bit < 8; ++bit)
            if (reply->keys[byte] & (1u << bit))
                down.set(byte * 8 + bit);
    free(reply);
    return down;
}

} // namespace keys
