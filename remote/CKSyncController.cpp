#include "remote/CKSyncController.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackSettings.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/MainThread.h"
#include "platform/ObservableObject.h"
#include "platform/UserDefaults.h"
#include "remote/CKClipdeckParent.h"
#include "remote/CKCompleteState.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKRemoteTerminal.h"

#include <functional>

namespace P = CKRemoteProtocol;

namespace {

const QStringList kMasterKeys{QStringLiteral("masterVolume"), QStringLiteral("paused"), QStringLiteral("ducked")};
const QStringList kPreferenceKeys{QStringLiteral("duckingVolume"), QStringLiteral("duckingDuration")};

} // namespace

CKSyncController::CKSyncController() : theReasons(CKCloseReasons::localized())
{
    // The preferences a remote votes on hold to their ranges.
    CKPlaybackSettings::registerRanges();
    thePostingTimer.setAction([this] { performScheduledPostings(); });
    CKClipdeckSync::install(this);
}

CKSyncController::~CKSyncController()
{
    *theAlive = false;
    if (CKClipdeckSync::current() == this)
        CKClipdeckSync::install(nullptr);
    removeAllObservers();
}

// Sessions -----------------------------------------------------------------------------------

void CKSyncController::beginSession()
{
    theIsActive = true;
    thePostingTimer.start(kPostingInterval, true);
}

void CKSyncController::endSession()
{
    theIsActive = false;
    thePostingTimer.stop();
}

void CKSyncController::addAllObservers()
{
    removeAllObservers();
    if (ObservableObject* controls = getMasterControls()) {
        for (const QString& key : kMasterKeys) {
            theObservers << controls->observeKey(key, this, [this, key](const QVariant&, const QVariant& newValue) {
                keyChanged(key, newValue, P::ControllerChange, QString());
            });
        }
    }
    if (UserDefaults* preferences = getPreferences()) {
        theObservers << connect(preferences, &UserDefaults::valueChanged, this, [this, preferences](const QString& key) {
            if (kPreferenceKeys.contains(key))
                keyChanged(key, preferences->objectForKey(key), P::PreferencesChange, QString());
        });
    }
}

void CKSyncController::removeAllObservers()
{
    for (const QMetaObject::Connection& connection : std::as_const(theObservers))
        disconnect(connection);
    theObservers.clear();
}

// Announcements ------------------------------------------------------------------------------

void CKSyncController::keyChanged(const QString& key, const QVariant& value, const QString& target, const QString& uuid)
{
    if (announcing())
        postDictionary(P::modifyChange(target, key, value, uuid));
}

void CKSyncController::addClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck, std::size_t withIndex)
{
    if (announcing() && clipdeck)
        postDictionary(P::addChange(P::ClipdeckChange, dictionaryOfClipdeck(*clipdeck), withIndex));
}

void CKSyncController::clipdeckDeleted(std::size_t index)
{
    if (announcing())
        postDictionary(P::deleteChange(P::ClipdeckChange, index));
}

void CKSyncController::swapClipdeckIndex(std::size_t index, std::size_t withIndex)
{
    if (announcing())
        postDictionary(P::rearrangeChange(P::ClipdeckChange, index, withIndex));
}

void CKSyncController::keyChangedInClipdeck(const QString& key, const QVariant& value, const QString& clipdeckUUID)
{
    keyChangedInMirroredObject(P::ClipdeckChange, key, value, clipdeckUUID);
}

void CKSyncController::keyChangedInSound(const QString& key, const QVariant& value, const QString& soundUUID)
{
    keyChangedInMirroredObject(P::SoundChange, key, value, soundUUID);
}

void CKSyncController::keyChangedInMirroredObject(const QString& target, const QString& key, const QVariant& value,
                                                  const QString& uuid)
{
    if (!announcing())
        return;
    // A board or sound the mirror does not hold yet (one being made, named and filled before
    // it is added) is announced whole by its add; a change before it would name nothing the
    // remotes know. A new uuid is found by itself: the object no longer answers to the old.
    const QString current = key == QLatin1String("uuid") ? value.toString() : uuid;
    if (!current.isEmpty() && findTarget(target, current))
        keyChanged(key, value, target, uuid);
}

