#include "audio/editor/CKFeedRingPool.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr double kRingRate = 44100.0;

std::unique_ptr<ZEPAudioLocklessPullRingBuffer> newRing()
{
    AudioStreamBasicDescription format;
    ZEPCanonicalFloatASBD(&format, 2, true);
    format.mSampleRate = kRingRate;
    auto ring = std::make_unique<ZEPAudioLocklessPullRingBuffer>(format,
                                                                 UInt32(kRingRate * CKAudioFileEditor::kRingSeconds));
    ring->setPullFrames(CKAudioFileEditor::kRingPullFrames);
    return ring;
}

} // namespace

CKFeedRingPool& CKFeedRingPool::shared()
{
    // Never destroyed: feeds of sounds that outlive main (held by other singletons) give
    // their rings back at exit.
    static CKFeedRingPool* const pool = [] {
        auto* made = new CKFeedRingPool(kRings, true);
        // The maker ends within moments of the first load; it is joined at exit, not left behind.
        std::atexit([] { shared().finishMaking(); });
        return made;
    }();
    return *pool;
}

CKFeedRingPool::CKFeedRingPool(UInt32 rings, bool inBackground) : mCapacity(rings)
{
    mRings.reserve(rings);
    mFree.reserve(rings);
    if (!inBackground) {
        for (UInt32 i = 0; i < rings; ++i) {
            if (!makeRing(true))
                throw std::bad_alloc();
        }
        return;
    }
    mMaker = std::thread([this] {
        try {
            while (makeRing(true)) {
            }
        } catch (const std::bad_alloc&) {
            // A take makes what is missing, or finds none.
        }
    });
}

CKFeedRingPool::~CKFeedRingPool() { finishMaking(); }

void CKFeedRingPool::finishMaking()
{
    if (mMaker.joinable())
        mMaker.join();
}

ZEPAudioLocklessPullRingBuffer* CKFeedRingPool::makeRing(bool free)
{
    {
        std::lock_guard lock(mLock);
        if (mRings.size() + mBeingMade >= mCapacity)
            return nullptr;
        ++mBeingMade;
    }
    std::unique_ptr<ZEPAudioLocklessPullRingBuffer> ring;
    try {
        ring = newRing();
    } catch (...) {
        {
            std::lock_guard lock(mLock);
            --mBeingMade;
        }
        mMade.notify_all();
        throw;
    }
    ZEPAudioLocklessPullRingBuffer* made = ring.get();
    {
        std::lock_guard lock(mLock);
        --mBeingMade;
        mRings.push_back(std::move(ring));
        if (free)
            mFree.push_back(made);
    }
    mMade.notify_all();
    return made;
}

ZEPAudioLocklessPullRingBuffer* CKFeedRingPool::take()
{
    for (;;) {
        {
            std::unique_lock lock(mLock);
            // A ring the maker is finishing comes in a moment; waiting for it is shorter
            // than making another, and there is no room for another anyway.
            mMade.wait(lock, [this] { return !mFree.empty() || mRings.size() + mBeingMade < mCapacity || mBeingMade == 0; });
            if (!mFree.empty()) {
                ZEPAudioLocklessPullRingBuffer* ring = mFree.back();
                mFree.pop_back();
                return ring;
            }
            if (mRings.size() + mBeingMade >= mCapacity)
                return nullptr; // every ring is made and lent
        }
        // None free while the pool is still being made: this one is made here.
        try {
            if (ZEPAudioLocklessPullRingBuffer* ring = makeRing(false))
                return ring;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
}

void CKFeedRingPool::giveBack(ZEPAudioLocklessPullRingBuffer* ring)
{
    if (!ring)
        return;
    ring->setAudioSource(nullptr);
    ring->reset(); // stops the loader, then every position back to 0
    std::lock_guard lock(mLock);
    const bool ours = std::any_of(mRings.begin(), mRings.end(), [ring](const auto& own) { return own.get() == ring; });
    if (ours && std::find(mFree.begin(), mFree.end(), ring) == mFree.end())
        mFree.push_back(ring);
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
