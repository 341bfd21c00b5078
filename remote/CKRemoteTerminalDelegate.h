#pragma once
// What a CKRemoteTerminal hands on: each message read from a remote, decoded, with the
// connection it came on.

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// One connection of a remote server, for as long as it is open: a number the process never
// gives to another connection. A remote is its connection: two remotes behind one address
// are two connections, and a message is answered, counted and closed by its connection alone.
using CKConnectionID = quint64;

class CKRemoteTerminalDelegate {
public:
    virtual ~CKRemoteTerminalDelegate() = default;
    // One message from connection fromConnection, whose peer address is fromHost (for the
    // messages' "ExternalHost" and for people, never to find the connection again): the
    // decoded dictionary, or nothing when the body did not parse or is not a dictionary.
    // Main thread, inside the socket's read callback: the next read is already armed, and the
    // delegate may send, close sockets or drop the terminal's sockets from here.
    virtual void dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString& fromHost,
                                    CKConnectionID fromConnection) = 0;
};
