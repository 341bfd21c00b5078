/*
 * Runs a callable on a new thread with a chosen stack size and joins that thread before returning,
 * so the callable may refer to the caller's locals.
 */
#include "platform/plugins/LV2ParserStack.h"

#include <pthread.h>

namespace {

void* callIt(void* call)
{
    (*static_cast<const std::function<void()>*>(call))();
    return nullptr;
}

} // namespace

bool LV2ParserStack::run(size_t stackBytes, const std::function<void()>& call)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_t thread;
    // A refused size stops here, before any thread exists.
    const bool made = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                      pthread_create(&thread, &attributes, &callIt, const_cast<std::function<void()>*>(&call)) == 0;
    pthread_attr_destroy(&attributes);
    if (made)
        pthread_join(thread, nullptr);
    return made;
}
