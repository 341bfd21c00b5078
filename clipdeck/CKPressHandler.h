#pragma once
// What a press, a release or a remote command does to a sound. The sound keeps its state;
// the handler reads it, decides, sets it, and asks the playback engine to start, pause,
// fade or stop. The engine never calls back into the handler.
//
// A press starts an idle sound, restarts a playing one when restart on press holds (else
// fades it out), cancels a fade-out and restarts, resumes a paused one. The looping and
// stop-on-lift toggles held at a press (CKPlaybackHost) apply to that press only: the loop
// flag is put back at once, the lift behaviour at the next release.
//
// A press whose sound's feed is not loaded (a sound of a board not shown yet, or one let go
// to keep memory down) starts the load and waits for it: it is made as it came (its toggles,
// its board check, a remote's loop mode) once the feed is ready. So does a press of a sound
// that has just ended and is still leaving the mixer: it starts the sound anew once it has
// left. So does a press made before the master chain the user set up is in place (the stored
// chain is made in the background at the start): no sound reaches the output without it.
// Presses of the sound while one waits add nothing (the latest stands for them); a stop of
// the sound, of all sounds, or a release that stops the sound, coming meanwhile, drops it.
//
// No press is heard later than kHoldLimit after it came: a press still waiting then is let
// go (its cell never lit) and the log says which wait let it go, one line per press. Its
// moment is when it came to the program: a key when the window system saw it go down, a
// click when it saw the button go up (go down, with locked triggers), a note or a remote
// command when the MIDI client received it; the engine keeps the same limit for a press it
// has taken and not begun to play (its output starting, or its sound server holding its
// cycles back).
//
// Threads: main thread, except where a method says otherwise.

#include "clipdeck/CKLimitTimer.h"

#include "platform/CoreAudioTypes.h"
#include "platform/TimeSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CKSoundSource;

// What the handler asks of the playback engine (CKPlaybackController).
class CKPressPlayback {
public:
    // How long after its moment a press may still be made heard.
    static constexpr double kHoldLimit = 3.0;
    // Tells the log that a press of the sound was let go, and why.
    static void tellPressLetGo(const CKSoundSource& sound, const char* why);

    virtual ~CKPressPlayback() = default;
    virtual bool soundIsPaused(const CKSoundSource* sound) const = 0;
    // Pauses a playing sound, or resumes a paused one.
    virtual void pauseSound(CKSoundSource* sound) = 0;
    virtual bool canBeginPlayingAnotherSound() const = 0;
    // Puts the sound's feed on the mixer for a press made at pressedAt (TimeSource seconds):
    // 0, or why it could not (nothing changed then).
    virtual OSStatus soundSourceBeganPlaying(CKSoundSource* sound, double pressedAt) = 0;
    // How many times every sound was stopped at once so far (a press that waits for its feed
    // is dropped by such a stop).
    virtual uint64_t stopsOfAllSounds() const = 0;
    // The sound has ended (its feed ran out, or it was stopped at once) and is on its way off
    // the mixer: the engine has yet to tell it so (CKSoundSource::didStop()).
    virtual bool soundIsLeaving(const CKSoundSource* sound) const = 0;
    // A fade or at once, by the engine's rules.
    virtual void stopSound(CKSoundSource* sound) = 0;
    virtual void stopSoundImmediately(CKSoundSource* sound) = 0;
    virtual void fadeOutSound(CKSoundSource* sound) = 0;
    // Whether the master chain the user set up is in place (CKMasterChainConfiguration).
    virtual bool masterChainIsInPlace() const { return true; }
    // Calls then on the main thread once it is (at once when it is now).
    virtual void whenMasterChainIsInPlace(std::function<void()> then) { then(); }
};

class CKPressHandler {
public:
    // The program's handler, on the shared playback controller, which is made only when a
    // decision needs it (a remote's volume change does not).
    static CKPressHandler& shared();
    // The engine is asked for on every use.
    explicit CKPressHandler(std::function<CKPressPlayback&()> playback);

