// The stall probe counts what the watched main thread itself held a knock back: its sleep and
// its running, and a helper thread's own work it waited for; not the time it, or a helper it
// waited for, only waited for a core that another process held. A sleep of the main thread that
// waits on none of its threads counts in full, however long the program's other threads wait
// for a core meanwhile. The watched program is this test's own process: its main thread answers
// the knocks as the program's does (it closes each connection once the knock is read) between
// the stalls the cases make.
#include "ProgramStallProbe.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace clipdeck::test;
using namespace std::chrono;

namespace {

nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

void spinFor(nanoseconds cpu)
{
    const nanoseconds start = threadCpuTime();
    while (threadCpuTime() - start < cpu) {
    }
}

// The first core the calling thread may run on.
int firstAllowedCore()
{
    cpu_set_t allowed;
    pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    return core;
}

void pinCallingThread(int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Another process spinning on one core for its lifetime: the load of a busy machine, which
// the probe leaves out.
class RivalProcess {
public:
    explicit RivalProcess(int core)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            for (;;) {
            }
        }
    }
    ~RivalProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// This process's main thread as the program the probe watches: it answers knocks on a socket
// of its own, and stalls as a case asks.
class WatchedMainThread {
public:
    WatchedMainThread() : path_(QDir(folder_.path()).filePath(QStringLiteral("knocks")))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path_);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(size_t(name.size()), sizeof address.sun_path - 1));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
    }
    ~WatchedMainThread() { ::close(listener_); }
    const QString& path() const { return path_; }

    // Answers knocks until done() holds.
    void answerUntil(const std::function<bool()>& done)
    {
        while (!done()) {
            pollfd watched{listener_, POLLIN, 0};
            if (::poll(&watched, 1, 5) > 0)
                answer(acceptKnock());
        }
    }

    // Takes the next knock and stalls before answering it: the knock was sent before the
    // stall began.
    void stallOnAKnock(const std::function<void()>& stall)
    {
        const int knock = acceptKnock();
        stall();
        answer(knock);
    }

private:
    // The next knock, read whole: it was sent.
    int acceptKnock()
    {
        const int knock = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        unsigned char bytes[4];
        size_t got = 0;
        while (knock >= 0 && got < sizeof bytes) {
            const ssize_t n = ::recv(knock, bytes + got, sizeof bytes - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        return knock;
    }
    static void answer(int knock)
    {
        if (knock >= 0)
            ::close(knock);
    }

    TempFolder folder_;
    QString path_;
    int listener_ = -1;
};

// The longest wait the probe measured over one stall of the main thread, which also tells
// how long the stall took.
milliseconds measuredOver(WatchedMainThread& watched, const std::function<void()>& stall,
                          steady_clock::duration* took = nullptr)
{
    ProgramStallProbe probe(::getpid(), watched.path());
    std::atomic<bool> stalled{false};
    probe.measureUntil([&] { return stalled.load(); });
    // Knocks are measured from the first answer on.
    watched.answerUntil([&] { return probe.answered() >= 2; });
    const auto start = steady_clock::now();
    watched.stallOnAKnock(stall);
    if (took)
        *took = steady_clock::now() - start;
    // Measuring ends once the stalled knock's answer is counted.
    const long answered = probe.answered();
    watched.answerUntil([&] { return probe.answered() > answered; });
    stalled = true;
    watched.answerUntil([&] { return probe.finished(); });
    return probe.longestWait();
}

// Threads of this process spinning on one core for their lifetime, beside the rival process
// there: each waits for the core most of the time.
class SpinningThreads {
public:
    SpinningThreads(int count, int core)
    {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, core] {
                pinCallingThread(core);
                while (!stop_.load()) {
                }
            });
        }
    }
    ~SpinningThreads()
    {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Keeps the calling thread's cores and gives them back at the end.
class KeptAffinity {
public:
    KeptAffinity() { pthread_getaffinity_np(pthread_self(), sizeof cores_, &cores_); }
    ~KeptAffinity() { pthread_setaffinity_np(pthread_self(), sizeof cores_, &cores_); }

private:
    cpu_set_t cores_;
};

} // namespace

TEST(ProgramStallProbe, CountsTheMainThreadsSleepAndWorkAndAHelpersWorkButNoWaitForACore)
{
    WatchedMainThread watched;
    EXPECT_GE(measuredOver(watched, [] { std::this_thread::sleep_for(150ms); }), 140ms) << "asleep";

    const KeptAffinity kept;
    const int core = firstAllowedCore();
    const RivalProcess rival(core);

    // The main thread runs 150 ms of its own time on a core that another process's spinning
    // thread shares with it: about as long again it waits for the core.
    steady_clock::duration took{};
    const milliseconds running = measuredOver(watched, [core] {
        pinCallingThread(core);
        spinFor(150ms);
    }, &took);
    EXPECT_GE(running, 140ms) << "running";
    EXPECT_LT(running, took - 60ms) << "the main thread's wait for its core was counted";

    // The main thread waits for a helper thread of its own that runs 150 ms on that shared
    // core: the helper's work holds it back, the helper's wait for the core does not.
    const milliseconds waiting = measuredOver(watched, [core] {
        std::mutex lock;
        std::condition_variable doneChanged;
        bool done = false;
        std::thread helper([&] {
            pinCallingThread(core);
            spinFor(150ms);
            std::lock_guard held(lock);
            done = true;
            doneChanged.notify_all();
        });
        {
            std::unique_lock held(lock);
            doneChanged.wait(held, [&] { return done; });
        }
        helper.join();
    }, &took);
    EXPECT_GE(waiting, 140ms) << "the helper's work";
    EXPECT_LT(waiting, took - 60ms) << "the helper's wait for its core was counted";
}

TEST(ProgramStallProbe, CountsTheMainThreadsSleepWhileThreadsItDoesNotWaitOnWaitForACore)
{
    WatchedMainThread watched;
    const int core = firstAllowedCore();
    const RivalProcess rival(core);
    // Three threads of the program share the rival's core: together they wait for it about
    // twice as long as the main thread sleeps, which sleeps on a timer, not on them.
    const SpinningThreads loaded(3, core);
    // The knocking thread's own waits for a core as it sends and as the answer comes, which
    // are left out, leave the measure that much short of the sleep on a loaded machine.
    EXPECT_GE(measuredOver(watched, [] { std::this_thread::sleep_for(300ms); }), 200ms)
        << "the other threads' waits for a core were taken off the main thread's sleep";
}
