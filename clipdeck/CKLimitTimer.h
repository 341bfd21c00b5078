#pragma once
// The one clock of the presses' limits (a press is heard within CKPressPlayback::kHoldLimit
// of its moment or never): a main-thread timer that fires at the earliest limit it was set
// for. In its action the limits due are those at or before due(), never those a second
// reading of the clock finds passed: a timer that fires a moment early still lets them go.

#include "platform/TimeSource.h"

#include <cmath>
#include <functional>
#include <utility>

class CKLimitTimer {
public:
    explicit CKLimitTimer(std::function<void()> action) { timer_.setAction(std::move(action)); }

    // Fires at earliest (TimeSource seconds), or at the earlier limit it is set for already;
    // infinity (no limit left) stops it.
    void setFor(double earliest)
    {
        if (std::isinf(earliest)) {
            timer_.stop();
        } else if (!timer_.isActive() || earliest < due_) {
            due_ = earliest;
            timer_.start(earliest - TimeSource::currentTime());
        }
    }
    // The limit it fires for.
    double due() const { return due_; }

private:
    Timer timer_;
    double due_ = 0;
};
