// When a key went down, on the program's clock, from the stamp the window system gave its
// event: milliseconds of the monotonic clock, cut to 32 bits.
#include "platform/keys/InputEventMoment.h"

#include "platform/TimeSource.h"

#include <gtest/gtest.h>

TEST(InputEventMoment, AStampOfTheLastMinuteIsTheEventsMomentAndAnyOtherStandsForNow)
{
    ManualTimeSource clock;
    constexpr uint64_t kNow = 0x1'0000'0400; // the monotonic clock, past a 32-bit wrap
    const struct {
        const char* what;
        uint64_t stamp;
        double age; // seconds before now the moment is
    } cases[] = {
        {"now", kNow, 0.0},
        {"2.5 s ago", kNow - 2500, 2.5},
        {"2.5 s ago, cut to 32 bits before the wrap", uint32_t(kNow - 2500), 2.5},
        {"59 s ago", kNow - 59000, 59.0},
        {"two minutes ago", kNow - 120000, 0.0},
        {"a moment ahead (a coarser clock)", kNow + 3, 0.0},
        {"no stamp (a synthetic event)", 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(keys::momentOfStamp(c.stamp, kNow), clock.now() - c.age);
    }
}
