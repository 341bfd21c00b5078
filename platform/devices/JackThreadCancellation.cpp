#include "platform/devices/JackThreadCancellation.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

using SetCancelType = int (*)(int, int*);

// Looked up once, before the first open, never on a library's real-time thread.
SetCancelType cLibrarySetCancelType()
{
    static const auto found = reinterpret_cast<SetCancelType>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return found;
}

thread_local bool opening = false;            // this thread is inside an open
thread_local bool cancelledWhereItWaits = false; // this thread was started inside an open

struct Start {
    void* (*function)(void*);
    void* argument;
};

void* startCancelledWhereItWaits(void* start)
{
    const Start begun = *static_cast<Start*>(start);
    delete static_cast<Start*>(start);
    cancelledWhereItWaits = true;
    return begun.function(begun.argument);
}

int createThread(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*), void* argument)
{
    if (!opening)
        return pthread_create(thread, attributes, function, argument);
    auto* start = new Start{function, argument};
    const int created = pthread_create(thread, attributes, &startCancelledWhereItWaits, start);
    if (created != 0)
        delete start;
    return created;
}

} // namespace

// Libraries reach this definition before the C library's: the program's own comes first.
extern "C" int pthread_setcanceltype(int type, int* oldType)
{
    if (type == PTHREAD_CANCEL_ASYNCHRONOUS && cancelledWhereItWaits)
        type = PTHREAD_CANCEL_DEFERRED;
    const SetCancelType set = cLibrarySetCancelType();
    return set ? set(type, oldType) : EINVAL;
}

void deferJackThreadCancellation()
{
    static const bool installed = [] {
        (void)cLibrarySetCancelType();
        jack_set_thread_creator(&createThread);
        return true;
    }();
    (void)installed;
}

JackOpeningThreads::JackOpeningThreads() { opening = true; }

JackOpeningThreads::~JackOpeningThreads() { opening = false; }
