/*
 * Checks how audio devices are described, found and reported as gone. The rate and icon helpers
 * are plain functions and need no server; the other tests each start a JACK server and wait until
 * the device list shows it before they ask for devices. Lookups by UID are then compared with the
 * listed device, and stopping the server drives the notifications.
 */
#include "audio/engine/ZEPAudioDevice.h"

#include "DeviceTestSupport.h"
#include "platform/NotificationCenter.h"
#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace clipdeck::test;
using namespace enginetest;

// The order of preference is not ascending: 8000 to 192000 gives 44100, and 11000 to 12000 gives
// 12000 although 11025 lies inside as well. A range without a standard rate, such as 50000 to
// 60000, gives its maximum.
TEST(AudioDevice, PicksTheFirstStandardRateInsideARange)
{
    const struct {
        double minimum, maximum, rate;
    } cases[] = {
        {8000, 8000, 8000}, {50000, 60000, 60000}, {8000, 192000, 44100}, {46000, 100000, 48000},
        {90000, 100000, 96000}, {11000, 12000, 12000}, {11000, 11500, 11025},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZEPAudioDevice::preferredSampleRateInRange(c.minimum, c.maximum), c.rate)
            << c.minimum << ".." << c.maximum;
    EXPECT_EQ(ZEPAudioDevice::iconImageNameForTransportType(FourCC("usb ")), "kIOAudioDeviceTransportTypeUSB");
    EXPECT_TRUE(ZEPAudioDevice::iconImageNameForTransportType(FourCC("zzzz")).isEmpty());
}

TEST(AudioDevice, ListsTheJackDeviceAndFindsItByUid)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    ASSERT_TRUE(deviceListShowsThisServer());
    const auto outputs = ZEPAudioDevice::outputAudioDevices();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->uid(), "jack:system");
    EXPECT_EQ(outputs[0]->name(), "system");
    EXPECT_EQ(outputs[0]->numberOfChannels(), 2u);
    EXPECT_EQ(outputs[0]->nominalSampleRate(), 44100.0);
    EXPECT_TRUE(outputs[0]->availableSampleRates().contains(44100.0));
    EXPECT_FALSE(outputs[0]->supportsGain());
    EXPECT_TRUE(outputs[0]->gains().isEmpty());

    const auto byUid = ZEPAudioDevice::audioDeviceWithDeviceUID("jack:system");
    ASSERT_TRUE(byUid);
    // Devices are matched by their ID, not by object.
    EXPECT_EQ(byUid->audioDeviceID(), outputs[0]->audioDeviceID());
    EXPECT_EQ(ZEPAudioDevice::defaultOutputDevice()->audioDeviceID(), byUid->audioDeviceID());
    EXPECT_FALSE(ZEPAudioDevice::audioDeviceWithDeviceUID("jack:gone"));

    QStringList names, uids;
    ZEPCopyOutputDeviceNamesAndUIDs(&names, &uids);
    EXPECT_EQ(uids, QStringList{"jack:system"});
    // A null UID reports success and leaves the output alone, so a caller must initialise the
    // variable and cannot rely on the status.
    AudioObjectID untouched = 77;
    EXPECT_EQ(ZEPDeviceIDForUID(QString(), &untouched), noErr);
    EXPECT_EQ(untouched, 77u);
}

TEST(AudioDevice, AnnouncesDisconnectionAndListChanges)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    ASSERT_TRUE(deviceListShowsThisServer());
    FastPolling fastPolling(50);
    const auto device = ZEPAudioDevice::audioDeviceWithDeviceUID("jack:system");
    ASSERT_TRUE(device);
    std::atomic<bool> disconnected{false}, listChanged{false};
    // Only the address matters: it identifies both registrations, so one call removes them.
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, ZEPAudioDeviceDidDisconnectNotification, device.get(),
                                                    [&](const Notification&) { disconnected = true; });
    NotificationCenter::defaultCenter().addObserver(&observer, ZEPAudioDevicesConnectionNotification, nullptr,
                                                    [&](const Notification&) { listChanged = true; });
    server.reset();
    EXPECT_TRUE(waitUntil([&] { return disconnected.load() && listChanged.load(); }));
    // The handlers refer to local variables and must be gone before the test returns. The wait
    // above is an EXPECT for that reason: a failing ASSERT would return before reaching this.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_TRUE(device->uid().isNull()); // gone
}
