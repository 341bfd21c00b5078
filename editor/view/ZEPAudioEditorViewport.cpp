/*
 * Converts between a zoom level, a scroll value and spans of frames. The scroll value is a
 * fraction of the hidden range, the length minus the visible length, and not of the length itself.
 * Length and width are passed in on each call and not kept, so related calls must be given the
 * same ones.
 */
#include "editor/view/ZEPAudioEditorViewport.h"

#include <algorithm>
#include <cmath>

namespace {

float clampUnit(float value)
{
    // std::clamp would return NaN unchanged, since its comparisons are false, so NaN is tested
    // first.
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

} // namespace

void ZEPAudioEditorViewport::setScrollValue(float value)
{
    mScrollValue = clampUnit(value);
}

void ZEPAudioEditorViewport::setPointOfInterest(SInt64 frame, double offset)
{
    mPointOfInterest = frame;
    mPointOfInterestOffset = std::isfinite(offset) ? offset : 0.0;
}

double ZEPAudioEditorViewport::visibleLength(float zoom, SInt64 length, double waveformWidth)
{
    if (length <= 0)
        return 0.0;
    const double visible = zoom == 1.0f ? std::max(0.0, waveformWidth) : (1.0 - double(zoom)) * double(length);
    return std::clamp(visible, 0.0, double(length));
}

ZEPAudioEditorViewport::Span ZEPAudioEditorViewport::visibleSpan(SInt64 length, double waveformWidth) const
{
    const double visible = visibleLength(length, waveformWidth);
    Span span;
    span.length = SInt64(visible);
    // With 1000 frames, zoom 0.75 and scroll 0.5, 250 frames are visible and the start is 750 x
    // 0.5 = 375.
    span.start = std::clamp<SInt64>(SInt64((double(length) - visible) * double(mScrollValue)), 0,
                                    std::max<SInt64>(length - span.length, 0));
    return span;
}

float ZEPAudioEditorViewport::knobProportion(SInt64 length, double waveformWidth) const
{
    if (length <= 0)
        return 1.0f;
    return float(std::min(1.0, visibleLength(length, waveformWidth) / double(length)));
}

void ZEPAudioEditorViewport::setZoomLevel(float zoom, SInt64 length, double waveformWidth)
{
    mZoomLevel = clampUnit(zoom);
    if (mPointOfInterest < 0)
        return;
    const double visible = visibleLength(length, waveformWidth);
    const double range = double(length) - visible;
    mScrollValue = 0.0f;
    // Solves for the start that puts the point at its offset: for frame 400 at offset 0.5 with 250
    // of 1000 frames visible, (400 - 125) / 750 is about 0.367, a start near 275.
    if (range > 0.0)
        setScrollValue(float((double(mPointOfInterest) - mPointOfInterestOffset * visible) / range));
}

void ZEPAudioEditorViewport::scrollBy(double fraction, SInt64 length)
{
    if (length > 0)
        setScrollValue(float(double(mScrollValue) + fraction));
    // Dropped even when the length is 0; a later zoom then keeps the scroll value instead of
    // returning to the old point.
    clearPointOfInterest();
}

void ZEPAudioEditorViewport::scrollLine(int direction, SInt64 length, double waveformWidth)
{
    scrollBy(direction * visibleLength(length, waveformWidth) / std::max<double>(length, 1) / 50.0, length);
}

void ZEPAudioEditorViewport::scrollPage(int direction, SInt64 length, double waveformWidth)
{
    scrollBy(direction * visibleLength(length, waveformWidth) / std::max<double>(length, 1), length);
}

void ZEPAudioEditorViewport::scrollToLocation(SInt64 frame, SInt64 length, double waveformWidth)
{
    const double range = double(length) - visibleLength(length, waveformWidth);
    // With a range of 750, frame 300 gives 0.4 and starts the span; frame 900 gives 1.2, is
    // clamped to 1 and the span starts at 750.
    setScrollValue(range > 0.0 ? float(double(frame) / range) : 0.0f);
}
