#include "JackPortRegistrationWatch.h"

#include "support/JackLibraryDefinitions.h"

#include <jack/jack.h>

#include <cstdarg>
#include <mutex>
#include <set>

namespace {

std::mutex g_mutex;
std::set<jack_client_t*> g_active;
std::vector<std::string> g_registeredOnActive;

#define LIBRARY(name)                                                                                                 \
    ([] {                                                                                                              \
        static const auto function = clipdeck::test::jackLibraryDefinition(&::name, #name);                            \
        return function;                                                                                               \
    }())

} // namespace

extern "C" {

// A client whose server went away is abandoned by the program, never closed, and the JACK
// library frees it itself: a client opened later may get the same address. A client just
// opened is never active, whatever an earlier one at its address was.
jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    va_list arguments;
    va_start(arguments, status);
    jack_client_t* client = clipdeck::test::openWithJackLibrary(name, options, status, arguments);
    va_end(arguments);
    if (client) {
        std::lock_guard lock(g_mutex);
        g_active.erase(client);
    }
    return client;
}

int jack_activate(jack_client_t* client)
{
    const int result = LIBRARY(jack_activate)(client);
    if (result == 0) {
        std::lock_guard lock(g_mutex);
        g_active.insert(client);
    }
    return result;
}

int jack_deactivate(jack_client_t* client)
{
    {
        std::lock_guard lock(g_mutex);
        g_active.erase(client);
    }
    return LIBRARY(jack_deactivate)(client);
}

int jack_client_close(jack_client_t* client)
{
    {
        std::lock_guard lock(g_mutex);
        g_active.erase(client);
    }
    return LIBRARY(jack_client_close)(client);
}

jack_port_t* jack_port_register(jack_client_t* client, const char* name, const char* type, unsigned long flags,
                                unsigned long bufferSize)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_active.count(client))
            g_registeredOnActive.emplace_back(name ? name : "");
    }
    return LIBRARY(jack_port_register)(client, name, type, flags, bufferSize);
}

} // extern "C"

namespace clipdeck::test {

std::vector<std::string> portsRegisteredOnActiveClients()
{
    std::lock_guard lock(g_mutex);
    return g_registeredOnActive;
}

} // namespace clipdeck::test
