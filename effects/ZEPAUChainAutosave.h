#pragma once
// When the master chain's keeper writes the chain after a change, so that a kill or a crash
// loses little of it: a burst of changes (a parameter dragged in an editor, announced every
// 0.25 s) is written once, kSettling after its last change, and never later than kLatest after
// the first change not yet written, however long the burst goes on. A write itself is quick:
// the user defaults hand it to their own thread (platform/UserDefaults.h).
//
// Timed on the program's time source (platform/TimeSource.h). Main thread only.

#include "platform/TimeSource.h"

#include <functional>

class ZEPAUChainAutosave {
public:
    static constexpr double kSettling = 0.4;
    static constexpr double kLatest = 1.2;

    explicit ZEPAUChainAutosave(std::function<void()> write);

    // Something of the chain changed: a write is due.
    void changed();
    // The write due, if any, is not made (the caller writes now, or nothing may be written).
    void cancel() { timer_.stop(); }
    bool isDue() const { return timer_.isActive(); }

private:
    Timer timer_;
    // When the write is made at the latest, while one is due.
    double latest_ = 0;
};
