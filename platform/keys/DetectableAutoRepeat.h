#pragma once
// A key held down on X11 repeats as presses alone, without releases between them: the X
// keyboard extension's detectable auto-repeat, turned on for the program's own connection
// (Qt's), in place of a platform whose key events tell a repeat from a press.
//
// Without it the X server sends each repeat as a release and a press with the same time
// stamp, and Qt's X11 layer flags the release as a repeat (QKeyEvent::isAutoRepeat()) only
// when the press is already among the events it has read. The server writes the two apart,
// though (a quarter of a millisecond apart on Xvfb), and a program that was waiting for
// events reads the release alone and handles it before the press has come: most repeats
// reach the widgets unflagged, as a release and a new press, in a plain Qt window as much as
// in ours. A board key held past the repeat delay stopped and started its sound again
// twenty-five times a second.
//
// With it there is no release to mistake, but Qt flags none of the repeated presses either:
// whoever counts presses takes a press of a key already down for no press. Where the server
// did not take it, a release of a key believed down may still be a repeat's: the server,
// which makes the pair at once, already holds the key down again when the release arrives
// (KeyboardState.h tells).
//
// Main thread. Off X11 nothing is done.

namespace keys {

// Asks the X server; true when it took it (false off X11, or without the extension).
bool sendHeldKeysAsPressesOnly();

// Whether a release may be the first half of a repeat's release-and-press pair, so that a
// release of a key believed down is a release only once the keyboard no longer holds it:
// until the server took sendHeldKeysAsPressesOnly().
bool releasesMayBeRepeats();

} // namespace keys
