#pragma once
// Draws one fade's gain curve over the waveform, mirrored about the rectangle's centre line,
// computed with the edit model's own fade routine so the picture matches what is heard. A
// fade partly scrolled out of the waveform draws the part of its curve that is in view.
//
// One shared cell; main thread only.

#include <QColor>
#include <QRectF>

#include <vector>

class ZEPEditorCanvas;

class ZEPFadeRegionCell {
public:
    static ZEPFadeRegionCell& sharedFadeRegionCell();

    void setFadeType(int type) { mFadeType = type; }
    int fadeType() const { return mFadeType; }
    void setFadeColor(const QColor& colour) { mFadeColor = colour; }
    QColor fadeColor() const { return mFadeColor; }

    // The part of frame inside limit's horizontal extent (frame's own y and height).
    static QRectF restrictedRect(const QRectF& frame, const QRectF& limit);
    // The gain at each whole point of the visible part of the fade in frame (empty for fade
    // type 0 or a visible part under one point).
    const std::vector<float>& gainsForFrame(const QRectF& frame, const QRectF& limit);
    // The curve over frame, limited to limit (the waveform rectangle).
    void drawWithFrame(ZEPEditorCanvas& canvas, const QRectF& frame, const QRectF& limit);

private:
    int mFadeType = 0;
    QColor mFadeColor = Qt::red;
    // Sized to the widest visible fade drawn so far.
    std::vector<float> mGains;
};
