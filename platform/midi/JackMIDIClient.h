#pragma once
// Inside the MIDI layer: the MIDI ports of a running JACK server, for where there is no ALSA
// sequencer. A client of ours that is never activated lists the server's ports; each
// connected source gets a JACK client of its own, with one input port, whose process
// callback copies each event into that connection's queue (MIDIPacketSink) and takes no
// lock, allocates nothing and never waits, as befits a callback in the server's real-time
// graph.
//
// A port is registered only before its client is activated: the JACK library's thread that
// answers the server's latency requests walks the client's list of ports without a lock,
// while registering a port adds to that list, so a port added to an active client can crash
// the program when the server recomputes latencies at that moment (as it does after any
// client's activation or connection). Hence a client per connection, like the sequencer's.
//
// The main thread lists and connects (MIDISetupMonitor): no open here is tried twice in a
// call, nor waited for in a sleep. A server that is there but refuses a client of ours (a
// loaded one, JackClientOpening.h) costs no source for good: a listing it refused leaves the
// sources as last listed, and once it refused our listing client, the next opens of that
// client are made aside (JackOpeningAside.h), one at a listing, until one passes or the
// server's files go; a connection it refused in a way that may pass is counted
// (refusedConnections()), and the set-up check that sees the count change connects again.
//
// Clock, time-code and active-sensing messages are left out, as on the sequencer.
//
// When the server goes away its clients are abandoned, not closed (closing a client whose
// server is gone crashes the JACK library once any client has been opened since); the next
// listing opens a new listing client when a server runs again. A server is taken as gone at
// its notice, or earlier, once its files say it can no longer answer or another server is
// the one named. JACK's threads reach our
// objects only through a gate (platform/CallbackGate.h), which an abandoned client's cycle
// under way leaves before the object or its sink goes.
//
// Threads: every call on the main thread (or one thread at a time); the process callbacks
// on JACK's threads. Connections go before this object does.

#include "platform/midi/JackOpeningAside.h"
#include "platform/midi/MIDISystem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CallbackGate;

class JackMIDIClient {
public:
    // name: our listing client's name in the JACK graph.
    explicit JackMIDIClient(const QString& name);
    ~JackMIDIClient();

    // The full names of the server's MIDI output ports ("client:port"); none without a server,
    // those last listed while the server refuses our listing client.
    std::vector<std::string> sourcePorts();
    // Connects the output port of that name to an input port portName of a new client of ours
    // named clientName (JACK numbers a name already taken); nothing when there is no server,
    // no such port, or the server refuses the client (counted when that may pass).
    std::unique_ptr<MIDISystem::Connection> connect(const std::string& source, const QString& clientName,
                                                    const QString& portName, std::shared_ptr<MIDIPacketSink> sink);
    // Counts the listing clients opened, one per server met: it changes when a server that
    // ended has been followed by another (see MIDISystem::sourcesGeneration()).
    uint64_t generation() const { return generation_.load(); }
    // Counts the connections' clients that a server refused in a way that may pass.
    uint64_t refusedConnections() const { return refusedConnections_; }

private:
    class JackConnection;
    enum class Listing { Open, NoServer, RefusedForNow };

    Listing ensureOpen();
    // Takes the listing client opened aside once its open has ended.
    void takeClientOpenedAside(const std::string& serverNamed);
    void closeUnlessItsServerIsGone(const JackOpeningAside::Result& opened);
    void adopt(jack_client_t* client, const std::string& serverName, unsigned cleanupsAtOpen);
    // Abandons the listing client after its server's end.
    void abandon();
    // Whether the server a connection was made on (generation) has ended.
    bool serverEnded(uint64_t generation) const;
    static void shutdown(void* gate);

    QString name_;
    jack_client_t* client_ = nullptr;
    unsigned cleanupsAtOpen_ = 0; // see closeJackClient()
    CallbackGate* gate_ = nullptr;
    // Counts the listing clients opened, one per server met. Atomic: a connection asks
    // whether its server ended from the thread that connects or drops it.
    std::atomic<uint64_t> generation_{0};
    std::string serverName_;  // the server the listing client was opened on
    std::atomic<bool> serverGone_{false};
    std::vector<std::string> lastPorts_;
    std::string lastPortsServer_; // the server they were listed on
    // The server whose last open of the listing client failed while its files were there;
    // its next opens are made aside, and whether that failure may pass.
    std::string refusingServer_;
    bool refusalMayPass_ = false;
    JackOpeningAside openingAside_;
    uint64_t refusedConnections_ = 0;
};
