// A playing cell's progress ticks, drawn from kept pictures. Twenty times a second the bars of
// some playing cells move on by a pixel or two; drawing the strip a bar crossed means drawing
// every part of the cell it meets (shading, name, key cap, outline). Two pictures of the cell,
// one without its bar and one with the bar across it all, both without the clock, turn that
// into two copies: left of the bar's end from the one, right of it from the other, and the
// clock drawn over them. Any change of the cell's look but the bar and the clock drops them.
#include "app/grid/CKClipdeckButtonLayer.h"

#include "app/grid/CKClipdeckView.h"

#include "platform/ui/ZEPYUpGeometry.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

void CKClipdeckButtonLayer::progressNeedsDisplayInRect(const QRectF& rect)
{
    progressDamage_ = progressDamage_.isNull() ? rect : progressDamage_.united(rect);
    if (parentView_)
        parentView_->cellNeedsDisplayInRect(this, rect);
}

bool CKClipdeckButtonLayer::paintsOneToOne(const QPainter& painter, const QPointF& at)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    const QTransform& transform = painter.deviceTransform();
    const QPointF origin = transform.map(at);
    return painter.device() && transform.type() <= QTransform::TxScale && transform.m11() == ratio &&
           transform.m22() == ratio && ratio == std::round(ratio) &&
           origin == QPointF(std::round(origin.x()), std::round(origin.y()));
}

bool CKClipdeckButtonLayer::paintProgressFromPictures(QPainter& painter, const QRectF& cell,
                                                      const QRectF& exposed) const
{
    // The pictures give a full drawing's pixels only where they are copied one to one onto
    // pixels and laid over what the cell covers wholly: no scaling or fractional offset, a
    // cell drawn opaque, and away from the rounded corners, whose edge pixels blend with
    // what lies under the cell.
    constexpr double kCorner = 7;
    // Two pictures for every playing cell: kept for cells of a common size; the large cells
    // of a large, dense screen are drawn part by part instead.
    constexpr qsizetype kLargestPicture = 512 * 1024;
    const bool oneToOne = paintsOneToOne(painter, cell.topLeft());
    const qreal ratio = oneToOne ? painter.device()->devicePixelRatio() : 1.0;
    const QRectF inside = exposed & QRectF(QPointF(0, 0), cell.size());
    const QSize pixels = (cell.size() * ratio).toSize();
    if (!oneToOne || opacity() < 1.0 || backgroundColor().alpha() != 255 || inside.isEmpty() ||
        inside.left() < kCorner || inside.right() > cell.width() - kCorner ||
        qsizetype(pixels.width()) * pixels.height() * 4 > kLargestPicture)
        return false;

    if (!progressPictures_) {
        ProgressPictures made{QImage(pixels, QImage::Format_ARGB32_Premultiplied),
                              QImage(pixels, QImage::Format_ARGB32_Premultiplied)};
        for (auto [picture, barWidth] : {std::pair{&made.withoutBar, 0.0}, std::pair{&made.withBar, cell.width()}}) {
            picture->setDevicePixelRatio(ratio);
            picture->fill(Qt::transparent);
            QPainter onPicture(picture);
            paintInRect(onPicture, QRectF(QPointF(), cell.size()), PaintOptions{.withClock = false, .barWidth = barWidth});
        }
        progressPictures_ = std::move(made);
        ++progressPicturesMade_;
    }

    // Whole pixel columns: the bar's end lies on one, as the cell's frame does.
    const double barEnd = std::min(1 + progressBarWidth_, cell.width());
    const double left = std::floor(inside.left()), right = std::ceil(inside.right());
    const double top = std::floor(inside.top()), bottom = std::ceil(inside.bottom());
    const auto copy = [&](const QImage& picture, double from, double to) {
        if (to <= from)
            return;
        const QRectF part(from, top, to - from, bottom - top);
        const QRectF source(part.topLeft() * ratio, part.size() * ratio);
        painter.drawImage(part.translated(cell.topLeft()), picture, source);
    };
    copy(progressPictures_->withBar, left, std::min(right, barEnd));
    copy(progressPictures_->withoutBar, std::max(left, barEnd), right);
    if (clockTouches(exposed)) {
        painter.save();
        painter.translate(cell.topLeft());
        paintClock(painter, inside);
        painter.restore();
    }
    return true;
}
