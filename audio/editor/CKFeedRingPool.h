#pragma once
// The rings the board feeds play from, made once and lent out: a board sound that is loaded
// and idle keeps only its head in memory, and takes a ring when it starts to play. The board
// mixer plays at most 32 inputs, so 32 rings serve every sound that can play at once.
//
// Every ring holds CKAudioFileEditor::kRingSeconds of the extraction format (32-bit float,
// two channels, one buffer per channel) at 44100 Hz, refilled in pulls of
// CKAudioFileEditor::kRingPullFrames; a sound at a higher rate gets the same frames, fewer
// seconds. The shared pool makes its rings on a thread of its own from its first use (the
// first sound that loads), so that no main-thread pass waits for 64 MB to be made; a take
// that finds none free while some are still to be made makes one itself, or waits for the
// one the maker is finishing when that is the last. Lending a made ring allocates nothing.
//
// Threads: take() and giveBack() on control threads (the main thread, a loading thread),
// under a lock of the pool's own; never on a render thread. A ring comes out stopped, with
// no producer and every position at 0; the borrower sets its producer and gives it back
// once its loader has ended and no reader can reach it any more.

#include "platform/CoreAudioTypes.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ZEPAudioLocklessPullRingBuffer;

class CKFeedRingPool {
public:
    static constexpr UInt32 kRings = 32;

    // The program's pool of kRings, made on first use and kept until the process ends.
    static CKFeedRingPool& shared();

    // Up to rings rings: made at once (throws std::bad_alloc when they cannot be), or with
    // inBackground on a thread of the pool's own.
    explicit CKFeedRingPool(UInt32 rings, bool inBackground = false);
    ~CKFeedRingPool();
    CKFeedRingPool(const CKFeedRingPool&) = delete;
    CKFeedRingPool& operator=(const CKFeedRingPool&) = delete;

    // A free ring, or null when every ring is lent (or cannot be made).
    ZEPAudioLocklessPullRingBuffer* take();
    // Takes a lent ring back: its loader is stopped (if it still runs) and its positions reset.
    void giveBack(ZEPAudioLocklessPullRingBuffer* ring);

    // Waits until the rings made in the background are made (the control thread that made
    // the pool, or at exit).
    void finishMaking();

    UInt32 capacity() const { return mCapacity; }
    // Rings made so far, and of those the ones lent out.
    UInt32 ringCount() const;
    UInt32 lentRingCount() const;

private:
    // Makes a ring unless all are made or being made; adds it to the free ones when
    // asked. Null when none was made.
    ZEPAudioLocklessPullRingBuffer* makeRing(bool free);

    const UInt32 mCapacity;
    mutable std::mutex mLock;
    // A ring was made (or failed to be): a take waiting for the maker looks again.
    std::condition_variable mMade;
    std::vector<std::unique_ptr<ZEPAudioLocklessPullRingBuffer>> mRings;
    std::vector<ZEPAudioLocklessPullRingBuffer*> mFree;
    UInt32 mBeingMade = 0;
    std::thread mMaker;
};
