#include "platform/midi/JackMIDIGraph.h"

#include "platform/midi/JackServerPresence.h"
#include "platform/midi/MIDIMessages.h"
#include "platform/midi/MIDIPacketSink.h"

#include "platform/CallbackGate.h"
#include "platform/ThreadName.h"
#include "platform/devices/BrokenPipeSignal.h"
#include "platform/devices/JackClientOpening.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// A running server calls every active client's process callback many times a second; one
// not called for this long while its server is listed will not be called again.
constexpr std::chrono::seconds kSilentCallbackLimit{3};

// Clock, time code, active sensing: nothing listens to them.
bool isFilteredOut(uint8_t status)
{
    return status == 0xF8 || status == 0xF1 || status == 0xFE;
}

QByteArray nameOr(const QString& name, const QString& fallback)
{
    return (name.isEmpty() ? fallback : name).toUtf8();
}

} // namespace

JackMIDIGraph::Link::Link(std::string source_, QString clientName_, QString portName_,
                          std::shared_ptr<MIDIPacketSink> sink_, uint64_t generation_)
    : source(std::move(source_)), clientName(std::move(clientName_)), portName(std::move(portName_)),
      sink(std::move(sink_)), generation(generation_), gate(CallbackGate::open(this))
{
}

JackMIDIGraph::JackMIDIGraph(const QString& name) : name_(name) {}

void JackMIDIGraph::abandon()
{
    // See the header.
    CallbackGate::abandon(gate_);
    gate_ = nullptr;
    client_ = nullptr;
}

JackMIDIGraph::Listing JackMIDIGraph::ensureOpen(const JackServerPlaces& places)
{
    // The server's notice of its end can come after its files have gone, and after a new
    // server has started in its place: a listing client of a server that can no longer answer,
    // or of another server than the one now named, would list nothing (or the wrong ports)
    // until the notice came. It is abandoned as after the notice, and so are the links made
    // on its server.
    if (client_ && !serverGone_.load() &&
        (places.serverName != serverName_ || !jackServerMayAnswer(places) || jackCleanedUpSince(cleanupsAtOpen_)))
        serverGone_.store(true);
    if (client_ && serverGone_.load())
        abandon();
    if (client_)
        return Listing::Open;
    if (!jackServerMayAnswer(places))
        return Listing::NoServer;
    jack_status_t status{};
    unsigned cleanups = 0;
    jack_client_t* client = openJackClient(name_.toUtf8().constData(), JackNullOption, &status,
                                           places.serverName.c_str(), 1, &cleanups);
    if (!client)
        return jackRefusalMayPass(status) ? Listing::RefusedForNow : Listing::NoServer;
    cleanupsAtOpen_ = cleanups;
    serverGone_.store(false);
    gate_ = CallbackGate::open(this);
    jack_on_shutdown(client, &JackMIDIGraph::listingShutdown, gate_);
    client_ = client;
    serverName_ = places.serverName;
    ++generation_;
    return Listing::Open;
}

void JackMIDIGraph::list(const JackServerPlaces& places)
{
    const BrokenPipeSignalHeld held; // see the header
    std::vector<std::string> listed;
    switch (ensureOpen(places)) {
    case Listing::RefusedForNow: {
        // The sources stay as last listed, on the server named now.
        std::lock_guard lock(portsMutex_);
        if (portsServer_ != places.serverName)
            ports_.clear();
        return;
    }
    case Listing::NoServer:
        break;
    case Listing::Open:
        if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
            for (int i = 0; names[i]; ++i)
                listed.emplace_back(names[i]);
            jack_free(names);
        }
        lookAtLinks(listed);
        break;
    }
    std::lock_guard lock(portsMutex_);
    ports_ = std::move(listed);
    portsServer_ = places.serverName;
}

std::vector<std::string> JackMIDIGraph::portsOn(const std::string& serverName) const
{
    std::lock_guard lock(portsMutex_);
    return portsServer_ == serverName ? ports_ : std::vector<std::string>{};
}

void JackMIDIGraph::lookAtLinks(const std::vector<std::string>& ports)
{
    std::erase_if(links_, [](const std::weak_ptr<Link>& weak) { return weak.expired(); });
    for (const std::weak_ptr<Link>& weak : links_) {
        const std::shared_ptr<Link> link = weak.lock();
        if (link && !link->closing.load() && !link->deaf.load() && hearsNothing(*link, ports))
            lose(*link);
    }
}

bool JackMIDIGraph::hearsNothing(Link& link, const std::vector<std::string>& ports) const
{
    // Its client first: once libjack has cleaned it up, nothing of it may be read.
    if (link.serverGone.load() || serverEnded(link.generation) || jackCleanedUpSince(link.cleanupsAtOpen))
        return true;
    // The server drops a connection when its source's client dies; a source back under its
    // name between two listings reads as before, but is connected to nothing of ours.
    const uint64_t cycles = link.cycles.load();
    const bool listed = std::find(ports.begin(), ports.end(), link.source) != ports.end();
    if (listed && cycles > link.cyclesAtConnect + 2 && !jack_port_connected_to(link.port, link.source.c_str()))
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (cycles != link.cyclesSeen) {
        link.cyclesSeen = cycles;
        link.cycleSeenAt = now;
        return false;
    }
    return now - link.cycleSeenAt > kSilentCallbackLimit;
}

