// The board feed's memory: a loaded feed that does not play holds its head and no ring; a
// press borrows a ring from the pool and is heard from the head at once, with nothing
// allocated on the render thread; the ring goes back once the sound has stopped; with every
// ring lent, a press plays its head and ends.
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/editor/CKFeedRingPool.h"

#include "EditorFixtures.h"
#include "support/RenderGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr UInt32 kSlice = 512;

// A slice the render thread pulled: its status and the ramp frames it carried.
struct Rendered {
    OSStatus status = noErr;
    std::vector<long long> frames;
};

// Renders slices on a thread of its own under the render guard, as the board mixer does.
std::vector<Rendered> renderGuarded(CKAudioFileEditor& feed, int slices)
{
    std::vector<Rendered> out(static_cast<size_t>(slices));
    std::vector<float> left(kSlice * size_t(slices)), right(kSlice * size_t(slices));
    std::thread thread([&] {
        RenderGuard::Scope armed;
        for (int s = 0; s < slices; ++s) {
            StackAudioBufferList<2> list;
            list.mBuffers[0] = {1, kSlice * 4, left.data() + size_t(s) * kSlice};
            list.mBuffers[1] = {1, kSlice * 4, right.data() + size_t(s) * kSlice};
            UInt32 frames = kSlice;
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp time;
            out[size_t(s)].status = feed.renderFrames(&frames, list.list(), &flags, &time, nullptr);
        }
    });
    thread.join();
    for (int s = 0; s < slices; ++s) {
        for (UInt32 f = 0; f < kSlice; ++f) {
            const float sample = left[size_t(s) * kSlice + f];
            if (sample != 0.0f)
                out[size_t(s)].frames.push_back(rampFrame(sample));
        }
    }
    return out;
}

class FeedRingPool : public ::testing::Test {
protected:
    // A loaded board feed of a ramp of frames frames, lent rings by pool.
    std::unique_ptr<CKAudioFileEditor> loadedFeed(CKFeedRingPool& pool, long long frames)
    {
        auto feed = CKAudioFileEditor::initWithPath(
            writeRampFile(folder.file(QStringLiteral("ramp%1.wav").arg(count++)), frames), false);
        if (!feed)
            return nullptr;
        feed->setRingPool(&pool);
        feed->setUseCache(true);
        feed->updateCachedAudio();
        return feed;
    }

    TempFolder folder;
    int count = 0;
};

} // namespace

TEST_F(FeedRingPool, anIdleFeedHoldsNoRingAPressBorrowsOneAndTheStopGivesItBack)
{
    CKFeedRingPool pool(2);
    auto feed = loadedFeed(pool, 3 * 44100);
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->cachedFrames(), 44100u);
    EXPECT_EQ(feed->ringBuffer(), nullptr) << "a loaded sound that does not play holds no ring";
    EXPECT_EQ(pool.lentRingCount(), 0u);

    feed->restartPlaybackAndContinue();
    feed->prepareForPlayback();
    ASSERT_NE(feed->ringBuffer(), nullptr);
    EXPECT_TRUE(feed->currentlyCaching());
    EXPECT_EQ(pool.lentRingCount(), 1u);
    // Played to its end, past the head: the ring's frames follow the head's.
    ASSERT_TRUE(waitUntil([&] { return feed->ringBuffer()->amountFrames() >= 4 * kSlice; }));

    feed->restartPlaybackAtBeginning();
    feed->giveBackRing();
    EXPECT_EQ(feed->ringBuffer(), nullptr);
    EXPECT_FALSE(feed->currentlyCaching());
    EXPECT_EQ(pool.lentRingCount(), 0u);
    feed->giveBackRing(); // twice is once
    EXPECT_EQ(pool.lentRingCount(), 0u);

    // A second press borrows again and plays from the start; the feed's end gives back too.
    feed->restartPlaybackAndContinue();
    EXPECT_EQ(pool.lentRingCount(), 1u);
    feed.reset();
    EXPECT_EQ(pool.lentRingCount(), 0u);
}

TEST_F(FeedRingPool, aPressIsHeardFromTheHeadAtOnceWithNothingAllocatedOnTheRenderThread)
{
    CKFeedRingPool pool(1);
    auto feed = loadedFeed(pool, 3 * 44100);
    ASSERT_TRUE(feed);
    // The press takes the ring on the control thread; the first slice already plays the
    // head, whatever the loader has done.
    feed->restartPlaybackAndContinue();
    feed->prepareForPlayback();
    RenderGuard guard;
    const std::vector<Rendered> slices = renderGuarded(*feed, 4);
    EXPECT_EQ(guard.violations(), 0u) << guard.report().toStdString();
    std::vector<long long> heard;
    for (const Rendered& slice : slices)
        heard.insert(heard.end(), slice.frames.begin(), slice.frames.end());
    ASSERT_EQ(heard.size(), size_t(4 * kSlice));
    EXPECT_EQ(heard.front(), 1); // the loaded ramp starts after its cut first frame
    EXPECT_EQ(heard.back(), (long long)(4 * kSlice));
}

TEST_F(FeedRingPool, withEveryRingLentAPressPlaysItsHeadAndEndsAndTheNextPressBorrows)
{
    CKFeedRingPool pool(1);
    auto first = loadedFeed(pool, 3 * 44100);
    auto second = loadedFeed(pool, 3 * 44100);
    ASSERT_TRUE(first && second);
    first->restartPlaybackAndContinue();
    ASSERT_NE(first->ringBuffer(), nullptr);

    second->restartPlaybackAndContinue();
    second->prepareForPlayback();
    EXPECT_EQ(second->ringBuffer(), nullptr);
    EXPECT_FALSE(second->currentlyCaching());
    second->setCurrentlyCaching(true);
    EXPECT_FALSE(second->currentlyCaching()) << "no ring was free";
    // The head, then the end: no silence played on for ever, no allocation on the render
    // thread for a ring.
    RenderGuard guard;
    const std::vector<Rendered> slices = renderGuarded(*second, int(44100 / kSlice) + 3);
    EXPECT_EQ(guard.violations(RenderGuard::Kind::Memory), 0u) << guard.report().toStdString();
    size_t heard = 0;
    for (const Rendered& slice : slices)
        heard += slice.frames.size();
    EXPECT_EQ(heard, 44100u);
    EXPECT_EQ(slices.back().status, kZEPAudioSourceEndOfData);

    first->restartPlaybackAtBeginning();
    first->giveBackRing();
    second->restartPlaybackAndContinue();
    EXPECT_NE(second->ringBuffer(), nullptr);
    EXPECT_TRUE(second->currentlyCaching());
}

TEST(FeedRingPoolMaking, aPoolMadeInTheBackgroundLendsEveryRingOnceAndNoMore)
{
    // Takes race the thread that makes the rings: each ring is lent once, none beyond the
    // pool's size.
    CKFeedRingPool pool(3, true);
    std::vector<ZEPAudioLocklessPullRingBuffer*> lent;
    for (int i = 0; i < 3; ++i)
        lent.push_back(pool.take());
    EXPECT_EQ(pool.take(), nullptr);
    for (ZEPAudioLocklessPullRingBuffer* ring : lent)
        ASSERT_NE(ring, nullptr);
    EXPECT_NE(lent[0], lent[1]);
    EXPECT_NE(lent[1], lent[2]);
    EXPECT_NE(lent[0], lent[2]);
    EXPECT_EQ(pool.lentRingCount(), 3u);
    pool.giveBack(lent[1]);
    EXPECT_EQ(pool.take(), lent[1]);
    EXPECT_EQ(pool.ringCount(), 3u);
}
