// The board feed's memory: a loaded feed that does not play holds its head and no ring; a
// press borrows a ring from the pool and is heard from the head at once, with nothing
// allocated on the render thread; the ring goes back once the sound has stopped; with every
// ring lent, a press plays its head and ends.
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/editor/CKFeedRingPool.h"

#include "EditorFixtures.h"
#include "support/RenderGuard.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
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

// A sound file whose reads on other threads than the one that opened it (a ring's loader)
// wait at a gate while it is shut.
class GatedFile : public ZEPAudioFile {
public:
    static std::unique_ptr<GatedFile> open(const QString& path)
    {
        std::unique_ptr<GatedFile> file(new GatedFile);
        file->mFileRef = ZEPFileRef::fileRefWithPath(path);
        return file->openFile() == noErr ? std::move(file) : nullptr;
    }
    OSStatus readPackets(UInt32* packets, AudioBufferList* buffer, AudioStreamPacketDescription* descriptions) override
    {
        if (std::this_thread::get_id() != mOpener) {
            std::unique_lock lock(mGate);
            if (mShut) {
                mInRead = true;
                mChanged.notify_all();
                mChanged.wait(lock, [this] { return !mShut; });
                mInRead = false;
            }
        }
        return ZEPAudioFile::readPackets(packets, buffer, descriptions);
    }
    void setShut(bool shut)
    {
        {
            std::lock_guard lock(mGate);
            mShut = shut;
        }
        mChanged.notify_all();
    }
    // Opens the gate once it has been shut for the time given (so that a caller that waits
    // for a read at the gate ends rather than hangs), or earlier when opened.
    void openAfter(std::chrono::seconds time)
    {
        std::unique_lock lock(mGate);
        mChanged.wait_for(lock, time, [this] { return !mShut; });
        mShut = false;
        mChanged.notify_all();
    }
    bool waitUntilInRead()
    {
        std::unique_lock lock(mGate);
        return mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mInRead; });
    }
    bool inRead()
    {
        std::lock_guard lock(mGate);
        return mInRead;
    }

private:
    const std::thread::id mOpener = std::this_thread::get_id();
    std::mutex mGate;
    std::condition_variable mChanged;
    bool mShut = false;
    bool mInRead = false;
};

std::vector<long long> heardFrames(const std::vector<Rendered>& slices)
{
    std::vector<long long> heard;
    for (const Rendered& slice : slices)
        heard.insert(heard.end(), slice.frames.begin(), slice.frames.end());
    return heard;
}

std::vector<long long> countingFrom(long long first, size_t count)
{
    std::vector<long long> frames(count);
    for (size_t i = 0; i < count; ++i)
        frames[i] = first + (long long)i;
    return frames;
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
    EXPECT_EQ(heard.front(), 0); // the loaded ramp plays from its first frame
    EXPECT_EQ(heard.back(), (long long)(4 * kSlice - 1));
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

TEST_F(FeedRingPool, anIdleSoundKeepsNoDecoderAndAPressReadsOnAfterItsHeadEvenWithItsFileGone)
{
    CKFeedRingPool pool(1);
    auto feed = loadedFeed(pool, 3 * 44100);
    ASSERT_TRUE(feed);
    ZEPAudioFile* file = feed->audioFile();
    EXPECT_TRUE(file->decoderReleased()) << "a loaded sound that does not play keeps its head only";
    // The file kept open: a file moved or removed meanwhile (a board's folder renamed, the
    // cache cleaned) still plays.
    ASSERT_TRUE(QFile::remove(file->path()));

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        feed->restartPlaybackAndContinue();
        feed->prepareForPlayback();
        EXPECT_EQ(heardFrames(renderGuarded(*feed, 4)), countingFrom(0, 4 * kSlice)) << "the head, at once";
        pool.waitForKeeper();
        ASSERT_TRUE(waitUntil([&] { return feed->ringBuffer()->amountFrames() >= 4 * CKAudioFileEditor::kRingPullFrames; }));
        EXPECT_FALSE(file->decoderReleased());
        // After the head, the frames that follow it: the decoder opened again where it was.
        EXPECT_EQ(heardFrames(renderGuarded(*feed, 100)), countingFrom(4 * kSlice, 100 * kSlice));

        feed->restartPlaybackAtBeginning();
        feed->giveBackRing();
        EXPECT_TRUE(waitUntil([&] { return file->decoderReleased(); })) << "the stopped sound lets it go again";
    }
}

TEST_F(FeedRingPool, aStopAndThePressAfterItWaitForNoLoaderAndThePressPlaysItsHeadAtOnce)
{
    CKFeedRingPool pool(1);
    std::unique_ptr<GatedFile> opened =
        GatedFile::open(writeRampFile(folder.file(QStringLiteral("gated.wav")), 3 * 44100));
    ASSERT_TRUE(opened);
    GatedFile* gated = opened.get();
    std::unique_ptr<CKAudioFileEditor> slow = CKAudioFileEditor::initWithAudioFile(std::move(opened));
    auto next = loadedFeed(pool, 3 * 44100);
    ASSERT_TRUE(slow && next);
    slow->setRingPool(&pool);
    slow->setUseCache(true);
    slow->updateCachedAudio();

    // The first sound's loader is held in a pull; a stop that waited for it would wait until
    // the gate opens by itself.
    gated->setShut(true);
    std::thread opener([gated] { gated->openAfter(std::chrono::seconds(5)); });
    slow->restartPlaybackAndContinue();
    ASSERT_TRUE(gated->waitUntilInRead());
    slow->restartPlaybackAtBeginning();
    slow->giveBackRing();
    EXPECT_TRUE(gated->inRead()) << "the stop waited for the loader's pull";
    EXPECT_EQ(slow->ringBuffer(), nullptr);

    // The next press takes the ring just given back and is heard from its head at once, its
    // ring's old loader still in its pull.
    next->restartPlaybackAndContinue();
    next->prepareForPlayback();
    EXPECT_NE(next->ringBuffer(), nullptr);
    EXPECT_TRUE(gated->inRead());
    EXPECT_EQ(heardFrames(renderGuarded(*next, 4)), countingFrom(0, 4 * kSlice));

    // Once the old loader has ended, the ring loads for its new sound: after the head, the
    // frames that follow it, nothing of the other sound.
    gated->setShut(false);
    opener.join();
    pool.waitForKeeper();
    ASSERT_TRUE(waitUntil([&] { return next->ringBuffer()->amountFrames() >= 4 * CKAudioFileEditor::kRingPullFrames; }));
    const std::vector<long long> heard = heardFrames(renderGuarded(*next, 100));
    EXPECT_EQ(heard, countingFrom(4 * kSlice, 100 * kSlice));
    EXPECT_EQ(pool.lentRingCount(), 1u);
}

TEST(FeedRingPoolMaking, aPoolMadeInTheBackgroundLendsEveryRingOnceAndNoMore)
{
    // Takes race the keeper that makes the rings: a take never waits for it (none while
    // none is made), and each ring is lent once, none beyond the pool's size.
    CKFeedRingPool pool(3, true);
    std::vector<ZEPAudioLocklessPullRingBuffer*> lent;
    ASSERT_TRUE(waitUntil([&] {
        if (ZEPAudioLocklessPullRingBuffer* ring = pool.take())
            lent.push_back(ring);
        return lent.size() == 3;
    }));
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
