#pragma once
// The playback engine of the boards, one per program. Every sound that plays is the feed of
// one sound on one input of a single 32-input board mixer; the mixer feeds the output player
// on the chosen device, which runs the master effects chain. The controller holds the
// playing sounds in the order they started and drives the progress tick of the cells and
// the remote mirror. It never calls back into the press handler: it sets the sounds' play
// state itself.
//
// Notifications (main thread, no object): "CKPlaybackStartedNotification" when the first
// sound starts, "CKPlaybackStoppedNotification" when the last one has left (each also the
// signal below). The sounds' began and finished notifications (CKSoundSource) are posted
// next to soundBeganPlaying / soundFinishedPlaying.
// Observed keys (ObservableObject): "outputGain", "masterVolume", "outputPan", "paused",
// "ducked", "canPlay"; the window's keys also as typed signals.
//
// Threads:
//  - Main thread: everything not named below. The list of playing sounds belongs to it.
//  - Render thread (the output device's): audioEditorRanOutOfData() only. It reads the
//    per-input table of playing feeds (CKPlayingFeedTable, atomics) and never the list,
//    takes no lock, allocates nothing, and hands a stop to the main thread through the
//    allocation-free queue.
//  - Any thread: stopSound(), stopSoundImmediately(), fadeOutSound() and pauseSound() hop
//    to the main thread (without waiting) when called elsewhere; so do pauseAllSounds()
//    and the entry points of the remote commands and MIDI controls.
//
// MIDI (CKPlaybackControllerMIDI.cpp): the toggles' bindings are the user defaults
// "MIDILooping", "MIDIStopOnLift" and "MIDIRestartOnPress"; a note on a toggle's button flips
// the toggle and its release flips it back, so the toggle holds while the note does. The
// listeners keep the shared MIDI client for the program's life: it must not be disposed
// while the controller exists.
//
// Lifetime: made on first use by sharedPlaybackController() and never destroyed; at the
// end of the program willTerminate() stops the output.

#include "clipdeck/CKEditorFaderAnimation.h"
#include "clipdeck/CKLimitTimer.h"
#include "clipdeck/CKMasterChainConfiguration.h"
#include "clipdeck/CKPlayClock.h"
#include "clipdeck/CKPlayingFeedTable.h"
#include "clipdeck/CKPressHandler.h"
#include "clipdeck/CKSoundSource.h"

#include "audio/editor/ZEPAudioEditorRenderDelegate.h"
#include "audio/engine/ZEPAudioMixer.h"
#include "audio/engine/ZEPAudioPlayer.h"
#include "platform/ObservableObject.h"
#include "platform/TimeSource.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CKAudioFileEditor;
class CKMIDIController;
class CKSysExListener;
class ZEPMIDIClient;
class ZEPMIDIListener;
class ZEPAudioDevice;
class ZEPAudioGraph;

// A sound could not start because it has no feed, or its feed is not loaded.
constexpr OSStatus kCKPlaybackNoFeedError = OSStatus(FourCC("!Fed"));
// A sound could not start because 32 sounds play (every mixer input is taken).
constexpr OSStatus kCKPlaybackNoFreeInputError = OSStatus(FourCC("!Inp"));

