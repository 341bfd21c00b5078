// The MIDI layer never waits for a JACK server in its caller's calls: its listings are made
// aside, one at a time, and answer with what the last one found. A server that is there but
// refuses the listing client is asked again at each later listing; one that never answers
// holds only the listing under way, and listings asked for meanwhile make no second open.
#include "platform/midi/JackMIDIClient.h"

#include "platform/devices/JackClientOpening.h"

#include "JackClientOpenCount.h"
#include "JackServerHangsUpFirst.h"
#include "support/JackServerSocket.h"
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// Runs calls on a thread of its own: true once they returned, false when they still wait
// after the deadline (the thread is then left to end with the server's hang-up).
bool returnsWithoutWaiting(std::thread& thread, const std::function<void()>& calls)
{
    auto returned = std::make_shared<std::atomic<bool>>(false);
    thread = std::thread([calls, returned] {
        calls();
        returned->store(true);
    });
    return waitUntil([&] { return returned->load(); });
}

// Runs calls on a thread that takes SIGPIPE, as most of the program's threads do, and says
// whether the thread's mask and pending signals are as before once they returned.
bool takesBrokenPipesAndLeavesNoneBehind(const std::function<void()>& calls)
{
    bool clean = false;
    std::thread thread([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
        calls();
        sigset_t mask, pending;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        sigpending(&pending);
        clean = !sigismember(&mask, SIGPIPE) && !sigismember(&pending, SIGPIPE);
    });
    thread.join();
    return clean;
}

} // namespace

TEST(JackMIDIClient, ListingsAskTheServerAsideAndTheCallerNeverWaits)
{
    const std::string server = "clipdeck-midi-opening-" + std::to_string(getpid());
    const DefaultServerName named(server);
    JackMIDIClient client("Clipdeck MIDI");
    {
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        // What one try costs the server: the connections libjack makes for one open.
        ASSERT_EQ(openJackClient("opening", JackNullOption, nullptr, nullptr, 1), nullptr);
        const int perTry = refusing.accepted();
        ASSERT_GT(perTry, 0);
        EXPECT_TRUE(client.sourcePorts().empty());
        EXPECT_TRUE(waitUntil([&] { return refusing.accepted() >= perTry * 2; })) << "the listing did not ask";
        EXPECT_TRUE(waitUntil([&] {
            client.sourcePorts();
            return refusing.accepted() >= perTry * 3;
        })) << "a later listing did not ask again";
        EXPECT_EQ(client.generation(), 0u);
    }
    std::thread first, second; // joined once the silent server has hung up
    {
        const ServerSocket silent(server, ServerSocket::Silent);
        ASSERT_TRUE(silent.ready(ServerSocket::Silent));
        const int opensBefore = jackClientOpensBegun();
        EXPECT_TRUE(returnsWithoutWaiting(first, [&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(client.sourcePorts().empty());
        })) << "a listing waited for the server's answer";
        // Counted as opens, not as the server's connections: libjack makes more than one for
        // an open (it looks for the server first), which a loaded machine spreads apart.
        EXPECT_TRUE(waitUntil([&] { return jackClientOpensUnderWay() == 1 && silent.accepted() > 0; }))
            << "the listing client was not asked for";
        EXPECT_TRUE(returnsWithoutWaiting(second, [&] { client.sourcePorts(); }));
        EXPECT_EQ(jackClientOpensUnderWay(), 1) << "a second open began while the first was under way";
        EXPECT_LE(jackClientOpensBegun() - opensBefore, 1) << "the listings asked for meanwhile opened again";
    } // the silent server hangs up: the open it held ends
    first.join();
    second.join();
    for (const ServerSocket::Kind kind : {ServerSocket::Left, ServerSocket::None}) {
        SCOPED_TRACE(kind == ServerSocket::Left ? "a killed server's socket" : "no server");
        const ServerSocket socket(server, kind);
        ASSERT_TRUE(socket.ready(kind));
        JackMIDIClient fresh("Clipdeck MIDI");
        EXPECT_TRUE(fresh.sourcePorts().empty());
        EXPECT_EQ(fresh.generation(), 0u);
    }
}

// A server that hangs up on a newcomer before its request (one that turns clients away while
// it starts or ends, on a loaded machine) makes libjack's write of the request raise SIGPIPE
// on the opening thread, which ends a program that does not hold it back, without a word.
// libjack holds it back itself only for an open while the process has no other client: here
// a client of the process runs on a server of its own, and the open is a refusal that may
// pass, on any thread, and the MIDI client's listings go on asking.
TEST(JackMIDIClient, AServerThatHangsUpBeforeTheRequestIsARefusalThatMayPass)
{
    JackTestServer running;
    REQUIRE_JACK_SERVER(running);
    unsigned cleanups = 0;
    jack_client_t* const elsewhere =
        openJackClient("elsewhere", JackNullOption, nullptr, running.name().toUtf8().constData(), 4, &cleanups);
    ASSERT_NE(elsewhere, nullptr);
    {
        const std::string server = "clipdeck-midi-hang-up-" + std::to_string(getpid());
        const DefaultServerName named(server);
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        const JackServerHangsUpFirst hangsUpFirst;
        EXPECT_TRUE(takesBrokenPipesAndLeavesNoneBehind([] {
            jack_status_t status{};
            EXPECT_EQ(openJackClient("hung up on", JackNullOption, &status, nullptr, 1), nullptr);
            EXPECT_TRUE(jackRefusalMayPass(status)) << std::hex << status;
        }));
        const int perTry = refusing.accepted();
        ASSERT_GT(perTry, 0);
        std::unique_ptr<JackMIDIClient> client;
        // Its thread takes after the one that made it.
        EXPECT_TRUE(takesBrokenPipesAndLeavesNoneBehind(
            [&] { client = std::make_unique<JackMIDIClient>("Clipdeck MIDI"); }));
        EXPECT_TRUE(waitUntil([&] {
            EXPECT_TRUE(client->sourcePorts().empty());
            return refusing.accepted() >= perTry * 3;
        })) << "the listings did not ask again";
        EXPECT_EQ(client->generation(), 0u);
    }
    EXPECT_TRUE(closeJackClient(elsewhere, cleanups));
}
