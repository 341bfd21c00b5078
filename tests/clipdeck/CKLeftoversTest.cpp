// What a start finds of work earlier runs did not finish, in the boards folder and in the
// temporary folder: what is settled, what is left alone (anything not the program's own), and
// the line each leftover is told in under the one alert's heading, which names the work.
#include "clipdeck/CKLeftovers.h"

#include "ArchiveTestSupport.h"
#include "BoardTestSupport.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKScratchFolders.h"
#include "clipdeck/CKStrayFiles.h"
#include "clipdeck/CKWorkNotes.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "platform/FoundationExtensions.h"
#include "support/CutShortWrite.h"
#include "support/QStringPrinter.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

void PrintTo(const CKLeftover& leftover, std::ostream* out)
{
    *out << "{" << int(leftover.work) << ", \"" << leftover.line.toStdString() << "\", \"" << leftover.subject.toStdString()
         << "\"}";
}

namespace {

using Work = CKLeftover::Work;

QList<CKLeftover> sorted(QList<CKLeftover> leftovers)
{
    std::sort(leftovers.begin(), leftovers.end(), [](const CKLeftover& a, const CKLeftover& b) {
        return std::pair(a.work, a.line) < std::pair(b.work, b.line);
    });
    return leftovers;
}

QByteArray document(const QString& name)
{
    return "<clipdeck name=\"" + name.toUtf8() + "\"><rows>4</rows><columns>8</columns></clipdeck>";
}

// The system's temporary folder, one of the test's own while it lives.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() : previous_(qgetenv("TMPDIR")) { qputenv("TMPDIR", folder_.path().toLocal8Bit()); }
    ~OwnTemporaryFolder() { qputenv("TMPDIR", previous_); }
    QString path() const { return folder_.path(); }

private:
    TempFolder folder_;
    QByteArray previous_;
};

// An archive unpacked and handed over under its name, as the program does, but taken in by
// no import: what a run that ended right after the hand-over leaves.
void unpackWithoutImport(const QString& archive)
{
    struct Handed : CKZipUnarchiverDelegate {
        void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver*, const QUrl&) override {}
        void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error&) override { ended = true; }
        void zipUnarchiverDidCancel(CKZipUnarchiver*) override { ended = true; }
        void zipUnarchiverDidFinish(CKZipUnarchiver*) override { ended = true; }
        bool ended = false;
    } handed;
    CKZipUnarchiver unarchiver;
    unarchiver.setDelegate(&handed);
    unarchiver.importFile(archive);
    ASSERT_TRUE(waitUntil([&] { return handed.ended; }, 60000));
}

} // namespace

namespace {

// The leftovers as the alert tells them: work and line.
QList<CKLeftover> linesOf(QList<CKLeftover> leftovers)
{
    for (CKLeftover& leftover : leftovers)
        leftover.subject.clear();
    return sorted(leftovers);
}

} // namespace

