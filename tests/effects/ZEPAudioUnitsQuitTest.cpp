// Quitting while the catalogue scans: the worker is cancelled and joined, nothing of its
// result arrives afterwards, and nobody waits on anybody (ThreadSanitizer run too).

#include "EffectsTestSupport.h"

#include "effects/ZEPAudioUnits.h"

#include "platform/NotificationCenter.h"
#include "support/SettleEventLoop.h"

using namespace effectstest;

namespace {

TEST(CatalogueQuitTest, QuittingDuringAScanJoinsTheWorkerAndDropsItsResult)
{
    useInstalledPlugins();
    int updates = 0;
    NotificationCenter::defaultCenter().addObserver(&updates, ZEPAUEffectsUpdatedNotification, nullptr,
                                                    [&](const Notification&) { ++updates; });
    for (int round = 0; round < 3; ++round) {
        ZEPAudioUnits units;
        units.reloadThreaded();
        units.reloadThreaded(); // refused: one scan at a time
        EXPECT_TRUE(units.isLoading());
        units.stop();
        EXPECT_FALSE(units.isLoading());
        clipdeck::test::settleEventLoop();
        EXPECT_FALSE(units.isLoaded());
    }
    {
        // Destroyed while scanning, without a stop.
        ZEPAudioUnits units;
        units.reloadThreaded();
    }
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(updates, 0);
    NotificationCenter::defaultCenter().removeObserver(&updates);
}

TEST(CatalogueQuitTest, AScanHandsItsResultToTheMainThreadAndAnotherMayFollow)
{
    useInstalledPlugins();
    int updates = 0;
    NotificationCenter::defaultCenter().addObserver(&updates, ZEPAUEffectsUpdatedNotification, nullptr,
                                                    [&](const Notification&) { ++updates; });
    ZEPAudioUnits units;
    units.reloadThreaded();
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates == 1; }));
    EXPECT_FALSE(units.flatUnits().isEmpty());
    units.reloadThreaded(); // quit while this one runs
    NotificationCenter::defaultCenter().removeObserver(&updates);
}

} // namespace