void JackMIDIGraph::lose(Link& link)
{
    if (!link.deaf.exchange(true))
        ++connectionsLost_;
}

void JackMIDIGraph::open(const std::shared_ptr<Link>& link)
{
    const BrokenPipeSignalHeld held;
    if (link->closing.load())
        return;
    // Made on a listing client since gone, or of a source gone: the next listing tells.
    if (!client_ || serverEnded(link->generation) || !jack_port_by_name(client_, link->source.c_str())) {
        link->deaf.store(true);
        return;
    }
    // A client left on the wake-up of one that went never runs (JackClientOpening.h): it is
    // opened again, and the source is connected only once the link runs, so that a source
    // shows as connected only where what it sends is heard.
    for (int activation = 1;; ++activation) {
        if (!openActive(*link))
            return;
        if (jackFirstCycleCame(link->cycles, link->serverGone) || activation == kJackActivations)
            break;
        const bool closed = closeJackClient(link->client, link->cleanupsAtOpen, false);
        link->client = nullptr;
        link->port = nullptr;
        if (!closed) { // libjack cleaned it up: its server is gone
            link->deaf.store(true);
            return;
        }
        link->cycles.store(0); // a cycle the closed client ran after the limit is not the next one's
        std::this_thread::sleep_for(kJackPauseBeforeOpeningAgain);
    }
    const int connected = jack_connect(link->client, link->source.c_str(), jack_port_name(link->port));
    if (connected != 0 && connected != EEXIST) {
        lose(*link);
        return;
    }
    link->cyclesAtConnect = link->cycles.load();
    link->cycleSeenAt = std::chrono::steady_clock::now();
    links_.push_back(link);
}

bool JackMIDIGraph::openActive(Link& link)
{
    jack_status_t status{};
    link.client = openJackClient(nameOr(link.clientName, name_).constData(), JackNullOption, &status,
                                 serverName_.c_str(), 1, &link.cleanupsAtOpen);
    if (!link.client) {
        // Made again at a later check when the refusal may pass.
        if (jackRefusalMayPass(status))
            lose(link);
        else
            link.deaf.store(true);
        return false;
    }
    link.port = jack_port_register(link.client, nameOr(link.portName, "in").constData(), JACK_DEFAULT_MIDI_TYPE,
                                   JackPortIsInput, 0);
    if (!link.port) {
        lose(link);
        return false;
    }
    jack_set_process_callback(link.client, &JackMIDIGraph::process, link.gate);
    jack_on_shutdown(link.client, &JackMIDIGraph::linkShutdown, link.gate);
    if (jack_activate(link.client) != 0) {
        lose(link);
        return false;
    }
    return true;
}

void JackMIDIGraph::close(Link& link)
{
    const BrokenPipeSignalHeld held;
    // A close returns once the client's threads are gone; a client whose server ended stays
    // unclosed, and a cycle under way ends first.
    if (link.client && !link.serverGone.load() && !serverEnded(link.generation) &&
        closeJackClient(link.client, link.cleanupsAtOpen, false))
        CallbackGate::release(link.gate);
    else if (link.client)
        CallbackGate::abandon(link.gate);
    else
        CallbackGate::release(link.gate); // never opened: nothing of JACK's holds it
    link.client = nullptr;
}

void JackMIDIGraph::closeListing()
{
    const BrokenPipeSignalHeld held;
    if (client_ && (serverGone_.load() || !closeJackClient(client_, cleanupsAtOpen_, false)))
        abandon();
    else if (client_)
        CallbackGate::release(gate_);
    client_ = nullptr;
}

int JackMIDIGraph::process(uint32_t frames, void* gate)
{
    CallbackGate::Pass pass(gate);
    // The server's thread for this client, which it leaves unnamed.
    ThreadName::setCurrentOnce("jack midi in");
    auto* link = pass.target<Link>();
    if (!link)
        return 0;
    link->cycles.fetch_add(1, std::memory_order_relaxed);
    void* buffer = jack_port_get_buffer(link->port, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t e = 0; e < count; ++e) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, e) != 0)
            continue;
        midimessages::forEach(event.buffer, event.size, [link](const uint8_t* bytes, size_t length) {
            if (!isFilteredOut(bytes[0]))
                link->sink->deliver(bytes, length);
        });
    }
    return 0;
}

void JackMIDIGraph::linkShutdown(void* gate)
{
    CallbackGate::Pass pass(gate);
    if (auto* link = pass.target<Link>())
        link->serverGone.store(true);
}

void JackMIDIGraph::listingShutdown(void* gate)
{
    CallbackGate::Pass pass(gate);
    if (auto* graph = pass.target<JackMIDIGraph>())
        graph->serverGone_.store(true);
}
