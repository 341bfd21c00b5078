#include "platform/midi/JackMIDIClient.h"

#include "platform/midi/JackServerPresence.h"
#include "platform/midi/MIDIPacketSink.h"

#include "platform/CallbackGate.h"
#include "platform/ThreadName.h"
#include "platform/devices/JackClientOpening.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cerrno>

namespace {

// Clock, time code, active sensing: nothing listens to them.
bool isFilteredOut(const jack_midi_event_t& event)
{
    const uint8_t status = event.size ? event.buffer[0] : 0;
    return status == 0xF8 || status == 0xF1 || status == 0xFE;
}

QByteArray nameOr(const QString& name, const QString& fallback)
{
    return (name.isEmpty() ? fallback : name).toUtf8();
}

} // namespace

class JackMIDIClient::JackConnection : public MIDISystem::Connection {
public:
    JackConnection(JackMIDIClient& owner, uint64_t generation, std::shared_ptr<MIDIPacketSink> sink)
        : owner_(owner), generation_(generation), sink_(std::move(sink))
    {
    }

    ~JackConnection() override
    {
        if (!client_)
            return;
        // A close returns once the client's threads are gone; a client whose server ended
        // stays unclosed, and a cycle under way ends first.
        if (!ended() && closeJackClient(client_, cleanupsAtOpen_, false))
            CallbackGate::release(gate_);
        else
            CallbackGate::abandon(gate_);
    }

    bool ended() const override
    {
        return serverGone_.load() || owner_.serverEnded(generation_) || jackCleanedUpSince(cleanupsAtOpen_);
    }

    // Opens our client, once (see the header), registers its port while the client is still
    // inactive, activates it and connects source to the port. refusedForNow: the server
    // refused the client in a way that may pass.
    bool open(const std::string& source, const QString& clientName, const QString& portName, bool& refusedForNow)
    {
        jack_status_t status{};
        client_ = openJackClient(nameOr(clientName, owner_.name_).constData(), JackNullOption, &status,
                                 owner_.serverName_.c_str(), 1, &cleanupsAtOpen_);
        refusedForNow = !client_ && jackRefusalMayPass(status);
        if (!client_)
            return false;
        gate_ = CallbackGate::open(this);
        port_ = jack_port_register(client_, nameOr(portName, "in").constData(), JACK_DEFAULT_MIDI_TYPE,
                                   JackPortIsInput, 0);
        if (!port_)
            return false;
        jack_set_process_callback(client_, &JackConnection::process, gate_);
        jack_on_shutdown(client_, &JackConnection::shutdown, gate_);
        if (jack_activate(client_) != 0)
            return false;
        const int result = jack_connect(client_, source.c_str(), jack_port_name(port_));
        return result == 0 || result == EEXIST;
    }

private:
    static int process(uint32_t frames, void* gate)
    {
        CallbackGate::Pass pass(gate);
        // The server's thread for this client, which it leaves unnamed.
        ThreadName::setCurrentOnce("jack midi in");
        auto* connection = pass.target<JackConnection>();
        if (!connection)
            return 0;
        void* buffer = jack_port_get_buffer(connection->port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) == 0 && event.size && !isFilteredOut(event))
                connection->sink_->deliver(event.buffer, event.size);
        }
        return 0;
    }

    static void shutdown(void* gate)
    {
        CallbackGate::Pass pass(gate);
        if (auto* connection = pass.target<JackConnection>())
            connection->serverGone_.store(true);
    }

    JackMIDIClient& owner_;
    const uint64_t generation_;
    std::shared_ptr<MIDIPacketSink> sink_; // alive until the process callback can no longer see it
    jack_client_t* client_ = nullptr;
    unsigned cleanupsAtOpen_ = 0; // see closeJackClient()
    jack_port_t* port_ = nullptr;
    CallbackGate* gate_ = nullptr;
    std::atomic<bool> serverGone_{false};
};

JackMIDIClient::JackMIDIClient(const QString& name) : name_(name) {}

JackMIDIClient::~JackMIDIClient()
{
    if (client_ && (serverGone_.load() || !closeJackClient(client_, cleanupsAtOpen_, false)))
        abandon();
    else if (client_)
        CallbackGate::release(gate_);
    if (const auto opened = openingAside_.take())
        closeUnlessItsServerIsGone(*opened);
}

void JackMIDIClient::abandon()
{
    // See the header.
    CallbackGate::abandon(gate_);
    gate_ = nullptr;
    client_ = nullptr;
}

bool JackMIDIClient::serverEnded(uint64_t generation) const
{
    return generation != generation_.load() || serverGone_.load();
}

