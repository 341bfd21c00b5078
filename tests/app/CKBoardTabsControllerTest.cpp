// The tabs, the toolbar and the Board menu of a window of their own over a board list of
// real board folders, without the rest of the program: the board commands by tag and by
// click, the pop-up of boards, enabling every command as it applies (and while an export or
// unpacking runs), renaming, deleting with its question, moving tabs, and following the
// changes of the list whoever makes them.
#include "app/tabs/CKBoardTabsController.h"

#include "app/controls/CKButton.h"
#include "app/tabs/CKClipdeckNameController.h"
#include "app/controls/CKSegmentedControl.h"

#include "AppTestSupport.h"
#include "BoardListTestSupport.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPImageNamed.h"
#include "remote/CKClipdeckParent.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKServerController.h"
#include "support/SettleEventLoop.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace clipdeck::test;

namespace {

using Command = CKBoardTabsController::ClipdeckCommand;

// Builds the controller, its window and the board list as one wired set, and keeps the shared
// handles the tests read: notices for changes of the shown board, and busy, beeps and errors for
// what the hooks and refusals leave behind. A test calls start() first, since the constructor
// loads no boards.
class Tabs : public ::testing::Test, public BoardListFixture {
protected:
    // The list is made first because the controller takes it by reference. The list's name-editing
    // hooks capture this, not the controller, so they may name tabs before it exists; they must
    // not be called until the next statement has filled it.
    Tabs()
    {
        // Wired as the program wires them.
        list = std::make_unique<CKBoardListController>(CKBoardListController::Hooks{
            .isBusy = [this] { return busy; },
            .isEditingName = [this] { return tabs->isEditingName(); },
            .stopEditingName = [this] { tabs->stopEditingName(); },
            .presentError = [this](const Error& error) { presentError(error); },
        });
        // Both busy hooks read the same flag at the time of the call, so a test switches the whole
        // set to busy or back by assigning busy. Controls already drawn still need
        // validateMenuItems() to show it.
        tabs = std::make_unique<CKBoardTabsController>(*list, CKBoardTabsController::Hooks{
            .isBusy = [this] { return busy; },
            .presentError = [this](const Error& error) { presentError(error); },
        });
        window = new CKClipdeckWindow;
        tabs->setWindow(window);
    }
    // Takes the set down in a fixed order: sheets, window, controller. The list belongs to a base
    // class, so it outlives all three.
    ~Tabs() override
    {
        // A test that stopped at a failed assertion can leave a sheet up. Closing one may bring
        // the next to the front, so this asks again until none is left.
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
        delete window;
        tabs.reset();
    }

    // Boards on disk, then loaded and shown as the program starts, showing the board at shown.
    void start(const QStringList& names, qsizetype shown = 0)
    {
        // The stored index is written before the boards load, so a selection left by an earlier
        // test cannot decide which board this one starts with.
        UserDefaults::standardUserDefaults().setInteger(shown, CKBoardListController::SelectedClipdeckIndexKey);
        load(names);
        list->selectClipdeckAtIndex(shown);
        tabs->resetTabBar();
        window->show();
        // A failed ASSERT leaves start() only, not the test that called it: the test would go on
        // without an active window and with nothing recorded in notices.
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // Recording begins last, so notices holds only what the test itself causes and not the
        // selection made while starting.
        recordShownBoardChanges(*list, notices);
    }

    CKTabBarView* bar() const { return window->tabBar(); }

    // A click on the segment of tag, as the mouse makes it.
    static void click(CKSegmentedControl* control, int tag)
    {
        // The tag is turned into a segment index and then into the middle of that segment. The
        // event takes the control's own mouse path, so a disabled segment can swallow it, which a
        // direct call of the controller's handler would not show.
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier,
                          control->rectForSegment(control->segmentForTag(tag)).center());
        QCoreApplication::processEvents();
    }

