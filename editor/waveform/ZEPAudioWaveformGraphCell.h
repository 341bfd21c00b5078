#pragma once
// A waveform cell that strokes the values as one open line (or, mirrored, the closed
// envelope's outline) in its waveform colour, unclipped: the editor's picture at a frame
// per point. Main thread only.

#include "editor/waveform/ZEPAudioWaveformCell.h"

class ZEPAudioWaveformGraphCell : public ZEPAudioWaveformCell {
public:
    // Starts false: a single open line.
    void setMirrored(bool mirrored) { mirrored_ = mirrored; }
    bool isMirrored() const { return mirrored_; }

    void drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget* view) override;

protected:
    uint32_t pathStyle() const override { return mirrored_ ? 2 : 1; }

private:
    bool mirrored_ = false;
};
