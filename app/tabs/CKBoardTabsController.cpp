/*
 * Joins the list of boards to the window that shows it: tabs, toolbar segments, menu items and the
 * window's title. User actions come in as tab bar callbacks, action triggers and segment clicks,
 * and end in calls on the board list, which changes first and then signals back; the views are
 * updated from those signals. The bar's own selection reports are held back while its tabs are
 * rebuilt, so a rebuild does not count as a choice by the user. Handlers can run before
 * setWindow() has given a window, so those that touch it check for it; resetTabBar() then builds
 * the tabs from the whole list.
 */
#include "app/tabs/CKBoardTabsController.h"

#include "app/shell/CKAlert.h"
#include "app/tabs/CKBoardListController.h"
#include "app/controls/CKButton.h"
#include "app/shell/CKMenuPopUp.h"
#include "app/controls/CKSegmentedControl.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/tabs/CKTabBarView.h"
#include "app/shell/ClipdeckApplication.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QScopedValueRollback>

CKBoardTabsController::CKBoardTabsController(CKBoardListController& boardList, Hooks hooks, QObject* parent)
    : QObject(parent), boardList_(boardList), hooks_(std::move(hooks))
{
    // The list is followed from the start, before there is a window. It is held by reference, so
    // it has to outlive the use made of it here.
    followBoardList();
}

CKBoardTabsController::~CKBoardTabsController() = default;

// Without the hook the error is dropped silently.
void CKBoardTabsController::presentError(const Error& error)
{
    if (hooks_.presentError)
        hooks_.presentError(error);
}

void CKBoardTabsController::followBoardList()
{
    CKBoardListController* list = &boardList_;
    connect(list, &CKBoardListController::selectionChanged, this, [this] { updateClipdeckButtons(); });
    // The list stores its new index before it emits this, so if the bar reports the selection
    // back, tabBarSelectionDidChange() finds both indexes equal and stops there.
    connect(list, &CKBoardListController::clipdeckSelected, this, [this](qsizetype index) {
        if (window_)
            window_->tabBar()->selectTabAtIndexNoOverride(index);
    });
    // The list only ever appends, so a tab added at the end lands at the board's own index.
    connect(list, &CKBoardListController::clipdeckInserted, this, [this](qsizetype index) {
        if (window_) {
            window_->tabBar()->addTabWithName(boardList_.clipdeckAtIndex(std::size_t(index))->name());
            window_->tabBar()->updateNewButton();
        }
        // One board more can reach the limit, which turns New and Import off, and it gives Next
        // somewhere to go.
        validateMenuItems();
    });
    // Emitted while the board is still in the list, so the index still names its tab. Positions in
    // list and bar agree again once both have dropped it.
    connect(list, &CKBoardListController::clipdeckWillBeRemoved, this, [this](CKClipdeck*, qsizetype index) {
        if (window_)
            window_->tabBar()->removeTabAtIndex(index);
    });
    // The tabs are read from the list when the timer fires, not when the move happens, so moves
    // made in the meantime are included in the rebuild.
    connect(list, &CKBoardListController::clipdeckMoved, this, [this] {
        resetTabBarTimer_.setAction([this] { resetTabBar(); });
        resetTabBarTimer_.start(kResetTabBarAfterMoveDelay);
    });
    // Rebuilds at once. After a refused move this puts a dragged tab back, since the list kept its
    // order while the bar may already show the new one.
    connect(list, &CKBoardListController::listChanged, this, &CKBoardTabsController::resetTabBar);
    // The signal carries the board and not its place, so the place is looked up. Every renamed
    // board updates its tab, but only the one shown also changes the window's name.
    connect(list, &CKBoardListController::clipdeckRenamed, this, [this](CKClipdeck* clipdeck) {
        const std::size_t index = boardList_.indexOfClipdeck(clipdeck);
        if (!window_ || index == CKSoundParent::kNotFound)
            return;
        window_->tabBar()->setName(clipdeck->name(), qsizetype(index));
        if (qsizetype(index) == boardList_.selectedClipdeckIndex())
            window_->setClipdeckName(clipdeck->name());
    });
    // A tab's close button and the Delete command both depend on whether the board imports, so
    // both are refreshed when that changes.
    connect(list, &CKBoardListController::clipdeckImportingChanged, this, [this] {
        if (window_)
            window_->tabBar()->updateLayerFrames();
        validateMenuItems();
    });
}

