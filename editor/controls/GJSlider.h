#pragma once
// A horizontal slider that tells a delegate when the user starts and stops dragging it. The
// value runs from minValue() to maxValue(); a press puts the value under the pointer and a
// drag follows it, sending action() with each change; the delegate hears sliderDidBegin()
// before the press is handled and sliderDidEnd() once the mouse is up. How the value maps
// to a position is the subclass's (knobTravel()).
//
// Main thread only.

#include <QWidget>

class GJSlider;

// Both callbacks are optional.
class GJSliderDelegate {
public:
    virtual ~GJSliderDelegate() = default;
    virtual void sliderDidBegin(GJSlider*) {}
    virtual void sliderDidEnd(GJSlider*) {}
};

class GJSlider : public QWidget {
    Q_OBJECT
public:
    explicit GJSlider(QWidget* parent = nullptr);

    // Not owned.
    void setDelegate(GJSliderDelegate* delegate) { mDelegate = delegate; }
    GJSliderDelegate* delegate() const { return mDelegate; }

    double minValue() const { return mMin; }
    double maxValue() const { return mMax; }
    void setMinValue(double value);
    void setMaxValue(double value);
    // Clamped to the range (not a number: the minimum); sends nothing.
    void setFloatValue(float value);
    float floatValue() const { return float(mValue); }
    double doubleValue() const { return mValue; }
    // The value's place in the range, 0 to 1; 0 over an empty range.
    double fraction() const;

    void beginSlide();
    void endSlide();

signals:
    // The user moved the value (during a drag, and at the press).
    void action(GJSlider* sender);

protected:
    // The left end of the knob's travel and its length, in widget x.
    virtual std::pair<double, double> knobTravel() const;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void trackTo(double x);

    GJSliderDelegate* mDelegate = nullptr;
    double mMin = 0.0;
    double mMax = 1.0;
    double mValue = 0.0;
    bool mTracking = false;
};
