#pragma once
// A marker's name as a flag over the waveform: a tiled body with a cap outside each end and
// a tail pointing down at the marker's position, the name on the body.
//
// Main thread only.

#include "editor/waveform/ZEPEditorCanvas.h"

class ZEPMarkerFieldCell {
public:
    // bold: the selected marker's cell.
    explicit ZEPMarkerFieldCell(bool bold);

    void setStringValue(const QString& text) { mText = text; }
    QString stringValue() const { return mText; }
    const QFont& font() const { return mFont; }
    // The label in frame F (y-up): caps outside F's ends, the body over F, the tail last.
    void drawWithFrame(ZEPEditorCanvas& canvas, const QRectF& frame) const;

private:
    QString mText;
    QFont mFont;
    ZEPCanvasImage mBody, mLeftCap, mRightCap, mTail;
};
