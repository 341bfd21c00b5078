// The board list alone, over real board folders and without a window: loading, which board
// shows and what it announces (and in which order), deleting and moving with their folders,
// folder moves that fail or may not happen, and what it passes on about its boards.
#include "app/tabs/CKBoardListController.h"

#include "AppTestSupport.h"
#include "BoardListTestSupport.h"
#include "UnmovableFolder.h"
#include "platform/FoundationExtensions.h"
#include "platform/UserDefaults.h"
#include "support/CutShortWrite.h"

#include <QDir>

using namespace clipdeck::test;

namespace {

class BoardList : public ::testing::Test, public BoardListFixture {
protected:
    // Every signal of the list, in order: "hide X", "show Y", "selection i", "selected i",
    // "settled", "inserted i", "removing X at i", "moved i>j", "list changed".
    void recordSignals()
    {
        recordShownBoardChanges(*list, log);
        CKBoardListController* l = list.get();
        QObject::connect(l, &CKBoardListController::selectionChanged, l,
                         [this](qsizetype index) { log << QStringLiteral("selection %1").arg(index); });
        QObject::connect(l, &CKBoardListController::clipdeckSelected, l,
                         [this](qsizetype index) { log << QStringLiteral("selected %1").arg(index); });
        QObject::connect(l, &CKBoardListController::selectionSettled, l, [this] { log << "settled"; });
        QObject::connect(l, &CKBoardListController::clipdeckInserted, l,
                         [this](qsizetype index) { log << QStringLiteral("inserted %1").arg(index); });
        QObject::connect(l, &CKBoardListController::clipdeckWillBeRemoved, l,
                         [this](CKClipdeck* board, qsizetype index) {
                             // Still in the list, at the index told.
                             EXPECT_EQ(list->indexOfClipdeck(board), std::size_t(index));
                             log << QStringLiteral("removing %1 at %2").arg(board->name()).arg(index);
                         });
        QObject::connect(l, &CKBoardListController::clipdeckMoved, l, [this](qsizetype from, qsizetype to) {
            log << QStringLiteral("moved %1>%2").arg(from).arg(to);
        });
        QObject::connect(l, &CKBoardListController::listChanged, l, [this] { log << "list changed"; });
    }

    qint64 storedIndex() const
    {
        return UserDefaults::standardUserDefaults().integerForKey(CKBoardListController::SelectedClipdeckIndexKey);
    }

    QStringList log;
};

} // namespace

TEST_F(BoardList, LoadingTakesTheFoldersInOrderUpToTheLimitAndNeverLeavesTheListEmpty)
{
    // None: one new board, written a moment later.
    load({});
    EXPECT_EQ(list->clipdeckNames(), QStringList{"My Clipdeck"});
    EXPECT_TRUE(list->canAddClipdeck());
    EXPECT_TRUE(errors.isEmpty());
    list.reset();

    // Past the limit: those beyond are named in one message and never written.
    BoardsFolder clean;
    QStringList names;
    for (int index = 0; index < 66; ++index)
        names << QStringLiteral("Board %1").arg(index);
    makeList();
    load(names);
    EXPECT_EQ(list->numberOfClipdecks(), CKBoardListController::kMaximumClipdecks);
    EXPECT_EQ(list->clipdeckAtIndex(63)->name(), "Board 63");
    EXPECT_EQ(list->clipdeckAtIndex(63)->boardIndex(), 63u);
    EXPECT_EQ(errors, QStringList{"Some clipdecks were not opened.|Clipdeck shows at most 64 clipdecks. Not opened: "
                                  "Board 64, Board 65."});
    EXPECT_FALSE(list->canAddClipdeck());
    EXPECT_EQ(list->addNewClipdeck(), nullptr);
    EXPECT_EQ(list->pathForNewClipdeck(), CKClipdeck::pathForBundleAtIndex(64));
}

TEST_F(BoardList, ABoardsFolderThatCannotBeReadIsReportedAndNothingIsMade)
{
    const QString boards = CKClipdeck::clipdecksFolder();
    QDir(boards).removeRecursively();
    BoardsFolder::touch(boards, "not a folder");
    list->loadClipdecks();
    EXPECT_EQ(unloadable.size(), 1);
    EXPECT_TRUE(list->isUnloadable());
    EXPECT_EQ(list->numberOfClipdecks(), 0);
    EXPECT_EQ(list->addNewClipdeck(), nullptr);
    EXPECT_EQ(list->shownClipdeck(), nullptr);
    EXPECT_TRUE(QFileInfo(boards).isFile());
}

