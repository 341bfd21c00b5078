#pragma once
// One sound button of a board: its model (name, identity, cell index, trigger settings,
// volume, colour, MIDI and key bindings), its play state and its playback feed (the edit
// model of its audio file, which streams the sound to the board mixer). Where the feed's
// file lies is the subclass's business; a sound made here loads it from a path.
//
// What a press, a release or a remote command does is decided by CKPressHandler; the
// entry points here forward to it, and the handler and the playback controller set the
// play state through the plain mutators below.
//
// Play states (isPlaying, in the controller's lists, fade):
//   idle       NO   no   none
//   playing    YES  yes  none, or a running volume fade
//   fading out NO   yes  running; its end stops the sound
//   paused     as it was, yes, halted
//
// Observed keys (ObservableObject), announced with old and new values: the model keys
// "name", "loops", "restartOnPress", "uuid", "playbackVolume", "liftBehavior", "index",
// "backgroundColor", "sticky", "isPlayable" (the remote mirror watches these), and
// "isPlaying", "paused", "error". The keys a cell draws are also typed signals.
//
// Ownership: always held by std::shared_ptr (std::make_shared): the board holds its
// sounds, the playback controller a sound while it plays. The sound owns its feed (shared
// with the mixer while it plays) and its running fade; its board and cell it does not own.
//
// Triggers (CKSoundSourceTriggers.cpp): its MIDI note answers as soon as the binding is set,
// whichever board is shown; the remote's commands from the moment it has a uuid; its key
// only for the board the window shows (the key dispatcher sees to that). Destroying the
// sound removes every registration.
//
// Threads: main thread, except where a method says otherwise. The sound never calls the
// player that plays it: the player stamps it, follows feedVolumeChanged and hears the feed's
// end itself.

#include "clipdeck/CKMirroredValues.h"
#include "platform/Error.h"
#include "platform/ObservableObject.h"
#include "platform/TimeSource.h"
#include "platform/XMLElement.h"

#include "audio/editor/ZEPAudioEditorDelegate.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CKAudioFileEditor;
class CKEditorFaderAnimation;
class CKKeyEventListener;
class CKSoundCell;
class CKSoundParent;
class CKSysExListener;
class ZEPMIDIClient;
class ZEPMIDIListener;

