// The press handler's decisions, made against a playback engine of the test's own that
// keeps a list of playing sounds, fades by handing the sound a fader and ends a sound the
// way the playback controller does (didStop(), an announcement for the end of its last
// start). No device plays: what is checked is what the handler asks and what it leaves
// in the sound.
#include "clipdeck/CKEditorFaderAnimation.h"
#include "clipdeck/CKPressHandler.h"

#include "PressCycleTable.h"
#include "platform/MainThread.h"
#include "platform/TimeSource.h"
#include "support/LogLines.h"
#include "support/QStringPrinter.h"
#include "support/SettleEventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace clipdeck::test;

namespace {

class FakePlayback : public CKPressPlayback {
public:
    bool soundIsPaused(const CKSoundSource* sound) const override
    {
        noteCall();
        return paused.count(sound) > 0;
    }
    void pauseSound(CKSoundSource* sound) override
    {
        noteCall();
        if (!isListed(sound))
            return;
        if (!paused.erase(sound))
            paused.insert(sound);
    }
    bool canBeginPlayingAnotherSound() const override
    {
        noteCall();
        return room;
    }
    OSStatus soundSourceBeganPlaying(CKSoundSource* sound, double pressedAt) override
    {
        noteCall();
        if (refusal != noErr)
            return refusal;
        listed.push_back(sound);
        lastPressedAt = pressedAt;
        if (!sound->suppressPlayNotification())
            ++began;
        return noErr;
    }
    uint64_t stopsOfAllSounds() const override
    {
        noteCall();
        return stopsOfAll;
    }
    bool soundIsLeaving(const CKSoundSource* sound) const override
    {
        noteCall();
        return leaving.count(sound) > 0;
    }
    void stopSound(CKSoundSource* sound) override
    {
        noteCall();
        if (fadesOnStop && !sound->fader() && !paused.count(sound))
            fadeOutSound(sound);
        else
            stopSoundImmediately(sound);
    }
    void stopSoundImmediately(CKSoundSource* sound) override
    {
        noteCall();
        if (!isListed(sound))
            return;
        const bool finishes = sound->playingCount() == 1 && !sound->suppressStopNotification();
        sound->didStop();
        listed.erase(std::find(listed.begin(), listed.end(), sound));
        paused.erase(sound);
        leaving.erase(sound);
        finished += finishes;
    }
    // Escape: every sound fades out (or stops at once), as the playback controller has it.
    void stopAllSounds()
    {
        ++stopsOfAll;
        for (CKSoundSource* sound : std::vector<CKSoundSource*>(listed)) {
            fadeOutSound(sound);
            sound->setIsPlaying(false);
        }
    }
    void fadeOutSound(CKSoundSource* sound) override
    {
        noteCall();
        if (!isListed(sound) || sound->fader())
            return;
        if (fadesOnStop)
            sound->setFader(std::make_unique<CKEditorFaderAnimation>(sound, nullptr, 2.0));
        else
            stopSoundImmediately(sound); // no fade time
    }
    bool masterChainIsInPlace() const override
    {
        noteCall();
        return chainInPlace;
    }
    void whenMasterChainIsInPlace(std::function<void()> then) override
    {
        noteCall();
        if (chainInPlace)
            then();
        else
            awaitingChain.push_back(std::move(then));
    }
    // The master chain made at the start comes in.
    void bringChainIntoPlace()
    {
        chainInPlace = true;
        for (const std::function<void()>& then : std::exchange(awaitingChain, {}))
            then();
    }

    void reset()
    {
        listed.clear();
        paused.clear();
        leaving.clear();
        fadesOnStop = false;
        room = true;
        refusal = noErr;
        began = finished = 0;
        stopsOfAll = 0;
        chainInPlace = true;
        awaitingChain.clear();
    }

    bool isListed(const CKSoundSource* sound) const
    {
        return std::find(listed.begin(), listed.end(), sound) != listed.end();
    }

