#include "platform/keys/KeyboardLayoutWatch.h"

#include "platform/keys/KeyCodeTranslation.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QInputMethod>
#include <QTimer>

#include <xcb/xcb.h>
// The XKB protocol header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <functional>

namespace keys {
namespace {

// The X server's keyboard notifications, seen before Qt handles them (Qt selects them on its
// own connection).
class X11KeyboardFilter final : public QAbstractNativeEventFilter {
public:
    X11KeyboardFilter(uint8_t xkbEventBase, std::function<void()> changed)
        : xkbEventBase_(xkbEventBase), changed_(std::move(changed))
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType == "xcb_generic_event_t" && isX11LayoutChange(message, xkbEventBase_))
            changed_();
        return false; // Qt keeps its own keymap up to date from the same events
    }

private:
    uint8_t xkbEventBase_;
    std::function<void()> changed_;
};

// Installs the filter when the program runs on X11 with the keyboard extension.
void watchX11(const std::function<void()>& changed)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    uint8_t eventBase = 0;
    if (!connection || !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                    XKB_X11_MIN_MINOR_XKB_VERSION,
                                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                    &eventBase, nullptr))
        return;
    static X11KeyboardFilter filter(eventBase, changed);
    application->installNativeEventFilter(&filter);
}

} // namespace

// A state notification counts only when the layout group changed: modifier presses send them
// too, and a reload reads the keymap from the server.
bool isX11LayoutChange(const void* xcbEvent, uint8_t xkbEventBase)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if ((event->response_type & 0x7F) != xkbEventBase)
        return false;
    switch (event->pad0) { // the XKB event's own type
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        return true;
    case XCB_XKB_STATE_NOTIFY:
        return static_cast<const xcb_xkb_state_notify_event_t*>(xcbEvent)->changed & XCB_XKB_STATE_PART_GROUP_STATE;
    default:
        return false;
    }
}

KeyboardLayoutWatch& KeyboardLayoutWatch::shared()
{
    static KeyboardLayoutWatch* watch = new KeyboardLayoutWatch; // lives as long as the program
    return *watch;
}

KeyboardLayoutWatch::KeyboardLayoutWatch()
{
    watchX11([this] { scheduleReload(); });
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(QGuiApplication::inputMethod(), &QInputMethod::localeChanged, this, &KeyboardLayoutWatch::scheduleReload);
}

void KeyboardLayoutWatch::layoutEventArrived() { scheduleReload(); }

void KeyboardLayoutWatch::scheduleReload()
{
    if (reloadScheduled_)
        return;
    reloadScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        reloadScheduled_ = false;
        reloadLayout();
        emit layoutChanged();
    });
}

} // namespace keys
