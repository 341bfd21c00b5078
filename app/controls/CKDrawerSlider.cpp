/*
 * Turns wheel events into small value steps and announces each one through sliderMoved.
 */
#include "app/controls/CKDrawerSlider.h"

#include "app/controls/CKDrawerSliderCell.h"

#include <QWheelEvent>

CKDrawerSlider::CKDrawerSlider(const QRect& frame, QWidget* parent)
    : ZEPSlider(frame, parent, std::make_unique<CKDrawerSliderCell>())
{
    setFocusPolicy(Qt::NoFocus);
}

double CKDrawerSlider::verticalDeltaOf(const QWheelEvent& event)
{
    // Qt gives a wheel's notch as 120 eighths of a degree.
    return event.angleDelta().y() / 120.0;
}

void CKDrawerSlider::wheelEvent(QWheelEvent* event)
{
    const double delta = verticalDeltaOf(*event);
    // A purely horizontal scroll is left to the parent.
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    setDoubleValue(doubleValue() + delta / 100.0);
    // The event is exposed only during the emit, because the pointer must not outlive the handler;
    // directly connected slots can read it.
    currentScrollEvent_ = event;
    emit sliderMoved(doubleValue());
    currentScrollEvent_ = nullptr;
}
