#include "JackClientOpenCount.h"

#include "support/JackLibraryDefinitions.h"

#include <atomic>
#include <cstdarg>

namespace {
std::atomic<int> g_opensBegun{0};
std::atomic<int> g_opensReturned{0};
} // namespace

extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status, ...)
{
    ++g_opensBegun;
    va_list arguments;
    va_start(arguments, status);
    jack_client_t* client = clipdeck::test::openWithJackLibrary(name, options, status, arguments);
    va_end(arguments);
    ++g_opensReturned;
    return client;
}

int clipdeck::test::jackClientOpensBegun() { return g_opensBegun.load(); }

int clipdeck::test::jackClientOpensUnderWay() { return g_opensBegun.load() - g_opensReturned.load(); }
