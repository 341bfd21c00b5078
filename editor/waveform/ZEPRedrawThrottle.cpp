/*
 * Passes a redraw request on at once, delays it on a timer or drops it, measuring from the last
 * frameBegan(), so drawing code must report both the start and end of frames.
 */
#include "editor/waveform/ZEPRedrawThrottle.h"

ZEPRedrawThrottle::ZEPRedrawThrottle(std::function<void()> redraw)
    : mRedraw(std::move(redraw))
{
    mTimer.setAction([this] {
        mPendingDelayed = false;
        mRedraw();
    });
}

void ZEPRedrawThrottle::request(bool viewNeedsDisplay)
{
    // A marked view draws anyway; without a limit nothing is held back.
    if (viewNeedsDisplay || mMaxFramesPerSecond <= 0) {
        mRedraw();
        return;
    }
    const double interval = 1.0 / mMaxFramesPerSecond;
    const double elapsed = TimeSource::currentTime() - mLastFrameTime;
    if (elapsed > interval) {
        mRedraw();
        return;
    }
    if (mPendingDrawRect || mPendingDelayed)
        return;
    mPendingDrawRect = true;
    mPendingDelayed = true;
    // At 30 frames per second, a request 10 ms into a frame waits about 23 ms.
    mTimer.start(interval - elapsed);
}

void ZEPRedrawThrottle::frameBegan()
{
    mLastFrameTime = TimeSource::currentTime();
}
