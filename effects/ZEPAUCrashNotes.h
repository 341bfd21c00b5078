#pragma once
// Where the effects' crash notes go (CrashNote.h): the Preferences folder, made when missing.
// The master chain's keeper installs it at its start, the plug-in editors' guard before each
// editor is made (a program whose chain keeper could not start still notes its editors).
//
// Main thread.

namespace ZEPAUCrashNotes {

// Lets crash notes be written into the Preferences folder; false (and said on stderr) when
// that folder cannot be opened, so that crashes leave no note.
bool install();

} // namespace ZEPAUCrashNotes
