// The list of boards in the running program with real board folders (offscreen window):
// start-up from the folders, deleting and its folders, folder moves that fail told in an
// alert, the 64-board limit, opening board folders and quitting with a pending rename. The
// list and the tabs alone are CKBoardListControllerTest's and CKBoardTabsControllerTest's.
#include "app/shell/AppController.h"
#include "app/archives/CKArchiveController.h"
#include "app/tabs/CKClipdeckNameController.h"
#include "app/tabs/CKDumbButton.h"

#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "BoardListTestSupport.h"
#include "ShellFixture.h"
#include "TestSound.h"
#include "UnmovableFolder.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "platform/UserDefaults.h"
#include "platform/FileNameBytes.h"
#include "support/SpecialFiles.h"
#include "zip/RAOperationQueue.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include <cstdio>

using namespace clipdeck::test;

namespace {

class Boards : public Shell {
protected:
    void writeBoards(const QStringList& names)
    {
        for (qsizetype index = 0; index < names.size(); ++index)
            folder.writeBoard(std::size_t(index), contentsXML(names[index], {}));
    }

    // The changes of the board shown, as "hide <name>" / "show <name>" (named when they
    // happen: a board left may be gone by the time the test looks).
    void recordShownBoards() { recordShownBoardChanges(controller->boardList(), shown); }

    QStringList shownName() const { return {controller->boardList().selectedClipdeckName(), window->windowTitle()}; }

    BoardsFolder folder;
    QStringList shown;
};

} // namespace

TEST_F(Boards, StartShowsTheBoardsOfTheFoldersAndTheOneShownLastTime)
{
    writeBoards({"Act 1", "Act 2", "Encore"});
    UserDefaults::standardUserDefaults().setInteger(2, AppController::SelectedClipdeckIndexKey);
    awake();
    EXPECT_EQ(&CKClipdeckHost::current(), controller.get());
    EXPECT_TRUE(CKSoundCachedFileSource::cacheOperationQueue().isSuspended());
    launch();
    EXPECT_FALSE(CKSoundCachedFileSource::cacheOperationQueue().isSuspended());
    EXPECT_EQ(controller->boardList().clipdeckNames(), (QStringList{"Act 1", "Act 2", "Encore"}));
    EXPECT_EQ(bar()->numberOfTabs(), 3);
    EXPECT_EQ(bar()->nameAtIndex(2), "Encore");
    EXPECT_EQ(bar()->selectedIndex(), 2);
    EXPECT_EQ(shownName(), (QStringList{"Encore", "Clipdeck - Encore"}));
    EXPECT_EQ(controller->selectedClipdeck(), controller->clipdeckAtIndex(2).get());
    // The board menu: no next board after the last.
    EXPECT_FALSE(window->nextClipdeckAction()->isEnabled());
    EXPECT_TRUE(window->previousClipdeckAction()->isEnabled());
    window->previousClipdeckAction()->trigger();
    EXPECT_EQ(controller->boardList().selectedClipdeckName(), "Act 2");
    EXPECT_TRUE(window->nextClipdeckAction()->isEnabled());
}


TEST_F(Boards, AnEmptyBoardsFolderGetsOneBoardWrittenToFolderZero)
{
    awake();
    launch();
    EXPECT_EQ(controller->boardList().clipdeckNames(), QStringList{"My Clipdeck"});
    EXPECT_TRUE(waitUntil([] { return namesOnDisk() == QStringList{"My Clipdeck"}; }));
}

