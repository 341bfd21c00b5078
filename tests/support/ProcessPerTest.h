#pragma once
// A whole run of a test program whose every test needs a process of its own: the shell's
// tests run in the program's own application object, which launches once and, once asked to
// end, has ended for good, as the program does; the singletons the program keeps for its
// whole run stay as each test left them. ctest runs each test in a process of its own; a run
// of the program that chooses more than one test (no filter, or a filter that matches several)
// does the same here: each chosen test runs in a process started from this one, with the same
// arguments and a filter naming that test alone, its output going where this one's goes, and
// the run fails when any of them fails or ends by a signal.
//
// Main thread, before anything else of the tests is made.

#include <optional>

namespace clipdeck::test {

// The exit code of the whole run when it ran each chosen test in a process of its own;
// nothing when this process runs its tests itself (one test chosen, a listing of the tests,
// or a process started here for one test).
std::optional<int> runEachTestInAProcessOfItsOwn(int argc, char** argv);

} // namespace clipdeck::test
