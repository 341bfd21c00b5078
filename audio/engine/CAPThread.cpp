/*
 * Runs a routine on a detached thread and applies a scheduling priority to it. mPThread is the
 * running state, with 0 for idle: Start() sets it, and Entry() clears it after the routine and
 * wakes WaitForExit(). Both changes happen under mRunGuard, which takes the place of a join. The
 * priority setters store their values, and ApplyScheduling() turns them into a request when the
 * thread starts, when a setter finds it running, or when RefreshPriority() sees a new generation.
 */
#include "audio/engine/CAPThread.h"

#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sched.h>

namespace {

std::atomic<bool> g_refusalLogged{false};

void logRefusalOnce(int status)
{
    // exchange() hands back the old value, so when several threads are refused at once just one of
    // them logs.
    if (!g_refusalLogged.exchange(true))
        qWarning("CAPThread: raising a thread's priority was refused (error %d); threads run at normal priority", status);
}

} // namespace

CAPThread::CAPThread(ThreadRoutine routine, void* parameter, SInt32 priority, bool fixedPriority, bool autoDelete)
    : mSpawningThreadPriority(GetThreadPriority(pthread_self(), 0)), mRunGuard("CAPThread guard"),
      mThreadRoutine(routine), mThreadParameter(parameter), mPriority(priority), mFixedPriority(fixedPriority),
      mAutoDelete(autoDelete)
{
}

// The time constraint flag decides the scheduling here, so the normal priority stored beside it
// does not hold the thread back.
CAPThread::CAPThread(ThreadRoutine routine, void* parameter, UInt32 period, UInt32 computation, UInt32 constraint,
                     bool preemptible, bool autoDelete)
    : mSpawningThreadPriority(GetThreadPriority(pthread_self(), 0)), mRunGuard("CAPThread guard"),
      mThreadRoutine(routine), mThreadParameter(parameter), mPriority(kDefaultThreadPriority), mPeriod(period),
      mComputation(computation), mConstraint(constraint), mIsPreemptible(preemptible), mTimeConstraintSet(true),
      mFixedPriority(false), mAutoDelete(autoDelete)
{
}

CAPThread::~CAPThread() = default;

UInt32 CAPThread::GetThreadPriority(pthread_t thread, int /*kind*/)
{
    if (thread == 0)
        return 0;
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(thread, &policy, &parameters) != 0)
        return 0;
    switch (policy) {
    case SCHED_OTHER:
    case SCHED_BATCH:
    case SCHED_IDLE:
        return kDefaultThreadPriority;
    case SCHED_FIFO:
    case SCHED_RR:
        // A real-time thread at priority 10 reads as 31 + 10 = 41, so it ranks above the
        // time-sharing threads, which read as 31.
        return UInt32(kDefaultThreadPriority + parameters.sched_priority);
    default:
        return 0;
    }
}

void CAPThread::SetPriority(SInt32 priority, bool fixedPriority)
{
    mPriority = priority;
    mFixedPriority = fixedPriority;
    // The latest setter wins. ApplyScheduling() looks at the time constraint first, so a flag left
    // set would hide the new priority.
    mTimeConstraintSet = false;
    if (const pthread_t thread = mPThread.load())
        ApplyScheduling(thread);
}

void CAPThread::SetTimeConstraints(UInt32 period, UInt32 computation, UInt32 constraint, bool preemptible)
{
    mPeriod = period;
    mComputation = computation;
    mConstraint = constraint;
    mIsPreemptible = preemptible;
    mTimeConstraintSet = true;
    if (const pthread_t thread = mPThread.load())
        ApplyScheduling(thread);
}

// The generation is noted before the request is made: if it changes meanwhile, the next
// RefreshPriority() sees a difference and applies again. It is noted even when the request is
// refused, so a refusal is not retried until the generation moves.
void CAPThread::ApplyScheduling(pthread_t thread)
{
    // A time constraint and a fixed priority both ask for the real-time FIFO policy, which
    // ThreadPriority grants below the audio threads only; anything else stays in normal
    // time-sharing.
    mAppliedGeneration.store(ThreadPriority::generation());
    // The request is the distance above normal: a fixed priority of 63 asks for 63 - 31 = 32, as
    // does a time constraint, and a fixed priority of 40 asks for 9.
    int wanted = 0;
    if (mTimeConstraintSet)
        wanted = kMaxThreadPriority - kDefaultThreadPriority;
    else if (mFixedPriority && mPriority > kDefaultThreadPriority)
        wanted = mPriority - kDefaultThreadPriority;
    else
        return;
    if (const int status = ThreadPriority::applyToHelper(thread, wanted))
        logRefusalOnce(status);
}

void CAPThread::RefreshPriority()
{
    if (mAppliedGeneration.load() != ThreadPriority::generation())
        ApplyScheduling(pthread_self());
}

void CAPThread::Start()
{
    // The guard is held across the creation and the store of the handle. Entry() needs it to clear
    // the handle, so even a routine that returns at once cannot clear it before it is stored,
    // which would leave WaitForExit() waiting for good.
    const bool locked = mRunGuard.Lock();
    if (mPThread.load() == 0) {
        pthread_attr_t attributes;
        int status = pthread_attr_init(&attributes);
        if (status == 0) {
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_t thread = 0;
            status = pthread_create(&thread, &attributes, &CAPThread::Entry, this);
            pthread_attr_destroy(&attributes);
            // A handle of 0 means idle in this class, so a thread with that handle could not be
            // tracked and counts as a failure.
            if (status == 0 && thread == 0)
                status = -1;
            if (status == 0)
                mPThread.store(thread);
        }
        if (status) {
            if (locked)
                mRunGuard.Unlock();
            throw CAException(status);
        }
    }
    if (locked)
        mRunGuard.Unlock();
}

void CAPThread::SetName(const char* name)
{
    // The last byte of mName is never written and stays zero, which ends a name cut at 15 bytes. A
    // null name becomes empty, and Entry() then sets none.
    std::strncpy(mName, name ? name : "", sizeof mName - 1);
}

void* CAPThread::Entry(void* object)
{
    auto* thread = static_cast<CAPThread*>(object);
    if (thread->mName[0])
        ThreadName::setCurrent(thread->mName);
    // Scheduling is applied from the new thread itself; a refusal leaves it at normal
    // priority and the routine still runs.
    thread->ApplyScheduling(pthread_self());

    void* result = nullptr;
    if (thread->mThreadRoutine) {
        // An exception that left the thread's entry function would end the program. Caught here,
        // it becomes a null result and the handle is still cleared below.
        try {
            result = thread->mThreadRoutine(thread->mThreadParameter);
        } catch (...) {
            result = nullptr;
        }
    }

    // Read everything needed before the handle is cleared: once WaitForExit() has seen it
    // cleared, the owner may delete the object.
    const bool autoDelete = thread->mAutoDelete;
    {
        const bool locked = thread->mRunGuard.Lock();
        thread->mPThread.store(0);
        thread->mRunGuard.NotifyAll();
        if (locked)
            thread->mRunGuard.Unlock();
    }
    // An object that deletes itself must have been created with new, and nobody else may delete
    // it.
    if (autoDelete)
        delete thread;
    return result;
}

// Returns at once when no thread runs. The routine must not call this on its own object: the
// handle is cleared only after the routine returns, so the wait would never end.
void CAPThread::WaitForExit()
{
    const bool locked = mRunGuard.Lock();
    // Loop: a wake-up that is not the thread's own (a spurious one) must not end the wait.
    while (mPThread.load() != 0)
        mRunGuard.Wait();
    if (locked)
        mRunGuard.Unlock();
}
