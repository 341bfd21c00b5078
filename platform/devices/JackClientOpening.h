#pragma once

#include <jack/jack.h>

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
jack_client_t* openJackClient(const char* name, jack_options_t options, jack_status_t* status,
                              const char* serverName = nullptr, int tries = 4);