TEST_F(Boards, ABoardsFolderThatCannotBeReadEndsTheProgramAndTouchesNothing)
{
    // A file where the boards folder should be: it can be neither made nor listed.
    const QString boards = CKClipdeck::clipdecksFolder();
    QDir(boards).removeRecursively();
    BoardsFolder::touch(boards, "not a folder");
    awake();
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 0);
    EXPECT_FALSE(controller->tabs().tabBarCanAddTab(bar()));
    answerAlert(CKAlert::FirstButtonReturn);
    EXPECT_TRUE(application().isTerminating());
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 0);
    EXPECT_TRUE(QFileInfo(boards).isFile());
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST_F(Boards, DeletingKeepsTheShownBoardShownAndTheFoldersInStep)
{
    const struct {
        const char* what;
        QStringList boards;
        qsizetype shownAt;
        qsizetype deleted;
        QStringList left;
        const char* shownAfter;
        QStringList notifications;
    } cases[] = {
        {"the shown last one", {"A", "B", "C"}, 2, 2, {"A", "B"}, "B", {"hide C", "show B"}},
        {"the shown middle one", {"A", "B", "C"}, 1, 1, {"A", "C"}, "C", {"hide B", "show C"}},
        {"one left of the shown", {"A", "B", "C"}, 2, 0, {"B", "C"}, "C", {}},
        {"one right of the shown", {"A", "B", "C"}, 0, 1, {"A", "C"}, "A", {}},
        {"the only one", {"A"}, 0, 0, {"My Clipdeck"}, "My Clipdeck", {"hide A", "show My Clipdeck"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardsFolder clean;
        writeBoards(c.boards);
        UserDefaults::standardUserDefaults().setInteger(c.shownAt, AppController::SelectedClipdeckIndexKey);
        awake();
        recordShownBoards();
        ASSERT_TRUE(controller->boardList().deleteClipdeckAtIndex(c.deleted));
        EXPECT_EQ(controller->boardList().clipdeckNames(), c.left);
        EXPECT_EQ(shownName(), (QStringList{c.shownAfter, QStringLiteral("Clipdeck - ") + c.shownAfter}));
        EXPECT_EQ(shown, c.notifications);
        EXPECT_EQ(bar()->numberOfTabs(), c.left.size());
        EXPECT_EQ(bar()->nameAtIndex(bar()->selectedIndex()), c.shownAfter);
        // Folders 0..n-1 hold the boards left, in order (a new board is written a moment later).
        for (const auto& board : controller->boardList().clipdecks())
            board->saveIfNeeded();
        EXPECT_EQ(namesOnDisk(), c.left);
        EXPECT_FALSE(QFileInfo::exists(CKClipdeck::clipdecksFolder() + "/tmp.clipdeck"));
        EXPECT_EQ(trashedNames().size(), 1);
        shown.clear();
        controller.reset();
    }
}



TEST_F(Boards, AFolderThatCannotMoveChangesNothingAndSaysSoOnce)
{
    writeBoards({"A", "B", "C", "D"});
    awake();
    launch();
    const QStringList before{"A", "B", "C", "D"};
    // Each refused change leaves everything as it was and shows one error.
    const auto expectUnchanged = [&] {
        EXPECT_EQ(controller->boardList().clipdeckNames(), before);
        EXPECT_EQ(namesOnDisk(), before);
        EXPECT_EQ(bar()->numberOfTabs(), 4);
        EXPECT_FALSE(QFileInfo::exists(CKClipdeck::clipdecksFolder() + "/tmp.clipdeck") &&
                     QFileInfo(CKClipdeck::clipdecksFolder() + "/tmp.clipdeck").isDir());
        CKAlert* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "The clipdecks could not be rearranged.");
        alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
        settleEventLoop();
        EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    };

    // Something already named "tmp.clipdeck" is never overwritten: nothing moves.
    const QString parked = CKClipdeck::clipdecksFolder() + "/tmp.clipdeck";
    BoardsFolder::touch(parked, "someone else's");
    EXPECT_FALSE(controller->boardList().moveClipdeckAtIndex(0, 2));
    expectUnchanged();
    EXPECT_FALSE(controller->boardList().deleteClipdeckAtIndex(1));
    expectUnchanged();
    QFile::remove(parked);

    // A folder behind the first that cannot move: the moves already made go back.
    for (const auto& board : controller->boardList().clipdecks())
        board->saveIfNeeded();
    const Unmovable stuck(CKClipdeck::pathForBundleAtIndex(2));
    if (!stuck.made)
        return; // not permitted here: the case above stands for it
    EXPECT_FALSE(controller->boardList().moveClipdeckAtIndex(0, 3));
    expectUnchanged();
    EXPECT_FALSE(controller->boardList().deleteClipdeckAtIndex(0));
    expectUnchanged();
}

TEST_F(Boards, SixtyFourBoardsAtMostAndThoseBeyondAreNamedInOneMessage)
{
    QStringList names;
    for (int index = 0; index < 66; ++index)
        names << QStringLiteral("Board %1").arg(index);
    writeBoards(names);
    awake();
    launch(1);
    ASSERT_EQ(launchErrors.size(), 1);
    EXPECT_EQ(launchErrors[0], "Some clipdecks were not opened.|Clipdeck shows at most 64 clipdecks. Not opened: "
                               "Board 64, Board 65.");
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 64);
    EXPECT_FALSE(bar()->addButton()->isEnabled());
    EXPECT_FALSE(window->newClipdeckAction()->isEnabled());

    controller->tabs().createNewClipdeck();
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 64);
    // The name sheet asking for a new board's name makes none either.
    controller->tabs().nameController()->setClipdeck(nullptr);
    controller->tabs().nameController(controller->tabs().nameController(), "One More");
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 64);

    TempFolder elsewhere;
    const QString show = elsewhere.file("Late Show.clipdeck");
    QDir().mkpath(show);
    BoardsFolder::touch(show + "/Contents.xml", contentsXML("Late Show", {}));
    controller->openFiles({show});
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "Clipdeck shows at most 64 clipdecks. Not opened: Late Show.");
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 64);
}

