#pragma once

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// Opening a client on a JACK server, never starting one.
//
// A server that is there can still refuse a client it would take a moment later: while it
// starts or ends, or on a loaded machine where its driver thread or the opening process itself
// did not answer the server in time (libjack then reports a failure of the server, 0x21). Such
// a refusal is tried again; a server that is not there answers at once.

// Whether a refused open may pass if tried again, from the status libjack gave.
bool jackRefusalMayPass(jack_status_t status);

// jack_client_open with JackNoStartServer added, tried up to `tries` times while the refusal
// may pass, a little longer apart each time. serverName, when given, names the server (else
// libjack takes the one JACK_DEFAULT_SERVER names). status is that of the last try.
// cleanupsAtOpen, when given, receives what closeJackClient() needs to know of the open.
jack_client_t* openJackClient(const char* name, jack_options_t options, jack_status_t* status,
                              const char* serverName = nullptr, int tries = 4, unsigned* cleanupsAtOpen = nullptr);

// Once any client of a process has lost its server, libjack's next open in that process
// closes and deletes every client the process still holds ("Jack server was closed but
// clients are still allocated, cleanup..."), telling their owners nothing, and before their
// shutdown callbacks may have run: a close of such a client reads freed memory. The opens
// above note each such cleanup, and opens and closes take turns, so that a close knows.
// (libjack itself makes a close wait for an open under way on another thread: the turns add
// only the deactivation to what waits.)
//
// Deactivates (when asked) and closes a client that openJackClient() opened, unless libjack
// has cleaned up since (cleanupsAtOpen is what the open gave): false when the client was left
// alone, deleted already.
bool closeJackClient(jack_client_t* client, unsigned cleanupsAtOpen, bool deactivate = true);
// Whether libjack has cleaned up since an open that gave cleanupsAtOpen: its client is gone.
bool jackCleanedUpSince(unsigned cleanupsAtOpen);

// libjack's messages pass here (see SoundLibraryMessages): its cleanup is told by one of them.
void noteJackLibraryMessage(const char* message);

// libjack keeps one table of the server's wake-ups for all the clients of a process, kept up
// to date by each client's news of clients that come and go. A client that takes the place
// of one that has just gone (the device lister's, which comes and goes at every read, the
// client of a program that ended a moment ago, or our own) while another client of ours has
// not yet read the news of its going can be left waiting on the gone client's wake-up: it
// never runs its cycle, and the server, waiting for it at every cycle until its time-out,
// hardly runs any, for every client. A cycle comes within a few of the server's periods of
// an activation (milliseconds, also on a loaded machine: the cycle runs on a real-time
// thread); a client whose first has not come within kJackFirstCycleLimit is closed and
// opened again a moment later (kJackPauseBeforeOpeningAgain), up to kJackActivations times
// in all. Presses wait for it at a start: the limit is short.
inline constexpr std::chrono::milliseconds kJackFirstCycleLimit{300};
inline constexpr std::chrono::milliseconds kJackPauseBeforeOpeningAgain{100};
inline constexpr int kJackActivations = 3;

// Waits until cycleCame() (the client's first process callback has run): true then, and true
// at once when serverGone() meanwhile (a server that went is told as such, not waited for);
// false after kJackFirstCycleLimit. The thread that opens the client waits, never the main one.
bool jackFirstCycleCame(const std::function<bool()>& cycleCame, const std::function<bool()>& serverGone);
// The same for a client that counts its cycles and notes its server's end.
template <typename Count>
bool jackFirstCycleCame(const std::atomic<Count>& cycles, const std::atomic<bool>& serverGone)
{
    return jackFirstCycleCame([&] { return cycles.load() != 0; }, [&] { return serverGone.load(); });
}
