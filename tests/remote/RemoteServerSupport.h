#pragma once
// A remote server on loopback whose delegate writes down every message it hands on.

#include "RemoteTestClient.h"

#include "remote/CKRemoteServer.h"

#include <QStringList>

#include <memory>

namespace remotetest {

// Writes down each message as "<MessageType> from <host>", or "nil from <host>", and the
// connection it came on.
class RecordingTerminalDelegate : public CKRemoteTerminalDelegate {
public:
    QStringList events;
    QList<QVariantMap> dictionaries;
    std::vector<CKConnectionID> connections;
    void dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString& fromHost,
                            CKConnectionID fromConnection) override;
};

// The server's socket of client's connection (null when the server has none).
std::shared_ptr<AsyncSocket> serverSocketOf(const CKRemoteServer& server, RemoteTestClient& client);
// Its connection's number (0 when none).
CKConnectionID connectionOf(const CKRemoteServer& server, RemoteTestClient& client);

struct LoopbackServer {
    RecordingTerminalDelegate delegate;
    CKRemoteServer server{&delegate, QStringLiteral("localhost")};

    // A client on 127.0.0.1 whose connection the server has accepted and opened.
    std::unique_ptr<RemoteTestClient> connect();
    CKConnectionID connectionOf(RemoteTestClient& client) const { return remotetest::connectionOf(server, client); }
};

// Keeps the kernel from absorbing what the server sends to client: small buffers at both
// ends, so queued writes stay queued while the client does not read.
void shrinkBuffers(RemoteTestClient& client, AsyncSocket& serverSide);
// Runs the loop until what serverSide writes cannot move any more (the peer's window is
// closed): from then on, the clock alone says how long the peer has not read.
bool settleWrites(AsyncSocket& serverSide);

} // namespace remotetest
