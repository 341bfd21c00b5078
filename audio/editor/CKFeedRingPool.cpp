/*
 * Lends ring buffers to feeds from a bounded set and leaves the slow steps to one keeper thread. A
 * request becomes a Work entry that ask() queues and keep() takes off, dropping mLock while run()
 * carries it out. mRings owns the rings and mFree points at those not lent, so a lent ring is one
 * found in the first list but not in the second. mLock guards both lists, the queue and the state
 * flags. finishMaking() ends the keeper, and from then on ask() runs work on the calling thread.
 */
#include "audio/editor/CKFeedRingPool.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/CAException.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr double kRingRate = 44100.0;

} // namespace

std::unique_ptr<ZEPAudioLocklessPullRingBuffer> CKFeedRingPool::newRing()
{
    AudioStreamBasicDescription format;
    ZEPCanonicalFloatASBD(&format, 2, true);
    format.mSampleRate = kRingRate;
    auto ring = std::make_unique<ZEPAudioLocklessPullRingBuffer>(format,
                                                                 UInt32(kRingRate * CKAudioFileEditor::kRingSeconds));
    ring->setPullFrames(CKAudioFileEditor::kRingPullFrames);
    return ring;
}

CKFeedRingPool& CKFeedRingPool::shared()
{
    // Never destroyed: feeds of sounds that outlive main (held by other singletons) give
    // their rings back at exit.
    static CKFeedRingPool* const pool = [] {
        auto* made = new CKFeedRingPool(kRings, true);
        // The keeper is joined at exit, not left behind.
        std::atexit([] { shared().finishMaking(); });
        return made;
    }();
    return *pool;
}

CKFeedRingPool::CKFeedRingPool(UInt32 rings, bool inBackground) : mCapacity(rings)
{
    // Room for the full count is taken here, so that pushes up to that count need no allocation
    // later.
    mRings.reserve(rings);
    mFree.reserve(rings);
    if (!inBackground) {
        for (UInt32 i = 0; i < rings; ++i) {
            if (!makeRing())
                throw std::bad_alloc();
        }
    }
    // Set before the thread exists, so it needs no lock here; afterwards only the keeper writes
    // it.
    mMaking = inBackground;
    mKeeper = std::thread([this] {
        ThreadName::setCurrent("ring keeper");
        keep();
    });
}

CKFeedRingPool::~CKFeedRingPool() { finishMaking(); }

// keep() looks at mEnding only when the queue is empty and no ring is left to make, so the join
// waits for both. A later call finds nothing to join and returns.
void CKFeedRingPool::finishMaking()
{
    {
        std::lock_guard lock(mLock);
        mEnding = true;
    }
    mChanged.notify_all();
    if (mKeeper.joinable())
        mKeeper.join();
}

// The ring is built between two short locked sections, so take() is not held up by the allocation.
// Full and out of memory both give false, which ends the making in the background; lend() may
// still try again.
bool CKFeedRingPool::makeRing()
{
    {
        std::lock_guard lock(mLock);
        if (mRings.size() >= mCapacity)
            return false;
    }
    std::unique_ptr<ZEPAudioLocklessPullRingBuffer> ring;
    try {
        ring = newRing();
    } catch (const std::bad_alloc&) {
        return false;
    }
    {
        std::lock_guard lock(mLock);
        // mFree gets the pointer before mRings owns the ring. A push that threw in between would
        // leave mFree pointing at a destroyed ring, which the room reserved by the constructor
        // prevents.
        mFree.push_back(ring.get());
        mRings.push_back(std::move(ring));
    }
    mChanged.notify_all();
    return true;
}

void CKFeedRingPool::keep()
{
    std::unique_lock lock(mLock);
    for (;;) {
        // Work first: a press waits for nothing, but its loader should start soon.
        if (!mWork.empty()) {
            const Work work = mWork.front();
            mWork.pop_front();
            // Covers the time when the last entry has left the queue but is still running
            // unlocked; without it waitForKeeper() would return too early.
            mWorking = true;
            lock.unlock();
            run(work);
            lock.lock();
            mWorking = false;
            mChanged.notify_all();
            continue;
        }
        if (mMaking) {
            lock.unlock();
            const bool made = makeRing();
            lock.lock();
            mMaking = made;
            continue;
        }
        if (mEnding)
            break;
        mChanged.wait(lock);
    }
    // Set under the same hold of the lock that found the queue empty, so ask() either queues work
    // this loop still sees or runs it itself, and no entry is left behind.
    mKeeperEnded = true;
    mChanged.notify_all();
}