    // What shows: the board, the selected tab, the title and the pop-up button's title.
    QStringList shown() const
    {
        // The first entry comes from the list and the other three from the window, so comparing
        // with showing() catches a view that lags behind the model. For "Act 2" all agree as {"Act
        // 2", "Act 2", "Clipdeck - Act 2", "Act 2"}.
        return {list->selectedClipdeckName(), bar()->nameAtIndex(bar()->selectedIndex()), window->windowTitle(),
                window->clipdeckMenuButton()->title()};
    }
    static QStringList showing(const QString& name) { return {name, name, "Clipdeck - " + name, name}; }

    std::unique_ptr<CKBoardTabsController> tabs;
    // Owned by the fixture through a plain pointer; the destructor deletes it before the
    // controller goes.
    CKClipdeckWindow* window = nullptr;
    // One entry per notice, "hide X" or "show X", in the order they came; a change of the shown
    // board gives a hide and then a show.
    QStringList notices;
};

} // namespace

TEST_F(Tabs, TheBoardCommandSegmentsAddRenameAndDeleteByTag)
{
    start({"Act 1", "Act 2"}, 1);
    CKSegmentedControl* commands = window->clipdeckControl();
    ASSERT_EQ(commands->segmentCount(), 3);
    for (const char* image : {"toolbar-add", "toolbar-rename", "toolbar-delete", "toolbar-previous", "toolbar-next"})
        EXPECT_FALSE(ZEPImageNamed(QString::fromLatin1(image)).isNull()) << image;

    click(commands, CKClipdeckWindow::kNewClipdeckTag);
    // The new board goes to the end under a default name and is shown at once, without asking for
    // a name first.
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"Act 1", "Act 2", "My Clipdeck"}));
    EXPECT_EQ(shown(), showing("My Clipdeck"));

    click(commands, CKClipdeckWindow::kRenameClipdeckTag);
    // The cast gives null for any other kind of sheet as well as for none, so the check below
    // covers both.
    auto* sheet = qobject_cast<CKClipdeckNameController*>(waitForSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameTextField()->text(), "My Clipdeck");
    sheet->nameTextField()->setText("Finale");
    sheet->okButton()->click();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    EXPECT_EQ(shown(), showing("Finale"));

    // An empty board goes without a question; the one before it shows.
    click(commands, CKClipdeckWindow::kDeleteClipdeckTag);
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"Act 1", "Act 2"}));
    EXPECT_EQ(shown(), showing("Act 2"));

    // Tags the control does not have do nothing.
    for (int tag : {2, -2, 42})
        tabs->clipdeckControlClicked(tag);
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"Act 1", "Act 2"}));
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
}

TEST_F(Tabs, TheNavigationSegmentsGoToTheNextAndPreviousBoardByTag)
{
    start({"Act 1", "Act 2", "Encore"}, 1);
    CKSegmentedControl* navigation = window->navigationControl();
    // Each step starts from the board the step before left shown, beginning at Act 2. byMouse goes
    // through the control, where a disabled segment stops the command; otherwise the handler is
    // called directly, past that check.
    const struct {
        int tag;
        bool byMouse;
        const char* shows;
    } steps[] = {
        {CKClipdeckWindow::kNextClipdeckTag, true, "Encore"},
        {CKClipdeckWindow::kPreviousClipdeckTag, true, "Act 2"},
        {CKClipdeckWindow::kPreviousClipdeckTag, true, "Act 1"},
        // At the ends the segments are off; the command itself goes round.
        {CKClipdeckWindow::kPreviousClipdeckTag, true, "Act 1"},
        {CKClipdeckWindow::kPreviousClipdeckTag, false, "Encore"},
        {CKClipdeckWindow::kNextClipdeckTag, false, "Act 1"},
        {0, false, "Act 1"},
        {2, false, "Act 1"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("tag %1 to %2").arg(step.tag).arg(step.shows).toStdString());
        if (step.byMouse)
            click(navigation, step.tag);
        else
            tabs->segmentedToolbarClicked(step.tag);
        EXPECT_EQ(shown(), showing(step.shows));
    }
    // Five of the eight steps change the board, giving ten notices. The click on the disabled
    // segment and the tags 0 and 2 add none, so a command that does nothing must not hide and show
    // the same board again.
    EXPECT_EQ(notices, (QStringList{"hide Act 2", "show Encore", "hide Encore", "show Act 2", "hide Act 2", "show Act 1",
                                    "hide Act 1", "show Encore", "hide Encore", "show Act 1"}));
}

