// The MIDI layer opens each of its JACK clients once in a call and never waits for a server
// that does not answer: a server that is there but refuses the listing client is asked again
// at each later listing, aside from the caller; a server that is gone is asked once, and where
// no server's files are, none is asked at all.
#include "platform/midi/JackMIDIClient.h"

#include "platform/devices/JackClientOpening.h"
#include "support/JackServerSocket.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <unistd.h>

using namespace clipdeck::test;

TEST(JackMIDIClient, ARefusedListingClientIsAskedAgainAsideAtLaterListingsWhileTheCallerGoesOn)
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
        EXPECT_EQ(refusing.accepted(), perTry * 2) << "the first listing did not ask the server exactly once";
    }
    {
        // The next listings ask a server that never answers: they go on meanwhile, and start
        // no second open while the first is under way.
        std::atomic<bool> listed{false};
        std::thread listing;
        {
            const ServerSocket silent(server, ServerSocket::Silent);
            ASSERT_TRUE(silent.ready(ServerSocket::Silent));
            listing = std::thread([&] {
                const bool none = client.sourcePorts().empty() && client.sourcePorts().empty();
                EXPECT_TRUE(none);
                listed = true;
            });
            EXPECT_TRUE(waitUntil([&] { return listed.load(); })) << "a listing waited for the server's answer";
            EXPECT_TRUE(waitUntil([&] { return silent.accepted() > 0; })) << "the listing client was not asked for";
        } // the silent server hangs up: the open it held ends
        listing.join();
    }
    {
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        EXPECT_TRUE(waitUntil([&] {
            client.sourcePorts();
            return refusing.accepted() > 0;
        })) << "a later listing did not ask again";
        EXPECT_EQ(client.generation(), 0u);
    }
    for (const ServerSocket::Kind kind : {ServerSocket::Left, ServerSocket::None}) {
        SCOPED_TRACE(kind == ServerSocket::Left ? "a killed server's socket" : "no server");
        const ServerSocket socket(server, kind);
        ASSERT_TRUE(socket.ready(kind));
        JackMIDIClient fresh("Clipdeck MIDI");
        EXPECT_TRUE(fresh.sourcePorts().empty());
        EXPECT_EQ(fresh.generation(), 0u);
    }
}
