#pragma once
// libjack runs its threads with asynchronous cancellation, and cancels them when it closes a
// client or, once a server has ended, cleans up the clients the process still holds at its
// next open. A thread cancelled asynchronously stops at whatever instruction it is at: maybe
// inside the C library with one of its locks held. The thread that tells a client of its
// server's end does so through strerror(), which holds the locale lock; cancelled there, it
// holds that lock for good, and the next taker (the program's exit among them) waits for ever.
//
// The threads libjack starts while a client opens (the one that reads the server's
// notifications and tells of its end, and libjack's message thread) wait where a deferred
// cancellation stops them: for them, asynchronous cancellation is made deferred, so they stop
// only where they wait, where the C library holds none of its locks. The thread that runs the
// cycle is left as libjack sets it: it waits on a bare futex, which a deferred cancellation
// never interrupts (and the cycle's callbacks hold cancellation off, see CallbackGate).

// Installs libjack's thread creator, once; openJackClient() calls it before each open.
void deferJackThreadCancellation();

// For its length, the threads libjack starts on this thread are cancelled only where they
// wait. openJackClient() holds one around each open.
class JackOpeningThreads {
public:
    JackOpeningThreads();
    ~JackOpeningThreads();
    JackOpeningThreads(const JackOpeningThreads&) = delete;
    JackOpeningThreads& operator=(const JackOpeningThreads&) = delete;
};
