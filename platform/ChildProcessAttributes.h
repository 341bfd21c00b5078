#pragma once
// The spawn attributes of a child process that starts clean, whatever this process set for
// its own threads: every signal at its default disposition and none blocked (so that a
// crash in the child ends it, and signals sent to it arrive).
//
// Any thread.

#include <signal.h>
#include <spawn.h>

class ChildProcessAttributes {
public:
    ChildProcessAttributes()
    {
        posix_spawnattr_init(&attributes_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~ChildProcessAttributes() { posix_spawnattr_destroy(&attributes_); }
    ChildProcessAttributes(const ChildProcessAttributes&) = delete;
    ChildProcessAttributes& operator=(const ChildProcessAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};
