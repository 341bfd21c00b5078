/*
 * Holds a sound's model and play state, and turns changes to them into announcements. Setters
 * check a value, store it through the observable base and so raise valueChanged, which feeds two
 * paths: the remote mirror, connected at construction, and the sound's own reactions, active
 * between addObservers() and removeObservers(). Presses, stops and fades are forwarded to the
 * shared press handler. Play state then comes back through beginPlaying(), rollBackStart() and
 * didStop(), which keep the play count, the feed and the running fade in step.
 */
#include "clipdeck/CKSoundSource.h"

#include "clipdeck/CKClipdeckSync.h"
#include "clipdeck/CKEditorFaderAnimation.h"
#include "clipdeck/CKMirroredValues.h"
#include "midi/CKMIDIInformation.h"
#include "clipdeck/CKPressHandler.h"
#include "clipdeck/CKPlaybackHost.h"
#include "clipdeck/CKPlaybackSettings.h"
#include "clipdeck/CKSoundCell.h"
#include "clipdeck/CKSoundParent.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "platform/ValueRanges.h"
#include "platform/VariantValues.h"

#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

// Keys whose change the board saves.
bool isSavedKey(const QString& key)
{
    static const QStringList saved{"name", "loops", "backgroundColor", "restartOnPress", "liftBehavior"};
    return saved.contains(key);
}

} // namespace

CKSoundSource::CKSoundSource()
{
    connect(this, &ObservableObject::valueChanged, this, &CKSoundSource::announceToRemotes);
}

// The remote mirror hears every change of the properties it keeps.
void CKSoundSource::announceToRemotes(const QString& key, const QVariant& oldValue, const QVariant& newValue)
{
    static const QStringList mirroredKeys{
        QStringLiteral("name"),       QStringLiteral("loops"),          QStringLiteral("restartOnPress"),
        QStringLiteral("uuid"),       QStringLiteral("playbackVolume"), QStringLiteral("liftBehavior"),
        QStringLiteral("index"),      QStringLiteral("backgroundColor"), QStringLiteral("sticky"),
        QStringLiteral("isPlayable")};
    CKClipdeckSync* sync = CKClipdeckSync::current();
    if (!sync || !mirroredKeys.contains(key))
        return;
    // The mirror is addressed by the old uuid here. Going from "A1" to "B2" sends "B2" for the
    // sound "A1"; going from or to an empty uuid sends nothing.
    if (key == QLatin1String("uuid")) {
        // A uuid given to a new sound is no change for the mirror.
        if (!oldValue.toString().isEmpty() && !newValue.toString().isEmpty())
            sync->keyChangedInSound(key, newValue, oldValue.toString());
        return;
    }
    // The field is passed rather than uuid(), because reading uuid() would create one in the
    // middle of an announcement.
    sync->keyChangedInSound(key, newValue, mUuid);
}

CKSoundSource::~CKSoundSource()
{
    removeObservers();
    // No trigger may reach the sound from here on.
    removeMIDIListeners();
    removeKeyListeners();
    // The fade puts the start volume back into this sound: it goes while the sound is whole.
    mFader.reset();
    // The feed is held by shared pointer and can outlive the sound, so its pointers back to the
    // sound are cleared first.
    if (mEditor) {
        mEditor->setDelegate(nullptr);
        mEditor->setSoundSource(nullptr);
    }
}

// Model ------------------------------------------------------------------------------------

QString CKSoundSource::uuid()
{
    if (mUuid.isEmpty())
        setUuid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return mUuid;
}

bool CKSoundSource::restartOnPress() const
{
    // While the toggle is held the stored flag is inverted: a stored true reads as false, and a
    // stored false as true. The field itself is untouched, so releasing the toggle restores the
    // old answer.
    return CKPlaybackHost::current().isTogglingRestartOnPress() ? !mRestartOnPress : mRestartOnPress;
}

void CKSoundSource::setName(const QString& name)
{
    if (!CKMirroredValues::isTextThatTravels(name)) {
        qWarning("A sound's name of %lld characters that remotes could not be sent was refused", qlonglong(name.size()));
        return;
    }
    changeValue(QStringLiteral("name"), mName, name, &CKSoundSource::appearanceChanged);
}

void CKSoundSource::setLiftBehavior(qulonglong behavior)
{
    if (!CKMirroredValues::isLiftBehavior(behavior)) {
        qWarning("The lift behaviour %llu, which means nothing, was refused", behavior);
        return;
    }
    changeNumberedValue(QStringLiteral("liftBehavior"), mLiftBehavior, behavior);
}