    std::vector<CKSoundSource*> listed;
    std::set<const CKSoundSource*> paused;
    std::set<const CKSoundSource*> leaving; // ended, their engine's end still to come
    bool fadesOnStop = false;
    bool room = true;
    OSStatus refusal = noErr;
    int began = 0, finished = 0;
    double lastPressedAt = 0; // the moment of the press of the last start
    uint64_t stopsOfAll = 0;
    bool chainInPlace = true;
    std::vector<std::function<void()>> awaitingChain;
    mutable std::atomic<bool> allOnMainThread{true};

private:
    void noteCall() const
    {
        if (!mainthread::isMainThread())
            allOnMainThread = false;
    }
};

using Do = PressAction;
using State = PressState;
using Step = PressStep<Do>;
using Row = PressRow<Do>;

class PressHandling : public ::testing::Test {
protected:
    void SetUp() override { host.shown = &board; }

    void expectState(const State& want, CKSoundSource& sound, const NotificationLog& log, bool restartOnPress)
    {
        expectSoundInState(want, sound,
                           {engine.isListed(&sound), engine.paused.count(&sound) > 0, engine.began, engine.finished,
                            log.count(CKSoundSource::LoopedNotification)});
        EXPECT_EQ(sound.storedRestartOnPress(), restartOnPress); // a remote press puts it back
    }

    void perform(Do action, CKSoundSource* sound)
    {
        switch (action) {
        case Do::Press: handler.play(sound); break;
        case Do::MIDIPress: handler.handleMIDIPress(sound); break;
        case Do::Lift: handler.handleMIDILift(sound); break;
        case Do::NoteOff: handler.handleMIDINoteOff(sound); break;
        case Do::KeyPress: handler.handleKeyPress(sound); break;
        case Do::KeyLift: handler.handleKeyLift(sound); break;
        case Do::RemotePress: handler.handleSysExAction(sound, 2, 1, 0); break;
        case Do::RemoteStop: handler.handleSysExAction(sound, 0, 0, 0); break;
        case Do::StopAll: engine.stopAllSounds(); break;
        case Do::PauseSound: engine.pauseSound(sound); break;
        case Do::FadeEnds:
        case Do::Ends: engine.stopSoundImmediately(sound); break;
        case Do::HoldStopOnLift: host.stopOnLift = true; break;
        case Do::HoldLooping: host.looping = true; break;
        case Do::LetGo: host.stopOnLift = host.looping = false; break;
        case Do::Fill: engine.room = false; break;
        case Do::Refuse: engine.refusal = OSStatus(-1); break;
        case Do::Advance: FAIL() << "no fade clock here"; break;
        }
    }

    FakePlayback engine;
    CKPressHandler handler{[this]() -> CKPressPlayback& { return engine; }};
    TestHost host;
    TestBoard board;
    SoundFiles files;
};

} // namespace

