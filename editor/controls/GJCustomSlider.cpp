/*
 * Draws a slider from two images and tells the base slider how far its knob can move. Painting and
 * pointer tracking both use the width less the knob's as the length of travel; if only one of them
 * changed, the knob would slip from under the pointer.
 */
#include "editor/controls/GJCustomSlider.h"

#include <QPainter>

GJCustomSlider::GJCustomSlider(QWidget* parent) : GJSlider(parent) {}

void GJCustomSlider::setKnobImage(const QImage& image)
{
    mKnobImage = image;
    update();
}

QRectF GJCustomSlider::knobRect() const
{
    const QSizeF knob = mKnobImage.deviceIndependentSize();
    const double x = fraction() * (width() - knob.width());
    const double y = height() / 2.0 - knob.height() / 2.0;
    return {x, y, knob.width(), knob.height()};
}

std::pair<double, double> GJCustomSlider::knobTravel() const
{
    // The pointer holds the knob by its middle.
    const double knob = mKnobImage.deviceIndependentSize().width();
    // At a width of 200 with a knob of 20 this is {10, 180}: a pointer at 100 gives the fraction
    // 0.5, and knobRect() then puts the knob at 90, its middle at 100.
    return {knob / 2.0, width() - knob};
}

void GJCustomSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!mBackgroundImage.isNull()) {
        // The track behind the knob, across the whole width, centred vertically.
        const QSizeF track = mBackgroundImage.deviceIndependentSize();
        painter.drawImage(QRectF(0, height() / 2.0 - track.height() / 2.0, width(), track.height()), mBackgroundImage);
    }
    if (mKnobImage.isNull())
        return;
    const QRectF knob = knobRect();
    const QSizeF image = mKnobImage.deviceIndependentSize();
    painter.drawImage(QPointF(knob.x() + knob.width() / 2 - image.width() / 2, knob.y()), mKnobImage);
}
