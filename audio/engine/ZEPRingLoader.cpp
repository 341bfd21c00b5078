#include "audio/engine/ZEPRingLoader.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <time.h>

namespace {

// How long a loader with nothing to do sleeps before it looks again on its own: a safety
// net only, every change that needs it wakes it (a playing ring refilled to the full is
// woken by its reader once it falls below the mark, seconds later: the look must not come
// every time before that). The first look comes when the ring would be halfway below the
// mark if the reader's post was missed, or after kFirstIdleSleep when the reader's pace is
// not known; each look that finds nothing doubles the wait, up to the longest. A wake
// costs a loader more than the wake itself: the decoding that follows starts from cold
// caches.
constexpr std::chrono::milliseconds kFirstIdleSleep{1000};
constexpr std::chrono::milliseconds kLongestIdleSleep{4000};

} // namespace

ZEPRingLoader::ZEPRingLoader(Ring& ring, SInt32 priority, bool fixedPriority)
    : mRing(ring), mPriority(priority), mFixedPriority(fixedPriority)
{
    if (sem_init(&mWake, 0, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "ZEPRingLoader semaphore");
}

ZEPRingLoader::~ZEPRingLoader()
{
    stop();
    sem_destroy(&mWake);
}

bool ZEPRingLoader::isRunning() const { return (mState.load() & kModeMask) == kRunning; }

bool ZEPRingLoader::restartIfRunning()
{
    std::lock_guard lock(mControl);
    return restartIfRunningLocked();
}

bool ZEPRingLoader::restartIfRunningLocked()
{
    for (;;) {
        unsigned state = mState.load();
        const unsigned mode = state & kModeMask;
        if (mode != kRunning && mode != kStopRequested)
            return false;
        // Counted as a start: a loader that is about to end on the producer's end goes on,
        // since whoever starts it has repositioned the producer.
        const unsigned next = ((state & ~kModeMask) + kStartStep) | kRunning;
        if (!mState.compare_exchange_weak(state, next))
            continue;
        wake();
        return true;
    }
}

void ZEPRingLoader::start()
{
    std::lock_guard lock(mControl);
    if (restartIfRunningLocked())
        return;
    // Stopped, or ending by itself: a new thread. One that is still ending touches nothing of
    // the loader any more: it is not waited for, only kept until it is gone.
    if (mThread) {
        if (mRetired)
            mRetired->WaitForExit(); // an older one, long gone but for a rare slow exit
        mRetired = std::move(mThread);
    }
    if (mRetired && !mRetired->IsRunning()) {
        mRetired->WaitForExit(); // it may still be letting go of its own guard
        mRetired.reset();
    }
    mState.store(((mState.load() & ~kModeMask) + kStartStep) | kRunning);
    mThread = std::make_unique<CAPThread>(&ZEPRingLoader::entry, this, mPriority, mFixedPriority, false);
    mThread->SetName("ring loader");
    try {
        mThread->Start();
    } catch (...) {
        mThread.reset();
        mState.store(mState.load() & ~kModeMask);
        throw;
    }
}

void ZEPRingLoader::requestStop() noexcept
{
    unsigned state = mState.load();
    while ((state & kModeMask) == kRunning &&
           !mState.compare_exchange_weak(state, (state & ~kModeMask) | kStopRequested)) {
    }
    // Posted whether it sleeps or not: a loader about to sleep finds the post at once.
    sem_post(&mWake);
}

void ZEPRingLoader::stop()
{
    std::lock_guard lock(mControl);
    requestStop();
    for (std::unique_ptr<CAPThread>* thread : {&mThread, &mRetired}) {
        if (*thread) {
            (*thread)->WaitForExit();
            thread->reset();
        }
    }
    mState.store(mState.load() & ~kModeMask);
    // Posts nobody waited for must not cut a later sleep short.
    while (sem_trywait(&mWake) == 0) {
    }
}

void ZEPRingLoader::wake() noexcept
{
    std::atomic_thread_fence(std::memory_order_seq_cst); // as in readerDidRead()
    if (mSleeping.load(std::memory_order_relaxed) && mSleeping.exchange(false))
        sem_post(&mWake);
}

void ZEPRingLoader::readerDidRead() noexcept
{
    // The read's new position, stored before, is seen by a loader that says it sleeps after
    // this load; or this load sees that it sleeps. Without the fence the two could miss each
    // other (a store may wait behind a later load), and the loader would sleep on with a ring
    // that needs frames until it looks again by itself.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (mSleeping.load(std::memory_order_relaxed) && ringNeedsFrames() && mSleeping.exchange(false))
        sem_post(&mWake);
}

bool ZEPRingLoader::ringNeedsFrames() const
{
    const UInt32 mark = mRefillMark.load(std::memory_order_relaxed);
    return mRing.loaderHeldFrames() < (mark ? mark : std::numeric_limits<UInt32>::max()) &&
           mRing.loaderSpaceFrames() >= mPullFrames.load(std::memory_order_relaxed);
}

void* ZEPRingLoader::entry(void* loader)
{
    static_cast<ZEPRingLoader*>(loader)->run();
    return nullptr;
}

bool ZEPRingLoader::sleep(std::chrono::nanoseconds pause, bool idle, unsigned stateSeen)
{
    mSleeping.store(true);
    // What changed before the loader said it sleeps got no post: look once more. A start
    // meanwhile (the producer repositioned) counts, and so does a producer that now starts
    // its stream afresh.
    if ((idle && (ringNeedsFrames() || mRing.loaderMustPull())) || mState.load() != stateSeen) {
        if (!mSleeping.exchange(false))
            sem_wait(&mWake); // a reader posted meanwhile: take its post
        return true;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
    deadline.tv_sec += time_t(nanos / 1000000000);
    deadline.tv_nsec += long(nanos % 1000000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int waited;
    while ((waited = sem_clockwait(&mWake, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    // A post that comes after a time-out is taken by the next sleep, which then looks again.
    mSleeping.store(false);
    return waited == 0;
}

bool ZEPRingLoader::mayEnd(unsigned stateAtPull)
{
    unsigned expected = stateAtPull;
    if (mState.compare_exchange_strong(expected, (stateAtPull & ~kModeMask) | kEnding))
        return true;
    // Asked to stop meanwhile: end as asked. Started again: go on.
    while ((expected & kModeMask) == kStopRequested) {
        if (mState.compare_exchange_weak(expected, (expected & ~kModeMask) | kEnding))
            return true;
    }
    return false;
}

std::chrono::nanoseconds ZEPRingLoader::retryPause() const
{
    const double rate = mFramesPerSecond.load();
    if (!(rate > 0))
        return std::chrono::milliseconds(5);
    return std::chrono::nanoseconds(SInt64(double(mPullFrames.load()) / rate * 0.5 * 1e9));
}

std::chrono::milliseconds ZEPRingLoader::firstIdleSleep() const
{
    const double rate = mFramesPerSecond.load();
    const UInt32 mark = mRefillMark.load();
    const UInt32 held = mRing.loaderHeldFrames();
    if (!(rate > 0) || mark == 0 || held <= mark / 2)
        return kFirstIdleSleep;
    const double seconds = double(held - mark / 2) / rate;
    return std::clamp(std::chrono::milliseconds(SInt64(seconds * 1000)), kFirstIdleSleep, kLongestIdleSleep);
}

void ZEPRingLoader::run()
{
    bool filling = false;
    std::chrono::milliseconds idleSleep = kFirstIdleSleep;
    for (;;) {
        unsigned state = mState.load();
        if ((state & kModeMask) == kStopRequested) {
            if (mState.compare_exchange_strong(state, (state & ~kModeMask) | kEnding))
                break;
            continue;
        }
        mThread->RefreshPriority();
        const UInt32 pull = mPullFrames.load();
        const UInt32 mark = mRefillMark.load();
        const bool fits = mRing.loaderSpaceFrames() >= pull;
        filling = (fits && (filling || mark == 0 || mRing.loaderHeldFrames() < mark)) || mRing.loaderMustPull();
        if (!filling) {
            const bool woken = sleep(idleSleep, true, state);
            idleSleep = woken ? firstIdleSleep() : std::min(idleSleep * 2, kLongestIdleSleep);
            continue;
        }
        UInt32 delivered = 0;
        const OSStatus result = mRing.loaderPull(&delivered);
        idleSleep = firstIdleSleep();
        const bool ended = result == kZEPAudioSourceEndOfData || (result == noErr && delivered == 0);
        if (ended && !mIgnoreEmpty.load()) {
            if (mayEnd(state))
                break;
            continue;
        }
        if (delivered == 0) {
            filling = false;
            sleep(retryPause(), false, state); // nothing for now: try again later
        }
    }
}

OSStatus ZEPRingLoader::prime(UInt32 frames)
{
    OSStatus result = noErr;
    const UInt32 pull = mPullFrames.load();
    while (mRing.loaderHeldFrames() < frames && mRing.loaderSpaceFrames() >= pull) {
        UInt32 delivered = 0;
        result = mRing.loaderPull(&delivered);
        if (result != noErr || delivered == 0)
            break;
    }
    return result;
}
