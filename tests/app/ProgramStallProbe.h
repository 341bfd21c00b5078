#pragma once
// How long a started program's main thread goes without a pass of its event loop, measured
// from outside: a thread of the test knocks on the program's one-program socket over and over
// (CKSingleInstance), each knock a message longer than any later start sends, which the
// program's main thread answers by closing the connection. The longest a knock waited for its
// answer is the longest a key or MIDI press arriving then would have waited.
// As MainThreadStallMonitor does within a program, the time the program's main thread was
// ready to run while other processes held every core (a loaded test machine) is left out, as
// the scheduler accounts it (/proc/<pid>/task/<pid>/schedstat); so is the knocking thread's
// own wait for a core to send its knock and to see the answer. While the main thread slept
// (on a lock, a semaphore, a helper's result: the raster engine's painting threads, a loader
// holding a lock), the time the program's other threads waited for a core is left out too,
// up to the time it slept: a helper that a loaded machine keeps from running holds the main
// thread back by the machine's doing, while the helper's own work counts. On a machine
// without other load nothing is left out.

#include "support/ThreadSchedulerAccount.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace clipdeck::test {

class ProgramStallProbe {
public:
    // program: the started program's process id; socketPath: its one-program socket. Knocks
    // begin at once; waits are measured once measureUntil() asks for them.
    ProgramStallProbe(pid_t program, const QString& socketPath)
        : socketPath_(QFile::encodeName(socketPath)), program_(int(program)),
          programMainThread_(int(program), int(program))
    {
        thread_ = std::thread([this] { knock(); });
    }
    ~ProgramStallProbe()
    {
        running_.store(false);
        thread_.join();
    }
    ProgramStallProbe(const ProgramStallProbe&) = delete;
    ProgramStallProbe& operator=(const ProgramStallProbe&) = delete;

    // Measures the knocks sent after the program's next answer until done() is found true;
    // done() is asked on the knocking thread, every 10 ms while a knock waits and at each
    // answer. What the main thread is doing when measuring is asked for (its start, the first
    // drawing of a window just shown) is left out, and so is what the program does once done()
    // holds (it wrote a message, and builds its alert).
    void measureUntil(std::function<bool()> done)
    {
        std::lock_guard lock(mutex_);
        from_ = Clock::time_point::max();
        done_ = std::move(done);
        measuring_ = true;
        finished_ = false;
        answered_ = 0;
        longest_ = {};
    }
    // done() was found true.
    bool finished() const
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // Knocks answered while measuring.
    long answered() const
    {
        std::lock_guard lock(mutex_);
        return answered_;
    }
    // The longest wait of a knock measured so far (the one waiting now included).
    std::chrono::milliseconds longestWait() const
    {
        std::lock_guard lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, open_));
    }

