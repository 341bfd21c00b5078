#pragma once
// The arithmetic of the editor host (ZEPChildWindowView) as pure functions, y-up like the
// rest of the program's geometry: how much a parent window grows for an editor, the part of an editor shown in the
// host's area, how a scrolled editor is offset, and what the scroll bars' arrows and troughs
// do to a value in [0, 1].

#include <QPoint>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ZEPChildWindowGeometry {

// A parent window may grow by this much to show an editor.
struct GrowthInput {
    QRectF parentFrame; // y-up, on the screen
    QSizeF screenVisibleSize;
    QSizeF minimumSize; // the host's minSize (zero: none)
    // The parent is a sheet and no resize delegate takes the frame: it grows to both sides.
    bool sheetWithoutDelegate = false;
};

// Hosting an editor view of documentSize in a host of viewSize: the parent's new frame, or
// nothing when it keeps its size (less than a whole point in each direction). It grows by
// what the editor lacks, as far as the screen has room, or up to the minimum size; its top
// edge stays.
std::optional<QRectF> parentFrameForEditorView(const GrowthInput& in, QSizeF viewSize, QSizeF documentSize);

// The automatic adjustment for a child window whose content is contentSize in a host area
// of usableSize: the parent's new frame, or nothing (also whenever manual).
std::optional<QRectF> parentFrameForChildWindow(const GrowthInput& in, QSizeF usableSize, QSizeF contentSize,
                                                bool manual);

// The part of the content shown in the area.
QSizeF shownSize(QSizeF contentSize, QSizeF usableSize);

// The content's offset for scroll values x and y in [0, 1]: 0 shows its top-left corner, 1
// scrolls 10 points past its far edge. Whole 16-bit numbers, as a window's port origin is.
QPoint scrollOrigin(float x, float y, QSizeF contentSize, QSizeF frameSize);

// A frame's share of its content in one direction (the scroll bar's knob proportion).
double proportion(double frameLength, double contentLength);

// The scroll bars' arrows move by a tenth, the troughs by the knob's proportion; never past
// 0 or 1.
float lineLeft(float value);
float lineRight(float value);
float pageLeft(float value, float knobProportion);
float pageRight(float value, float knobProportion);

} // namespace ZEPChildWindowGeometry