class CKSoundSource : public ObservableObject,
                      public ZEPAudioEditorDelegate,
                      public std::enable_shared_from_this<CKSoundSource> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool loops READ loops WRITE setLoops)
    Q_PROPERTY(bool restartOnPress READ restartOnPress WRITE setRestartOnPress)
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid)
    Q_PROPERTY(float playbackVolume READ playbackVolume WRITE setPlaybackVolume)
    Q_PROPERTY(qulonglong liftBehavior READ liftBehavior WRITE setLiftBehavior)
    Q_PROPERTY(qulonglong index READ index WRITE setIndex)
    Q_PROPERTY(QString backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(bool sticky READ sticky WRITE setSticky)
    Q_PROPERTY(bool isPlayable READ isPlayable WRITE setIsPlayable)
    Q_PROPERTY(bool isPlaying READ isPlaying)
    Q_PROPERTY(bool paused READ isPaused)
    // The trigger behaviours as the editor sheet's pop-ups and proxy take them; each is
    // announced with its plain key.
    Q_PROPERTY(bool loopsNumber READ loops WRITE setLoops)
    Q_PROPERTY(qulonglong liftBehaviorNumber READ liftBehavior WRITE setLiftBehavior)
    Q_PROPERTY(bool restartOnPressNumber READ storedRestartOnPress WRITE setRestartOnPress)
    Q_PROPERTY(QVariantMap MIDIInformation READ MIDIInformation WRITE setMIDIInformation)

public:
    // Lift behaviours.
    static constexpr qulonglong kKeepPlayingOnLift = CKMirroredValues::kKeepPlayingOnLift;
    static constexpr qulonglong kStopOnLift = CKMirroredValues::kStopOnLift;
    // resetLiftBehaviorTo() when there is nothing to put back.
    static constexpr int kNoLiftBehaviorToReset = 10;
    // The MIDI binding of a sound that has none.
    static constexpr SInt32 kNoMIDIChannel = 0x7FFFFFFF;
    static constexpr UInt16 kNoMIDIButton = 65535;
    // Keys of the MIDI information dictionary.
    static inline const QString MIDIChannelKey = QStringLiteral("ZEPMIDIChannel");
    static inline const QString MIDIButtonIDKey = QStringLiteral("ZEPMIDIButtonID");
    // The error domain of a sound whose audio cannot be loaded.
    static inline const QString ImportErrorDomain = QStringLiteral("CKSoundImport");

    // Notifications, posted on the main thread with the sound as object (began and finished
    // by the playback controller, looped by the press handler).
    static inline const QString BeganPlayingNotification = QStringLiteral("CKClipdeckSoundBeganPlayingNotification");
    static inline const QString FinishedPlayingNotification =
        QStringLiteral("CKClipdeckSoundFinishedPlayingNotification");
    static inline const QString LoopedNotification = QStringLiteral("CKClipdeckSoundLoopedNotification");

    // No name, index 0, no flags, no colour (""), volume 1.0, playable, unbound.
    CKSoundSource();
    ~CKSoundSource() override;

    // ---- Persistence: the "sound" element of the board document (CKSoundSourceXML.cpp) ----

    // A sound read from a "sound" element (its observers registered), listening for its
    // MIDI binding and its uuid unless registersTriggers is false.
    static std::shared_ptr<CKSoundSource> createWithXMLElement(const XMLElement& element,
                                                               bool registersTriggers = true);
    // The element: "name" (a stored name the model would refuse is kept, made to travel:
    // CKMirroredValues::textThatTravels), "loops", "restartOnPress", "uuid" (made now when none),
    // "playbackVolume", the MIDI binding ("MIDIEventType", "MIDIChannel", "MIDIButtonID")
    // when bound, "backgroundColor" when set, "liftBehavior", "sticky". The board adds
    // "index"; a subclass its file attributes, or nothing when it has no element yet.
    virtual std::optional<XMLElement> saveAndReturnXMLElement();

    // ---- Model ----

    QString name() const { return mName; }
    // Refuses (keeps the name it has) text the remote mirror cannot carry
    // (CKMirroredValues::isTextThatTravels: too long, broken UTF-16, or able to form the
    // remote messages' separator).
    void setName(const QString& name);
    // Made (upper-case, without braces) on first read when none is set.
    QString uuid();
    // The remote's commands for the new uuid reach the sound from now on (updateSysExListener()).
    // Text the remote mirror cannot carry is refused, as for the name.
    void setUuid(const QString& uuid);
    // The next read makes a new one. (The cached file sound also gives its cache file a name
    // after it; false when that fails.)
    virtual bool resetUUID()
    {
        setUuid(QString());
        return true;
    }
    qulonglong index() const { return mIndex; }
    void setIndex(qulonglong index) { changeValue(QStringLiteral("index"), mIndex, index); }
    CKSoundParent* parentClipdeck() const { return mParentClipdeck; }
    void setParentClipdeck(CKSoundParent* parent) { mParentClipdeck = parent; }
    bool loops() const { return mLoops; }
    void setLoops(bool loops) { changeNumberedValue(QStringLiteral("loops"), mLoops, loops); }
    // The stored flag, inverted while the restart-on-press toggle is held.
    bool restartOnPress() const;
    bool storedRestartOnPress() const { return mRestartOnPress; }
    void setRestartOnPress(bool restart)
    {
        changeNumberedValue(QStringLiteral("restartOnPress"), mRestartOnPress, restart);
    }
    bool sticky() const { return mSticky; }
    void setSticky(bool sticky) { changeValue(QStringLiteral("sticky"), mSticky, sticky); }
    bool isPlayable() const { return mIsPlayable; }
    void setIsPlayable(bool playable)
    {
        changeValue(QStringLiteral("isPlayable"), mIsPlayable, playable, &CKSoundSource::isPlayableChanged);
    }
    // Always within [0, 1].
    float playbackVolume() const { return mPlaybackVolume; }
    // Clamped to [0, 1]; the feed gets the stored volume.
    void setPlaybackVolume(float volume);
    void setPlaybackVolumeNumber(double volume) { setPlaybackVolume(float(volume)); }
    qulonglong liftBehavior() const { return mLiftBehavior; }
    // kKeepPlayingOnLift or kStopOnLift; anything else is refused (the behaviour stays).
    void setLiftBehavior(qulonglong behavior);
    int resetLiftBehaviorTo() const { return mResetLiftBehaviorTo; }
    void setResetLiftBehaviorTo(int behavior) { mResetLiftBehaviorTo = behavior; }
    // The hold of the sound's key: a press of the key counted (its board was shown) and the key
    // is not let go yet (CKPressHandler::handleKeyPress()). It holds the sound as that press
    // left it, so it is over once the sound stops (stopsSoFar() moved on) or every sound is
    // stopped: the key's release then stops no later start of the sound by a note or a click.
    struct KeyHold {
        uint64_t soundStops = 0;       // stopsSoFar() when the key's press was made
        uint64_t stopsOfAllSounds = 0; // the engine's count when the key went down
    };
    const std::optional<KeyHold>& keyHold() const { return keyHold_; }
    void setKeyHold(const std::optional<KeyHold>& hold) { keyHold_ = hold; }
    QString backgroundColor() const { return mBackgroundColor; }
    // A colour's name ("red"; CKMirroredValues::isLabelColor), or "" for none; anything else
    // is refused.
    void setBackgroundColor(const QString& color);
    QVariantMap editorSettings() const;
    void setEditorSettings(const QVariantMap& settings);

    // The MIDI binding (kNoMIDIChannel and kNoMIDIButton: none).
    SInt32 midiChannel() const { return mMIDIChannel; }
    UInt16 midiButton() const { return mMIDIButton; }
    bool hasMIDIBinding() const { return mMIDIChannel != kNoMIDIChannel && mMIDIButton < kNoMIDIButton; }
    // Sets the binding and listens for it at once (resetMIDIListeners()). A channel or button
    // out of range (CKMIDIBindingInRange) gives no binding: nothing is cut down to a number
    // that means something else.
    void setMIDIChannel(qint64 channel, qint64 button);
    // {"ZEPMIDIChannel": channel, "ZEPMIDIButtonID": button} as unsigned numbers.
    static QVariantMap MIDIInformationForChannel(SInt32 channel, UInt16 button);
    QVariantMap MIDIInformation() const { return MIDIInformationForChannel(mMIDIChannel, mMIDIButton); }
    // With a dictionary, its channel and button (the unbound values for missing keys or a
    // binding out of range); without one, nothing is written.
    static void MIDIInformationDictionary(const QVariantMap* dictionary, SInt32* channel, UInt16* button);
    void setMIDIInformation(const QVariantMap& information);

    // The computer-key binding: the key's string and its key code. An empty key clears it.
    // The key's press plays the sound (play()), the release of a press that counted is the
    // sound's release (CKPressHandler::handleKeyPress() and handleKeyLift()); the cell's key
    // cap is told the key.
    QString triggerKey() const { return mTriggerKey; }
    quint16 triggerKeyCode() const { return mTriggerKeyCode; }
    void setTriggerKey(const QString& key, quint16 keyCode);
    // Drops the key binding (the cell that showed the sound goes). The MIDI and remote
    // listeners stay: MIDI plays the sounds of every board.
    void removeTriggers() { setTriggerKey(QString(), 0); }
    // Whether the sound listens for its key, MIDI and system-exclusive triggers at all. A
    // board loaded only as a copy (for an export) turns it off before its sounds load, so
    // no key, note or remote command ever reaches the copy. On by default; turning it off
    // removes every registration (the bindings themselves are kept), turning it on
    // registers them again.
    bool registersTriggers() const { return mRegistersTriggers; }
    void setRegistersTriggers(bool registers);

    // Registers the note-on (press) and note-off (release) listeners of the MIDI binding on
    // the shared MIDI client, replacing those the sound had; none when the sound is unbound,
    // does not register triggers, or MIDI is off. Listeners registered for the same binding
    // on the same client are kept as they are (notes on their way to them are not lost). A
    // note plays the sound whichever board is shown, and its release counts for it likewise;
    // both reach the sound on the main thread.
    void resetMIDIListeners();
    // Registers the listener of the remote's commands aimed at the sound's uuid, replacing
    // the one the sound had; none without a uuid (or triggers, or MIDI).
    void updateSysExListener();
    // The registrations, null when absent.
    const std::shared_ptr<ZEPMIDIListener>& MIDIListener() const { return mMIDIListener; }
    const std::shared_ptr<ZEPMIDIListener>& MIDILiftListener() const { return mMIDILiftListener; }
    const std::shared_ptr<CKSysExListener>& sysExListener() const { return mSysExListener; }
    const std::shared_ptr<CKKeyEventListener>& keyListener() const { return mKeyListener; }
    const std::shared_ptr<CKKeyEventListener>& liftKeyListener() const { return mLiftKeyListener; }

    CKSoundCell* cellLayer() const { return mCellLayer; }
    void setCellLayer(CKSoundCell* cell) { mCellLayer = cell; }
    // The running fade, owned.
    CKEditorFaderAnimation* fader() const { return mFader.get(); }
    void setFader(std::unique_ptr<CKEditorFaderAnimation> fader);
    // The error recorded while loading; a sound with one does not play.
    const std::optional<Error>& error() const { return mError; }
    // Records the error; the sound is not playable from now on. An error that differs from
    // the one recorded (domain, code or texts) is shown again at the next press; one that
    // arrives for a press still waiting on its load is shown at once.
    void setError(const Error& error);
    // A press, click or menu on the sound: its recorded error is shown once (through the
    // playback host, without holding up other presses), then the cell's alert mark is all
    // that tells, so a performer pressing the same damaged sound again and again does not
    // stack alerts. Answers whether the sound has an error.
    bool presentErrorOnce();
    SInt64 lastPlayID() const { return mLastPlayID; }
    void setLastPlayID(SInt64 playID) { mLastPlayID = playID; }
    bool suppressPlayNotification() const { return mSuppressPlayNotification; }
    void setSuppressPlayNotification(bool suppress) { mSuppressPlayNotification = suppress; }
    bool suppressStopNotification() const { return mSuppressStopNotification; }
    void setSuppressStopNotification(bool suppress) { mSuppressStopNotification = suppress; }
    bool suppressParentClipdeckCheck() const { return mSuppressParentClipdeckCheck; }
    void setSuppressParentClipdeckCheck(bool suppress) { mSuppressParentClipdeckCheck = suppress; }

    // From now on the sound reacts to changes of its own keys: "sticky" follows "loops",
    // "liftBehavior" and "restartOnPress", and the board is told to save. Once.
    void addObservers();
    void removeObservers();

    // The general description with "\nuuid: " and "\nlastPlayID: ".
    QString description();
    // Asks the board to delete the sound's cell.
    void deleteFromParentClipdeck();

    // ---- Playing: the press handler's entry points (CKPressHandler says what each does) ----

    // A key, mouse or remote press. Any thread.
    virtual void play();
    // A press that came at pressedAt (TimeSource seconds; a click when the window system saw
    // it): it counts from then. Any thread.
    void play(double pressedAt);
    // A MIDI note-on received at receivedAt (TimeSource seconds): a press for a sound of any
    // board. Any thread.
    void handleMIDIPress(double receivedAt = TimeSource::currentTime());
    // The release of a key or the mouse.
    void handleMIDILift();
    // A remote command aimed at this sound (values of the system-exclusive action), received
    // at receivedAt.
    void handleSysExAction(UInt32 triggerAction, UInt32 playbackMode, Float32 volume,
                           double receivedAt = TimeSource::currentTime());
    void fadeOut();
    void stop();
    void stopImmediately();

    // ---- Play state ----

    bool isPlaying() const { return mIsPlaying; }
    void setIsPlaying(bool playing)
    {
        if (mIsPlaying && !playing)
            ++stopsSoFar_;
        changeValue(QStringLiteral("isPlaying"), mIsPlaying, playing, &CKSoundSource::isPlayingChanged);
    }
    // How many times the sound stopped playing so far: its end, a stop, the start of a
    // fade-out (a fading sound no longer counts as playing).
    uint64_t stopsSoFar() const { return stopsSoFar_; }
    // The controller holds the sound paused (its mixer input off).
    bool isPaused() const;
    qulonglong playingCount() const { return mPlayingCount; }
    // A start is counted and the sound plays.
    void beginPlaying();
    // Undoes a start the controller refused: not counted, not playing, the feed rewound
    // (and its ring given back when no mixer input plays it).
    void rollBackStart();
    // The controller took the sound out of its lists: the feed is rewound and gives its ring
    // back to the pool, the play count drops (the cell told when it reaches 0), the fade is
    // dropped. A press that waited for the sound to leave the mixer is made.
    virtual void didStop();
    // Stops the running fade and puts back the volume it started from.
    void dropFader();
    // A press that cannot be made yet (the press handler's): the feed is still loading, or
    // the sound has ended and is still leaving the mixer. It is made on the next pass of the
    // main loop once the feed is ready to play and the sound off the mixer (the press handler
    // lets it go once it has waited 3 s). A failure of the load drops it and shows its error
    // at once. The latest press
    // waits, standing for every one made meanwhile. With stopsOnLift, a release of
    // the sound's trigger before it is made drops it (the press handler sees to that). The
    // press holds the sound weakly itself: it may run after the sound has gone.
    void setWaitingPress(std::function<void()> press, bool stopsOnLift);
    bool hasWaitingPress() const { return bool(mWaitingPress); }
    bool waitingPressStopsOnLift() const { return mWaitingPressStopsOnLift; }
    void dropWaitingPress() { mWaitingPress = nullptr; }
    // The waiting press, on the next pass of the main loop (nothing when none waits). Made by
    // the sound itself once its feed is ready and it is off the mixer; by the press handler
    // once the master chain it waited for is in place.
    void makeWaitingPress();

    // ---- The feed (CKSoundSourceFeed.cpp) ----

    // The feed; null when there is none (or, for a subclass that builds its feed on demand,
    // when it cannot be built).
    virtual CKAudioFileEditor* editor();
    std::shared_ptr<CKAudioFileEditor> sharedEditor() const { return mEditor; }
    // The feed is ready to play.
    bool isEditorLoaded() const { return mEditorIsLoaded; }
    void setEditorLoaded(bool loaded);
    void unloadEditor();
    // Opens the sound file at path as the feed (read in the background when asynchronous),
    // with the sound's editor settings and volume; the feed is ready once the file has
    // loaded. False, with the recoverable "Sound could not be loaded" error recorded, when
    // the file cannot be opened.
    bool buildEditorWithPath(const QString& path, bool asynchronous = false);
    // The sound's position: seconds of the edited sound, seconds played, and their ratio.
    double duration();
    double currentTime();
    virtual float playbackProgress();
    // Levels of the sound's mixer input (the floor level when it is off the mixer).
    float leftPeakLevel() const;
    float rightPeakLevel() const;
    float leftAvgLevel() const;
    float rightAvgLevel() const;

    // Feed delegate.
    void editorDidFinishLoading(ZEPAudioEditor* editor) override;
    void editorDidChangePlaybackVolume(ZEPAudioEditor* editor) override;

signals:
    // The name or the label colour changed.
    void appearanceChanged();
    void playbackVolumeChanged(float volume);
    // While the sound plays: the feed's volume changed, scaled by its normalisation, and the
    // feed already holds it (what the mixer input should play at).
    void feedVolumeChanged(float scaledVolume);
    void isPlayableChanged(bool playable);
    void isPlayingChanged(bool playing);
    // Emitted by the playback controller, which holds the pause.
    void pausedChanged(bool paused);
    // An error was recorded (error() is set; a new error may replace one).
    void errorChanged();

protected:
    // A loaded feed is made ready to play: settings, effects, extraction, forced loop;
    // false when it has no extraction format. The subclass runs it before its own checks.
    bool prepareLoadedEditor(CKAudioFileEditor* feed);
    // The feed's head is read and the board's cache turned on (the ring comes at a press);
    // the sound is playable, and a press that waited for the feed is made.
    void finishLoadingEditor(CKAudioFileEditor* feed);
    // Called once the feed's file has loaded; a subclass with conversions replaces it.
    virtual void editorFinishedLoading(CKAudioFileEditor* feed);
    // Hands the feed to the sound (its delegate and volume set), replacing the one it had.
    void setEditor(std::shared_ptr<CKAudioFileEditor> feed);
    // An error the user may answer by removing the sound from its board: the options "Leave"
    // (nothing happens) and "Remove" (the board deletes the sound's cell).
    Error removableSoundError(qint64 code, const QString& description, const QString& failureReason);
    // Records the recoverable "Sound could not be loaded" error, naming the file at path
    // (as shownFilePath() names it) and whether it is missing or damaged.
    void setLoadFailedError(const QString& path);
    // The file at path as messages name it: its whole path here; a subclass whose files live
    // in its board's folder names them from there, as the board's load does.
    virtual QString shownFilePath(const QString& path) const;
    // Reads the attributes of a "sound" element into the sound (a subclass's reading of its
    // element starts here; set registersTriggers first for a sound that must not listen).
    void readXMLElement(const XMLElement& element);

private:
    // changeValue() of a trigger behaviour, announced also as key + "Number".
    template <typename T>
    void changeNumberedValue(const QString& key, T& field, const T& value)
    {
        const T old = field;
        if (changeValue(key, field, value))
            didChangeValueForKey(key + QStringLiteral("Number"), QVariant::fromValue(old), QVariant::fromValue(value));
    }
    // The feed's ring back to the pool, unless a mixer input still plays the feed.
    void giveBackRingOffMixer();
    void announceToRemotes(const QString& key, const QVariant& oldValue, const QVariant& newValue);
    void decrementPlayingCount();
    void modelKeyChanged(const QString& key);
    // The key listeners of the binding, replacing those the sound had (none when triggers
    // are off).
    void resetKeyListeners();
    void removeKeyListeners();
    // The note listeners and the listener of the remote's commands.
    void removeMIDIListeners();
    // Whether both note listeners are registered on client for the binding the sound has.
    bool listensForMIDIBindingOn(const ZEPMIDIClient* client) const;

    QString mName;
    QString mUuid;
    qulonglong mIndex = 0;
    CKSoundParent* mParentClipdeck = nullptr;
    qulonglong mPlayingCount = 0;
    bool mIsPlaying = false;
    bool mLoops = false;
    bool mRestartOnPress = false;
    bool mSticky = false;
    bool mIsPlayable = true;
    float mPlaybackVolume = 1.0f;
    qulonglong mLiftBehavior = kKeepPlayingOnLift;
    int mResetLiftBehaviorTo = kNoLiftBehaviorToReset;
    std::optional<KeyHold> keyHold_;
    uint64_t stopsSoFar_ = 0;
    QString mBackgroundColor = QStringLiteral("");
    SInt32 mMIDIChannel = kNoMIDIChannel;
    UInt16 mMIDIButton = kNoMIDIButton;
    QString mTriggerKey;
    quint16 mTriggerKeyCode = 0;
    bool mRegistersTriggers = true;
    mutable std::mutex mEditorSettingsMutex;
    QVariantMap mEditorSettings;
    CKSoundCell* mCellLayer = nullptr;
    std::unique_ptr<CKEditorFaderAnimation> mFader;
    std::optional<Error> mError;
    bool mErrorPresented = false;
    std::function<void()> mWaitingPress;
    bool mWaitingPressStopsOnLift = false;
    SInt64 mLastPlayID = 0;
    bool mSuppressPlayNotification = false;
    bool mSuppressStopNotification = false;
    bool mSuppressParentClipdeckCheck = false;
    QMetaObject::Connection mSelfObservation;
    std::shared_ptr<ZEPMIDIListener> mMIDIListener;
    std::shared_ptr<ZEPMIDIListener> mMIDILiftListener;
    std::shared_ptr<CKSysExListener> mSysExListener;
    std::shared_ptr<CKKeyEventListener> mKeyListener;
    std::shared_ptr<CKKeyEventListener> mLiftKeyListener;
    std::shared_ptr<CKAudioFileEditor> mEditor;
    bool mEditorIsLoaded = false;
};
