#pragma once
// Makes a server that hangs up on every newcomer (support/JackServerSocket.h, Refusing) hang
// up before the newcomer writes a word, as a loaded machine sometimes has it: while this lives,
// a connection made to a JACK server's socket returns only once the server has hung up on it.
// Linking it replaces connect() for the whole test program; each call goes on to the system.

namespace clipdeck::test {

class JackServerHangsUpFirst {
public:
    JackServerHangsUpFirst();
    ~JackServerHangsUpFirst();
    JackServerHangsUpFirst(const JackServerHangsUpFirst&) = delete;
    JackServerHangsUpFirst& operator=(const JackServerHangsUpFirst&) = delete;
};

} // namespace clipdeck::test
