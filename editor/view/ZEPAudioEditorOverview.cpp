/*
 * Paints a sound's waveform with a knob over it and turns pointer drags into a scroll value from 0
 * to 1. The knob is stored only as a value and a proportion; knobRect() works out its place afresh
 * for painting, hit testing and dragging alike. A left press starts tracking and fixes where the
 * knob is held, dragTo() turns later positions into values and emits changed(), and endTracking()
 * closes the drag. While tracking, values set from outside are dropped, so the pointer alone moves
 * the knob.
 */
#include "editor/view/ZEPAudioEditorOverview.h"

#include "editor/view/ZEPAudioEditorView.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/controls/ZEPSharedEditorImages.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A knob without its cap images keeps a width one can take hold of.
constexpr qreal kFallbackCapWidth = 10;

// std::clamp hands a NaN straight back, as comparisons with it are false, so it is caught first.
float clampUnit(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

ZEPAudioEditorOverview::ZEPAudioEditorOverview(const QRect& frame, QWidget* parent)
    : ZEPAudioWaveformView(frame, parent),
      mLeftBumper(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_scroller_leftbumper"))),
      mRightBumper(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_scroller_rightbumper"))),
      mLeftKnobCap(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_knob_leftcap"))),
      mRightKnobCap(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_knob_rightcap"))),
      mKnobBGImage(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_knob_bg")))
{
    setCellClass(ZEPAudioWaveformCellClass::of<ZEPAudioWaveformShaderCell>());
    // Moves with the button up tell a drag that its release went elsewhere.
    setMouseTracking(true);
}

void ZEPAudioEditorOverview::setAudioEditorView(ZEPAudioEditorView* view)
{
    mEditorView = view;
}

// Held through a QPointer: the view is not owned, and this turns null once it is destroyed.
ZEPAudioEditorView* ZEPAudioEditorOverview::editorView() const
{
    return mEditorView.data();
}

void ZEPAudioEditorOverview::setFloatValue(float value)
{
    if (mIsTracking)
        return;
    mValue = clampUnit(value);
    update();
}

void ZEPAudioEditorOverview::setFloatValue(float value, float knobProportion)
{
    // Tested here as well as in the one-argument form, since a new proportion would change the
    // knob's width under the pointer in mid-drag.
    if (mIsTracking)
        return;
    mKnobProportion = std::isnan(knobProportion) ? 1.0f : std::clamp(knobProportion, 0.0f, 1.0f);
    setFloatValue(value);
}

void ZEPAudioEditorOverview::setSamples(const QList<TrackSamples>& samples)
{
    // The base call comes first, so that the loop colours the cells as they stand for the new
    // samples.
    ZEPAudioWaveformView::setSamples(samples);
    for (const auto& cell : cells())
        cell->setWaveformColor(Qt::blue);
}

QRectF ZEPAudioEditorOverview::waveformRect() const
{
    return bounds().adjusted(20, 1, -20, -1);
}

qreal ZEPAudioEditorOverview::leftCapWidth() const
{
    return mLeftKnobCap.isNull() ? kFallbackCapWidth : mLeftKnobCap.deviceIndependentSize().width();
}

// With bounds from 0 to 440 the waveform runs from 20 to 420. A proportion of 0.25 gives a knob
// 100 wide with 300 of free travel, so the value 0.5 puts its left edge at 20 + 150 = 170.
QRectF ZEPAudioEditorOverview::knobRect() const
{
    const QRectF r = waveformRect().adjusted(0, -1, 0, 1);
    // Room for both caps side by side, however small the proportion.
    const qreal w = std::max(2 * leftCapWidth(), qreal(mKnobProportion) * r.width());
    const qreal x = std::round(r.x() + qreal(mValue) * (r.width() - w));
    return QRectF(x, r.y(), std::round(w), r.height());
}

QRectF ZEPAudioEditorOverview::innerKnobRect() const
{
    return knobRect().adjusted(10, 0, -10, 0);
}

QPainterPath ZEPAudioEditorOverview::copyEnabledPath() const
{
    QPainterPath path;
    path.addRect(innerKnobRect());
    return path;
}

void ZEPAudioEditorOverview::setDisabledFillColor(const QColor& color)
{
    mDisabledFillColor = color;
    update();
}

void ZEPAudioEditorOverview::setEnabledStrokeColor(const QColor& color)
{
    mEnabledStrokeColor = color;
    update();
}

void ZEPAudioEditorOverview::drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect)
{
    ZEPAudioWaveformView::drawWaveformBackgroundInRect(painter, rect);
    if (!mKnobBGImage.isNull())
        drawImageInRect(painter, mKnobBGImage, innerKnobRect());
}

void ZEPAudioEditorOverview::drawRect(QPainter& painter, const QRectF& dirtyRect)
{
    ZEPAudioWaveformView::drawRect(painter, dirtyRect);
    const QRectF inner = innerKnobRect();
    // A repaint wholly inside the undimmed part has nothing to dim, so the fill and the outline
    // are skipped.
    if (!inner.contains(dirtyRect)) {
        // The waveform outside the knob, dimmed: even-odd of the waveform and the knob.
        QPainterPath dimmed;
        // Both rectangles wind the same way, so the winding rule would fill the knob as well.
        dimmed.setFillRule(Qt::OddEvenFill);
        dimmed.addRect(waveformRect());
        dimmed.addRect(inner);
        painter.fillPath(dimmed, mDisabledFillColor);
        painter.setPen(QPen(mEnabledStrokeColor, 1));
        painter.drawRect(inner);
    }
    const QRectF b = bounds();
    if (mDrawsBumpers) {
        if (!mLeftBumper.isNull())
            drawImageInRect(painter, mLeftBumper, QRectF(-1, 0, mLeftBumper.deviceIndependentSize().width(), b.height()));
        if (!mRightBumper.isNull()) {
            const qreal w = mRightBumper.deviceIndependentSize().width();
            drawImageInRect(painter, mRightBumper, QRectF(b.right() - w, 0, w, b.height()));
        }
    }
    // Drawn last, over dimming, outline and bumpers. The caps keep their own image height, while
    // the bumpers are stretched to that of the strip.
    const QRectF knob = knobRect();
    if (knob.intersects(dirtyRect)) {
        if (!mLeftKnobCap.isNull())
            drawImageInRect(painter, mLeftKnobCap, QRectF(knob.topLeft(), mLeftKnobCap.deviceIndependentSize()));
        if (!mRightKnobCap.isNull()) {
            const QSizeF size = mRightKnobCap.deviceIndependentSize();
            drawImageInRect(painter, mRightKnobCap, QRectF(knob.right() - size.width(), knob.y(), size.width(), size.height()));
        }
    }
}

void ZEPAudioEditorOverview::viewWillStartLiveResize()
{
    setCachesDrawing(false);
    ZEPAudioWaveformView::viewWillStartLiveResize();
}

void ZEPAudioEditorOverview::viewDidEndLiveResize()
{
    setCachesDrawing(true);
    ZEPAudioWaveformView::viewDidEndLiveResize();
}

void ZEPAudioEditorOverview::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF point = locationInView(event);
    mMouseDownPoint = mLastDragPoint = point;
    mDragged = false;
    // Set before the signals: a listener that answers them with setFloatValue() must already be
    // ignored.
    mIsTracking = true;
    emit trackingChanged(this);
    const QRectF knob = knobRect();
    if (knob.contains(point)) {
        // With the knob at 170, a press at 200 stores 30. A move to 230 then gives (230 - 20 - 30)
        // / 300 = 0.6, and the knob's left edge lands at 200.
        mControlHitOffset = point.x() - knob.x();
    } else {
        // Beside the knob: it jumps to centre under the pointer.
        mControlHitOffset = knob.width() / 2;
        // No modifier is passed on: mLastDragPoint already equals the point, so with Alt there
        // would be no direction and the jump would not happen.
        dragTo(point, Qt::NoModifier);
    }
}

void ZEPAudioEditorOverview::mouseMoveEvent(QMouseEvent* event)
{
    if (!mIsTracking)
        return;
    // A move without the button: its release went elsewhere.
    if (event->buttons() & Qt::LeftButton)
        dragTo(locationInView(event), event->modifiers());
    else
        endTracking();
}

void ZEPAudioEditorOverview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        endTracking();
}

bool ZEPAudioEditorOverview::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        // Ends the drag even with the button still down; the moves that follow are ignored because
        // tracking is off.
        endTracking();
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        // The pointer crossing the strip with the button up: the drag lost its release.
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            endTracking();
        break;
    default:
        break;
    }
    // The events are only observed here. The base still has to get them, as the mouse handlers are
    // reached through it too.
    return ZEPAudioWaveformView::event(event);
}

void ZEPAudioEditorOverview::endTracking()
{
    if (!mIsTracking)
        return;
    setCachesDrawing(true);
    // Cleared before the signal, so that a listener can set the value again from its slot. The
    // test above keeps it to one signal a drag, though a release and a Leave may both arrive.
    mIsTracking = false;
    emit trackingChanged(this);
}

void ZEPAudioEditorOverview::dragTo(const QPointF& point, Qt::KeyboardModifiers modifiers)
{
    const qreal dx = point.x() - mLastDragPoint.x();
    mLastDragPoint = point;
    const QRectF wave = waveformRect();
    const qreal range = wave.width() - knobRect().width();
    float value = mValue;
    if (modifiers & Qt::AltModifier) {
        // Without horizontal movement there is no direction to move in.
        if (dx == 0)
            return;
        // A proportion of 0.25 steps the value by 0.025, so 0.5 becomes 0.525, however far the
        // pointer moved.
        value += (dx < 0 ? -1.0f : 1.0f) * mKnobProportion / 10.0f;
    } else {
        const qreal x = point.x() - wave.x();
        // A knob that fills the strip has no travel; the test keeps the division away from zero.
        value = range < 1 ? 0.0f : float(std::clamp(x - mControlHitOffset, 0.0, range) / range);
    }
    if (value != mValue) {
        // The Alt step can overshoot: 0.99 + 0.025 is cut back to 1.
        mValue = clampUnit(value);
        update();
    }
    // Sent even when the value stayed the same, for instance with the pointer beyond the end of
    // the strip.
    emit changed(this);
    mDragged = true;
}