// The cells of a board the remotes do not have yet reach them with the board's add.
void CKSyncController::addSound(const std::shared_ptr<CKSoundSource>& sound, std::size_t index, const QString& clipdeckUUID)
{
    if (announcing() && sound && findClipdeck(clipdeckUUID))
        postDictionary(P::addChange(P::SoundChange, dictionaryOfSound(*sound), index, clipdeckUUID));
}

void CKSyncController::soundDeleted(std::size_t index, const QString& clipdeckUUID)
{
    if (announcing() && findClipdeck(clipdeckUUID))
        postDictionary(P::deleteChange(P::SoundChange, index, clipdeckUUID));
}

void CKSyncController::swapSoundIndex(std::size_t index, std::size_t otherIndex, const QString& clipdeckUUID)
{
    if (announcing() && findClipdeck(clipdeckUUID))
        postDictionary(P::rearrangeChange(P::SoundChange, index, otherIndex, clipdeckUUID));
}

// Posting ------------------------------------------------------------------------------------

void CKSyncController::postDictionary(const QVariantMap& message)
{
    thePostQueue.post(message);
    if (!theIsActive)
        performScheduledPostings();
}

void CKSyncController::performScheduledPostings()
{
    thePostQueue.clear();
}

// State --------------------------------------------------------------------------------------

QVariantMap CKSyncController::dictionaryOfSound(const CKSoundSource& sound)
{
    return CKCompleteState::soundDictionary([&sound](const QString& key) { return sound.valueForKey(key); });
}

QVariantMap CKSyncController::dictionaryOfClipdeck(CKClipdeck& clipdeck)
{
    QVariantList sounds;
    for (const std::shared_ptr<CKSoundSource>& sound : clipdeck.sounds()) {
        if (sound)
            sounds << dictionaryOfSound(*sound);
    }
    return CKCompleteState::clipdeckDictionary(clipdeck.name(), clipdeck.uuid(), sounds);
}

QVariantMap CKSyncController::completeState() const
{
    CKCompleteState::MasterValues master;
    if (const ObservableObject* controls = getMasterControls()) {
        master.masterVolume = controls->valueForKey(kMasterKeys[0]);
        master.paused = controls->valueForKey(kMasterKeys[1]);
        master.ducked = controls->valueForKey(kMasterKeys[2]);
    }
    CKCompleteState::PreferenceValues preferences;
    if (const UserDefaults* defaults = getPreferences()) {
        preferences.duckingVolume = defaults->objectForKey(kPreferenceKeys[0]);
        preferences.duckingDuration = defaults->objectForKey(kPreferenceKeys[1]);
    }
    QVariantList clipdecks;
    if (const CKClipdeckParent* parent = getClipdeckParent()) {
        for (const std::shared_ptr<CKClipdeck>& clipdeck : parent->clipdecks()) {
            if (clipdeck)
                clipdecks << dictionaryOfClipdeck(*clipdeck);
        }
    }
    return CKCompleteState::make(master, preferences, clipdecks);
}

QByteArray CKSyncController::performChecksumOfState() const
{
    return CKCompleteState::checksumOfState(completeState());
}

std::shared_ptr<CKClipdeck> CKSyncController::findClipdeck(const QString& uuid) const
{
    if (const CKClipdeckParent* parent = getClipdeckParent()) {
        for (const std::shared_ptr<CKClipdeck>& clipdeck : parent->clipdecks()) {
            if (clipdeck && clipdeck->uuid() == uuid)
                return clipdeck;
        }
    }
    return nullptr;
}