TEST_F(Boards, AClipdeckFolderOpensAsACopyAtTheEndAndShows)
{
    writeBoards({"A"});
    TempFolder elsewhere;
    const QString show = elsewhere.file("Opening Night.clipdeck");
    QDir().mkpath(show + "/Cache");
    BoardsFolder::touch(show + "/Contents.xml", contentsXML("Opening Night", {}));
    awake();
    launch();
    controller->application(&application(), show);
    // Copied in off the main thread.
    ASSERT_TRUE(waitUntil([&] { return !controller->archives()->isUnarchiving(); }));
    EXPECT_EQ(controller->boardList().clipdeckNames(), (QStringList{"A", "Opening Night"}));
    EXPECT_EQ(shownName(), (QStringList{"Opening Night", "Clipdeck - Opening Night"}));
    EXPECT_EQ(namesOnDisk(), (QStringList{"A", "Opening Night"}));
    EXPECT_TRUE(QFileInfo::exists(show + "/Contents.xml")); // the original stays

    // A folder that holds no board says so and adds nothing.
    const QString empty = elsewhere.file("Nothing.clipdeck");
    QDir().mkpath(empty);
    controller->application(&application(), empty);
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The clipdeck \"Nothing\" could not be imported.");
    EXPECT_EQ(alert->informativeText(),
              "\u201cNothing.clipdeck\u201d holds no clipdeck: there is no clipdeck document (Contents.xml) in it.");
    EXPECT_EQ(controller->boardList().numberOfClipdecks(), 2);
    EXPECT_EQ(namesOnDisk(), (QStringList{"A", "Opening Night"}));
}

// Sound files named on the command line (or handed over by a second start) go onto the board
// shown, from its first free cell, as the sound panel takes them; what no board can take is
// told, file by file.
TEST_F(Boards, SoundFilesOpenedWhileTheProgramRunsGoOntoTheShownBoardOrAreTold)
{
    writeBoards({"A"});
    awake();
    launch();
    const std::shared_ptr<CKClipdeck> board = controller->clipdeckAtIndex(0);
    addTestSound(*board, 0);
    TempFolder files;
    const QString wav = makeWAV(files, "Applause.wav", 4410);
    const QString text = files.file("Notes.txt");
    BoardsFolder::touch(text, "not a sound");
    controller->openFiles({wav});
    ASSERT_TRUE(waitUntil([&] { return board->soundExistsAtIndex(1); }));
    EXPECT_EQ(board->soundAtIndex(1)->name(), "Applause");

    // A file that is no sound is told by the import, as a dropped one is.
    controller->openFiles({text});
    CKAlert* refused = waitForAlert();
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->informativeText().contains("Notes.txt")) << qPrintable(refused->informativeText());
    refused->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));
    EXPECT_EQ(board->numberOfSounds(), 2u);

    // A board without a free cell takes nothing, and says which files and why.
    for (std::size_t cell = 2; cell < board->numberOfCells(); ++cell)
        addTestSound(*board, cell);
    controller->openFiles({wav, makeWAV(files, "Thunder.wav", 4410)});
    CKAlert* untaken = waitForAlert();
    ASSERT_NE(untaken, nullptr);
    EXPECT_EQ(untaken->text(), "The sound files were not added.");
    EXPECT_EQ(untaken->informativeText(),
              "Every cell of the clipdeck \u201cA\u201d is taken.\n \u2022 Applause.wav\n \u2022 Thunder.wav");
}

