/*
 * Turns a drag on the thumb into a new height for its top-level window. The press records the
 * starting pointer position and window frame, and moves and the release work out their offset from
 * these through offsetFor, where the delegate may change it. Moves resize the window; the release
 * only reports.
 */
#include "app/controls/CKWindowVerticalResizerThumb.h"

#include <QMouseEvent>
#include <QPainter>

CKWindowVerticalResizerThumb::CKWindowVerticalResizerThumb(const QRect& frame, QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
}

void CKWindowVerticalResizerThumb::setImage(const QImage& image)
{
    image_ = image;
    update();
}

void CKWindowVerticalResizerThumb::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    QRectF target(QPointF(0, 0), image_.deviceIndependentSize());
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target.toAlignedRect(), image_);
}

void CKWindowVerticalResizerThumb::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    isDragging_ = true;
    if (delegate_)
        delegate_->didStartDraggingThumb(this);
    // Taken after the delegate call, so a change the delegate makes to the window's geometry there
    // is part of the starting frame.
    startPoint_ = event->globalPosition();
    startWindowFrame_ = window()->geometry();
}

// Qt delivers a double click's second press here; it starts no drag.
void CKWindowVerticalResizerThumb::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

float CKWindowVerticalResizerThumb::offsetFor(const QMouseEvent& event)
{
    // Screen positions are used because the thumb may itself move as the window is resized. A
    // press at y = 500 and a pointer now at 480 give dy = 20.
    const float dy = float(startPoint_.y() - event.globalPosition().y());
    return delegate_ ? delegate_->thumbShouldResizeToOffset(this, dy) : dy;
}

void CKWindowVerticalResizerThumb::mouseMoveEvent(QMouseEvent* event)
{
    if (!isDragging_)
        return;
    const int offset = qRound(offsetFor(*event));
    // A maximised or full-screen window keeps the window manager's size; the drawer opens
    // or closes inside it when the drag ends.
    if (window()->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QRect frame = startWindowFrame_;
    // Counted from the starting frame, so moves do not add up: from a height of 400, an offset of
    // 20 gives 380 and one of -30 gives 430.
    frame.setHeight(frame.height() - offset);
    window()->setGeometry(frame);
}

void CKWindowVerticalResizerThumb::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isDragging_ || event->button() != Qt::LeftButton)
        return;
    const float offset = offsetFor(*event);
    if (delegate_)
        delegate_->thumbDidFinishDraggingToOffset(this, offset);
    // Cleared last, so isDragging() is still true while the delegate handles the end of the drag.
    isDragging_ = false;
}
