// Presses of an output whose device is opened aside, as the program's is: a press while its
// server is gone is refused at once; one made while it starts is held, and let go when that
// start does not answer in time or fails, so that it never sounds late.
#include "clipdeck/CKPlaybackController.h"

#include "PlaybackTestSupport.h"
#include "platform/TimeSource.h"
#include "platform/devices/HardwareOutputUnit.h"
#include "support/JackServerSocket.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace clipdeck::test;
using Readiness = CKPlaybackController::OutputReadiness;

namespace {

// The controller of this process is made by the first test, with its device opened aside.
class PlaybackOutputAside : public PlaybackOnDevice {
protected:
    void SetUp() override
    {
        HardwareOutputUnit::setOpensDevicesAside(true);
        PlaybackOnDevice::SetUp();
        ASSERT_TRUE(controller->outputAudioPlayer()->opensDeviceAside());
        ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }))
            << controller->outputAudioPlayer()->lastErrorText().toStdString();
    }
    void TearDown() override
    {
        PlaybackOnDevice::TearDown();
        EXPECT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    }
    // Stops the output and asks for it again, as the program does when its device comes back.
    void startAgain()
    {
        controller->outputAudioPlayer()->stop();
        controller->followStoredOutputDevice();
    }
};

} // namespace

TEST_F(PlaybackOutputAside, APressWhileTheServerIsGoneIsRefusedAtOnceAndAsksForTheOutput)
{
    TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    ::kill(server.pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::CannotPlay; }));

    made.sound->play();
    EXPECT_FALSE(made.sound->isPlaying());
    EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
    // Asked for again, the output holds no press while that start is under way.
    made.sound->play();
    EXPECT_FALSE(made.sound->isPlaying());
    EXPECT_EQ(controller->outputReadiness(), Readiness::CannotPlay);
}

// Each way a start can leave a held press behind: its server never answers (the press goes
// once the start has had its time), or it refuses every try.
TEST_F(PlaybackOutputAside, APressHeldForAStartThatDoesNotRunIsLetGoAndNeverHeard)
{
    for (const ServerSocket::Kind kind : {ServerSocket::Silent, ServerSocket::Refusing}) {
        SCOPED_TRACE(kind == ServerSocket::Silent ? "a server that never answers" : "a server that refuses");
        TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
        {
            ManualTimeSource clock;
            const ServerSocketInPlaceOf away(server.name().toStdString(), kind);
            ASSERT_TRUE(away.ready(kind));
            startAgain();
            ASSERT_EQ(controller->outputReadiness(), Readiness::Starting);
            made.sound->play();
            EXPECT_TRUE(made.sound->isPlaying()) << "a press while the output starts was not held";
            // The start's time passes (the tries of a refusal come first).
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(0.1);
                return !made.sound->isPlaying();
            }, 30000)) << "the held press was not let go";
            EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
        }
        // The server takes clients again: the output runs, and nothing plays.
        startAgain();
        ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }))
            << controller->outputAudioPlayer()->lastErrorText().toStdString();
        record();
        ASSERT_TRUE(recordMore(22050));
        EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.25f, -0.25f, 64), -1) << "the press let go was heard";
        recorder.reset();
    }
}
