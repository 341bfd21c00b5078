#include "platform/devices/JackClientOpening.h"

#include <chrono>
#include <thread>

bool jackRefusalMayPass(jack_status_t status)
{
    // Nothing answered on the server's socket, or the request itself can never pass.
    constexpr int kFinal = JackServerFailed | JackInvalidOption | JackNameNotUnique | JackVersionError |
                           JackNoSuchClient | JackLoadFailure | JackInitFailure;
    return (status & kFinal) == 0;
}

jack_client_t* openJackClient(const char* name, jack_options_t options, jack_status_t* status,
                              const char* serverName, int tries)
{
    jack_status_t last{};
    jack_client_t* client = nullptr;
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
        last = jack_status_t(0);
        client = serverName ? jack_client_open(name, jack_options_t(options | JackNoStartServer | JackServerName),
                                               &last, serverName)
                            : jack_client_open(name, jack_options_t(options | JackNoStartServer), &last);
        if (client || !jackRefusalMayPass(last))
            break;
    }
    if (status)
        *status = last;
    return client;
}