void CKSoundSource::setBackgroundColor(const QString& color)
{
    if (!CKMirroredValues::isLabelColor(color)) {
        qWarning("A label colour that is not a colour's name was refused");
        return;
    }
    changeValue(QStringLiteral("backgroundColor"), mBackgroundColor, color, &CKSoundSource::appearanceChanged);
}

void CKSoundSource::setPlaybackVolume(float volume)
{
    // NaN passes std::clamp untouched and would be saved: refused like infinities.
    const std::optional<float> taken =
        clampedFinite(volume, CKPlaybackSettings::kMinimumLevel, CKPlaybackSettings::kMaximumLevel);
    // With no finite volume, both the stored value and the feed stay as they were.
    if (!taken)
        return;
    changeValue(QStringLiteral("playbackVolume"), mPlaybackVolume, *taken, &CKSoundSource::playbackVolumeChanged);
    // The feed gets the field, not the argument, so a request for 1.7 reaches it as 1.0. This runs
    // even when the stored volume did not change, which brings a differing feed back in line.
    if (mEditor)
        mEditor->setPlaybackVolume(mPlaybackVolume);
}

QVariantMap CKSoundSource::editorSettings() const
{
    // The lock covers the whole copy, so a caller on another thread gets one complete map and can
    // read it without holding the mutex.
    std::lock_guard lock(mEditorSettingsMutex);
    return mEditorSettings;
}

void CKSoundSource::setEditorSettings(const QVariantMap& settings)
{
    std::lock_guard lock(mEditorSettingsMutex);
    mEditorSettings = settings;
}

QVariantMap CKSoundSource::MIDIInformationForChannel(SInt32 channel, UInt16 button)
{
    // The channel goes through UInt32 first, so -1 is written as 4294967295 and not as a 64-bit
    // wraparound.
    return {{MIDIChannelKey, qulonglong(UInt32(channel))}, {MIDIButtonIDKey, qulonglong(button)}};
}

void CKSoundSource::MIDIInformationDictionary(const QVariantMap* dictionary, SInt32* channel, UInt16* button)
{
    if (dictionary)
        CKMIDIInformationDictionary(*dictionary, channel, button);
}

void CKSoundSource::setMIDIInformation(const QVariantMap& information)
{
    // Starting from the unbound values means a dictionary without a binding clears the one the
    // sound has.
    SInt32 channel = kNoMIDIChannel;
    UInt16 button = kNoMIDIButton;
    MIDIInformationDictionary(&information, &channel, &button);
    setMIDIChannel(channel, button);
}

void CKSoundSource::setFader(std::unique_ptr<CKEditorFaderAnimation> fader) { mFader = std::move(fader); }

namespace {

bool sameError(const Error& one, const Error& other)
{
    // Only these four fields decide whether an error counts as new; a difference in anything else
    // does not make it show again.
    return one.domain == other.domain && one.code == other.code &&
           one.localizedDescription == other.localizedDescription &&
           one.localizedFailureReason == other.localizedFailureReason;
}

} // namespace

void CKSoundSource::setError(const Error& error)
{
    const bool had = mError.has_value();
    // This comparison has to come before mError is overwritten, or every error would look like a
    // repeat.
    if (!had || !sameError(*mError, error))
        mErrorPresented = false;
    mError = error;
    didChangeValueForKey(QStringLiteral("error"), had, true, &CKSoundSource::errorChanged);
    setIsPlayable(false);
    // The waiting press is taken out without being called, so a failed load discards it. It only
    // decides whether the error shows now or at the next press.
    if (std::exchange(mWaitingPress, nullptr))
        presentErrorOnce();
}

bool CKSoundSource::presentErrorOnce()
{
    if (!mError)
        return false;
    // The flag is set before the host is called, so a second call made during the presentation
    // does not show the error again.
    if (!std::exchange(mErrorPresented, true))
        CKPlaybackHost::current().presentSoundError(*mError);
    return true;
}

void CKSoundSource::addObservers()
{
    // A live connection means the sound already observes itself; a second one would run each
    // reaction twice.
    if (mSelfObservation)
        return;
    mSelfObservation = connect(this, &ObservableObject::valueChanged, this,
                               [this](const QString& key, const QVariant&, const QVariant&) { modelKeyChanged(key); });
}

void CKSoundSource::removeObservers()
{
    if (mSelfObservation)
        disconnect(mSelfObservation);
    mSelfObservation = {};
}

