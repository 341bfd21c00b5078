// What a start finds of work earlier runs did not finish, in the boards folder and in the
// temporary folder: what is settled, what is left alone (anything not the program's own), and
// the line each leftover is told in under the one alert's heading, which names the work.
#include "clipdeck/CKLeftovers.h"

#include "ArchiveTestSupport.h"
#include "BoardTestSupport.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKStrayFiles.h"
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

using namespace clipdeck::test;

void PrintTo(const CKLeftover& leftover, std::ostream* out)
{
    *out << "{" << int(leftover.work) << ", \"" << leftover.line.toStdString() << "\"}";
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

// Every kind of leftover at once, as a start settles them (the boards folder, the temporary
// folder, then the boards' caches as they load): each settled thing has its line, naming the
// work that left it, and the files that are not the program's own stay where they are.
TEST(CKLeftovers, eachLeftoverIsSettledAndToldInALineThatNamesTheWorkThatLeftIt)
{
    BoardsFolder boards;
    TestShell shell;
    OwnTemporaryFolder temporary;
    TempFolder archives;
    const QString data = CKClipdeck::clipdecksFolder();

    // Board 0: a sound, its document's later save cut short, and in its cache what an import
    // of sounds, the conversion of its sound and a save of its settings left.
    const QString sound = "A0000000-0000-4000-8000-00000000000A-drum.wav";
    const QString board0 = boards.writeBoard(0, contentsXML("Show", {"0|drum|A0000000-0000-4000-8000-00000000000A|Cache/" + sound}));
    BoardsFolder::touch(board0 + "/Cache/" + sound);
    temporaryLeftByAWrite(board0 + "/Contents.xml", "<clipdeck name=\"Show saved\"/>");
    BoardsFolder::touch(board0 + "/Cache/kick.wav");
    BoardsFolder::touch(board0 + "/Cache/A0000000-0000-4000-8000-00000000000A-drum_export.m4a");
    BoardsFolder::touch(board0 + "/Cache/A0000000-0000-4000-8000-00000000000A-drum.m4a");
    temporaryLeftByAWrite(board0 + "/Cache/" + sound + ".settings", "<plist/>");
    // Beside its document, copies the user keeps, and a temporary of an older version.
    const QStringList usersCopies{"Contents.xml.backup", "Contents.xml.before", "Contents.xml.saved1",
                                  "Contents.xml.Ab3dE9"};
    for (const QString& name : usersCopies)
        BoardsFolder::touch(board0 + "/" + name, "the user's");
    // Board 1: its first save cut short, whole. Board 2: an import that put it in place but
    // did not finish.
    QDir().mkpath(data + "/1.clipdeck/Cache");
    temporaryLeftByAWrite(data + "/1.clipdeck/Contents.xml", document("Fresh"));
    boards.writeBoard(2, document("Imported"));
    BoardsFolder::touch(data + "/2.clipdeck/" + CKClipdeck::ImportUnderWayFileName, "Gala");
    // Imports cut short before their boards were in place: a copy marked with its source's
    // name, one not marked yet; and something else of that prefix, which is not the import's.
    const QString marked = data + "/" + CKClipdeck::ImportStagingPrefix + stringWithNewUUID();
    BoardsFolder::touch(marked + "/Contents.xml", document("Matinee"));
    BoardsFolder::touch(marked + "/" + CKClipdeck::ImportUnderWayFileName, "Matinee");
    BoardsFolder::touch(data + "/" + CKClipdeck::ImportStagingPrefix + stringWithNewUUID() + "/Contents.xml",
                        document("Unmarked"));
    BoardsFolder::touch(data + "/" + CKClipdeck::ImportStagingPrefix + "notes/list.txt", "the user's");
    // In the temporary folder: an archive handed over but never taken in, and the folder of an
    // unpacking cut short.
    writeArchive(archives.file("Party.ckzip"), {{"Show.clipdeck/Contents.xml", document("Party")}});
    unpackWithoutImport(archives.file("Party.ckzip"));
    // (The unpacking's own folder goes on the unarchiver's worker.)
    ASSERT_TRUE(waitUntil([&] {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{"Party.clipdeck"};
    }));
    BoardsFolder::touch(temporary.path() + "/" + stringWithNewUUID() + ".clipdeck/Show.clipdeck/Contents.xml");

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
                                     "finish, are moved to the Trash: \u201ckick.wav\u201d."},
        {Work::SoundConversion, strays + "left by a conversion of its sounds that did not finish are moved to the Trash: "
                                         "\u201cA0000000-0000-4000-8000-00000000000A-drum.m4a\u201d, "
                                         "\u201cA0000000-0000-4000-8000-00000000000A-drum_export.m4a\u201d."},
    };
    // The temporary's unique ending is the write's own: that line is matched up to it.
    QList<CKLeftover> compared = told;
    for (CKLeftover& leftover : compared) {
        if (leftover.line.contains(".clipdeck-write-"))
            leftover.line = leftover.line.left(leftover.line.indexOf(".clipdeck-write-") + 16);
    }
    EXPECT_EQ(sorted(compared), sorted(expected));

    // What was settled is gone or in place; what is not the program's is untouched.
    EXPECT_EQ(boards.folderNames(), QStringList({"0.clipdeck", "1.clipdeck", CKClipdeck::ImportStagingPrefix + "notes"}));
    EXPECT_TRUE(readFile(board0 + "/Contents.xml").contains("name=\"Show\""));
    EXPECT_TRUE(readFile(data + "/1.clipdeck/Contents.xml").contains("name=\"Fresh\""));
    QStringList inBoard0 = QDir(board0).entryList(QDir::Files | QDir::Hidden);
    QStringList expectedInBoard0 = usersCopies + QStringList{"Contents.xml"};
    expectedInBoard0.sort();
    EXPECT_EQ(inBoard0, expectedInBoard0);
    for (const QString& name : usersCopies)
        EXPECT_EQ(readFile(board0 + "/" + name), "the user's") << name.toStdString();
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    CKStrayFiles::waitUntilDone();
    EXPECT_EQ(trashedNames().size(), 4) << trashedNames().join(", ").toStdString();

    // Told in one alert, each work's lines together.
    const Error alert = CKLeftovers::alert(told);
    EXPECT_EQ(alert.description(), "Some of Clipdeck\u2019s work did not finish.");
    EXPECT_TRUE(alert.localizedFailureReason.startsWith("The last save of the clipdeck \u201cShow\u201d"))
        << alert.localizedFailureReason.toStdString();
    EXPECT_TRUE(alert.localizedFailureReason.endsWith("drum_export.m4a\u201d."));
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
    // Lines are told grouped by work, each work's in the order found.
    const Error alert = CKLeftovers::alert({{Work::SoundImport, "c"}, {Work::Save, "a"}, {Work::Export, "b"}, {Work::Save, "a2"}});
    EXPECT_EQ(alert.localizedFailureReason, "a\na2\nb\nc");
}
