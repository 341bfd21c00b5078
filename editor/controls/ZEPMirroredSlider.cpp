/*
 * Connects Qt's mouse, tooltip and paint events to a cell that holds the value, the images and the
 * grabbed knob. A press must pass hitTest() before the cell starts tracking; moves and the release
 * then go through track(), which stores the cell's new value and signals it. Points are converted
 * to the view's y-up coordinates before they are compared with the knob rectangles.
 */
#include "editor/controls/ZEPMirroredSlider.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// Whether the pixel of image under offset (from the image's top-left corner, in
// device-independent pixels, y down) is opaque enough to take a click.
bool opaqueAt(const QImage& image, const QPointF& offset)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // The offset is in view units while pixels are looked up in the stored image: at a ratio of 2,
    // an offset of 3.6 falls in column 7.
    const qreal ratio = image.devicePixelRatio();
    const int column = int(std::trunc(offset.x() * ratio));
    const int row = int(std::trunc(offset.y() * ratio));
    if (column < 0 || row < 0 || column >= image.width() || row >= image.height())
        return false;
    return qAlpha(image.pixel(column, row)) >= 129;
}

} // namespace

ZEPMirroredSlider::ZEPMirroredSlider(const QRect& frame, QWidget* parent)
    : ZEPView(frame, parent)
{
    cell_.setMinValue(0.0);
    cell_.setMaxValue(1.0);
}

void ZEPMirroredSlider::setTopSliderImage(const QImage& image)
{
    cell_.setTopSliderImage(image);
    update();
}

void ZEPMirroredSlider::setBottomSliderImage(const QImage& image)
{
    cell_.setBottomSliderImage(image);
    update();
}

void ZEPMirroredSlider::setKnobAlignment(unsigned long alignment)
{
    cell_.setKnobAlignment(alignment);
    update();
}

void ZEPMirroredSlider::setDoubleValue(double value)
{
    cell_.setDoubleValue(value);
    update();
}

void ZEPMirroredSlider::setBackgroundColor(const QColor& color)
{
    backgroundColor_ = color;
    update();
}

bool ZEPMirroredSlider::hitTest(const QPointF& point) const
{
    if (!isVisible())
        return false;
    // The knob rectangles are y-up; the images' rows run down from their top edge.
    const auto hits = [&](const QImage& image, const QRectF& knob) {
        // In y-up coordinates bottom(), the larger y, is the knob's upper edge. For a knob from 80
        // to 90 and a point at 87, the offset into the image is 3 down from its top.
        return knob.contains(point) && opaqueAt(image, QPointF(point.x() - knob.x(), knob.bottom() - point.y()));
    };
    const QRectF top = cell_.topSliderRectInBounds(bounds());
    // Inside the top knob's rectangle only the top image decides, even on a transparent pixel. The
    // cell's startTrackingAt() prefers the top knob in the same way, so the knob tested here is
    // the one it grabs.
    if (!top.isEmpty() && top.contains(point))
        return hits(cell_.topSliderImage(), top);
    return hits(cell_.bottomSliderImage(), cell_.bottomSliderRectInBounds(bounds()));
}

QString ZEPMirroredSlider::toolTipAt(const QPointF& point) const
{
    if (sliderTooltip_.isEmpty())
        return QString();
    if (cell_.topSliderRectInBounds(bounds()).contains(point) || cell_.bottomSliderRectInBounds(bounds()).contains(point))
        return sliderTooltip_;
    return QString();
}

bool ZEPMirroredSlider::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(convertPointFromQt(help->pos()));
        if (tip.isEmpty()) {
            // Hides a tip still showing from a knob the pointer has left; ignoring the event lets
            // Qt offer it to the parent.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return ZEPView::event(event);
}

void ZEPMirroredSlider::mousePressEvent(QMouseEvent* event)
{
    const QPointF point = locationInView(event);
    // startTrackingAt() comes last because it changes the cell's state: a press refused by the
    // earlier tests must leave no knob grabbed.
    if (event->button() != Qt::LeftButton || !hitTest(point) || !cell_.startTrackingAt(point, bounds())) {
        event->ignore();
        return;
    }
    update();
    emit didBeginTracking(this);
}

void ZEPMirroredSlider::track(const QPointF& point)
{
    setDoubleValue(cell_.valueForTrackingAt(point, bounds()));
    // Sent even when the value stays the same, unlike the redraw-only setDoubleValue().
    emit action(this);
}

void ZEPMirroredSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!cell_.isTracking()) {
        event->ignore();
        return;
    }
    track(locationInView(event));
}

void ZEPMirroredSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!cell_.isTracking() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The last position has to be taken before stopTracking(): with no knob grabbed,
    // valueForTrackingAt() returns the minimum and the drag's result would be lost.
    track(locationInView(event));
    cell_.stopTracking();
    update();
    emit didEndTracking(this);
}

void ZEPMirroredSlider::drawRect(QPainter& painter, const QRectF&)
{
    // The strips above and below, one top knob high, are left unfilled; the knobs move into them
    // near the maximum.
    const qreal inset = cell_.topSliderRectInBounds(bounds()).height();
    const QColor fill = backgroundColor_.isValid() ? backgroundColor_ : palette().color(QPalette::Window);
    painter.fillRect(bounds().adjusted(0, inset, 0, -inset), fill);
    cell_.drawWithFrame(painter, bounds(), isActiveWindow());
}
