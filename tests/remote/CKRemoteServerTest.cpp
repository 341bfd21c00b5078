// Framing and transport of remote messages: what a remote's bytes turn into, sending to a
// connection, closing with a reason, and the limits a bad or stalled peer runs into.
#include "RemoteServerSupport.h"

#include "platform/PropertyList.h"
#include "platform/TimeSource.h"
#include "remote/CKClosingSockets.h"
#include "remote/CKRemoteProtocol.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using clipdeck::test::waitUntil;
using namespace remotetest;
using sockettest::settle;

namespace {

const QByteArray kSeparator("\xFA\xDE\xDE\xAD", 4);

QVariantMap typed(const char* type)
{
    return RemoteTestClient::ofType(QString::fromLatin1(type));
}

// A message whose body holds the separator: a data value with those bytes.
QByteArray messageHoldingTheSeparator()
{
    QVariantMap message = typed("ChecksumPassed");
    message.insert(QStringLiteral("Data"), QByteArray("ab") + kSeparator + QByteArray("cd"));
    return RemoteTestClient::frame(message);
}

struct FramingCase {
    const char* name;
    std::vector<QByteArray> chunks; // sent one by one, the server settling in between
    QStringList expected;
};

} // namespace

TEST(CKRemoteServer, FramingTurnsSegmentsIntoMessages)
{
    const QByteArray a = RemoteTestClient::frame(typed("ChecksumPassed"));
    const QByteArray b = RemoteTestClient::frame(typed("ChecksumFailed"));
    const QString from = QStringLiteral(" from 127.0.0.1");
    const std::vector<FramingCase> cases{
        {"two messages in one segment", {a + b}, {"ChecksumPassed" + from, "ChecksumFailed" + from}},
        {"one message split over three segments", {a.left(3), a.mid(3, 5), a.mid(8)}, {"ChecksumPassed" + from}},
        {"split inside the separator", {a.left(a.size() - 2), a.right(2) + b}, {"ChecksumPassed" + from, "ChecksumFailed" + from}},
        {"separator inside a body: both halves dropped, link kept", {messageHoldingTheSeparator(), a},
         {"nil" + from, "nil" + from, "ChecksumPassed" + from}},
        {"a bare separator", {kSeparator, a}, {"nil" + from, "ChecksumPassed" + from}},
        {"a body that is a list, not a dictionary", {*PropertyList::serialize(QVariantList{1}, PropertyList::Format::Binary) + kSeparator, a},
         {"nil" + from, "ChecksumPassed" + from}},
        {"garbage", {QByteArray("\x00\x01garbage") + kSeparator, a}, {"nil" + from, "ChecksumPassed" + from}},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        const auto client = server.connect();
        ASSERT_TRUE(client);
        for (const QByteArray& chunk : c.chunks) {
            client->sendRaw(chunk);
            settle();
        }
        ASSERT_TRUE(waitUntil([&] { return server.delegate.events.size() >= c.expected.size(); }));
        settle();
        EXPECT_EQ(server.delegate.events, c.expected);
        EXPECT_EQ(server.server.connectedSockets().size(), 1u) << "the link stays";
    }
}

TEST(CKRemoteServer, APartialMessageIsNotDeliveredUntilItsSeparatorArrives)
{
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    const QByteArray a = RemoteTestClient::frame(typed("ChecksumPassed"));
    client->sendRaw(a.left(a.size() - 1));
    settle();
    EXPECT_TRUE(server.delegate.events.isEmpty());
    client->sendRaw(a.right(1));
    ASSERT_TRUE(waitUntil([&] { return server.delegate.events.size() == 1; }));
}