class CKPlaybackController : public ObservableObject,
                             public ZEPAudioMixerDelegate,
                             public ZEPAudioPlayerDelegate,
                             public CKEditorFaderAnimationDelegate,
                             public CKPressPlayback,
                             public ZEPAudioEditorRenderDelegate {
    Q_OBJECT
    Q_PROPERTY(float outputGain READ outputGain WRITE setOutputGain)
    Q_PROPERTY(float masterVolume READ masterVolume WRITE setMasterVolume)
    Q_PROPERTY(float outputPan READ outputPan WRITE setOutputPan)
    Q_PROPERTY(bool paused READ paused WRITE setPaused)
    Q_PROPERTY(bool ducked READ ducked WRITE setDucked)
    Q_PROPERTY(bool canPlay READ canPlay WRITE setCanPlay)

public:
    static constexpr UInt32 kMaxPlayingSounds = 32;
    static constexpr UInt32 kMaxRequestFrames = 32768;
    static constexpr double kProgressInterval = 0.05;
    // Fades shorter than this are a stop.
    static constexpr double kShortestFade = 0.01;

    static inline const QString StartedNotification = QStringLiteral("CKPlaybackStartedNotification");
    static inline const QString StoppedNotification = QStringLiteral("CKPlaybackStoppedNotification");
    // The user default holding the chosen output device's uid.
    static inline const QString OutputDeviceKey = QStringLiteral("PlaybackOutputDevice");

    // Made on the first call (on the main thread): the mixer, the master chain and the output
    // player, started at once on the stored output device (else the default one).
    static CKPlaybackController* sharedPlaybackController();
    ~CKPlaybackController() override;

    // At launch: the stored master pan and then gain ("outputPan", "outputGain"), then the
    // configuration controller sets up and rescans the catalogue of installed effects.
    void didFinishLaunching();
    // At the end of the program: pauses, then stops, the output.
    void willTerminate();

    // ---- Playing ----

    // A sound begins to play (the sound's start calls it), for a press made at pressedAt
    // (TimeSource seconds; now when not given): 0 when its feed went onto the mixer; else the
    // reason, and nothing changed: kCKPlaybackNoFreeInputError with 32 playing,
    // kCKPlaybackNoFeedError without a loaded feed, '!Run' when the output cannot run. Posts
    // the started notification for the first sound, then (unless the sound suppresses it)
    // announces the sound's start.
    OSStatus soundSourceBeganPlaying(CKSoundSource* sound, double pressedAt) override;
    OSStatus soundSourceBeganPlaying(CKSoundSource* sound)
    {
        return soundSourceBeganPlaying(sound, TimeSource::currentTime());
    }
    // Puts the sound's feed on the lowest free mixer input at its scaled volume and starts
    // the progress tick; the same statuses. Unless everything is paused, the output plays the
    // sound only if its first cycle comes within kHoldLimit of pressedAt; else the sound is let
    // go then, its cell unlit and the log telling why (see OutputReadiness).
    OSStatus playSound(CKSoundSource* sound, double pressedAt = TimeSource::currentTime());
    // Not paused by the editor sheet, and fewer than 32 playing.
    bool canBeginPlayingAnotherSound() const override;
    // The next play number (the program's one count, CKPlayClock).
    SInt64 nextPlayID() { return CKPlayClock::next(); }
    bool soundIsPlaying(const CKSoundSource* sound) const { return indexOfSound(sound) >= 0; }
    // Plays with its mixer input turned off.
    bool soundIsPaused(const CKSoundSource* sound) const override;
    // -1 when the sound does not play.
    qsizetype indexOfSound(const CKSoundSource* sound) const;
    std::shared_ptr<CKSoundSource> soundAtIndex(qsizetype index) const;
    CKAudioFileEditor* editorForSound(const CKSoundSource* sound) const;
    // The playing sounds, oldest first.
    std::vector<std::shared_ptr<CKSoundSource>> playingSounds() const;
    qsizetype numberOfPlayingSounds() const { return qsizetype(mPlaying.size()); }
    // The output runs and at least one sound plays.
    bool isPlaying() const;

    // ---- Stopping and pausing ----

    // Fades the sound out when "fadeOutDuration" is over 0.01 s and neither the sound nor
    // everything is paused and it does not fade already; else stops it at once.
    void stopSound(CKSoundSource* sound) override;
    void stopSoundImmediately(CKSoundSource* sound) override;
    void fadeOutSound(CKSoundSource* sound) override;
    // Pauses a playing sound, or resumes a paused one.
    void pauseSound(CKSoundSource* sound) override;
    // Every playing sound stops (by stopSound()'s rules) when immediately is set or all is
    // paused, else fades out. A press still waiting to be made is dropped (the press handler
    // compares stopsOfAllSounds() from its press with the count when it can be made).
    void stopAllSounds(bool immediately);
    uint64_t stopsOfAllSounds() const override { return mStopsOfAllSounds; }
    // Listed, and its feed has run out or is off its mixer input (the mixer's report of the
    // removal still to come).
    bool soundIsLeaving(const CKSoundSource* sound) const override;
    // The keeper's chain is in place (the stored one is not still being made).
    bool masterChainIsInPlace() const override { return mConfigurationController->isChainInPlace(); }
    void whenMasterChainIsInPlace(std::function<void()> then) override
    {
        mConfigurationController->whenChainIsInPlace(std::move(then));
    }
    void stopSoundAtIndex(qsizetype index);
    // The fade time is "fadeOutDuration", cut to the time left of a sound that does not
    // loop; under 0.01 s the sound stops at once.
    void fadeOutSoundAtIndex(qsizetype index);
    void togglePauseForSoundAtIndex(qsizetype index);
    // Halts (resumes) the fades of all sounds (of those not paused on their own) and the
    // ducking fade.
    void pauseAllFaders();
    void resumeAllFaders();
    // The "fadeOutDuration" user default.
    double fadeOutDuration() const;

    bool canPlay() const { return mCanPlay; }
    void setCanPlay(bool canPlay) { changeValue(QStringLiteral("canPlay"), mCanPlay, canPlay); }

    // ---- Output and effects ----

    // How the output stands for a press (CKPlaybackControllerOutput.cpp):
    //  - Plays: it renders; a press sounds at its next cycle (one a sound server holds back for
    //    more than kHoldLimit plays none of it: the press is let go then, and told).
    //  - Starting: it waits for its first device list, or was asked to start or to move (by
    //    the program: at the launch, on its device's or server's return, a device chosen) and
    //    has not answered, for at most kOutputStartLimit from the last ask: a press is held,
    //    heard from the output's first cycle if that comes within kHoldLimit of the press's own
    //    moment, else let go then (its cell unlit, the log naming what it waited on); a start
    //    that fails (its retries spent) lets go at once the sounds held for it. The limit is
    //    each press's own, whatever the start does meanwhile (retries, a start that stops
    //    answering), and it is kept to the cycle: a held sound the output has begun to play
    //    plays on, and one it has not begun never sounds after its limit.
    //  - CannotPlay: its device or server went away, its start failed or did not answer in
    //    time: a press is refused at once (and the output asked to start again), so that no
    //    press sounds late once it is back. What played as it went away is paused by it, and
    //    goes on when it plays again; a sound it had not played a frame of when it went away
    //    (pressed before the program saw it go) is let go.
    enum class OutputReadiness { Plays, Starting, CannotPlay };
    OutputReadiness outputReadiness() const;
    static constexpr double kOutputStartLimit = 3.0;

    ZEPAudioPlayer* outputAudioPlayer() const { return mOutputPlayer.get(); }
    ZEPAudioMixer* audioMixer() const { return mMixer.get(); }
    // The master effects chain the output player runs: the configuration controller's.
    ZEPAudioGraph* audioGraph() const { return mConfigurationController->audioGraph(); }
    std::shared_ptr<ZEPAudioGraph> sharedAudioGraph() const { return mConfigurationController->sharedAudioGraph(); }
    // The keeper of the master chain and its presets, made at set-up on the "Presets" folder
    // of the program's Application Support folder.
    CKMasterChainConfiguration* configurationController() const { return mConfigurationController.get(); }

    // ---- Master controls (CKPlaybackControllerMaster.cpp) ----

    // The output runs and is paused.
    bool paused() const;
    // Pauses (silence; every fade halted, the mixer stopped, the master chain reset) or
    // resumes everything (each fade goes on from where it was). Any thread.
    void setPaused(bool paused);
    // Applies the paused state: what setPaused() does after passing the flag to the output.
    void pauseAllSounds();
    // The master gain 0..1 (without the ducking) and pan -1 (left) .. +1 (right); a change
    // reaches the mixer and is stored under "outputGain" or "outputPan"; the same value again
    // does nothing.
    float outputGain() const { return mOutputGain; }
    void setOutputGain(float gain);
    float outputPan() const { return mOutputPan; }
    void setOutputPan(float pan);
    float masterVolume() const { return outputGain(); }
    void setMasterVolume(float volume) { setOutputGain(volume); }
    // Left = gain x (1 - pan) for pan > 0, right = gain x (1 + pan) for pan < 0; each times
    // the ducking level.
    void updateMixerWithGain(float gain, float pan);
    void setOutputVolumeOnMixer(ZEPAudioMixer* mixer, float left, float right);
    // Ducking: the master level falls to "duckingVolume" times the gain over
    // "duckingDuration" seconds, and back when it ends. Turning it over while a ducking fade
    // runs turns that fade around from the level it has reached, taking as long to return.
    bool ducked() const { return mDucked; }
    void setDucked(bool ducked);
    // Ends ducking at once, without a fade back: the master level is the gain again and the
    // ducked flag clears (for a gain set by hand while ducked, which takes over). Main thread.
    void cancelDucking();
    // The factor ducking applies to the master gain now (1 when not ducked).
    float duckingLevel() const { return mDuckingLevel; }
    // MIDI controls of the master gain and pan (a controller's value, 0..1).
    void updateGainFromMIDI(float velocity) { setOutputGain(velocity); }
    void updatePanFromMIDI(float velocity) { setOutputPan(velocity); }

    // Remote commands (system-exclusive messages; the MIDI layer calls these on any thread).
    // A pause also halts every fade, as the master controls' pause does.
    void handleSysExPause(bool paused);
    void handleSysExDuck(bool ducked);
    void handleSysExStop();
    void handleSysExVolume(float volume);

    // ---- MIDI (CKPlaybackControllerMIDI.cpp) ----

    // The learn controllers of the toggles' MIDI bindings (with exclusivity: a button a
    // sound uses cannot be learnt for a toggle, nor a toggle's button for anything else).
    CKMIDIController* loopingController() const { return mLoopingController.get(); }
    CKMIDIController* stopOnLiftController() const { return mStopOnLiftController.get(); }
    CKMIDIController* restartOnPressController() const { return mRestartOnPressController.get(); }
    // Registers the toggles' bindings on the shared MIDI client, replacing those registered
    // before (an unbound toggle gets none); the first call also has the client connect every
    // source. Runs again on the next pass of the event loop after a binding changes in the
    // user defaults. The toggles are the installed CKModifierToggles (none: a note does
    // nothing); a note reaches them on the main thread, in order with the notes that press
    // sounds, so a toggle held before a press is in force for it.
    void addMIDIObservers();
    // Removes the toggles' listeners.
    void removeMIDIObservers();
    // The toggles' listeners, for each bound toggle its note on and note off.
    std::vector<std::shared_ptr<ZEPMIDIListener>> toggleListeners() const { return mToggleListeners; }

    // ---- Output device (CKPlaybackControllerOutput.cpp) ----

    // An output device as the interface shows it; the uid is empty for a device that went
    // away while it was read.
    struct OutputDeviceInfo {
        QString uid;
        QString name;
    };
    // Every present output device, in list order.
    static std::vector<OutputDeviceInfo> outputDevices();
    // The system's default output device; empty when there is none.
    static QString defaultOutputDeviceUID();
    // A present device (input or output) has the uid.
    static bool isDevicePresent(const QString& uid);
    // The chosen device's uid; empty for the system default and for a chosen device that
    // went away.
    QString outputDeviceUID() const;
    // A device was chosen and is no longer present.
    bool outputDeviceIsGone() const;
    // Chooses the present device with the uid, moves the output to it and stores the uid
    // under "PlaybackOutputDevice"; false, nothing changed, when no device has the uid.
    bool setOutputDeviceUID(const QString& uid);

    // The chosen device; null for the system default.
    std::shared_ptr<ZEPAudioDevice> outputAudioDevice() const { return mOutputDevice; }
    // Keeps the device and moves the output player to it (null: the default).
    void setOutputAudioDevice(std::shared_ptr<ZEPAudioDevice> device);
    // Moves the player to the chosen device when it is elsewhere, and stores the device's
    // uid under "PlaybackOutputDevice".
    void updateOutputDevice();
    // Follows the device stored under "PlaybackOutputDevice": when it is present and the
    // output is not on it, or lost it and it came back, the output moves to it and runs
    // again. Without a stored device the same holds for the default device. Runs on every
    // change of the device list.
    void followStoredOutputDevice();

    // ---- Delegate calls ----

    // Main thread, after a change of the mixer's inputs: gathered, and handled once on the
    // next pass of the event loop.
    void mixerDidUpdateSources(ZEPAudioMixer* mixer) override;
    // Render thread: 666 for a feed that does not play; 0 (go on) for a feed forced to loop;
    // otherwise the sound is stopped on the main thread and the answer is 666.
    OSStatus audioEditorRanOutOfData(CKAudioFileEditor* feed) override;
    // The output is overloaded: with two or more playing, the newest stops.
    void playerDidOverload(ZEPLocklessPullAudioPlayer*) override;
    // The output's device, opened aside, answered a start.
    void playerDeviceAnswered(ZEPAudioPlayer* player, OSStatus status) override;
    // Calls then(running, why not) once the output's first start has answered: at once when it
    // has. The program's start tells a user whose output does not run (and the output's
    // outputRuns() that it runs after all).
    void whenOutputFirstAnswers(std::function<void(bool running, const QString& reason)> then);
    // The fade of a sound ended: the sound stops at once and drops it; the ducking fade
    // ended: it goes.
    void animationDidEnd(CKEditorFaderAnimation* animation) override;
    // The sound at index has left the mixer: it is told didStop() and leaves the list
    // (announcing the end of its last start); after the last one, the stopped notification.
    void soundDidFinishPlayingAtIndex(qsizetype index);

signals:
    // After each progress tick of the playing sounds (the remote mirror sends their progress).
    void progressUpdated();
    // Main thread, once per change of the device list.
    void outputDevicesChanged();
    // The first sound started; the last one has left.
    void playbackStarted();
    void playbackStopped();
    // The system's default output device changed.
    void defaultOutputChanged();
    // The output's start answered that it runs (each time it does: at the launch, after its
    // server or device came back, on another device). Main thread.
    void outputRuns();
    void outputGainChanged(float gain);
    void outputPanChanged(float pan);
    void duckedChanged(bool ducked);
    void pausedChanged(bool paused);
    // A sound went onto the mixer (not for a restart of a playing sound). Main thread.
    void soundBeganPlaying(std::shared_ptr<CKSoundSource> sound);
    // The last start of the sound has ended. Main thread; the sound may be about to go.
    void soundFinishedPlaying(const CKSoundSource* sound);

private:
    struct PlayingSound {
        std::shared_ptr<CKSoundSource> sound;
        std::shared_ptr<CKAudioFileEditor> feed;
        SInt64 playID = 0;
        // Pressed while the output was starting: it waits for its first cycle.
        bool held = false;
        // The press's moment, and whether its limit (kHoldLimit after it) is still watched:
        // until then the output may not have begun it.
        double pressedAt = 0;
        bool watched = false;
        // The mixer input follows the sound's volume while it plays.
        QMetaObject::Connection volume;
    };

    CKPlaybackController();
    void makeOutput();
    // The output is not running: it is started again; false when it still does not run.
    bool handleAudioNotRunningError();
    // The input used, kMaxPlayingSounds when none could be (all taken, or the mixer refused).
    UInt32 addEditorToMixer(const PlayingSound& entry);
    UInt32 removeEditorFromMixer(CKAudioFileEditor* feed);
    void handleMixerSourceUpdates();
    void updateProgressAndLevels();
    qsizetype indexOfFeed(const ZEPAudioSource* feed) const;
    static void stopSoundThatRanOut(void* controller, intptr_t playID);
    // Runs fn on the main thread now, or later when called elsewhere.
    void onMainThread(std::function<void()> fn);
    // Stops the sound by `stop`; the sound no longer counts as playing (a fading one stays in
    // the list until its fade ends).
    void endPlaying(CKSoundSource* sound, void (CKPlaybackController::*stop)(CKSoundSource*));
    // Off the main thread: queues method for the sound there (holding the sound) and
    // answers true; on it, false.
    bool handOverToMainThread(void (CKPlaybackController::*method)(CKSoundSource*), CKSoundSource* sound);
    // Stores a changed master gain or pan, applies both to the mixer and writes the value
    // to the defaults; false (doing nothing) when it is unchanged.
    bool changeMasterValue(float& field, float value, const QString& defaultsKey);
    // Output-device changes, handed from the device polling thread.
    void listenForDeviceChanges();
    void outputDeviceDied(AudioObjectID device);
    // Moves the output to device (0: the default), started again there when it ran.
    void moveOutputTo(AudioObjectID device);
    // Stops and starts the output again, keeping its pause. retry: the output's retries so far.
    void restartOutput(int retry = 0);
    // Starts the output. A sound server's refusal that may pass is asked again by a timer,
    // a little later each time, up to kOutputRetries times: never waited on here, where
    // presses come in. retry: how many times it was asked again before this.
    OSStatus startOutput(int retry = 0);
    // A start of the output failed, at once or when its device answered: a refusal that may
    // pass is asked again.
    void outputStartFailed();
    void outputAnswered(bool running);
    // The program asked the output to start or to move: presses are held until it answers,
    // for at most kOutputStartLimit from this ask (each for at most kHoldLimit from its own).
    void outputAsked();
    // The sounds held for a start of the output that failed stop at once, unless the output
    // has begun to play them: none may sound late once it plays.
    void dropHeldSounds();
    // The sounds whose limit the limit timer stands for (those pressed kHoldLimit before its
    // due time) stop, unless the output has begun them; the timer is set for the next.
    void pressesReachedTheirLimit();
    void setPressLimitTimer();
    // The output went away, or was found not running: the sounds pressed while it played that
    // it has not played a frame of go (they would be heard late at its return). The held ones
    // wait for its start, up to their limit.
    void letGoSoundsTheOutputNeverPlayed();
    // The entry's sound stops unless the output has begun it, and the log says why a press of
    // it was let go: true then.
    bool letGoUnlessBegun(const PlayingSound& entry, const char* why);
    // What a press not begun waits on now, for the log.
    const char* whatHoldsPresses() const;
    // The ducking fade's step.
    void setDuckingLevel(float level);
    void startDuckingFade(float target);
    // The master commands' listeners, the learn controllers and the toggles' listeners.
    void setUpMIDI();
    void tearDownMIDI();

    std::unique_ptr<ZEPAudioMixer> mMixer;
    std::unique_ptr<CKMasterChainConfiguration> mConfigurationController;
    std::unique_ptr<ZEPAudioPlayer> mOutputPlayer;
    std::shared_ptr<ZEPAudioDevice> mOutputDevice;
    std::vector<PlayingSound> mPlaying;
    CKPlayingFeedTable mFeedTable;
    Timer mProgressTimer;
    static constexpr int kOutputRetries = 3;
    static constexpr double kOutputRetryStep = 0.05;
    Timer mOutputRetryTimer;
    int mOutputRetries = 0;
    bool mOutputAnsweredOnce = false;
    bool mOutputAwaitsDeviceList = false; // its first start waits for the first read of the list
    bool mOutputProbing = false;          // the start under way was asked by a press it refused
    // From the program's last ask until the output runs, kOutputStartLimit at most: while it
    // runs, presses are held. Its end lets none go (each held press has its own limit).
    Timer mOutputStartLimitTimer;
    // Due at the earliest limit of the watched presses.
    CKLimitTimer pressLimit_{[this] { pressesReachedTheirLimit(); }};
    std::function<void(bool, const QString&)> mOutputFirstAnswer;
    bool mMixerUpdatePending = false;
    bool mCanPlay = true;
    uint64_t mStopsOfAllSounds = 0;
    float mOutputGain = 1.0f;
    float mOutputPan = 0.0f;
    bool mDucked = false;
    float mDuckingLevel = 1.0f;
    std::unique_ptr<CKEditorFaderAnimation> mDuckingFader;
    int mDeviceListenerToken = 0;
    bool mOutputDeviceLost = false;
    // The last pause asked for: kept over an output that went away and came back.
    bool mPauseWanted = false;
    bool mTerminating = false;
    // Pause, duck, stop all, master volume.
    std::vector<std::shared_ptr<CKSysExListener>> mSysExListeners;
    std::unique_ptr<CKMIDIController> mLoopingController;
    std::unique_ptr<CKMIDIController> mStopOnLiftController;
    std::unique_ptr<CKMIDIController> mRestartOnPressController;
    std::vector<std::shared_ptr<ZEPMIDIListener>> mToggleListeners;
    // The client the toggles' listeners are on; the one told to connect every source.
    ZEPMIDIClient* mToggleMIDIClient = nullptr;
    ZEPMIDIClient* mVolumeMIDIClient = nullptr;
    bool mMIDIObserversPending = false;
};
