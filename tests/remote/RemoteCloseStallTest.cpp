// The main loop while a paired remote that stopped reading is closed: a key or MIDI press
// arriving meanwhile would wait no longer than one ordinary pass of the loop. Timed against
// the real clock (the close's own two seconds run out), and run alone (SERIAL) so that no
// parallel test adds stalls of its own.
#include "RemoteServerSupport.h"
#include "ServerControllerFixture.h"

#include "support/MainThreadStallMonitor.h"
#include "support/SettleEventLoop.h"

#include <chrono>

using namespace remotetest;

namespace {

// A paired remote that stopped reading, with megabytes waiting for it, is closed: the main
// loop never stalls while its last message waits, and the socket goes by itself.
TEST_F(ServerControllerTest, closingARemoteThatStoppedReadingNeverStallsTheMainLoop)
{
    TimeSource::install(nullptr); // the real clock: the close's own two seconds run out
    switchOn();
    auto stalled = pair("127.0.0.2", "Stalled");
    auto reading = pair("127.0.0.3", "Reading");
    const std::shared_ptr<AsyncSocket> socket = controller.server()->connectedSockets().front();
    ASSERT_EQ(socket->connectedHost(), "127.0.0.2");
    remotetest::shrinkBuffers(*stalled, *socket);
    QVariantMap chunk = RemoteTestClient::ofType(P::ProgressUpdate);
    chunk.insert("Data", QByteArray(1024 * 1024, 'p'));
    const CKConnectionID connection = connectionOf(*stalled);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(controller.server()->sendDictionary(chunk, connection));
    clipdeck::test::settleEventLoop();

    clipdeck::test::MainThreadStallMonitor monitor;
    controller.disconnectClients({connection}, controller.reasons().kCKReasonNetworkFail);
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Reading"});
    ASSERT_TRUE(waitUntil([&] { return !socket->isConnected(); }));
    EXPECT_LT(monitor.longestGap(), std::chrono::milliseconds(50));
}

} // namespace