// Needs a window, not null, and is meant to be called once for it: each call adds connections, and
// a second one would run every command twice per click.
void CKBoardTabsController::setWindow(CKClipdeckWindow* window)
{
    window_ = window;
    window->tabBar()->setDelegate(this);
    window->setKeyDelegate(this);
    // The three actions pass the tags clipdeckControlClicked() switches on: -1 makes a board, 0
    // renames the shown one, 1 deletes it.
    connect(window->newClipdeckAction(), &QAction::triggered, this, [this] { clipdeckControlClicked(-1); });
    connect(window->renameClipdeckAction(), &QAction::triggered, this, [this] { clipdeckControlClicked(0); });
    connect(window->deleteClipdeckAction(), &QAction::triggered, this, [this] { clipdeckControlClicked(1); });
    connect(window->nextClipdeckAction(), &QAction::triggered, this, &CKBoardTabsController::nextClipdeck);
    connect(window->previousClipdeckAction(), &QAction::triggered, this, &CKBoardTabsController::previousClipdeck);
    hookUpToolbar();
}

// The board shown ----------------------------------------------------------------------------

void CKBoardTabsController::nextClipdeck() { boardList_.nextClipdeck(); }

void CKBoardTabsController::previousClipdeck() { boardList_.previousClipdeck(); }

// Runs on every selectionChanged() and after the name sheet. A name still being typed is ended
// first, because the window's name is read from the model further down.
void CKBoardTabsController::updateClipdeckButtons()
{
    stopEditingName();
    const std::shared_ptr<CKClipdeck> shown = boardList_.shownClipdeck();
    if (shown && playbackController_) {
        // Shown sounds are the last the cache lets go of.
        for (const std::shared_ptr<CKSoundSource>& sound : shown->sounds()) {
            // Each such sound gets a fresh play ID, as if just played. Sounds whose editor is not
            // loaded are left with the ID they have.
            if (sound && sound->isEditorLoaded())
                sound->setLastPlayID(playbackController_->nextPlayID());
        }
    }
    // With no board shown the name is empty, and the window is given that.
    if (window_)
        window_->setClipdeckName(boardList_.selectedClipdeckName());
    validateMenuItems();
}

// Commands -----------------------------------------------------------------------------------

bool CKBoardTabsController::validateUserInterfaceItem(ClipdeckCommand command) const
{
    // While an export or an unpacking runs, nothing here may change the list of boards.
    if (isBusy())
        return false;
    const std::shared_ptr<CKClipdeck> shown = boardList_.shownClipdeck();
    // Busy has already answered false for every command, so the cases only look at the list and
    // the shown board.
    switch (command) {
    case ClipdeckCommand::New:
        return boardList_.canAddClipdeck();
    case ClipdeckCommand::Rename:
    case ClipdeckCommand::Choose:
        return shown != nullptr;
    case ClipdeckCommand::Delete:
        return shown && !shown->isImporting() && !shown->isPreImporting();
    case ClipdeckCommand::Next:
        // Stricter than the list, which wraps around: with 3 boards and index 2, Next is off here,
        // although nextClipdeck() would go to board 0. The count is signed, so an empty list gives
        // 0 < -1, which is false.
        return boardList_.selectedClipdeckIndex() < boardList_.numberOfClipdecks() - 1;
    case ClipdeckCommand::Previous:
        return boardList_.selectedClipdeckIndex() > 0;
    }
    return false;
}

