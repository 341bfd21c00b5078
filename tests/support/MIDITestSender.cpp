/*
 * Plays MIDI messages into a JACK server from an output port of its own. Messages pass from the
 * thread that calls send() to JACK's process callback through a ring buffer, so the callback
 * neither locks nor allocates. The callback moves them into the port's buffer cycle by cycle, and
 * notes when it last wrote some and how many cycles have run. The client is kept only once every
 * step of opening has succeeded, and send() refuses while there is none.
 */
#include "support/MIDITestSender.h"

#include "platform/devices/JackClientOpening.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <time.h>

namespace clipdeck::test {

MIDITestSender::MIDITestSender(const QString& clientName, const QString& portName)
    : clientName_(clientName), portName_(portName)
{
    // Opened as the program's clients are, so that its threads end as theirs do.
    jack_status_t status;
    jack_client_t* client = openJackClient(clientName.toUtf8().constData(), JackUseExactName, &status, nullptr, 1);
    if (!client)
        return;
    queue_ = jack_ringbuffer_create(64 * 1024);
    port_ = jack_port_register(client, portName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The queue and port are set before activation because the callback may run, and use both,
    // before jack_activate() returns.
    if (!queue_ || !port_ || jack_set_process_callback(client, &MIDITestSender::process, this) != 0 ||
        jack_activate(client) != 0) {
        jack_client_close(client);
        return;
    }
    client_ = client;
}

MIDITestSender::~MIDITestSender()
{
    // Closing the client ends the callbacks, so it must come before the queue they read is freed.
    if (client_)
        jack_client_close(client_);
    if (queue_)
        jack_ringbuffer_free(queue_);
}

bool MIDITestSender::isConnected() const
{
    return port_ && jack_port_connected(port_) > 0;
}

QStringList MIDITestSender::connections() const
{
    QStringList names;
    if (!port_)
        return names;
    // Null when nothing is connected, hence the loop's first test. The names are copied before the
    // array is freed.
    const char** ports = jack_port_get_all_connections(client_, port_);
    for (const char** port = ports; port && *port; ++port)
        names << QString::fromUtf8(*port);
    jack_free(ports);
    return names;
}

bool MIDITestSender::send(const std::vector<uint8_t>& message)
{
    return send(std::vector<std::vector<uint8_t>>{message});
}

bool MIDITestSender::send(const std::vector<std::vector<uint8_t>>& messages)
{
    // Each message as its length, then its bytes, all in one write: the process callback
    // sees the whole batch or none of it, and takes all a cycle holds.
    std::vector<char> batch;
    for (const std::vector<uint8_t>& message : messages) {
        const uint32_t length = uint32_t(message.size());
        // An empty message refuses the whole batch; nothing has been queued yet.
        if (length == 0)
            return false;
        // A three-byte message takes seven bytes of the queue: four of length, three of data.
        batch.insert(batch.end(), reinterpret_cast<const char*>(&length),
                     reinterpret_cast<const char*>(&length) + sizeof length);
        batch.insert(batch.end(), message.begin(), message.end());
    }
    if (!client_ || batch.empty() || jack_ringbuffer_write_space(queue_) < batch.size())
        return false;
    jack_ringbuffer_write(queue_, batch.data(), batch.size());
    return true;
}

int MIDITestSender::process(uint32_t frames, void* self)
{
    auto& sender = *static_cast<MIDITestSender*>(self);
    void* buffer = jack_port_get_buffer(sender.port_, frames);
    jack_midi_clear_buffer(buffer);
    uint32_t length;
    bool wrote = false;
    // The length is only peeked at, so a message that finds no room stays whole in the queue.
    while (jack_ringbuffer_peek(sender.queue_, reinterpret_cast<char*>(&length), sizeof length) == sizeof length &&
           jack_ringbuffer_read_space(sender.queue_) >= sizeof length + length) {
        // Time 0 puts each message at the cycle's first frame, in the order sent.
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, length);
        if (!event)
            break; // the port's buffer is full: the rest goes next cycle
        jack_ringbuffer_read_advance(sender.queue_, sizeof length);
        jack_ringbuffer_read(sender.queue_, reinterpret_cast<char*>(event), length);
        wrote = true;
    }
    if (wrote) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Widened before multiplying: 2 s and 5 ns give 2000000005.
        sender.lastWrittenNanos_.store((long long)now.tv_sec * 1000000000 + now.tv_nsec);
    }
    sender.cycles_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

} // namespace clipdeck::test
