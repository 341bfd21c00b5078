/*
 * Paints a horizontal scroller and turns presses on its parts into signals, leaving the scrolling
 * itself to the owner. A press stores the part hit in hitPart_, which steers moves, repeats and
 * highlighting until endPress() clears it. Only a knob drag changes the value from inside; arrows
 * and trough just emit signals, at once and then by timer, and the owner answers with
 * setFloatValue(). Part rectangles are never kept but worked out from size, value and proportion
 * whenever they are needed.
 */
#include "editor/view/ZEPAudioEditorScroller.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// An arrow pointing left (or right) centred in rect.
QPainterPath arrowPath(const QRectF& rect, bool pointsLeft)
{
    // A rect of 15 by 15 gives 3.3: the tip lies 3.3 to one side of the centre, the base 3.3 to
    // the other, and its corners 3.96 above and below.
    const qreal half = std::min(rect.width(), rect.height()) * 0.22;
    const QPointF centre = rect.center();
    const qreal tipX = pointsLeft ? centre.x() - half : centre.x() + half;
    const qreal baseX = pointsLeft ? centre.x() + half : centre.x() - half;
    QPainterPath path;
    path.moveTo(tipX, centre.y());
    path.lineTo(baseX, centre.y() - half * 1.2);
    path.lineTo(baseX, centre.y() + half * 1.2);
    path.closeSubpath();
    return path;
}

} // namespace

ZEPAudioEditorScroller::ZEPAudioEditorScroller(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , buttonTrackingTimer_([this] { scrollLine(); })
    , pageScrollTrackingTimer_([this] { scrollPage(); })
{
    // The default QRect() is not valid and leaves the widget's geometry alone.
    if (frame.isValid())
        setGeometry(frame);
    // Matches the initial proportion of 1, which leaves nothing to scroll.
    setEnabled(false);
}

ZEPAudioEditorScroller::~ZEPAudioEditorScroller() = default;

ZEPScrollerGeometry ZEPAudioEditorScroller::geometryOfParts() const
{
    return ZEPScrollerGeometry(QSizeF(size()), value_, knobProportion_);
}

void ZEPAudioEditorScroller::setFloatValue(float value, float knobProportion)
{
    value_ = ZEPScrollerGeometry::clampedUnit(value);
    knobProportion_ = ZEPScrollerGeometry::clampedUnit(knobProportion);
    // Compared after clamping, so a proportion above 1 disables the scroller too. No signal is
    // sent from here, so the owner may call this from an action slot without a loop.
    setEnabled(knobProportion_ < 1.0f);
    update();
}

void ZEPAudioEditorScroller::setInputDisabled(bool disabled)
{
    inputDisabled_ = disabled;
    update();
}

void ZEPAudioEditorScroller::setTracking(bool tracking)
{
    // Stored before the signal, so that listeners read the new state from isTracking().
    tracking_ = tracking;
    emit trackingChanged(this);
}

void ZEPAudioEditorScroller::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Closes a press whose release never came, stopping its timers and its tracking before
    // hitPart_ is overwritten.
    endPress();
    const ZEPScrollerGeometry parts = geometryOfParts();
    lastMouseLocation_ = event->position();
    hitPart_ = parts.testPart(lastMouseLocation_);
    switch (hitPart_) {
    case ZEPScrollerGeometry::DecrementPage:
    case ZEPScrollerGeometry::IncrementPage:
        // The first page goes out at once; the timer only brings the repeats.
        scrollPage();
        pageScrollTrackingTimer_.start(kPageRepeatInterval, true);
        break;
    case ZEPScrollerGeometry::Knob:
        // With the knob at 50, a press at 62 stores 12, so a pointer at 80 later asks for a left
        // edge of 68.
        knobGrabOffset_ = lastMouseLocation_.x() - parts.knob.x();
        setTracking(true);
        break;
    case ZEPScrollerGeometry::DecrementLine:
    case ZEPScrollerGeometry::IncrementLine:
        // Tracking is on before the first line signal, so the owner already sees it when it
        // scrolls.
        setTracking(true);
        scrollLine();
        buttonTrackingTimer_.start(kLineRepeatInterval, true);
        break;
    case ZEPScrollerGeometry::NoPart:
        break;
    }
    update();
}

void ZEPAudioEditorScroller::mouseMoveEvent(QMouseEvent* event)
{
    // Stored before the knob test, because a held trough press reads it at every repeat.
    lastMouseLocation_ = event->position();
    if (hitPart_ != ZEPScrollerGeometry::Knob)
        return;
    const float value = geometryOfParts().valueForKnobX(lastMouseLocation_.x() - knobGrabOffset_);
    if (value == value_)
        return;
    value_ = value;
    update();
    emit action(this);
}

void ZEPAudioEditorScroller::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endPress();
}

void ZEPAudioEditorScroller::endPress()
{
    pageScrollTrackingTimer_.stop();
    buttonTrackingTimer_.stop();
    const ZEPScrollerGeometry::Part part = hitPart_;
    // Cleared before setTracking(), so listeners find no part held. With nothing pressed the call
    // only stops the timers and repaints.
    hitPart_ = ZEPScrollerGeometry::NoPart;
    // Trough presses never turned tracking on, so they do not turn it off.
    if (part == ZEPScrollerGeometry::Knob || part == ZEPScrollerGeometry::DecrementLine
        || part == ZEPScrollerGeometry::IncrementLine)
        setTracking(false);
    update();
}

void ZEPAudioEditorScroller::scrollLine()
{
    // Goes by the part pressed, so an arrow repeats even when the pointer has slid off it.
    if (hitPart_ == ZEPScrollerGeometry::DecrementLine)
        emit scrollLineLeft(this);
    else if (hitPart_ == ZEPScrollerGeometry::IncrementLine)
        emit scrollLineRight(this);
}

void ZEPAudioEditorScroller::scrollPage()
{
    // The owner has moved the knob since the press: the part under the pointer now decides.
    const ZEPScrollerGeometry::Part part = geometryOfParts().testPart(lastMouseLocation_);
    if (part == ZEPScrollerGeometry::IncrementPage)
        emit scrollPageRight(this);
    else if (part == ZEPScrollerGeometry::DecrementPage)
        emit scrollPageLeft(this);
    // Comes after the page signal, so a slot here can read the value the owner may have set in
    // answer to it.
    emit action(this);
}

void ZEPAudioEditorScroller::paintEvent(QPaintEvent*)
{
    const ZEPScrollerGeometry parts = geometryOfParts();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Window).darker(108));
    if (parts.hasArrows() && !inputDisabled_) {
        for (const auto part : {ZEPScrollerGeometry::DecrementLine, ZEPScrollerGeometry::IncrementLine}) {
            const QRectF arrowRect = parts.rectForPart(part);
            if (hitPart_ == part)
                painter.fillRect(arrowRect, colours.color(QPalette::Mid));
            painter.fillPath(arrowPath(arrowRect, part == ZEPScrollerGeometry::DecrementLine),
                             colours.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        }
    }
    if (parts.hasKnob()) {
        // A knob 15 high is drawn 9 high with a radius of 4.5, which makes its ends half circles.
        const QRectF knob = parts.knob.adjusted(1, 3, -1, -3);
        const qreal radius = knob.height() / 2;
        QColor fill = colours.color(QPalette::Dark);
        if (hitPart_ == ZEPScrollerGeometry::Knob)
            fill = fill.darker(120);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(knob, radius, radius);
    }
}
