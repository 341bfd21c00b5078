#include "platform/devices/BrokenPipeSignal.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

sigset_t brokenPipeOnly()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

} // namespace

BrokenPipeSignalHeld::BrokenPipeSignalHeld()
{
    const sigset_t pipe = brokenPipeOnly();
    pthread_sigmask(SIG_BLOCK, &pipe, &before_);
}

BrokenPipeSignalHeld::~BrokenPipeSignalHeld()
{
    // A hold within a hold leaves the taking to the outer one; libjack may have changed the
    // thread's mask meanwhile (its last client's close puts back an older mask), so the mask
    // of before is set again whole.
    if (!sigismember(&before_, SIGPIPE)) {
        const sigset_t pipe = brokenPipeOnly();
        const timespec noWait{};
        for (;;) {
            const int taken = sigtimedwait(&pipe, nullptr, &noWait);
            if (taken != SIGPIPE && !(taken < 0 && errno == EINTR))
                break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
