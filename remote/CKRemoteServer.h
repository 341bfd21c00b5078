#pragma once
// The listening end of the remote protocol: accepts remotes, keeps the connected sockets in
// the order they were accepted, sends framed messages to connections, and closes one
// connection, with a reason or without.
//
// A remote is its connection. Each accepted socket gets a CKConnectionID of its own (kept as
// the socket's userData()); every message it sends reaches the delegate with that number,
// and everything sent or closed names the connection, never the peer's address: two remotes
// behind one address are two connections that never see each other's messages.
//
// Port: the one asked for when it is free, else one the system chooses (portWasTaken() then
// says so), so that a remote set up by address finds the program again after a restart.
//
// Limits that keep a bad or stalled peer from hurting the program:
//  - a message read is at most CKRemoteTerminal::kMaximumMessageLength bytes (longer closes);
//  - a connection with more than kMaximumQueuedWriteBytes of writes waiting is closed instead
//    of being sent more;
//  - a connection whose unsent data has not moved (by kMinimumProgress bytes at least) for
//    more than kStallLimit seconds (on TimeSource's clock, checked every kStallCheckInterval)
//    has stopped reading: it is handed to the stalled handler (which closes it), or closed
//    without a word when there is none. Unsent is what waits here and what the kernel holds
//    back because the peer's window is closed: a peer that reads nothing is found also while
//    its backlog is small enough to sit in the kernel's buffers, whatever it sends meanwhile;
//  - closing with a reason never waits: the socket says the reason and closes on its own
//    (CKClosingSockets), at the latest CKClosingSockets::kWriteLimit seconds later.
// A socket that closes, by itself or through this class, leaves the connected list at once.
//
// Main thread only. The delegate is not owned.

#include "platform/TimeSource.h"
#include "platform/network/NativeSocket.h"
#include "remote/CKRemoteTerminal.h"

#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CKRemoteServer : public CKRemoteTerminal {
public:
    static constexpr qsizetype kMaximumQueuedWriteBytes = qsizetype(8) << 20;
    static constexpr double kStallLimit = 15.0;
    // What must go on its way for unsent data to have moved: a peer that takes less in
    // kStallLimit seconds reads nothing a remote could use.
    static constexpr quint64 kMinimumProgress = 4096;
    static constexpr double kStallCheckInterval = 1.0;

    // Listens on every interface, or on interface (see AsyncSocket::acceptOnInterface:
    // "localhost" for tests), on port when it is not 0 and free, else on a port the system
    // chooses. A socket that cannot listen at all leaves port() at 0 and says why in
    // listenError().
    explicit CKRemoteServer(CKRemoteTerminalDelegate* delegate, const QString& interface = QString(),
                            uint16_t port = 0);
    ~CKRemoteServer() override;

    const Error& listenError() const { return theListenError; }

    const std::shared_ptr<AsyncSocket>& listeningSocket() const { return theListeningSocket; }
    // In the order they were accepted; each one's userData() is its connection's number.
    std::vector<std::shared_ptr<AsyncSocket>> connectedSockets() const;
    uint16_t port() const { return thePort; }
    // True when the port asked for could not be had, and port() is another one.
    bool portWasTaken() const { return thePortWasTaken; }

    // Whether connection is open and in the list; the peer address text it had at accept
    // (empty when none).
    bool isConnected(CKConnectionID connection) const;
    QString hostOf(CKConnectionID connection) const;

    // Sends dictionary to connection; false when it is not connected, the message cannot be
    // framed (CKRemoteTerminal::completeMessageFromDictionary), or the connection was closed
    // for its backlog.
    bool sendDictionary(const QVariantMap& dictionary, CKConnectionID toConnection);
    // Sends dictionary to each connection; true when every one got it. With no socket
    // connected, false (also for none).
    bool sendDictionary(const QVariantMap& dictionary, const std::vector<CKConnectionID>& toConnections);
    // Closes connection: at once without a reason; with one, the socket leaves the list at
    // once and goes on, without this server, to send {"MessageType": "CloseConnection",
    // "CloseConnectionReason": reason} after what it has queued, closing when that is written
    // or after CKClosingSockets::kWriteLimit seconds. Returns at once either way; no handler
    // hears of it. False when no such connection is open.
    bool removeConnection(CKConnectionID connection, const std::optional<QString>& withReason);

    // Told of each connection accepted (already in the connected list), of each that leaves
    // the list by itself (the remote closed it, it failed, or it was closed for its backlog)
    // with the address text it had, and of each that stopped reading (still in the list:
    // the handler closes it). Connections closed through removeConnection() are not
    // reported. The handlers may close connections but must not destroy the server.
    using ConnectionAcceptedHandler = std::function<void(CKConnectionID connection, const QString& host)>;
    using ConnectionClosedHandler = std::function<void(CKConnectionID connection, const QString& host)>;
    using ConnectionStalledHandler = std::function<void(CKConnectionID connection)>;
    void setConnectionAcceptedHandler(ConnectionAcceptedHandler handler) { theAcceptedHandler = std::move(handler); }
    void setConnectionClosedHandler(ConnectionClosedHandler handler) { theClosedHandler = std::move(handler); }
    void setConnectionStalledHandler(ConnectionStalledHandler handler) { theStalledHandler = std::move(handler); }

    // AsyncSocketDelegate
    void onSocketDidAcceptNewSocket(AsyncSocket& sock, const std::shared_ptr<AsyncSocket>& newSocket) override;
    void onSocketDidDisconnect(AsyncSocket& sock) override;
    void onSocketDidWriteDataWithTag(AsyncSocket& sock, long tag) override;
    void onSocketDidWritePartialDataOfLength(AsyncSocket& sock, size_t partialLength, long tag) override;

