/*
 * Drives AsyncSocket from both ends over loopback. One end is a plain system-call socket; the
 * other reports to a delegate that turns its callbacks into lines of text in arrival order. A
 * Listener accepts on a system-chosen port and pairs a new peer with its accepted socket, and a
 * Connection then moves that socket to its own delegate. Accepting needs the event loop to run,
 * which the wait in Listener::connect does. Delegates are detached in the destructors because
 * sockets are shared and may outlive them.
 */
#include "SocketTestSupport.h"

#include "platform/runloop/RunLoop.h"
#include "support/TestEnvironment.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sockettest {

// Matches by leading text, so "read 1" also counts "read 12 ..."; end the prefix with a space to
// pin a whole word or tag.
int RecordingDelegate::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& event : events)
        n += event.startsWith(prefix);
    return n;
}

void RecordingDelegate::onSocketDidAcceptNewSocket(AsyncSocket&, const std::shared_ptr<AsyncSocket>& newSocket)
{
    // The accept is recorded even when the socket is not kept; in that case this delegate takes no
    // share in its ownership.
    events << QStringLiteral("accept");
    if (keepAccepted)
        accepted.push_back(newSocket);
}

void RecordingDelegate::onSocketDidConnectToHost(AsyncSocket&, const QString& host, uint16_t port)
{
    events << QStringLiteral("connect %1 %2").arg(host).arg(port);
}

void RecordingDelegate::onSocketWillDisconnectWithError(AsyncSocket& sock, const Error& err)
{
    events << (err.isError() ? QStringLiteral("willDisconnect %1 %2").arg(err.domain).arg(err.code)
                             : QStringLiteral("willDisconnect nil"));
    if (recordUnreadData)
        events << QStringLiteral("unread %1").arg(QString::fromLatin1(sock.unreadData().toHex()));
}

void RecordingDelegate::onSocketDidDisconnect(AsyncSocket&)
{
    events << QStringLiteral("didDisconnect");
}

void RecordingDelegate::onSocketDidReadData(AsyncSocket& sock, const QByteArray& data, long tag)
{
    // A depth above zero on entry means a read was delivered before the previous callback
    // returned. The flag latches, so one nested delivery stays visible after the depth is back to
    // 0.
    nestedRead = nestedRead || readDepth > 0;
    ++readDepth;
    events << QStringLiteral("read %1 %2").arg(tag).arg(QString::fromLatin1(data.toHex()));
    // Re-arming comes after the event is recorded and before onRead, so a read delivered from
    // inside this call is still listed after the current one.
    if (!rearmSeparator.isEmpty())
        sock.readDataToData(rearmSeparator, -1, rearmMaxLength, tag);
    if (onRead)
        onRead(sock, data);
    --readDepth;
}

void RecordingDelegate::onSocketDidReadPartialDataOfLength(AsyncSocket&, size_t partialLength, long tag)
{
    events << QStringLiteral("partial %1 %2").arg(tag).arg(partialLength);
}

void RecordingDelegate::onSocketDidWriteDataWithTag(AsyncSocket&, long tag)
{
    events << QStringLiteral("wrote %1").arg(tag);
}

double RecordingDelegate::onSocketShouldTimeoutReadWithTag(AsyncSocket&, long tag, double elapsed, size_t bytesDone)
{
    events << QStringLiteral("timeout? %1 %2 %3").arg(tag).arg(elapsed).arg(bytesDone);
    if (readExtensions.empty())
        return 0;
    // Answers are used up from the front: {1.5, 2} gives 1.5, then 2, then 0 for later timeouts.
    const double extension = readExtensions.front();
    readExtensions.erase(readExtensions.begin());
    return extension;
}

Peer::Peer(const char* host, uint16_t port, const char* sourceAddress, int receiveBuffer)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    // Only numeric addresses parse here. A name such as "localhost" matches neither family and
    // leaves fd_ at -1, which isConnected() reports as false.
    if (inet_pton(AF_INET, host, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        length = sizeof *in;
    } else if (inet_pton(AF_INET6, host, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        length = sizeof *in6;
    } else {
        return;
    }
    fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // The source address applies to IPv4 only and is ignored for an IPv6 host. Its port stays 0,
    // so the system picks one.
    if (sourceAddress && address.ss_family == AF_INET) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (inet_pton(AF_INET, sourceAddress, &source.sin_addr) != 1
            || ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    if (receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // Blocking connect (loopback answers at once), then non-blocking use.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

uint16_t Peer::localPort() const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

Peer::~Peer()
{
    close();
}

void Peer::send(const QByteArray& bytes)
{
    qsizetype sent = 0;
    // Keeps retrying while the send buffer is full, without running the event loop. It returns
    // once the kernel has taken every byte, or on a hard error with the rest unsent.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

bool Peer::readAvailable()
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            // Bytes that arrived ahead of the close are stored before the end is reported, so
            // received() is complete when this returns true.
            received_.append(chunk, n);
            continue;
        }
        // The end of the stream, or a reset: either way the connection is over.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

void Peer::reset()
{
    const linger immediately{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
    close();
}

void Peer::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the peer as unconnected and makes a repeated close harmless, as when the destructor
    // follows reset().
    fd_ = -1;
}

Listener::Listener()
{
    socket->setRunLoopModes({NSRunLoopCommonModes});
    socket->acceptOnPort(0);
}

Listener::~Listener()
{
    for (const auto& accepted : delegate.accepted)
        accepted->setDelegate(nullptr);
    socket->setDelegate(nullptr);
}

std::shared_ptr<AsyncSocket> Listener::connect(std::unique_ptr<Peer>& peer, const char* host)
{
    // Taken before the peer exists, so only a newly accepted socket can satisfy the wait. With
    // keepAccepted off the list never grows and the result is null.
    const size_t before = delegate.accepted.size();
    peer = std::make_unique<Peer>(host, port());
    if (!peer->isConnected())
        return nullptr;
    const int connects = delegate.count(QStringLiteral("connect "));
    if (!clipdeck::test::waitUntil([&] { return delegate.accepted.size() > before && delegate.count(QStringLiteral("connect ")) > connects; }))
        return nullptr;
    return delegate.accepted.back();
}

Connection::Connection()
{
    socket = listener.connect(peer);
    // The switch happens after the socket has opened, so its accept and connect lines stay with
    // the listener's delegate.
    if (socket)
        socket->setDelegate(&delegate);
}

Connection::~Connection()
{
    // The delegate member is destroyed before the socket member, so the socket must let go of it
    // first.
    if (socket)
        socket->setDelegate(nullptr);
}

bool hasIPv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // Creating an IPv6 socket can succeed where ::1 is not configured; binding to it, on any free
    // port, shows that the address exists.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace sockettest
