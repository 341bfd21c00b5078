// The list of boards, which one shows, their folders, and the tab bar's questions.
#include "app/AppController.h"

#include "app/CKAlert.h"
#include "app/CKButton.h"
#include "app/CKClipdeckWindow.h"
#include "app/CKEditorPreloader.h"
#include "app/CKSegmentedControl.h"
#include "remote/CKServerController.h"
#include "app/CKSheetPresenter.h"
#include "app/CKTabBarView.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace {

// Where a board's folder waits while the others renumber around it.
const QString kParkingFolderName = QStringLiteral("tmp.clipdeck");

// Only one board can wait here at a time. Deleting and reordering each park a single board and
// empty the place again with their last move.
QString parkingPath() { return CKClipdeck::clipdecksFolder() + QLatin1Char('/') + kParkingFolderName; }

QString boardPath(qsizetype index) { return CKClipdeck::pathForBundleAtIndex(std::size_t(index)); }

} // namespace

// Lookup -------------------------------------------------------------------------------------

std::size_t AppController::indexOfClipdeck(const CKClipdeck* clipdeck) const
{
    // Boards are compared by address, so two boards with the same name stay distinct.
    // insertClipdeck keeps null out of the list, so a null or unlisted board gives kNotFound,
    // which callers must test before using the result as an index.
    for (qsizetype index = 0; index < clipdecks_.size(); ++index) {
        if (clipdecks_[index].get() == clipdeck)
            return std::size_t(index);
    }
    return CKSoundParent::kNotFound;
}

// Callers cast signed indexes straight to std::size_t. An index of -1 becomes the largest value,
// fails the bounds test and gives nullptr, so this one comparison covers both ends.
std::shared_ptr<CKClipdeck> AppController::clipdeckAtIndex(std::size_t index) const
{
    return index < std::size_t(clipdecks_.size()) ? clipdecks_[qsizetype(index)] : nullptr;
}

std::shared_ptr<CKClipdeck> AppController::shownClipdeck() const
{
    // A negative selection means that no board is shown.
    return selectedClipdeckIndex_ >= 0 ? clipdeckAtIndex(std::size_t(selectedClipdeckIndex_)) : nullptr;
}

// The pointer stays good after the temporary is gone because clipdecks_ also holds the board. It
// must not be kept past the board's removal from the list.
const CKSoundParent* AppController::selectedClipdeck() const { return shownClipdeck().get(); }

QStringList AppController::clipdeckNames() const
{
    QStringList names;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : clipdecks_)
        names.append(clipdeck->name());
    return names;
}

QString AppController::selectedClipdeckName() const
{
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    return shown ? shown->name() : QString();
}

bool AppController::clipdeckExistsWithName(const QString& name) const { return clipdeckNames().contains(name); }

// The bare name is tried first, then numbers from 1 up, and the lowest free one wins. With "My
// Clipdeck" and "My Clipdeck 2" taken, the result is "My Clipdeck 1". Names are compared exactly,
// case included.
QString AppController::nameForNewClipdeck(const QStringList& existingNames)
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

QString AppController::nameForNewClipdeck() const { return nameForNewClipdeck(clipdeckNames()); }

// Boards fill the positions 0 to size - 1, so the next folder number is the size: with three
// boards it is 3.
QString AppController::pathForNewClipdeck() const { return boardPath(clipdecks_.size()); }

void AppController::beep() { QApplication::beep(); }

// Loading ------------------------------------------------------------------------------------

void AppController::loadClipdecks()
{
    QList<Error> failures;
    QList<std::shared_ptr<CKClipdeck>> loaded;
    // What a run killed mid-way left: an import's staging copy, an export's scratch folder,
    // an unpacking's temporary folder.
    CKClipdeck::removeLeftoversOfEarlierRuns();
    CKZipUnarchiver::removeFoldersLeftByEarlierRuns();
    try {
        // Boards that could not be read are listed in failures while the others still come back.
        // The exception means there is no list at all.
        loaded = CKClipdeck::loadAllClipdecks(&failures);
    } catch (const CKUnableToLoadClipdecksException& exception) {
        // Nothing is made, saved or moved: the program ends after the alert.
        clipdecksUnloadable_ = true;
        reportUnloadableClipdecks(exception.error());
        // Leaving here also skips the fallback board at the end. With clipdecksUnloadable_ set,
        // addNewClipdeck, the New command and the naming of a new board all refuse.
        return;
    }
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
        // insertClipdeck does not check the limit, so its callers have to: here, in addNewClipdeck
        // and in the name panel's callback.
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
    // A load that got this far with nothing to show still gives the user one new board.
    if (clipdecks_.isEmpty())
        addNewClipdeck();
}

