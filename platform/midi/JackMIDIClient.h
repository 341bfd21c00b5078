#pragma once
// Inside the MIDI layer: the MIDI ports of a running JACK server, for where there is no ALSA
// sequencer (JackMIDIGraph.h says how they are listed and connected).
//
// Nothing here waits for a server: the main thread lists and connects (MIDISetupMonitor),
// and a server may take seconds to answer a client, or never answer. Every listing, open and
// close is made in turn on a thread of this object's ("jack midi"); a call hands its work
// there and answers from what the last listing found. A listing asked for while one waits is
// not asked again. So the sources a caller sees are those of the listing before: a server's
// sources show at the check after it came, and a connection's client is made a moment after
// connect() returned. A connection that was refused in a way that may pass, or that its
// listings found deaf, is counted (connectionsLost()), and the set-up check that sees the
// count change connects its source again.
//
// Clock, time-code and active-sensing messages are left out, as on the sequencer.
//
// Threads: every call on the main thread (or one thread at a time). Connections go before
// this object does; its destructor waits a moment for the work left, and leaves what a server
// still holds to end by itself.

#include "platform/midi/MIDISystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JackMIDIGraph;
class OperationQueue;

class JackMIDIClient {
public:
    // name: our listing client's name in the JACK graph.
    explicit JackMIDIClient(const QString& name);
    ~JackMIDIClient();

    // The full names of the server's MIDI output ports ("client:port") as last listed (none
    // without a server; those listed before while the server refuses our listing client);
    // asks for a new listing.
    std::vector<std::string> sourcePorts();
    // A connection of the output port of that name to an input port portName of a new client
    // of ours named clientName (JACK numbers a name already taken), made aside; nothing when
    // the last listing had no such port.
    std::unique_ptr<MIDISystem::Connection> connect(const std::string& source, const QString& clientName,
                                                    const QString& portName, std::shared_ptr<MIDIPacketSink> sink);
    // Counts the listing clients opened, one per server met: it changes when a server that
    // ended has been followed by another (see MIDISystem::sourcesGeneration()).
    uint64_t generation() const;
    // Counts the connections refused in a way that may pass, or found deaf.
    uint64_t connectionsLost() const;

private:
    class JackConnection;

    std::shared_ptr<JackMIDIGraph> graph_;
    std::unique_ptr<OperationQueue> queue_;
    std::shared_ptr<std::atomic<bool>> listingAsked_; // a listing waits on the queue
};
