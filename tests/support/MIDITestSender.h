#pragma once
// A MIDI device for tests: a JACK client with one MIDI output port on the test's JACK server
// (see JackTestServer), which the program sees as the MIDI source "jack:<client>:<port>".
// Messages sent reach the port's readers a JACK cycle or two later. The port is registered
// before the client is activated, as the program's own MIDI clients do (see
// platform/midi/JackMIDIClient.h for why).

#include <QString>
#include <QStringList>

#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace clipdeck::test {

class MIDITestSender {
public:
    MIDITestSender(const QString& clientName, const QString& portName);
    ~MIDITestSender();
    MIDITestSender(const MIDITestSender&) = delete;
    MIDITestSender& operator=(const MIDITestSender&) = delete;

    bool isOpen() const { return client_ != nullptr; }
    // Whether a reader's port is connected to the port (what is sent reaches it from a cycle
    // or two after the connection shows).
    bool isConnected() const;
    // The full names of the ports it is connected to, for a test's message.
    QStringList connections() const;
    // The uid the program knows the port by.
    QString sourceUID() const { return "jack:" + clientName_ + ":" + portName_; }
    // Queues the message for the next cycle; false when closed or the queue is full.
    bool send(const std::vector<uint8_t>& message);
    // Queues the messages, in order, for one and the same cycle: a late cycle loses all of
    // them or none. False (nothing queued) when closed or they do not fit.
    bool send(const std::vector<std::vector<uint8_t>>& messages);
    // The cycles the server has run the device in: a message sent has reached the device's
    // readers, or was lost to a cycle they were late for, once a few more have run.
    uint64_t cycles() const { return cycles_.load(); }
    // Seconds of the monotonic clock (std::chrono::steady_clock's) at the cycle that last
    // carried a message to the device's readers (0 before the first): when what was sent
    // entered the server's graph, which a loaded server may run long after the sending.
    double lastCarriedAt() const { return double(lastWrittenNanos_.load()) / 1e9; }

private:
    static int process(uint32_t frames, void* self);

    QString clientName_, portName_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* queue_ = nullptr; // each message as its length (uint32_t), then its bytes
    std::atomic<uint64_t> cycles_{0};
    std::atomic<long long> lastWrittenNanos_{0};
};

} // namespace clipdeck::test
