#pragma once
// One open of a JACK client (one try, JackClientOpening.h) on a thread of its own, for a
// caller that must not wait for the server: the main thread, which delivers key and MIDI
// presses. A server that refuses may take seconds to answer, or never answer at all.
//
// The caller starts it and looks again later (at its next check); once the open has ended,
// take() hands over its client, if it got one, and the status it ended with.
//
// Threads: start(), finished() and take() on one thread (the owner's); the open on its own.
// The destructor waits for no server: an open still under way is left to end by itself, and
// a client it gets then is never closed. A client of an open that ended and was not taken is
// left as it is too: its owner takes it first and closes it, or not, as its server allows
// (JackMIDIClient.h).

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class JackOpeningAside {
public:
    struct Result {
        jack_client_t* client = nullptr;
        jack_status_t status{};
        std::string serverName; // the server it was opened on
        unsigned cleanupsAtOpen = 0; // see closeJackClient()
    };

    JackOpeningAside() = default;
    ~JackOpeningAside();
    JackOpeningAside(const JackOpeningAside&) = delete;
    JackOpeningAside& operator=(const JackOpeningAside&) = delete;

    // Starts opening a client of that name on the server of that name; nothing while an open
    // is under way or its result not taken.
    void start(const std::string& clientName, const std::string& serverName);
    // An open was started and has not been taken.
    bool started() const { return thread_.joinable(); }
    // The open started has ended and its result waits.
    bool finished() const { return started() && state_->finished.load(); }
    // The result of the open once it has ended; nothing while it is under way, or when none
    // was started.
    std::optional<Result> take();

private:
    // Shared with the opening thread, which may outlive this object.
    struct State {
        std::atomic<bool> finished{false};
        Result result; // written before finished, read after it
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};
