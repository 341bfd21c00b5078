/*
 * Checks timers on a clock moved by hand and on the real one. While a ManualTimeSource exists,
 * timers started and currentTime() follow it, so those tests run without waiting and can state
 * exact firing times: advance and fireNext run the actions that come due. The SystemTimeSource
 * tests make no such clock and wait in waitUntil for the event loop to fire the timers. Actions
 * may start, stop or delete timers, even their own, and several tests rest on that.
 */
#include "platform/TimeSource.h"

#include "support/LiveQObjects.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using clipdeck::test::waitUntil;

namespace {

// Records the clock's time at each firing of the timers it makes.
struct Firings {
    std::vector<std::pair<char, double>> seen;
    // The action keeps a pointer to this object, so the Firings must stay in place for as long as
    // the timers can fire.
    Timer::Action recorder(char name)
    {
        return [this, name] { seen.emplace_back(name, TimeSource::currentTime()); };
    }
};

} // namespace

TEST(ManualTimeSource, TimersFireAtTheirOwnTimesInOrderWhileTheClockAdvances)
{
    ManualTimeSource clock(100.0);
    Firings firings;
    Timer save(firings.recorder('s'));
    Timer tick(firings.recorder('t'));
    Timer stopped(firings.recorder('x'));
    save.start(1.0);
    tick.start(0.4, true);
    stopped.start(0.1);
    stopped.stop();

    clock.advance(1.3);
    // tick is due every 0.4 from 100.0 and save once at 101.0, between the second and third tick;
    // currentTime() during a firing is the due time, not the 101.3 the advance ends at.
    const std::vector<std::pair<char, double>> expected{{'t', 100.4}, {'t', 100.8}, {'s', 101.0}, {'t', 101.2}};
    ASSERT_EQ(firings.seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(firings.seen[i].first, expected[i].first) << i;
        EXPECT_NEAR(firings.seen[i].second, expected[i].second, 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(clock.now(), 101.3);
    EXPECT_FALSE(save.isActive());
    EXPECT_TRUE(tick.isActive());
    EXPECT_NEAR(tick.fireTime(), 101.6, 1e-9);
}

TEST(ManualTimeSource, RestartingReplacesTheEarlierStartLikeADebounce)
{
    ManualTimeSource clock;
    int saves = 0;
    Timer save([&] { ++saves; });
    for (int edit = 0; edit < 3; ++edit) {
        save.start(1.0);
        clock.advance(0.5);
    }
    EXPECT_EQ(saves, 0);
    // Counted from the clock's start, the last start was at 1.0, so it is due at 2.0; 1.5 + 0.49
    // falls just short.
    clock.advance(0.49);
    EXPECT_EQ(saves, 0);
    clock.advance(0.01);
    EXPECT_EQ(saves, 1);
}

TEST(ManualTimeSource, TimersStartedOrStoppedByAFiringTakeEffectWithinTheSameAdvance)
{
    ManualTimeSource clock(0.0);
    Firings firings;
    Timer follower(firings.recorder('f'));
    Timer repeating;
    int repeats = 0;
    repeating.setAction([&] {
        if (++repeats == 3)
            repeating.stop();
    });
    Timer leader([&] { follower.start(0.25); });
    leader.start(0.5);
    repeating.start(0.1, true);

    clock.advance(2.0);
    ASSERT_EQ(firings.seen.size(), 1u);
    // leader fires at 0.5 and the delay of 0.25 counts from there, not from the end of the
    // advance.
    EXPECT_DOUBLE_EQ(firings.seen[0].second, 0.75);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(clock.waitingTimers(), 0);
    EXPECT_FALSE(clock.fireNext());
}

TEST(ManualTimeSource, FireAndForgetDelaysRunOnceAndAreFreedWithTheClock)
{
    int calls = 0;
    {
        ManualTimeSource clock;
        Timer::singleShot(0.05, [&] { ++calls; });
        Timer::singleShot(5.0, [&] { ++calls; }); // never comes due: freed with the clock
        EXPECT_TRUE(clock.fireNext());
        EXPECT_EQ(calls, 1);
        clock.advance(1.0);
        EXPECT_EQ(calls, 1);
    }
    // A timer that outlives its clock is stopped, not left pointing at it.
    auto outliving = std::make_unique<Timer>([&] { ++calls; });
    {
        ManualTimeSource clock;
        outliving->start(1.0);
    }
    EXPECT_FALSE(outliving->isActive());
    outliving.reset();
    EXPECT_EQ(calls, 1);
}

TEST(SystemTimeSource, TimersFireOnTheRealClockAndATimerMayDeleteItselfWhenItFires)
{
    const double start = TimeSource::currentTime();
    int ticks = 0;
    Timer repeating([&] { ++ticks; });
    repeating.start(0.01, true);
    auto oneShot = std::make_unique<Timer>();
    bool fired = false;
    oneShot->setAction([&] {
        // Set before the reset, which destroys the timer this action belongs to.
        fired = true;
        oneShot.reset();
    });
    oneShot->start(0.02);

    ASSERT_TRUE(waitUntil([&] { return fired && ticks >= 3; }));
    EXPECT_GE(TimeSource::currentTime() - start, 0.02);
    repeating.stop();
    const int stoppedAt = ticks;
    bool later = false;
    // Three of the 0.01 periods, time enough for a tick that stop() had let through to show.
    Timer::singleShot(0.03, [&] { later = true; });
    ASSERT_TRUE(waitUntil([&] { return later; }));
    EXPECT_EQ(ticks, stoppedAt);
}

TEST(SystemTimeSource, AStoppedTimerLeavesNoQTimerBehindForALaterPass)
{
    clipdeck::test::LiveQObjects objects;
    // Stopped away from its firing: nothing of it waits for a pass of the loop that may never
    // come (a view torn down as the program ends).
    auto timer = std::make_unique<Timer>([] {});
    // Recording is on just around start(), so the one object counted is what the timer made there.
    objects.record(true);
    timer->start(10.0);
    objects.record(false);
    ASSERT_EQ(objects.count(), 1u);
    timer.reset();
    EXPECT_EQ(objects.count(), 0u);

    // Deleted by its own action, while repeating: its QTimer goes once the timeout returned.
    auto selfDeleting = std::make_unique<Timer>();
    selfDeleting->setAction([&] { selfDeleting.reset(); });
    objects.record(true);
    selfDeleting->start(0.01, true);
    objects.record(false);
    ASSERT_EQ(objects.count(), 1u);
    ASSERT_TRUE(waitUntil([&] { return !selfDeleting; }));
    // The QTimer is still delivering its timeout when the action runs, so it goes a little later
    // and has to be waited for.
    EXPECT_TRUE(waitUntil([&] { return objects.count() == 0; }));
}