JackMIDIClient::Listing JackMIDIClient::ensureOpen()
{
    const JackServerPlaces places = JackServerPlaces::current();
    // The server's notice of its end can come after its files have gone, and after a new
    // server has started in its place: a listing client of a server that can no longer answer,
    // or of another server than the one now named, would list nothing (or the wrong ports)
    // until the notice came. It is abandoned as after the notice, and so are the connections
    // made on its server.
    if (client_ && !serverGone_.load() &&
        (places.serverName != serverName_ || !jackServerMayAnswer(places) || jackCleanedUpSince(cleanupsAtOpen_)))
        serverGone_.store(true);
    if (client_ && serverGone_.load())
        abandon();
    if (client_)
        return Listing::Open;
    takeClientOpenedAside(places.serverName);
    if (client_)
        return Listing::Open;
    if (!jackServerMayAnswer(places)) {
        refusingServer_.clear();
        return Listing::NoServer;
    }
    if (refusingServer_ == places.serverName) {
        // Not again here: it may not answer for long. Asked aside, one open at a time.
        openingAside_.start(name_.toStdString(), places.serverName);
        return refusalMayPass_ ? Listing::RefusedForNow : Listing::NoServer;
    }
    jack_status_t status{};
    unsigned cleanups = 0;
    jack_client_t* client = openJackClient(name_.toUtf8().constData(), JackNullOption, &status,
                                           places.serverName.c_str(), 1, &cleanups);
    if (!client) {
        refusingServer_ = places.serverName;
        refusalMayPass_ = jackRefusalMayPass(status);
        return refusalMayPass_ ? Listing::RefusedForNow : Listing::NoServer;
    }
    adopt(client, places.serverName, cleanups);
    return Listing::Open;
}

void JackMIDIClient::takeClientOpenedAside(const std::string& serverNamed)
{
    const auto opened = openingAside_.take();
    if (!opened)
        return;
    if (!opened->client) {
        refusalMayPass_ = jackRefusalMayPass(opened->status);
        return;
    }
    if (opened->serverName != serverNamed) {
        closeUnlessItsServerIsGone(*opened); // another server is named now
        return;
    }
    refusingServer_.clear();
    adopt(opened->client, opened->serverName, opened->cleanupsAtOpen);
}

void JackMIDIClient::closeUnlessItsServerIsGone(const JackOpeningAside::Result& opened)
{
    JackServerPlaces places = JackServerPlaces::current();
    places.serverName = opened.serverName;
    // A client whose server is gone is left, as after a server's end (see the header).
    if (opened.client && jackServerMayAnswer(places))
        closeJackClient(opened.client, opened.cleanupsAtOpen, false);
}

void JackMIDIClient::adopt(jack_client_t* client, const std::string& serverName, unsigned cleanupsAtOpen)
{
    cleanupsAtOpen_ = cleanupsAtOpen;
    serverGone_.store(false);
    gate_ = CallbackGate::open(this);
    jack_on_shutdown(client, &JackMIDIClient::shutdown, gate_);
    client_ = client;
    serverName_ = serverName;
    ++generation_;
}

std::vector<std::string> JackMIDIClient::sourcePorts()
{
    switch (ensureOpen()) {
    case Listing::NoServer:
        lastPorts_.clear();
        return {};
    case Listing::RefusedForNow:
        // As last listed, on the server named now.
        return lastPortsServer_ == JackServerPlaces::current().serverName ? lastPorts_ : std::vector<std::string>{};
    case Listing::Open:
        break;
    }
    std::vector<std::string> ports;
    if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
        for (int i = 0; names[i]; ++i)
            ports.emplace_back(names[i]);
        jack_free(names);
    }
    lastPorts_ = ports;
    lastPortsServer_ = serverName_;
    return ports;
}

std::unique_ptr<MIDISystem::Connection> JackMIDIClient::connect(const std::string& source, const QString& clientName,
                                                                const QString& portName,
                                                                std::shared_ptr<MIDIPacketSink> sink)
{
    if (ensureOpen() != Listing::Open || !jack_port_by_name(client_, source.c_str()))
        return nullptr;
    auto connection = std::make_unique<JackConnection>(*this, generation_.load(), std::move(sink));
    bool refusedForNow = false;
    if (!connection->open(source, clientName, portName, refusedForNow)) {
        if (refusedForNow)
            ++refusedConnections_;
        return nullptr;
    }
    return connection;
}

void JackMIDIClient::shutdown(void* gate)
{
    CallbackGate::Pass pass(gate);
    if (auto* client = pass.target<JackMIDIClient>())
        client->serverGone_.store(true);
}
