// The MIDI layer opens its JACK clients as the output's stream client does: a server that is
// there but refuses a client is asked again, a server that is gone is asked once, and where no
// server's files are, none is asked at all.
#include "platform/midi/JackMIDIClient.h"

#include "platform/devices/JackClientOpening.h"
#include "support/JackServerSocket.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

using namespace clipdeck::test;

TEST(JackMIDIClient, TheListingClientAsksAServerThatRefusesItAgainAndFindsNoSourcesWhereNoServerAnswers)
{
    const std::string server = "clipdeck-midi-opening-" + std::to_string(getpid());
    const DefaultServerName named(server);
    {
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        // What one try costs the server: the connections libjack makes for one open.
        ASSERT_EQ(openJackClient("opening", JackNullOption, nullptr, nullptr, 1), nullptr);
        const int perTry = refusing.accepted();
        ASSERT_GT(perTry, 0);
        JackMIDIClient client("Clipdeck MIDI");
        EXPECT_TRUE(client.sourcePorts().empty());
        EXPECT_EQ(client.generation(), 0u);
        EXPECT_EQ(refusing.accepted(), perTry * 5) << "the listing client was not asked for four times";
    }
    for (const ServerSocket::Kind kind : {ServerSocket::Left, ServerSocket::None}) {
        SCOPED_TRACE(kind == ServerSocket::Left ? "a killed server's socket" : "no server");
        const ServerSocket socket(server, kind);
        ASSERT_TRUE(socket.ready(kind));
        JackMIDIClient client("Clipdeck MIDI");
        EXPECT_TRUE(client.sourcePorts().empty());
        EXPECT_EQ(client.generation(), 0u);
    }
}
