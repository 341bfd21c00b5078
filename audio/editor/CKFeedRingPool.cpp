#include "audio/editor/CKFeedRingPool.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include <algorithm>

CKFeedRingPool& CKFeedRingPool::shared()
{
    static CKFeedRingPool pool(kRings);
    return pool;
}

CKFeedRingPool::CKFeedRingPool(UInt32 rings)
{
    constexpr double kRate = 44100.0;
    AudioStreamBasicDescription format;
    ZEPCanonicalFloatASBD(&format, 2, true);
    format.mSampleRate = kRate;
    mRings.reserve(rings);
    mFree.reserve(rings);
    for (UInt32 i = 0; i < rings; ++i) {
        auto ring = std::make_unique<ZEPAudioLocklessPullRingBuffer>(
            format, UInt32(kRate * CKAudioFileEditor::kRingSeconds));
        ring->setPullFrames(CKAudioFileEditor::kRingPullFrames);
        mFree.push_back(ring.get());
        mRings.push_back(std::move(ring));
    }
}

CKFeedRingPool::~CKFeedRingPool() = default;

ZEPAudioLocklessPullRingBuffer* CKFeedRingPool::take()
{
    std::lock_guard lock(mLock);
    if (mFree.empty())
        return nullptr;
    ZEPAudioLocklessPullRingBuffer* ring = mFree.back();
    mFree.pop_back();
    return ring;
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

UInt32 CKFeedRingPool::freeRingCount() const
{
    std::lock_guard lock(mLock);
    return UInt32(mFree.size());
}
