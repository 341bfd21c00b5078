// The MIDI layer never waits for a JACK server in its caller's calls: its listings are made
// aside, one at a time, and answer with what the last one found. A server that is there but
// refuses the listing client is asked again at each later listing; one that never answers
// holds only the listing under way, and listings asked for meanwhile make no second open.
#include "platform/midi/JackMIDIClient.h"

#include "platform/devices/JackClientOpening.h"
#include "support/JackServerSocket.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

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
        EXPECT_TRUE(returnsWithoutWaiting(first, [&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(client.sourcePorts().empty());
        })) << "a listing waited for the server's answer";
        EXPECT_TRUE(waitUntil([&] { return silent.accepted() > 0; })) << "the listing client was not asked for";
        const int asked = silent.accepted();
        EXPECT_TRUE(returnsWithoutWaiting(second, [&] { client.sourcePorts(); }));
        EXPECT_EQ(silent.accepted(), asked) << "a second open began while the first was under way";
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
