// The JACK lister tells a server that is gone from one that is there but refuses our client:
// the first is a listing without devices (the program takes JACK's outputs as gone), the
// second no answer (the devices known stay, and the program's output with them).
#include "platform/devices/JackClientOpening.h"
#include "platform/devices/JackDeviceLister.h"

#include "support/JackServerSocket.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <optional>
#include <string>

#include <unistd.h>

using namespace clipdeck::test;

TEST(JackClientOpening, ARefusalOfAServerThatIsThereIsTriedAgainAndNoServerIsAnsweredAtOnce)
{
    const struct {
        jack_status_t status;
        bool mayPass;
    } statuses[] = {
        {jack_status_t(JackFailure | JackServerError), true}, // a loaded server gave up on the newcomer
        {JackFailure, true},
        {jack_status_t(JackFailure | JackServerFailed), false}, // nothing listens on its socket
        {jack_status_t(JackFailure | JackNameNotUnique), false},
        {jack_status_t(JackFailure | JackInvalidOption), false},
        {jack_status_t(JackFailure | JackVersionError), false},
    };
    for (const auto& s : statuses)
        EXPECT_EQ(jackRefusalMayPass(s.status), s.mayPass) << std::hex << unsigned(s.status);

    const std::string server = "clipdeck-opening-" + std::to_string(getpid());
    const DefaultServerName named(server);
    {
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        jack_status_t status{};
        ASSERT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 1), nullptr);
        EXPECT_TRUE(jackRefusalMayPass(status)) << std::hex << unsigned(status);
        const int perTry = refusing.accepted();
        ASSERT_GT(perTry, 0);
        EXPECT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 3), nullptr);
        EXPECT_EQ(refusing.accepted(), perTry * 4);
    }
    {
        const ServerSocket none(server, ServerSocket::None);
        jack_status_t status{};
        EXPECT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 3), nullptr);
        EXPECT_TRUE(status & JackServerFailed) << std::hex << unsigned(status);
    }
}

TEST(JackDeviceLister, AServerThatIsGoneListsNoDevicesAndOneThatRefusesUsGivesNoAnswer)
{
    const std::string server = "clipdeck-lister-" + std::to_string(getpid());
    const DefaultServerName named(server);
    const struct {
        const char* what;
        ServerSocket::Kind kind;
        bool answers;
    } cases[] = {
        {"no server", ServerSocket::None, true},
        {"a killed server's socket", ServerSocket::Left, true},
        {"a server that refuses our client", ServerSocket::Refusing, false},
    };
    for (const auto& c : cases) {
        const ServerSocket socket(server, c.kind);
        ASSERT_TRUE(socket.ready(c.kind)) << c.what;
        // The lister ends by itself (no answer is not a hang that the program kills).
        QProcess lister;
        lister.start(QString::fromStdString(jackDeviceListerPath()), {});
        ASSERT_TRUE(lister.waitForFinished(60000)) << c.what;
        EXPECT_EQ(lister.exitStatus(), QProcess::NormalExit) << c.what;
        const std::optional<DeviceListing> listing = parseListing(lister.readAllStandardOutput().toStdString());
        EXPECT_EQ(listing.has_value(), c.answers) << c.what;
        if (listing) {
            EXPECT_EQ(listing->count, 0u) << c.what;
            EXPECT_TRUE(listing->devices.empty()) << c.what;
        }
    }
}