TEST_F(PressHandling, decidesEachStepOfAPressCycle)
{
    const std::vector<Row> rows = withSharedPressRows({
        {"a press during a fade-out restarts the sound without a new start",
         2.0, false, 0, true,
         {{Do::Press, playing(1)}, {Do::Press, fading(stopped(1, 0))}, {Do::Press, playing(1, 0, 1)}}},
        {"a fade that runs out ends the sound",
         2.0, false, 0, true,
         {{Do::Press, playing(1)}, {Do::Press, fading(stopped(1, 0))}, {Do::FadeEnds, stopped(1, 1)}}},
        {"a MIDI note-off stops a sound of a board that is not shown",
         0.0, false, 2, false,
         {{Do::MIDIPress, playing(1)}, {Do::Lift, playing(1)}, {Do::NoteOff, stopped(1, 1)}}},
        {"a MIDI note-off puts back a lift behaviour a toggle swapped, on any board",
         0.0, false, 0, false,
         {{Do::HoldStopOnLift, kIdle},
          {Do::MIDIPress, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::LetGo, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::NoteOff, with(stopped(1, 1), [](State& s) { s.liftBehavior = 0; })}}},
        {"a press with no room for another sound leaves it idle",
         0.0, false, 0, true,
         {{Do::Fill, kIdle}, {Do::Press, kIdle}}},
        {"a start that is refused is rolled back",
         0.0, false, 0, true,
         {{Do::Refuse, kIdle}, {Do::Press, kIdle}}},
        // A key holds the sound it started until the sound stops: the release of a key held
        // across the stop leaves the sound that a note or a click started again, which their
        // own release stops.
        {"a key's release stops a sound that stops on lift; one whose press was not seen stops nothing",
         0.0, false, 2, true,
         {{Do::KeyPress, playing(1)}, {Do::KeyLift, stopped(1, 1)}, {Do::MIDIPress, playing(2, 1)},
          {Do::KeyLift, playing(2, 1)}}},
        {"a key held while Escape stops the sound, a note starts it again, the key let go",
         0.0, false, 2, true,
         {{Do::KeyPress, playing(1)}, {Do::StopAll, stopped(1, 1)}, {Do::MIDIPress, playing(2, 1)},
          {Do::KeyLift, playing(2, 1)}, {Do::NoteOff, stopped(2, 2)}}},
        {"a key held while Escape fades the sound out, a click restarts it during the fade, the key let go",
         2.0, false, 2, true,
         {{Do::KeyPress, playing(1)}, {Do::StopAll, fading(stopped(1, 0))}, {Do::Press, playing(1, 0, 1)},
          {Do::KeyLift, playing(1, 0, 1)}}},
        {"a key held while the sound ends, a click starts it again, the key let go",
         0.0, false, 2, true,
         {{Do::KeyPress, playing(1)}, {Do::Ends, stopped(1, 1)}, {Do::Press, playing(2, 1)},
          {Do::KeyLift, playing(2, 1)}, {Do::Lift, stopped(2, 2)}}},
        {"a key held while the remote stops the sound, a note starts it again, the key let go",
         0.0, false, 2, true,
         {{Do::KeyPress, playing(1)}, {Do::RemoteStop, stopped(1, 1)}, {Do::MIDIPress, playing(2, 1)},
          {Do::KeyLift, playing(2, 1)}}},
        // The key's release still puts back a lift behaviour swapped for its press.
        {"a key pressed with the stop-on-lift toggle, the sound ended before its release",
         0.0, false, 0, true,
         {{Do::HoldStopOnLift, kIdle},
          {Do::KeyPress, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::LetGo, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::Ends, with(stopped(1, 1), [](State& s) { s.liftBehavior = 2; })},
          {Do::KeyLift, with(stopped(1, 1), [](State& s) { s.liftBehavior = 0; })}}},
        {"a key pressed with the stop-on-lift toggle stops the sound a note started",
         0.0, false, 0, true,
         {{Do::MIDIPress, playing(1)},
          {Do::HoldStopOnLift, playing(1)},
          {Do::KeyPress, with(stopped(1, 1), [](State& s) { s.liftBehavior = 2; })},
          {Do::LetGo, with(stopped(1, 1), [](State& s) { s.liftBehavior = 2; })},
          {Do::KeyLift, with(stopped(1, 1), [](State& s) { s.liftBehavior = 0; })}}},
        {"the remote presses looped and restarting, and stops, the stored flags put back",
         0.0, false, 0, false,
         {{Do::RemotePress, with(playing(1), [](State& s) { s.forceLoop = 1; })},
          {Do::RemotePress, playing(1, 0, 1)},
          {Do::RemoteStop, stopped(1, 1, 1)},
          {Do::RemoteStop, stopped(1, 1, 1)}}},
    });

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine.reset();
        engine.fadesOnStop = row.fadeOutDuration > 0;
        TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
        CKSoundSource* sound = made.sound.get();
        setUpPressRow(row, *sound, host);
        NotificationLog log;
        int index = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++index);
            perform(step.action, sound);
            ASSERT_NO_FATAL_FAILURE(expectState(step.after, *sound, log, row.restartOnPress));
        }
        engine.stopSoundImmediately(sound);
        host.stopOnLift = host.looping = false;
    }
}

