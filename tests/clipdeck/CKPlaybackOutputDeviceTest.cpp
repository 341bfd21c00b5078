// The output device: the stored device is followed when it is unplugged and comes back,
// the device list's changes are announced on the main thread, and choosing a device stores
// its uid.
#include "clipdeck/CKPlaybackController.h"

#include "PlaybackTestSupport.h"
#include "audio/engine/ZEPAudioDevice.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/devices/AudioHardware.h"
#include "platform/devices/JackClientOpening.h"
#include "support/JackServerSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace clipdeck::test;

namespace {

// The shared playback controller outlives each test of this process, and so does the device
// stored for it: each test starts on a server of its own with the output on the default
// device and none stored, whichever test ran before, and leaves it so.
class PlaybackOutputDevice : public PlaybackOnDevice {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey(CKPlaybackController::OutputDeviceKey);
        PlaybackOnDevice::SetUp();
        if (controller)
            followTheDefaultDevice();
    }
    void TearDown() override
    {
        if (controller)
            followTheDefaultDevice();
        AudioHardware::shared().setPollingInterval(1000);
        PlaybackOnDevice::TearDown();
    }
    void followTheDefaultDevice()
    {
        controller->setOutputAudioDevice(nullptr);
        controller->updateOutputDevice();
    }
};

} // namespace

TEST_F(PlaybackOutputDevice, theStoredDeviceIsFollowedWhenItComesBack)
{
    // The device is a recorder: a client of the server with two inputs, "jack:recorder",
    // which is unplugged by closing it and plugged in again by opening another.
    auto device = std::make_unique<JackRecorder>("Clipdeck", 44100 * 10);
    AudioHardware& hardware = AudioHardware::shared();
    ASSERT_TRUE(waitUntil([&] {
        hardware.refresh();
        return hardware.deviceIDForUID("jack:recorder") != 0u;
    }));
    hardware.setPollingInterval(250);
    // Chosen, and so stored: the choice the output follows from now on.
    ASSERT_TRUE(controller->setOutputDeviceUID("jack:recorder"));
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(CKPlaybackController::OutputDeviceKey), "jack:recorder");
    ASSERT_TRUE(controller->outputAudioDevice());
    EXPECT_EQ(controller->outputAudioDevice()->uid(), "jack:recorder");
    ASSERT_TRUE(device->recordWhenConnected());
    TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    made.sound->setLoops(true);
    made.sound->play();
    ASSERT_TRUE(waitUntil([&] { return findSteadyLevel(*device, 0, 0.25f, -0.25f, 4096) >= 0; }));

    int listChanges = 0;
    bool onMainThread = true;
    const QMetaObject::Connection listObserver =
        QObject::connect(controller, &CKPlaybackController::outputDevicesChanged, [&] {
            ++listChanges;
            onMainThread = onMainThread && mainthread::isMainThread();
        });
    // A device can leave the list in more than one step (its ports go one by one): the test
    // waits for the list's state, each step announced.
    device.reset(); // unplugged
    ASSERT_TRUE(waitUntil([&] { return listChanges >= 1 && hardware.deviceIDForUID("jack:recorder") == 0u; }));
    const int changesWhileAway = listChanges;

    device = std::make_unique<JackRecorder>("Clipdeck", 44100 * 10); // plugged in again
    ASSERT_TRUE(waitUntil(
        [&] { return listChanges > changesWhileAway && hardware.deviceIDForUID("jack:recorder") != 0u; }));
    EXPECT_TRUE(onMainThread);
    // The output connects to the device again by itself (the recorder connects nothing).
    ASSERT_TRUE(device->recordWhenConnected(5000)) << "the output did not come back to the device";
    ASSERT_TRUE(waitUntil([&] { return findSteadyLevel(*device, 0, 0.25f, -0.25f, 4096) >= 0; }));
    EXPECT_TRUE(controller->soundIsPlaying(made.sound.get()));
    EXPECT_EQ(controller->outputAudioPlayer()->deviceUID(), "jack:recorder");
    QObject::disconnect(listObserver);

    made.sound->stopImmediately();
    EXPECT_TRUE(waitUntil([&] { return controller->numberOfPlayingSounds() == 0; }));
    controller->outputAudioPlayer()->stop();
}