void CKBoardTabsController::validateMenuItems()
{
    if (!window_)
        return;
    using Command = ClipdeckCommand;
    // Each row ties one command to its menu item and its toolbar segment, so one answer sets both
    // and they cannot disagree. A new command with both needs a row here and a case in
    // validateUserInterfaceItem().
    const struct {
        Command command;
        QAction* menuItem;
        CKSegmentedControl* control;
        int tag;
    } items[] = {
        {Command::New, window_->newClipdeckAction(), window_->clipdeckControl(), CKClipdeckWindow::kNewClipdeckTag},
        {Command::Rename, window_->renameClipdeckAction(), window_->clipdeckControl(),
         CKClipdeckWindow::kRenameClipdeckTag},
        {Command::Delete, window_->deleteClipdeckAction(), window_->clipdeckControl(),
         CKClipdeckWindow::kDeleteClipdeckTag},
        {Command::Next, window_->nextClipdeckAction(), window_->navigationControl(),
         CKClipdeckWindow::kNextClipdeckTag},
        {Command::Previous, window_->previousClipdeckAction(), window_->navigationControl(),
         CKClipdeckWindow::kPreviousClipdeckTag},
    };
    for (const auto& item : items) {
        const bool enabled = validateUserInterfaceItem(item.command);
        item.menuItem->setEnabled(enabled);
        item.control->setSegmentEnabled(item.tag, enabled);
    }
    window_->clipdeckMenuButton()->setEnabled(validateUserInterfaceItem(Command::Choose));
    const bool free = !isBusy();
    const bool showing = boardList_.shownClipdeck() != nullptr;
    // An imported board takes a place in the list just as a new one does, so it follows the rule
    // for New. Export and sound import need a shown board instead, and work at the limit too.
    window_->importClipdeckAction()->setEnabled(validateUserInterfaceItem(Command::New));
    window_->exportClipdeckAction()->setEnabled(free && showing);
    window_->importSoundsAction()->setEnabled(free && showing);
    window_->tabBar()->updateNewButton();
}

// Rebuilds all tabs from the list, then selects through the list so that the tab, the title and
// the menu items follow its signals.
void CKBoardTabsController::resetTabBar()
{
    if (!window_)
        return;
    // Read from the defaults and not from the list: loading inserts boards without showing one, so
    // at the start this is still the last run's choice. Later the two agree, as showing a board
    // stores its index.
    const qint64 stored =
        UserDefaults::standardUserDefaults().integerForKey(CKBoardListController::SelectedClipdeckIndexKey);
    CKTabBarView* tabBar = window_->tabBar();
    {
        // The bar's own selection while its tabs come and go is not the user's.
        const QScopedValueRollback<bool> resetting(isResettingTabBar_, true);
        tabBar->removeAllTabs();
        for (const std::shared_ptr<CKClipdeck>& clipdeck : boardList_.clipdecks())
            tabBar->addTabWithName(clipdeck->name());
        tabBar->updateLayerFrames();
        tabBar->updateNewButton();
    }
    // Done after the guard has ended, so selection reports count again. A stored index that no
    // longer fits falls back to the first board: 5 with 3 boards gives 0.
    boardList_.selectClipdeckAtIndex(stored >= 0 && stored < boardList_.numberOfClipdecks() ? stored : 0);
}

void CKBoardTabsController::createNewClipdeck()
{
    // Has to come first: the list ignores a selection while a name is edited, so the new board
    // would be added but not shown.
    stopEditingName();
    if (!isBusy() && boardList_.addNewClipdeck())
        boardList_.selectClipdeckAtIndex(boardList_.numberOfClipdecks() - 1);
}

void CKBoardTabsController::deleteCurrentClipdeck()
{
    confirmDeleteClipdeckAtIndex(boardList_.selectedClipdeckIndex());
}