TEST_F(Tabs, TheButtonPopsTheMenuOfBoardsUp)
{
    start({"Act 1", "Act 2"}, 0);
    QTest::mouseClick(window->clipdeckMenuButton(), Qt::LeftButton);
    // The menu may open only after the click has returned, so its appearance is waited for rather
    // than read at once.
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(menu->objectName(), "clipdeckMenu");
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions().at(1)->trigger();
    // Triggering an action from code runs it but leaves the pop-up open, so it is closed by hand.
    menu->close();
    EXPECT_EQ(shown(), showing("Act 2"));
}

TEST_F(Tabs, EveryBoardCommandIsEnabledOnlyWhenItApplies)
{
    start({"Act 1", "Act 2", "Encore"}, 0);
    // Each command's menu item and toolbar control say the same as the one answer.
    const auto states = [&] {
        QStringList off;
        const struct {
            const char* name;
            Command command;
            QAction* item;
            CKSegmentedControl* control;
            int tag;
        } commands[] = {
            {"new", Command::New, window->newClipdeckAction(), window->clipdeckControl(), CKClipdeckWindow::kNewClipdeckTag},
            {"rename", Command::Rename, window->renameClipdeckAction(), window->clipdeckControl(),
             CKClipdeckWindow::kRenameClipdeckTag},
            {"delete", Command::Delete, window->deleteClipdeckAction(), window->clipdeckControl(),
             CKClipdeckWindow::kDeleteClipdeckTag},
            {"next", Command::Next, window->nextClipdeckAction(), window->navigationControl(),
             CKClipdeckWindow::kNextClipdeckTag},
            {"previous", Command::Previous, window->previousClipdeckAction(), window->navigationControl(),
             CKClipdeckWindow::kPreviousClipdeckTag},
        };
        for (const auto& command : commands) {
            const bool enabled = tabs->validateUserInterfaceItem(command.command);
            EXPECT_EQ(command.item->isEnabled(), enabled) << command.name;
            EXPECT_EQ(command.control->isSegmentEnabled(command.tag), enabled) << command.name;
            if (!enabled)
                off << command.name;
        }
        // The pop-up of boards has no menu item or segment, so it is checked apart and never
        // appears in the returned list.
        EXPECT_EQ(window->clipdeckMenuButton()->isEnabled(), tabs->validateUserInterfaceItem(Command::Choose));
        return off;
    };
    EXPECT_EQ(states(), QStringList{"previous"});
    list->selectClipdeckAtIndex(1);
    EXPECT_EQ(states(), QStringList{});
    list->selectClipdeckAtIndex(2);
    EXPECT_EQ(states(), QStringList{"next"});

    // A board preparing an import is not deleted; a click on the faded segment does nothing.
    list->shownClipdeck()->setIsPreImporting(true);
    // Setting the flag alone tells nobody, so the controls are brought up to date by hand before
    // they are compared.
    tabs->validateMenuItems();
    EXPECT_EQ(states(), (QStringList{"delete", "next"}));
    click(window->clipdeckControl(), CKClipdeckWindow::kDeleteClipdeckTag);
    EXPECT_EQ(list->numberOfClipdecks(), 3);
    list->shownClipdeck()->setIsPreImporting(false);

    // Three boards exist already, so this adds just enough to reach the limit. Adding through the
    // list does not select the new board.
    for (int made = 3; made < CKBoardListController::kMaximumClipdecks; ++made)
        list->addNewClipdeck();
    tabs->validateMenuItems();
    // The shown board is still the one at index 2, which now has boards on both sides: Next is on
    // again, Delete came back with the cleared flag, and only New is off because the list is full.
    EXPECT_EQ(states(), QStringList{"new"});
    click(window->clipdeckControl(), CKClipdeckWindow::kNewClipdeckTag);
    EXPECT_EQ(list->numberOfClipdecks(), CKBoardListController::kMaximumClipdecks);
}

