#pragma once
// For test code that stands in for a function of the JACK library in the whole test program
// (to watch the program's calls): the library's own definition, to go on to.

#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace clipdeck::test {

// The JACK library's own definition of a function the test program defines too.
template <class Function>
Function jackLibraryDefinition(Function, const char* name)
{
    void* function = dlsym(RTLD_NEXT, name);
    if (!function) {
        std::fprintf(stderr, "JACK watch: no library definition of %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

// The library's jack_client_open, given the optional arguments of a call to ours: they are
// read in the library's order, each present when its option is.
inline jack_client_t* openWithJackLibrary(const char* name, jack_options_t options, jack_status_t* status,
                                          va_list arguments)
{
    static const auto open = jackLibraryDefinition(&::jack_client_open, "jack_client_open");
    const char* extra[4] = {nullptr, nullptr, nullptr, nullptr};
    int count = 0;
    for (const jack_options_t option : {JackServerName, JackLoadName, JackLoadInit, JackSessionID}) {
        if (options & option)
            extra[count++] = va_arg(arguments, const char*);
    }
    return open(name, options, status, extra[0], extra[1], extra[2], extra[3]);
}

} // namespace clipdeck::test
