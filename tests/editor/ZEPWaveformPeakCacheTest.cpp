// The peak cache: its size, a build over a real file with impulses at known frames, a build
// whose file runs short, and stored caches taken, resumed or refused.
#include "WaveformFixtures.h"

#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace clipdeck::test;

namespace {

// 100 entries of 256.37 frames.
constexpr long long kFrames = 25637;
// Frame 25636 is the last one: 25636 / 256.37 is 99.996, which falls into entry 99, so a build
// that ends early would lose it.
const Impulses kLeft{{1000, 0.5f}, {25636, 0.25f}};
// Negative, so that the expected 0.75 shows that entries hold magnitudes.
const Impulses kRight{{20000, -0.75f}};

// Cuts off the fraction: frame 1000 / 256.37 is 3.9 and gives entry 3, frame 20000 gives entry 78.
long long entryOf(const ZEPWaveformPeakCache& cache, long long frame)
{
    return (long long)(double(frame) / cache.ratio());
}

// Members are destroyed in reverse order, so the cache goes before the folder that holds the file
// it reads.
struct Built {
    TempFolder folder;
    QString path;
    ZEPWaveformPeakCache cache;

    Built()
    {
        path = writeImpulseFile(folder.file("impulses.wav"), kFrames, kLeft, kRight);
        // The cache has one track, so the impulses of both channels end up in entries(0).
        cache.reset(kFrames, 1);
    }
    bool build()
    {
        // The spy must exist before start, or a quick build could send its signal unseen. The
        // result is false when start declines, which it also does for a complete cache.
        QSignalSpy finished(&cache, &ZEPWaveformPeakCache::finished);
        return cache.start(path) && waitUntil([&] { return finished.count() == 1; });
    }
};

} // namespace

TEST(WaveformPeakCache, sizeFollowsTheSoundsLength)
{
    // Up to 4096 frames each frame has its own entry. Beyond that there is one per 256 frames,
    // rounded down: 4097 gives 16 and 25637 gives 100. 100000000 would give 390625 but stops at
    // 262144.
    const struct {
        SInt64 length;
        UInt32 entries;
    } cases[] = {{0, 0}, {3, 3}, {4096, 4096}, {4097, 16}, {25637, 100}, {100000000, 262144}};
    for (const auto& c : cases)
        EXPECT_EQ(ZEPWaveformPeakCache::entryCountForLength(c.length), c.entries) << c.length;
}

TEST(WaveformPeakCache, buildsEntriesAndMaximaAtTheImpulses)
{
    Built built;
    ASSERT_EQ(built.cache.size(), 100u);
    ASSERT_TRUE(built.build());
    ASSERT_EQ(built.cache.completed(), 100u);
    EXPECT_TRUE(built.cache.isComplete());
    std::map<long long, float> expected{{entryOf(built.cache, 1000), 0.5f},
                                        {entryOf(built.cache, 20000), 0.75f},
                                        {99, 0.25f}};
    for (UInt32 i = 0; i < 100; ++i)
        EXPECT_EQ(built.cache.entries(0)[i], expected.count(i) ? expected[i] : 0.0f) << "entry " << i;
    EXPECT_EQ(built.cache.trackMax(0), 0.75f);
    EXPECT_EQ(built.cache.approximation(), built.cache.entries(0));
    EXPECT_FALSE(built.cache.start(built.path)) << "a complete cache is not built again";
}

TEST(WaveformPeakCache, aFileThatRunsShortEndsTheBuildWithTheEntriesDone)
{
    Built built;
    // The file loses its second half after the model measured it: the build's own reader
    // runs out of audio there.
    QFile file(built.path);
    // The cache was sized before the cut, so it still expects 100 entries.
    ASSERT_TRUE(file.resize(file.size() / 2));
    // Running short still sends finished, so build() succeeds here; only isComplete tells the two
    // endings apart.
    ASSERT_TRUE(built.build());
    EXPECT_GT(built.cache.completed(), 0u);
    EXPECT_LT(built.cache.completed(), 100u);
    EXPECT_FALSE(built.cache.isComplete());
    EXPECT_EQ(built.cache.entries(0)[entryOf(built.cache, 1000)], 0.5f);
}

TEST(WaveformPeakCache, storedCachesAreTakenResumedOrRefused)
{
    Built reference;
    ASSERT_TRUE(reference.build());
    const QByteArray whole = reference.cache.storedData(0);
    // 100 entries of four bytes each.
    ASSERT_EQ(whole.size(), 400);

    struct StoredCase {
        const char* name;
        QByteArray data;
        bool taken;
        UInt32 completed;
    };
    QByteArray garbage = whole;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 40 is the start of entry 10. The size stays right, so only the content can get this
    // data refused.
    memcpy(garbage.data() + 40, &nan, sizeof nan);
    // 160 bytes are 40 entries, 161 leave a broken float and 408 would be 102 entries, more than
    // the cache has. Empty data is taken as a start from nothing, not refused.
    const StoredCase cases[] = {
        {"whole", whole, true, 100},
        {"short", whole.left(160), true, 40},
        {"too long", whole + whole.left(8), false, 0},
        {"not whole floats", whole.left(161), false, 0},
        {"not numbers", garbage, false, 0},
        {"empty", QByteArray(), true, 0},
    };
    for (const StoredCase& c : cases) {
        Built built;
        EXPECT_EQ(built.cache.loadStored({c.data}), c.taken) << c.name;
        EXPECT_EQ(built.cache.completed(), c.completed) << c.name;
        if (c.completed == 100) {
            // With nothing left to build, start returns false, so build() would fail here and the
            // rest of the loop is skipped.
            EXPECT_FALSE(built.cache.start(built.path)) << c.name << ": finishes at once";
            continue;
        }
        ASSERT_TRUE(built.build()) << c.name;
        EXPECT_EQ(built.cache.storedData(0), whole) << c.name << ": resumed or rebuilt to the same entries";
        // The short data leaves 60 entries to build, the empty data all 100.
        if (c.taken)
            EXPECT_EQ(built.cache.entriesBuiltByLastRun(), 100 - c.completed) << c.name << ": resumed where it ended";
    }
}
