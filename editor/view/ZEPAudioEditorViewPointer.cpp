// Where the pointer matters over the editor view: tracking areas per deleted region (their
// controls fade in and out on hover), cursor areas (I-beam over the waveform, arrows over
// controls, resize strips over edges) and tool tips over every control and the needle.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QToolTip>
#include <QVariantAnimation>

namespace {
// Decides what the view shows under a resting or moving pointer. Moves without a gesture update
// the hover animations in mMouseOverRegions and then the cursor shape; moves during a gesture go
// to dragStep instead. Cursor and tool tip areas are built together by resetCursorRects when first
// asked for after removeTrackingRects has marked them stale, and are searched from the back, so an
// area added later covers an earlier one. event() also ends gestures that lose their release and
// drops all hovers when the window's activation changes.
constexpr int kHoverMilliseconds = 250;
}

QPointF ZEPAudioEditorView::pointerInView() const
{
    return convertPointFromQt(QPointF(mapFromGlobal(QCursor::pos())));
}

void ZEPAudioEditorView::addTrackingArea(const QRectF& rect, const ZEPAudioRegionRef& region, const QPointF& pointer)
{
    mTrackingAreas.push_back({rect, region});
    // A region drawn under a resting pointer shows its controls at once.
    if (rect.contains(pointer) && rect.width() > 0)
        regionEntered(region);
}

void ZEPAudioEditorView::removeTrackingRects()
{
    mTrackingAreas.clear();
    mHealerCursorAreas.clear();
    // Marks the cursor and tool tip lists as stale without emptying them; the next lookup rebuilds
    // both. The healer areas are emptied here because resetCursorRects only copies them.
    mPointerAreasValid = false;
}

void ZEPAudioEditorView::regionEntered(const ZEPAudioRegionRef& region)
{
    // Controls light up only for a user who can use them: not in a window at the back, not
    // while the sound plays on (its controls are disabled then), not during a drag.
    if (mIsInBackground || modelPlaysUnpaused() || mGesture != Gesture::None)
        return;
    auto found = std::find_if(mMouseOverRegions.begin(), mMouseOverRegions.end(),
                              [&](const HoverState& hover) { return hover.region == region; });
    // A region already lit, or still lighting up, is left alone, so the stream of mouse moves does
    // not restart its animation.
    if (found != mMouseOverRegions.end() && !found->fadingOut)
        return;
    if (found == mMouseOverRegions.end()) {
        mMouseOverRegions.push_back({region, new QVariantAnimation(this), false});
        // Adding to the vector can move its storage, so the iterator is fetched anew.
        found = mMouseOverRegions.end() - 1;
        // Connected once, when the entry is made. Entering again during a fade-out reuses the same
        // animation and must not connect twice.
        connect(found->animation, &QVariantAnimation::valueChanged, this, [this] { setNeedsDisplayThrottled(); });
    }
    QVariantAnimation* animation = found->animation;
    animation->stop();
    // Drops the handler that an earlier regionExited attached. Left in place it would pile up with
    // each exit and run again when this fade-in finishes.
    disconnect(animation, &QVariantAnimation::finished, this, nullptr);
    found->fadingOut = false;
    animation->setStartValue(0.0f);
    animation->setEndValue(1.0f);
    animation->setDuration(kHoverMilliseconds);
    animation->setEasingCurve(QEasingCurve::InQuad);
    animation->start();
    setNeedsDisplayThrottled();
}

void ZEPAudioEditorView::regionExited(const ZEPAudioRegionRef& region)
{
    // A window at the back has dropped every hover already.
    if (mIsInBackground)
        return;
    auto found = std::find_if(mMouseOverRegions.begin(), mMouseOverRegions.end(),
                              [&](const HoverState& hover) { return hover.region == region; });
    // updateRegionHover calls this for each area the pointer is not in, so regions that were never
    // lit, or are already fading out, must pass without effect.
    if (found == mMouseOverRegions.end() || found->fadingOut)
        return;
    QVariantAnimation* animation = found->animation;
    animation->stop();
    found->fadingOut = true;
    // Fading out also runs from 0 to 1, so the value alone does not tell the direction; fadingOut
    // does. The duration is still the one set on entry.
    animation->setStartValue(0.0f);
    animation->setEndValue(1.0f);
    animation->setEasingCurve(QEasingCurve::OutQuad);
    // A faded-out region is forgotten.
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        auto gone = std::find_if(mMouseOverRegions.begin(), mMouseOverRegions.end(),
                                 [&](const HoverState& hover) { return hover.animation == animation; });
        if (gone != mMouseOverRegions.end() && gone->fadingOut) {
            mMouseOverRegions.erase(gone);
            // Deleted later because this code runs inside the animation's own finished signal.
            animation->deleteLater();
            setNeedsDisplayThrottled();
        }
    });
    animation->start();
    setNeedsDisplayThrottled();
}