// What is named to the program that it cannot take is told in one message, which says whether
// the rest went on: a file not there, a name that is no UTF-8 (written out, never taken for
// another file's), what is no regular file (a named pipe, a socket, a device, a link to a pipe:
// never opened, an open of a pipe would hold the main thread) and a folder that holds no file;
// of a folder named, what it holds of these, and its empty folders, from that folder on. A
// folder of sounds goes in as a drop of it does, its files in order.
TEST_F(Boards, WhatIsNamedButCannotBeTakenIsToldInOneMessageSayingWhetherTheRestWentOn)
{
    writeBoards({"A"});
    awake();
    launch();
    const std::shared_ptr<CKClipdeck> board = controller->clipdeckAtIndex(0);
    TempFolder files;
    const QString wav = makeWAV(files, "Applause.wav", 4410);
    QDir().mkpath(files.file("Cues/More"));
    QDir().mkpath(files.file("Cues/Nothing"));
    makeWAV(files, "Cues/Bell.wav", 4410);
    makeWAV(files, "Cues/More/Gong.wav", 4410);
    QDir().mkpath(files.file("Empty/Nothing"));
    QStringList special;
    for (SpecialFile kind : kSpecialFiles) {
        special << files.file(QStringLiteral("special%1.wav").arg(int(kind)));
        makeSpecialFile(kind, special.last());
    }
    makeSpecialFile(SpecialFile::NamedPipe, files.file("Cues/pipe.wav"));
    ASSERT_TRUE(QFile::link(special[0], files.file("Cues/piped.wav")));
    // Names in Latin-1, as an older system wrote them: no UTF-8.
    const QByteArray latin1 = QFile::encodeName(files.path()) + "/caf\xE9.wav";
    for (const QByteArray& name : {latin1, QFile::encodeName(files.path()) + "/Cues/caf\xE9.wav"}) {
        FILE* made = std::fopen(name.constData(), "w");
        ASSERT_NE(made, nullptr);
        std::fclose(made);
    }
    const QString untakenList = "These files were not found.\n \u2022 Gone.wav\n"
                                "These are not regular files, which Clipdeck does not open.\n"
                                " \u2022 special0.wav: a named pipe\n \u2022 special1.wav: a socket\n"
                                " \u2022 special2.wav: a device\n \u2022 special3.wav: a named pipe\n"
                                "These folders hold no files.\n \u2022 Empty";

    controller->openFiles(QStringList{special[0], wav, files.file("Gone.wav")} + special.mid(1)
                          + QStringList{files.file("Empty"), files.file("Cues"), FileNameBytes::decode(latin1)});
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Some sound files were not added.");
    EXPECT_EQ(alert->informativeText(),
              "These files were not found.\n \u2022 Gone.wav\n"
              "These names are not UTF-8: Clipdeck cannot open the files they name.\n"
              " \u2022 Cues/caf\\xE9.wav\n \u2022 caf\\xE9.wav\n"
              "These are not regular files, which Clipdeck does not open.\n"
              " \u2022 special0.wav: a named pipe\n \u2022 special1.wav: a socket\n"
              " \u2022 special2.wav: a device\n \u2022 special3.wav: a named pipe\n"
              " \u2022 Cues/pipe.wav: a named pipe\n \u2022 Cues/piped.wav: a named pipe\n"
              "These folders hold no files.\n \u2022 Empty\n \u2022 Cues/Nothing");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    ASSERT_TRUE(waitUntil([&] { return board->numberOfSounds() == 3; }));
    EXPECT_EQ(board->soundAtIndex(0)->name(), "Applause");
    EXPECT_EQ(board->soundAtIndex(1)->name(), "Bell");
    EXPECT_EQ(board->soundAtIndex(2)->name(), "Gong");
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    // Nothing to take: the message says none went.
    controller->openFiles(QStringList{files.file("Gone.wav")} + special + QStringList{files.file("Empty")});
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The sound files were not added.");
    EXPECT_EQ(alert->informativeText(), untakenList);
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    // No free cell: the files that would have gone are named with the rest, in the same message.
    for (std::size_t cell = 3; cell < board->numberOfCells(); ++cell)
        addTestSound(*board, cell);
    controller->openFiles({special[0], wav, files.file("Cues/More")});
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The sound files were not added.");
    EXPECT_EQ(alert->informativeText(),
              "These are not regular files, which Clipdeck does not open.\n \u2022 special0.wav: a named pipe\n"
              "Every cell of the clipdeck \u201cA\u201d is taken.\n \u2022 Applause.wav\n \u2022 More");
}

TEST_F(Boards, QuittingWritesARenameMadeJustBeforeAndAsksOnlyWhileABoardImports)
{
    writeBoards({"A"});
    awake();
    launch();
    controller->tabs().tabBarDidEndEditingName(bar(), "Finale", 0);
    EXPECT_FALSE(controller->isBusyImportingSounds()); // a save waiting is no reason to ask
    controller->clipdeckAtIndex(0)->setIsPreImporting(true);
    EXPECT_TRUE(controller->isBusyImportingSounds());
    controller->clipdeckAtIndex(0)->setIsPreImporting(false);
    application().terminate(TerminationRequest::Quit);
    EXPECT_TRUE(application().isTerminating());
    EXPECT_EQ(namesOnDisk(), QStringList{"Finale"});
}