TEST_F(Tabs, TabAndShiftTabInTheWindowSwitchBoardsButNotWhileANameIsTyped)
{
    start({"Act 1", "Act 2", "Encore"});
    // Hands the key straight to the window's handler, so the result does not depend on which
    // widget has the focus; true means the window took the key.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return window->handleWindowKey(&event);
    };
    EXPECT_TRUE(press(Qt::Key_Tab));
    EXPECT_EQ(list->selectedClipdeckName(), "Act 2");
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, not as Key_Tab with a modifier.
    EXPECT_TRUE(press(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(list->selectedClipdeckName(), "Act 1");
    bar()->beginEditingNameAtIndex(0);
    ASSERT_TRUE(tabs->isEditingName());
    // Only the selection is checked here: whoever takes the key, the board must not change under
    // the name being typed.
    press(Qt::Key_Tab);
    EXPECT_EQ(list->selectedClipdeckName(), "Act 1");
}

TEST_F(Tabs, ABoardWithSoundsIsDeletedOnlyAfterTheUserSaysSo)
{
    start({"A", "B"});
    // A single sound is enough to make the board count as filled, and so to bring up the question;
    // an empty board would go at once.
    list->clipdeckAtIndex(1)->addSound(std::make_shared<CKSoundSource>(), 3, false);
    tabs->tabBarDidClickCloseButtonAtIndex(bar(), 1);
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Delete Clipdeck B?");
    // Cancel is the default button, so confirming the alert without reading it keeps the board.
    answerAlert(CKAlert::DefaultReturn); // Cancel
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"A", "B"}));
    tabs->tabBarDidClickCloseButtonAtIndex(bar(), 1);
    answerAlert(CKAlert::AlternateReturn); // Delete
    EXPECT_EQ(list->clipdeckNames(), QStringList{"A"});
}

TEST_F(Tabs, MovingATabMovesTheFoldersInStepAndShowsTheMovedBoard)
{
    start({"A", "B", "C", "D"});
    // The board is taken out first and then put in at the target index. From A B C D, 0 to 2
    // leaves B C D and gives B C A D; from there 3 to 1 takes D out and gives B D C A. The second
    // row builds on the first.
    const struct {
        qsizetype from, to;
        QStringList order;
    } moves[] = {
        {0, 2, {"B", "C", "A", "D"}},
        {3, 1, {"B", "D", "C", "A"}},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.from);
        tabs->tabBarDidMoveTabAtIndex(bar(), move.from, move.to);
        EXPECT_EQ(list->clipdeckNames(), move.order);
        EXPECT_EQ(namesOnDisk(), move.order);
        EXPECT_EQ(list->selectedClipdeckIndex(), move.to);
        EXPECT_EQ(list->selectedClipdeckName(), move.order[move.to]);
        // The temporary folder name must be gone after every move; one left behind would mean a
        // board had not reached its final place.
        EXPECT_FALSE(QFileInfo::exists(CKClipdeck::clipdecksFolder() + "/tmp.clipdeck"));
        // Each board also carries its own index, which has to be renumbered along with the list:
        // after the first move A holds 2.
        for (qsizetype index = 0; index < 4; ++index)
            EXPECT_EQ(list->clipdeckAtIndex(std::size_t(index))->boardIndex(), std::size_t(index));
    }
    // Moved, A stayed the board shown; then D came to the place shown.
    EXPECT_EQ(notices, (QStringList{"hide A", "show D"}));

    // No folder moves while a board whose folder would move imports.
    list->clipdeckAtIndex(2)->setIsPreImporting(true);
    // The order is now B D C A. Moving B to the end would shift the folders of D, C and A down by
    // one, so the importing C at index 2 blocks the move although it is not the board being moved.
    EXPECT_FALSE(list->moveClipdeckAtIndex(0, 3));
    EXPECT_EQ(list->clipdeckNames(), moves[1].order);
    EXPECT_EQ(namesOnDisk(), moves[1].order);
    list->clipdeckAtIndex(2)->setIsPreImporting(false);
}

