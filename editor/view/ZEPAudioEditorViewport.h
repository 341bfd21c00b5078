#pragma once
// Which part of the timeline the editor view shows: a zoom level and a scroll value turned
// into the visible span, the point of interest a zoom keeps in place, and the steps of the
// scroller's arrows and trough. Plain numbers, no widget: the view feeds it the timeline's
// length (the edit model's visible total region) and the waveform rectangle's width.
//
// The visible length V never exceeds the timeline's length L, and every formula that divides
// by L - V or by L answers 0 (or leaves the value) when that is not above 0, so zoom 0, a
// sound shorter than the view at zoom 1, or an empty sound give neither NaN nor a negative
// start.

#include "platform/CoreAudioTypes.h"

class ZEPAudioEditorViewport {
public:
    struct Span {
        SInt64 start = 0;
        SInt64 length = 0;
        SInt64 end() const { return start + length - 1; }
    };

    float zoomLevel() const { return mZoomLevel; }
    bool zoomIsOne() const { return mZoomLevel == 1.0f; }
    float scrollValue() const { return mScrollValue; }
    // Clamped to [0, 1]; NaN counts as 0.
    void setScrollValue(float value);

    SInt64 pointOfInterest() const { return mPointOfInterest; }
    double pointOfInterestOffset() const { return mPointOfInterestOffset; }
    // offset: where the frame sits across the visible width, 0 at its left edge, 1 at its right.
    void setPointOfInterest(SInt64 frame, double offset);
    void clearPointOfInterest() { mPointOfInterest = -1; }

    // Frames shown: the waveform width at zoom 1, else (1 - zoom) x length; at most length.
    static double visibleLength(float zoom, SInt64 length, double waveformWidth);
    double visibleLength(SInt64 length, double waveformWidth) const
    {
        return visibleLength(mZoomLevel, length, waveformWidth);
    }
    Span visibleSpan(SInt64 length, double waveformWidth) const;
    // The scroller's knob: the visible part of the timeline, at most 1.
    float knobProportion(SInt64 length, double waveformWidth) const;

    // Zoom clamped to [0, 1] (NaN: 0). With a point of interest, the scroll value is chosen
    // so that the point stays at its offset across the visible width.
    void setZoomLevel(float zoom, SInt64 length, double waveformWidth);

    // The arrows move a fiftieth of the visible width, the trough a visible width; each
    // clears the point of interest.
    void scrollLine(int direction, SInt64 length, double waveformWidth);
    void scrollPage(int direction, SInt64 length, double waveformWidth);
    // Puts the frame at the start of the visible span as far as the scroll range allows.
    void scrollToLocation(SInt64 frame, SInt64 length, double waveformWidth);

private:
    void scrollBy(double fraction, SInt64 length);

    float mZoomLevel = 0.0f;
    float mScrollValue = 0.0f;
    SInt64 mPointOfInterest = -1;
    double mPointOfInterestOffset = 0.0;
};
