#include "app/tabs/CKBoardListController.h"

#include "remote/CKServerController.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKMasterChainConfiguration.h"
#include "clipdeck/CKSoundSource.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "effects/ZEPAUConfigurationController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>

namespace {

// Where a board's folder waits while the others renumber around it.
const QString kParkingFolderName = QStringLiteral("tmp.clipdeck");

QString parkingPath() { return CKClipdeck::clipdecksFolder() + QLatin1Char('/') + kParkingFolderName; }

QString boardPath(qsizetype index) { return CKClipdeck::pathForBundleAtIndex(std::size_t(index)); }

// What the preferences' store made of a write of theirs left unfinished (it settles it as it
// is made, before anything else runs), for the start's alert.
QList<CKLeftover> preferencesLeftovers(const AtomicFile::Settling& settling)
{
    const CKSavedFile preferences{CKBoardListController::tr("the preferences"), true,
                                  CKBoardListController::tr("the preferences are read from it")};
    const std::optional<CKLeftover> told = CKLeftovers::ofSettledSave(settling, preferences);
    return told ? QList<CKLeftover>{*told} : QList<CKLeftover>();
}

} // namespace

CKBoardListController::CKBoardListController(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks))
{
    // Any board: one being brought in counts before it joins the list.
    NotificationCenter::defaultCenter().addObserver(this, CKClipdeck::SoundAddedNotification, nullptr,
                                                    [this](const Notification&) { emit soundAddedToAnyClipdeck(); });
}

CKBoardListController::~CKBoardListController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Lookup -------------------------------------------------------------------------------------

std::size_t CKBoardListController::indexOfClipdeck(const CKClipdeck* clipdeck) const
{
    for (qsizetype index = 0; index < clipdecks_.size(); ++index) {
        if (clipdecks_[index].get() == clipdeck)
            return std::size_t(index);
    }
    return CKSoundParent::kNotFound;
}

std::shared_ptr<CKClipdeck> CKBoardListController::clipdeckAtIndex(std::size_t index) const
{
    return index < std::size_t(clipdecks_.size()) ? clipdecks_[qsizetype(index)] : nullptr;
}

std::shared_ptr<CKClipdeck> CKBoardListController::shownClipdeck() const
{
    return selectedClipdeckIndex_ >= 0 ? clipdeckAtIndex(std::size_t(selectedClipdeckIndex_)) : nullptr;
}

QStringList CKBoardListController::clipdeckNames() const
{
    QStringList names;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : clipdecks_)
        names.append(clipdeck->name());
    return names;
}

QString CKBoardListController::selectedClipdeckName() const
{
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    return shown ? shown->name() : QString();
}

bool CKBoardListController::clipdeckExistsWithName(const QString& name) const { return clipdeckNames().contains(name); }

QString CKBoardListController::nameForNewClipdeck(const QStringList& existingNames)
{
    const QString base = tr("My Clipdeck");
    if (!existingNames.contains(base))
        return base;
    for (int number = 1;; ++number) {
        const QString name = QStringLiteral("%1 %2").arg(base).arg(number);
        if (!existingNames.contains(name))
            return name;
    }
}

QString CKBoardListController::nameForNewClipdeck() const { return nameForNewClipdeck(clipdeckNames()); }

QString CKBoardListController::pathForNewClipdeck() const { return boardPath(clipdecks_.size()); }

bool CKBoardListController::canAddClipdeck() const
{
    return !clipdecksUnloadable_ && clipdecks_.size() < kMaximumClipdecks;
}

void CKBoardListController::beep() { QApplication::beep(); }

void CKBoardListController::presentError(const Error& error)
{
    if (hooks_.presentError)
        hooks_.presentError(error);
}

// Loading ------------------------------------------------------------------------------------

