/*
 * Reaches the xcb connection through the running Qt application object.
 */
#include "platform/keys/X11Connection.h"

#include <QGuiApplication>

namespace keys {

xcb_connection_t* qtX11Connection()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A plain QCoreApplication fails the cast, so it gives null too.
    if (!application || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace keys