    // A key, mouse or remote press, made at pressedAt (TimeSource seconds). Any thread (it
    // hops to the main thread).
    void play(CKSoundSource* sound, double pressedAt = TimeSource::currentTime());
    // A MIDI note-on received at pressedAt: a press for a sound of any board, shown or not.
    // Any thread.
    void handleMIDIPress(CKSoundSource* sound, double pressedAt = TimeSource::currentTime());
    // The release of a key or the mouse (counts only for the shown board): stops a sound that
    // stops on lift, then puts back a lift behaviour swapped by a toggle.
    void handleMIDILift(CKSoundSource* sound);
    // A MIDI note-off: the release for a sound of any board.
    void handleMIDINoteOff(CKSoundSource* sound);
    // A press of the sound's key: as play(). Made while the sound's board is shown, the key
    // holds the sound (CKSoundSource::keyHold()) and its release counts for the sound
    // whichever board is shown by then, as a note's does: the operator who holds a key of a
    // sound that stops on release and shows another board still stops it by letting go. The
    // hold ends when the sound stops (Escape, its end, a remote's stop, another press). Main
    // thread; pressedAt: when the key went down.
    void handleKeyPress(CKSoundSource* sound, double pressedAt = TimeSource::currentTime());
    // The release of the sound's key: for any board while the key holds the sound
    // (handleMIDINoteOff()). A release whose press was never seen, or did not count, stops
    // nothing a note or a click holds; nor does one whose hold ended, which only puts back a
    // lift behaviour a toggle swapped for a press. Main thread.
    void handleKeyLift(CKSoundSource* sound);
    // A remote command aimed at the sound, received at receivedAt: 0 stops a playing sound, 2
    // presses it (restarting, looping when playbackMode is 1, the stored flags put back
    // afterwards), 10 sets the volume; others do nothing.
    void handleSysExAction(CKSoundSource* sound, UInt32 triggerAction, UInt32 playbackMode, Float32 volume,
                           double receivedAt = TimeSource::currentTime());
    // The engine's stop, fade-out or immediate stop; the sound no longer counts as playing
    // (a fading sound stays in the engine's list until its fade ends).
    void stop(CKSoundSource* sound);
    void fadeOut(CKSoundSource* sound);
    void stopImmediately(CKSoundSource* sound);
    bool isPaused(const CKSoundSource* sound) const;

private:
    // A press as it came: whether it plays a sound of any board (MIDI and remote presses),
    // the toggles held then, and for a remote's press the loop mode it asks for.
    struct Press {
        bool anyBoard = false;
        bool toggleLooping = false;
        bool toggleStopOnLift = false;
        bool remote = false;
        bool loops = false;
        bool byKey = false; // the press of the sound's key (handleKeyPress())
        double pressedAt = 0; // its moment (TimeSource seconds)
    };
    // What a waiting press waits for.
    enum class Wait { Feed, MasterChain, Leaving };
    static Press pressAsItComes(bool anyBoard, double pressedAt);
    // The press, made now or once the sound is ready for it.
    void press(CKSoundSource* sound, const Press& press);
    void waitToPress(CKSoundSource* sound, const Press& press, Wait wait);
    // The sound's waiting press is made once the master chain is in place.
    void awaitMasterChain(CKSoundSource* sound);
    void pressThoseAwaitingMasterChain();
    // The waiting presses the limit timer stands for (made kHoldLimit before its due time)
    // are let go; the timer is set for the next.
    void waitingPressesReachedTheirLimit();
    void setLimitTimer();
    // For the log: what kept a press let go waiting.
    static const char* whatKeptWaiting(Wait wait);

    CKPressPlayback& playback() const { return playback_(); }
    // Shown on a board of the window, or the check is suppressed (MIDI and remote presses).
    static bool canBePlayedFromParentClipdeck(const CKSoundSource* sound);
    // What the press does, once the feed is ready and the toggles are applied.
    void pressBehavior(CKSoundSource* sound, double pressedAt);
    void start(CKSoundSource* sound, double pressedAt);
    void restartAndContinue(CKSoundSource* sound);
    // A lift behaviour a toggle swapped for a press goes back at the release.
    static void putBackLiftBehavior(CKSoundSource* sound);
    // Runs fn with the board check suppressed, as it was before afterwards.
    static void forAnyBoard(CKSoundSource* sound, const std::function<void()>& fn);

    std::function<CKPressPlayback&()> playback_;
    // Sounds whose press waits for the master chain, in the order they were pressed.
    std::vector<std::weak_ptr<CKSoundSource>> awaitingMasterChain_;
    // The waiting presses, one per sound (its latest), with their moments and what they wait
    // for; an entry whose press was made meanwhile is passed over at its limit.
    struct Waiting {
        std::weak_ptr<CKSoundSource> sound;
        double pressedAt = 0;
        Wait wait = Wait::Feed;
    };
    std::vector<Waiting> waiting_;
    // Due at the earliest limit of the waiting presses.
    CKLimitTimer limit_{[this] { waitingPressesReachedTheirLimit(); }};
};
