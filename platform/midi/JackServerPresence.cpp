/*
 * Splits the question in two: current() reads the environment into a plain value, and
 * jackServerMayAnswer() turns that value into paths to stat(). The second step reads no
 * environment, so it can run on another thread.
 */
#include "platform/midi/JackServerPresence.h"

#include <jack/jack.h>

#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// PipeWire installs its own JACK library in a folder of its own, in place of JACK's.
bool jackLibraryIsPipeWires()
{
    Dl_info library{};
    return ::dladdr(reinterpret_cast<void*>(&jack_client_open), &library) != 0 && library.dli_fname &&
           std::string(library.dli_fname).find("pipewire") != std::string::npos;
}

} // namespace

JackServerPlaces JackServerPlaces::current()
{
    JackServerPlaces places;
    places.shmFolder = "/dev/shm";
    places.runtimeFolder = environment("XDG_RUNTIME_DIR");
    places.serverName = environment("JACK_DEFAULT_SERVER");
    // An unset and an empty variable both arrive here as an empty string.
    if (places.serverName.empty())
        places.serverName = "default";
    places.uid = ::getuid();
    // Set to an empty value still counts here.
    places.promiscuous = std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr;
    static const bool pipeWire = jackLibraryIsPipeWires();
    places.pipeWireLibrary = pipeWire;
    return places;
}

bool jackServerMayAnswer(const JackServerPlaces& places)
{
    if (places.promiscuous)
        return true;
    const std::string uid = std::to_string(places.uid);
    // Uid 1000 and server default give /dev/shm/jack_default_1000_0.
    if (exists(places.shmFolder + "/jack_" + places.serverName + "_" + uid + "_0")) // JACK 2
        return true;
    if (exists(places.shmFolder + "/jack-" + uid + "/" + places.serverName)) // JACK 1
        return true;
    // Without the empty check, an unset folder would be looked for as /pipewire-0 at the root.
    return places.pipeWireLibrary && !places.runtimeFolder.empty() && exists(places.runtimeFolder + "/pipewire-0");
}
