#include "platform/devices/JackStreamClient.h"

#include "platform/CallbackGate.h"
#include "platform/devices/AudioHardware.h"
#include "platform/devices/BrokenPipeSignal.h"
#include "platform/devices/JackClientOpening.h"

#include <jack/jack.h>

#include <QRegularExpression>

#include <chrono>
#include <cstring>
#include <thread>

bool JackStreamClient::open(const char* clientName, bool output, unsigned channels, Callbacks callbacks, int tries)
{
    close();
    name_ = clientName;
    tries_ = tries;
    cycles_.store(0);
    serverGone_.store(false);
    errorText_.clear();
    refusalMayPass_ = false;
    callbacks_ = callbacks;
    channels_ = channels < 1 ? 1 : channels > 2 ? 2 : channels;
    jack_status_t status{};
    // The server is the one JACK_DEFAULT_SERVER names (libjack reads it); never start one.
    client_ = openJackClient(clientName, JackNullOption, &status, nullptr, tries, &cleanupsAtOpen_);
    if (!client_) {
        refusalMayPass_ = jackRefusalMayPass(status);
        errorText_ = QStringLiteral("no JACK server answers (status 0x%1)").arg(unsigned(status), 0, 16);
        return false;
    }
    gate_ = CallbackGate::open(this);
    // A server that dies during a request must not end the program (BrokenPipeSignal.h).
    const BrokenPipeSignalHeld held;
    for (unsigned c = 0; c < channels_; ++c) {
        const QByteArray name = QStringLiteral("%1_%2").arg(output ? "out" : "in").arg(c + 1).toUtf8();
        ports_[c] = jack_port_register(client_, name.constData(), JACK_DEFAULT_AUDIO_TYPE,
                                       output ? JackPortIsOutput : JackPortIsInput, 0);
        if (!ports_[c]) {
            errorText_ = QStringLiteral("the JACK server refused a port");
            close();
            return false;
        }
    }
    sampleRate_ = jack_get_sample_rate(client_);
    bufferFrames_ = jack_get_buffer_size(client_);
    jack_set_process_callback(client_, &JackStreamClient::process, gate_);
    jack_set_xrun_callback(client_, &JackStreamClient::xrun, gate_);
    jack_on_info_shutdown(
        client_, [](jack_status_t, const char*, void* gate) { shutdown(gate); }, gate_);
    // A device is a client with audio ports: its ports' coming and going is what changes the
    // list (the device lister's own client has none, so its reads do not start another).
    jack_set_port_registration_callback(
        client_, [](jack_port_id_t, int, void* gate) { devicesChanged(gate); }, gate_);
    // A client's ports are told gone as it deactivates, but they are listed until its close,
    // whose news is that of the client alone (AudioHardware::jackClientWent()).
    jack_set_client_registration_callback(
        client_, [](const char* name, int registered, void* gate) { clientChanged(name, registered, gate); }, gate_);
    return true;
}

bool JackStreamClient::activate(const QString& device, bool output)
{
    for (int activation = 1;; ++activation) {
        if (!activateOnce(device, output))
            return false;
        if (jackFirstCycleCame(cycles_, serverGone_) || activation == kJackActivations)
            return true;
        const unsigned rate = sampleRate_, frames = bufferFrames_;
        const std::string name = name_; // open() sets it again
        close();
        std::this_thread::sleep_for(kJackPauseBeforeOpeningAgain);
        if (!open(name.c_str(), output, channels_, callbacks_, tries_))
            return false;
        if (sampleRate_ != rate || bufferFrames_ != frames) { // what the stream was made for
            errorText_ = QStringLiteral("the JACK server changed its sample rate or period");
            close();
            return false;
        }
    }
}