private:
    using Clock = std::chrono::steady_clock;

    // Whether measuring has ended: done() holds. Asked without the lock held.
    bool measuringEnds()
    {
        std::function<bool()> done;
        {
            std::lock_guard lock(mutex_);
            if (!measuring_ || !done_)
                return false;
            done = done_;
        }
        return done();
    }

    // What one knock's wait is made of, followed from its send: the program's main thread's
    // time on a core and waiting for one, and how long its other threads waited for a core
    // (each thread followed from its first look, so that a helper that ends before the answer
    // still counts with what it waited until the last look).
    class Knock {
    public:
        Knock(int program, int ownThread, const ThreadSchedulerAccount& mainThread)
            : program_(program), ownThread_(ownThread), mainThread_(mainThread), sent_(Clock::now()),
              mainAtSend_(mainThread.read())
        {
            for (const auto& [thread, waited] : ThreadSchedulerAccount::waitsOfThreadsOf(program_))
                others_[thread] = {waited, waited};
        }
        Clock::time_point sent() const { return sent_; }

        // How long the main thread itself held the knock back so far: the time since its send,
        // less its own wait for a core, the knocking thread's wait for one to see the answer
        // (ownWake) and, of the time the main thread slept, what its other threads waited.
        Clock::duration heldBack(Clock::duration ownWake)
        {
            const Clock::duration elapsed = Clock::now() - sent_;
            const ThreadSchedulerAccount::Times main = mainThread_.read();
            const Clock::duration waited = main.waited - mainAtSend_.waited;
            const Clock::duration ran = main.ran - mainAtSend_.ran;
            for (const auto& [thread, waited] : ThreadSchedulerAccount::waitsOfThreadsOf(program_)) {
                const auto at = others_.try_emplace(thread, Waits{{}, waited}).first;
                at->second.last = std::max(at->second.last, waited);
            }
            Clock::duration othersWaited{};
            for (const auto& [thread, waits] : others_)
                if (thread != program_ && thread != ownThread_)
                    othersWaited += waits.last - waits.atSend;
            const Clock::duration slept = std::max<Clock::duration>(elapsed - ran - waited - ownWake, {});
            const Clock::duration excused = std::clamp<Clock::duration>(othersWaited, {}, slept);
            return std::max<Clock::duration>(elapsed - waited - ownWake - excused, {});
        }

    private:
        struct Waits {
            std::chrono::nanoseconds atSend, last;
        };
        const int program_;
        const int ownThread_;
        const ThreadSchedulerAccount& mainThread_;
        const Clock::time_point sent_;
        const ThreadSchedulerAccount::Times mainAtSend_;
        std::map<int, Waits> others_;
    };

    // One knock, until the program answers it (true) or the probe stops; counted into the
    // waits when it was sent while measuring.
    bool knockOnce(const sockaddr_un& address, const ThreadSchedulerAccount& own, int ownThread)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        // A length past any later start's message: the program closes the connection. The
        // wait is timed from the send on: the program can answer nothing before.
        const unsigned char tooLong[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        bool closed = ::send(fd, tooLong, sizeof tooLong, MSG_NOSIGNAL) != ssize_t(sizeof tooLong);
        Knock knock(program_, ownThread, programMainThread_);
        bool counted = false;
        {
            std::lock_guard lock(mutex_);
            counted = measuring_ && knock.sent() >= from_;
        }
        // The wait up to the last look that found measuring still on.
        Clock::duration measured{};
        // The knocking thread's wait for a core to see the answer, once it came.
        Clock::duration ownWake{};
        while (running_.load()) {
            if (counted && measuringEnds()) {
                finish(measured);
                counted = false;
            }
            if (counted)
                measured = knock.heldBack(ownWake);
            {
                std::lock_guard lock(mutex_);
                open_ = counted ? measured : Clock::duration{};
            }
            if (closed)
                break;
            const auto ownWaitedBefore = own.read().waited;
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 10) > 0) {
                char byte;
                closed = ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
                if (closed)
                    ownWake = own.read().waited - ownWaitedBefore;
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        if (closed && counted) {
            ++answered_;
            longest_ = std::max(longest_, measured);
        }
        open_ = {};
        if (closed && measuring_ && from_ == Clock::time_point::max())
            from_ = Clock::now();
        return closed;
    }

    void finish(Clock::duration lastWait)
    {
        std::lock_guard lock(mutex_);
        longest_ = std::max(longest_, lastWait);
        measuring_ = false;
        finished_ = true;
    }

    void knock()
    {
        const ThreadSchedulerAccount own;
        const int ownThread = int(::gettid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.constData(),
                    std::min<size_t>(size_t(socketPath_.size()), sizeof address.sun_path - 1));
        while (running_.load()) {
            if (!knockOnce(address, own, ownThread)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // A breath between knocks, so that they take little of the program's time; a stall
            // that begins in it is still met by the next knock.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray socketPath_;
    const int program_;
    const ThreadSchedulerAccount programMainThread_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::function<bool()> done_;
    Clock::time_point from_ = Clock::time_point::max();
    bool measuring_ = false;
    bool finished_ = false;
    long answered_ = 0;
    Clock::duration longest_{};
    Clock::duration open_{};
    std::thread thread_;
};

} // namespace clipdeck::test
