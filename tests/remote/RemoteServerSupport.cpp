#include "RemoteServerSupport.h"

#include "platform/network/NativeSocket.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <cstddef>
#include <sys/socket.h>

namespace remotetest {

void RecordingTerminalDelegate::dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString& fromHost,
                                                   CKConnectionID fromConnection)
{
    connections.push_back(fromConnection);
    if (dictionary)
        dictionaries << *dictionary;
    events << QStringLiteral("%1 from %2").arg(dictionary ? dictionary->value(QStringLiteral("MessageType")).toString()
                                                           : QStringLiteral("nil"),
                                               fromHost);
}

std::shared_ptr<AsyncSocket> serverSocketOf(const CKRemoteServer& server, RemoteTestClient& client)
{
    const uint16_t port = client.peer().localPort();
    for (const std::shared_ptr<AsyncSocket>& socket : server.connectedSockets())
        if (port != 0 && socket->connectedPort() == port)
            return socket;
    return nullptr;
}

CKConnectionID connectionOf(const CKRemoteServer& server, RemoteTestClient& client)
{
    const std::shared_ptr<AsyncSocket> socket = serverSocketOf(server, client);
    return socket ? CKConnectionID(socket->userData()) : 0;
}

std::unique_ptr<RemoteTestClient> LoopbackServer::connect()
{
    const size_t before = server.connectedSockets().size();
    auto client = std::make_unique<RemoteTestClient>("127.0.0.1", server.port());
    if (!client->isConnected())
        return nullptr;
    // Open once the socket has its peer's address (its first read is armed by then) and its
    // streams have opened (an accepted socket has its address from the start, its socket
    // object only then).
    const bool opened = clipdeck::test::waitUntil([&] {
        const auto sockets = server.connectedSockets();
        return sockets.size() > before && !sockets.back()->connectedHost().isEmpty() && sockets.back()->getCFSocket();
    });
    return opened ? std::move(client) : nullptr;
}

void shrinkBuffers(RemoteTestClient& client, AsyncSocket& serverSide)
{
    const int small = 4096;
    setsockopt(client.peer().descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(serverSide.getCFSocket()->native(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

bool settleWrites(AsyncSocket& serverSide)
{
    // Stuck: more waits in the kernel, the socket takes no more, and the peer's advertised
    // window is closed: nothing moves until it reads. (A kernel that does not report the
    // window: the first two hold for a good many rounds.)
    int rounds = 0;
    const auto stuck = [&] {
        const int fd = serverSide.getCFSocket() ? serverSide.getCFSocket()->native() : -1;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
            return false;
        pollfd writable{fd, POLLOUT, 0};
        const bool blocked = info.tcpi_notsent_bytes > 0 && poll(&writable, 1, 0) == 0;
        rounds = blocked ? rounds + 1 : 0;
        const bool knowsWindow = length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd;
        return blocked && (knowsWindow ? info.tcpi_snd_wnd == 0 : rounds >= 50);
    };
    const bool settled = clipdeck::test::waitUntil([&] {
        clipdeck::test::settleEventLoop();
        return stuck();
    });
    clipdeck::test::settleEventLoop();
    return settled;
}

} // namespace remotetest
