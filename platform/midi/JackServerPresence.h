#pragma once
// Whether a JACK server may answer a client opened now, told from the files a running server
// keeps, without the JACK library. Opening a client where no server runs costs the library
// milliseconds of its own sleeps (tens of them on a busy machine), and the MIDI sources are
// listed on the main thread every second: with no server there, the listing skips the open.
// Anything that may be a server counts (JACK 2's request socket, JACK 1's folder, PipeWire's
// socket where the JACK library loaded is PipeWire's, or a promiscuous server whose files we
// cannot name), so a server that could answer is always tried.

#include <string>

struct JackServerPlaces {
    std::string shmFolder;     // where JACK keeps its sockets: /dev/shm
    std::string runtimeFolder; // XDG_RUNTIME_DIR, where PipeWire keeps its socket; may be empty
    std::string serverName;    // JACK_DEFAULT_SERVER, or "default"
    unsigned uid = 0;
    bool promiscuous = false; // JACK_PROMISCUOUS_SERVER is set
    bool pipeWireLibrary = false; // the JACK library loaded is PipeWire's, which serves clients itself

    // The places of this process's user and environment.
    static JackServerPlaces current();
};

bool jackServerMayAnswer(const JackServerPlaces& places);