// A board's save that failed and could not remove its temporary (the run then quitting
// normally) leaves what a kill at its rename leaves: the next start tells it as a save that
// did not finish, never as a run that ended while saving. With what an import of sounds left
// in the board's cache beside it, the one alert names both works.
TEST_F(BoardList, WhatEarlierRunsLeftUnfinishedIsToldInOneAlertThatNamesTheWork)
{
    const QString saveLine = "The last save of the clipdeck \u201cShow\u201d did not finish: it is as it was saved before.";
    folder.writeBoard(0, contentsXML("Show", {}));
    temporaryLeftByAWrite(CKClipdeck::pathForBundleAtIndex(0) + "/Contents.xml", "<clipdeck name=\"Show saved\"/>");
    list->loadClipdecks();
    EXPECT_EQ(errors, QStringList{"A save did not finish.|" + saveLine});
    EXPECT_EQ(list->clipdeckNames(), QStringList{"Show"});
    list.reset();

    BoardsFolder clean;
    errors.clear();
    makeList();
    folder.writeBoard(0, contentsXML("Show", {}));
    temporaryLeftByAWrite(CKClipdeck::pathForBundleAtIndex(0) + "/Contents.xml", "<clipdeck name=\"Show saved\"/>");
    const QString kick = stringWithNewUUID() + "-kick.wav";
    BoardsFolder::touch(CKClipdeck::pathForBundleAtIndex(0) + "/Cache/" + kick);
    list->loadClipdecks();
    EXPECT_EQ(errors, QStringList{"Some of Clipdeck\u2019s work did not finish.|" + saveLine
                                  + "\nFiles in the clipdeck \u201cShow\u201d that none of its sounds uses, left by an "
                                    "import or a move of sounds that did not finish, are moved to the Trash: "
                                    "\u201c" + kick + "\u201d."});
}

