#pragma once
// What a window of the started program shows on the test display, read from the X server,
// for the tests that look at what the program drew as a user would.

#include "XvfbDisplay.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>

namespace clipdeck::test {

// The window's contents (its id as xdotool gives it); a null image when it cannot be read.
// Parts of it under another window read as that window.
inline QImage windowImage(const XvfbDisplay& display, const QString& id)
{
    xcb_connection_t* connection = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(connection)) {
        const auto window = xcb_window_t(id.toULong());
        if (xcb_get_geometry_reply_t* geometry =
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
            const int width = geometry->width, height = geometry->height;
            if (xcb_get_image_reply_t* reply = xcb_get_image_reply(
                    connection,
                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(width), uint16_t(height), ~0u),
                    nullptr)) {
                // 24 or 32 bits deep, four bytes a pixel, rows unpadded.
                if ((reply->depth == 24 || reply->depth == 32) && xcb_get_image_data_length(reply) == width * height * 4)
                    image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
                free(reply);
            }
            free(geometry);
        }
    }
    xcb_disconnect(connection);
    return image;
}

// The smallest rectangle holding every pixel in which two images of one size differ (empty
// when none does).
inline QRect differenceBetween(const QImage& one, const QImage& other)
{
    QRect box;
    if (one.size() != other.size())
        return one.rect();
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != other.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace clipdeck::test
