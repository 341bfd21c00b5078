#pragma once
// A JACK client of our own that plays to, or records from, the ports of one JACK device
// (the client whose ports are named "<device>:..."), for the device stream. JACK streams do
// not go through RtAudio because only a client of our own hears the server shut down in
// time to stop cleanly: RtAudio closes its stream on a thread of its own then, racing
// whoever stops or destroys it.
//
// Threads: open/close on the control thread. The process procedure runs on JACK's process
// thread (render rules apply); the shutdown procedure runs on a thread of JACK's when the
// server goes away or drops the client, and must only set flags and wake someone.
//
// While active, the client is the device list's watch on the server (AudioHardware.h): the
// server's news of ports that come or go, heard on JACK's notification thread, marks the
// list out of date.

#include <QString>

#include <atomic>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
class CallbackGate;

class JackStreamClient {
public:
    // channels[c] is port c's buffer of frames samples: the procedure fills it (output) or
    // reads it (input). underrun: the server reported a late cycle since the last call.
    using ProcessProc = void (*)(void* refCon, float* const* channels, unsigned frames, bool underrun);
    using ShutdownProc = void (*)(void* refCon);

    struct Callbacks {
        ProcessProc process = nullptr;
        ShutdownProc shutdown = nullptr;
        void* refCon = nullptr;
    };

    JackStreamClient() = default;
    ~JackStreamClient() { close(); }
    JackStreamClient(const JackStreamClient&) = delete;
    JackStreamClient& operator=(const JackStreamClient&) = delete;

    // Opens a client named clientName (JACK makes it unique) with channels (1 or 2) ports;
    // sampleRate() and bufferFrames() are known from then on. On failure errorText() says why.
    // A server's refusal that may pass is asked again up to tries times in all, sleeping a
    // little between (JackClientOpening.h); refusalMayPass() tells whether the last one was such.
    bool open(const char* clientName, bool output, unsigned channels, Callbacks callbacks, int tries);
    // Starts the procedures and connects the ports to those of device, and waits for the
    // first cycle, opening the client again where it does not come (JackClientOpening.h). On
    // failure the client is closed and errorText() says why.
    bool activate(const QString& device, bool output);
    // Deactivates and closes the client; after it neither procedure runs again. After the
    // server went away the client is only let go (libjack cannot close it then).
    void close();

    unsigned sampleRate() const { return sampleRate_; }
    unsigned bufferFrames() const { return bufferFrames_; }
    QString errorText() const { return errorText_; }
    bool refusalMayPass() const { return refusalMayPass_; }

private:
    // JACK's callbacks, each handed the gate to this client.
    static int process(unsigned frames, void* gate);
    static int xrun(void* gate);
    static void shutdown(void* gate);
    static void devicesChanged(void* gate);
    static void clientChanged(const char* name, int registered, void* gate);
    void endWatch();
    bool activateOnce(const QString& device, bool output);
    bool connectPorts(const QString& device, bool output);

    std::string name_; // what open() was given, for an open made again
    int tries_ = 1;
    jack_client_t* client_ = nullptr;
    unsigned cleanupsAtOpen_ = 0; // see closeJackClient()
    CallbackGate* gate_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    unsigned channels_ = 0;
    Callbacks callbacks_;
    unsigned sampleRate_ = 0;
    unsigned bufferFrames_ = 0;
    QString errorText_;
    bool refusalMayPass_ = false;
    std::atomic<bool> watching_{false}; // active, the server there: the device list counts on its news
    std::atomic<bool> xrun_{false};
    std::atomic<unsigned> cycles_{0}; // since the last open
    std::atomic<bool> serverGone_{false};
};