// Every kind of leftover at once, as a start settles them (the boards folder, the temporary
// folder, then the boards' caches as they load): each settled thing has its line, naming the
// work that left it, and what is not the program's own stays where it is (folders of the
// user's under the names the program's scratch folders had before), or, in a board's cache,
// goes to the Trash told as what it is.
TEST(CKLeftovers, eachLeftoverIsSettledAndToldInALineThatNamesTheWorkThatLeftIt)
{
    BoardsFolder boards;
    TestShell shell;
    OwnTemporaryFolder temporary;
    TempFolder archives;
    const QString data = CKClipdeck::clipdecksFolder();

    // Board 0: a sound, its document's later save cut short, and in its cache what a save of
    // its settings, an import of sounds and the conversion of its sound left, and a file of
    // the user's.
    const QString uuid = "A0000000-0000-4000-8000-00000000000A";
    const QString sound = uuid + "-drum.m4a";
    const QString board0 = boards.writeBoard(0, contentsXML("Show", {"0|drum|" + uuid + "|Cache/" + sound}));
    BoardsFolder::touch(board0 + "/Cache/" + sound);
    temporaryLeftByAWrite(board0 + "/Contents.xml", "<clipdeck name=\"Show saved\"/>");
    temporaryLeftByAWrite(board0 + "/Cache/" + sound + ".settings", "<plist/>");
    const QString imported = stringWithNewUUID() + "-kick.wav";
    BoardsFolder::touch(board0 + "/Cache/" + imported);
    // (The file the sound was converted from, with its settings, and a conversion's output.)
    const QStringList converting{uuid + "-drum.wav", uuid + "-drum.wav.settings", uuid + "-drum_export.m4a"};
    for (const QString& name : converting)
        BoardsFolder::touch(board0 + "/Cache/" + name);
    BoardsFolder::touch(board0 + "/Cache/kick.wav", "the user's");
    // A copy of the sound's file made by hand, named after the sound but by no work of the
    // program's.
    const QString handMade = uuid + "-drum (copy).m4a";
    BoardsFolder::touch(board0 + "/Cache/" + handMade, "the user's");
    // Beside its document, copies the user keeps, and a temporary of an older version.
    const QStringList usersCopies{"Contents.xml.backup", "Contents.xml.before", "Contents.xml.saved1",
                                  "Contents.xml.Ab3dE9"};
    for (const QString& name : usersCopies)
        BoardsFolder::touch(board0 + "/" + name, "the user's");
    // Board 1: its first save cut short, whole. Board 2: an import that put it in place but
    // did not finish (marked by an older version, with the name alone).
    QDir().mkpath(data + "/1.clipdeck/Cache");
    temporaryLeftByAWrite(data + "/1.clipdeck/Contents.xml", document("Fresh"));
    boards.writeBoard(2, document("Imported"));
    BoardsFolder::touch(data + "/2.clipdeck/" + CKClipdeck::ImportUnderWayFileName, "Gala");
    // Imports cut short before their boards were in place: a copy marked with its source; an
    // older version's, not marked yet; and a folder of that version's prefix that is not an
    // import's.
    const QString marked = data + "/" + CKScratchFolders::newName(CKScratchFolders::Import);
    BoardsFolder::touch(marked + "/Contents.xml", document("Matinee"));
    BoardsFolder::touch(marked + "/" + CKClipdeck::ImportUnderWayFileName,
                        CKClipdeck::importMark(archives.file("Matinee.clipdeck")));
    BoardsFolder::touch(data + "/Importing-" + stringWithNewUUID() + "/Contents.xml", document("Unmarked"));
    BoardsFolder::touch(data + "/Importing-notes/list.txt", "the user's");
    // An export cut short: its scratch folder.
    BoardsFolder::touch(data + "/" + CKScratchFolders::newName(CKScratchFolders::Export) + "/0.clipdeck/Contents.xml",
                        document("Show"));
    // In the temporary folder: an archive handed over but never taken in, the folder of an
    // unpacking cut short, and one that had unpacked nothing.
    writeArchive(archives.file("Party.ckzip"), {{"Show.clipdeck/Contents.xml", document("Party")}});
    unpackWithoutImport(archives.file("Party.ckzip"));
    // (The unpacking's own folder goes on the unarchiver's worker.)
    ASSERT_TRUE(waitUntil([&] {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            == QStringList{"Party.clipdeck"};
    }));
    const QString unpacking = temporary.path() + "/" + CKScratchFolders::newName(CKScratchFolders::Unpacking);
    BoardsFolder::touch(unpacking + "/Show.clipdeck/Contents.xml");
    QDir().mkpath(temporary.path() + "/" + CKScratchFolders::newName(CKScratchFolders::Unpacking));
    // Folders of the user's, under names the program's scratch folders had before.
    // And folders of the user's under the names of the scratch folders, but for their UUID.
    const QString usersFolders[] = {data + "/Export", data + "/Under way",
                                    temporary.path() + "/" + stringWithNewUUID() + ".clipdeck",
                                    data + "/.clipdeck-export-notes", data + "/.clipdeck-import-notes",
                                    temporary.path() + "/.clipdeck-unpacking-notes"};
    for (const QString& folder : usersFolders)
        BoardsFolder::touch(folder + "/Show.clipdeck/Contents.xml", "the user's");

    QList<CKLeftover> told = CKClipdeck::removeLeftoversOfEarlierRuns() + CKZipUnarchiver::removeFoldersLeftByEarlierRuns();
    QList<Error> failures;
    shell.clipdecks = CKClipdeck::loadAllClipdecks(&failures, &told);
    EXPECT_TRUE(failures.isEmpty());

    const QString cutShort = QStringLiteral(" was cut short and was undone: import it again.");
    const QString strays = QStringLiteral("Files in the clipdeck \u201cShow\u201d ");
    const QList<CKLeftover> expected{
        {Work::Save, "The last save of the clipdeck \u201cShow\u201d did not finish: it is as it was saved before."},
        {Work::Save, "The save of the clipdeck \u201cFresh\u201d did not finish: it was restored as that save left it."},
        {Work::Save, strays + "left by a save of its sounds\u2019 settings that did not finish are moved to the Trash: "
                              "\u201c." + sound + ".settings.clipdeck-write-"},
        {Work::BoardImport, "The import of \u201cGala\u201d" + cutShort},
        {Work::BoardImport, "The import of \u201cMatinee\u201d" + cutShort},
        {Work::BoardImport, "An import of a clipdeck" + cutShort},
        {Work::BoardImport, "The import of \u201cParty\u201d" + cutShort},
        {Work::BoardImport, "The import of an archive was cut short while it was unpacked and was undone: import it again."},
        {Work::SoundImport, strays + "that none of its sounds uses, left by an import or a move of sounds that did not "
                                     "finish, are moved to the Trash: \u201c" + imported + "\u201d."},
        {Work::SoundConversion, strays + "left by a conversion of its sounds that did not finish are moved to the Trash: "
                                         "\u201c" + converting.join("\u201d, \u201c") + "\u201d."},
        {Work::UnusedFiles, strays + "that none of its sounds uses are moved to the Trash: \u201c" + handMade +
                                "\u201d, \u201ckick.wav\u201d."},
    };
    // The temporary's unique ending is the write's own: that line is matched up to it.
    QList<CKLeftover> compared = told;
    for (CKLeftover& leftover : compared) {
        if (leftover.line.contains(".clipdeck-write-"))
            leftover.line = leftover.line.left(leftover.line.indexOf(".clipdeck-write-") + 16);
    }
    EXPECT_EQ(linesOf(compared), sorted(expected));

    // What was settled is gone or in place; what is not the program's is untouched.
    EXPECT_EQ(boards.folderNames(), QStringList({"0.clipdeck", "1.clipdeck", "Export", "Importing-notes", "Under way"}));
    EXPECT_EQ(scratchFoldersIn(data), QStringList({".clipdeck-export-notes", ".clipdeck-import-notes"}));
    EXPECT_TRUE(readFile(board0 + "/Contents.xml").contains("name=\"Show\""));
    EXPECT_TRUE(readFile(data + "/1.clipdeck/Contents.xml").contains("name=\"Fresh\""));
    QStringList inBoard0 = QDir(board0).entryList(QDir::Files | QDir::Hidden);
    QStringList expectedInBoard0 = usersCopies + QStringList{"Contents.xml"};
    expectedInBoard0.sort();
    EXPECT_EQ(inBoard0, expectedInBoard0);
    for (const QString& name : usersCopies)
        EXPECT_EQ(readFile(board0 + "/" + name), "the user's") << name.toStdString();
    for (const QString& folder : usersFolders)
        EXPECT_EQ(readFile(folder + "/Show.clipdeck/Contents.xml"), "the user's") << folder.toStdString();
    EXPECT_EQ(readFile(data + "/Importing-notes/list.txt"), "the user's");
    QStringList usersInTemporary{QFileInfo(usersFolders[2]).fileName(), QFileInfo(usersFolders[5]).fileName()};
    usersInTemporary.sort();
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              usersInTemporary);
    CKStrayFiles::waitUntilDone();
    EXPECT_EQ(trashedNames().size(), 7) << trashedNames().join(", ").toStdString();

    // Told in one alert, each work's lines together, the files no work left last.
    const Error alert = CKLeftovers::alert(told);
    EXPECT_EQ(alert.description(), "Some of Clipdeck\u2019s work did not finish.");
    EXPECT_TRUE(alert.localizedFailureReason.startsWith("The last save of the clipdeck \u201cShow\u201d"))
        << alert.localizedFailureReason.toStdString();
    EXPECT_TRUE(alert.localizedFailureReason.endsWith("\u201ckick.wav\u201d."));
}