void CKFeedRingPool::run(const Work& work)
{
    // Kept apart from run() so that each early return in there is still followed by
    // keeperDidWork().
    runFor(work);
    if (work.feed)
        work.feed->keeperDidWork();
}

void CKFeedRingPool::runFor(const Work& work)
{
    ZEPAudioLocklessPullRingBuffer* ring = work.ring;
    if (work.kind == Work::kGiveBack) {
        ring->setAudioSource(nullptr);
        ring->reset(); // stops the loader, then every position back to 0
        return;
    }
    if (work.kind == Work::kLend) {
        lend(work.feed);
        return;
    }
    // A feed that stopped caching, or gave this ring back, before its turn came has
    // nothing to start.
    if (!work.feed->currentlyCaching() || work.feed->ringBuffer() != ring)
        return;
    if (ring->audioSource() != work.feed)
        ring->setAudioSource(work.feed);
    try {
        ring->start(); // a running loader takes up the feed's new pass at once
    } catch (const CAException&) {
        work.feed->loaderDidNotStart(ring);
    }
}

void CKFeedRingPool::lend(CKAudioFileEditor* feed)
{
    ZEPAudioLocklessPullRingBuffer* ring = take();
    // Another thread may take the new ring between the two calls, so the second take() can also
    // come back empty.
    if (!ring && makeRing())
        ring = take();
    if (!ring) {
        feed->ringNotLent();
        return;
    }
    if (!feed->adoptRing(ring)) {
        std::lock_guard lock(mLock);
        mFree.push_back(ring); // never started: nothing to stop
    }
}

void CKFeedRingPool::ask(const Work& work)
{
    {
        std::lock_guard lock(mLock);
        if (!mKeeperEnded) {
            mWork.push_back(work);
            mChanged.notify_all();
            return;
        }
    }
    // Outside the lock, because lending takes mLock again through take() and makeRing().
    run(work);
}

ZEPAudioLocklessPullRingBuffer* CKFeedRingPool::take()
{
    std::lock_guard lock(mLock);
    if (mFree.empty())
        return nullptr;
    ZEPAudioLocklessPullRingBuffer* ring = mFree.back();
    mFree.pop_back();
    return ring;
}

bool CKFeedRingPool::isMaking() const
{
    std::lock_guard lock(mLock);
    // mMaking falls only when a makeRing() after the last ring returns false; the count gives the
    // right answer as soon as that last ring is in the list.
    return mMaking && mRings.size() < mCapacity;
}

void CKFeedRingPool::lendWhenMade(CKAudioFileEditor* feed)
{
    if (feed)
        ask({Work::kLend, nullptr, feed});
}

void CKFeedRingPool::startLoading(ZEPAudioLocklessPullRingBuffer* ring, CKAudioFileEditor* feed)
{
    if (ring && feed)
        ask({Work::kStart, ring, feed});
}

void CKFeedRingPool::giveBack(ZEPAudioLocklessPullRingBuffer* ring, CKAudioFileEditor* from)
{
    if (!ring)
        return;
    ring->requestStop();
    bool lent = false;
    {
        std::lock_guard lock(mLock);
        const bool ours = std::any_of(mRings.begin(), mRings.end(), [ring](const auto& own) { return own.get() == ring; });
        // A ring given back twice is already in mFree and counts as not lent, so it is neither
        // listed twice nor stopped again.
        lent = ours && std::find(mFree.begin(), mFree.end(), ring) == mFree.end();
        if (lent)
            mFree.push_back(ring);
    }
    if (lent)
        ask({Work::kGiveBack, ring, from});
    else if (from)
        from->keeperDidWork(); // not lent from here: nothing to end
}

void CKFeedRingPool::waitForKeeper()
{
    std::unique_lock lock(mLock);
    // Must not be called from work the keeper is running, such as keeperDidWork(): mWorking is
    // true there and the wait would not end.
    mChanged.wait(lock, [this] { return mKeeperEnded || (mWork.empty() && !mWorking); });
}

UInt32 CKFeedRingPool::ringCount() const
{
    std::lock_guard lock(mLock);
    return UInt32(mRings.size());
}

UInt32 CKFeedRingPool::lentRingCount() const
{
    std::lock_guard lock(mLock);
    return UInt32(mRings.size() - mFree.size());
}
