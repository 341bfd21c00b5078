/*
 * Both growth functions weigh what the editor lacks against the room left on the screen, each
 * direction by itself, and leave it to grown() to decide whether the result counts and where the
 * frame goes. Nothing is stored: callers pass every measure in and apply what comes back. In the
 * scroll functions a value is a fraction of the scrollable distance and a knob the visible share.
 */
#include "effects/ZEPChildWindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ZEPChildWindowGeometry {

namespace {

constexpr double kScrollOvershoot = 10.0;
constexpr float kLineStep = 0.1f;

// The grown frame for growth (dW, dH), or nothing when neither has a whole point.
std::optional<QRectF> grown(const GrowthInput& in, double dW, double dH, double width, double height)
{
    // Both growths must be under a point to count as none: 0.9 and 0.5 give nothing, 0.9 and 1.0 a
    // new frame.
    if (std::trunc(dW) == 0 && std::trunc(dH) == 0)
        return std::nullopt;
    QRectF frame = in.parentFrame;
    // y-up: the origin drops by what the height gains, so the top edge stays.
    frame.moveTop(frame.y() - (height - in.parentFrame.height()));
    frame.setWidth(width);
    frame.setHeight(height);
    // Half the growth goes to the left: with dW = 100 the frame starts 50 further left.
    if (in.sheetWithoutDelegate)
        frame.moveLeft(frame.x() + dW * -0.5);
    return frame;
}

} // namespace

std::optional<QRectF> parentFrameForEditorView(const GrowthInput& in, QSizeF viewSize, QSizeF documentSize)
{
    const QRectF& P = in.parentFrame;
    const QSizeF& S = in.screenVisibleSize;
    const QSizeF& M = in.minimumSize;
    const double h0 = P.height();
    // Without a minimum, a parent 600 high on a screen of 900, with a view of 400 and a document
    // of 550, gives min(150, 300) = 150. A parent taller than the screen has room 0, not a
    // negative one.
    const double dH = std::max(std::min(documentSize.height() - viewSize.height(), std::max(S.height() - h0, 0.0)),
                               M.height() - h0);
    const double dW = std::max(std::min(documentSize.width() - viewSize.width(), std::max(S.width() - P.width(), 0.0)),
                               M.width() - P.width());
    return grown(in, dW, dH, std::max(M.width(), P.width()) + dW, std::max(M.height(), h0) + dH);
}

std::optional<QRectF> parentFrameForChildWindow(const GrowthInput& in, QSizeF usableSize, QSizeF contentSize,
                                                bool manual)
{
    if (manual)
        return std::nullopt;
    const QRectF& P = in.parentFrame;
    const double roomW = in.screenVisibleSize.width() - P.width();
    const double roomH = in.screenVisibleSize.height() - P.height();
    const double dW = std::min(contentSize.width() - usableSize.width(), std::max(roomW, 0.0));
    const double dH = std::min(contentSize.height() - usableSize.height(), std::max(roomH, 0.0));
    return grown(in, dW, dH, std::max(in.minimumSize.width(), P.width() + dW),
                 std::max(in.minimumSize.height(), P.height() + dH));
}

QSizeF shownSize(QSizeF contentSize, QSizeF usableSize)
{
    return QSizeF(std::min(contentSize.width(), usableSize.width()),
                  std::min(contentSize.height(), usableSize.height()));
}

QPoint scrollOrigin(float x, float y, QSizeF contentSize, QSizeF frameSize)
{
    // Content 500 wide in a frame of 300 has 500 + 10 - 300 = 210 to scroll, so x = 0.5 gives 105;
    // fractions are cut toward zero.
    const auto h = int16_t(std::trunc(x * (contentSize.width() + kScrollOvershoot - frameSize.width())));
    const auto v = int16_t(std::trunc(y * (contentSize.height() + kScrollOvershoot - frameSize.height())));
    return QPoint(h, v);
}

double proportion(double frameLength, double contentLength)
{
    // Exceeds 1 when the frame is larger than the content; the scroll bar code clamps it.
    return contentLength > 0 ? frameLength / contentLength : 0.0;
}

float lineLeft(float value) { return std::max(value - kLineStep, 0.0f); }
float lineRight(float value) { return std::min(value + kLineStep, 1.0f); }
float pageLeft(float value, float knobProportion) { return std::max(value - knobProportion, 0.0f); }
float pageRight(float value, float knobProportion) { return std::min(value + knobProportion, 1.0f); }

} // namespace ZEPChildWindowGeometry