// A folder named as older versions named their notes' is the user's as much as the program's:
// one that holds no note of ours stays, empty or not, and one goes only with the last note of
// ours it held. A link in place of the notes' folder leads to a folder never emptied.
TEST(CKLeftovers, onlyAFolderOfNotesThatHeldOursGoesAndALinkInItsPlaceIsNeverFollowed)
{
    BoardsFolder boards;
    const QString data = CKClipdeck::clipdecksFolder();
    const QString older = data + "/Under way";
    ASSERT_TRUE(QDir().mkpath(older));
    CKClipdeck::removeLeftoversOfEarlierRuns();
    EXPECT_TRUE(QFileInfo(older).isDir()) << "an empty folder of the user's";

    const QString note = older + "/" + stringWithNewUUID() + ".plist";
    BoardsFolder::touch(note, "<plist><dict><key>kind</key><string>test</string></dict></plist>");
    ASSERT_EQ(CKWorkNotes::notes("test").size(), 1);
    CKWorkNotes::remove(CKWorkNotes::notes("test").first().path);
    EXPECT_FALSE(QFileInfo::exists(older)) << "gone with the note of ours it held";

    TempFolder users;
    BoardsFolder::touch(users.file("kick.wav"), "the user's");
    ASSERT_EQ(::symlink(QFile::encodeName(users.path()).constData(),
                        QFile::encodeName(data + "/" + CKWorkNotes::FolderName).constData()),
              0);
    CKClipdeck::removeLeftoversOfEarlierRuns();
    EXPECT_TRUE(QFile::exists(users.file("kick.wav")));
}