TEST_F(BoardList, SelectingAnnouncesTheBoardShownOnlyWhenItChangesAndInOrder)
{
    load({"A", "B", "C"});
    recordSignals();
    const struct {
        const char* what;
        qsizetype index;
        bool editing;
        QStringList signals_;
        qsizetype shownAfter;
    } steps[] = {
        {"the first show", 1, false, {"show B", "selection 1", "selected 1", "settled"}, 1},
        {"the same board", 1, false, {"selection 1", "selected 1", "settled"}, 1},
        {"-1 is the last", -1, false, {"hide B", "show C", "selection 2", "selected 2", "settled"}, 2},
        {"the count is the first", 3, false, {"hide C", "show A", "selection 0", "selected 0", "settled"}, 0},
        {"beyond the list", 7, false, {"settled"}, 0},
        {"while a name is typed", 2, true, {}, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        log.clear();
        editingName = step.editing;
        list->selectClipdeckAtIndex(step.index);
        EXPECT_EQ(log, step.signals_);
        EXPECT_EQ(list->selectedClipdeckIndex(), step.shownAfter);
        EXPECT_EQ(list->shownClipdeck(), list->clipdeckAtIndex(std::size_t(step.shownAfter)));
        EXPECT_EQ(storedIndex(), step.shownAfter);
    }
    editingName = false;
    log.clear();
    list->nextClipdeck();
    list->previousClipdeck();
    list->previousClipdeck();
    EXPECT_EQ(log.filter("show "), (QStringList{"show B", "show A", "show C"}));
}

TEST_F(BoardList, DeletingKeepsTheShownBoardShownAndTheFoldersInStep)
{
    const struct {
        const char* what;
        QStringList boards;
        qsizetype shownAt;
        qsizetype deleted;
        QStringList left;
        const char* shownAfter;
        QStringList signals_;
    } cases[] = {
        {"the shown last one",
         {"A", "B", "C"},
         2,
         2,
         {"A", "B"},
         "B",
         {"removing C at 2", "hide C", "show B", "selection 1", "settled", "list changed"}},
        {"one left of the shown",
         {"A", "B", "C"},
         2,
         0,
         {"B", "C"},
         "C",
         {"removing A at 0", "selection 1", "settled", "list changed"}},
        {"the only one",
         {"A"},
         0,
         0,
         {"My Clipdeck"},
         "My Clipdeck",
         {"removing A at 0", "inserted 0", "hide A", "show My Clipdeck", "selection 0", "settled", "list changed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardsFolder clean;
        makeList();
        editsStopped = 0;
        load(c.boards);
        list->selectClipdeckAtIndex(c.shownAt);
        log.clear();
        recordSignals();
        ASSERT_TRUE(list->deleteClipdeckAtIndex(c.deleted));
        EXPECT_EQ(list->clipdeckNames(), c.left);
        EXPECT_EQ(list->selectedClipdeckName(), c.shownAfter);
        EXPECT_EQ(log, c.signals_);
        EXPECT_EQ(editsStopped, 1);
        for (qsizetype index = 0; index < c.left.size(); ++index)
            EXPECT_EQ(list->clipdeckAtIndex(std::size_t(index))->boardIndex(), std::size_t(index));
        for (const auto& board : list->clipdecks())
            board->saveIfNeeded();
        EXPECT_EQ(namesOnDisk(), c.left);
        EXPECT_FALSE(QFileInfo::exists(CKClipdeck::clipdecksFolder() + "/tmp.clipdeck"));
        EXPECT_EQ(trashedNames().size(), 1);
        log.clear();
    }
}

TEST_F(BoardList, MovingRenumbersTheFoldersAndShowsTheMovedBoardUnlessAFolderMayNotMove)
{
    load({"A", "B", "C", "D"});
    recordSignals();
    ASSERT_TRUE(list->moveClipdeckAtIndex(0, 2));
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"B", "C", "A", "D"}));
    EXPECT_EQ(namesOnDisk(), (QStringList{"B", "C", "A", "D"}));
    EXPECT_EQ(log, (QStringList{"show A", "selection 2", "selected 2", "settled", "moved 0>2"}));
    for (qsizetype index = 0; index < 4; ++index)
        EXPECT_EQ(list->clipdeckAtIndex(std::size_t(index))->boardIndex(), std::size_t(index));

    // Refused: nothing moves, and whoever shows the list is told to show it as it is again.
    const QStringList order{"B", "C", "A", "D"};
    const struct {
        const char* what;
        qsizetype from, to;
        bool busy;
        qsizetype preImporting;
    } refusals[] = {
        {"an export or unpacking runs", 3, 0, true, -1},
        {"a board between imports", 0, 3, false, 2},
        {"the board moved imports", 1, 0, false, 1},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        log.clear();
        busy = refusal.busy;
        if (refusal.preImporting >= 0)
            list->clipdeckAtIndex(std::size_t(refusal.preImporting))->setIsPreImporting(true);
        EXPECT_FALSE(list->moveClipdeckAtIndex(refusal.from, refusal.to));
        EXPECT_EQ(list->clipdeckNames(), order);
        EXPECT_EQ(namesOnDisk(), order);
        EXPECT_EQ(log, QStringList{"list changed"});
        if (refusal.preImporting >= 0)
            list->clipdeckAtIndex(std::size_t(refusal.preImporting))->setIsPreImporting(false);
        busy = false;
    }
    // A board importing outside the folders that move does not hold them.
    list->clipdeckAtIndex(0)->setIsPreImporting(true);
    EXPECT_TRUE(list->moveClipdeckAtIndex(2, 3));
    list->clipdeckAtIndex(0)->setIsPreImporting(false);
    // Positions that are not there, or no move at all: false, and nothing said.
    log.clear();
    for (const auto& [from, to] : {std::pair{1, 1}, {-1, 2}, {0, 4}})
        EXPECT_FALSE(list->moveClipdeckAtIndex(from, to));
    EXPECT_TRUE(log.isEmpty());
    // While busy a delete is refused as well.
    busy = true;
    EXPECT_FALSE(list->deleteClipdeckAtIndex(0));
    EXPECT_EQ(list->numberOfClipdecks(), 4);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(BoardList, AFolderThatCannotMovePutsBackWhatMovedAndTheErrorIsShownOnce)
{
    load({"A", "B", "C", "D"});
    for (const auto& board : list->clipdecks())
        board->saveIfNeeded();
    recordSignals();
    const QStringList before{"A", "B", "C", "D"};
    const QString error = "The clipdecks could not be rearranged.|The folder \"%1\" could not be renamed to \"%2\".";
    const auto expectUnchanged = [&](const QString& told) {
        EXPECT_EQ(list->clipdeckNames(), before);
        EXPECT_EQ(namesOnDisk(), before);
        EXPECT_EQ(errors, QStringList{told});
        for (qsizetype index = 0; index < 4; ++index)
            EXPECT_EQ(list->clipdeckAtIndex(std::size_t(index))->boardIndex(), std::size_t(index));
        errors.clear();
    };

    // Something already named "tmp.clipdeck" is never overwritten: nothing moves.
    const QString parked = CKClipdeck::clipdecksFolder() + "/tmp.clipdeck";
    BoardsFolder::touch(parked, "someone else's");
    EXPECT_FALSE(list->moveClipdeckAtIndex(0, 2));
    expectUnchanged(error.arg("0.clipdeck", "tmp.clipdeck"));
    EXPECT_FALSE(list->deleteClipdeckAtIndex(1));
    expectUnchanged(error.arg("1.clipdeck", "tmp.clipdeck"));
    // The refused move has the list shown again; the refused delete changed nothing shown.
    EXPECT_EQ(log, QStringList{"list changed"});
    QFile::remove(parked);

    // A folder behind the first that cannot move: the moves already made go back.
    const Unmovable stuck(CKClipdeck::pathForBundleAtIndex(2));
    if (!stuck.made)
        return; // not permitted here: the case above stands for it
    EXPECT_FALSE(list->moveClipdeckAtIndex(0, 3));
    expectUnchanged(error.arg("2.clipdeck", "1.clipdeck"));
    EXPECT_FALSE(list->deleteClipdeckAtIndex(0));
    expectUnchanged(error.arg("2.clipdeck", "1.clipdeck"));
    EXPECT_FALSE(QFileInfo::exists(parked));
}

TEST_F(BoardList, SoundsAddedAnywhereAndImportsOfListedBoardsAreAnnounced)
{
    load({"A", "B"});
    int soundsAdded = 0;
    QStringList importing;
    QObject::connect(list.get(), &CKBoardListController::soundAddedToAnyClipdeck, list.get(), [&] { ++soundsAdded; });
    QObject::connect(list.get(), &CKBoardListController::clipdeckImportingChanged, list.get(),
                     [&](CKClipdeck* board) { importing << board->name(); });

    // Any board counts for the sounds, one not in the list yet too (a board being brought in).
    const auto outside = std::make_shared<CKClipdeck>();
    for (CKClipdeck* board : {list->clipdeckAtIndex(1).get(), outside.get()})
        board->addSound(std::make_shared<ImportingSound>(), 0, false);
    EXPECT_EQ(soundsAdded, 2);

    const auto announce = [](CKClipdeck& board) {
        static_cast<ImportingSound&>(*board.soundAtIndex(0)).announceImporting(true);
    };
    announce(*list->clipdeckAtIndex(1));
    announce(*outside);
    EXPECT_EQ(importing, QStringList{"B"});

    // A deleted board is no longer followed.
    const std::shared_ptr<CKClipdeck> deleted = list->clipdeckAtIndex(1);
    ASSERT_TRUE(list->deleteClipdeckAtIndex(1));
    deleted->addSound(std::make_shared<ImportingSound>(), 0, false);
    importing.clear();
    announce(*deleted);
    EXPECT_TRUE(importing.isEmpty());
}

TEST_F(BoardList, RemoteBoardChangesAreNotApplied)
{
    load({"A", "B"});
    EXPECT_FALSE(list->addModel(std::make_shared<CKClipdeck>(), 0));
    EXPECT_FALSE(list->rearrange(0, 1));
    EXPECT_FALSE(list->deleteModel(0));
    EXPECT_EQ(list->clipdeckNames(), (QStringList{"A", "B"}));
}