void AppController::observeClipdeck(CKClipdeck* clipdeck)
{
    // Whether a board may be deleted, and whether its tab offers a close button, depends on
    // isImporting, so the bar and the commands are both refreshed when an import starts or ends.
    clipdeck->observeKey(QStringLiteral("importing"), this, [this](const QVariant&, const QVariant&) {
        if (mainWindow_)
            mainWindow_->tabBar()->updateLayerFrames();
        validateMenuItems();
    });
}

// Selecting ----------------------------------------------------------------------------------

void AppController::postShowNotification(const QString& name, CKClipdeck* clipdeck)
{
    // The board is null when none has been announced yet.
    if (clipdeck)
        NotificationCenter::defaultCenter().post(name, clipdeck);
}

// Steps past either end wrap around: with three boards, 3 becomes 0 and -1 becomes 2. Other
// indexes out of range leave the selection alone, though preloading still restarts. While a tab's
// name is being edited the call changes nothing.
void AppController::selectClipdeckAtIndex(qsizetype index)
{
    const qsizetype count = numberOfClipdecks();
    if (index == -1)
        index = count - 1;
    else if (index == count)
        index = 0;
    if (isEditingName())
        return;
    if (index >= 0 && index < count) {
        showClipdeck(index);
        // showClipdeck has set selectedClipdeckIndex_ by now. If the bar reports this change back,
        // tabBarSelectionDidChange finds equal indexes and does not start a second selection.
        mainWindow_->tabBar()->selectTabAtIndexNoOverride(index);
    }
    preloader_->restartForShownClipdeck();
}

// The index must be valid, as it is not checked here. announcedClipdeck_ remembers the board and
// not its position, so a board that only changed place is not announced again. If the board at 2
// is shown and board 0 is deleted, this runs with 1, stores 1 and posts nothing.
void AppController::showClipdeck(qsizetype index)
{
    CKClipdeck* shown = clipdecks_[index].get();
    // Hiding is posted before the index changes and showing after it, so an observer of the second
    // that asks for the shown board gets the new one.
    if (shown != announcedClipdeck_)
        postShowNotification(ClipdeckDidHideNotification, announcedClipdeck_);
    selectedClipdeckIndex_ = index;
    UserDefaults::standardUserDefaults().setInteger(index, SelectedClipdeckIndexKey);
    if (shown != announcedClipdeck_) {
        announcedClipdeck_ = shown;
        postShowNotification(ClipdeckDidShowNotification, shown);
    }
    updateClipdeckButtons();
}

void AppController::nextClipdeck() { selectClipdeckAtIndex(selectedClipdeckIndex_ + 1); }

void AppController::previousClipdeck() { selectClipdeckAtIndex(selectedClipdeckIndex_ - 1); }

void AppController::updateClipdeckButtons()
{
    // The edit ends first, so that the name given to the window below is read after it.
    stopEditingName();
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    if (shown && playbackController_) {
        // Shown sounds are the last the cache lets go of.
        for (const std::shared_ptr<CKSoundSource>& sound : shown->sounds()) {
            // Only loaded sounds are stamped. The ID stays with them after another board is shown,
            // and flushCache, which unloads the lowest IDs first, then reaches them late.
            if (sound && sound->isEditorLoaded())
                sound->setLastPlayID(playbackController_->nextPlayID());
        }
    }
    if (mainWindow_)
        mainWindow_->setClipdeckName(selectedClipdeckName());
    validateMenuItems();
}

