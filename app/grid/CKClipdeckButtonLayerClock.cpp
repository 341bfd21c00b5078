// A playing cell's clock. Its text changes once a second, but the bar's strip crosses it
// several times a second: each crossing used to lay out and draw the text again, clipped to
// the cell's rounded shape. The clock is drawn once into a small picture, clipped there, and
// the picture is copied where it is exposed. Cells of one size showing the same time (sounds
// of one length started together) share one picture.
#include "app/grid/CKClipdeckButtonLayer.h"

#include "platform/ui/ZEPYUpGeometry.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// What makes one clock's picture: cells of one size showing the same time share it.
struct ClockPictureKey {
    QFont font;
    QString text;
    QRectF box;
    QSizeF cell;
    qreal ratio;
    bool operator==(const ClockPictureKey&) const = default;
};

size_t qHash(const ClockPictureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.font, key.text, key.box.x(), key.box.y(), key.box.width(), key.box.height(),
                      key.cell.width(), key.cell.height(), key.ratio);
}

std::size_t picturesMade = 0;

} // namespace

std::size_t CKClipdeckButtonLayer::clockPicturesMade() { return picturesMade; }

QRectF CKClipdeckButtonLayer::clockReach() const
{
    // The clock's text is set from its frame's left: a wider text reaches further right only.
    const QRectF clock = ZEPFlipRect(clockFrame(), frame_.height());
    return QRectF(clock.left(), clock.top() - clock.height(), frame_.width(), 3 * clock.height()).adjusted(-3, -3, 3, 3);
}

bool CKClipdeckButtonLayer::clockTouches(const QRectF& exposed) const
{
    if (!clockShown_ || clockString_.isEmpty())
        return false;
    return exposed.isNull() || exposed.intersects(clockReach());
}

void CKClipdeckButtonLayer::paintClock(QPainter& painter, const QRectF& exposed) const
{
    const QSizeF size = frame_.size();
    const QRectF box = ZEPFlipRect(clockFrame(), size.height());
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(clockFontSize()))));
    const QColor ink = QColor::fromRgbF(0.152, 0.152, 0.152);
    const auto drawText = [&](QPainter& onto) {
        onto.setRenderHint(QPainter::Antialiasing);
        onto.setClipPath(cellShape(size), Qt::IntersectClip);
        onto.setFont(font);
        onto.setPen(ink);
        onto.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, clockString_);
    };
    if (!paintsOneToOne(painter, QPointF(0, 0))) {
        painter.save();
        drawText(painter);
        painter.restore();
        return;
    }

    const qreal ratio = painter.device()->devicePixelRatio();
    // The text's reach, in whole pixels within the cell.
    const QRect area = clockReach().toAlignedRect() & QRectF(QPointF(0, 0), size).toAlignedRect();
    const QRect part = exposed.isNull() ? area : area & exposed.toAlignedRect();
    if (part.isEmpty())
        return;
    // Drawn on the main thread only.
    static QHash<ClockPictureKey, QImage> pictures;
    const ClockPictureKey key{font, clockString_, box, size, ratio};
    auto found = pictures.constFind(key);
    if (found == pictures.cend()) {
        if (pictures.size() >= 256)
            pictures.clear();
        QImage picture(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        onPicture.translate(-area.topLeft());
        drawText(onPicture);
        onPicture.end();
        found = pictures.insert(key, picture);
        ++picturesMade;
    }
    painter.drawImage(QRectF(part), *found, QRectF(QPointF(part.topLeft() - area.topLeft()) * ratio, QSizeF(part.size()) * ratio));
}
