#pragma once
// The rings the board feeds play from, made once and lent out: a board sound that is loaded
// and idle keeps only its head in memory, and takes a ring when it starts to play. The board
// mixer plays at most 32 inputs, so 32 rings serve every sound that can play at once.
//
// Every ring holds CKAudioFileEditor::kRingSeconds of the extraction format (32-bit float,
// two channels, one buffer per channel) at 44100 Hz, refilled in pulls of
// CKAudioFileEditor::kRingPullFrames; a sound at a higher rate gets the same frames, fewer
// seconds.
//
// The pool's keeper thread does everything about a ring that takes time, so that a press
// never waits for it: it makes the rings (from the pool's first use, the first sound that
// loads, when made in the background), starts a lent ring's loader (a new thread) and, once
// a ring is given back, stops its loader (waiting for the pull under way) and resets it. Its
// work is done in the order it was asked for: a ring given back and lent again at once is
// stopped before it starts for its new feed, and a feed that gives its ring back and takes
// another has its old loader ended before the new one reads its file.
//
// Threads: take(), giveBack(), startLoading() and waitForKeeper() on control threads (the
// main thread, a loading thread), under a lock of the pool's own held only to look at the
// lists; never on a render thread. take() never waits, makes a ring or starts a thread.
// A ring comes out with no producer (or one the keeper is about to drop); the borrower
// reaches it only through startLoading() until its loader has pulled.

#include "platform/CoreAudioTypes.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CKAudioFileEditor;
class ZEPAudioLocklessPullRingBuffer;

class CKFeedRingPool {
public:
    static constexpr UInt32 kRings = 32;

    // The program's pool of kRings, made on first use and kept until the process ends.
    static CKFeedRingPool& shared();

    // Up to rings rings: made at once (throws std::bad_alloc when they cannot be), or with
    // inBackground by the keeper. Throws std::system_error when the keeper cannot start.
    explicit CKFeedRingPool(UInt32 rings, bool inBackground = false);
    ~CKFeedRingPool();
    CKFeedRingPool(const CKFeedRingPool&) = delete;
    CKFeedRingPool& operator=(const CKFeedRingPool&) = delete;

    // A free ring, or null when every ring made so far is lent. Never waits.
    ZEPAudioLocklessPullRingBuffer* take();
    // True while the keeper still has rings to make.
    bool isMaking() const;
    // For a feed that found no free ring while rings are still being made: the keeper takes
    // the next one (making it if need be) and hands it to the feed (adoptRing()), which
    // starts its loader; a feed that no longer wants one by then gives it back, one that
    // gets none is told (ringNotLent()). Returns at once.
    void lendWhenMade(CKAudioFileEditor* feed);
    // The keeper gives the ring feed as its producer and starts its loader, after everything
    // asked of it before. Nothing when the feed no longer caches from that ring by then; a
    // loader that cannot start leaves the feed playing its head only. Returns at once. Every
    // work done for a feed ends with the feed's keeperDidWork(), on the keeper.
    void startLoading(ZEPAudioLocklessPullRingBuffer* ring, CKAudioFileEditor* feed);
    // Takes a lent ring back at once (a take may lend it again); the keeper stops its loader
    // and resets it before anything asked of it later, and then tells the feed that gave it
    // back (when named) keeperDidWork().
    void giveBack(ZEPAudioLocklessPullRingBuffer* ring, CKAudioFileEditor* from = nullptr);
    // Returns once the keeper has done all that was asked of it so far: a feed that goes
    // away or reads its file itself waits for its old loader to have ended.
    void waitForKeeper();

    // Waits until the rings made in the background are made and ends the keeper (at exit);
    // whatever is asked later is done at once on the caller's thread.
    void finishMaking();

    // One ring of the pool's kind, lent to nobody (for a loader measured on its own).
    static std::unique_ptr<ZEPAudioLocklessPullRingBuffer> newRing();

    UInt32 capacity() const { return mCapacity; }
    // Rings made so far, and of those the ones lent out.
    UInt32 ringCount() const;
    UInt32 lentRingCount() const;

private:
    struct Work {
        enum Kind { kGiveBack, kStart, kLend } kind;
        ZEPAudioLocklessPullRingBuffer* ring;
        CKAudioFileEditor* feed;
    };

    // Makes a ring and adds it to the free ones; false when all are made or none could be.
    bool makeRing();
    void keep();
    void run(const Work& work);
    void runFor(const Work& work);
    void lend(CKAudioFileEditor* feed);
    // Queues the work, or does it at once when the keeper has ended.
    void ask(const Work& work);

    const UInt32 mCapacity;
    mutable std::mutex mLock;
    // Work queued or done, a ring made, the keeper to end.
    std::condition_variable mChanged;
    std::vector<std::unique_ptr<ZEPAudioLocklessPullRingBuffer>> mRings;
    std::vector<ZEPAudioLocklessPullRingBuffer*> mFree;
    std::deque<Work> mWork;
    bool mWorking = false;
    bool mMaking = false;
    bool mEnding = false;
    bool mKeeperEnded = false;
    std::thread mKeeper;
};
