/*
 * Accepts remotes on one listening socket, keeps a record of each open connection and writes
 * framed messages to them. Data goes out through write(), which books its size; the two write
 * callbacks take it off the books, and noteSending() works out from the books and the kernel's own
 * count when the peer last took data. checkForStalls() holds that time against the limit. A
 * connection leaves by drop(), by removeConnection() or by its socket's disconnect callback. The
 * records lie in a vector, so a pointer to one holds only until the list next changes.
 */
#include "remote/CKRemoteServer.h"

#include "platform/network/NativeSocket.h"
#include "remote/CKClosingSockets.h"
#include "remote/CKRemoteProtocol.h"

#include <QDebug>

#include <algorithm>

namespace {

// Numbers are never given twice in a process, so a message still queued from a connection of
// an earlier server can never be taken for one of a later server's.
CKConnectionID nextConnectionID()
{
    static CKConnectionID last = 0;
    return ++last;
}

} // namespace

CKRemoteServer::CKRemoteServer(CKRemoteTerminalDelegate* delegate, const QString& interface, uint16_t port)
    : CKRemoteTerminal(delegate), theListeningSocket(AsyncSocket::create(this))
{
    theConnections.reserve(3);
    theListeningSocket->setRunLoopModes({NSRunLoopCommonModes});
    // With port 50000 asked for and free, the first listen() succeeds and neither branch runs. If
    // it is taken, the second listen() lets the system choose, and thePortWasTaken turns true only
    // when that one works. If both fail, thePort stays 0 and the object lives on without
    // listening.
    if (port != 0 && !listen(interface, port)) {
        qWarning("Remote server could not listen on port %u again (%s): the system chooses another", unsigned(port),
                 qPrintable(theListenError.localizedFailureReason));
        thePortWasTaken = listen(interface, 0);
    } else if (port == 0) {
        listen(interface, 0);
    }
    if (thePort == 0)
        qWarning("Remote server could not listen: %s", qPrintable(theListenError.description()));
    theStallTimer.setAction([this] { checkForStalls(); });
}

CKRemoteServer::~CKRemoteServer()
{
    // The delegate goes first, so that no disconnect callback reaches an object being destroyed.
    // Sockets given to CKClosingSockets left the list before and are not cut off here.
    theListeningSocket->setDelegate(nullptr);
    theListeningSocket->disconnect();
    for (const Connection& connection : theConnections) {
        connection.socket->setDelegate(nullptr);
        connection.socket->disconnect();
    }
}

bool CKRemoteServer::listen(const QString& interface, uint16_t port)
{
    theListenError = Error();
    if (!theListeningSocket->acceptOnInterface(interface, port, &theListenError))
        return false;
    thePort = theListeningSocket->localPort();
    return thePort != 0;
}

std::vector<std::shared_ptr<AsyncSocket>> CKRemoteServer::connectedSockets() const
{
    std::vector<std::shared_ptr<AsyncSocket>> sockets;
    sockets.reserve(theConnections.size());
    for (const Connection& connection : theConnections)
        sockets.push_back(connection.socket);
    return sockets;
}

CKRemoteServer::Connection* CKRemoteServer::connectionWithID(CKConnectionID connection)
{
    for (Connection& c : theConnections)
        if (c.id == connection)
            return &c;
    return nullptr;
}

const CKRemoteServer::Connection* CKRemoteServer::connectionWithID(CKConnectionID connection) const
{
    return const_cast<CKRemoteServer*>(this)->connectionWithID(connection);
}

CKRemoteServer::Connection* CKRemoteServer::connectionOfSocket(const AsyncSocket& sock)
{
    for (Connection& connection : theConnections)
        if (connection.socket.get() == &sock)
            return &connection;
    return nullptr;
}

bool CKRemoteServer::isConnected(CKConnectionID connection) const
{
    return connectionWithID(connection) != nullptr;
}

QString CKRemoteServer::hostOf(CKConnectionID connection) const
{
    const Connection* c = connectionWithID(connection);
    return c ? c->host : QString();
}

