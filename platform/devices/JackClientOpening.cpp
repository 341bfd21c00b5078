#include "platform/devices/JackClientOpening.h"

#include "platform/devices/BrokenPipeSignal.h"
#include "platform/devices/JackThreadCancellation.h"
#include "platform/devices/SoundLibraryMessages.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <chrono>
#include <thread>

bool jackRefusalMayPass(jack_status_t status)
{
    // Nothing answered on the server's socket, or the request itself can never pass.
    constexpr int kFinal = JackServerFailed | JackInvalidOption | JackNameNotUnique | JackVersionError |
                           JackNoSuchClient | JackLoadFailure | JackInitFailure;
    return (status & kFinal) == 0;
}

namespace {

// Opens and closes take turns under it; the cleanups counted are those libjack told of in
// an open (its message comes on the opening thread, inside the open).
std::mutex& turns()
{
    static std::mutex mutex;
    return mutex;
}
std::atomic<unsigned> cleanups{0};

} // namespace

void noteJackLibraryMessage(const char* message)
{
    if (message && std::strstr(message, "clients are still allocated, cleanup"))
        cleanups.fetch_add(1);
}

jack_client_t* openJackClient(const char* name, jack_options_t options, jack_status_t* status,
                              const char* serverName, int tries, unsigned* cleanupsAtOpen)
{
    // Its messages are heard (and kept off standard error) before the first open.
    silenceSoundLibraryMessages();
    // Its threads stop only where they wait (JackThreadCancellation.h).
    deferJackThreadCancellation();
    // A server that hangs up on the newcomer must not end the program (BrokenPipeSignal.h).
    const BrokenPipeSignalHeld held;
    jack_status_t last{};
    jack_client_t* client = nullptr;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
        last = jack_status_t(0);
        const std::lock_guard turn(turns());
        const JackOpeningThreads startedHere;
        client = serverName ? jack_client_open(name, jack_options_t(options | JackNoStartServer | JackServerName),
                                               &last, serverName)
                            : jack_client_open(name, jack_options_t(options | JackNoStartServer), &last);
        if (cleanupsAtOpen)
            *cleanupsAtOpen = cleanups.load();
        if (client || !jackRefusalMayPass(last))
            break;
    }
    if (status)
        *status = last;
    return client;
}

bool jackCleanedUpSince(unsigned cleanupsAtOpen) { return cleanups.load() != cleanupsAtOpen; }

bool closeJackClient(jack_client_t* client, unsigned cleanupsAtOpen, bool deactivate)
{
    const BrokenPipeSignalHeld held;
    const std::lock_guard turn(turns());
    if (!client || cleanups.load() != cleanupsAtOpen)
        return false;
    if (deactivate)
        jack_deactivate(client);
    jack_client_close(client);
    return true;
}

bool jackFirstCycleCame(const std::function<bool()>& cycleCame, const std::function<bool()>& serverGone)
{
    const auto deadline = std::chrono::steady_clock::now() + kJackFirstCycleLimit;
    while (!cycleCame()) {
        if (serverGone() || std::chrono::steady_clock::now() >= deadline)
            return serverGone();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