void CKSoundSource::modelKeyChanged(const QString& key)
{
    // One of the three is enough: with no looping and no restart, a lift behaviour of kStopOnLift
    // still makes the sound sticky. setSticky() may re-enter this method with "sticky", which
    // matches no branch, so the recursion ends there.
    if (key == QLatin1String("loops") || key == QLatin1String("liftBehavior") || key == QLatin1String("restartOnPress"))
        setSticky(mLoops || restartOnPress() || mLiftBehavior != kKeepPlayingOnLift);
    if (key == QLatin1String("liftBehavior"))
        resetKeyListeners();
    if (isSavedKey(key) && mParentClipdeck)
        mParentClipdeck->setNeedsSave();
}

QString CKSoundSource::description()
{
    // Calling uuid() gives the sound a uuid if it had none, which is why this method is not const.
    return QStringLiteral("<CKSoundSource %1 \"%2\">\nuuid: %3\nlastPlayID: %4\n")
        .arg(quintptr(this), 0, 16)
        .arg(mName, uuid())
        .arg(mLastPlayID);
}

void CKSoundSource::deleteFromParentClipdeck()
{
    if (!mParentClipdeck)
        return;
    // The position is looked up at the moment of deletion, and a sound its board does not list is
    // left alone.
    const std::size_t index = mParentClipdeck->indexOfSound(this);
    if (index != CKSoundParent::kNotFound)
        mParentClipdeck->deleteSoundAtIndex(index);
}

// Playing ----------------------------------------------------------------------------------

bool CKSoundSource::isPaused() const { return CKPressHandler::shared().isPaused(this); }
void CKSoundSource::play() { CKPressHandler::shared().play(this); }
void CKSoundSource::play(double pressedAt) { CKPressHandler::shared().play(this, pressedAt); }
void CKSoundSource::handleMIDIPress(double receivedAt) { CKPressHandler::shared().handleMIDIPress(this, receivedAt); }
void CKSoundSource::handleMIDILift() { CKPressHandler::shared().handleMIDILift(this); }
void CKSoundSource::handleSysExAction(UInt32 triggerAction, UInt32 playbackMode, Float32 volume, double receivedAt)
{
    CKPressHandler::shared().handleSysExAction(this, triggerAction, playbackMode, volume, receivedAt);
}
void CKSoundSource::fadeOut() { CKPressHandler::shared().fadeOut(this); }
void CKSoundSource::stop() { CKPressHandler::shared().stop(this); }
void CKSoundSource::stopImmediately() { CKPressHandler::shared().stopImmediately(this); }

void CKSoundSource::beginPlaying()
{
    ++mPlayingCount;
    setIsPlaying(true);
}

void CKSoundSource::rollBackStart()
{
    // The count is lowered directly instead of through decrementPlayingCount(), so the cell is not
    // told of a stop for a start that was refused.
    if (mPlayingCount > 0)
        --mPlayingCount;
    setIsPlaying(false);
    if (mEditor) {
        mEditor->restartPlaybackAtBeginning(); // caching stops, the head is ready again
        giveBackRingOffMixer();
    }
}

void CKSoundSource::giveBackRingOffMixer()
{
    // Only once no mixer input plays the feed: a ring it still renders from stays lent.
    if (mEditor && mEditor->mixerInput() < 0)
        mEditor->giveBackRing();
}

void CKSoundSource::dropFader()
{
    if (!mFader)
        return;
    // The animation is halted before the volume is put back, so no later step of the fade can
    // overwrite the restored value.
    mFader->stopAnimation();
    mFader->resetVolume();
    mFader.reset();
}

void CKSoundSource::didStop()
{
    if (mEditor) {
        mEditor->restartPlaybackAtBeginning();
        mEditor->setCurrentlyCaching(false);
        giveBackRingOffMixer();
    }
    decrementPlayingCount();
    setIsPlaying(false);
    dropFader();
    if (mCellLayer)
        mCellLayer->updateOverlayLayer();
    // With overlapping plays only the last one to end releases the waiting press: a count going
    // from 2 to 1 leaves it waiting, and from 1 to 0 makes it.
    if (mPlayingCount == 0)
        makeWaitingPress();
}

void CKSoundSource::decrementPlayingCount()
{
    // The count is unsigned, so lowering it from 0 would wrap to a huge number and the sound would
    // never count as stopped.
    if (mPlayingCount == 0)
        return;
    // The decrement stands first in the condition, so the count drops even when the notification
    // is suppressed or there is no cell.
    if (--mPlayingCount == 0 && !mSuppressStopNotification && mCellLayer)
        mCellLayer->soundDidStop(nullptr);
}