TEST_F(Tabs, WhileAnExportOrUnpackingRunsNoBoardCommandAppliesAndTheListHoldsStill)
{
    start({"A", "B", "C"}, 1);
    busy = true;
    tabs->validateMenuItems();
    for (Command command : {Command::New, Command::Rename, Command::Delete, Command::Next, Command::Previous,
                            Command::Choose})
        EXPECT_FALSE(tabs->validateUserInterfaceItem(command)) << int(command);
    // Importing and exporting boards and importing sounds are switched off along with the board
    // commands.
    for (QAction* item : {window->newClipdeckAction(), window->renameClipdeckAction(), window->deleteClipdeckAction(),
                          window->nextClipdeckAction(), window->previousClipdeckAction(),
                          window->importClipdeckAction(), window->exportClipdeckAction(), window->importSoundsAction()})
        EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
    EXPECT_FALSE(window->clipdeckMenuButton()->isEnabled());
    EXPECT_FALSE(tabs->tabBarCanAddTab(bar()));
    EXPECT_FALSE(tabs->tabBarShouldShowCloseButtonAtIndex(bar(), 1));

    // With a sound in it, B would bring up the question when deleted. That no sheet shows below
    // proves the refusal comes before the question.
    list->clipdeckAtIndex(1)->addSound(std::make_shared<CKSoundSource>(), 0, false);
    tabs->createNewClipdeck();
    tabs->tabBarDidClickNewButton(bar());
    tabs->confirmDeleteClipdeckAtIndex(0);
    tabs->deleteCurrentClipdeck();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    // One beep for each of the two delete calls; the two attempts to make a board are refused
    // silently.
    EXPECT_EQ(beeps, 2) << "a refused delete says so";
    // A tab dragged meanwhile goes back at once.
    tabs->tabBarDidMoveTabAtIndex(bar(), 0, 2);
    const QStringList names{"A", "B", "C"};
    EXPECT_EQ(list->clipdeckNames(), names);
    EXPECT_EQ(namesOnDisk(), names);
    // The bar is compared apart from the list, as a refused drag could leave the tabs in an order
    // the list never took.
    for (qsizetype index = 0; index < names.size(); ++index)
        EXPECT_EQ(bar()->nameAtIndex(index), names[index]);
    EXPECT_EQ(shown(), showing("B"));

    busy = false;
    // Clearing the flag does not redraw anything by itself; this call turns the controls on again.
    tabs->validateMenuItems();
    EXPECT_TRUE(window->newClipdeckAction()->isEnabled());
    EXPECT_TRUE(window->exportClipdeckAction()->isEnabled());
}

TEST_F(Tabs, ABoardThatImportsIsNotDeletedAndTheRefusalBeeps)
{
    start({"A", "B"});
    list->clipdeckAtIndex(0)->setIsPreImporting(true);
    tabs->confirmDeleteClipdeckAtIndex(0);
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"A", "B"}));
    EXPECT_EQ(beeps, 1);

    list->clipdeckAtIndex(0)->setIsPreImporting(false);
    // The board is empty, so once the import flag is cleared it goes without a question, and the
    // beep count stays at one.
    tabs->confirmDeleteClipdeckAtIndex(0);
    EXPECT_EQ(list->clipdeckNames(), QStringList{"B"});
    EXPECT_EQ(beeps, 1);
}