void ZEPAudioEditorView::updateRegionHover(const QPointF& point)
{
    // Goes through a copy, so the loop stays valid even if tracking areas are added or removed
    // while it runs.
    for (const TrackingArea& area : std::vector<TrackingArea>(mTrackingAreas)) {
        if (area.rect.contains(point))
            regionEntered(area.region);
        else
            regionExited(area.region);
    }
}

void ZEPAudioEditorView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF point = locationInView(event);
    if (mGesture != Gesture::None) {
        // A drag: no hover starts meanwhile.
        if (mGesture != Gesture::Ignored) {
            PointerEvent e = pointerEvent(event, mGestureClickCount);
            // Must be computed before dragStep, which overwrites mLastPointer with this point.
            e.deltaX = point.x() - mLastPointer.x();
            dragStep(e);
        }
        return;
    }
    updateRegionHover(point);
    const Qt::CursorShape shape = cursorAt(point);
    // Qt is told only of a real change of shape, not at each move.
    if (cursor().shape() != shape)
        setCursor(shape);
    ZEPAudioWaveformView::mouseMoveEvent(event);
}

void ZEPAudioEditorView::leaveEvent(QEvent* event)
{
    // Copied for the same reason as in updateRegionHover. The entries fade out here and are
    // removed later, when their animations finish.
    for (const HoverState& hover : std::vector<HoverState>(mMouseOverRegions))
        regionExited(hover.region);
    ZEPAudioWaveformView::leaveEvent(event);
}

void ZEPAudioEditorView::windowUpdated(bool isKey)
{
    mIsInBackground = !isKey;
    for (const HoverState& hover : mMouseOverRegions) {
        // Hovers vanish at once here, without a fade. Stopping an animation does not emit
        // finished, so the handler from regionExited does not run for these.
        hover.animation->stop();
        hover.animation->deleteLater();
    }
    mMouseOverRegions.clear();
    update();
}

bool ZEPAudioEditorView::event(QEvent* event)
{
    // A gesture whose release will not reach the view ends here.
    if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide ||
        (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason))
        endGestureWithoutRelease();
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        windowUpdated(event->type() == QEvent::WindowActivate);
    // While a gesture runs its undo group is open: no shortcut (an undo among them) may act
    // before the release; the key comes to keyPressEvent, which waits too.
    if (event->type() == QEvent::ShortcutOverride && mGesture != Gesture::None) {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // triggering a shortcut.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Qt reports a pinch in small increments, so each value is added to the current level.
            setZoomLevel(zoomLevel() + float(gesture->value()));
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipTextAt(convertPointFromQt(QPointF(help->pos())));
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        // Handled with or without a text, so the base class does not show a tip of its own.
        return true;
    }
    return ZEPAudioWaveformView::event(event);
}

QString ZEPAudioEditorView::toolTipText(const QString& key)
{
    // The key itself is the source text: when no translation for it is installed, Qt returns the
    // key unchanged.
    return QCoreApplication::translate("ZEPAudioEditorView", key.toUtf8().constData());
}

const std::vector<ZEPAudioEditorView::CursorArea>& ZEPAudioEditorView::cursorAreas()
{
    if (!mPointerAreasValid)
        resetCursorRects();
    return mCursorAreas;
}

const std::vector<ZEPAudioEditorView::ToolTipArea>& ZEPAudioEditorView::toolTipAreas()
{
    if (!mPointerAreasValid)
        resetCursorRects();
    return mToolTipAreas;
}

Qt::CursorShape ZEPAudioEditorView::cursorAt(const QPointF& point)
{
    const std::vector<CursorArea>& areas = cursorAreas();
    // Searched backwards, so the I-beam over the whole waveform, which is added first, gives way
    // to the arrows and resize strips on top of it.
    for (auto it = areas.crbegin(); it != areas.crend(); ++it)
        if (it->rect.contains(point))
            return it->shape;
    return Qt::ArrowCursor;
}

