#pragma once
// Inside the MIDI layer: everything our MIDI side says to a JACK server, done on one thread
// of its own (JackMIDIClient's), never on the caller's: a server may take seconds to answer,
// or accept a client and never answer at all, and the main thread delivers key and MIDI
// presses.
//
// A client of ours that is never activated lists the server's ports; each connected source
// gets a JACK client of its own (a Link), with one input port, whose process callback copies
// each event into that connection's queue (MIDIPacketSink) and takes no lock, allocates
// nothing and never waits, as befits a callback in the server's real-time graph.
//
// A port is registered only before its client is activated: the JACK library's thread that
// answers the server's latency requests walks the client's list of ports without a lock,
// while registering a port adds to that list, so a port added to an active client can crash
// the program when the server recomputes latencies at that moment (as it does after any
// client's activation or connection). Hence a client per connection, like the sequencer's.
//
// When the server goes away its clients are abandoned, not closed (closing a client whose
// server is gone crashes the JACK library once any client has been opened since); the next
// listing opens a new listing client when a server runs again. A server is taken as gone at
// its notice, or earlier, once its files say it can no longer answer, another server is the
// one named, or libjack has cleaned up the process's clients (JackClientOpening.h). JACK's
// threads reach a link only through its gate (platform/CallbackGate.h).
//
// Each listing also looks at every connection made: one that can hear nothing (its client
// cleaned up by libjack or its server gone, its port no longer connected to a source that is
// listed, as after the source's client died and came back under its name, or its process
// callback not called for seconds while the server runs) is marked deaf and counted
// (connectionsLost()), so that the set-up check that sees the count change makes it again.
//
// A server that hangs up on a client of ours while we write to it (one that turns newcomers
// away for a moment, or ends during a request) would end the program with SIGPIPE: every call
// of ours into libjack, and the threads it starts meanwhile, hold that signal back
// (platform/devices/BrokenPipeSignal.h), and the request fails as a refusal does.
//
// Threads: list(), open() and close() on the graph's one thread; the published results
// (ports(), generation(), connectionsLost(), a link's flags) may be read on any thread.

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <jack/jack.h>

class CallbackGate;
class MIDIPacketSink;
struct JackServerPlaces;

class JackMIDIGraph {
public:
    // One connection of a source to a client of ours.
    struct Link {
        Link(std::string source, QString clientName, QString portName, std::shared_ptr<MIDIPacketSink> sink,
             uint64_t generation);
        const std::string source;
        const QString clientName, portName;
        const std::shared_ptr<MIDIPacketSink> sink; // alive until the process callback can no longer see it
        const uint64_t generation;                  // the listing client's it was made on
        CallbackGate* const gate;                   // the process and shutdown callbacks' way in

        // Any thread.
        std::atomic<bool> closing{false}; // its owner let it go: no open from now on
        std::atomic<bool> deaf{false};    // it hears nothing, or never will
        std::atomic<bool> serverGone{false};
        std::atomic<uint64_t> cycles{0}; // process callbacks so far

        // The graph's thread only.
        jack_client_t* client = nullptr;
        jack_port_t* port = nullptr;
        unsigned cleanupsAtOpen = 0; // see closeJackClient()
        uint64_t cyclesAtConnect = 0; // a connection shows in the graph a cycle or two later
        uint64_t cyclesSeen = 0;
        std::chrono::steady_clock::time_point cycleSeenAt;
    };

    // name: our listing client's name in the JACK graph.
    explicit JackMIDIGraph(const QString& name);

    // The graph's thread: lists the MIDI output ports of the server places name and looks at
    // the links made. The places are read by the caller: a thread must not read the
    // environment while another may change it.
    void list(const JackServerPlaces& places);
    // The graph's thread: opens the link's client, registers its port while the client is
    // still inactive, activates it and, once it runs its cycles, connects the source to the
    // port; marks it deaf (or lost, where a refusal may pass) when that fails.
    void open(const std::shared_ptr<Link>& link);
    // The graph's thread: closes the link's client, or leaves it when its server is gone.
    void close(Link& link);
    // The graph's thread: closes the listing client, unless its server is gone.
    void closeListing();

    // The full names of the MIDI output ports ("client:port") of the server of that name as
    // last listed; none when the last listing was of another server.
    std::vector<std::string> portsOn(const std::string& serverName) const;
    // Counts the listing clients opened, one per server met.
    uint64_t generation() const { return generation_.load(); }
    // Counts the links that were refused in a way that may pass, or found deaf.
    uint64_t connectionsLost() const { return connectionsLost_.load(); }
    // Whether the server a link was made on (generation) has ended.
    bool serverEnded(uint64_t generation) const { return generation != generation_.load() || serverGone_.load(); }

private:
    enum class Listing { Open, NoServer, RefusedForNow };
    Listing ensureOpen(const JackServerPlaces& places);
    void abandon();
    void lookAtLinks(const std::vector<std::string>& ports);
    // Whether the link can hear nothing, from what its client and the server show.
    bool hearsNothing(Link& link, const std::vector<std::string>& ports) const;
    void lose(Link& link);
    // Opens the link's client, with its port, and activates it: false, the link marked, when
    // that fails.
    bool openActive(Link& link);
    static int process(uint32_t frames, void* gate);
    static void linkShutdown(void* gate);
    static void listingShutdown(void* gate);

    const QString name_;
    jack_client_t* client_ = nullptr;
    unsigned cleanupsAtOpen_ = 0;
    CallbackGate* gate_ = nullptr;
    std::string serverName_; // the server the listing client was opened on
    std::atomic<bool> serverGone_{false};
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> connectionsLost_{0};
    std::vector<std::weak_ptr<Link>> links_; // those opened, for the listings' looks

    mutable std::mutex portsMutex_;
    std::vector<std::string> ports_;
    std::string portsServer_; // the server they were listed on
};
