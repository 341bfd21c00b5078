// The board's cells and model: sounds coming and going, the next free cell, the board's name
// and uuid, and what it tells observers and the remote mirror.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKClipdeckSync.h"
#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include "platform/FoundationExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/ZEPAppKitConstants.h"

#include <QFile>

namespace {

const QString kImportingKey = QStringLiteral("importing");
// A key's position in this string is its cell index. With eight columns each run of eight keys is
// one grid row: "1" is cell 0, "q" is cell 8, "," is cell 31.
const QString kGridKeys = QStringLiteral("12345678qwertyuiasdfghjkzxcvbnm,");

// Null for an empty cell as well as for a sound of another kind, so the loops over mSounds need no
// separate null test. The raw pointer owns nothing: it is good only while the cell or the caller
// holds the sound.
CKSoundCachedFileSource* cachedSound(const std::shared_ptr<CKSoundSource>& sound)
{
    return dynamic_cast<CKSoundCachedFileSource*>(sound.get());
}

} // namespace

CKClipdeck::CKClipdeck() : mSounds(kDefaultRows * kDefaultColumns)
{
    mSaveTimer.setAction([this] { performSave(); });
    addObservers();
}

CKClipdeck::~CKClipdeck()
{
    removeObservers();
    // Set before the sounds are taken apart, so that a change they report on the way out cannot
    // write a half-dismantled board: saveToPath() refuses while saving is disabled.
    setSavingDisabled(true);
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (!sound)
            continue;
        stopObservingSound(sound.get());
        sound->removeTriggers();
        // A sound that still plays outlives its board in the playback controller.
        if (sound->parentClipdeck() == this)
            sound->setParentClipdeck(nullptr);
    }
}

void CKClipdeck::addObservers()
{
    // The flag keeps a second call from registering the terminate handler twice.
    if (mDidAddObservers)
        return;
    mDidAddObservers = true;
    NotificationCenter::defaultCenter().addObserver(this, NSApplicationWillTerminateNotification, nullptr,
                                                    [this](const Notification&) { saveIfNeeded(); });
}

void CKClipdeck::removeObservers()
{
    if (!mDidAddObservers)
        return;
    mDidAddObservers = false;
    // The handler holds a bare pointer to the board, so the registration must be gone before the
    // board is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Model ------------------------------------------------------------------------------------

void CKClipdeck::setName(const QString& name)
{
    // A refused name returns before anything changes: no observer, no remote and no save hears of
    // it.
    if (!CKMirroredValues::isTextThatTravels(name)) {
        qWarning("A board's name of %lld characters that remotes could not be sent was refused", qlonglong(name.size()));
        return;
    }
    if (changeValue(QStringLiteral("name"), mName, name)) {
        // uuid() may have to make the board's uuid at this point; setUuid() then finds no old one
        // and sends the remotes nothing about it.
        if (CKClipdeckSync* sync = CKClipdeckSync::current())
            sync->keyChangedInClipdeck(QStringLiteral("name"), mName, uuid());
    }
    setNeedsSave();
}

QString CKClipdeck::uuid()
{
    if (mUuid.isEmpty())
        setUuid(stringWithNewUUID());
    return mUuid;
}

void CKClipdeck::setUuid(const QString& uuid)
{
    if (!CKMirroredValues::isTextThatTravels(uuid)) {
        qWarning("A board's uuid that remotes could not be sent was refused");
        return;
    }
    // Copied before changeValue() overwrites the member: the mirror call below names the board by
    // its old uuid and carries the new one as the value.
    const QString old = mUuid;
    // A uuid made on first request is no change for the mirror.
    if (changeValue(QStringLiteral("uuid"), mUuid, uuid) && !uuid.isEmpty() && !old.isEmpty()) {
        if (CKClipdeckSync* sync = CKClipdeckSync::current())
            sync->keyChangedInClipdeck(QStringLiteral("uuid"), uuid, old);
    }
}

// Cells ------------------------------------------------------------------------------------

void CKClipdeck::addSound(const std::shared_ptr<CKSoundSource>& sound, std::size_t index, bool save)
{
    if (index < numberOfCells()) {
        // After removeAllSounds() the vector has no entries although the grid still counts its
        // cells. Adding at index 5 of a 4 x 8 board then restores 32 entries, 31 of them null.
        if (mSounds.size() <= index)
            mSounds.resize(numberOfCells());
        if (sound)
            sound->setParentClipdeck(this);
        // A reference of its own, so the outgoing sound lives on while its cell is overwritten.
        // Observation stops before it starts again below, so a sound added again to its own cell
        // is not observed twice.
        const std::shared_ptr<CKSoundSource> previous = mSounds[index];
        if (previous)
            stopObservingSound(previous.get());
        // The index is the sound's before it is in the cell: the remotes learn both from
        // the add, not from a change of a sound they do not have yet.
        if (sound)
            sound->setIndex(index);
        mSounds[index] = sound;
        if (sound) {
            observeSound(sound.get());
            sound->addObservers();
        }
        postCellNotification(SoundAddedNotification, index, sound);
        emit soundAdded(index, sound);
        if (CKClipdeckSync* sync = CKClipdeckSync::current(); sync && sound)
            sync->addSound(sound, index, uuid());
    }
    if (save)
        setNeedsSave();
}

std::shared_ptr<CKSoundCachedFileSource> CKClipdeck::createSoundFromPath(const QString& path, std::size_t index)
{
    // A null result leaves the cell as it was and asks for no save.
    std::shared_ptr<CKSoundCachedFileSource> sound = CKSoundCachedFileSource::initWithPath(path, this);
    if (!sound)
        return nullptr;
    addSound(sound, index, true);
    sound->editor();
    return sound;
}

void CKClipdeck::removeSoundAtIndex(std::size_t index, bool deleteFiles)
{
    // Both tests are needed: the vector keeps its length when the row or column count is lowered,
    // so a cell can still hold a sound outside the present grid.
    if (index >= numberOfCells() || !soundExistsAtIndex(index))
        return;
    // Held here: the cell may have been its last owner.
    const std::shared_ptr<CKSoundSource> sound = mSounds[index];
    stopObservingSound(sound.get());
    mSounds[index] = nullptr;
    sound->removeObservers();
    sound->removeTriggers();
    if (deleteFiles) {
        if (CKSoundCachedFileSource* cached = cachedSound(sound))
            cached->deleteFile();
    }
    setNeedsSave();
    // Sent after the cell is emptied and before the parent is cleared: a listener finds the cell
    // free, yet can still reach the board through the sound it is handed.
    postCellNotification(SoundRemovedNotification, index, sound);
    emit soundRemoved(index);
    sound->setParentClipdeck(nullptr);
    if (CKClipdeckSync* sync = CKClipdeckSync::current())
        sync->soundDeleted(index, uuid());
}

void CKClipdeck::removeAllSounds()
{
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (!sound)
            continue;
        stopObservingSound(sound.get());
        sound->removeObservers();
        sound->removeTriggers();
        sound->setTriggerKey(QString(), 0);
        sound->setParentClipdeck(nullptr);
    }
    mSounds.clear();
}

