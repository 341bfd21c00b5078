#pragma once
// How long a started program's main thread goes without a pass of its event loop, measured
// from outside: a thread of the test knocks on the program's one-program socket over and over
// (CKSingleInstance), each knock a message longer than any later start sends, which the
// program's main thread answers by closing the connection. The longest a knock waited for its
// answer is the longest a key or MIDI press arriving then would have waited.
// As MainThreadStallMonitor does within a program, the time the program's main thread and the
// knocking thread were ready to run while other processes held every core (a loaded test
// machine) is left out, as the scheduler accounts it (/proc/<pid>/task/<pid>/schedstat).

#include "support/ThreadSchedulerAccount.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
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
    // begin at once; waits are measured from measureUntil() on.
    ProgramStallProbe(pid_t program, const QString& socketPath)
        : socketPath_(QFile::encodeName(socketPath)), programMainThread_(int(program), int(program))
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

    // Measures the knocks sent from now on (from the program's first answer, when it has
    // answered none yet: its start is not measured) until done() is found true; done() is
    // asked on the knocking thread, every 10 ms while a knock waits and at each answer. What
    // the program does once done() holds (it wrote a message, and builds its alert) is left out.
    void measureUntil(std::function<bool()> done)
    {
        std::lock_guard lock(mutex_);
        from_ = everAnswered_ ? Clock::now() : Clock::time_point::max();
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

    // One knock, until the program answers it (true) or the probe stops; counted into the
    // waits when it was sent while measuring.
    bool knockOnce(const sockaddr_un& address, const ThreadSchedulerAccount& own)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        const auto sent = Clock::now();
        const auto programWaitedAtSend = programMainThread_.read().waited;
        const auto ownWaitedAtSend = own.read().waited;
        const auto waitedSoFar = [&] {
            const auto waited =
                (programMainThread_.read().waited - programWaitedAtSend) + (own.read().waited - ownWaitedAtSend);
            return std::max<Clock::duration>(Clock::now() - sent - waited, {});
        };
        bool counted = false;
        {
            std::lock_guard lock(mutex_);
            counted = measuring_ && sent >= from_;
        }
        // A length past any later start's message: the program closes the connection.
        const unsigned char tooLong[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        bool closed = ::send(fd, tooLong, sizeof tooLong, MSG_NOSIGNAL) != ssize_t(sizeof tooLong);
        // The wait up to the last look that found measuring still on.
        Clock::duration measured{};
        while (running_.load()) {
            if (counted && measuringEnds()) {
                finish(measured);
                counted = false;
            }
            if (counted)
                measured = waitedSoFar();
            {
                std::lock_guard lock(mutex_);
                open_ = counted ? measured : Clock::duration{};
            }
            if (closed)
                break;
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 10) > 0) {
                char byte;
                closed = ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
            }
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        if (closed && counted) {
            ++answered_;
            longest_ = std::max(longest_, measured);
        }
        open_ = {};
        if (closed && !everAnswered_) {
            everAnswered_ = true;
            if (from_ == Clock::time_point::max())
                from_ = Clock::now();
        }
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
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath_.constData(),
                    std::min<size_t>(size_t(socketPath_.size()), sizeof address.sun_path - 1));
        while (running_.load()) {
            if (!knockOnce(address, own)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // A breath between knocks, so that they take little of the program's time; a stall
            // that begins in it is still met by the next knock.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray socketPath_;
    const ThreadSchedulerAccount programMainThread_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::function<bool()> done_;
    Clock::time_point from_ = Clock::time_point::max();
    bool everAnswered_ = false;
    bool measuring_ = false;
    bool finished_ = false;
    long answered_ = 0;
    Clock::duration longest_{};
    Clock::duration open_{};
    std::thread thread_;
};

} // namespace clipdeck::test
