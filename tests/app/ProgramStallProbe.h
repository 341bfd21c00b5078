#pragma once
// How long a started program's main thread goes without a pass of its event loop, measured
// from outside: a thread of the test knocks on the program's one-program socket over and over
// (CKSingleInstance), each knock a message longer than any later start sends, which the
// program's main thread answers by closing the connection. The longest a knock waited for its
// answer is the longest a key or MIDI press arriving then would have waited.
// As MainThreadStallMonitor does within a program, the time the program's main thread was
// ready to run while other processes held every core (a loaded test machine) is left out, as
// the scheduler accounts it (/proc/<pid>/task/<pid>/schedstat), up to the answer; so is the
// knocking thread's own wait for a core to see the answer (beside which the main thread, done
// with the knock, may wait too). While the main thread waits on a thread of its own (blocked
// on a futex: a lock, a semaphore, a helper's result, the raster engine's painting threads),
// the wait for a core of the thread it waits on is left out too, up to the time it slept: a
// helper that a loaded machine keeps from running holds the main thread back by the machine's
// doing, while the helper's own work counts. Which thread that is cannot be seen from outside;
// it is taken to be the one of the program's other threads that waited longest for a core
// meanwhile (helpers the main thread waits on run side by side, so the longest wait is what
// held it back). A sleep on anything else (a timer, a file, a socket) waits on no thread of
// the program: all of it counts, however loaded the program's other threads are. On a machine
// without other load nothing is left out.

#include "support/ThreadSchedulerAccount.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

    // What one knock's wait is made of, followed from its send look by look: the program's
    // main thread's time on a core and waiting for one, and, between looks that both found it
    // waiting on a thread of its own, the longest wait for a core among its other threads
    // (each thread followed from its first look, or from its start when it began after the
    // send, so that a helper that ends before the answer still counts with what it waited until
    // the last look).
    class Knock {
    public:
        // Made right before the knock is sent: its time is taken last. (Taken after the send, it
        // would come late by the knocking thread's wait for a core once the send woke the
        // program's main thread, which then holds the knock.)
        Knock(int program, int ownThread, const ThreadSchedulerAccount& mainThread)
            : program_(program), ownThread_(ownThread), mainThread_(mainThread), mainAtSend_(mainThread.read()),
              mainAtLastLook_(mainAtSend_), mainAtLookBefore_(mainAtSend_),
              waitedOnAThreadAtLastLook_(mainThreadWaitsOnAThread(program))
        {
            for (const auto& [thread, waited] : ThreadSchedulerAccount::waitsOfThreadsOf(program_))
                othersAtLastLook_[thread] = waited;
            sent_ = lastLook_ = lookBefore_ = Clock::now();
        }
        Clock::time_point sent() const { return sent_; }

        // How long the main thread itself held the knock back so far: the time since its send
        // up to the answer (answeredAt, once the answer came; this look until then), less the
        // main thread's own wait for a core before the answer and what was excused while it
        // waited on a thread of its own. Of the main thread's wait since the look before, no
        // more counts than fits between that look and the answer: once it has answered, it may
        // wait beside the knocking thread on a loaded machine.
        Clock::duration heldBack(std::optional<Clock::time_point> answeredAt)
        {
            look();
            const Clock::time_point answered = answeredAt ? std::min(*answeredAt, lastLook_) : lastLook_;
            const Clock::duration waitedBefore = mainAtLookBefore_.waited - mainAtSend_.waited;
            const Clock::duration waitedSince =
                std::min<Clock::duration>(mainAtLastLook_.waited - mainAtLookBefore_.waited,
                                          std::max<Clock::duration>(answered - lookBefore_, {}));
            return std::max<Clock::duration>(answered - sent_ - waitedBefore - waitedSince - excused_, {});
        }

    private:
        // Excuses, of the time since the last look that the main thread slept, the longest
        // wait for a core of the program's other threads, when the main thread was found
        // waiting on a thread of its own at both looks (at one only, it may have slept on
        // something else for most of the time between).
        void look()
        {
            const Clock::time_point now = Clock::now();
            const ThreadSchedulerAccount::Times main = mainThread_.read();
            const bool waitsOnAThread = mainThreadWaitsOnAThread(program_);
            std::map<int, std::chrono::nanoseconds> others;
            Clock::duration longestWait{};
            for (const auto& [thread, waited] : ThreadSchedulerAccount::waitsOfThreadsOf(program_)) {
                others[thread] = waited;
                if (thread == program_ || thread == ownThread_)
                    continue;
                const auto before = othersAtLastLook_.find(thread);
                const std::chrono::nanoseconds from = before == othersAtLastLook_.end() ? std::chrono::nanoseconds{}
                                                                                       : before->second;
                longestWait = std::max<Clock::duration>(longestWait, waited - from);
            }
            if (waitsOnAThread && waitedOnAThreadAtLastLook_) {
                const Clock::duration slept = (now - lastLook_) - (main.ran - mainAtLastLook_.ran) -
                                              (main.waited - mainAtLastLook_.waited);
                excused_ += std::clamp<Clock::duration>(longestWait, {}, std::max<Clock::duration>(slept, {}));
            }
            lookBefore_ = lastLook_;
            mainAtLookBefore_ = mainAtLastLook_;
            lastLook_ = now;
            mainAtLastLook_ = main;
            othersAtLastLook_ = std::move(others);
            waitedOnAThreadAtLastLook_ = waitsOnAThread;
        }

        const int program_;
        const int ownThread_;
        const ThreadSchedulerAccount& mainThread_;
        const ThreadSchedulerAccount::Times mainAtSend_;
        ThreadSchedulerAccount::Times mainAtLastLook_;
        ThreadSchedulerAccount::Times mainAtLookBefore_;
        bool waitedOnAThreadAtLastLook_;
        std::map<int, std::chrono::nanoseconds> othersAtLastLook_;
        Clock::time_point sent_;
        Clock::time_point lastLook_;
        Clock::time_point lookBefore_;
        Clock::duration excused_{};
    };

    // Whether the program's main thread is blocked on a futex: waiting on a thread of its own
    // (/proc/<pid>/task/<pid>/syscall names the call a blocked thread is in). Not when it
    // cannot be told.
    static bool mainThreadWaitsOnAThread(int program)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/task/%d/syscall", program, program);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        char text[32] = {};
        const ssize_t size = ::read(file, text, sizeof text - 1);
        ::close(file);
        if (size <= 0 || !std::isdigit(static_cast<unsigned char>(text[0])))
            return false; // "running", or "-1" outside a call
        const long call = std::strtol(text, nullptr, 10);
