// Deleted regions over the waveform: the shaded span of an open region and its edge lines,
// the fade shading and curves, the cut line of a closed cut, and the region's controls.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorTimeline.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "editor/view/ZEPFadeRegionCell.h"

#include <QCursor>
#include <QVariantAnimation>

#include <cmath>

namespace {
// A region that is not of the view's class has no opacity of its own and is drawn fully opaque.
float alphaOf(const ZEPAudioRegion& region)
{
    const auto* own = dynamic_cast<const ZEPAudioEditorViewRegion*>(&region);
    return own ? own->alpha() : 1.0f;
}

// Multiplies rather than replaces, so a translucent colour keeps its share: alpha 0.5 with factor
// 0.4 gives 0.2.
QColor withAlphaTimes(QColor colour, float factor)
{
    colour.setAlphaF(colour.alphaF() * factor);
    return colour;
}
} // namespace

void ZEPAudioEditorView::drawDeletedRegionsInRect(ZEPEditorCanvas& canvas, const QRectF& rect)
{
    const ZEPAudioRegionList regions = effectiveRegions();
    const QPointF pointer = pointerInView();
    // Drawn from last to first, so where regions meet, the earlier one's lines and handles lie on
    // top.
    for (auto it = regions.crbegin(); it != regions.crend(); ++it) {
        if (*it == mEditRegion || ZEPAudioEditorViewRegion::isConsumerRegion(**it))
            continue;
        drawDeletedRegion(canvas, *it, rect, pointer);
    }
    // The region being edited lies over the others.
    if (mEditRegion && mEditMode != EditSelection)
        drawDeletedRegion(canvas, mEditRegion, rect, pointer);
}

// Returns 0 when the region has no hover state, which callers take as "do not draw"; one that has
// a state gets at least 0.01. When fading out the value is inverted: v 0.25 gives 0.75, or with
// multiply and alpha 0.8, 1 - 0.2 = 0.8. Without an animation v counts as 1.
float ZEPAudioEditorView::hoverOpacity(const ZEPAudioRegion& region, float alpha, bool multiply) const
{
    for (const HoverState& hover : mMouseOverRegions) {
        if (hover.region.get() != &region)
            continue;
        const float v = hover.animation ? hover.animation->currentValue().toFloat() : 1.0f;
        const float a = multiply ? alpha * v : v;
        return std::clamp(hover.fadingOut ? 1.0f - a : a, 0.01f, 1.0f);
    }
    return 0.0f;
}

// Takes absolute frames, last included. The cuts must be sorted by index, because the walk stops
// at the first one that begins after last. Opened cuts do not break the curve, as their frames
// still take up room on the timeline.
void ZEPAudioEditorView::drawBrokenFadeCurve(ZEPEditorCanvas& canvas, ZEPFadeRegionCell& cell, SInt64 first,
                                             SInt64 last, SInt64 fadeLength, const QRectF& rect)
{
    // Each run of the fade's frames that no collapsed cut takes out shows the part of the
    // curve its frames of the file are heard at: the curve over the whole fade, as if
    // unbroken, placed so that part lies on the run.
    const ZEPAudioRegionList regions = effectiveRegions();
    const QRectF w = waveformRect();
    const auto vx = [this](SInt64 p) { return viewLocationFromRelativeLocation(p); };
    const auto drawRun = [&](SInt64 runFirst, SInt64 runLast) {
        const SInt64 at =
            runFirst - ZEPAudioEditorTimeline::collapsedFrames(regions, 0, runFirst - 1, nullptr, soundLength());
        // For a fade over frames 1000 to 1999 with a collapsed cut at 1200 to 1299, the second run
        // starts at 1300 and lies at 1200 on the timeline. The curve is then placed from 900, so
        // that its frame 300 falls on 1200.
        const SInt64 curveStart = at - (runFirst - first);
        const double left = std::max(vx(at), w.x());
        const double right = std::min(vx(at + runLast - runFirst + 1), w.x() + w.width());
        if (right - left < 1)
            return;
        // The first rectangle places the whole curve, the second limits what is shown of it to
        // this run.
        cell.drawWithFrame(canvas, QRectF(vx(curveStart), rect.y(), vx(curveStart + fadeLength) - vx(curveStart),
                                          rect.height()),
                           QRectF(left, rect.y(), right - left, rect.height()));
    };
    SInt64 at = std::max<SInt64>(first, 0);
    for (const ZEPAudioRegionRef& cut : regions) {
        if (!ZEPAudioEditorTimeline::isCut(*cut) || ZEPAudioEditorTimeline::isDisclosed(*cut) || cut->end() < at)
            continue;
        if (cut->index() > last)
            break;
        if (cut->index() > at)
            drawRun(at, cut->index() - 1);
        // The maximum keeps the walk from stepping back when a cut ends inside one already passed.
        at = std::max(at, cut->end() + 1);
    }
    if (at <= last)
        drawRun(at, last);
}

