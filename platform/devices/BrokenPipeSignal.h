#pragma once
// libjack speaks to its server over a socket with plain write(): a server that hangs up on a
// client (one that turns newcomers away while it starts, ends or is loaded, or one that dies
// during a request) raises SIGPIPE on the writing thread, and that signal ends the whole
// program at once, without a word. libjack holds the signal back only on the thread that
// opened the process's first client, and only until the last one closes.
//
// While this lives, SIGPIPE is held back on the calling thread: the write fails (EPIPE), which
// libjack reports as a failed request, and a signal raised meanwhile is taken away as the hold
// ends, before the thread's own mask comes back. Threads libjack starts meanwhile (a client's
// notification and process threads) keep the hold for their whole life.

#include <csignal>

class BrokenPipeSignalHeld {
public:
    BrokenPipeSignalHeld();
    ~BrokenPipeSignalHeld();
    BrokenPipeSignalHeld(const BrokenPipeSignalHeld&) = delete;
    BrokenPipeSignalHeld& operator=(const BrokenPipeSignalHeld&) = delete;

private:
    sigset_t before_;
};