// Two remotes behind one address are two connections: each gets what is sent to it alone,
// and each message it sends names its own connection.
TEST(CKRemoteServer, SendsToEachConnectionAloneAlsoBehindOneAddress)
{
    LoopbackServer server;
    EXPECT_GT(server.server.port(), 0);
    EXPECT_FALSE(server.server.sendDictionary(typed("ConnectChallenge"), CKConnectionID(1))) << "nobody connected";
    EXPECT_FALSE(server.server.sendDictionary(typed("ConnectChallenge"), std::vector<CKConnectionID>())) << "nobody connected";

    const auto first = server.connect();
    const auto second = server.connect();
    ASSERT_TRUE(first && second);
    first->answerChecksums = second->answerChecksums = false;
    const CKConnectionID one = server.connectionOf(*first), two = server.connectionOf(*second);
    ASSERT_TRUE(one != 0 && two != 0 && one != two);
    EXPECT_EQ(server.server.hostOf(one), server.server.hostOf(two));
    EXPECT_FALSE(server.server.sendDictionary(typed("ConnectChallenge"), one + two + 1));
    EXPECT_TRUE(server.server.sendDictionary(typed("ConnectChallenge"), std::vector<CKConnectionID>())) << "none asked, all found";
    EXPECT_TRUE(server.server.sendDictionary(typed("ConnectChallenge"), two));
    EXPECT_FALSE(server.server.sendDictionary(typed("PerformChecksum"), {one, two, one + two + 1})) << "one missing";
    ASSERT_TRUE(second->waitFor([&] { return second->handled.size() == 2; }));
    EXPECT_EQ(second->count("ConnectChallenge"), 1);
    EXPECT_EQ(second->count("PerformChecksum"), 1) << "the connections that exist still get it";
    ASSERT_TRUE(first->waitFor([&] { return first->handled.size() == 1; }));
    EXPECT_EQ(first->count("PerformChecksum"), 1);

    first->send(typed("ChecksumPassed"));
    ASSERT_TRUE(waitUntil([&] { return server.delegate.connections.size() == 1; }));
    second->send(typed("ChecksumFailed"));
    ASSERT_TRUE(waitUntil([&] { return server.delegate.connections.size() == 2; }));
    EXPECT_EQ(server.delegate.connections, (std::vector<CKConnectionID>{one, two}));
}

// A body holding the separator would reach the remote as two unreadable halves: it is never
// written, and the connection carries the next message as before.
TEST(CKRemoteServer, AMessageWhoseBodyHoldsTheSeparatorIsNotSent)
{
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    const CKConnectionID connection = server.connectionOf(*client);
    QVariantMap cut = typed("PerformChecksum");
    cut.insert(QStringLiteral("ChecksumHash"), QByteArray("0123456") + kSeparator + QByteArray("89ABC"));
    EXPECT_FALSE(CKRemoteTerminal::completeMessageFromDictionary(cut));
    EXPECT_FALSE(server.server.sendDictionary(cut, connection));
    EXPECT_FALSE(server.server.sendDictionary(cut, std::vector<CKConnectionID>{connection}));
    ASSERT_TRUE(server.server.sendDictionary(typed("ConnectChallenge"), connection));
    ASSERT_TRUE(client->waitFor([&] { return client->count("ConnectChallenge") == 1; }));
    EXPECT_EQ(client->handled.size(), 1);
    EXPECT_EQ(client->unreadable, 0);
    EXPECT_TRUE(server.server.isConnected(connection));
}

TEST(CKRemoteServer, ClosingWithAReasonSendsItBeforeTheEnd)
{
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    const QString reason = QStringLiteral("Clipdeck for Mac has quit.");
    const CKConnectionID connection = server.connectionOf(*client);
    EXPECT_TRUE(server.server.removeConnection(connection, reason));
    EXPECT_TRUE(server.server.connectedSockets().empty()) << "a closed socket leaves the list at once";
    ASSERT_TRUE(client->waitForClose());
    EXPECT_EQ(client->closeReason, reason);
    EXPECT_TRUE(client->closeReasonBeforeEnd);
    EXPECT_FALSE(server.server.removeConnection(connection, reason)) << "nobody left there";

    // Without a reason nothing is sent.
    const auto quiet = server.connect();
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(server.server.removeConnection(server.connectionOf(*quiet), std::nullopt));
    ASSERT_TRUE(quiet->waitForClose());
    EXPECT_TRUE(quiet->received.isEmpty());
    EXPECT_TRUE(server.delegate.events.isEmpty());
}