// A press of a sound whose feed is still loading (a board not shown yet), or made before the
// master chain the user set up is in place (made in the background at the start), waits for
// it and is made then, as it came; a stop that comes first drops it.
TEST_F(PressHandling, aPressWaitsForTheFeedOrTheMasterChainAndIsMadeThenUnlessAStopComesFirst)
{
    enum class Awaits { Feed, MasterChain };
    enum class Then {
        Nothing,
        PressAgain,
        Lift,
        RemoteStop,
        StopAll,
        StopAllThenPressAgain,
        StopAllThenNoteThenKeyLift,
    };
    const struct {
        const char* what;
        Do press;
        Then then; // while the feed loads
        qulonglong liftBehavior;
        bool stopOnLiftHeld; // at the press
        bool plays;
    } cases[] = {
        {"a key press", Do::Press, Then::Nothing, 0, false, true},
        {"a MIDI note of a board not shown", Do::MIDIPress, Then::Nothing, 0, false, true},
        {"a remote press, looped", Do::RemotePress, Then::Nothing, 0, false, true},
        {"presses while it loads make one press", Do::Press, Then::PressAgain, 0, false, true},
        {"a release of a sound that plays on", Do::Press, Then::Lift, 0, false, true},
        {"a release of a sound that stops on lift", Do::Press, Then::Lift, 2, false, false},
        {"a release after a press with the stop-on-lift toggle", Do::Press, Then::Lift, 0, true, false},
        {"the remote's stop", Do::RemotePress, Then::RemoteStop, 0, false, false},
        {"a stop of every sound", Do::MIDIPress, Then::StopAll, 0, false, false},
        {"a press after a stop of every sound", Do::MIDIPress, Then::StopAllThenPressAgain, 0, false, true},
        // The stop ended the key's hold: its release is not the note's.
        {"a key's press, a stop of every sound, a note, the key let go", Do::KeyPress,
         Then::StopAllThenNoteThenKeyLift, 2, false, true},
    };
    const QString path = files.constant(0.1f, 0.1f, 44100);
    for (const Awaits awaits : {Awaits::Feed, Awaits::MasterChain})
    for (const auto& c : cases) {
        SCOPED_TRACE(awaits == Awaits::Feed ? "the feed loads" : "the master chain is made");
        SCOPED_TRACE(c.what);
        engine.reset();
        const auto sound = std::make_shared<CKSoundSource>();
        sound->setParentClipdeck(&board);
        sound->setLiftBehavior(c.liftBehavior);
        host.shown = c.press == Do::MIDIPress ? nullptr : &board;
        if (awaits == Awaits::MasterChain) {
            ASSERT_TRUE(sound->buildEditorWithPath(path, false));
            engine.chainInPlace = false;
        } else {
            ASSERT_TRUE(sound->buildEditorWithPath(path, true));
        }
        host.stopOnLift = c.stopOnLiftHeld;
        perform(c.press, sound.get());
        host.stopOnLift = false;
        switch (c.then) {
        case Then::Nothing: break;
        case Then::PressAgain: perform(c.press, sound.get()); break;
        case Then::Lift: perform(Do::Lift, sound.get()); break;
        case Then::RemoteStop: perform(Do::RemoteStop, sound.get()); break;
        case Then::StopAll: ++engine.stopsOfAll; break;
        case Then::StopAllThenPressAgain:
            ++engine.stopsOfAll;
            perform(c.press, sound.get());
            break;
        case Then::StopAllThenNoteThenKeyLift:
            ++engine.stopsOfAll;
            perform(Do::MIDIPress, sound.get());
            perform(Do::KeyLift, sound.get());
            break;
        }
        if (awaits == Awaits::Feed)
            ASSERT_FALSE(sound->isEditorLoaded()) << "the feed was to be still loading";
        else
            settleEventLoop(); // nothing but the chain holds the press back
        EXPECT_FALSE(engine.isListed(sound.get()));

        if (awaits == Awaits::MasterChain)
            engine.bringChainIntoPlace();
        ASSERT_TRUE(waitUntil([&] { return sound->isEditorLoaded(); }));
        if (c.plays)
            EXPECT_TRUE(waitUntil([&] { return engine.isListed(sound.get()); }));
        settleEventLoop();
        EXPECT_EQ(engine.isListed(sound.get()), c.plays);
        EXPECT_EQ(sound->isPlaying(), c.plays);
        EXPECT_EQ(engine.began, c.plays ? 1 : 0);
        if (c.press == Do::RemotePress && c.plays) { // looped as asked, the stored flags put back
            EXPECT_TRUE(sound->sharedEditor()->forceLoop());
            EXPECT_FALSE(sound->loops());
            EXPECT_FALSE(sound->storedRestartOnPress());
        }
        engine.stopSoundImmediately(sound.get());
    }
}


