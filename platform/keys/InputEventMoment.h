#pragma once
// When an input event of the window system happened, on the program's clock (TimeSource): a
// press counts from then, not from when the main thread, busy a moment, took it up. The
// window system stamps its events in milliseconds of its own clock, cut to 32 bits, which on
// Linux is the monotonic clock the program runs on (the X server's and the Wayland
// compositors' alike). A stamp that does not read as a moment of the last minute (a synthetic
// event's, which carries none; a server's on another machine) stands for now.
//
// Threads: main thread (it reads TimeSource).

#include <cstdint>

class QInputEvent;

namespace keys {

double momentOfEvent(const QInputEvent& event);
// The same for a stamp, the monotonic clock reading nowMs milliseconds now.
double momentOfStamp(uint64_t stampMs, uint64_t nowMs);

} // namespace keys