TEST_F(Tabs, TheTabsFollowTheListWhoeverChangesIt)
{
    start({"A", "B"});
    const auto tabNames = [&] {
        QStringList names;
        for (qsizetype index = 0; index < bar()->numberOfTabs(); ++index)
            names << bar()->nameAtIndex(index);
        return names;
    };
    list->addNewClipdeck("Encore");
    EXPECT_EQ(tabNames(), (QStringList{"A", "B", "Encore"}));
    list->selectClipdeckAtIndex(2);
    EXPECT_EQ(shown(), showing("Encore"));
    // Encore is the last of three boards. Nothing here calls validateMenuItems(), so the selection
    // itself must have updated the command.
    EXPECT_FALSE(window->nextClipdeckAction()->isEnabled());

    // A move shows the board moved at once; the tabs (moved by the drag, when the tab bar
    // asked) are built again a moment later.
    ASSERT_TRUE(list->moveClipdeckAtIndex(2, 0));
    EXPECT_EQ(window->windowTitle(), "Clipdeck - Encore");
    EXPECT_TRUE(waitUntil([&] { return tabNames() == list->clipdeckNames(); }));
    EXPECT_EQ(tabNames(), (QStringList{"Encore", "A", "B"}));
    EXPECT_EQ(shown(), showing("Encore"));

    // The order is Encore, A, B, so index 1 is A: a board beside the shown one goes, and the
    // selection stays on Encore.
    ASSERT_TRUE(list->deleteClipdeckAtIndex(1));
    EXPECT_EQ(tabNames(), (QStringList{"Encore", "B"}));
    EXPECT_EQ(shown(), showing("Encore"));

    // The shown board starting an import turns Delete off by itself.
    const auto sound = std::make_shared<ImportingSound>();
    list->shownClipdeck()->addSound(sound, 0, false);
    EXPECT_TRUE(window->deleteClipdeckAction()->isEnabled());
    // The flag is set silently; it is the sound's announcement on the next line that makes the
    // controller look at it again.
    list->shownClipdeck()->setIsPreImporting(true);
    sound->announceImporting(true);
    EXPECT_FALSE(window->deleteClipdeckAction()->isEnabled());
    EXPECT_FALSE(window->clipdeckControl()->isSegmentEnabled(CKClipdeckWindow::kDeleteClipdeckTag));
}