// No press is made later than 3 s after its moment, whatever it waited on: still waiting then,
// it is let go at that moment and the log names the sound and the wait, once. The limit is the
// press's own: a later press that stands for it has its own, and a note or a remote command
// counts from when the MIDI client took it, not from when it reached the main thread.
TEST_F(PressHandling, aPressIsMadeWithin3sOfItsMomentOrLetGoThenAndTold)
{
    enum class Awaits { Feed, MasterChain, Nothing };
    const struct {
        const char* what;
        Awaits awaits;
        double pressedBefore; // how long before the handler has it the press came
        double secondPressAt; // -1: none
        double readyAt;       // what it waits for is ready (after the press)
        bool plays;
        const char* told; // "" when nothing
    } cases[] = {
        {"a feed still loading at 3 s", Awaits::Feed, 0, -1, 3.0, false, "its sound had not loaded within 3 s"},
        {"a chain not in place at 3 s", Awaits::MasterChain, 0, -1, 3.0, false,
         "the master effects chain was not in place within 3 s"},
        {"a chain in place at 2.9 s", Awaits::MasterChain, 0, -1, 2.9, true, ""},
        {"the chain at 4 s, a second press at 2 s", Awaits::MasterChain, 0, 2.0, 4.0, true, ""},
        {"a note that took 1 s to reach the main thread, the chain at 2.5 s", Awaits::MasterChain, 1.0, -1, 2.5,
         false, "the master effects chain was not in place within 3 s"},
        {"a note that took 3 s to reach the main thread", Awaits::Nothing, 3.0, -1, 0, false,
         "it reached the program's main thread more than 3 s after it came"},
    };
    const QString path = files.constant(0.1f, 0.1f, 44100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.reset();
        ManualTimeSource clock;
        const LogLines log;
        const auto sound = std::make_shared<CKSoundSource>();
        sound->setName(QStringLiteral("Pad"));
        sound->setParentClipdeck(&board);
        ASSERT_TRUE(sound->buildEditorWithPath(path, c.awaits == Awaits::Feed));
        engine.chainInPlace = c.awaits != Awaits::MasterChain;
        const double pressedAt = clock.now() - c.pressedBefore;
        handler.handleMIDIPress(sound.get(), pressedAt);
        if (c.secondPressAt >= 0) {
            clock.advance(c.secondPressAt);
            handler.play(sound.get());
        }
        // Time passes before the main thread hears of the feed's load.
        clock.advance(c.readyAt - std::max(c.secondPressAt, 0.0));
        const auto told = [&log] { return log.letGo(QStringLiteral("Pad")); };
        const QStringList toldAtItsLimit = told(); // before what it waited for is ready
        if (c.awaits == Awaits::MasterChain)
            engine.bringChainIntoPlace();
        ASSERT_TRUE(waitUntil([&] { return sound->isEditorLoaded(); }));
        settleEventLoop();
        EXPECT_EQ(engine.isListed(sound.get()), c.plays);
        EXPECT_EQ(sound->isPlaying(), c.plays);
        if (c.plays)
            EXPECT_EQ(engine.lastPressedAt, c.secondPressAt >= 0 ? pressedAt + c.secondPressAt : pressedAt)
                << "the press's own moment did not reach the engine";
        EXPECT_EQ(told(), toldAtItsLimit) << "told when what it waited for came, or twice";
        if (*c.told) {
            ASSERT_EQ(toldAtItsLimit.size(), 1) << log.all().toStdString();
            EXPECT_TRUE(toldAtItsLimit.first().contains(QString::fromUtf8(c.told)))
                << toldAtItsLimit.first().toStdString();
        } else {
            EXPECT_EQ(toldAtItsLimit, QStringList());
        }
        engine.stopSoundImmediately(sound.get());
    }
}

