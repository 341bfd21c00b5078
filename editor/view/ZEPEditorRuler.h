#pragma once
// The time ruler along the top of the editor's waveform: a tick at each multiple of an
// interval chosen so that ticks stand about 100 points apart, each labelled with its time.
//
// Main thread only (it measures text).

#include <QRectF>

#include <vector>

class ZEPEditorCanvas;
class ZEPDurationFormatter;

class ZEPEditorRuler {
public:
    struct Tick {
        float x;        // view x of the tick
        double seconds; // its time
    };

    // The interval (seconds) for t, the time 100 points span; at zoom 1, t itself.
    static double tickInterval(double t, bool zoomIsOne);
    // The ticks of the strip for the visible seconds [s0, s1]. None when the strip has no
    // width or the span is not positive (no ticks can be spaced then).
    static std::vector<Tick> ticks(double s0, double s1, const QRectF& strip, bool zoomIsOne);
    // Ticks and labels; a label is drawn only where its rectangle reaches into the strip, and
    // is moved along, off the centre of its tick, to lie whole within the strip.
    static void draw(ZEPEditorCanvas& canvas, double s0, double s1, const QRectF& strip, bool zoomIsOne,
                     const ZEPDurationFormatter& formatter);
};