TEST(CKRemoteServer, ARemoteThatClosesLeavesTheList)
{
    LoopbackServer server;
    auto client = server.connect();
    ASSERT_TRUE(client);
    client->peer().close();
    ASSERT_TRUE(waitUntil([&] { return server.server.connectedSockets().empty(); }));
}

TEST(CKRemoteServer, AMessageLongerThanTheReadMaximumClosesTheLink)
{
    LoopbackServer server;
    const auto bystander = server.connect();
    const auto client = server.connect();
    ASSERT_TRUE(client && bystander);

    // The largest message that fits, separator included, is read whole.
    const qsizetype limit = CKRemoteTerminal::kMaximumMessageLength;
    QVariantMap big = typed("ChecksumPassed");
    big.insert(QStringLiteral("Data"), QByteArray(limit - 100, 'x'));
    const qsizetype overhead = RemoteTestClient::frame(big).size() - (limit - 100);
    big.insert(QStringLiteral("Data"), QByteArray(limit - overhead, 'x'));
    const QByteArray fits = RemoteTestClient::frame(big);
    ASSERT_EQ(fits.size(), limit);
    client->sendRaw(fits);
    ASSERT_TRUE(waitUntil([&] { return server.delegate.events.size() == 1; }));
    EXPECT_EQ(server.delegate.events.front(), "ChecksumPassed from 127.0.0.1");

    // One byte more than the maximum without a separator closes the link (and only that one).
    client->sendRaw(QByteArray(CKRemoteTerminal::kMaximumMessageLength + 1, 'y'));
    ASSERT_TRUE(client->waitForClose());
    ASSERT_TRUE(waitUntil([&] { return server.server.connectedSockets().size() == 1; }));
    EXPECT_EQ(server.delegate.events.size(), 1);
    bystander->send(typed("ChecksumFailed"));
    ASSERT_TRUE(waitUntil([&] { return server.delegate.events.size() == 2; }));
}

TEST(CKRemoteServer, ARemoteThatStopsReadingIsClosedOnceItsBacklogPassesTheLimit)
{
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    shrinkBuffers(*client, *server.server.connectedSockets().front());

    QVariantMap chunk = typed("ProgressUpdate");
    chunk.insert(QStringLiteral("Data"), QByteArray(512 * 1024, 'p'));
    const CKConnectionID connection = server.connectionOf(*client);
    int sent = 0;
    while (sent < 64 && server.server.sendDictionary(chunk, connection)) {
        ++sent;
        clipdeck::test::settleEventLoop(1);
    }
    EXPECT_LT(sent, 64) << "the backlog never reached the limit";
    EXPECT_GE(sent, 8) << "closed before 4 MiB were even queued";
    EXPECT_TRUE(server.server.connectedSockets().empty());
    ASSERT_TRUE(client->waitForClose());
}

