#pragma once
// Keys kept for a window of ours on X11, in place of the platform's key windows that always
// see the keyboard first: each key (a native scan code, evdev + 8) is grabbed on the window
// with any modifiers, so that the X server reports its presses and releases to this program,
// as events of that window, also while the pointer rests on a window of another connection
// inside it (a plug-in's own editor), which would otherwise take them. Only while the
// keyboard focus is in that window or below it: elsewhere the keys go where they always do.
// The grab ends with the window, or with releaseKeys().
//
// Main thread. Off X11 there is nothing to grab (false).

#include <cstdint>
#include <vector>

class QWindow;

namespace keys {

// Grabs scanCodes on window (its native window is made when it has none yet). False off X11,
// without a window, or when the server refused a key (another program grabbed it first);
// the keys it took stay taken.
bool keepKeysForWindow(QWindow* window, const std::vector<uint32_t>& scanCodes);
// Lets the keys go again.
void releaseKeysOfWindow(QWindow* window, const std::vector<uint32_t>& scanCodes);

} // namespace keys