ObservableObject* CKSyncController::findTarget(const QString& target, const QString& uuid) const
{
    if (target == P::ClipdeckChange)
        return findClipdeck(uuid).get();
    if (target != P::SoundChange)
        return nullptr;
    if (const CKClipdeckParent* parent = getClipdeckParent()) {
        for (const std::shared_ptr<CKClipdeck>& clipdeck : parent->clipdecks()) {
            if (!clipdeck)
                continue;
            for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
                if (sound && sound->uuid() == uuid)
                    return sound.get();
            }
        }
    }
    return nullptr;
}

// Receiving ----------------------------------------------------------------------------------

std::optional<QVariantMap> CKSyncController::applyIncrementalChange(const QVariantMap& change)
{
    // Boards and the list of boards take no structure from a remote: additions, moves and
    // deletions are refused, as is every change that is not a well-formed modify.
    if (change.value(P::ChangeTypeKey) != P::IncChangeModify)
        return std::nullopt;
    const std::optional<QVariant> value = P::acceptableModifyValue(change);
    if (!value)
        return std::nullopt;
    const QString target = change.value(P::ChangeTargetKey).toString();
    const QString key = change.value(P::IncChangeModifyKeyKey).toString();

    // Where the value goes, how to read it back, and how to set it.
    std::function<QVariant()> held;
    std::function<void(const QVariant&)> set;
    // The target's other mirrored properties.
    std::function<QVariantMap()> others;
    if (target == P::PreferencesChange) {
        if (UserDefaults* preferences = getPreferences()) {
            held = [preferences, key] { return preferences->objectForKey(key); };
            set = [preferences, key](const QVariant& v) { preferences->setObject(v, key); };
        }
    } else {
        ObservableObject* object = nullptr;
        if (target == P::ControllerChange) {
            object = getMasterControls();
        } else {
            const QVariant uuid = change.value(P::IncChangeUUIDKey);
            if (uuid.typeId() != QMetaType::QString)
                return std::nullopt;
            object = findTarget(target, uuid.toString());
        }
        if (object) {
            held = [object, key] { return object->valueForKey(key); };
            set = [object, key](const QVariant& v) { object->setValueForKey(key, v); };
            others = [object, target, key] {
                QVariantMap values;
                for (const QString& other : P::mirroredKeys(target)) {
                    if (other != key && other != QLatin1String("sounds"))
                        values.insert(other, object->valueForKey(other));
                }
                return values;
            };
        }
    }
    // No such board or sound (never was, has gone, or the uuid is the other kind's): nothing
    // to change, and nothing to tell the others; the voter hears the refusal.
    if (!held)
        return std::nullopt;

    const QVariant before = held();
    const QVariantMap othersBefore = others ? others() : QVariantMap();
    if (before != *value)
        set(*value);
    const QVariantMap applied = P::appliedModify(change, held());
    // The backstop behind the model's own checks: a change whose commit cannot be framed
    // would reach no remote, and the state holding it might cut every later complete state.
    if (!CKRemoteTerminal::completeMessageFromDictionary(P::commitFromVote(applied))) {
        if (held() != before)
            set(before);
        return std::nullopt;
    }
    // What the change made the model change besides (a sound's "sticky" follows its "loops"):
    // announced here, since nothing is announced while a remote's change is handled.
    const QVariantMap othersAfter = others ? others() : QVariantMap();
    for (auto it = othersAfter.cbegin(); it != othersAfter.cend(); ++it) {
        if (othersBefore.value(it.key()) != it.value())
            postDictionary(P::modifyChange(target, it.key(), it.value(), change.value(P::IncChangeUUIDKey).toString()));
    }
    return applied;
}

void CKSyncController::dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString&,
                                          CKConnectionID fromConnection)
{
    if (!dictionary)
        return;
    for (const QVariantMap& message : P::unpackedMessages(*dictionary))
        queueForHandling(message, fromConnection);
}

void CKSyncController::queueForHandling(const QVariantMap& message, CKConnectionID connection)
{
    mainthread::post([this, alive = theAlive, message, connection] {
        if (*alive)
            handleDictionary(message, connection);
    });
}
