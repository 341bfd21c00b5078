#pragma once
// The editor sheet's zoom slider: a GJSlider drawn from its images alone (no bar, no tick
// marks): the background image stretched across the width behind the knob. The knob's left
// edge runs from 0 at the minimum to the width less the knob's at the maximum, centred
// vertically; over an empty range it stays at the left.
//
// Main thread only.

#include "editor/controls/GJSlider.h"

#include <QImage>

class GJCustomSlider : public GJSlider {
    Q_OBJECT
public:
    explicit GJCustomSlider(QWidget* parent = nullptr);

    void setBackgroundImage(const QImage& image) { mBackgroundImage = image; }
    QImage backgroundImage() const { return mBackgroundImage; }
    // Redraws.
    void setKnobImage(const QImage& image);
    QImage knobImage() const { return mKnobImage; }

    // Where the knob is drawn for the present value (widget coordinates).
    QRectF knobRect() const;

protected:
    std::pair<double, double> knobTravel() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mBackgroundImage;
    QImage mKnobImage;
};