void CKBoardListController::loadClipdecks()
{
    QList<Error> failures;
    QList<std::shared_ptr<CKClipdeck>> loaded;
    // What earlier runs left unfinished: an import's staging copy or unfinished board, an
    // export's scratch folder and what it left beside its target, an unpacking's temporary
    // folders, the temporaries of saves (the preferences' settled as their store was made);
    // then, as the boards load, the files of sounds whose import or conversion was cut short.
    // All of it is told in one message, under a heading that names the work.
    QList<CKLeftover> leftovers =
        preferencesLeftovers(UserDefaults::standardUserDefaults().unfinishedWriteSettled()) +
        CKClipdeck::removeLeftoversOfEarlierRuns() +
        ZEPAUConfigurationController::removeLeftoversOfEarlierRuns(CKMasterChainConfiguration::presetsFolder()) +
        CKZipUnarchiver::removeFoldersLeftByEarlierRuns();
    const auto tellLeftovers = [this, &leftovers] {
        if (const Error told = CKLeftovers::alert(leftovers))
            presentError(told);
    };
    try {
        loaded = CKClipdeck::loadAllClipdecks(&failures, &leftovers);
    } catch (const CKUnableToLoadClipdecksException& exception) {
        tellLeftovers();
        // Nothing is made, saved or moved: the program ends after the alert.
        clipdecksUnloadable_ = true;
        if (hooks_.reportUnloadableClipdecks)
            hooks_.reportUnloadableClipdecks(exception.error());
        return;
    }
    tellLeftovers();
    // Every board skipped is named in one message, not one alert each.
    if (failures.size() == 1) {
        presentError(failures.first());
    } else if (failures.size() > 1) {
        QStringList reasons;
        for (const Error& failure : std::as_const(failures))
            reasons << failure.localizedFailureReason;
        presentError(Error(CKClipdeck::ErrorDomain, failures.first().code, tr("Some clipdecks could not be loaded."),
                           reasons.join(QLatin1Char('\n'))));
    }
    QStringList pastLimit;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : std::as_const(loaded)) {
        if (clipdecks_.size() >= kMaximumClipdecks) {
            // Left in its folder for a later start, but never written by this one.
            clipdeck->setSavingDisabled(true);
            pastLimit.append(clipdeck->name());
            continue;
        }
        insertClipdeck(clipdeck);
    }
    if (!pastLimit.isEmpty()) {
        presentError(Error(CKClipdeck::ErrorDomain, 3, tr("Some clipdecks were not opened."),
                           tr("Clipdeck shows at most %1 clipdecks. Not opened: %2.")
                               .arg(kMaximumClipdecks)
                               .arg(pastLimit.join(QStringLiteral(", ")))));
    }
    if (clipdecks_.isEmpty())
        addNewClipdeck();
}

void CKBoardListController::observeClipdeck(CKClipdeck* clipdeck)
{
    clipdeck->observeKey(QStringLiteral("importing"), this, [this, clipdeck](const QVariant&, const QVariant&) {
        emit clipdeckImportingChanged(clipdeck);
    });
    // Whoever renames it (a tab, the name sheet, a remote), the views follow the model.
    clipdeck->observeKey(QStringLiteral("name"), this,
                         [this, clipdeck](const QVariant&, const QVariant&) { emit clipdeckRenamed(clipdeck); });
}

// Selecting ----------------------------------------------------------------------------------

void CKBoardListController::selectClipdeckAtIndex(qsizetype index)
{
    const qsizetype count = numberOfClipdecks();
    if (index == -1)
        index = count - 1;
    else if (index == count)
        index = 0;
    if (hooks_.isEditingName && hooks_.isEditingName())
        return;
    if (index >= 0 && index < count) {
        showClipdeck(index);
        emit clipdeckSelected(index);
    }
    emit selectionSettled();
}

void CKBoardListController::showClipdeck(qsizetype index)
{
    CKClipdeck* shown = clipdecks_[index].get();
    CKClipdeck* left = announcedClipdeck_;
    selectedClipdeckIndex_ = index;
    UserDefaults::standardUserDefaults().setInteger(index, SelectedClipdeckIndexKey);
    if (shown != announcedClipdeck_) {
        announcedClipdeck_ = shown;
        emit shownClipdeckChanged(left, shown);
    }
    emit selectionChanged(index);
}

void CKBoardListController::nextClipdeck() { selectClipdeckAtIndex(selectedClipdeckIndex_ + 1); }

void CKBoardListController::previousClipdeck() { selectClipdeckAtIndex(selectedClipdeckIndex_ - 1); }

// Adding -------------------------------------------------------------------------------------

std::shared_ptr<CKClipdeck> CKBoardListController::addNewClipdeck(const QString& name)
{
    if (!canAddClipdeck())
        return nullptr;
    auto clipdeck = std::make_shared<CKClipdeck>();
    clipdeck->setName(name.isEmpty() ? nameForNewClipdeck() : name);
    insertClipdeck(clipdeck);
    clipdeck->setNeedsSave();
    return clipdeck;
}

void CKBoardListController::insertClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck)
{
    if (!clipdeck || clipdecks_.contains(clipdeck))
        return;
    clipdecks_.append(clipdeck);
    clipdeck->setBoardIndex(std::size_t(clipdecks_.size() - 1));
    CKServerController::sharedSyncController()->addClipdeck(clipdeck, std::size_t(clipdecks_.size() - 1));
    observeClipdeck(clipdeck.get());
    emit clipdeckInserted(clipdecks_.size() - 1);
}

// Folders ------------------------------------------------------------------------------------