// The steps depend on their order: x0 and spanWidth from step 1 and the fade edges Ls, Le, Rs and
// Re from step 2 place the controls of the later steps. While the tracking rectangles need an
// update, drawing also registers the region's hover areas, so a region that is not drawn gets
// none.
void ZEPAudioEditorView::drawDeletedRegion(ZEPEditorCanvas& canvas, const ZEPAudioRegionRef& regionRef,
                                           const QRectF& drawRect, const QPointF& pointer)
{
    const ZEPAudioRegion& r = *regionRef;
    const ZEPAudioRegionList regions = effectiveRegions();
    // Found by pointer in the effective list. The first crop region gets no left edge line, left
    // fade line or left handles, and the last one none on the right.
    const bool isFirst = ZEPAudioRegion::startCropRegionIn(regions) == regionRef;
    const bool isLast = ZEPAudioRegion::endCropRegionIn(regions) == regionRef;
    const QRectF w = waveformRect();
    QRectF R = drawRect;
    const auto vx = [this](SInt64 p) { return float(viewLocationFromRelativeLocation(p)); };
    // The left end counts as inside and the right end does not, which is why step 1 widens R by
    // one point before testing the edges. R stays widened for the later steps.
    const auto inR = [&R](float x) { return R.x() <= x && x < R.x() + R.width(); };
    // Where the region and its fades lie on the timeline: with a collapsed cut inside them,
    // only over the frames that are heard.
    const RegionPlacement placement = placementOfRegion(r);
    const SInt64 rel = placement.start;
    const SInt64 F = r.fadeLength();
    const float a = alphaOf(r);
    const QColor lineColour = withAlphaTimes(Qt::black, a);
    const QString fadeKey = r.endRegion() ? QStringLiteral("endFadeHighlight") : QStringLiteral("fadeHighlight");
    const QColor fadeColour = withAlphaTimes(colorForKey(fadeKey), a);
    const bool open = r.visible();
    const bool both = r.showBoth();
    const bool tracking = needsTrackingRectsUpdate();

    // 1. The opened span.
    float x0 = float(R.x()), spanWidth = float(R.width());
    // Step 4 puts a handle only at an edge whose line was drawn here, so an edge scrolled out of
    // view has none.
    bool leftDrawn = false, rightDrawn = false;
    if (open || both) {
        x0 = vx(rel);
        // The right edge stands at the last frame, not after it: 100 frames from 500 span the
        // positions 500 to 599.
        spanWidth = vx(rel + placement.length - 1) - x0;
        if (r.type() != kZEPAudioRegionSilence || mSilencedRegionsAreHighlighted)
            highlightLayers(canvas, QRectF(x0, R.y(), spanWidth, R.height()), R,
                            mColors.highlightForKey(QStringLiteral("deleteHighlight")), a);
        // A region shown with its fades registers one joined area in step 2 instead.
        if (tracking && open && !both)
            addTrackingArea(QRectF(x0, R.y(), spanWidth, R.height()), regionRef, pointer);
        // An edge exactly at the right end still counts as inside.
        R.setWidth(R.width() + 1);
        if (!(isFirst && r.endRegion()) && inR(x0)) {
            canvas.drawLine(R, x0, lineColour, false);
            leftDrawn = true;
        }
        if (!(isLast && r.endRegion()) && inR(x0 + spanWidth)) {
            canvas.drawLine(R, x0 + spanWidth, lineColour, false);
            rightDrawn = true;
        }
    }

    // 2. Fades.
    bool hasSpans = false;
    float Ls = 0, Le = 0, Rs = 0, Re = 0;
    if ((!open || both) && r.fadeEnabled()) {
        hasSpans = true;
        // A fade that would begin before the timeline is cut off at 0: with the region at 300 and
        // a fade of 1000 frames, Ls is the x of 0 and not of -700.
        Ls = rel < placement.fadeOut ? vx(0) : vx(rel - placement.fadeOut);
        Le = (open || r.endRegion()) ? x0 : vx(rel);
        // The last position of the right fade. A closed cut at 500 with a fade of 100 gives 599,
        // so Rs is at 499 and Re at 599; shown with its own 200 frames as well, everything moves
        // on by 200.
        const SInt64 e = rel + placement.fadeIn - 1 + (both ? placement.length : 0);
        Rs = vx(e - placement.fadeIn);
        Re = vx(e);
        // Gives a null rectangle when no part of the fade lies in R; the tests below read that as
        // a fade out of view.
        const auto clipped = [&R](float s, float e2) {
            const double cs = std::max<double>(s, R.x());
            const double ce = std::min<double>(e2, R.x() + R.width());
            return ce > cs ? QRectF(cs, R.y(), ce - cs, R.height()) : QRectF();
        };
        const QRectF leftRect = clipped(Ls, Le);
        const QRectF rightRect = clipped(Rs, Re);
        const ZEPHighlight fadeLayers = mColors.highlightForKey(fadeKey);
        for (const QRectF& fadeRect : {leftRect, rightRect})
            if (!fadeRect.isNull() && fadeRect.intersects(R))
                highlightLayers(canvas, fadeRect, R, fadeLayers, a);
        // The cut line of a closed cut hangs on the left fade's visible part, so it is not drawn
        // when that fade is out of view. A silence takes nothing out of the timeline and gets no
        // such line.
        if (!open && !both && r.type() != kZEPAudioRegionSilence && !leftRect.isNull())
            canvas.drawLine(w, float(leftRect.x() + leftRect.width() + 1), withAlphaTimes(Qt::black, a), true);
        if (tracking) {
            QRectF t;
            if (both) {
                t = QRectF(x0, R.y(), spanWidth, R.height());
                if (!leftRect.isNull())
                    t = t.united(QRectF(Ls, R.y(), Le - Ls, R.height()));
                if (!rightRect.isNull())
                    t = t.united(rightRect);
            } else if (!leftRect.isNull() && !rightRect.isNull()) {
                t = leftRect.united(rightRect);
            } else if (!leftRect.isNull()) {
                t = QRectF(Ls, R.y(), Le - Ls, R.height());
            } else if (!rightRect.isNull()) {
                t = QRectF(Rs, R.y(), Re - Rs, R.height());
            }
            // A cut whose fades are both scrolled out keeps a 1-point area at its place.
            if (int(t.width()) == 0)
                t = QRectF(Ls, R.y(), 1, R.height());
            addTrackingArea(t, regionRef, pointer);
        }
        // Fade curves over their whole spans, drawn in view where they are visible.
        const ZEPAudioRegionRef shown = visibleRegion();
        // The cell is shared, so colour and fade type have to be set again before it draws for
        // this region.
        ZEPFadeRegionCell& cell = ZEPFadeRegionCell::sharedFadeRegionCell();
        cell.setFadeColor(fadeColour);
        const auto visibleFade = [&](SInt64 start, SInt64 end) {
            const ZEPAudioRegionRef fade = ZEPAudioRegion::regionAtIndex(relativeIndexWithAbsoluteIndex(start),
                                                                         relativeIndexWithAbsoluteIndex(end));
            return fade->intersects(shown.get());
        };
        // A fade reaching back to frame 0 or before keeps its shading but gets no curve. Curves
        // narrower than one point are left out as well.
        if (r.index() > F && !leftRect.isNull() && visibleFade(r.index() - F, r.index()) && Le - Ls >= 1) {
            cell.setFadeType(r.leftFadeType());
            // Equal lengths mean that no collapsed cut lies inside the fade, and one curve fits
            // the span. If 1000 frames take only 900 on the timeline, the curve is drawn in pieces
            // around the cut.
            if (placement.fadeOut == F)
                cell.drawWithFrame(canvas, QRectF(Ls, R.y(), Le - Ls, R.height()), w);
            else
                drawBrokenFadeCurve(canvas, cell, r.index() - F, r.index() - 1, F, R);
        }
        if (visibleFade(r.end(), r.end() + F) && Re - Rs >= 1) {
            cell.setFadeType(r.rightFadeType());
            if (placement.fadeIn == F)
                cell.drawWithFrame(canvas, QRectF(Rs, R.y(), Re - Rs, R.height()), w);
            else
                drawBrokenFadeCurve(canvas, cell, r.end(), r.end() + F, F, R);
        }
        if (!isFirst && inR(Ls))
            canvas.drawLine(R, Ls, fadeColour, false);
        if (!isLast && inR(Re))
            canvas.drawLine(R, Re, fadeColour, false);
    } else if (!open || both) {
        // Fades turned off (only stored settings do that): the toggles stand at the region's
        // edges and there is no disclosure triangle.
        Ls = Le = open || both ? x0 : vx(rel);
        Rs = Re = open || both ? x0 + spanWidth : vx(rel);
    }
    // Bound to hasSpans, so that a region with its fades turned off, or opened without them, gets
    // no fade handles.
    const bool LsInR = hasSpans && inR(Ls);
    const bool ReInR = hasSpans && inR(Re);

    // 3. Fade-type toggles while the pointer is over the region and nothing is edited.
    if (mEditMode.isEmpty()) {
        // Multiplied by the region's own alpha, so the toggles fade along with a region that is
        // being animated.
        const float t = hoverOpacity(r, a, true);
        if (t > 0) {
            const bool silence = r.type() == kZEPAudioRegionSilence;
            const auto toggle = [&](float x, int location) {
                const QString name = imageNameForFadeType(r.fadeType(), location);
                if (!name.isEmpty())
                    drawControlImage(canvas, name, faderToggleControlRectAtLocation(x, r.fadeType(), location), t,
                                     false, QColor());
            };
            // The first crop region has its toggle in the middle of the fade after it, the last in
            // the middle of the fade before it, and a silence has both. A cut has a single toggle
            // where its right fade starts, which for a closed cut is the place of the cut itself.
            if (isFirst || silence)
                toggle(Rs + (Re - Rs) / 2, -1);
            if (isLast || silence)
                toggle(Ls + (Le - Ls) / 2, 1);
            if (!isFirst && !isLast && r.type() == kZEPAudioRegionCut && (!open || both))
                toggle(Rs, 0);
        }
    }

    // 4. Region handles.
    const bool editingThis = mEditRegion == regionRef;
    const bool leftPressed = editingThis && mEditMode == EditRegionLeft;
    const bool rightPressed = editingThis && mEditMode == EditRegionRight;
    // Crop regions use the large handles at full opacity; the handles of other opened regions
    // follow the region's alpha.
    if (r.endRegion()) {
        if (!isFirst && leftDrawn)
            drawControlImage(canvas, QStringLiteral("editor_big_crop_left"), bigLeftRegionControlRectAtLocation(x0),
                             1.0f, leftPressed, Qt::green);
        if (!isLast && rightDrawn)
            drawControlImage(canvas, QStringLiteral("editor_big_crop_right"),
                             bigRightRegionControlRectAtLocation(x0 + spanWidth), 1.0f, rightPressed, Qt::green);
    } else if (open) {
        if (leftDrawn)
            drawControlImage(canvas, QStringLiteral("editor_crop_left"), leftRegionControlRectAtLocation(x0), a,
                             leftPressed, Qt::green);
        if (rightDrawn)
            drawControlImage(canvas, QStringLiteral("editor_crop_right"),
                             rightRegionControlRectAtLocation(x0 + spanWidth), a, rightPressed, Qt::green);
    }

    // 5. Fade handles.
    if (!(open && !both && r.type() != kZEPAudioRegionSilence)) {
        const bool end = r.endRegion();
        if (!isFirst && LsInR)
            drawControlImage(canvas, end ? QStringLiteral("editor_end_fade_left") : QStringLiteral("editor_fade_left"),
                             leftFadeControlRectAtLocation(Ls, end), a, editingThis && mEditMode == EditLeftFader,
                             Qt::green);
        if (!isLast && ReInR)
            drawControlImage(canvas,
                             end ? QStringLiteral("editor_end_fade_right") : QStringLiteral("editor_fade_right"),
                             rightFadeControlRectAtLocation(Re, end), a, editingThis && mEditMode == EditRightFader,
                             Qt::green);
    }

    // 6. Healer of an open region.
    if (open && !r.endRegion()) {
        const float hx = x0 + spanWidth / 2;
        if (tracking)
            addHealerTrackingRectAtLocation(hx);
        // Held down with the pointer on it, the healer shows pressed and fully lit.
        const bool pressed = mGesture == Gesture::Healer && mPressedControlRegion == regionRef && mMouseIsInControl;
        // Taken without the region's alpha, so while the pointer is over the region the healer
        // follows the hover fade alone.
        const float v = pressed ? 1.0f : hoverOpacity(r, a, false);
        if (!editingThis && v > 0) {
            // The rectangle for location 0 supplies the size and height; its x is replaced, so
            // that the healer is centred on the span as drawn.
            QRectF h = healerRectAtLocation(SInt64(0));
            h.moveLeft(hx - h.width() / 2);
            drawControlImage(canvas, QStringLiteral("editor_heal"), h, v, pressed, Qt::red);
        }
    }

    // 7. Disclosure triangle of a cut.
    if (!r.endRegion() && !editingThis && r.type() == kZEPAudioRegionCut && (open || hasSpans)) {
        // The triangle stands at the left edge of an opened cut, or where the left fade of a
        // closed one ends. It is left out when that point is not right of the waveform's left
        // edge. A closed cut without fade spans has none.
        const float xd = open ? x0 : Le;
        if (xd > w.x())
            drawDisclosure(canvas, open ? 1.0f : 0.0f, xd, a,
                           mGesture == Gesture::Disclosure && mPressedControlRegion == regionRef && mMouseIsInControl);
    }
}