bool CKRemoteServer::write(Connection& connection, const QByteArray& data)
{
    // The test comes before the data is counted: with 8388000 bytes queued, 608 more just reach
    // the limit of 8388608 and are taken, while 609 close the connection.
    if (connection.queuedBytes + data.size() > kMaximumQueuedWriteBytes) {
        qWarning("Remote %s stopped reading: closing its connection", qPrintable(connection.host));
        // Copied because drop() destroys the record that connection refers to; nothing may read
        // connection after it.
        const CKConnectionID id = connection.id;
        const QString host = connection.host;
        drop(connection.socket);
        if (theClosedHandler)
            theClosedHandler(id, host);
        return false;
    }
    // With nothing unsent before, the wait starts now.
    noteSending(connection, TimeSource::currentTime());
    // Booked before the socket gets the data, so that the write callbacks find the size however
    // soon they come. The callbacks take finished writes off the front, so this list must keep the
    // order in which the socket gets them.
    connection.pendingWrites.push_back(data.size());
    connection.queuedBytes += data.size();
    connection.queuedTotal += quint64(data.size());
    connection.socket->writeData(data, -1, 0);
    return true;
}

std::optional<NativeSocket::UnsentData> CKRemoteServer::unsentDataInKernel(const Connection& connection)
{
    const NativeSocket* native = connection.socket->getCFSocket();
    return native ? native->unsentData() : std::nullopt;
}

// Writes of 1000 and 500 bytes with 300 of the first taken leave 1200 here; 200 still in the
// kernel make it 1400.
quint64 CKRemoteServer::unsentBytes(const Connection& connection, const std::optional<NativeSocket::UnsentData>& inKernel)
{
    // A kernel that cannot tell: what it holds counts as sent.
    return quint64(connection.queuedBytes - connection.frontWritten) + quint64(inKernel ? inKernel->bytes : 0);
}

bool CKRemoteServer::waitsForPeer(const Connection& connection, const std::optional<NativeSocket::UnsentData>& inKernel)
{
    if (connection.queuedBytes > 0)
        return true;
    // What the kernel holds back for a moment (to send it in fewer packets, or while the
    // network is slow) is no sign of a peer that does not read; a closed window is.
    return inKernel && inKernel->bytes > 0 && inKernel->peerWindowClosed;
}

void CKRemoteServer::noteSending(Connection& connection, double now)
{
    const std::optional<NativeSocket::UnsentData> inKernel = unsentDataInKernel(connection);
    // Bytes the kernel has taken but no callback has reported yet count on both sides. The cap
    // keeps the subtraction below from wrapping round: 1000 bytes queued in all and counted twice
    // would give 2000 unsent, and so a huge sent.
    const quint64 unsent = std::min(unsentBytes(connection, inKernel), connection.queuedTotal);
    const quint64 sent = connection.queuedTotal - unsent;
    // A few bytes let through now and then (the kernel probing a closed window, or the
    // peer's kernel finding a little room) are not a peer that reads.
    if (!waitsForPeer(connection, inKernel) || sent >= connection.sent + kMinimumProgress) {
        // sent moves only together with lastSent, so small steps add up: from a mark of 10000,
        // 12000 changes nothing, while 14096 is 4096 further and restarts the wait.
        connection.lastSent = now;
        connection.sent = sent;
    }
}

void CKRemoteServer::drop(const std::shared_ptr<AsyncSocket>& socket)
{
    // socket may be a reference into the very record erased next, so from here on only the copy is
    // used.
    const std::shared_ptr<AsyncSocket> keep = socket; // the list may hold the last reference
    std::erase_if(theConnections, [&](const Connection& connection) { return connection.socket == keep; });
    // Without its delegate the socket cannot call back into onSocketDidDisconnect(), so a caller
    // that wants the closed handler told does it itself.
    keep->setDelegate(nullptr);
    keep->disconnect();
    if (theConnections.empty())
        theStallTimer.stop();
}

bool CKRemoteServer::sendDictionary(const QVariantMap& dictionary, CKConnectionID toConnection)
{
    Connection* connection = connectionWithID(toConnection);
    if (!connection)
        return false;
    const std::optional<QByteArray> message = completeMessageFromDictionary(dictionary);
    return message && write(*connection, *message);
}

bool CKRemoteServer::sendDictionary(const QVariantMap& dictionary, const std::vector<CKConnectionID>& toConnections)
{
    if (theConnections.empty())
        return false;
    const std::optional<QByteArray> message = completeMessageFromDictionary(dictionary);
    if (!message)
        return false;
    std::size_t written = 0;
    // Each number is looked up afresh, because a write may close its connection and the closed
    // handler may close others, which moves the records.
    for (CKConnectionID id : toConnections)
        if (Connection* connection = connectionWithID(id); connection && write(*connection, *message))
            ++written;
    return written == toConnections.size();
}

