/*
 * Lays out equal-width segments side by side and turns a left press and release on one of them
 * into segmentClicked. Painting, tool tips and mouse handling share the geometry of
 * rectForSegment, so what is drawn is also what is hit. Callers enable segments and receive clicks
 * by tag, while the inner code works with positions, and segmentForTag leads from one to the
 * other. A press is held in pressedSegment_ and pressedInside_, which the mouse handlers set and
 * paintEvent reads.
 */
#include "app/controls/CKSegmentedControl.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// The capsule's parts, plain and pressed.
struct Capsule {
    QImage left, tile, right;
};

// Both sets are loaded on the first call, whichever is asked for, and then shared by every control
// for the rest of the run.
const Capsule& capsule(bool pressed)
{
    static const Capsule plain{ZEPImageNamed(QStringLiteral("footerbutton-leftcap")),
                               ZEPImageNamed(QStringLiteral("footerbutton-tile")),
                               ZEPImageNamed(QStringLiteral("footerbutton-rightcap"))};
    static const Capsule down{ZEPImageNamed(QStringLiteral("footerbutton-leftcap-press")),
                              ZEPImageNamed(QStringLiteral("footerbutton-tile-press")),
                              ZEPImageNamed(QStringLiteral("footerbutton-rightcap-press"))};
    return pressed ? down : plain;
}

const QColor kDividerColor(0x6e, 0x6e, 0x6e);

} // namespace

CKSegmentedControl::CKSegmentedControl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CKSegmentedControl::addSegment(int tag, const QImage& image, const QString& toolTip)
{
    segments_.push_back({tag, image, toolTip, true});
    // The fixed size follows the number of segments: a third one widens the control from 56 to 84
    // pixels.
    setFixedSize(sizeHint());
    update();
}

int CKSegmentedControl::tagForSegment(int segment) const
{
    // An index out of range gives 0, which a real segment may also have as its tag, so check the
    // index first where that matters.
    return segment >= 0 && segment < segmentCount() ? segments_[std::size_t(segment)].tag : 0;
}

int CKSegmentedControl::segmentForTag(int tag) const
{
    // With duplicate tags the first segment wins, so enabling or disabling by tag reaches only
    // that one.
    for (int segment = 0; segment < segmentCount(); ++segment) {
        if (segments_[std::size_t(segment)].tag == tag)
            return segment;
    }
    return -1;
}

void CKSegmentedControl::setSegmentEnabled(int tag, bool enabled)
{
    const int segment = segmentForTag(tag);
    if (segment < 0 || segments_[std::size_t(segment)].enabled == enabled)
        return;
    segments_[std::size_t(segment)].enabled = enabled;
    // Disabling the segment being held drops the press, so the later release finds none and sends
    // nothing, even if the segment is enabled again before then.
    if (!enabled && pressedSegment_ == segment)
        pressedSegment_ = -1;
    update();
}

bool CKSegmentedControl::isSegmentEnabled(int tag) const
{
    const int segment = segmentForTag(tag);
    return segment >= 0 && segments_[std::size_t(segment)].enabled;
}

QString CKSegmentedControl::toolTipForSegment(int segment) const
{
    return segment >= 0 && segment < segmentCount() ? segments_[std::size_t(segment)].toolTip : QString();
}

QRect CKSegmentedControl::rectForSegment(int segment) const
{
    if (segment < 0 || segment >= segmentCount())
        return QRect();
    // Segment 2 starts at x = 56 and covers the pixels 56 to 83; segment 3 begins at 84, so
    // neighbours neither overlap nor leave a gap.
    return QRect(segment * kSegmentWidth, 0, kSegmentWidth, kHeight);
}

int CKSegmentedControl::segmentAtPoint(const QPoint& point) const
{
    for (int segment = 0; segment < segmentCount(); ++segment) {
        if (rectForSegment(segment).contains(point))
            return segment;
    }
    return -1;
}

QSize CKSegmentedControl::sizeHint() const { return QSize(segmentCount() * kSegmentWidth, kHeight); }

bool CKSegmentedControl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Beside the segments the index is -1, which gives an empty tip and hides one still
        // showing. The rectangle passed to showText makes Qt hide the tip when the pointer leaves
        // that segment.
        const QString tip = toolTipForSegment(segmentAtPoint(help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, rectForSegment(segmentAtPoint(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

void CKSegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const Capsule& plain = capsule(false);
    ZEPDrawThreePartImage(painter, rect(), plain.left, plain.tile, plain.right, false,
                          QPainter::CompositionMode_SourceOver, 1.0, true, true);
    const int count = segmentCount();
    for (int segment = 0; segment < count; ++segment) {
        const QRect frame = rectForSegment(segment);
        if (segment == pressedSegment_ && pressedInside_) {
            // The pressed segment alone, its caps only where the capsule has them.
            const Capsule& down = capsule(true);
            ZEPDrawThreePartImage(painter, frame, segment == 0 ? down.left : QImage(), down.tile,
                                  segment == count - 1 ? down.right : QImage(), false,
                                  QPainter::CompositionMode_SourceOver, 1.0, true, true);
        }
        // Drawn after the pressed image, which would otherwise cover the line at its left edge. It
        // spans y = 1 to 20, leaving the top and bottom pixel rows of the capsule free.
        if (segment > 0)
            painter.fillRect(QRect(frame.left(), 1, 1, kHeight - 2), kDividerColor);
        const Segment& item = segments_[std::size_t(segment)];
        if (item.image.isNull())
            continue;
        const QSizeF size = ZEPImageSize(item.image);
        // Rounding the offsets keeps the image on whole units: one of 16 by 16 in a 28 by 22
        // segment is moved 6 across and 3 down.
        const QPointF origin(frame.left() + qRound((frame.width() - size.width()) / 2),
                             qRound((frame.height() - size.height()) / 2));
        painter.save();
        // The factor multiplies the opacity already set, so a disabled segment in a disabled
        // control is drawn at 0.5 × 0.35 = 0.175. The save and restore keep it from reaching the
        // next segment.
        if (!item.enabled)
            painter.setOpacity(painter.opacity() * 0.35);
        painter.drawImage(QRectF(origin, size), item.image);
        painter.restore();
    }
}

void CKSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int segment = segmentAtPoint(event->position().toPoint());
    // The event stays accepted here, so a press on a disabled segment does not go on to the
    // parent, unlike one with another button.
    if (segment < 0 || !segments_[std::size_t(segment)].enabled)
        return;
    pressedSegment_ = segment;
    pressedInside_ = true;
    update();
}

void CKSegmentedControl::mouseMoveEvent(QMouseEvent* event)
{
    if (pressedSegment_ < 0)
        return;
    // Qt keeps sending moves to the pressed widget while the button is down, even outside it, so
    // dragging off the segment and back clears and restores the pressed look.
    const bool inside = rectForSegment(pressedSegment_).contains(event->position().toPoint());
    if (inside != pressedInside_) {
        pressedInside_ = inside;
        update();
    }
}

void CKSegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pressedSegment_ < 0)
        return;
    const int segment = pressedSegment_;
    const bool clicked = rectForSegment(segment).contains(event->position().toPoint());
    // The press is cleared before the signal goes out, so a slot that opens a dialog or changes
    // the segments finds no segment held down.
    pressedSegment_ = -1;
    pressedInside_ = false;
    update();
    if (clicked && segments_[std::size_t(segment)].enabled)
        emit segmentClicked(segments_[std::size_t(segment)].tag);
}