// One rule serves the menus, the segments and the tab bar's new button, so they agree. Creating
// and deleting test again for themselves, since the state can change between enabling an item and
// acting on it.
bool AppController::validateUserInterfaceItem(ClipdeckCommand command) const
{
    // While an export or an unpacking runs, nothing here may change the list of boards.
    if (isBusyWithArchives())
        return false;
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    switch (command) {
    case ClipdeckCommand::New:
        return !clipdecksUnloadable_ && clipdecks_.size() < kMaximumClipdecks;
    case ClipdeckCommand::Rename:
    case ClipdeckCommand::Choose:
        return shown != nullptr;
    case ClipdeckCommand::Delete:
        return shown && !shown->isImporting() && !shown->isPreImporting();
    case ClipdeckCommand::Next:
        // Next and Previous stop at the ends, although selectClipdeckAtIndex would wrap. With
        // three boards, Next is on at 0 and 1 and off at 2.
        return selectedClipdeckIndex_ < numberOfClipdecks() - 1;
    case ClipdeckCommand::Previous:
        return selectedClipdeckIndex_ > 0;
    }
    return false;
}

void AppController::validateMenuItems()
{
    if (!mainWindow_)
        return;
    using Command = ClipdeckCommand;
    // Menu item and segment get the same answer from one row. A further command needs a row here
    // and a case in validateUserInterfaceItem.
    const struct {
        Command command;
        QAction* menuItem;
        CKSegmentedControl* control;
        int tag;
    } items[] = {
        {Command::New, mainWindow_->newClipdeckAction(), mainWindow_->clipdeckControl(), CKClipdeckWindow::kNewClipdeckTag},
        {Command::Rename, mainWindow_->renameClipdeckAction(), mainWindow_->clipdeckControl(),
         CKClipdeckWindow::kRenameClipdeckTag},
        {Command::Delete, mainWindow_->deleteClipdeckAction(), mainWindow_->clipdeckControl(),
         CKClipdeckWindow::kDeleteClipdeckTag},
        {Command::Next, mainWindow_->nextClipdeckAction(), mainWindow_->navigationControl(),
         CKClipdeckWindow::kNextClipdeckTag},
        {Command::Previous, mainWindow_->previousClipdeckAction(), mainWindow_->navigationControl(),
         CKClipdeckWindow::kPreviousClipdeckTag},
    };
    for (const auto& item : items) {
        const bool enabled = validateUserInterfaceItem(item.command);
        item.menuItem->setEnabled(enabled);
        item.control->setSegmentEnabled(item.tag, enabled);
    }
    mainWindow_->clipdeckMenuButton()->setEnabled(validateUserInterfaceItem(Command::Choose));
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    const bool free = !isBusyWithArchives();
    // Importing a clipdeck follows the rule for New, limit included. Exporting, and importing
    // sounds, need a shown board instead.
    mainWindow_->importClipdeckAction()->setEnabled(validateUserInterfaceItem(Command::New));
    mainWindow_->exportClipdeckAction()->setEnabled(free && shown != nullptr);
    mainWindow_->importSoundsAction()->setEnabled(free && shown != nullptr);
    mainWindow_->tabBar()->updateNewButton();
}

void AppController::resetTabBar()
{
    if (!mainWindow_)
        return;
    // The selection to restore comes from the defaults, where showClipdeck stores it, and not from
    // the bar, whose reports are ignored while its tabs are rebuilt.
    const qint64 stored = UserDefaults::standardUserDefaults().integerForKey(SelectedClipdeckIndexKey);
    CKTabBarView* tabBar = mainWindow_->tabBar();
    {
        // The bar's own selection while its tabs come and go is not the user's.
        const QScopedValueRollback<bool> resetting(isResettingTabBar_, true);
        tabBar->removeAllTabs();
        for (const std::shared_ptr<CKClipdeck>& clipdeck : std::as_const(clipdecks_))
            tabBar->addTabWithName(clipdeck->name());
        tabBar->updateLayerFrames();
        tabBar->updateNewButton();
    }
    // The guard is lifted before this selection. A stored index the list does not cover falls back
    // to the first board: 4 with three boards gives 0.
    selectClipdeckAtIndex(stored >= 0 && stored < clipdecks_.size() ? stored : 0);
}