TEST_F(Tabs, ANameTypedInATabIsTrimmedAndABlankOneChangesNothing)
{
    start({"Act 1", "Act 2"});
    // The cases run on the same boards, each on the names the one before left. Board 0 stays
    // shown, so renaming board 1 leaves the title alone, and index 5, past the last tab, must
    // change nothing.
    const struct {
        const char* typed;
        qsizetype at;
        QStringList names;
        const char* title;
    } cases[] = {
        {"  Overture  ", 0, {"Overture", "Act 2"}, "Clipdeck - Overture"},
        {"Finale", 1, {"Overture", "Finale"}, "Clipdeck - Overture"},
        {"   ", 0, {"Overture", "Finale"}, "Clipdeck - Overture"},
        {"Nowhere", 5, {"Overture", "Finale"}, "Clipdeck - Overture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Beginning and ending are called as a pair on the controller, as the tab bar would do
        // around typing, so no field needs to be open.
        tabs->tabBarDidBeginEditingNameAtIndex(bar(), c.at);
        tabs->tabBarDidEndEditingName(bar(), c.typed, c.at);
        EXPECT_EQ(list->clipdeckNames(), c.names);
        EXPECT_EQ(QStringList({bar()->nameAtIndex(0), bar()->nameAtIndex(1)}), c.names);
        EXPECT_EQ(window->windowTitle(), c.title);
    }
}

// A board's name takes no more than a name holds wherever it is typed, and a name the board
// would refuse is told: in the rename sheet, beside the field (OK waits); in the tab, once the
// tab's field closes (the tab shows the name the board keeps).
TEST_F(Tabs, ABoardNameTakesNoMoreThanTheLimitAndOneTheBoardRefusesIsTold)
{
    start({"Act 1", "Act 2"});
    // This character lies above U+FFFF, so the string holds it as two UTF-16 units; the messages
    // below must still name it as the single U+10EADE.
    const QString unsendable = QStringLiteral("Act \U0010EADE");
    click(window->clipdeckControl(), CKClipdeckWindow::kRenameClipdeckTag);
    auto* sheet = qobject_cast<CKClipdeckNameController*>(waitForSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->nameMessage()->isHidden());
    // Inserting over a selection replaces it the way typing or pasting does, so the field's limit
    // applies: of 300 letters 255 stay and 45 are left out.
    sheet->nameTextField()->selectAll();
    sheet->nameTextField()->insert(QString(300, u'n'));
    EXPECT_EQ(sheet->nameTextField()->text(), QString(255, u'n'));
    EXPECT_EQ(sheet->nameMessage()->text(), "A name holds at most 255 characters: the rest was left out.");
    EXPECT_FALSE(sheet->nameMessage()->isHidden());
    sheet->nameTextField()->selectAll();
    sheet->nameTextField()->insert(unsendable);
    EXPECT_EQ(sheet->nameMessage()->text(),
              "This name cannot be taken: it holds the character U+10EADE, which remotes cannot be sent.");
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    sheet->nameTextField()->selectAll();
    // A name cut to the limit is valid, so it must turn OK on again after the refused one turned
    // it off.
    sheet->nameTextField()->insert(QString(300, u'n'));
    ASSERT_TRUE(sheet->okButton()->isEnabled());
    sheet->okButton()->click();
    EXPECT_EQ(list->clipdeckNames(), (QStringList{QString(255, u'n'), "Act 2"}));

    bar()->beginEditingNameAtIndex(1);
    ASSERT_TRUE(bar()->isEditing());
    bar()->textField()->selectAll();
    bar()->textField()->insert(QString(300, u't'));
    EXPECT_EQ(bar()->textField()->text(), QString(255, u't'));
    // The tab's field accepts the text; the refusal comes only when editing ends with the name to
    // be kept.
    bar()->textField()->setText(unsendable);
    bar()->endEditingName(true);
    EXPECT_EQ(list->clipdeckNames(), (QStringList{QString(255, u'n'), "Act 2"}));
    EXPECT_EQ(bar()->nameAtIndex(1), "Act 2");
    EXPECT_EQ(errors, QStringList{"The name \u201c" + unsendable + "\u201d cannot be taken.|Clipdeck cannot take this "
                                  "name: it holds the character U+10EADE, which remotes cannot be sent. The clipdeck "
                                  "keeps its name \u201cAct 2\u201d."});
}

// A remote's rename reaches the model through the sync controller, as every remote vote does:
// the board's tab and the board button show the new name at once, the shown board's and
// another's alike.
TEST_F(Tabs, ABoardRenamedByARemoteShowsItsNewNameAtOnce)
{
    namespace P = CKRemoteProtocol;
    start({"Act 1", "Act 2"}, 1);
    // Gives the sync controller a view of this test's list, asking it anew on each call, so votes
    // act on the same boards the tabs show.
    struct Boards : CKClipdeckParent {
        explicit Boards(const CKBoardListController& list) : list(list) {}
        QList<std::shared_ptr<CKClipdeck>> clipdecks() const override { return list.clipdecks(); }
        std::optional<std::size_t> selectedClipdeckIndex() const override
        {
            return std::size_t(list.selectedClipdeckIndex());
        }
        const CKBoardListController& list;
    } boards(*list);
    CKServerController* server = CKServerController::sharedSyncController();
    server->setClipdeckParent(&boards);
    // The change names its board by uuid, not by index. The result is true when the controller
    // applied the change.
    const auto voteName = [&](qsizetype index, const QString& name) {
        const QString uuid = list->clipdeckAtIndex(std::size_t(index))->uuid();
        return server->applyIncrementalChange(P::modifyChange(P::ClipdeckChange, "name", name, uuid)).has_value();
    };

    EXPECT_TRUE(voteName(1, "Finale"));
    EXPECT_EQ(shown(), showing("Finale"));
    // Act 1 is not the shown board, so only its tab may change; the title and the board button
    // keep Finale.
    EXPECT_TRUE(voteName(0, "Overture"));
    EXPECT_EQ(bar()->nameAtIndex(0), "Overture");
    EXPECT_EQ(shown(), showing("Finale"));
    // The sync controller is shared and outlives this test, while boards is a local, so the
    // pointer must be taken back before returning. The checks after it was set use EXPECT, which
    // does not return early and skip this line.
    server->setClipdeckParent(nullptr);
}
