// The typed signals of playback heard on a JACK server of the test's own: the first start and
// the last end, a sound's play and pause state, the pause of everything (each once per change,
// right after its key), and the default output's change.
#include "clipdeck/CKPlaybackController.h"

#include "KeyAndSignal.h"
#include "PlaybackTestSupport.h"
#include "platform/MainThread.h"
#include "platform/devices/AudioHardware.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace clipdeck::test;

TEST_F(PlaybackOnDevice, playPauseAndStopAreSignalledOncePerChange)
{
    // Both sounds loop, so neither reaches its end while the checks run and only the stops below
    // can end playback.
    TestSound first = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    TestSound second = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    first.sound->setLoops(true);
    second.sound->setLoops(true);
    QSignalSpy started(controller, &CKPlaybackController::playbackStarted);
    QSignalSpy stopped(controller, &CKPlaybackController::playbackStopped);
    KeyAndSignal playing(first.sound.get(), "isPlaying", &CKSoundSource::isPlayingChanged);
    KeyAndSignal soundPaused(first.sound.get(), "paused", &CKSoundSource::pausedChanged);
    KeyAndSignal allPaused(controller, "paused", &CKPlaybackController::pausedChanged);

    first.sound->play();
    second.sound->play();
    // The second sound began while the first was already playing, so it adds no start.
    EXPECT_EQ(started.count(), 1);
    const qsizetype index = controller->indexOfSound(first.sound.get());
    // Toggled twice, the sound pauses and resumes, which gives its signal true and then false.
    controller->togglePauseForSoundAtIndex(index);
    controller->togglePauseForSoundAtIndex(index);
    controller->setPaused(true);
    // This repeat leaves the value as it was: three calls to setPaused must give only two signals.
    controller->setPaused(true);
    controller->setPaused(false);
    first.sound->stopImmediately();
    EXPECT_EQ(stopped.count(), 0) << "one sound still plays";
    second.sound->stopImmediately();
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }));
    EXPECT_EQ(started.count(), 1);

    const QVariantList onAndOff{QVariant(true), QVariant(false)};
    // The sound counts as playing through both kinds of pause, so only its play and its stop show
    // here. Likewise the pause of everything must add nothing to the sound's own pause state.
    EXPECT_EQ(playing.carried(), onAndOff);
    EXPECT_EQ(soundPaused.carried(), onAndOff);
    EXPECT_EQ(allPaused.carried(), onAndOff);
    EXPECT_TRUE(playing.eachRightAfterItsKey());
    EXPECT_TRUE(soundPaused.eachRightAfterItsKey());
    EXPECT_TRUE(allPaused.eachRightAfterItsKey());
}

TEST(TypedPlaybackSignals, theDefaultOutputGoingAwayIsSignalledOnTheMainThread)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    // Read while the server is up, so that its going away is a change from a known state.
    AudioHardware::shared().refresh();
    AudioHardware::shared().setPollingInterval(50);
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    int changes = 0;
    bool onMainThread = true;
    // Declared after the variables the lambda captures by reference, so it is destroyed first and
    // takes the connection with it; the shared controller may signal again after this test.
    QObject context;
    QObject::connect(controller, &CKPlaybackController::defaultOutputChanged, &context, [&] {
        ++changes;
        onMainThread = onMainThread && mainthread::isMainThread();
    });
    server.reset();
    // One change is enough; the test does not fix how many the loss brings.
    EXPECT_TRUE(waitUntil([&] { return changes >= 1; }, 5000));
    EXPECT_TRUE(onMainThread);
    controller->outputAudioPlayer()->stop();
}