TEST_F(PlaybackOutputDevice, choosingADeviceMovesTheOutputAndStoresItsUid)
{
    EXPECT_FALSE(controller->outputAudioDevice()); // nothing stored: the default
    EXPECT_TRUE(controller->outputAudioPlayer()->usesDefaultOutputDevice());
    std::shared_ptr<ZEPAudioDevice> device = ZEPAudioDevice::audioDeviceWithDeviceUID("jack:system");
    ASSERT_TRUE(device);
    controller->setOutputAudioDevice(device);
    EXPECT_FALSE(controller->outputAudioPlayer()->usesDefaultOutputDevice());
    EXPECT_EQ(controller->outputAudioPlayer()->device(), device->audioDeviceID());
    controller->updateOutputDevice();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(CKPlaybackController::OutputDeviceKey), "jack:system");
    controller->setOutputAudioDevice(nullptr);
    controller->updateOutputDevice();
    EXPECT_TRUE(controller->outputAudioPlayer()->usesDefaultOutputDevice());
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey(CKPlaybackController::OutputDeviceKey).isValid());
    controller->outputAudioPlayer()->stop();
}

// A press that finds the output stopped while the server refuses clients for a moment asks
// the server once and returns, leaving the main thread to the next press; the output asks
// again by itself a little later, and once the server takes clients it runs and plays.
TEST_F(PlaybackOutputDevice, aPressAsksARefusingServerOnceAndTheOutputAsksAgainLaterByItself)
{
    TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    controller->outputAudioPlayer()->stop();
    {
        const ServerSocketInPlaceOf refusing(server.name().toStdString(), ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        // What one open of a client costs the server: the connections libjack makes for it.
        ASSERT_EQ(openJackClient("opening", JackNullOption, nullptr, server.name().toUtf8().constData(), 1), nullptr);
        const int perOpen = refusing.socket().acceptedFrom(getpid());
        ASSERT_GT(perOpen, 0);

        made.sound->play();
        EXPECT_FALSE(made.sound->isPlaying());
        // One open for the press (where it waited and asked again, four); the MIDI client's
        // check of its sources may have asked for one more meanwhile.
        const int opens = refusing.socket().acceptedFrom(getpid()) / perOpen - 1;
        EXPECT_GE(opens, 1) << "the press did not ask for the output";
        EXPECT_LE(opens, 2) << "the press waited on the server to ask it again";
    }
    // The server takes clients again: the output's own request a little later finds it.
    ASSERT_TRUE(waitUntil([&] { return controller->outputAudioPlayer()->isRunning(); }))
        << "the output was not asked for again: " << controller->outputAudioPlayer()->lastErrorText().toStdString();
    record();
    made.sound->play();
    ASSERT_TRUE(made.sound->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return findSteadyLevel(*recorder, 0, 0.25f, -0.25f, 4096) >= 0; }));
    made.sound->stopImmediately();
    EXPECT_TRUE(waitUntil([&] { return controller->numberOfPlayingSounds() == 0; }));
    controller->outputAudioPlayer()->stop();
}

// The devices as the interface sees them, by uid: the list, the default, and a choice that
// names no device and so changes nothing.
TEST_F(PlaybackOutputDevice, theInterfaceChoosesDevicesByUid)
{
    AudioHardware& hardware = AudioHardware::shared();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();

    std::vector<QString> listed;
    for (const CKPlaybackController::OutputDeviceInfo& device : CKPlaybackController::outputDevices())
        listed.push_back(device.uid + "|" + device.name);
    std::vector<QString> expected;
    for (const AudioHardwareDevice& device : hardware.devices())
        if (device.outputChannels > 0)
            expected.push_back(device.uid + "|" + device.name);
    EXPECT_EQ(listed, expected);
    const auto defaultDevice = hardware.device(hardware.defaultOutputDevice());
    ASSERT_TRUE(defaultDevice);
    EXPECT_EQ(CKPlaybackController::defaultOutputDeviceUID(), defaultDevice->uid);
    EXPECT_TRUE(CKPlaybackController::isDevicePresent("jack:system"));
    EXPECT_FALSE(CKPlaybackController::isDevicePresent("jack:nothing"));
    EXPECT_FALSE(CKPlaybackController::isDevicePresent(QString()));

    EXPECT_EQ(controller->outputDeviceUID(), QString()); // nothing chosen: the default
    EXPECT_FALSE(controller->outputDeviceIsGone());
    EXPECT_FALSE(controller->setOutputDeviceUID("jack:nothing"));
    EXPECT_EQ(controller->outputDeviceUID(), QString());
    EXPECT_FALSE(defaults.objectForKey(CKPlaybackController::OutputDeviceKey).isValid());

    ASSERT_TRUE(controller->setOutputDeviceUID("jack:system"));
    EXPECT_EQ(controller->outputDeviceUID(), "jack:system");
    EXPECT_EQ(controller->outputAudioPlayer()->device(), hardware.deviceIDForUID("jack:system"));
    EXPECT_EQ(defaults.stringForKey(CKPlaybackController::OutputDeviceKey), "jack:system");
    controller->outputAudioPlayer()->stop();
}
