#include "JackServerHangsUpFirst.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

std::atomic<bool> g_hangUpFirst{false};

bool isJackServerSocket(const sockaddr* address)
{
    if (!address || address->sa_family != AF_UNIX)
        return false;
    const char* path = reinterpret_cast<const sockaddr_un*>(address)->sun_path;
    return std::strncmp(path, "/dev/shm/jack_", 14) == 0;
}

// Returns once the peer has hung up (a generous bound for a loaded machine).
void awaitHangUp(int descriptor)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < giveUp) {
        pollfd watched{descriptor, POLLRDHUP, 0};
        if (::poll(&watched, 1, 100) > 0 && (watched.revents & (POLLRDHUP | POLLHUP)))
            return;
    }
}

} // namespace

extern "C" int connect(int descriptor, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto system = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const int result = system(descriptor, address, length);
    if (result == 0 && g_hangUpFirst.load() && isJackServerSocket(address))
        awaitHangUp(descriptor);
    return result;
}

namespace clipdeck::test {

JackServerHangsUpFirst::JackServerHangsUpFirst() { g_hangUpFirst.store(true); }

JackServerHangsUpFirst::~JackServerHangsUpFirst() { g_hangUpFirst.store(false); }

} // namespace clipdeck::test
