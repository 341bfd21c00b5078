#include "platform/midi/JackServerPresence.h"

#include <cstdlib>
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

} // namespace

JackServerPlaces JackServerPlaces::current()
{
    JackServerPlaces places;
    places.shmFolder = "/dev/shm";
    places.runtimeFolder = environment("XDG_RUNTIME_DIR");
    places.serverName = environment("JACK_DEFAULT_SERVER");
    if (places.serverName.empty())
        places.serverName = "default";
    places.uid = ::getuid();
    places.promiscuous = std::getenv("JACK_PROMISCUOUS_SERVER") != nullptr;
    return places;
}

bool jackServerMayAnswer(const JackServerPlaces& places)
{
    if (places.promiscuous)
        return true;
    const std::string uid = std::to_string(places.uid);
    if (exists(places.shmFolder + "/jack_" + places.serverName + "_" + uid + "_0")) // JACK 2
        return true;
    if (exists(places.shmFolder + "/jack-" + uid + "/" + places.serverName)) // JACK 1
        return true;
    return !places.runtimeFolder.empty() && exists(places.runtimeFolder + "/pipewire-0");
}