// Adding -------------------------------------------------------------------------------------

std::shared_ptr<CKClipdeck> AppController::addNewClipdeck()
{
    if (clipdecksUnloadable_ || clipdecks_.size() >= kMaximumClipdecks)
        return nullptr;
    auto clipdeck = std::make_shared<CKClipdeck>();
    // The name is picked before the board joins the list, so its own name does not count as taken.
    // Saving is asked for only after insertClipdeck has given the board its index.
    clipdeck->setName(nameForNewClipdeck());
    insertClipdeck(clipdeck);
    clipdeck->setNeedsSave();
    return clipdeck;
}

void AppController::createNewClipdeck()
{
    stopEditingName();
    // Selecting is left to this caller because loadClipdecks and deleteClipdeckAtIndex also use
    // addNewClipdeck and do not want the selection changed there.
    if (!isBusyWithArchives() && addNewClipdeck())
        selectClipdeckAtIndex(clipdecks_.size() - 1);
}

// Loaded, new and freshly named boards all join the end of the list here. The list position, the
// board's own index and the one given to the server controller are the same number and must stay
// so. A null or already listed board is ignored. Nothing is selected or marked for saving.
void AppController::insertClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck)
{
    if (!clipdeck || clipdecks_.contains(clipdeck))
        return;
    clipdecks_.append(clipdeck);
    clipdeck->setBoardIndex(std::size_t(clipdecks_.size() - 1));
    CKServerController::sharedSyncController()->addClipdeck(clipdeck, std::size_t(clipdecks_.size() - 1));
    observeClipdeck(clipdeck.get());
    // Boards may be inserted before there is a window. resetTabBar later builds the tabs from the
    // whole list.
    if (mainWindow_) {
        mainWindow_->tabBar()->addTabWithName(clipdeck->name());
        mainWindow_->tabBar()->updateNewButton();
    }
    validateMenuItems();
}

// Folders ------------------------------------------------------------------------------------