bool JackStreamClient::activateOnce(const QString& device, bool output)
{
    const BrokenPipeSignalHeld held;
    if (!client_ || jack_activate(client_) != 0) {
        errorText_ = QStringLiteral("the JACK server did not activate the client");
        close();
        return false;
    }
    // From here on the server tells this client of clients and ports that come and go.
    watching_.store(true);
    AudioHardware::shared().jackWatchStarted();
    if (!connectPorts(device, output)) {
        errorText_ = QStringLiteral("the device has no ports to connect to");
        close();
        return false;
    }
    return true;
}

bool JackStreamClient::connectPorts(const QString& device, bool output)
{
    const QByteArray pattern = ("^" + QRegularExpression::escape(device) + ":").toUtf8();
    const char** theirs = jack_get_ports(client_, pattern.constData(), JACK_DEFAULT_AUDIO_TYPE,
                                         output ? JackPortIsInput : JackPortIsOutput);
    if (!theirs)
        return false;
    unsigned connected = 0;
    for (unsigned c = 0; c < channels_ && theirs[c]; ++c) {
        const char* ours = jack_port_name(ports_[c]);
        if ((output ? jack_connect(client_, ours, theirs[c]) : jack_connect(client_, theirs[c], ours)) == 0)
            ++connected;
    }
    jack_free(theirs);
    return connected > 0;
}

void JackStreamClient::close()
{
    if (!client_)
        return;
    endWatch();
    // Once the server has gone, libjack has let go of the client's shared memory and any call
    // on it (closing included) crashes, and once another open of the process has followed,
    // libjack has deleted the client itself, maybe before its shutdown callback could tell
    // this object: the client is abandoned. Its process thread may still be inside a cycle
    // (the server's end is seen on another of JACK's threads): the gate waits for it to leave
    // before this object may go.
    if (!serverGone_.load() && closeJackClient(client_, cleanupsAtOpen_))
        CallbackGate::release(gate_);
    else
        CallbackGate::abandon(gate_);
    gate_ = nullptr;
    client_ = nullptr;
    ports_[0] = ports_[1] = nullptr;
}

int JackStreamClient::process(unsigned frames, void* gate)
{
    CallbackGate::Pass pass(gate);
    auto* client = pass.target<JackStreamClient>();
    if (!client)
        return 0;
    client->cycles_.fetch_add(1, std::memory_order_relaxed);
    float* channels[2] = {nullptr, nullptr};
    for (unsigned c = 0; c < client->channels_; ++c)
        channels[c] = static_cast<float*>(jack_port_get_buffer(client->ports_[c], frames));
    if (client->channels_ == 1)
        channels[1] = channels[0];
    const bool underrun = client->xrun_.exchange(false, std::memory_order_relaxed);
    client->callbacks_.process(client->callbacks_.refCon, channels, frames, underrun);
    return 0;
}

int JackStreamClient::xrun(void* gate)
{
    CallbackGate::Pass pass(gate);
    if (auto* client = pass.target<JackStreamClient>())
        client->xrun_.store(true, std::memory_order_relaxed);
    return 0;
}

void JackStreamClient::devicesChanged(void* gate)
{
    CallbackGate::Pass pass(gate);
    if (pass.target<JackStreamClient>())
        AudioHardware::shared().refreshSoon();
}

void JackStreamClient::clientChanged(const char* name, int registered, void* gate)
{
    CallbackGate::Pass pass(gate);
    if (!registered && pass.target<JackStreamClient>())
        AudioHardware::shared().jackClientWent(name);
}

void JackStreamClient::endWatch()
{
    if (watching_.exchange(false))
        AudioHardware::shared().jackWatchEnded();
}

void JackStreamClient::shutdown(void* gate)
{
    // The pass holds off libjack's cancellation of this thread (it cancels it asynchronously
    // once another thread of ours opens a client after the server's end) until the procedure,
    // which may hold a lock or sit in a function that must not throw, has returned.
    CallbackGate::Pass pass(gate);
    if (auto* client = pass.target<JackStreamClient>()) {
        client->serverGone_.store(true);
        client->endWatch(); // a server started anew is heard of by the poll
        if (client->callbacks_.shutdown)
            client->callbacks_.shutdown(client->callbacks_.refCon);
    }
}