QString ZEPAudioEditorView::toolTipKeyAt(const QPointF& point)
{
    const std::vector<ToolTipArea>& areas = toolTipAreas();
    for (auto it = areas.crbegin(); it != areas.crend(); ++it)
        if (it->rect.contains(point))
            return it->key;
    return QString();
}

QString ZEPAudioEditorView::toolTipTextAt(const QPointF& point)
{
    const std::vector<ToolTipArea>& areas = toolTipAreas();
    for (auto it = areas.crbegin(); it != areas.crend(); ++it) {
        if (!it->rect.contains(point))
            continue;
        // Areas that carry a region are fade toggles. They get a second line with the current fade
        // type, read at the moment of asking, so a change of type needs no rebuild.
        const QString text = toolTipText(it->key);
        // The shading of a fade shows its length whatever its shape; a fade without a shape
        // is silent until its toggle sets one, which its tip says.
        if (!it->region)
            return text;
        const SInt32 type = it->region->fadeType();
        return text + QLatin1Char('\n') +
               (type == kZEPFadeNone ? tr("Now: none, the sound is not faded here.")
                                     : tr("Now: %1.").arg(fadeTypeName(type)));
    }
    return QString();
}

void ZEPAudioEditorView::addCursorRect(const QRectF& rect, Qt::CursorShape shape)
{
    const QRectF w = waveformRect();
    // Areas are clipped to the waveform, and one that lies wholly outside is dropped, so outside
    // it the arrow remains.
    if (!rect.intersects(w))
        return;
    mCursorAreas.push_back({rect.intersected(w), shape});
}

void ZEPAudioEditorView::addHealerTrackingRectAtLocation(float x)
{
    const ZEPCanvasImage heal = image(QStringLiteral("editor_heal"));
    if (heal.isNull())
        return;
    const QRectF w = waveformRect();
    const QSizeF s = heal.size();
    const QRectF r = QRectF(x - s.width() / 2 + 1, w.y() + w.height() - s.height() - 2, s.width(), s.height());
    if (r.intersects(w))
        mHealerCursorAreas.push_back({r.intersected(w), Qt::ArrowCursor});
}

void ZEPAudioEditorView::resetCursorRects()
{
    mCursorAreas.clear();
    mToolTipAreas.clear();
    // Set before the early returns below, so that empty lists count as up to date too. Otherwise
    // each mouse move while loading or playing would build them again.
    mPointerAreasValid = true;
    if (!mEditor || mEditor->isLoading() || mLoading)
        return;
    const QRectF w = waveformRect();
    const QRectF inner = w.adjusted(1, 1, -1, -1);
    // While the sound plays the default arrow shows everywhere.
    if (mEditor->isPlaying() && !mEditor->isPaused())
        return;
    addCursorRect(w, Qt::IBeamCursor);
    for (const ZEPAudioRegionRef& region : mEditor->skippedRegions())
        addCursorRectForRegion(region, inner);
    // Added after the regions' own areas so that the healers' arrows lie on top. They were clipped
    // when they were recorded.
    for (const CursorArea& area : mHealerCursorAreas)
        mCursorAreas.push_back(area);
    const QRectF needle = playbackIndicatorRect();
    // No region goes with the needle, so its tip shows no fade type.
    if (!needle.isEmpty())
        mToolTipAreas.push_back({needle, QStringLiteral("playbackNeedleTooltip"), nullptr});
}

