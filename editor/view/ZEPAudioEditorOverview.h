#pragma once
// The strip above the editor that shows the whole sound's waveform and works as its
// scroller: a knob marks the part the editor view shows, the rest is dimmed, and dragging the
// knob scrolls the editor. A press beside the knob centres it under the pointer at once. With
// Option (Alt) held each drag event moves the knob a tenth of its width, toward the pointer's
// horizontal movement; an event without horizontal movement moves nothing.
//
// The sheet fills it with the editor view's values of the whole sound and forwards the
// view's scroll value and knob proportion; it hears changed() while dragging and
// trackingChanged() when a drag starts and ends, also when the drag loses the pointer before
// its release. Geometry y-up (ZEPView). Main thread only.

#include "editor/waveform/ZEPAudioWaveformView.h"

#include <QColor>
#include <QImage>
#include <QPointer>

class ZEPAudioEditorView;

class ZEPAudioEditorOverview : public ZEPAudioWaveformView {
    Q_OBJECT

public:
    explicit ZEPAudioEditorOverview(const QRect& frame = QRect(), QWidget* parent = nullptr);

    void setAudioEditorView(ZEPAudioEditorView* view);
    ZEPAudioEditorView* editorView() const;

    // Ignored while tracking; clamped to [0, 1] (not a number: 0).
    void setFloatValue(float value);
    // Ignored while tracking; the proportion at most 1.
    void setFloatValue(float value, float knobProportion);
    float floatValue() const { return mValue; }
    float knobProportion() const { return mKnobProportion; }
    bool isTracking() const { return mIsTracking; }

    // Every cell's waveform becomes blue (the sheet colours it afterwards).
    void setSamples(const QList<TrackSamples>& samples) override;

    // The bounds inset 20 horizontally and 1 vertically.
    QRectF waveformRect() const override;
    // At least twice the left cap's width wide.
    QRectF knobRect() const;
    // The knob inset 10 horizontally: the part left undimmed.
    QPainterPath copyEnabledPath() const;

    void setDisabledFillColor(const QColor& color);
    QColor disabledFillColor() const { return mDisabledFillColor; }
    void setEnabledStrokeColor(const QColor& color);
    QColor enabledStrokeColor() const { return mEnabledStrokeColor; }
    void setDrawsBumpers(bool draws) { mDrawsBumpers = draws; }

signals:
    // While dragging: the knob's value may have changed.
    void changed(ZEPAudioEditorOverview* overview);
    void trackingChanged(ZEPAudioEditorOverview* overview);

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect) override;
    void viewWillStartLiveResize() override;
    void viewDidEndLiveResize() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A drag whose release will not come (the window went to the back, a sheet or a menu took
    // the pointer) ends here.
    bool event(QEvent* event) override;

private:
    void dragTo(const QPointF& point, Qt::KeyboardModifiers modifiers);
    void endTracking();
    QRectF innerKnobRect() const;
    qreal leftCapWidth() const;

    QPointer<ZEPAudioEditorView> mEditorView;
    float mValue = 0.0f;
    float mKnobProportion = 0.25f;
    QColor mDisabledFillColor = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.5f);
    QColor mEnabledStrokeColor = QColor::fromRgbF(0, 0, 0, 0.5f);
    QPointF mMouseDownPoint;
    QPointF mLastDragPoint;
    qreal mControlHitOffset = 0;
    bool mDrawsBumpers = true;
    bool mIsTracking = false;
    bool mDragged = false;
    QImage mLeftBumper, mRightBumper, mLeftKnobCap, mRightKnobCap, mKnobBGImage;
};