// Links in the boards folder under the names of the program's scratch folders (an import's
// copy, an older version's, an export's) or of a board folder, each leading to a folder of the
// user's that looks like a board whose import was cut short: every link stays as it is, what it
// leads to is neither walked nor moved, and no import is told as undone.
TEST(CKLeftovers, aLinkNamedLikeAScratchFolderOrABoardStaysAndWhatItLeadsToIsTheUsers)
{
    BoardsFolder boards;
    TempFolder users;
    const QString data = CKClipdeck::clipdecksFolder();
    const QString links[] = {
        data + "/" + CKScratchFolders::newName(CKScratchFolders::Import),
        data + "/Importing-" + stringWithNewUUID(),
        data + "/" + CKScratchFolders::newName(CKScratchFolders::Export),
        data + "/3.clipdeck",
    };
    QStringList usersFiles;
    for (qsizetype i = 0; i < qsizetype(std::size(links)); ++i) {
        const QString folder = users.file(QString::number(i));
        for (const QString& name : {folder + "/Contents.xml", folder + "/" + CKClipdeck::ImportUnderWayFileName}) {
            BoardsFolder::touch(name, "the user's");
            usersFiles << name;
        }
        ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(links[i]).constData()), 0);
    }

    EXPECT_EQ(CKClipdeck::removeLeftoversOfEarlierRuns(), QList<CKLeftover>());
    for (qsizetype i = 0; i < qsizetype(std::size(links)); ++i)
        EXPECT_EQ(QFileInfo(links[i]).symLinkTarget(), users.file(QString::number(i))) << links[i].toStdString();
    for (const QString& file : std::as_const(usersFiles))
        EXPECT_EQ(readFile(file), "the user's") << file.toStdString();
}

