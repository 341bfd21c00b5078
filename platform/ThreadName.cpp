#include "platform/ThreadName.h"

#include <cstring>
#include <pthread.h>

namespace {

// Initial-exec: no allocation on the first touch from a thread, as a render thread needs.
__attribute__((tls_model("initial-exec"))) thread_local bool t_named = false;

} // namespace

namespace ThreadName {

void setCurrent(const char* name) noexcept
{
    if (!name)
        return;
    char kept[kMaximumLength + 1] = {};
    std::strncpy(kept, name, kMaximumLength);
    pthread_setname_np(pthread_self(), kept);
}

void setCurrentOnce(const char* name) noexcept
{
    if (t_named)
        return;
    t_named = true;
    setCurrent(name);
}

} // namespace ThreadName
