#pragma once
// Which keys of the keyboard are down right now, as the window system holds them: a release
// of a key the keyboard still holds is the first half of a held key's repeat (the X server
// repeats a key as a release and a press made at once), and a program that may have missed a
// release (one that went to another program) learns which keys are up. Keys are native scan
// codes (evdev + 8, as QKeyEvent::nativeScanCode() gives them).
//
// Main thread. Only X11 can be asked (one round trip to the server); elsewhere the state is
// unknown.

#include <bitset>
#include <cstdint>
#include <optional>

namespace keys {

// One bit per scan code, set while that key is down.
using KeysDown = std::bitset<256>;

// The keys down now; nothing off X11 or when the server does not answer.
std::optional<KeysDown> keysDownNow();

} // namespace keys
