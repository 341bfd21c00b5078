#pragma once
// Keeps the editor's redraws at or under a frame rate: a request within a frame interval of
// the last frame's start queues one delayed redraw at the interval's end and later requests
// are dropped until that redraw has been drawn. Times come from the monotonic TimeSource, so
// a clock step cannot hold redraws back, and tests move time themselves.
//
// Main thread only.

#include "platform/TimeSource.h"

#include <functional>

class ZEPRedrawThrottle {
public:
    // redraw marks the view for drawing (unthrottled).
    explicit ZEPRedrawThrottle(std::function<void()> redraw);

    void setMaxFramesPerSecond(float fps) { mMaxFramesPerSecond = fps; }
    float maxFramesPerSecond() const { return mMaxFramesPerSecond; }

    // A redraw request; viewNeedsDisplay: the view is already marked.
    void request(bool viewNeedsDisplay);
    // A frame starts drawing / has finished.
    void frameBegan();
    void frameEnded() { mPendingDrawRect = false; }

    bool hasDelayedRedraw() const { return mPendingDelayed; }
    bool isPending() const { return mPendingDrawRect; }
    // When the queued redraw fires (TimeSource seconds); meaningful while hasDelayedRedraw().
    double delayedRedrawTime() const { return mTimer.fireTime(); }

private:
    std::function<void()> mRedraw;
    Timer mTimer;
    float mMaxFramesPerSecond = 30.0f;
    double mLastFrameTime = -1e300;
    bool mPendingDrawRect = false;
    bool mPendingDelayed = false;
};