void CKBoardTabsController::confirmDeleteClipdeckAtIndex(qsizetype index)
{
    // A negative index turns into a huge unsigned one, for which the list answers null, so -1 ends
    // here without an alert.
    const std::shared_ptr<CKClipdeck> clipdeck = boardList_.clipdeckAtIndex(std::size_t(index));
    if (!clipdeck)
        return;
    // A board that imports, or any board while an export or unpacking runs, stays: the user
    // hears that the command was refused.
    if (clipdeck->isImporting() || clipdeck->isPreImporting() || isBusy()) {
        CKClipdeckHost::current().beep();
        return;
    }
    // An empty board has no audio copies to lose, so it goes without a question.
    if (clipdeck->numberOfSounds() == 0) {
        boardList_.deleteClipdeckAtIndex(index);
        return;
    }
    // The board travels with the sheet: the list may change while it is up.
    std::weak_ptr<CKClipdeck> asked = clipdeck;
    // The callback holds the list and the board weakly and does not capture this object. An answer
    // that arrives after either has gone does nothing, and the sheet does not keep a deleted board
    // alive.
    QPointer<CKBoardListController> list(&boardList_);
    CKSheetPresenter::shared().beginSheet(deleteConfirmationAlert(clipdeck->name()), window_,
                                          [list, asked](int returnCode) {
                                              const std::shared_ptr<CKClipdeck> board = asked.lock();
                                              if (!list || !board || returnCode != CKAlert::AlternateReturn)
                                                  return;
                                              // The place is looked up again at the answer: a
                                              // board asked about at 3 is found at 2 if one before
                                              // it was deleted meanwhile. The list also checks for
                                              // a running export again and refuses with a beep.
                                              const std::size_t at = list->indexOfClipdeck(board.get());
                                              if (at != CKSoundParent::kNotFound)
                                                  list->deleteClipdeckAtIndex(qsizetype(at));
                                          });
}

QString CKBoardTabsController::deleteWarningString()
{
    return tr("This will delete this clipdeck, as well as the copies of the audio files you dragged in. Your "
              "originals will not be touched. This cannot be undone.");
}

// Cancel is the first button and Delete the second; the sheet's callback acts only on
// AlternateReturn, so swapping the two would turn a cancel into a deletion.
CKAlert* CKBoardTabsController::deleteConfirmationAlert(const QString& clipdeckName)
{
    return CKAlert::alertWithMessage(tr("Delete Clipdeck %1?").arg(clipdeckName), tr("Cancel"), tr("Delete"),
                                     QString(), deleteWarningString());
}

// Names --------------------------------------------------------------------------------------

bool CKBoardTabsController::isEditingName() const { return window_ && window_->tabBar()->isEditing(); }

// Ending the edit can come back through tabBarDidEndEditingName() and rename the board, so callers
// should expect the model to change here.
void CKBoardTabsController::stopEditingName()
{
    if (isEditingName())
        window_->tabBar()->endEditingName(true);
}

// Made at first use, so the window must be set by then, and reused afterwards. As it remembers a
// board between uses, the caller sets the board before each presentation.
CKClipdeckNameController* CKBoardTabsController::nameController()
{
    if (!nameController_)
        nameController_ = new CKClipdeckNameController(window_);
    return nameController_;
}

