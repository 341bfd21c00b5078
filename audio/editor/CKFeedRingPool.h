#pragma once
// The rings the board feeds play from, made once and lent out: a board sound that is loaded
// and idle keeps only its head in memory, and takes a ring when it starts to play. The board
// mixer plays at most 32 inputs, so 32 rings serve every sound that can play at once.
//
// Every ring holds CKAudioFileEditor::kRingSeconds of the extraction format (32-bit float,
// two channels, one buffer per channel) at 44100 Hz, refilled in pulls of
// CKAudioFileEditor::kRingPullFrames; a sound at a higher rate gets the same frames, fewer
// seconds. The pool makes them all at construction, so lending one allocates nothing.
//
// Threads: take() and giveBack() on control threads (the main thread, a loading thread),
// under a lock of the pool's own; never on a render thread. A ring comes out stopped, with
// no producer and every position at 0; the borrower sets its producer and gives it back
// once its loader has ended and no reader can reach it any more.

#include "platform/CoreAudioTypes.h"

#include <memory>
#include <mutex>
#include <vector>

class ZEPAudioLocklessPullRingBuffer;

class CKFeedRingPool {
public:
    static constexpr UInt32 kRings = 32;

    // The program's pool of kRings, made on first use.
    static CKFeedRingPool& shared();

    // Makes rings rings at once; throws std::bad_alloc when they cannot be made.
    explicit CKFeedRingPool(UInt32 rings);
    ~CKFeedRingPool();
    CKFeedRingPool(const CKFeedRingPool&) = delete;
    CKFeedRingPool& operator=(const CKFeedRingPool&) = delete;

    // A free ring, or null when every ring is lent.
    ZEPAudioLocklessPullRingBuffer* take();
    // Takes a lent ring back: its loader is stopped (if it still runs) and its positions reset.
    void giveBack(ZEPAudioLocklessPullRingBuffer* ring);

    UInt32 ringCount() const { return UInt32(mRings.size()); }
    UInt32 freeRingCount() const;

private:
    std::vector<std::unique_ptr<ZEPAudioLocklessPullRingBuffer>> mRings;
    mutable std::mutex mLock;
    std::vector<ZEPAudioLocklessPullRingBuffer*> mFree;
};
