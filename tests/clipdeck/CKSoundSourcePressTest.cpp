// The press cycles of a sound, driven through its entry points (a key or mouse press, a
// MIDI press, a release, a pause) on a JACK server of the test's own, as one table: each
// row a sequence of actions and the state after each.
#include "clipdeck/CKPlaybackController.h"

#include "PressCycleTable.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

using Do = PressAction;
using State = PressState;
using Step = PressStep<Do>;
using Row = PressRow<Do>;

} // namespace

TEST_F(PlaybackOnDevice, pressCycles)
{
    const std::vector<Row> rows = withSharedPressRows({
        {"a second press fades out, a third restarts at full volume",
         2.0, false, 0, true,
         {{Do::Press, playing(1)},
          {Do::Press, fading(stopped(1, 0))},
          {Do::Advance, with(fading(stopped(1, 0)), [](State& s) { s.volume = 0.75f; })},
          {Do::Press, with(playing(1, 0, 1), [](State& s) { s.volume = 1.0f; })}}},
    });

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ManualTimeSource clock;
        UserDefaults::standardUserDefaults().setDouble(row.fadeOutDuration, "fadeOutDuration");
        TestSound made = makeSound(files.constant(0.1f, 0.1f, 10 * 44100), &board);
        CKSoundSource* sound = made.sound.get();
        setUpPressRow(row, *sound, host);
        NotificationLog log;
        int index = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++index);
            switch (step.action) {
            case Do::Press: sound->play(); break;
            case Do::MIDIPress: sound->handleMIDIPress(); break;
            case Do::Lift: sound->handleMIDILift(); break;
            case Do::PauseSound: controller->pauseSound(sound); break;
            case Do::Advance: clock.advance(0.5 + 1e-6); break;
            case Do::HoldStopOnLift: host.stopOnLift = true; break;
            case Do::HoldLooping: host.looping = true; break;
            case Do::LetGo: host.stopOnLift = host.looping = false; break;
            default: FAIL() << "not a step of this table";
            }
            ASSERT_NO_FATAL_FAILURE(expectPressState(step.after, *controller, *sound, log));
        }
        sound->stopImmediately();
        ASSERT_TRUE(waitUntil([&] { return controller->numberOfPlayingSounds() == 0; }));
        host.stopOnLift = host.looping = false;
    }
}

TEST_F(PlaybackOnDevice, aSoundWithAnErrorShowsItOnceAndNeverPlays)
{
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
    made.sound->setError(Error("CKSoundImport", 0, "Sound could not be loaded"));
    made.sound->play();
    made.sound->play();
    made.sound->setIsPlayable(true); // even when something made it playable again
    made.sound->play();
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors.front().localizedDescription, "Sound could not be loaded");
    EXPECT_FALSE(controller->soundIsPlaying(made.sound.get()));
    EXPECT_FALSE(made.sound->isPlaying());
}

TEST_F(PlaybackOnDevice, aRemotePressRestartsAndLoopsAsAskedAndPutsTheSoundsFlagsBack)
{
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
    NotificationLog log;
    host.shown = nullptr; // remote presses play sounds of every board
    made.sound->handleSysExAction(2, 1, 0);
    EXPECT_TRUE(controller->soundIsPlaying(made.sound.get()));
    EXPECT_TRUE(made.sound->editor()->forceLoop());
    made.sound->handleSysExAction(2, 1, 0); // a second remote press restarts
    EXPECT_EQ(log.count(CKSoundSource::LoopedNotification), 1);
    EXPECT_FALSE(made.sound->loops());
    EXPECT_FALSE(made.sound->restartOnPress());
    made.sound->handleSysExAction(0, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return !controller->soundIsPlaying(made.sound.get()); }));
}

// A sound that has just ended (stopped here, as its running out does) leaves the mixer a
// cycle or two later: a press meanwhile plays it again once it has left, where it was taken
// for a second press of a playing sound and heard as nothing.
TEST_F(PlaybackOnDevice, aPressWhileASoundThatEndedLeavesTheMixerPlaysItAgain)
{
    record();
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 10 * 44100), &board);
    CKSoundSource* sound = made.sound.get();
    sound->play();
    ASSERT_TRUE(waitUntil([&] { return findSteadyLevel(*recorder, 0, 0.1f, 0.1f, 1024) >= 0; }));
    controller->stopSoundImmediately(sound);
    ASSERT_TRUE(controller->soundIsLeaving(sound)) << "the mixer was to tell of the removal later";
    sound->play();
    ASSERT_TRUE(waitUntil([&] { return controller->soundIsPlaying(sound) && !controller->soundIsLeaving(sound); }));
    const size_t from = recorder->frames();
    EXPECT_TRUE(waitUntil([&] { return findSteadyLevel(*recorder, from, 0.1f, 0.1f, 4096) >= 0; }));
    EXPECT_TRUE(sound->isPlaying());
}