void ZEPAudioEditorView::addCursorRectForRegion(const ZEPAudioRegionRef& regionRef, const QRectF& inner)
{
    const ZEPAudioRegion& r = *regionRef;
    const bool isFirst = mEditor->startCropRegion() == regionRef;
    const bool isLast = mEditor->endCropRegion() == regionRef;
    const bool crop = r.endRegion();
    const bool silence = r.type() == kZEPAudioRegionSilence;
    const bool open = r.visible();
    const RegionPlacement placement = placementOfRegion(r);
    const SInt64 rel = placement.start;
    const SInt64 relEnd = rel + placement.length;
    const SInt64 F = r.fadeLength();
    // The fade edges are found by moving fadeLength frames outwards in absolute positions and
    // converting afterwards. A region from 1000 to 2000 with a fade of 300 has them at 700 and
    // 2300.
    const SInt64 relLF = relativeIndexWithAbsoluteIndex(r.index() - F);
    const SInt64 relRF = relativeIndexWithAbsoluteIndex(r.end() + F);
    const auto vx = [this](SInt64 p) { return float(viewLocationFromRelativeLocation(p)); };
    const auto tip = [this](const QRectF& rect, const QString& key, const ZEPAudioRegionRef& toggled = nullptr) {
        mToolTipAreas.push_back({rect, key, toggled});
    };

    // 1. Fade toggles: their areas stand on the inner rectangle.
    std::vector<QRectF> toggles;
    const auto toggle = [&](SInt64 at, const QString& key) {
        QRectF rect = fadeToggleRectAtLocation(at);
        rect.moveTop(inner.y() + 1);
        addCursorRect(rect, Qt::ArrowCursor);
        tip(rect, key, regionRef);
        // Remembered for strip below, which keeps the resize areas off the toggles. The toggles
        // must therefore be placed before the edges are.
        toggles.push_back(rect);
    };
    if ((isLast && crop) || silence)
        toggle(rel - placement.fadeOut / 2, QStringLiteral("leftFadeToggleTooltip"));
    if ((isFirst && crop) || silence)
        toggle(relEnd + placement.fadeIn / 2, QStringLiteral("rightFadeToggleTooltip"));
    if (!crop && !silence && !open)
        toggle(rel, QStringLiteral("leftFadeToggleTooltip"));

    // 2. Healer.
    QRectF healer;
    if (!crop && (open || r.showBoth() || silence)) {
        // Centred on the part that is shown: a start of 400 and a length of 100 put it at 450.
        healer = healerRectAtLocation(rel + placement.length / 2);
        healer.setHeight(healer.height() - 1);
        addCursorRect(healer, Qt::ArrowCursor);
        tip(healer, QStringLiteral("healerTooltip"));
    }

    // A resize strip 10 wide round x, kept clear of the toggles and the healer.
    const auto strip = [&](float x, QRectF vertical) {
        QRectF s(x - 5, vertical.y(), 10, vertical.height());
        for (const QRectF& t : toggles)
            if (s.intersects(t)) {
                const double bottom = t.y() + t.height() + 0.5;
                // The strip begins just past the toggle and runs to the far edge of the waveform.
                // With x = 100 it still spans 95 to 105.
                s = QRectF(s.x(), bottom, 10, waveformRect().y() + waveformRect().height() - bottom);
            }
        if (!healer.isNull() && s.intersects(healer))
            s.setHeight(healer.y() - 1 - s.y());
        return s;
    };
    const QRectF startStrip = inner.adjusted(0, 1, 0, -1);

    // 3. Region edges.
    if (crop || open) {
        const QRectF s = strip(vx(rel), startStrip);
        addCursorRect(s, Qt::SizeHorCursor);
        // Takes over the vertical extent of the start strip, so both edges of the region react at
        // the same height.
        addCursorRect(QRectF(vx(relEnd) - 5, s.y(), 10, s.height()), Qt::SizeHorCursor);
        if (crop) {
            // A crop region gets one tip, on the edge that borders the audible sound: the start of
            // the last crop and the end of the first.
            if (isLast)
                tip(bigLeftRegionControlRectAtLocation(vx(rel)), QStringLiteral("mainLeftDeletedControlTooltip"));
            if (isFirst)
                tip(bigRightRegionControlRectAtLocation(vx(relEnd)), QStringLiteral("mainRightDeletedControlTooltip"));
        } else {
            tip(leftRegionControlRectAtLocation(vx(rel)), QStringLiteral("leftDeletedControlTooltip"));
            tip(rightRegionControlRectAtLocation(vx(relEnd)), QStringLiteral("rightDeletedControlTooltip"));
        }
    }

    // 4. Fade edges.
    if (!(open && !r.showBoth() && !crop)) {
        const QRectF left = strip(vx(relLF), startStrip);
        addCursorRect(left, Qt::SizeHorCursor);
        // Passes the left strip as the extent, so what was cut away there for a toggle or the
        // healer stays cut away on the right.
        addCursorRect(strip(vx(relRF), left), Qt::SizeHorCursor);
        tip(leftFadeControlRectAtLocation(vx(relLF), crop),
            crop ? QStringLiteral("mainLeftFadeControlTooltip") : QStringLiteral("leftFadeControlTooltip"));
        tip(rightFadeControlRectAtLocation(vx(relRF), crop),
            crop ? QStringLiteral("mainRightFadeControlTooltip") : QStringLiteral("rightFadeControlTooltip"));
    }

    // 5. Disclosure.
    if (!crop && !r.showBoth())
        tip(disclosureRectAtLocation(vx(rel)),
            open ? QStringLiteral("disclosureOpenTooltip") : QStringLiteral("disclosureClosedTooltip"));
}