#ifdef SYS_futex_waitv
        if (call == SYS_futex_waitv)
            return true;
#endif
        return call == SYS_futex;
    }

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
        Knock knock(program_, ownThread, programMainThread_);
        bool closed = ::send(fd, tooLong, sizeof tooLong, MSG_NOSIGNAL) != ssize_t(sizeof tooLong);
        bool counted = false;
        {
            std::lock_guard lock(mutex_);
            counted = measuring_ && knock.sent() >= from_;
        }
        // The wait up to the last look that found measuring still on.
        Clock::duration measured{};
        // When the answer came, as far as the knocking thread can tell, once it saw it.
        std::optional<Clock::time_point> answeredAt;
        while (running_.load()) {
            if (counted && measuringEnds()) {
                finish(measured);
                counted = false;
            }
            if (counted)
                measured = knock.heldBack(answeredAt);
            {
                std::lock_guard lock(mutex_);
                open_ = counted ? measured : Clock::duration{};
            }
            if (closed)
                break;
            const auto ownBefore = own.read();
            const auto polled = Clock::now();
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 10) > 0) {
                char byte;
                closed = ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
                if (closed)
                    answeredAt = whenTheAnswerCame(own, ownBefore, polled);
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

    // When the answer the knocking thread has just seen came, from its account before it polled
    // (at polled): less its wait for a core meanwhile, when the answer woke it from its sleep in
    // the poll, but never before the poll; as it sees it when it never slept there: it was kept
    // from sleeping (a loaded machine often takes the core from a thread as it leaves the call
    // before), and how much of that wait came after the answer cannot be told.
    static Clock::time_point whenTheAnswerCame(const ThreadSchedulerAccount& own,
                                               const ThreadSchedulerAccount::Times& before, Clock::time_point polled)
    {
        const Clock::time_point seen = Clock::now();
        const ThreadSchedulerAccount::Times after = own.read();
        const Clock::duration waited = after.waited - before.waited;
        const Clock::duration slept = (seen - polled) - (after.ran - before.ran) - waited;
        return slept > std::chrono::microseconds(200) ? std::max(seen - waited, polled) : seen;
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
