#pragma once
// A table of press cycles: each row a sound's trigger settings and a sequence of actions
// with the sound's state expected after each. The rows that hold whatever plays the sound
// (the playback controller on a device, or the press handler on an engine of a test's own)
// are shared here; each test adds its own.
#include "clipdeck/CKPlaybackController.h"

#include "PlaybackTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace clipdeck::test {

// The state after a step. Counts are of notifications since the row began; a field at its
// "any" value is not checked.
struct PressState {
    bool playing = false;
    bool listed = false; // in the controller's list of playing sounds
    bool fading = false;
    bool paused = false;
    int began = 0, finished = 0, looped = 0;
    int liftBehavior = -1;
    int forceLoop = -1;
    float volume = -1;
};

inline constexpr PressState kIdle{};

inline PressState playing(int began, int finished = 0, int looped = 0)
{
    PressState state;
    state.playing = state.listed = true;
    state.began = began;
    state.finished = finished;
    state.looped = looped;
    return state;
}

inline PressState stopped(int began, int finished, int looped = 0)
{
    PressState state;
    state.began = began;
    state.finished = finished;
    state.looped = looped;
    return state;
}

// Still in the controller's list, fading out.
inline PressState fading(PressState state)
{
    state.listed = state.fading = true;
    return state;
}

template <typename Change>
PressState with(PressState state, Change change)
{
    change(state);
    return state;
}

template <typename Action>
struct PressStep {
    Action action;
    PressState after;
};

template <typename Action>
struct PressRow {
    const char* what;
    double fadeOutDuration = 0;
    bool restartOnPress = false;
    qulonglong liftBehavior = 0;
    bool boardShown = true;
    std::vector<PressStep<Action>> steps;
};

// Gives the sound the row's trigger settings, and has the host show the sound's board or none.
template <typename Action>
void setUpPressRow(const PressRow<Action>& row, CKSoundSource& sound, TestHost& host)
{
    sound.setRestartOnPress(row.restartOnPress);
    sound.setLiftBehavior(row.liftBehavior);
    host.shown = row.boardShown ? sound.parentClipdeck() : nullptr;
}

// What a step does; each test acts out those its rows use.
enum class PressAction {
    Press,          // a key or mouse press: play()
    MIDIPress,      // a MIDI note-on: handleMIDIPress()
    Lift,           // a release: handleMIDILift()
    NoteOff,        // a MIDI note-off
    KeyPress,       // the press of the sound's key: handleKeyPress()
    KeyLift,        // the release of the sound's key: handleKeyLift()
    RemotePress,    // the remote's press, looped
    RemoteStop,     // the remote's stop
    StopAll,        // every sound stopped (Escape)
    PauseSound,     // the sound's own pause
    Advance,        // half a second on the fade clock
    FadeEnds,       // the fade has run out
    Ends,           // the sound has played to its end
    HoldStopOnLift, // the stop-on-lift toggle held down
    HoldLooping,    // the looping toggle held down
    LetGo,          // every toggle released
    Fill,           // no room for another sound
    Refuse,         // the next start is refused
};