void CKClipdeck::swapCellAtIndex(std::size_t index, std::size_t otherIndex)
{
    // Checked against the vector, not the grid: after removeAllSounds() it has no entries, and
    // every swap is refused.
    if (index >= mSounds.size() || otherIndex >= mSounds.size())
        return;
    std::swap(mSounds[index], mSounds[otherIndex]);
    // The remotes hear the swap first, then each sound's new index: a mirror that moves both
    // sounds on the swap finds its indexes already right, one that follows only the indexes
    // gets them too. (The other order would have the first kind swap them back.)
    if (CKClipdeckSync* sync = CKClipdeckSync::current())
        sync->swapSoundIndex(index, otherIndex, uuid());
    if (mSounds[index])
        mSounds[index]->setIndex(index);
    if (mSounds[otherIndex])
        mSounds[otherIndex]->setIndex(otherIndex);
    setNeedsSave();
}

// Compares addresses, not uuids, and reads the cells rather than the index the sound holds itself.
std::size_t CKClipdeck::indexOfSound(const CKSoundSource* sound) const
{
    if (!sound)
        return kNotFound;
    for (std::size_t i = 0; i < mSounds.size(); ++i) {
        if (mSounds[i].get() == sound)
            return i;
    }
    return kNotFound;
}

std::size_t CKClipdeck::numberOfSounds() const
{
    return std::size_t(std::count_if(mSounds.begin(), mSounds.end(), [](const auto& sound) { return bool(sound); }));
}

// The size test comes first because the vector can be shorter than the grid; soundAtIndex() relies
// on it for any index, kNotFound included.
bool CKClipdeck::soundExistsAtIndex(std::size_t index) const { return index < mSounds.size() && mSounds[index]; }

std::shared_ptr<CKSoundSource> CKClipdeck::soundAtIndex(std::size_t index) const
{
    return soundExistsAtIndex(index) ? mSounds[index] : nullptr;
}

void CKClipdeck::playSoundAtIndex(std::size_t index)
{
    if (index < numberOfCells()) {
        if (const std::shared_ptr<CKSoundSource> sound = soundAtIndex(index))
            sound->play();
    }
}

std::shared_ptr<CKSoundSource> CKClipdeck::soundForKey(const QString& key) const
{
    const QString processed = CKKeyEventDispatch::processString(key);
    if (processed.isEmpty())
        return nullptr;
    // The position is used as a cell index whatever the number of columns. On a smaller board a
    // key past the last cell yields null through soundAtIndex().
    const qsizetype position = kGridKeys.indexOf(processed);
    return position < 0 ? nullptr : soundAtIndex(std::size_t(position));
}

