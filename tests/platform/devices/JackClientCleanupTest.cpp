// Once a client of the process has lost its server, libjack's next open in the process closes
// and deletes every client the process still holds, and their owners may hear nothing of it: a
// close of such a client afterwards must leave it alone.
#include "platform/devices/JackClientOpening.h"
#include "platform/devices/JackStreamClient.h"

#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

using namespace clipdeck::test;

namespace {

void silence(void*, float* const* channels, unsigned frames, bool)
{
    std::fill_n(channels[0], frames, 0.0f);
    std::fill_n(channels[1], frames, 0.0f);
}

} // namespace

// The stream's own notice of the server's end may come after that open, or never (the
// cleanup cancels the thread that brings it): what the open saw is what the close goes by.
TEST(JackClientCleanup, ClientsThatLibjackDeletedAfterTheirServersEndAreLeftAloneAtTheirClose)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    const std::string serverName = server->name().toStdString();

    JackStreamClient stream;
    ASSERT_TRUE(stream.open("cleanup stream", true, 2, {&silence, nullptr, nullptr}, 1))
        << stream.errorText().toStdString();
    ASSERT_TRUE(stream.activate(QStringLiteral("system"), true)) << stream.errorText().toStdString();
    // A client that hears of the server's end.
    unsigned lostAtOpen = 0;
    jack_status_t status{};
    jack_client_t* lost = openJackClient("cleanup lost", JackNullOption, &status, serverName.c_str(), 1, &lostAtOpen);
    ASSERT_NE(lost, nullptr);
    static std::atomic<bool> lostHeard{false};
    lostHeard = false;
    jack_on_info_shutdown(lost, [](jack_status_t, const char*, void*) { lostHeard = true; }, nullptr);
    ASSERT_EQ(jack_activate(lost), 0);
    EXPECT_FALSE(jackCleanedUpSince(lostAtOpen));

    server.reset();
    ASSERT_TRUE(waitUntil([] { return lostHeard.load(); }));
    // The next open cleans up, whether it finds a server or not.
    unsigned nextAtOpen = 0;
    EXPECT_EQ(openJackClient("cleanup next", JackNullOption, &status, serverName.c_str(), 1, &nextAtOpen), nullptr);
    EXPECT_TRUE(jackCleanedUpSince(lostAtOpen));
    EXPECT_FALSE(jackCleanedUpSince(nextAtOpen));
    EXPECT_FALSE(closeJackClient(lost, lostAtOpen, false));
    stream.close();

    // A server started again takes the stream again.
    JackTestServer again;
    REQUIRE_JACK_SERVER(again);
    ASSERT_TRUE(stream.open("cleanup stream", true, 2, {&silence, nullptr, nullptr}, 1))
        << stream.errorText().toStdString();
    EXPECT_TRUE(stream.activate(QStringLiteral("system"), true)) << stream.errorText().toStdString();
    stream.close();
}
