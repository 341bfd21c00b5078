// The peak cache's thread against the main thread: a cancel keeps the prefix built, and a
// cache freed while it builds leaves nothing behind (run under ThreadSanitizer too).
#include "WaveformFixtures.h"

#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace clipdeck::test;

namespace {

// Long enough that the build is still running when the first entries appear.
constexpr long long kFrames = 4 * 1024 * 1024;
const Impulses kLeft{{300, 0.5f}};

} // namespace

TEST(WaveformPeakCacheThread, cancelKeepsThePrefixAndSendsNoEnd)
{
    TempFolder folder;
    const QString path = writeImpulseFile(folder.file("long.wav"), kFrames, kLeft, {});
    ZEPWaveformPeakCache cache;
    cache.reset(kFrames, 1);
    QSignalSpy finished(&cache, &ZEPWaveformPeakCache::finished);
    ASSERT_TRUE(cache.start(path));
    // Entry 1 holds the impulse; a cancel may land just after entry 0 is published.
    while (cache.completed() < 2)
        std::this_thread::yield();
    cache.cancel();
    const UInt32 kept = cache.completed();
    EXPECT_FALSE(cache.isBuilding());
    EXPECT_LT(kept, cache.size());
    EXPECT_EQ(cache.entries(0)[1], 0.5f);
    settleEventLoop();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(cache.completed(), kept);
}

TEST(WaveformPeakCacheThread, freeingTheCacheMidBuildIsClean)
{
    TempFolder folder;
    const QString path = writeImpulseFile(folder.file("long.wav"), kFrames, kLeft, {});
    auto cache = std::make_unique<ZEPWaveformPeakCache>();
    cache->reset(kFrames, 1);
    ASSERT_TRUE(cache->start(path));
    while (cache->completed() == 0)
        std::this_thread::yield();
    cache.reset();
    settleEventLoop();
}
