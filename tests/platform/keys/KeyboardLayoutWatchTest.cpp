// Which X11 events tell of a layout change: the keymap's notifications and a change of the
// layout group do; a modifier press, another extension's events and core events do not.
#include "platform/keys/KeyboardLayoutWatch.h"

#include <xcb/xcb.h>
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <gtest/gtest.h>

namespace {

constexpr uint8_t kXkbBase = 85;

xcb_xkb_state_notify_event_t stateNotify(uint16_t changed)
{
    xcb_xkb_state_notify_event_t event{};
    event.response_type = kXkbBase;
    event.xkbType = XCB_XKB_STATE_NOTIFY;
    event.changed = changed;
    return event;
}

} // namespace

TEST(KeyboardLayoutWatch, onlyKeymapNotificationsAndGroupChangesAreLayoutChanges)
{
    const struct {
        const char* what;
        xcb_xkb_state_notify_event_t event;
        bool change;
    } cases[] = {
        {"a new keyboard", [] { auto e = stateNotify(0); e.xkbType = XCB_XKB_NEW_KEYBOARD_NOTIFY; return e; }(), true},
        {"a new keymap", [] { auto e = stateNotify(0); e.xkbType = XCB_XKB_MAP_NOTIFY; return e; }(), true},
        {"another layout group", stateNotify(XCB_XKB_STATE_PART_GROUP_STATE), true},
        {"a group latched with a modifier",
         stateNotify(XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_MODIFIER_STATE), true},
        {"a modifier press", stateNotify(XCB_XKB_STATE_PART_MODIFIER_STATE | XCB_XKB_STATE_PART_MODIFIER_BASE), false},
        {"a bell", [] { auto e = stateNotify(0); e.xkbType = XCB_XKB_BELL_NOTIFY; return e; }(), false},
        {"sent by another client", [] { auto e = stateNotify(XCB_XKB_STATE_PART_GROUP_STATE); e.response_type |= 0x80; return e; }(), true},
        {"a core key press", [] { auto e = stateNotify(XCB_XKB_STATE_PART_GROUP_STATE); e.response_type = XCB_KEY_PRESS; return e; }(), false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(keys::isX11LayoutChange(&row.event, kXkbBase), row.change) << row.what;
}