private:
    struct Connection {
        CKConnectionID id = 0;
        std::shared_ptr<AsyncSocket> socket;
        // Its peer's address text, kept for the report when it closes.
        QString host;
        // Sizes of the writes not yet finished, in order, and their sum.
        std::deque<qsizetype> pendingWrites;
        qsizetype queuedBytes = 0;
        // Of the first of them, the bytes the kernel has taken already.
        qsizetype frontWritten = 0;
        // Every byte ever queued, and of those the ones on their way to the peer when it
        // last moved.
        quint64 queuedTotal = 0;
        quint64 sent = 0;
        // When more went on its way (or, with nothing unsent, when data began to wait).
        double lastSent = 0;
    };

    Connection* connectionWithID(CKConnectionID connection);
    const Connection* connectionWithID(CKConnectionID connection) const;
    Connection* connectionOfSocket(const AsyncSocket& sock);
    bool listen(const QString& interface, uint16_t port);
    // Queues a write, or closes the connection when it would pass the backlog limit.
    bool write(Connection& connection, const QByteArray& data);
    // Forgets the socket and closes it without a word to anyone.
    void drop(const std::shared_ptr<AsyncSocket>& socket);
    void checkForStalls();
    // What the kernel holds of connection's data, asked once per look (it is a system call).
    static std::optional<NativeSocket::UnsentData> unsentDataInKernel(const Connection& connection);
    // The bytes queued for connection that have not gone on their way: here, or held in the
    // kernel (inKernel, as unsentDataInKernel tells it).
    static quint64 unsentBytes(const Connection& connection, const std::optional<NativeSocket::UnsentData>& inKernel);
    // Whether data waits for the peer to read: here, or in the kernel behind its closed window.
    static bool waitsForPeer(const Connection& connection, const std::optional<NativeSocket::UnsentData>& inKernel);
    // Notes whether more has gone since last looked at.
    static void noteSending(Connection& connection, double now);

    ConnectionAcceptedHandler theAcceptedHandler;
    ConnectionClosedHandler theClosedHandler;
    ConnectionStalledHandler theStalledHandler;
    std::shared_ptr<AsyncSocket> theListeningSocket;
    std::vector<Connection> theConnections;
    Timer theStallTimer;
    uint16_t thePort = 0;
    bool thePortWasTaken = false;
    Error theListenError;
};
