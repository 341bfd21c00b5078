/*
 * Turns one fade into a stroked outline of its gain. The frame is first cut to the part inside the
 * limit, then a run of ones, one per visible point, goes through the audio editor's fade routine,
 * and the resulting gains become a mirrored path scaled to the visible rectangle. The gains live
 * in one buffer of the shared cell, so a returned reference holds only until the next call. Type
 * and colour must be set before drawing, since they stay from the last user.
 */
#include "editor/view/ZEPFadeRegionCell.h"

#include "audio/editor/ZEPAudioEditor.h"
#include "editor/waveform/ZEPAudioWaveformView.h"
#include "editor/waveform/ZEPEditorCanvas.h"

#include <cmath>

ZEPFadeRegionCell& ZEPFadeRegionCell::sharedFadeRegionCell()
{
    static ZEPFadeRegionCell cell;
    return cell;
}

// A frame at x -30, 100 wide, in a limit from 0 to 50 first becomes 70 wide at 0, then 50 wide. A
// frame wholly outside the limit gets a width of zero or less, which gainsForFrame() turns into no
// gains.
QRectF ZEPFadeRegionCell::restrictedRect(const QRectF& frame, const QRectF& limit)
{
    double x = frame.x();
    double width = frame.width();
    if (limit.x() > x) {
        width -= limit.x() - x;
        x = limit.x();
    }
    if (x + width > limit.x() + limit.width())
        width = limit.x() + limit.width() - x;
    return QRectF(x, frame.y(), width, frame.height());
}

const std::vector<float>& ZEPFadeRegionCell::gainsForFrame(const QRectF& frame, const QRectF& limit)
{
    mGains.clear();
    const QRectF visible = restrictedRect(frame, limit);
    // Under one whole point there is nothing to draw (and no count to spread a fade over).
    const auto count = static_cast<UInt32>(std::max(0.0, std::floor(visible.width())));
    if (mFadeType == 0 || count == 0)
        return mGains;
    mGains.assign(count, 1.0f);
    // The fade keeps its full length even when partly hidden, so the visible points get their
    // gains from the right place along it.
    const ZEPAudioRegionRef fade =
        ZEPAudioRegion::regionAtIndexWithLength(SInt64(frame.x()), SInt64(frame.width()));
    const ZEPAudioRegionRef shown = ZEPAudioRegion::regionAtIndexWithLength(SInt64(visible.x()), count);
    fade->setFadeType(mFadeType);
    shown->setFadeType(mFadeType);
    ZEPAudioEditor::applyFade(*fade, mGains.data(), count, 1, *shown);
    return mGains;
}

void ZEPFadeRegionCell::drawWithFrame(ZEPEditorCanvas& canvas, const QRectF& frame, const QRectF& limit)
{
    const std::vector<float>& gains = gainsForFrame(frame, limit);
    if (gains.empty())
        return;
    const QRectF visible = restrictedRect(frame, limit);
    QTransform transform;
    transform.translate(visible.x(), visible.y() + visible.height() * 0.5);
    transform.scale(visible.width(), visible.height() * 0.5);
    // For these types the path runs right to left first, so its two legs are joined at the left
    // end and the right end stays open; for the others it is the reverse.
    const bool rising = mFadeType == 2 || mFadeType == 5 || mFadeType == 8;
    const QPainterPath path = ZEPAudioWaveformView::copyPathForSamples(gains.data(), int32_t(gains.size()), 3,
                                                                       &transform, rising);
    canvas.strokePath(path, mFadeColor, 1.0f, true);
}