inline std::vector<PressRow<PressAction>> sharedPressRows()
{
    using Do = PressAction;
    using State = PressState;
    return {
        {"with restart on press a press restarts, without a began or finished notice",
         2.0, true, 0, true,
         {{Do::Press, playing(1)}, {Do::Press, playing(1, 0, 1)}, {Do::Press, playing(1, 0, 2)}}},
        {"without a fade time a second press stops at once",
         0.0, false, 0, true,
         {{Do::Press, playing(1)}, {Do::Press, stopped(1, 1)}, {Do::Press, playing(2, 1)}}},
        {"a release stops a sound that stops on lift",
         0.0, false, 2, true,
         {{Do::Press, playing(1)}, {Do::Lift, stopped(1, 1)}}},
        {"a release leaves a sound that keeps playing",
         0.0, false, 0, true,
         {{Do::Press, playing(1)}, {Do::Lift, playing(1)}}},
        {"a release before any press changes nothing",
         0.0, false, 2, true,
         {{Do::Lift, with(kIdle, [](State& s) { s.liftBehavior = 2; })}}},
        {"the stop-on-lift toggle held at a press makes that press stop on its release",
         0.0, false, 0, true,
         {{Do::HoldStopOnLift, kIdle},
          {Do::Press, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::LetGo, with(playing(1), [](State& s) { s.liftBehavior = 2; })},
          {Do::Lift, with(stopped(1, 1), [](State& s) { s.liftBehavior = 0; })},
          {Do::Press, with(playing(2, 1), [](State& s) { s.liftBehavior = 0; })},
          {Do::Lift, playing(2, 1)}}},
        {"the looping toggle held at a press plays that press looped",
         0.0, false, 0, true,
         {{Do::HoldLooping, kIdle},
          {Do::Press, with(playing(1), [](State& s) { s.forceLoop = 1; })},
          {Do::LetGo, with(playing(1), [](State& s) { s.forceLoop = 1; })},
          {Do::Press, stopped(1, 1)},
          {Do::Press, with(playing(2, 1), [](State& s) { s.forceLoop = 0; })}}},
        {"a key press on a board that is not shown does nothing; a MIDI press plays it",
         0.0, false, 2, false,
         {{Do::Press, kIdle},
          {Do::MIDIPress, playing(1)},
          {Do::Lift, playing(1)}, // nor does a key's release stop it
          {Do::MIDIPress, stopped(1, 1)}}},
        {"a press resumes a paused sound",
         2.0, false, 0, true,
         {{Do::Press, playing(1)},
          {Do::PauseSound, with(playing(1), [](State& s) { s.paused = true; })},
          {Do::Press, playing(1)}}},
    };
}

// The rows given, then the shared ones.
inline std::vector<PressRow<PressAction>> withSharedPressRows(std::vector<PressRow<PressAction>> rows)
{
    for (PressRow<PressAction>& row : sharedPressRows())
        rows.push_back(std::move(row));
    return rows;
}

// Where the sound stands with whatever plays it, and how often its start, end and restarts
// were announced.
struct PressSeen {
    bool listed = false;
    bool paused = false;
    int began = 0, finished = 0, looped = 0;
};

// Checks the sound and what was seen of it against want.
inline void expectSoundInState(const PressState& want, CKSoundSource& sound, const PressSeen& seen)
{
    EXPECT_EQ(seen.listed, want.listed);
    EXPECT_EQ(sound.isPlaying(), want.playing);
    EXPECT_EQ(bool(sound.fader()), want.fading);
    EXPECT_EQ(seen.paused, want.paused);
    EXPECT_EQ(seen.began, want.began);
    EXPECT_EQ(seen.finished, want.finished);
    EXPECT_EQ(seen.looped, want.looped);
    EXPECT_EQ(sound.playingCount(), want.listed ? 1u : 0u);
    if (want.liftBehavior >= 0) {
        EXPECT_EQ(sound.liftBehavior(), qulonglong(want.liftBehavior));
    }
    if (want.forceLoop >= 0) {
        EXPECT_EQ(sound.editor()->forceLoop(), bool(want.forceLoop));
    }
    if (want.volume >= 0) {
        EXPECT_NEAR(sound.playbackVolume(), want.volume, 1e-4f);
    }
    EXPECT_FALSE(sound.loops()); // a toggle never leaves the stored flag changed
}

// Waits for the sound to enter or leave the controller's list, then checks the rest.
inline void expectPressState(const PressState& want, CKPlaybackController& controller, CKSoundSource& sound,
                             const NotificationLog& log)
{
    ASSERT_TRUE(waitUntil([&] { return controller.soundIsPlaying(&sound) == want.listed; }));
    expectSoundInState(want, sound,
                       {controller.soundIsPlaying(&sound), sound.isPaused(),
                        log.count(CKSoundSource::BeganPlayingNotification),
                        log.count(CKSoundSource::FinishedPlayingNotification),
                        log.count(CKSoundSource::LoopedNotification)});
}

} // namespace clipdeck::test
