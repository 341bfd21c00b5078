/*
 * Keeps a value inside a range and lets the left mouse button drag it. The press, the moves of a
 * drag and the release go through trackTo(), which turns the pointer's x into a fraction of
 * knobTravel() and then into a value; setFloatValue() clamps that and asks for the redraw.
 */
#include "editor/controls/GJSlider.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

GJSlider::GJSlider(QWidget* parent) : QWidget(parent) {}

void GJSlider::setMinValue(double value)
{
    mMin = value;
    setFloatValue(float(mValue));
}

void GJSlider::setMaxValue(double value)
{
    mMax = value;
    setFloatValue(float(mValue));
}

void GJSlider::setFloatValue(float value)
{
    // Infinities go to the minimum too, not to the nearer end. The minimum is applied last, so it
    // wins while it stands above the maximum, as it may between setting one end and the other.
    double taken = std::isfinite(value) ? double(value) : mMin;
    taken = std::max(mMin, std::min(mMax, taken));
    if (taken == mValue)
        return;
    mValue = taken;
    update();
}

double GJSlider::fraction() const
{
    const double range = mMax - mMin;
    if (!(range > 0))
        return 0.0;
    return (mValue - mMin) / range;
}

void GJSlider::beginSlide()
{
    if (mDelegate)
        mDelegate->sliderDidBegin(this);
}

void GJSlider::endSlide()
{
    if (mDelegate)
        mDelegate->sliderDidEnd(this);
}

std::pair<double, double> GJSlider::knobTravel() const { return {0.0, double(width())}; }

void GJSlider::trackTo(double x)
{
    const auto [left, length] = knobTravel();
    const double fraction = length > 0 ? std::clamp((x - left) / length, 0.0, 1.0) : 0.0;
    // Compared after clamping, so a drag held beyond either end sends no further action.
    const float before = floatValue();
    setFloatValue(float(mMin + fraction * (mMax - mMin)));
    if (floatValue() != before)
        emit action(this);
}

void GJSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    beginSlide();
    mTracking = true;
    trackTo(event->position().x());
}

void GJSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (mTracking)
        trackTo(event->position().x());
}

void GJSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mTracking || event->button() != Qt::LeftButton)
        return;
    // The release position counts as a last move, so its action comes before the delegate hears
    // the end.
    trackTo(event->position().x());
    mTracking = false;
    endSlide();
}
