#pragma once
// A vertical control of two knobs mirrored about its centre line, with which the user sets a
// track's normalisation: the editor view places one at each side of its waveform, as its
// child. The value runs over the range (0 to 1 at the start): both knobs on the centre line
// at the minimum, at the ends of the slider at the maximum. Geometry and drawing:
// ZEPMirroredSliderCell.
//
// The slider takes a press only on an opaque pixel of a knob image (alpha 129 or more,
// the pixel under the pointer); any other press, move or release is ignored, so Qt hands it
// to the view beneath (the parent), which then gets the rest of that click as well.
//
// A drag: didBeginTracking when a knob is grabbed, action with each move (and once more at
// the release), didEndTracking at the release; the view makes the drag one undo step.
//
// Main thread only.

#include "editor/controls/ZEPMirroredSliderCell.h"
#include "platform/ui/ZEPView.h"

#include <QColor>
#include <QString>

class ZEPMirroredSlider : public ZEPView {
    Q_OBJECT
public:
    explicit ZEPMirroredSlider(const QRect& frame = QRect(), QWidget* parent = nullptr);

    ZEPMirroredSliderCell& cell() { return cell_; }
    const ZEPMirroredSliderCell& cell() const { return cell_; }

    void setTopSliderImage(const QImage& image);
    QImage topSliderImage() const { return cell_.topSliderImage(); }
    void setBottomSliderImage(const QImage& image);
    QImage bottomSliderImage() const { return cell_.bottomSliderImage(); }
    void setTopSliderPressedImage(const QImage& image) { cell_.setTopSliderPressedImage(image); }
    QImage topSliderPressedImage() const { return cell_.topSliderPressedImage(); }
    void setBottomSliderPressedImage(const QImage& image) { cell_.setBottomSliderPressedImage(image); }
    QImage bottomSliderPressedImage() const { return cell_.bottomSliderPressedImage(); }
    void setTopSliderDisabledImage(const QImage& image) { cell_.setTopSliderDisabledImage(image); }
    QImage topSliderDisabledImage() const { return cell_.topSliderDisabledImage(); }
    void setBottomSliderDisabledImage(const QImage& image) { cell_.setBottomSliderDisabledImage(image); }
    QImage bottomSliderDisabledImage() const { return cell_.bottomSliderDisabledImage(); }

    void setMinValue(double value) { cell_.setMinValue(value); }
    double minValue() const { return cell_.minValue(); }
    void setMaxValue(double value) { cell_.setMaxValue(value); }
    double maxValue() const { return cell_.maxValue(); }
    void setKnobAlignment(unsigned long alignment);
    unsigned long knobAlignment() const { return cell_.knobAlignment(); }

    // Clamped to the range; redraws.
    void setDoubleValue(double value);
    double doubleValue() const { return cell_.doubleValue(); }
    float floatValue() const { return float(cell_.doubleValue()); }

    // The bounds inset top and bottom by the top knob's height (y-up).
    QRectF sliderRect() const { return cell_.sliderRectInBounds(bounds()); }

    // Shown over either knob; none (empty) shows nothing.
    void setSliderTooltip(const QString& tooltip) { sliderTooltip_ = tooltip; }
    QString sliderTooltip() const { return sliderTooltip_; }
    // The tooltip for a point (view coordinates): the slider's over a knob, else none.
    QString toolTipAt(const QPointF& point) const;

    // Behind the slider rectangle; invalid (the start): the palette's window colour.
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return backgroundColor_; }

    // Whether a press at point (view coordinates) is the slider's: on a knob pixel whose
    // alpha is at least 129.
    bool hitTest(const QPointF& point) const;

signals:
    void didBeginTracking(ZEPMirroredSlider* slider);
    void action(ZEPMirroredSlider* slider);
    void didEndTracking(ZEPMirroredSlider* slider);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void track(const QPointF& point);

    ZEPMirroredSliderCell cell_;
    QString sliderTooltip_;
    QColor backgroundColor_;
};
