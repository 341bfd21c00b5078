// A stream client that takes the place of a client just gone runs its cycles, even while
// another client of the process has not yet read the news of that going.
//
// libjack keeps one table of the server's wake-ups for all the clients of a process. Here a
// client of ours that reads the server's news is held up inside the news that the device
// lister's client came; the lister's client then goes, in its own process, and a stream
// client opened next takes its place in the server (and in the table), where libjack finds
// the lister's wake-up still set up and keeps it.
#include "platform/devices/JackClientOpening.h"
#include "platform/devices/JackDeviceLister.h"
#include "platform/devices/JackStreamClient.h"

#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using namespace clipdeck::test;

namespace {

std::atomic<bool> listerCame{false};
std::atomic<bool> newsMayGoOn{false};
std::atomic<unsigned> streamCycles{0};

// Holds the news reader's thread when the lister's client comes, until the test lets it go.
void heldAtTheLister(const char* name, int registered, void*)
{
    if (registered && std::strcmp(name, "Clipdeck devices") == 0) {
        listerCame = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!newsMayGoOn.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void countedSilence(void*, float* const* channels, unsigned frames, bool)
{
    streamCycles.fetch_add(1);
    std::fill_n(channels[0], frames, 0.0f);
    std::fill_n(channels[1], frames, 0.0f);
}

} // namespace

TEST(JackStreamClient, ATakerOfAGoneClientsPlaceRunsItsCycles)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    jack_status_t status{};
    unsigned readerAtOpen = 0;
    jack_client_t* reader = openJackClient("news reader", JackNullOption, &status, nullptr, 1, &readerAtOpen);
    ASSERT_NE(reader, nullptr);
    jack_set_client_registration_callback(reader, &heldAtTheLister, nullptr);
    ASSERT_EQ(jack_activate(reader), 0);

    ASSERT_TRUE(listJackDevicesInChildProcess(10000).has_value());
    ASSERT_TRUE(waitUntil([] { return listerCame.load(); }));

    JackStreamClient stream;
    ASSERT_TRUE(stream.open("taker", true, 2, {&countedSilence, nullptr, nullptr}, 1))
        << stream.errorText().toStdString();
    ASSERT_TRUE(stream.activate(QStringLiteral("system"), true)) << stream.errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return streamCycles.load() > 10; }, 5000)) << "the stream never ran its cycle";

    // Closed before the reader reads the news of the lister's going, which would undo the
    // stream's wake-up in the table.
    stream.close();
    newsMayGoOn = true;
    closeJackClient(reader, readerAtOpen);
}