// A sound that has just ended (its feed ran out, or it was stopped) is still on its way off
// the mixer for a cycle or two: a press then is no second press of a playing sound, which
// would end it (and be heard as nothing), but a new start once it is off.
TEST_F(PressHandling, aPressOfASoundLeavingTheMixerStartsItAnewOnceItHasLeft)
{
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
    CKSoundSource* sound = made.sound.get();
    handler.play(sound);
    ASSERT_TRUE(engine.isListed(sound));
    engine.leaving.insert(sound);
    handler.play(sound); // its end is made sure of at once, the press waits for it
    EXPECT_EQ(engine.finished, 1);
    EXPECT_TRUE(waitUntil([&] { return engine.isListed(sound); }));
    EXPECT_EQ(engine.began, 2);
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_EQ(sound->playingCount(), 1u);

    // The press of its key likewise: the key holds the new start, whose stop at the release
    // of the key follows.
    sound->setLiftBehavior(CKSoundSource::kStopOnLift);
    engine.leaving.insert(sound);
    handler.handleKeyPress(sound);
    EXPECT_EQ(engine.finished, 2);
    ASSERT_TRUE(waitUntil([&] { return engine.began == 3; }));
    ASSERT_TRUE(sound->isPlaying());
    handler.handleKeyLift(sound);
    EXPECT_FALSE(engine.isListed(sound));
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(PressHandling, aSoundWithAnErrorShowsItOnceAndTheEngineIsNeverAsked)
{
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
    made.sound->setError(Error("CKSoundImport", 0, "Sound could not be loaded"));
    for (int press = 0; press < 3; ++press)
        handler.play(made.sound.get());
    handler.handleMIDIPress(made.sound.get());
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_TRUE(engine.listed.empty());
    EXPECT_EQ(engine.began, 0);
}

TEST_F(PressHandling, pressesFromOtherThreadsAreDecidedOnTheMainThread)
{
    TestSound made = makeSound(files.constant(0.1f, 0.1f, 44100), &board);
    CKSoundSource* sound = made.sound.get();
    std::thread([&] { handler.play(sound); }).join();
    ASSERT_TRUE(waitUntil([&] { return engine.isListed(sound); }));
    handler.stopImmediately(sound);
    host.shown = nullptr; // a MIDI press plays a sound of any board
    std::thread([&] { handler.handleMIDIPress(sound); }).join();
    ASSERT_TRUE(waitUntil([&] { return engine.isListed(sound); }));
    EXPECT_TRUE(engine.allOnMainThread);
    EXPECT_FALSE(sound->suppressParentClipdeckCheck());
}