std::size_t CKClipdeck::nextAvailableCellFromIndex(std::size_t index) const
{
    const std::size_t total = numberOfCells();
    if (total == 0)
        return kNotFound;
    const auto isEmpty = [this](std::size_t cell) { return !soundExistsAtIndex(cell); };
    // The search starts at the given cell itself. With 32 cells, index 30, and cells 30 and 31
    // taken, it tries 30, 31 and then 0.
    const std::size_t start = index < total ? index : 0;
    if (isEmpty(start))
        return start;
    std::size_t cell = start;
    for (std::size_t step = 0; step < total; ++step) {
        cell = cell + 1 < total ? cell + 1 : 0;
        // Back at the starting cell, every cell has been tried. An index outside the grid, say 40
        // of 32, never matches here, and the step count ends the loop instead.
        if (cell == index)
            return kNotFound;
        if (isEmpty(cell))
            return cell;
    }
    return kNotFound;
}

bool CKClipdeck::isImporting() const
{
    return std::any_of(mSounds.begin(), mSounds.end(), [](const std::shared_ptr<CKSoundSource>& sound) {
        const CKSoundCachedFileSource* cached = cachedSound(sound);
        return cached && cached->isImporting();
    });
}

void CKClipdeck::cancelAllImports()
{
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (CKSoundCachedFileSource* cached = cachedSound(sound))
            cached->cancelImport();
    }
}

bool CKClipdeck::updateUUIDs()
{
    bool named = true;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        // resetUUID() stands first so that it runs for every sound; the other way round, one
        // failure would short-circuit the rest and leave them with their old uuids.
        if (sound)
            named = sound->resetUUID() && named;
    }
    return named;
}

// Meant to follow updateUUIDs() once the outcome of the document's write is known, since the flag
// decides which set of names is deleted.
void CKClipdeck::finishUpdatingUUIDs(bool documentSaved) { dropReplacedFiles(takeReplacedFiles(), documentSaved); }

CKClipdeck::ReplacedFiles CKClipdeck::takeReplacedFiles()
{
    ReplacedFiles files;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (CKSoundCachedFileSource* cached = cachedSound(sound))
            files += cached->takeReplacedFiles();
    }
    return files;
}

void CKClipdeck::dropReplacedFiles(const ReplacedFiles& files, bool documentSaved)
{
    // Each pair is one file under two names. For a pair (a, b), a saved document removes a and
    // keeps b; a failed save removes b and keeps a. Only the list is used, no board state, which
    // lets this run on a worker.
    for (const auto& [older, newer] : files)
        QFile::remove(documentSaved ? older : newer);
}

// Observation ------------------------------------------------------------------------------

void CKClipdeck::observeSound(CKSoundSource* sound)
{
    // The callbacks capture a bare pointer, so they do not keep the sound alive. Each place that
    // takes a sound out of its cell calls stopObservingSound() for it.
    sound->observeKey(kImportingKey, this, [this, sound](const QVariant&, const QVariant&) {
        soundImportingChanged(sound);
    });
    // A sound whose load or conversion failed has ended its import as surely as one that
    // converted: the board waits for it no longer.
    sound->observeKey(QStringLiteral("error"), this, [this, sound](const QVariant&, const QVariant&) {
        if (sound->error())
            mIsPreImporting = false;
    });
}

// Cuts every connection from the sound to this board, not just the two made in observeSound(), so
// any other one made with the board as receiver goes too.
void CKClipdeck::stopObservingSound(CKSoundSource* sound) { QObject::disconnect(sound, nullptr, this, nullptr); }

void CKClipdeck::soundImportingChanged(CKSoundSource* sound)
{
    // The board's state is the sum of its sounds'. With two importing, the end of the first leaves
    // isImporting() true and emits nothing; the end of the second emits false.
    const bool wasImporting = mWasImporting;
    mWasImporting = isImporting();
    didChangeValueForKey(kImportingKey, wasImporting, mWasImporting);
    if (mWasImporting != wasImporting)
        emit importingChanged(mWasImporting);
    const auto* cached = dynamic_cast<const CKSoundCachedFileSource*>(sound);
    // Cleared only when this sound has begun to import. The same key also changes when an import
    // ends, and that may concern an earlier file while the importer is already waiting on its next
    // one.
    if (cached && cached->isImporting())
        mIsPreImporting = false;
}

void CKClipdeck::postCellNotification(const QString& name, std::size_t index, const std::shared_ptr<CKSoundSource>& sound)
{
    // The index is cast because QVariant has no constructor for every type std::size_t can be;
    // receivers read it back as qulonglong. The shared pointer travels along, so a removed sound
    // stays alive while listeners handle it.
    NotificationCenter::defaultCenter().post(
        name, this, {{QStringLiteral("index"), qulonglong(index)}, {QStringLiteral("sound"), QVariant::fromValue(sound)}});
}
