// The stall monitor counts what the main thread itself spent (running, or asleep on a lock
// or the disk) and leaves out the time it only waited for a core other threads held.
#include "support/MainThreadStallMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>

using namespace std::chrono;
using clipdeck::test::MainThreadStallMonitor;

namespace {

nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

// Pins the calling thread to one core for its lifetime, then gives it back its cores.
class PinnedToOneCore {
public:
    PinnedToOneCore()
    {
        pthread_getaffinity_np(pthread_self(), sizeof mAllowed, &mAllowed);
        for (core = 0; core < CPU_SETSIZE && !CPU_ISSET(core, &mAllowed); ++core) {
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ~PinnedToOneCore() { pthread_setaffinity_np(pthread_self(), sizeof mAllowed, &mAllowed); }
    int core = 0;

private:
    cpu_set_t mAllowed;
};

} // namespace

TEST(MainThreadStallMonitor, ASleepingMainThreadIsAStallAndSoIsOneThatRunsButNotOneWaitingForItsCore)
{
    MainThreadStallMonitor monitor;
    std::this_thread::sleep_for(80ms);
    EXPECT_GE(monitor.longestGap(), 80ms) << "asleep";

    // The main thread runs 100 ms of its own time on a core that a spinning thread of the
    // same priority shares with it, so it waits about as long again for the core.
    PinnedToOneCore pinned;
    std::atomic<bool> spinning{true}, started{false};
    std::thread rival([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(pinned.core, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        started = true;
        while (spinning.load(std::memory_order_relaxed)) {
        }
    });
    while (!started)
        std::this_thread::yield();
    monitor.reset();
    const auto wallStart = steady_clock::now();
    const nanoseconds cpuStart = threadCpuTime();
    while (threadCpuTime() - cpuStart < 100ms) {
    }
    const auto gap = monitor.longestGap();
    const auto wall = steady_clock::now() - wallStart;
    spinning = false;
    rival.join();
    EXPECT_GE(gap, 100ms) << "running";
    EXPECT_LT(gap, wall - 50ms) << "the wait for the core was counted: " << duration_cast<milliseconds>(wall).count()
                                << " ms in all";
}
