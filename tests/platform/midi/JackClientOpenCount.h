#pragma once
// Counts the JACK clients the test program asks the JACK library to open: linking it replaces
// the library's jack_client_open for the whole program, and each call goes on to the library.
// A count of the opens themselves, where a count of a server's connections would also hold
// those libjack makes of its own (it looks for the server before the client connects).

namespace clipdeck::test {

// The calls of jack_client_open begun so far, those still waiting for the server included.
int jackClientOpensBegun();
// Those begun that have not returned yet.
int jackClientOpensUnderWay();

} // namespace clipdeck::test