bool AppController::renumberFolders(const QList<std::pair<QString, QString>>& moves, Error* error)
{
    // Moves run in the order given, and each needs its target free, so callers put the move that
    // frees a place before the one that fills it. Only moves really made are recorded, which keeps
    // skipped boards out of the undoing.
    QList<std::pair<QString, QString>> done;
    for (const auto& [from, to] : moves) {
        // A board not saved yet has no folder to move.
        if (!QFileInfo::exists(from))
            continue;
        if (!CKClipdeck::moveFromPath(from, to)) {
            // Undoing runs backwards for the same reason. After 1 to parking and 2 to 1, the
            // folder at 1 must return to 2 before the parked one can return to 1.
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

void AppController::updateClipdeckIndexes()
{
    // Run this after every change of order in clipdecks_, once the folders have moved, so that
    // each board's index matches its folder's number.
    for (qsizetype index = 0; index < clipdecks_.size(); ++index)
        clipdecks_[index]->setBoardIndex(std::size_t(index));
}

// Deleting -----------------------------------------------------------------------------------

void AppController::deleteCurrentClipdeck() { confirmDeleteClipdeckAtIndex(selectedClipdeckIndex_); }

// With nothing selected the index is -1, clipdeckAtIndex gives nullptr and the call ends. A board
// without sounds is deleted without asking.
void AppController::confirmDeleteClipdeckAtIndex(qsizetype index)
{
    const std::shared_ptr<CKClipdeck> clipdeck = clipdeckAtIndex(std::size_t(index));
    if (!clipdeck || clipdeck->isImporting() || clipdeck->isPreImporting() || isBusyWithArchives())
        return;
    if (clipdeck->numberOfSounds() == 0) {
        deleteClipdeckAtIndex(index);
        return;
    }
    // The board travels with the sheet: the list may change while it is up.
    std::weak_ptr<CKClipdeck> asked = clipdeck;
    QPointer<AppController> self(this);
    CKSheetPresenter::shared().beginSheet(deleteConfirmationAlert(clipdeck->name()), mainWindow_,
                                          [self, asked](int returnCode) {
                                              const std::shared_ptr<CKClipdeck> board = asked.lock();
                                              if (!self || !board || returnCode != CKAlert::AlternateReturn)
                                                  return;
                                              // The position is looked up again: if a board in
                                              // front of it has gone, the board asked about at 2
                                              // now sits at 1.
                                              const std::size_t at = self->indexOfClipdeck(board.get());
                                              if (at != CKSoundParent::kNotFound)
                                                  self->deleteClipdeckAtIndex(qsizetype(at));
                                          });
}

bool AppController::deleteClipdeckAtIndex(qsizetype index)
{
    // This reference keeps the board alive after it leaves the list, as showClipdeck may still
    // post its hide notification.
    const std::shared_ptr<CKClipdeck> clipdeck = clipdeckAtIndex(std::size_t(index));
    if (!clipdeck)
        return false;
    if (isBusyWithArchives()) {
        // A delete asked for before the export began: the folders hold still until it ends.
        beep();
        return false;
    }
    stopEditingName();
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    const qsizetype count = clipdecks_.size();

    // The folder waits aside while those behind it take the numbers one lower; then it takes
    // the number freed at the end and goes to the Trash from there.
    QList<std::pair<QString, QString>> moves{{boardPath(index), parkingPath()}};
    // Deleting 1 of four boards moves 1 to parking, 2 to 1, 3 to 2 and parking to 3. Counting
    // upwards, each folder enters the number just vacated.
    for (qsizetype j = index + 1; j < count; ++j)
        moves.append({boardPath(j), boardPath(j - 1)});
    moves.append({parkingPath(), boardPath(count - 1)});
    Error error;
    // The folders go first because this step can fail and undo itself. Until it succeeds, the
    // list, the tabs and the sounds are untouched.
    if (!renumberFolders(moves, &error)) {
        presentError(error);
        return false;
    }

    preloader_->dropQueuedEditorsOf(clipdeck.get());
    // The connections are cut before the teardown, so signals sent while imports are cancelled and
    // sounds removed do not reach this controller.
    QObject::disconnect(clipdeck.get(), nullptr, this, nullptr);
    clipdeck->cancelAllImports();
    for (const std::shared_ptr<CKSoundSource>& sound : clipdeck->sounds()) {
        if (sound)
            sound->stop();
    }
    // The folder now carries the last number, and the board has to follow before deleteFile, so
    // that the deletion does not hit the neighbour that took over the old number.
    clipdeck->setBoardIndex(std::size_t(count - 1));
    clipdeck->deleteFile();
    clipdeck->removeAllSounds();

    if (mainWindow_)
        mainWindow_->tabBar()->removeTabAtIndex(index);
    clipdecks_.removeAt(index);
    updateClipdeckIndexes();
    CKServerController::sharedSyncController()->clipdeckDeleted(std::size_t(index));
    // The replacement is added before the next index is worked out, so size() - 1 below is at
    // least 0.
    if (clipdecks_.isEmpty())
        addNewClipdeck();

    // The board shown stays shown; when it was the one deleted, its neighbour shows.
    const std::size_t stillShown = indexOfClipdeck(shown.get());
    // If the shown board was deleted at 2 of three, min(2, 1) shows 1. If it was deleted at 0,
    // then 0 now names the board that followed it.
    const qsizetype next = stillShown != CKSoundParent::kNotFound
                               ? qsizetype(stillShown)
                               : std::min(selectedClipdeckIndex_, clipdecks_.size() - 1);
    // This also stores the index in the defaults, where resetTabBar below reads it, so the two
    // must stay in this order.
    showClipdeck(next);
    preloader_->setupEditorLoading();
    resetTabBar();
    return true;
}

// Reordering ---------------------------------------------------------------------------------

bool AppController::moveClipdeckAtIndex(qsizetype from, qsizetype to)
{
    const qsizetype count = clipdecks_.size();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return false;
    if (isBusyWithArchives()) {
        beep();
        // The bar may already show the tab in its new place. Rebuilding it from clipdecks_, which
        // has not changed, puts the tab back; the other refusals below do the same.
        resetTabBar();
        return false;
    }
    // A board that imports writes into its folder: none of the folders that move may.
    for (qsizetype j = std::min(from, to); j <= std::max(from, to); ++j) {
        if (clipdecks_[j]->isImporting() || clipdecks_[j]->isPreImporting()) {
            beep();
            resetTabBar();
            return false;
        }
    }
    QList<std::pair<QString, QString>> moves{{boardPath(from), parkingPath()}};
    // Moving 0 to 2 parks 0, then moves 1 to 0, 2 to 1 and parking to 2. Moving 2 to 0 parks 2,
    // then moves 1 to 2, 0 to 1 and parking to 0. Each loop starts at the gap and walks towards
    // the target, so the next place is free. Boards outside the range keep their numbers.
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
        resetTabBar();
        return false;
    }
    // QList::move shifts the boards in between just as their folders were shifted, so the new
    // indexes match the folder numbers.
    clipdecks_.move(from, to);
    updateClipdeckIndexes();
    // The moved board becomes the shown one, even if another was shown before.
    selectClipdeckAtIndex(to);
    CKServerController::sharedSyncController()->swapClipdeckIndex(std::size_t(from), std::size_t(to));
    // After a successful move the bar is rebuilt with a delay, outside the call in which it
    // reported the move.
    resetTabBarTimer_.setAction([this] { resetTabBar(); });
    resetTabBarTimer_.start(kResetTabBarAfterMoveDelay);
    return true;
}

// Opening boards -----------------------------------------------------------------------------

bool AppController::addModel(const std::shared_ptr<CKClipdeck>&, qsizetype) { return false; }

bool AppController::rearrange(qsizetype, qsizetype) { return false; }

bool AppController::deleteModel(qsizetype) { return false; }

// Names --------------------------------------------------------------------------------------

bool AppController::isEditingName() const { return mainWindow_ && mainWindow_->tabBar()->isEditing(); }

void AppController::stopEditingName()
{
    if (isEditingName())
        mainWindow_->tabBar()->endEditingName(true);
}

CKClipdeckNameController* AppController::nameController()
{
    if (!nameController_)
        nameController_ = new CKClipdeckNameController(mainWindow_);
    return nameController_;
}

void AppController::clipdeckControlClicked(int tag)
{
    switch (tag) {
    case 0:
        stopEditingName();
        // The name callback reads this board back from the controller, so the new name reaches it
        // even if another board is shown by then.
        nameController()->setClipdeck(shownClipdeck());
        nameController()->presentForWindow(mainWindow_, selectedClipdeckName(), this);
        break;
    case 1:
        deleteCurrentClipdeck();
        break;
    case -1:
        createNewClipdeck();
        break;
    default:
        break;
    }
}

void AppController::nameController(CKClipdeckNameController* controller, const QString& didGetNewName)
{
    // No board means the name is for a new one. A listed board is renamed, together with its tab.
    // A board that left the list while the panel was open is not renamed, and only the refresh at
    // the end runs.
    const std::shared_ptr<CKClipdeck> clipdeck = controller->clipdeck();
    if (!clipdeck) {
        // A name for a new board.
        if (clipdecksUnloadable_ || clipdecks_.size() >= kMaximumClipdecks)
            return;
        // addNewClipdeck would pick a name itself, so its limit check and its order of inserting
        // before saving are repeated here.
        auto made = std::make_shared<CKClipdeck>();
        made->setName(didGetNewName);
        insertClipdeck(made);
        made->setNeedsSave();
        selectClipdeckAtIndex(clipdecks_.size() - 1);
    } else if (const std::size_t index = indexOfClipdeck(clipdeck.get()); index != CKSoundParent::kNotFound) {
        clipdeck->setName(didGetNewName);
        if (mainWindow_)
            mainWindow_->tabBar()->setName(didGetNewName, qsizetype(index));
    }
    updateClipdeckButtons();
}

QString AppController::deleteWarningString()
{
    return tr("This will delete this clipdeck, as well as the copies of the audio files you dragged in. Your "
              "originals will not be touched. This cannot be undone.");
}

CKAlert* AppController::deleteConfirmationAlert(const QString& clipdeckName)
{
    // Delete must stay the alternate button, since the sheet's callback deletes on AlternateReturn
    // and on no other code.
    return CKAlert::alertWithMessage(tr("Delete Clipdeck %1?").arg(clipdeckName), tr("Cancel"), tr("Delete"),
                                     QString(), deleteWarningString());
}

// Tab bar ------------------------------------------------------------------------------------

void AppController::tabBarSelectionDidChange(CKTabBarView* tabBar)
{
    // Without this test, selections the bar passes through while its tabs are removed and added
    // would be stored as the user's choice, over the one resetTabBar means to restore.
    if (isResettingTabBar_)
        return;
    if (tabBar->selectedIndex() != selectedClipdeckIndex_)
        selectClipdeckAtIndex(tabBar->selectedIndex());
}

void AppController::tabBarDidMoveTabAtIndex(CKTabBarView*, qsizetype fromIndex, qsizetype toIndex)
{
    moveClipdeckAtIndex(fromIndex, toIndex);
}

void AppController::tabBarDidBeginEditingNameAtIndex(CKTabBarView*, qsizetype)
{
    // Forwarding stays off for as long as a name is edited. tabBarDidEndEditingName turns it on
    // again, so the two calls must stay paired.
    if (ClipdeckApplication* app = ClipdeckApplication::sharedApplication())
        app->setIsForwardingEvents(false);
}

void AppController::tabBarDidEndEditingName(CKTabBarView*, const QString& name, qsizetype atIndex)
{
    if (ClipdeckApplication* app = ClipdeckApplication::sharedApplication())
        app->setIsForwardingEvents(true);
    // " Drums " is stored as "Drums". A name of nothing but spaces becomes empty, and the board
    // keeps the name it had.
    const QString trimmed = name.trimmed();
    if (const std::shared_ptr<CKClipdeck> clipdeck = clipdeckAtIndex(std::size_t(atIndex));
        clipdeck && !trimmed.isEmpty()) {
        clipdeck->setName(trimmed);
    }
    // The window gets the shown board's name, whichever tab was edited.
    if (mainWindow_)
        mainWindow_->setClipdeckName(selectedClipdeckName());
}

void AppController::tabBarDidClickNewButton(CKTabBarView*) { createNewClipdeck(); }

bool AppController::tabBarCanAddTab(CKTabBarView*) { return validateUserInterfaceItem(ClipdeckCommand::New); }

bool AppController::tabBarShouldShowCloseButtonAtIndex(CKTabBarView*, qsizetype index)
{
    const std::shared_ptr<CKClipdeck> clipdeck = clipdeckAtIndex(std::size_t(index));
    return clipdeck && !clipdeck->isImporting() && !isBusyWithArchives();
}

void AppController::tabBarDidClickCloseButtonAtIndex(CKTabBarView*, qsizetype index)
{
    confirmDeleteClipdeckAtIndex(index);
}

bool AppController::tabBarDidReceiveDroppedSound(CKTabBarView*, const CKSoundPasteboardItem& item, qsizetype atIndex,
                                                 Qt::DropAction action)
{
    // The item carries positions, not boards, and they are looked up in the list as it is now. One
    // that is negative or past the end gives nullptr and the drop is refused.
    const std::shared_ptr<CKClipdeck> target = clipdeckAtIndex(std::size_t(atIndex));
    const std::shared_ptr<CKClipdeck> source = clipdeckAtIndex(std::size_t(item.clipdeckIndex));
    if (!target || !source || !item.isValid())
        return false;
    // An empty cell, or a sound of another kind, gives a null pointer here and is refused without
    // an alert.
    const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(source->soundAtIndex(std::size_t(item.cellIndex)));
    if (!sound)
        return false;
    Error error;
    // Any action other than a copy moves the sound. Only a failed copy or move brings up an alert.
    const bool done = action == Qt::CopyAction ? sound->copyToClipdeck(target.get(), &error)
                                               : sound->moveToClipdeck(target.get(), &error);
    if (!done)
        presentError(error);
    return done;
}
