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

#include <pthread.h>

using namespace clipdeck::test;

namespace {

void silence(void*, float* const* channels, unsigned frames, bool)
{
    std::fill_n(channels[0], frames, 0.0f);
    std::fill_n(channels[1], frames, 0.0f);
}

// The cancellation type the calling thread was given, read without changing it for good.
int cancelTypeHere()
{
    int type = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
    pthread_setcanceltype(type, nullptr);
    return type;
}

std::atomic<int> shutdownThreadType{-1};

} // namespace

// A thread cancelled at any instruction may stop inside the C library with one of its locks
// held for good (the locale lock of strerror(), in libjack's report of the server's end), and
// the program's exit then waits on it for ever: the thread that tells a client of its server's
// end is cancelled only where it waits. (The next test shows libjack's cleanup still ending
// every thread of a lost client, the cycle's among them.)
TEST(JackClientCleanup, TheThreadThatTellsOfTheServersEndIsCancelledOnlyWhereItWaits)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    jack_status_t status{};
    jack_client_t* told =
        openJackClient("cancel type told", JackNullOption, &status, server->name().toUtf8().constData(), 1);
    ASSERT_NE(told, nullptr);
    jack_on_info_shutdown(told, [](jack_status_t, const char*, void*) { shutdownThreadType = cancelTypeHere(); },
                          nullptr);
    ASSERT_EQ(jack_activate(told), 0);

    server.reset();
    ASSERT_TRUE(waitUntil([] { return shutdownThreadType.load() != -1; }));
    EXPECT_EQ(shutdownThreadType.load(), PTHREAD_CANCEL_DEFERRED);
}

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
