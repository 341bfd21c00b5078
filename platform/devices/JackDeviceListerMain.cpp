// The "clipdeck-jack-devices" program: prints the JACK device listing (DeviceListing.h)
// on standard output and ends. Clipdeck runs it to keep JACK clients of passing reads out of
// its own process (JackDeviceLister.h).
//
// A device is a JACK client with audio ports, listed in the order the server gives them,
// the first being the default both ways; its output channels are its input ports (what we
// play into), its input channels its output ports. One client of ours reads all of it.
//
// No server (nothing listens on its socket, or a killed one's socket is left) is a listing
// with no devices: the program then takes JACK as gone. A server that is there but refuses
// our client (starting, ending, or starved of time) is no answer: nothing is printed, and
// the program keeps the devices it knew rather than take a live server's outputs as gone.

#include "platform/devices/DeviceListing.h"
#include "platform/devices/JackClientOpening.h"
#include "platform/devices/JackDeviceLister.h"
#include "platform/devices/SoundLibraryMessages.h"

#include <jack/jack.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// A client of the server, else whether a server was there at all.
struct Opened {
    jack_client_t* client = nullptr;
    bool serverThere = false;
};

Opened openClient()
{
    jack_status_t status{};
    if (jack_client_t* client = openJackClient(kJackDeviceListerClientName, JackNullOption, &status, nullptr, 3))
        return {client, true};
    // JackServerFailed: nothing took the connection to the server's socket.
    return {nullptr, (status & JackServerFailed) == 0};
}

// The listing; nothing when a server is there but refused every client of ours.
std::optional<DeviceListing> listJackDevices()
{
    DeviceListing listing;
    const Opened opened = openClient();
    if (!opened.client) {
        if (opened.serverThere)
            return std::nullopt;
        return listing;
    }
    jack_client_t* client = opened.client;
    const unsigned rate = jack_get_sample_rate(client);
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)) {
        for (int i = 0; ports[i]; ++i) {
            const char* colon = std::strchr(ports[i], ':');
            if (!colon || colon == ports[i])
                continue;
            const std::string name(ports[i], size_t(colon - ports[i]));
            ListedDevice* device = nullptr;
            for (ListedDevice& known : listing.devices) {
                if (known.name == name)
                    device = &known;
            }
            if (!device) {
                listing.devices.push_back({unsigned(listing.devices.size()), true, 0, 0, rate, {rate}, name});
                device = &listing.devices.back();
            }
            const int flags = jack_port_flags(jack_port_by_name(client, ports[i]));
            if (flags & JackPortIsInput)
                ++device->outputChannels;
            if (flags & JackPortIsOutput)
                ++device->inputChannels;
        }
        jack_free(ports);
    }
    jack_client_close(client);
    listing.count = unsigned(listing.devices.size());
    return listing;
}

} // namespace

int main()
{
    silenceSoundLibraryMessages();
    const std::optional<DeviceListing> listing = listJackDevices();
    if (!listing)
        return 1; // no answer: nothing on standard output
    const std::string text = formatListing(*listing);
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}