// Unsent data that does not move for more than 15 s means the remote stopped reading; data
// that drains, however slowly, does not. Without a handler the server closes a stalled one.
TEST(CKRemoteServer, AConnectionWhoseUnsentDataDoesNotMoveForFifteenSecondsHasStalled)
{
    ManualTimeSource clock;
    LoopbackServer server;
    std::vector<CKConnectionID> stalled;
    server.server.setConnectionStalledHandler([&](CKConnectionID connection) { stalled.push_back(connection); });
    const auto slow = server.connect();
    ASSERT_TRUE(slow);
    const CKConnectionID slowConnection = server.connectionOf(*slow);
    shrinkBuffers(*slow, *server.server.connectedSockets()[0]);
    QVariantMap chunk = typed("ProgressUpdate");
    chunk.insert(QStringLiteral("Data"), QByteArray(1024 * 1024, 'p'));
    ASSERT_TRUE(server.server.sendDictionary(chunk, slowConnection));
    // Reads until more has come, every five seconds, for half a minute.
    for (int second = 1; second <= 30; ++second) {
        clock.advance(1.0);
        if (second % 5 == 0) {
            const qsizetype before = slow->peer().received().size();
            ASSERT_TRUE(slow->waitFor([&] { return slow->peer().received().size() > before; }));
        }
        settle();
    }
    EXPECT_TRUE(stalled.empty());
    ASSERT_TRUE(slow->waitFor([&] { return slow->count("ProgressUpdate") == 1; })) << "it has read it all";

    const auto stopped = server.connect();
    ASSERT_TRUE(stopped);
    const CKConnectionID stoppedConnection = server.connectionOf(*stopped);
    const std::weak_ptr<AsyncSocket> socket = server.server.connectedSockets()[1];
    shrinkBuffers(*stopped, *socket.lock());
    ASSERT_TRUE(server.server.sendDictionary(chunk, stoppedConnection));
    settle();
    // Nothing is handled between the checks below: only the clock moves.
    clock.advance(CKRemoteServer::kStallLimit);
    EXPECT_TRUE(stalled.empty()) << "not more than 15 s yet";
    clock.advance(CKRemoteServer::kStallCheckInterval);
    EXPECT_EQ(stalled, std::vector<CKConnectionID>{stoppedConnection});

    // Without a handler: closed, gone from the list, its socket freed.
    server.server.setConnectionStalledHandler({});
    clock.advance(CKRemoteServer::kStallCheckInterval);
    EXPECT_FALSE(server.server.isConnected(stoppedConnection));
    EXPECT_TRUE(server.server.isConnected(slowConnection));
    EXPECT_TRUE(socket.expired());
    EXPECT_TRUE(stopped->waitForClose());
}

// A remote that stopped reading, with 4 MiB waiting for it: the close returns at once, the
// loop runs on, and the socket closes by itself two seconds later (the manual clock's).
TEST(CKRemoteServer, ClosingWithAReasonNeverWaitsAndGivesUpAfterTwoSecondsWhenThePeerDoesNotRead)
{
    ManualTimeSource clock;
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    const auto socket = server.server.connectedSockets().front();
    shrinkBuffers(*client, *socket);
    QVariantMap chunk = typed("ProgressUpdate");
    chunk.insert(QStringLiteral("Data"), QByteArray(1024 * 1024, 'p'));
    const CKConnectionID connection = server.connectionOf(*client);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(server.server.sendDictionary(chunk, connection));
    settle();

    EXPECT_TRUE(server.server.removeConnection(connection, QStringLiteral("bye")));
    EXPECT_TRUE(server.server.connectedSockets().empty()) << "it leaves the list at once";
    settle();
    EXPECT_TRUE(socket->isConnected()) << "still saying why, while the loop runs on";
    clock.advance(1.9);
    settle();
    EXPECT_TRUE(socket->isConnected());
    clock.advance(0.1);
    EXPECT_FALSE(socket->isConnected());
    EXPECT_TRUE(server.delegate.events.isEmpty()) << "its close is reported to nobody";
}

// At the end of the program no loop runs again: the closing sockets get their last chance
// there, and a remote that reads has its reason and its end before the program goes.
TEST(CKRemoteServer, AtTheEndTheLastWordsAreWrittenWithoutTheMainLoop)
{
    LoopbackServer server;
    const auto client = server.connect();
    ASSERT_TRUE(client);
    const QString reason = QStringLiteral("Clipdeck for Mac has quit.");
    EXPECT_TRUE(server.server.removeConnection(server.connectionOf(*client), reason));
    EXPECT_EQ(CKClosingSockets::shared().count(), 1u);
    CKClosingSockets::shared().finishAll();
    EXPECT_EQ(CKClosingSockets::shared().count(), 0u);

    // No event of the main loop is handled from here on: what arrives was sent above.
    QDeadlineTimer deadline(20000);
    while (!client->poll() && !deadline.hasExpired())
        QThread::msleep(1);
    EXPECT_TRUE(client->closed);
    EXPECT_EQ(client->closeReason, reason);
}

