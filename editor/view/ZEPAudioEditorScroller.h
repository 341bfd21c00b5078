#pragma once
// The editor's horizontal scroller: a value from 0 to 1 and a knob proportion as floats
// (the timeline is longer than an integer range would carry), whose owner decides what each
// part does. It tells its owner, by signal, with itself as argument:
//  - trackingChanged when knob or arrow tracking starts and when it stops (isTracking());
//  - scrollLineLeft / scrollLineRight on a press of an arrow, then every 0.07 s while held;
//  - scrollPageLeft / scrollPageRight on a press in the trough left / right of the knob,
//    each followed by action, then again every 0.1 s while held, by the part now under the
//    pointer (once the knob has reached it, only action);
//  - action while the knob is dragged (floatValue() is the new value).
// The owner sets the value with setFloatValue(); nothing here moves it but a knob drag.
// The scroller is enabled exactly when the knob proportion is below 1.
//
// Parts and their codes: ZEPScrollerGeometry. Repeats run on Timer (TimeSource), so tests
// move a manual clock. Main thread only.

#include "editor/view/ZEPScrollerGeometry.h"
#include "platform/TimeSource.h"

#include <QWidget>

class ZEPAudioEditorScroller : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLineRepeatInterval = 0.07;
    static constexpr double kPageRepeatInterval = 0.1;

    explicit ZEPAudioEditorScroller(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~ZEPAudioEditorScroller() override;

    // The standard thickness.
    static int scrollerWidth() { return 15; }

    // Both clamped to [0, 1] (not a number: 0); redraws.
    void setFloatValue(float value, float knobProportion);
    float floatValue() const { return value_; }
    float knobProportion() const { return knobProportion_; }

    // With input disabled the arrows are not drawn (presses still work as ever).
    void setInputDisabled(bool disabled);
    bool isInputDisabled() const { return inputDisabled_; }

    bool isTracking() const { return tracking_; }
    // Stores it and emits trackingChanged.
    void setTracking(bool tracking);

    ZEPScrollerGeometry geometryOfParts() const;
    // The part pressed last (NoPart when none is held).
    ZEPScrollerGeometry::Part hitPart() const { return hitPart_; }

signals:
    void trackingChanged(ZEPAudioEditorScroller* scroller);
    void scrollLineLeft(ZEPAudioEditorScroller* scroller);
    void scrollLineRight(ZEPAudioEditorScroller* scroller);
    void scrollPageLeft(ZEPAudioEditorScroller* scroller);
    void scrollPageRight(ZEPAudioEditorScroller* scroller);
    void action(ZEPAudioEditorScroller* scroller);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scrollLine();
    void scrollPage();
    void endPress();

    float value_ = 0;
    float knobProportion_ = 1;
    bool inputDisabled_ = false;
    bool tracking_ = false;
    ZEPScrollerGeometry::Part hitPart_ = ZEPScrollerGeometry::NoPart;
    // Where the pointer was at the last press or drag: the page part under it scrolls.
    QPointF lastMouseLocation_;
    // From the knob's left edge to the pointer, while the knob is dragged.
    qreal knobGrabOffset_ = 0;
    Timer buttonTrackingTimer_;
    Timer pageScrollTrackingTimer_;
};