// An archive's import cut short at each of its steps, from its hand-over to the writing of its
// board, with its unpacked folder copied in (as from a temporary folder on another disk,
// where that folder stays until the import ends): the start undoes it and tells it once,
// what it left in the temporary folder and its copy in the boards folder being one import;
// once its board is written, nothing is told, and what is left of the unpacked folder goes.
TEST(CKLeftovers, anArchiveImportCutShortIsToldOnceWhereverItWasCut)
{
    enum class CutAfter { HandOver, Staging, Placement, Writing };
    const QString party = QStringLiteral("The import of \u201cParty\u201d was cut short and was undone: import it again.");
    const struct {
        const char* what;
        CutAfter cut;
        QString told; // empty: nothing
        QStringList boards;
    } cases[] = {
        {"after the hand-over", CutAfter::HandOver, party, {}},
        {"after its copy was made", CutAfter::Staging, party, {}},
        {"after its board was put in place", CutAfter::Placement, party, {}},
        {"after its board was written", CutAfter::Writing, {}, {"0.clipdeck"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardsFolder boards;
        TestShell shell;
        OwnTemporaryFolder temporary;
        TempFolder archives;
        writeArchive(archives.file("Party.ckzip"), {{"Show.clipdeck/Contents.xml", document("Show")}});
        unpackWithoutImport(archives.file("Party.ckzip"));
        const QString unpacked = temporary.path() + "/Party.clipdeck";
        ASSERT_TRUE(waitUntil([&] {
            return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                == QStringList{"Party.clipdeck"};
        }));
        std::shared_ptr<CKClipdeck> loaded;
        if (c.cut != CutAfter::HandOver) {
            Error error;
            std::optional<CKClipdeck::ImportPlan> plan = CKClipdeck::planImport(unpacked, true, &error);
            ASSERT_TRUE(plan);
            plan->staged = CKClipdeck::stageImport(*plan);
            ASSERT_TRUE(plan->staged);
            // Copied, not moved: the unpacked folder stays until the import is done with it.
            plan->makeCopy = false;
            QStringList leftovers;
            if (c.cut != CutAfter::Staging) {
                ASSERT_TRUE(CKClipdeck::enterImport(*plan, &leftovers, &error));
                CKClipdeck::placeImport(*plan);
                ASSERT_TRUE(plan->placed);
            }
            if (c.cut == CutAfter::Writing) {
                loaded = CKClipdeck::loadImport(*plan, &leftovers, &error);
                ASSERT_TRUE(loaded) << qPrintable(error.description());
                CKClipdeck::writeImport(*plan);
                ASSERT_EQ(plan->writeFailure, 0);
            }
            ASSERT_TRUE(leftovers.isEmpty());
        }

        const QList<CKLeftover> told =
            CKClipdeck::removeLeftoversOfEarlierRuns() + CKZipUnarchiver::removeFoldersLeftByEarlierRuns();
        EXPECT_EQ(CKLeftovers::alert(told).localizedFailureReason, c.told);
        EXPECT_EQ(boards.folderNames(), c.boards);
        EXPECT_EQ(scratchFoldersIn(CKClipdeck::clipdecksFolder()), QStringList());
        EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

// An unpacking cut short left its folder at whichever temporary place it had taken (the
// temporary folder, the runtime folder, the folder of the user's own): a start removes it from
// each, and tells each as an import undone.
TEST(CKLeftovers, anUnpackingCutShortIsRemovedFromWhicheverTemporaryPlaceItHadTaken)
{
    TempFolder places;
    const QString temporary = places.file("tmp"), runtime = places.file("run"), shared = places.file("shared");
    const QString usersOwn = QStringLiteral("%1/clipdeck-%2").arg(shared).arg(::geteuid());
    QStringList left;
    for (const QString& place : {temporary, runtime, usersOwn}) {
        ASSERT_TRUE(QDir().mkpath(place));
        ::chmod(QFile::encodeName(place).constData(), 0700);
        const QString scratch = place + "/" + CKScratchFolders::newName(CKScratchFolders::Unpacking);
        ASSERT_TRUE(QDir().mkpath(scratch + "/Show.clipdeck"));
        left << scratch;
    }
    const QList<CKLeftover> told = CKZipUnarchiver::removeFoldersLeftByEarlierRuns({temporary, runtime, shared});
    EXPECT_EQ(told.size(), 3);
    for (const CKLeftover& leftover : told)
        EXPECT_EQ(leftover.work, Work::BoardImport);
    for (const QString& scratch : std::as_const(left))
        EXPECT_FALSE(QFileInfo::exists(scratch)) << qPrintable(scratch);
}

// A board whose only document is the whole copy its first save left, which cannot take the
// document's name (a folder where nothing can be renamed): the start says it keeps the copy
// and loads the board from it (never set aside as a board without a document); a later start
// puts it in place.
TEST(CKLeftovers, aBoardWhoseDocumentWaitsInACopyThatCannotTakeItsNameLoadsFromItAndComesBack)
{
    BoardsFolder boards;
    TestShell shell;
    const QString board = CKClipdeck::clipdecksFolder() + "/0.clipdeck";
    QDir().mkpath(board + "/Cache");
    const QString copy = QFileInfo(temporaryLeftByAWrite(board + "/Contents.xml", document("Fresh"))).fileName();
    QList<CKLeftover> told;
    QList<Error> failures;
    {
        const Unmovable stuck(board);
        if (!stuck.made)
            GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
        told = CKClipdeck::removeLeftoversOfEarlierRuns();
        shell.clipdecks = CKClipdeck::loadAllClipdecks(&failures, &told);
    }
    EXPECT_EQ(told, QList<CKLeftover>({{Work::Save,
                                        QStringLiteral("The save of the clipdeck \u201cFresh\u201d did not finish, and the "
                                                       "whole copy that save left could not be put in place (%1): it is "
                                                       "kept as \u201c%2\u201d, to be put in place at a later start, and "
                                                       "the clipdeck is loaded from it.")
                                            .arg(QString::fromLocal8Bit(std::strerror(EPERM)), copy)}}));
    EXPECT_TRUE(failures.isEmpty()) << failures.value(0).localizedFailureReason.toStdString();
    ASSERT_EQ(shell.clipdecks.size(), 1);
    EXPECT_EQ(shell.clipdecks.first()->name(), "Fresh");
    EXPECT_EQ(boards.folderNames(), QStringList{"0.clipdeck"});
    shell.clipdecks.first()->setSavingDisabled(true);
    shell.clipdecks.clear();

    EXPECT_EQ(CKClipdeck::removeLeftoversOfEarlierRuns(),
              QList<CKLeftover>({{Work::Save, "The save of the clipdeck \u201cFresh\u201d did not finish: it was restored "
                                              "as that save left it."}}));
    EXPECT_EQ(readFile(board + "/Contents.xml"), document("Fresh"));
}

// The heading names the work when all the leftovers are of one kind, and says no more than
// that work did not finish: the same leftovers come of a kill and of a write that failed and
// could not clear up after itself in a run that quit normally.
TEST(CKLeftovers, theHeadingNamesTheWorkThatDidNotFinishAndNeverHowTheRunEnded)
{
    const struct {
        QList<Work> works;
        QString heading;
    } cases[] = {
        {{Work::Save}, "A save did not finish."},
        {{Work::Save, Work::Save}, "Some saves did not finish."},
        {{Work::Export}, "An export did not finish."},
        {{Work::Export, Work::Export}, "Some exports did not finish."},
        {{Work::BoardImport}, "An import of a clipdeck did not finish."},
        {{Work::BoardImport, Work::BoardImport}, "Some imports of clipdecks did not finish."},
        {{Work::SoundImport}, "An import of sounds did not finish."},
        {{Work::SoundConversion}, "A conversion of sounds did not finish."},
        {{Work::SoundConversion, Work::SoundConversion}, "Some conversions of sounds did not finish."},
        {{Work::UnusedFiles}, "A clipdeck held files that none of its sounds uses."},
        {{Work::UnusedFiles, Work::UnusedFiles}, "Some clipdecks held files that none of their sounds uses."},
        {{Work::Save, Work::Export}, "Some of Clipdeck\u2019s work did not finish."},
        {{Work::SoundImport, Work::SoundConversion}, "Some of Clipdeck\u2019s work did not finish."},
    };
    for (const auto& c : cases) {
        QList<CKLeftover> leftovers;
        for (const Work work : c.works)
            leftovers.append({work, QStringLiteral("line %1").arg(leftovers.size())});
        const Error alert = CKLeftovers::alert(leftovers);
        EXPECT_EQ(alert.description(), c.heading);
        EXPECT_EQ(alert.domain, CKClipdeck::ErrorDomain);
        EXPECT_FALSE(alert.description().contains("ended")) << c.heading.toStdString();
    }
    EXPECT_FALSE(CKLeftovers::alert({})) << "nothing to tell, no alert";
    // Lines are told grouped by work, each work's in the order found; a work's subject once.
    const Error alert = CKLeftovers::alert({{Work::SoundImport, "c"}, {Work::Save, "a"}, {Work::Export, "b"}, {Work::Save, "a2"}});
    EXPECT_EQ(alert.localizedFailureReason, "a\na2\nb\nc");
    const Error once = CKLeftovers::alert({{Work::BoardImport, "x", "/t/Party.clipdeck"},
                                           {Work::BoardImport, "y", "/t/Gala.clipdeck"},
                                           {Work::Export, "z", "/t/Party.clipdeck"},
                                           {Work::BoardImport, "x again", "/t/Party.clipdeck"}});
    EXPECT_EQ(once.localizedFailureReason, "z\nx\ny");
    EXPECT_EQ(once.description(), "Some of Clipdeck\u2019s work did not finish.");
}