void CKBoardTabsController::clipdeckControlClicked(int tag)
{
    switch (tag) {
    case 0:
        stopEditingName();
        // The board goes along with the sheet, so the name reaches this one even if another is
        // shown by the time it is given.
        nameController()->setClipdeck(boardList_.shownClipdeck());
        nameController()->presentForWindow(window_, boardList_.selectedClipdeckName(), this);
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

// Answer of the name sheet. Without a board the name makes a new one, which is shown; with a board
// still in the list it renames that one; if the board was deleted while the sheet was up, the name
// is dropped.
void CKBoardTabsController::nameController(CKClipdeckNameController* controller, const QString& didGetNewName)
{
    const std::shared_ptr<CKClipdeck> clipdeck = controller->clipdeck();
    if (!clipdeck) {
        // A name for a new board.
        if (!boardList_.addNewClipdeck(didGetNewName))
            return;
        boardList_.selectClipdeckAtIndex(boardList_.numberOfClipdecks() - 1);
    } else if (const std::size_t index = boardList_.indexOfClipdeck(clipdeck.get());
               index != CKSoundParent::kNotFound) {
        clipdeck->setName(didGetNewName); // the views follow the model's change
    }
    updateClipdeckButtons();
}

// Tab bar ------------------------------------------------------------------------------------

void CKBoardTabsController::tabBarSelectionDidChange(CKTabBarView* tabBar)
{
    // Removing and adding tabs moves the bar's selection. Passed on, that would overwrite the
    // stored index with a passing one.
    if (isResettingTabBar_)
        return;
    // Equal indexes mean the bar is only repeating what the list told it; going on would select
    // the same board a second time.
    if (tabBar->selectedIndex() != boardList_.selectedClipdeckIndex())
        boardList_.selectClipdeckAtIndex(tabBar->selectedIndex());
}

void CKBoardTabsController::tabBarDidMoveTabAtIndex(CKTabBarView*, qsizetype fromIndex, qsizetype toIndex)
{
    // The result can be ignored: a refusal emits listChanged(), which rebuilds the bar in the
    // list's order, and a success rebuilds it after the delay.
    boardList_.moveClipdeckAtIndex(fromIndex, toIndex);
}

// Paired with tabBarDidEndEditingName(), which turns the forwarding on again; an edit that ended
// without that call would leave it off.
void CKBoardTabsController::tabBarDidBeginEditingNameAtIndex(CKTabBarView*, qsizetype)
{
    if (ClipdeckApplication* app = ClipdeckApplication::sharedApplication())
        app->setIsForwardingEvents(false);
}

void CKBoardTabsController::tabBarDidEndEditingName(CKTabBarView*, const QString& name, qsizetype atIndex)
{
    // Comes before the name is looked at, so forwarding returns for an empty or refused name too.
    if (ClipdeckApplication* app = ClipdeckApplication::sharedApplication())
        app->setIsForwardingEvents(true);
    // "  Drums " becomes "Drums"; a name of spaces alone becomes empty and leaves the board's name
    // as it was.
    const QString trimmed = name.trimmed();
    if (const std::shared_ptr<CKClipdeck> clipdeck = boardList_.clipdeckAtIndex(std::size_t(atIndex));
        clipdeck && !trimmed.isEmpty()) {
        // A name the board refuses is told, and the tab shows the name the board keeps.
        if (const QString refusal = CKMirroredValues::checkName(trimmed).refusal; !refusal.isEmpty()) {
            // The model did not change, so no clipdeckRenamed() will correct the tab; it is set
            // back by hand, before the alert.
            if (window_)
                window_->tabBar()->setName(clipdeck->name(), atIndex);
            presentError(Error(QStringLiteral("CKBoardTabsController"), 1,
                               tr("The name \u201c%1\u201d cannot be taken.").arg(trimmed),
                               tr("Clipdeck cannot take this name: %1. The clipdeck keeps its name \u201c%2\u201d.")
                                   .arg(refusal, clipdeck->name())));
        } else {
            // The tab, the board button and the window's title follow the model's change.
            clipdeck->setName(trimmed);
        }
    }
}

void CKBoardTabsController::tabBarDidClickNewButton(CKTabBarView*) { createNewClipdeck(); }

// The same rule as the New command, so the bar's button and the menu item agree.
bool CKBoardTabsController::tabBarCanAddTab(CKTabBarView*) { return validateUserInterfaceItem(ClipdeckCommand::New); }

bool CKBoardTabsController::tabBarShouldShowCloseButtonAtIndex(CKTabBarView*, qsizetype index)
{
    const std::shared_ptr<CKClipdeck> clipdeck = boardList_.clipdeckAtIndex(std::size_t(index));
    // Only decides whether the button is drawn. The click goes through
    // confirmDeleteClipdeckAtIndex(), which checks again, isPreImporting() included.
    return clipdeck && !clipdeck->isImporting() && !isBusy();
}

void CKBoardTabsController::tabBarDidClickCloseButtonAtIndex(CKTabBarView*, qsizetype index)
{
    confirmDeleteClipdeckAtIndex(index);
}

// The dragged item names its sound by board and cell index, so both are resolved against the list
// as it is at the drop. A drop that resolves to nothing answers false without an alert; only a
// failed copy or move shows an error.
bool CKBoardTabsController::tabBarDidReceiveDroppedSound(CKTabBarView*, const CKSoundPasteboardItem& item,
                                                         qsizetype atIndex, Qt::DropAction action)
{
    const std::shared_ptr<CKClipdeck> target = boardList_.clipdeckAtIndex(std::size_t(atIndex));
    const std::shared_ptr<CKClipdeck> source = boardList_.clipdeckAtIndex(std::size_t(item.clipdeckIndex));
    if (!target || !source || !item.isValid())
        return false;
    // The cast gives null for an empty cell and for a sound of another kind, and both refuse the
    // drop.
    const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(source->soundAtIndex(std::size_t(item.cellIndex)));
    if (!sound)
        return false;
    Error error;
    // Every action other than a copy is carried out as a move, which takes the sound from its
    // board.
    const bool done = action == Qt::CopyAction ? sound->copyToClipdeck(target.get(), &error)
                                               : sound->moveToClipdeck(target.get(), &error);
    if (!done)
        presentError(error);
    return done;
}

// Toolbar ------------------------------------------------------------------------------------

void CKBoardTabsController::hookUpToolbar()
{
    // The segments send the same tags as the menu actions, so both end in one switch.
    connect(window_->clipdeckControl(), &CKSegmentedControl::segmentClicked, this,
            &CKBoardTabsController::clipdeckControlClicked);
    connect(window_->navigationControl(), &CKSegmentedControl::segmentClicked, this,
            &CKBoardTabsController::segmentedToolbarClicked);
    connect(window_->clipdeckMenuButton(), &QAbstractButton::clicked, this, &CKBoardTabsController::showClipdeckMenu);
}

void CKBoardTabsController::segmentedToolbarClicked(int tag)
{
    switch (tag) {
    case CKClipdeckWindow::kNextClipdeckTag:
        nextClipdeck();
        break;
    case CKClipdeckWindow::kPreviousClipdeckTag:
        previousClipdeck();
        break;
    default:
        break;
    }
}

// The tag is the board's position when the menu was built, so it is checked against the list as it
// is now.
void CKBoardTabsController::selectClipdeckFromToolbarMenu(int tag)
{
    // Only a board of the list: the wrap-around of next and previous is not a choice.
    if (tag < 0 || tag >= boardList_.numberOfClipdecks())
        return;
    // The user chose a board: a rename in progress ends rather than holding the old board.
    stopEditingName();
    // Shown as any selection shows a board: the grid, the drawer and the remote follow the
    // board list, and the board is the one shown at the next start.
    boardList_.selectClipdeckAtIndex(tag);
}

QMenu* CKBoardTabsController::clipdeckMenu()
{
    // Built anew for each call, so names and the check mark are current. The window is its parent,
    // and a caller who wants it gone sooner must arrange that.
    auto* menu = new QMenu(window_);
    menu->setObjectName(QStringLiteral("clipdeckMenu"));
    const QList<std::shared_ptr<CKClipdeck>>& clipdecks = boardList_.clipdecks();
    for (qsizetype index = 0; index < clipdecks.size(); ++index) {
        QAction* item = menu->addAction(clipdecks[index]->name());
        item->setData(int(index));
        item->setCheckable(true);
        item->setChecked(index == boardList_.selectedClipdeckIndex());
        connect(item, &QAction::triggered, this, [this, tag = int(index)] { selectClipdeckFromToolbarMenu(tag); });
    }
    return menu;
}

void CKBoardTabsController::showClipdeckMenu()
{
    // Checked again here, as a click can arrive after an export has begun but before the button
    // was disabled.
    if (!window_ || !validateUserInterfaceItem(ClipdeckCommand::Choose))
        return;
    QMenu* menu = clipdeckMenu();
    // Without this each opened menu would stay a child of the window until the window itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    CKButton* button = window_->clipdeckMenuButton();
    CKPopUpMenu(menu, button, button->rect());
}
