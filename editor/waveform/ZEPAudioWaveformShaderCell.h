#pragma once
// A waveform cell that fills the envelope with a mirrored vertical shading: the waveform
// colour at the top and bottom edges of the frame, the secondary colour along its centre
// line, blended linearly between, visible only inside the envelope (clipped to the frame).
// Main thread only.

#include "editor/waveform/ZEPAudioWaveformCell.h"
#include "editor/waveform/ZEPShading.h"

class ZEPAudioWaveformShaderCell : public ZEPAudioWaveformCell {
public:
    // The shading starts mirrored, white at the edges, black in the middle.
    ZEPAudioWaveformShaderCell();

    // The shading's start colour (edges).
    void setWaveformColor(const QColor& color) override { shading_.setStartColor(color); }
    QColor waveformColor() const override { return shading_.startColor(); }
    // The shading's end colour (centre line).
    void setSecondaryWaveformColor(const QColor& color) { shading_.setEndColor(color); }
    QColor secondaryWaveformColor() const { return shading_.endColor(); }

    const ZEPShading& shading() const { return shading_; }

    void drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget* view) override;

private:
    ZEPShading shading_;
};