bool CKBoardListController::renumberFolders(const QList<std::pair<QString, QString>>& moves, Error* error)
{
    QList<std::pair<QString, QString>> done;
    for (const auto& [from, to] : moves) {
        // A board not saved yet has no folder to move.
        if (!QFileInfo::exists(from))
            continue;
        if (!CKClipdeck::moveFromPath(from, to)) {
            for (auto step = done.crbegin(); step != done.crend(); ++step)
                CKClipdeck::moveFromPath(step->second, step->first);
            *error = Error(CKClipdeck::ErrorDomain, 4, tr("The clipdecks could not be rearranged."),
                           tr("The folder \"%1\" could not be renamed to \"%2\".")
                               .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName()));
            return false;
        }
        done.append({from, to});
    }
    return true;
}

void CKBoardListController::updateClipdeckIndexes()
{
    for (qsizetype index = 0; index < clipdecks_.size(); ++index)
        clipdecks_[index]->setBoardIndex(std::size_t(index));
}

// Deleting -----------------------------------------------------------------------------------

bool CKBoardListController::deleteClipdeckAtIndex(qsizetype index)
{
    const std::shared_ptr<CKClipdeck> clipdeck = clipdeckAtIndex(std::size_t(index));
    if (!clipdeck)
        return false;
    if (isBusy()) {
        // A delete asked for before the export began: the folders hold still until it ends.
        beep();
        return false;
    }
    if (hooks_.stopEditingName)
        hooks_.stopEditingName();
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    const qsizetype count = clipdecks_.size();

    // The folder waits aside while those behind it take the numbers one lower; then it takes
    // the number freed at the end and goes to the Trash from there.
    QList<std::pair<QString, QString>> moves{{boardPath(index), parkingPath()}};
    for (qsizetype j = index + 1; j < count; ++j)
        moves.append({boardPath(j), boardPath(j - 1)});
    moves.append({parkingPath(), boardPath(count - 1)});
    Error error;
    if (!renumberFolders(moves, &error)) {
        presentError(error);
        return false;
    }

    QObject::disconnect(clipdeck.get(), nullptr, this, nullptr);
    clipdeck->cancelAllImports();
    for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
        if (sound)
            sound->stop();
    }
    clipdeck->setBoardIndex(std::size_t(count - 1));
    clipdeck->deleteFile();
    clipdeck->removeAllSounds();

    emit clipdeckWillBeRemoved(clipdeck.get(), index);
    clipdecks_.removeAt(index);
    updateClipdeckIndexes();
    CKServerController::sharedSyncController()->clipdeckDeleted(std::size_t(index));
    if (clipdecks_.isEmpty())
        addNewClipdeck();

    // The board shown stays shown; when it was the one deleted, its neighbour shows.
    const std::size_t stillShown = indexOfClipdeck(shown.get());
    const qsizetype next = stillShown != CKSoundParent::kNotFound
                               ? qsizetype(stillShown)
                               : std::min(selectedClipdeckIndex_, clipdecks_.size() - 1);
    showClipdeck(next);
    emit selectionSettled();
    emit listChanged();
    return true;
}

// Reordering ---------------------------------------------------------------------------------

bool CKBoardListController::moveClipdeckAtIndex(qsizetype from, qsizetype to)
{
    const qsizetype count = clipdecks_.size();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return false;
    const auto refuse = [this] {
        beep();
        emit listChanged();
        return false;
    };
    if (isBusy())
        return refuse();
    // A board that imports writes into its folder: none of the folders that move may.
    for (qsizetype j = std::min(from, to); j <= std::max(from, to); ++j) {
        if (clipdecks_[j]->isImporting() || clipdecks_[j]->isPreImporting())
            return refuse();
    }
    QList<std::pair<QString, QString>> moves{{boardPath(from), parkingPath()}};
    if (from < to) {
        for (qsizetype j = from; j < to; ++j)
            moves.append({boardPath(j + 1), boardPath(j)});
    } else {
        for (qsizetype j = from; j > to; --j)
            moves.append({boardPath(j - 1), boardPath(j)});
    }
    moves.append({parkingPath(), boardPath(to)});
    Error error;
    if (!renumberFolders(moves, &error)) {
        presentError(error);
        emit listChanged();
        return false;
    }
    clipdecks_.move(from, to);
    updateClipdeckIndexes();
    selectClipdeckAtIndex(to);
    // The remotes know only swaps of two places: a board that moves past others reaches its
    // place by a swap with each neighbour in turn, as the boards between shift by one.
    const qsizetype step = from < to ? 1 : -1;
    for (qsizetype at = from; at != to; at += step)
        CKServerController::sharedSyncController()->swapClipdeckIndex(std::size_t(at), std::size_t(at + step));
    emit clipdeckMoved(from, to);
    return true;
}

// Remote votes -------------------------------------------------------------------------------

bool CKBoardListController::addModel(const std::shared_ptr<CKClipdeck>&, qsizetype) { return false; }

bool CKBoardListController::rearrange(qsizetype, qsizetype) { return false; }

bool CKBoardListController::deleteModel(qsizetype) { return false; }
