#include "platform/keys/InputEventMoment.h"

#include "platform/TimeSource.h"

#include <QInputEvent>

#include <chrono>

namespace keys {

namespace {

// How old a stamp may read and still be taken for the event's moment.
constexpr uint32_t kLongestAgeMs = 60000;

} // namespace

double momentOfStamp(uint64_t stampMs, uint64_t nowMs)
{
    const double now = TimeSource::currentTime();
    // Both cut to the 32 bits the window system keeps: the difference holds across a wrap. A
    // stamp a moment ahead of our reading (a server that reads a coarser clock) reads as very
    // old, and stands for now as well.
    const uint32_t age = uint32_t(nowMs) - uint32_t(stampMs);
    if (stampMs == 0 || age > kLongestAgeMs)
        return now;
    return now - double(age) / 1000.0;
}

double momentOfEvent(const QInputEvent& event)
{
    const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
    return momentOfStamp(event.timestamp(),
                         uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count()));
}

} // namespace keys