bool CKRemoteServer::removeConnection(CKConnectionID connection, const std::optional<QString>& withReason)
{
    Connection* c = connectionWithID(connection);
    if (!c)
        return false;
    const std::shared_ptr<AsyncSocket> socket = c->socket;
    const std::optional<QByteArray> last =
        withReason ? completeMessageFromDictionary(CKRemoteProtocol::closeConnection(*withReason)) : std::nullopt;
    if (!last) {
        // Also the way out when the reason cannot be framed: the connection then closes without a
        // word.
        drop(socket);
        return true;
    }
    std::erase_if(theConnections, [&](const Connection& each) { return each.socket == socket; });
    if (theConnections.empty())
        theStallTimer.stop();
    CKClosingSockets::shared().close(socket, *last);
    return true;
}

void CKRemoteServer::checkForStalls()
{
    const double now = TimeSource::currentTime();
    // Numbers are gathered first and acted on in a second pass, since handlers may change the list
    // while they run.
    std::vector<CKConnectionID> stalled;
    for (Connection& connection : theConnections) {
        noteSending(connection, now);
        // Data that last moved at 100.0 is still in time at 115.0 and counts as stalled at the
        // next check after that.
        if (now - connection.lastSent > kStallLimit)
            stalled.push_back(connection.id);
    }
    for (CKConnectionID id : stalled) {
        Connection* connection = connectionWithID(id);
        if (!connection) // closed by the handler of an earlier one
            continue;
        qWarning("Remote %s has read nothing of %llu bytes for %.0f s", qPrintable(connection->host),
                 qulonglong(unsentBytes(*connection, unsentDataInKernel(*connection))), now - connection->lastSent);
        if (theStalledHandler) {
            theStalledHandler(id);
        } else {
            const QString host = connection->host;
            drop(connection->socket);
            if (theClosedHandler)
                theClosedHandler(id, host);
        }
    }
}

void CKRemoteServer::onSocketDidAcceptNewSocket(AsyncSocket&, const std::shared_ptr<AsyncSocket>& newSocket)
{
    const CKConnectionID id = nextConnectionID();
    newSocket->setUserData(long(id));
    Connection connection;
    connection.id = id;
    connection.socket = newSocket;
    connection.host = newSocket->connectedHost();
    theConnections.push_back(std::move(connection));
    if (!theStallTimer.isActive())
        theStallTimer.start(kStallCheckInterval, true);
    if (theAcceptedHandler)
        theAcceptedHandler(id, theConnections.back().host);
}

void CKRemoteServer::onSocketDidDisconnect(AsyncSocket& sock)
{
    if (&sock == theListeningSocket.get())
        return;
    // Destroying the element may destroy the socket: take it out of the list first.
    std::shared_ptr<AsyncSocket> leaving;
    CKConnectionID id = 0;
    QString host;
    for (auto it = theConnections.begin(); it != theConnections.end(); ++it) {
        if (it->socket.get() == &sock) {
            leaving = std::move(it->socket);
            id = it->id;
            host = it->host;
            theConnections.erase(it);
            break;
        }
    }
    if (theConnections.empty())
        theStallTimer.stop();
    // Told only now, with the list up to date: isConnected(id) is already false inside the
    // handler. leaving is empty for a socket that had no record.
    if (leaving && theClosedHandler)
        theClosedHandler(id, host);
}

void CKRemoteServer::onSocketDidWriteDataWithTag(AsyncSocket& sock, long)
{
    // The kernel took the bytes; it may hold them back yet.
    if (Connection* connection = connectionOfSocket(sock); connection && !connection->pendingWrites.empty()) {
        // With writes of 1000 and 500 pending, the end of the first leaves 500 queued, and
        // frontWritten starts again from 0 for the second.
        connection->queuedBytes -= connection->pendingWrites.front();
        connection->pendingWrites.pop_front();
        connection->frontWritten = 0;
        noteSending(*connection, TimeSource::currentTime());
    }
}

void CKRemoteServer::onSocketDidWritePartialDataOfLength(AsyncSocket& sock, size_t partialLength, long)
{
    if (Connection* connection = connectionOfSocket(sock); connection && !connection->pendingWrites.empty()) {
        connection->frontWritten += qsizetype(partialLength);
        noteSending(*connection, TimeSource::currentTime());
    }
}
