// Board folders on disk: loading every board in numeric order and closing the gaps, folders
// that are skipped (and moved out of the way untouched), a folder left by a reorder, the
// check of a board's cache on load (the Trash looked at on disk), files named in another
// Unicode form than the document's, copies for an export, and deleting a board.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSideFileReader.h"
#include "clipdeck/CKStrayFiles.h"

#include "BoardTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/HostileDocuments.h"
#include "support/SettleEventLoop.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace clipdeck::test;

namespace {

// A file that cannot be opened gives the same empty bytes as an empty file, so a comparison with
// bytes that are not empty also shows that the file is there.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so comparing the result with a list of names checks the boards'
// order as well as which of them were loaded.
QStringList names(const QList<std::shared_ptr<CKClipdeck>>& boards)
{
    QStringList result;
    for (const auto& board : boards)
        result << board->name();
    return result;
}

// Names a position, not a board: loading renumbers folders, so the same index can give another
// board's folder after the load than it gave when the test wrote it.
QString board(std::size_t index) { return CKClipdeck::pathForBundleAtIndex(index); }

// The environment is read on each call. The tests rely on the usual layout below this folder:
// files/ holds what was trashed, and info/ holds a .trashinfo record for each item.
QString trashFolder() { return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Trash"; }

// The cast is unchecked, so the sound must really be a CKSoundCachedFileSource. The pointer
// returned owns nothing and is valid only while something else holds the sound.
CKSoundCachedFileSource* cached(const std::shared_ptr<CKSoundSource>& sound)
{
    return static_cast<CKSoundCachedFileSource*>(sound.get());
}

} // namespace

// The numbers 0, 2, 9 and 10 tell numeric order from text order, in which "10" would come before
// "2" and "9". Closing the gaps then moves 2 to 1, 9 to 2 and 10 to 3.
TEST(CKClipdeckFolders, boardsLoadInNumericOrderAndTheirFoldersCloseTheGaps)
{
    BoardsFolder folder;
    folder.writeBoard(0, contentsXML("zero", {}));
    folder.writeBoard(2, contentsXML("two", {}));
    folder.writeBoard(9, contentsXML("nine", {}));
    const QString kick = "A0000000-0000-4000-8000-00000000000A";
    folder.writeBoard(10, contentsXML("ten", {"0|kick|" + kick + "|Cache/" + kick + "-kick.wav"}));
    // The file is made at position 10, before the load. Afterwards the same sound must find it
    // below position 3, so its full path has to follow the renumbering.
    BoardsFolder::touch(board(10) + "/Cache/A0000000-0000-4000-8000-00000000000A-kick.wav");

    QList<Error> failures;
    const QList<std::shared_ptr<CKClipdeck>> boards = CKClipdeck::loadAllClipdecks(&failures);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(names(boards), QStringList({"zero", "two", "nine", "ten"}));
    EXPECT_EQ(folder.folderNames(), QStringList({"0.clipdeck", "1.clipdeck", "2.clipdeck", "3.clipdeck"}));
    for (qsizetype i = 0; i < boards.size(); ++i) {
        // The number, the path and the pending save are checked for each board, the first
        // included, although 0.clipdeck kept its number.
        EXPECT_EQ(boards[i]->boardIndex(), std::size_t(i));
        EXPECT_EQ(boards[i]->path(), board(std::size_t(i)));
        EXPECT_TRUE(boards[i]->needsSave());
    }
    // The sound's file moved with its board and is still its own.
    EXPECT_TRUE(QFile::exists(cached(boards[3]->soundAtIndex(0))->fullCachePath()));
    EXPECT_TRUE(trashedNames().isEmpty());
}

// Names past what the model takes (from another program, a hand-edited document) are kept,
// cut to the limit, and the next save writes them so.
TEST(CKClipdeckFolders, storedNamesPastTheLimitLoadCutAndAreSavedSo)
{
    BoardsFolder folder;
    const QString kick = "A0000000-0000-4000-8000-00000000000A";
    // The limit counts QString's 16-bit units, not UTF-8 bytes. U+3042 is one unit but three
    // bytes, so this name is 300 units and 600 bytes; cut to 255 units it keeps all 150 kana and
    // 105 of the k's. A limit of 255 bytes would keep only 85 kana.
    const QString longName = QString(150, QChar(0x3042)) + QString(150, u'k'); // 300 characters
    folder.writeBoard(0, contentsXML(QString(300, u'b'), {"0|" + longName + "|" + kick + "|Cache/" + kick + "-kick.wav"}));
    BoardsFolder::touch(board(0) + "/Cache/" + kick + "-kick.wav");

    QList<Error> failures;
    const QList<std::shared_ptr<CKClipdeck>> boards = CKClipdeck::loadAllClipdecks(&failures);
    ASSERT_EQ(boards.size(), 1);
    EXPECT_EQ(boards[0]->name(), QString(255, u'b'));
    // An assertion that ends the test, because the next check goes through the sound's pointer.
    ASSERT_TRUE(boards[0]->soundExistsAtIndex(0));
    EXPECT_EQ(boards[0]->soundAtIndex(0)->name(), longName.left(255));

    boards[0]->setNeedsSave();
    ASSERT_TRUE(boards[0]->save());
    // The document is read back from disk rather than from the board. Each text searched for has
    // its closing quote right after the 255th character, so a longer name left in the document
    // would not match.
    const QString document = QString::fromUtf8(fileBytes(board(0) + "/Contents.xml"));
    EXPECT_TRUE(document.contains("name=\"" + QString(255, u'b') + "\"")) << qPrintable(document);
    EXPECT_TRUE(document.contains("name=\"" + longName.left(255) + "\"")) << qPrintable(document);
}

TEST(CKClipdeckFolders, aDamagedDocumentSkipsItsBoardAndLeavesItsFolderUntouched)
{
    // The rows for missing, zero and unreadable dimensions each spoil a single value, so that
    // value alone has to get the document refused. The 100000 by 100000 grid holds well-formed
    // numbers whose product, 10,000,000,000, is past what 32 bits hold.
    const struct {
        const char* what;
        QByteArray contents;
    } cases[] = {
        {"not XML", "<clipdeck><rows>4</rows"},
        {"no rows", "<clipdeck uuid=\"X\"><columns>8</columns><sounds/></clipdeck>"},
        {"no columns", "<clipdeck uuid=\"X\"><rows>4</rows><sounds/></clipdeck>"},
        {"zero rows", "<clipdeck uuid=\"X\"><rows>0</rows><columns>8</columns><sounds/></clipdeck>"},
        {"rows that are no number", "<clipdeck uuid=\"X\"><rows>many</rows><columns>8</columns><sounds/></clipdeck>"},
        {"a grid no board has", "<clipdeck uuid=\"X\"><rows>100000</rows><columns>100000</columns></clipdeck>"},
        // Documents made to exhaust the reader: they are damaged like the others.
        {"nested 1000 deep", nestedElements(1000, "clipdeck")},
        {"nested 1000000 deep", nestedElements(1000000, "clipdeck")},
        {"an entity bomb", entityBomb("clipdeck", "<rows>4</rows><columns>8</columns>")},
    };
    // The folder and the shell are made anew for each row, so a row never meets the skipped folder
    // of the one before. The shell is declared second and so is destroyed first, together with its
    // hold on the boards.
    for (const auto& row : cases) {
        BoardsFolder folder;
        TestShell shell;
        folder.writeBoard(0, contentsXML("first", {}));
        folder.writeBoard(1, row.contents);
        // A sound file that no readable document names. In a board that loads it would count as a
        // stray; here it must stay where it is, since the skipped folder is not to be tidied.
        BoardsFolder::touch(board(1) + "/Cache/B0000000-0000-4000-8000-00000000000B-bell.wav", "bell audio");
        folder.writeBoard(2, contentsXML("third", {}));

        QList<Error> failures;
        shell.clipdecks = CKClipdeck::loadAllClipdecks(&failures);
        EXPECT_EQ(names(shell.clipdecks), QStringList({"first", "third"})) << row.what;
        // One failure for three folders: the good boards on both sides of the damaged one load
        // without adding any. The assertion also guards the calls to first() below.
        ASSERT_EQ(failures.size(), 1) << row.what;
        EXPECT_EQ(failures.first().domain, CKClipdeck::ErrorDomain);
        EXPECT_TRUE(failures.first().localizedFailureReason.contains("1.clipdeck-skipped")) << row.what;

        // The third board took the number 1 only once the damaged folder was out of its way,
        // and saving every board writes nothing into the damaged one.
        EXPECT_EQ(folder.folderNames(), QStringList({"0.clipdeck", "1.clipdeck", "1.clipdeck-skipped"})) << row.what;
        for (const auto& loaded : std::as_const(shell.clipdecks))
            EXPECT_TRUE(loaded->save());
        const QString aside = CKClipdeck::clipdecksFolder() + "/1.clipdeck-skipped";
        EXPECT_EQ(fileBytes(aside + "/Contents.xml"), row.contents) << row.what;
        EXPECT_EQ(fileBytes(aside + "/Cache/B0000000-0000-4000-8000-00000000000B-bell.wav"), "bell audio") << row.what;
        // Before the load this path was the damaged folder's; now it belongs to the third board,
        // moved from 2 to 1 and just saved there.
        EXPECT_TRUE(fileBytes(board(1) + "/Contents.xml").contains("name=\"third\"")) << row.what;
        EXPECT_TRUE(trashedNames().isEmpty()) << row.what;
    }
}

// A folder without a document (left by an import cut short), a document too big to read
// (refused by its size alone: the file here is sparse) and a plain file under a board's name:
// each is moved aside and named in a failure, and the next start finds nothing to skip.
TEST(CKClipdeckFolders, aFolderWithoutAReadableDocumentOrAFileUnderABoardsNameIsMovedAsideAndNamed)
{
    // Each row builds its obstacle in a function, because it has to be made inside the
    // BoardsFolder of its own pass. The text in said is only the start of the expected reason; the
    // ending is common to all rows and is checked apart.
    const struct {
        const char* what;
        std::function<void()> make;
        QString said;
    } cases[] = {
        {"no document",
         [] {
             QDir().mkpath(board(0) + "/Cache");
             BoardsFolder::touch(board(0) + "/Cache/something.wav");
         },
         "The clipdeck \u201c0.clipdeck\u201d has no document that can be read (Contents.xml)"},
        // Never opened: the load would wait for a writer.
        {"a named pipe for a document",
         [] {
             QDir().mkpath(board(0));
             makeSpecialFile(SpecialFile::NamedPipe, board(0) + "/Contents.xml");
         },
         "The clipdeck \u201c0.clipdeck\u201d has no document that can be read (Contents.xml): it is a named pipe, "
         "not a regular file."},
        {"a document of 100 MB",
         [] {
             QDir().mkpath(board(0));
             QFile document(board(0) + "/Contents.xml");
             // A failed assertion here returns from the lambda alone, which is why the lambda must
             // return void. The test's own body goes on with the row.
             ASSERT_TRUE(document.open(QIODevice::WriteOnly));
             document.write("<clipdeck>");
             // The size becomes 104,857,600 bytes, well past the 16 MB named in the message,
             // though only the opening tag was written.
             document.resize(qint64(100) << 20);
         },
         "The document of the clipdeck \u201c0.clipdeck\u201d is damaged: it is larger than 16 MB."},
        {"a file under a board's name", [] { BoardsFolder::touch(board(0), "not a board"); },
         "\u201c0.clipdeck\u201d among the clipdecks is not a folder."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        BoardsFolder folder;
        // The obstacle takes number 0 and the good board is written at 1, so the board can move
        // down to 0 only after the obstacle has been renamed.
        row.make();
        folder.writeBoard(1, contentsXML("real", {}));
        QList<Error> failures;
        EXPECT_EQ(names(CKClipdeck::loadAllClipdecks(&failures)), QStringList({"real"}));
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().domain, CKClipdeck::ErrorDomain);
        EXPECT_TRUE(failures.first().localizedFailureReason.startsWith(row.said))
            << failures.first().localizedFailureReason.toStdString();
        EXPECT_TRUE(failures.first().localizedFailureReason.endsWith(
            "It was left as it was, as \u201c0.clipdeck-skipped\u201d."));
        // Lists entries of every kind, because in the last row the thing moved aside is a plain
        // file, which a listing of folders alone would leave out.
        EXPECT_EQ(QDir(CKClipdeck::clipdecksFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({"0.clipdeck", "0.clipdeck-skipped"}));
        // The board took the free number and saves into a folder of its own.
        EXPECT_TRUE(CKClipdeck::loadAllClipdecks().first()->save());
        EXPECT_TRUE(QFileInfo(board(0) + "/Contents.xml").isFile());
        // Emptied so that the check after the next load speaks of that load alone.
        failures.clear();
        EXPECT_EQ(names(CKClipdeck::loadAllClipdecks(&failures)), QStringList({"real"}));
        EXPECT_TRUE(failures.isEmpty());
    }
    EXPECT_TRUE(trashedNames().isEmpty());
}

// Only a number written plainly keeps its place: "01" is not taken for 1, which another board
// holds. Both odd folders come after the numbered ones, "01" at 2 and then "tmp" at 3, and both
// are renamed to plain numbers.
TEST(CKClipdeckFolders, aFolderLeftByAnInterruptedReorderComesInAsANewBoardAtTheEnd)
{
    BoardsFolder folder;
    folder.writeBoard(0, contentsXML("zero", {}));
    folder.writeBoard(1, contentsXML("one", {}));
    folder.writeBoardNamed("tmp.clipdeck", contentsXML("moving", {}));
    folder.writeBoardNamed("01.clipdeck", contentsXML("padded", {}));
    const QList<std::shared_ptr<CKClipdeck>> boards = CKClipdeck::loadAllClipdecks();
    EXPECT_EQ(names(boards), QStringList({"zero", "one", "padded", "moving"}));
    EXPECT_EQ(folder.folderNames(), QStringList({"0.clipdeck", "1.clipdeck", "2.clipdeck", "3.clipdeck"}));
    EXPECT_EQ(boards[3]->path(), board(3));
}

TEST(CKClipdeckFolders, anUnusableBoardsFolderIsAnErrorThatTouchesNothing)
{
    BoardsFolder folder;
    QDir(CKClipdeck::clipdecksFolder()).removeRecursively();
    BoardsFolder::touch(CKClipdeck::clipdecksFolder(), "not a folder");
    try {
        // When the place for all boards cannot be used, the load throws. That differs from a
        // single bad board, which is skipped and reported in the list of failures while the others
        // load.
        CKClipdeck::loadAllClipdecks();
        FAIL() << "loaded boards from a file";
    } catch (const CKUnableToLoadClipdecksException& exception) {
        EXPECT_STREQ(CKUnableToLoadClipdecksException::name(), "CKUnableToLoadClipdecks");
        EXPECT_TRUE(QString(exception.what()).startsWith("Error: "));
    }
    EXPECT_EQ(fileBytes(CKClipdeck::clipdecksFolder()), "not a folder");
    // Takes the plain file away, so that the path is free again when the test ends.
    QFile::remove(CKClipdeck::clipdecksFolder());
}

TEST(CKClipdeckFolders, loadingTrashesStrayCacheFilesAndMendsNamesWithColons)
{
    BoardsFolder folder;
    const QString kept = "A0000000-0000-4000-8000-00000000000A-drum.wav";
    const QString colon = "C0000000-0000-4000-8000-00000000000C-a:b.wav";
    const QString far = "F0000000-0000-4000-8000-00000000000F";
    // Three sounds with three fates: the first keeps its file, the second has a colon in its
    // file's name, and the third sits at position 40, outside the grid. Once that third sound is
    // dropped nothing owns its file, which becomes a stray although the document names it.
    folder.writeBoard(0, contentsXML("board", {"0|drum|A0000000-0000-4000-8000-00000000000A|Cache/" + kept,
                                               "1|ab|C0000000-0000-4000-8000-00000000000C|Cache/" + colon,
                                               "40|far|" + far + "|Cache/" + far + "-far.wav"}));
    const QString cache = board(0) + "/Cache/";
    // A side file shares the fate of its audio: those of the kept sound stay, while x.samples goes
    // because there is no x. The stray c:d.wav has its colon replaced too and so reaches the Trash
    // as c-d.wav. The file in sub shows that folders inside the cache are searched as well.
    for (const QString& name : {kept, kept + ".settings", kept + ".samples", colon, QString("old.wav"),
                                QString("x.samples"), QString("c:d.wav"), QString("F0000000-0000-4000-8000-00000000000F-far.wav"),
                                QString("sub/inner.wav")})
        BoardsFolder::touch(cache + name);

    const std::shared_ptr<CKClipdeck> loaded = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->numberOfSounds(), 2u) << "the sound outside the grid is dropped";
    EXPECT_TRUE(QFile::exists(cache + kept));
    EXPECT_TRUE(QFile::exists(cache + kept + ".settings"));
    EXPECT_TRUE(QFile::exists(cache + kept + ".samples"));
    EXPECT_TRUE(QFile::exists(cache + "C0000000-0000-4000-8000-00000000000C-a-b.wav")) << "renamed, and the sound's own";
    // Renaming the file is not enough: the sound's own path must change with it, or the sound
    // would look for a name that is gone.
    EXPECT_EQ(cached(loaded->soundAtIndex(1))->fullCachePath(), cache + "C0000000-0000-4000-8000-00000000000C-a-b.wav");
    // Strays go to the Trash in the background after the load returns, so the Trash may be listed
    // only after this wait. The renaming checked above is already done when the load returns.
    CKStrayFiles::waitUntilDone();
    EXPECT_TRUE(QFileInfo(cache + "sub").isDir()) << "folders stay";
    EXPECT_EQ(trashedNames(), QStringList({"F0000000-0000-4000-8000-00000000000F-far.wav", "c-d.wav", "inner.wav",
                                            "old.wav", "x.samples"}));
}

TEST(CKClipdeckFolders, strayFilesFollowTheirBoardAcrossRenamesAndNeverTakeAnotherBoardsFiles)
{
    // Board 0 loads with strays; board 1, on disk beside it, holds files of the same names.
    // While the strays go, the two swap places again and again (renumbered as a reorder
    // does), so that the path a stray was found at names the other board's folder.
    BoardsFolder folder;
    folder.writeBoard(0, contentsXML("loaded", {}));
    folder.writeBoard(1, contentsXML("beside", {}));
    // There must be enough files for the clearing to overlap the swaps below. The check on the
    // number of swaps fails if the clearing ended before even one was made.
    constexpr int kStrays = 400;
    // Hides the helper function of the same name for the rest of this test.
    QStringList names;
    for (int i = 0; i < kStrays; ++i) {
        names << QStringLiteral("s %1.wav").arg(i);
        BoardsFolder::touch(board(0) + "/Cache/" + names.last());
        BoardsFolder::touch(board(1) + "/Cache/" + names.last());
    }
    BoardsFolder::touch(board(0) + "/Cache/sub/inner.wav");
    BoardsFolder::touch(board(1) + "/Cache/sub/inner.wav");
    // Only board 0 is loaded, so only its files are strays. The returned board is not kept, so the
    // clearing has to finish without the caller holding it.
    ASSERT_TRUE(CKClipdeck::initByLoadingIndex(0));

    // Atomic because the waiting thread writes it while the loop below reads it.
    std::atomic<bool> done{false};
    // The wait blocks, so it runs on a thread of its own while this one keeps moving the folders.
    std::thread waiting([&done] {
        CKStrayFiles::waitUntilDone();
        done = true;
    });
    QString loaded = board(0);
    QString beside = board(1);
    int swaps = 0;
    while (!done) {
        // Position 2 is the spare place for the exchange. With loaded at 0 and beside at 1, the
        // first goes to 2, the second to 0, and the first from 2 to 1. Swapping the two strings
        // afterwards keeps each variable naming the same board wherever it now stands.
        ASSERT_TRUE(CKClipdeck::moveFromPath(loaded, board(2)));
        ASSERT_TRUE(CKClipdeck::moveFromPath(beside, loaded));
        ASSERT_TRUE(CKClipdeck::moveFromPath(board(2), beside));
        std::swap(loaded, beside);
        ++swaps;
    }
    waiting.join();
    EXPECT_GT(swaps, 0);

    const QStringList besideFiles = QDir(beside + "/Cache").entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(besideFiles.size(), kStrays) << "no file of the other board went";
    EXPECT_TRUE(QFile::exists(beside + "/Cache/sub/inner.wav"));
    // Hidden entries are listed too, so a file left halfway under a dotted name would show. The
    // emptied subfolder itself stays.
    EXPECT_EQ(QDir(loaded + "/Cache").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"sub"}))
        << "every stray went, and nothing was left on its way";
    // The 400 numbered files and inner.wav, 401 in all. Together with the count for the other
    // board, this shows that each stray went once and that none was taken from the wrong folder.
    EXPECT_EQ(trashedNames().size(), kStrays + 1);
}

TEST(CKClipdeckFolders, aStrayWhoseNameIsTakenInTheTrashGoesUnderAFreeOneAndNotesWhereItWas)
{
    BoardsFolder folder;
    folder.writeBoard(0, contentsXML("board", {}));
    BoardsFolder::touch(board(0) + "/Cache/old.wav");
    BoardsFolder::touch(board(0) + "/Cache/plain");
    QDir().mkpath(trashFolder() + "/info");
    // A file that is already in the Trash under the stray's name. It must keep its bytes, so the
    // stray has to take another name.
    QFile earlier(trashFolder() + "/files/old.wav");
    // The order of the conditions matters: the folder is made first, because opening a file for
    // writing does not create the folder it lies in.
    ASSERT_TRUE(QDir().mkpath(trashFolder() + "/files") && earlier.open(QIODevice::WriteOnly) && earlier.write("earlier"));
    // QFile buffers what it writes. Closing puts the bytes on disk before the load starts and
    // before they are read back.
    earlier.close();
    ASSERT_TRUE(CKClipdeck::initByLoadingIndex(0));
    CKStrayFiles::waitUntilDone();
    EXPECT_EQ(trashedNames(), QStringList({"old 2.wav", "old.wav", "plain"}));
    EXPECT_EQ(fileBytes(trashFolder() + "/files/old.wav"), "earlier");
    // The record carries the new name, "old 2.wav", but its Path gives the place the file came
    // from. The path is percent-encoded except for its slashes, so a space would be written %20,
    // and the line break in the text sought makes sure the path ends there.
    EXPECT_TRUE(fileBytes(trashFolder() + "/info/old 2.wav.trashinfo")
                    .contains("Path=" + QUrl::toPercentEncoding(board(0) + "/Cache/old.wav", "/") + "\n"));
}

TEST(CKClipdeckFolders, aCopyForAnExportChangesNothingInTheLiveFolderAndListensForNoTrigger)
{
    BoardsFolder folder;
    const QString uuid = "A0000000-0000-4000-8000-00000000000A";
    // The folder offers much that an ordinary load would tidy: a stray file and a sound outside
    // the grid, besides a sound with no identifier. A copy must leave all of it alone.
    folder.writeBoard(0, contentsXML("live", {"0|drum|" + uuid + "|Cache/" + uuid + "-drum.wav", "5|old||Cache/old.wav",
                                               "40|far|F0000000-0000-4000-8000-00000000000F|Cache/far.wav"}));
    const QString cache = board(0) + "/Cache/";
    BoardsFolder::touch(cache + uuid + "-drum.wav");
    BoardsFolder::touch(cache + "old.wav");
    BoardsFolder::touch(cache + "stray.wav");
    // The listing and the document's bytes are taken before the copy is loaded, so the comparison
    // at the end covers the load, the edits and the saving.
    const QStringList before = QDir(cache).entryList(QDir::Files, QDir::Name);
    const QByteArray document = fileBytes(board(0) + "/Contents.xml");

    const std::shared_ptr<CKClipdeck> copy = CKClipdeck::loadCopyOfIndex(0);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isCopy());
    for (const auto& sound : copy->sounds()) {
        // The list has an entry for empty places too, and those are null.
        if (sound) {
            EXPECT_FALSE(sound->registersTriggers()) << qPrintable(sound->name());
        }
    }
    // Changes both a sound's settings and the board's name. Neither may mark the copy for saving,
    // and the settings must not appear as a file in the live cache, which the listing at the end
    // would show.
    static_cast<CKSoundCachedFileSource*>(copy->soundAtIndex(0).get())->setEditorSettings({{"Volume", 0.5}});
    copy->setName("renamed in the copy");
    EXPECT_FALSE(copy->needsSave());
    EXPECT_FALSE(copy->save());

    TempFolder scratch;
    // A copy refuses save() but can be written to a path it is given. The result carries the new
    // name, while the live document keeps its old bytes.
    ASSERT_TRUE(copy->saveToPath(scratch.path() + "/0.clipdeck"));
    EXPECT_TRUE(fileBytes(scratch.path() + "/0.clipdeck/Contents.xml").contains("renamed in the copy"));
    EXPECT_TRUE(QFileInfo(scratch.path() + "/0.clipdeck/Cache").isDir());

    EXPECT_EQ(QDir(cache).entryList(QDir::Files, QDir::Name), before) << "nothing renamed, written or trashed";
    EXPECT_EQ(fileBytes(board(0) + "/Contents.xml"), document);
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST(CKClipdeckFolders, aDeletedBoardGoesToTheTrashWithItsFolder)
{
    BoardsFolder folder;
    TestShell shell;
    folder.writeBoard(0, contentsXML("doomed", {"0|drum|A0000000-0000-4000-8000-00000000000A|Cache/drum.wav"}));
    const std::shared_ptr<CKClipdeck> doomed = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(doomed);
    // Held here so that the sound outlives its removal from the board and can be asked for its
    // parent afterwards.
    const std::shared_ptr<CKSoundSource> sound = doomed->soundAtIndex(0);
    int announced = 0;
    // The observer adds one only while the sound still has its parent. A final count of 1
    // therefore shows two things: 0 would mean no announcement or one made too late, and 2 a
    // repeated one.
    NotificationCenter::defaultCenter().addObserver(&announced, CKClipdeck::WillDeleteNotification, doomed.get(),
                                                    [&announced, &sound](const Notification&) {
                                                        // Announced while the board is whole.
                                                        announced += sound->parentClipdeck() != nullptr;
                                                    });
    doomed->deleteFile();
    // The observer captures local variables by reference and is registered under the address of
    // one, so it must be gone before they are.
    NotificationCenter::defaultCenter().removeObserver(&announced);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_TRUE(doomed->path().isEmpty());
    EXPECT_EQ(sound->parentClipdeck(), nullptr);
    EXPECT_TRUE(folder.folderNames().isEmpty());
    EXPECT_EQ(trashedNames(), QStringList({"0.clipdeck"}));
}

// A board folder whose files were named where names are stored in another Unicode form than
// its document's (copied in by hand, or unpacked from an archive made there): each file the
// document names, audio, settings and AAC copy, takes the document's form and is its sound's,
// not a stray. A file the document names as it is stays its sound's, whatever else is there;
// where two files could be one sound's, neither is renamed or trashed and the user is told.
TEST(CKClipdeckFolders, filesNamedInAnotherUnicodeFormTakeTheDocumentsForm)
{
    const QString uuid = "A0000000-0000-4000-8000-00000000000A";
    const QString composed = QString::fromUtf8("Caf\u00e9 \u30ac.wav"); // "é", and a kana with its voicing mark
    // Decomposing turns U+00E9 into e and U+0301, and U+30AC into U+30AB and U+3099. The two
    // strings look alike but differ in their code units, which is what QString compares.
    const QString decomposed = composed.normalized(QString::NormalizationForm_D);
    ASSERT_NE(composed, decomposed);
    // One letter with two accents, written in two orders that are neither form.
    const QString twoAccents = QString::fromUtf8("\u1ec7.wav");
    // This and the next spelling are canonically equal to U+1EC7 and compose to it. The fully
    // decomposed form would be e, U+0323, U+0302, so neither spelling is what normalizing gives.
    const QString oneOrder = QString::fromUtf8("\u00ea\u0323.wav");
    const QString otherOrder = QString::fromUtf8("\u1eb9\u0302.wav");
    // The paths in written and after are relative to the board's folder, while trashed holds bare
    // file names, as the Trash lists them.
    struct Case {
        const char* what;
        QString named;       // the file's name in the document
        QStringList written; // the board folder's files, as the disk holds them
        QStringList after;   // and after the load
        QStringList trashed;
        bool hasItsFile; // the sound's audio is there under its own name
        QString told;    // what the user is told (empty: nothing)
    };
    const auto cached = [&uuid](const QString& name) { return "Cache/" + uuid + "-" + name; };
    // Names alike but for their form are shown with it (here neither form: their code points).
    const auto quoted = [](const QString& a, const QString& b) {
        return QStringLiteral("\u201c%1\u201d (U+00EA U+0323), \u201c%2\u201d (U+1EB9 U+0302)").arg(a, b);
    };
    // The audio, its settings and the AAC copy of one sound. Only the first two carry the
    // identifier in their names, so the AAC copy has to be matched by its name alone.
    const auto sound = [&](const QString& name) {
        return QStringList{cached(name), cached(name) + ".settings", "Prerendered/" + name};
    };
    // The first two rows mirror each other to show that the document's form decides, not a
    // preferred one. In the third an exact match wins and the other file goes; in the fourth there
    // are two candidates and no exact match, so nothing moves and the sound is left without its
    // file.
    const std::vector<Case> cases = {
        {"decomposed files, a composed document", composed, sound(decomposed), sound(composed), {}, true, {}},
        {"composed files, a decomposed document", decomposed, sound(composed), sound(decomposed), {}, true, {}},
        {"both forms, the document names one", composed, {cached(composed), cached(decomposed)}, {cached(composed)},
         {uuid + "-" + decomposed}, true,
         QStringLiteral("The file \u201c%1\u201d (decomposed) in the clipdeck \u201cboard\u201d has the name of the sound "
                        "\u201cCafe\u201d's file \u201c%2\u201d (composed), written in another form of Unicode: the sound "
                        "keeps the file its document names, and this one is moved to the Trash.")
             .arg(cached(decomposed), cached(composed))},
        {"two forms, the document names neither", twoAccents, {cached(oneOrder), cached(otherOrder)},
         {cached(oneOrder), cached(otherOrder)}, {}, false,
         QStringLiteral("The file \u201c%1\u201d (composed) of the sound \u201cCafe\u201d in the clipdeck \u201cboard\u201d "
                        "is there only under names written in another form of Unicode (%2), which could not be given "
                        "the document's form: they are left as they are.")
             .arg(cached(twoAccents), quoted(uuid + "-" + oneOrder, uuid + "-" + otherOrder))},
    };
    // Each row runs whole (a failed step ends its row, not the table).
    const auto check = [&](const Case& c) {
        BoardsFolder folder;
        TestShell shell;
        settleEventLoop(); // what earlier loads had to tell, told
        // Cleared only after the event loop has settled, since a message still waiting there would
        // otherwise arrive later and be counted for this row.
        shell.errors.clear();
        QByteArray document = contentsXML("board", {"0|Cafe|" + uuid + "|" + cached(c.named)});
        // Adds the AAC copy's path to the sound's element. The search is case-sensitive, so the
        // "Path=" in the added attribute is not itself a match.
        document.replace("path=", "prerenderedPath=\"" + ("Prerendered/" + c.named).toUtf8() + "\" path=");
        folder.writeBoard(0, document);
        for (const QString& file : c.written) {
            // Settings must be a property list the sound can read. The other files hold their own
            // name as written, so that their contents can be traced after a rename.
            if (file.endsWith(".settings")) {
                QDir().mkpath(board(0) + "/Cache");
                ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"Markers", QVariantList{}}}, board(0) + "/" + file,
                                                      PropertyList::Format::XML));
            } else {
                BoardsFolder::touch(board(0) + "/" + file, file.toUtf8());
            }
        }

        const std::shared_ptr<CKClipdeck> loaded = CKClipdeck::initByLoadingIndex(0);
        ASSERT_TRUE(loaded);
        shell.clipdecks << loaded;
        CKStrayFiles::waitUntilDone();
        // The settings are read apart from the load, so the check for the markers at the end needs
        // these reads finished.
        ASSERT_TRUE(waitUntil([] { return CKSideFileReader::shared().readsUnderWay() == 0; }));
        if (!c.told.isEmpty())
            ASSERT_TRUE(waitUntil([&shell] { return !shell.errors.empty(); }));
        // Settles once more even when the expected message has come, so that a second one, or one
        // where none is expected, is there to be counted.
        settleEventLoop();

        QStringList after;
        for (const QString& sub : {QStringLiteral("Cache"), QStringLiteral("Prerendered")}) {
            for (const QString& name : QDir(board(0) + "/" + sub).entryList(QDir::Files))
                after << sub + "/" + name;
        }
        // Both lists are sorted because the order in which names are listed can change with their
        // form. The comparison itself stays exact: a file left in the wrong form fails it.
        after.sort();
        QStringList expected = c.after;
        expected.sort();
        EXPECT_EQ(after, expected);
        for (const QString& file : c.after) {
            // Each file holds what was written under its name, in whichever form.
            if (!file.endsWith(".settings"))
                EXPECT_EQ(QString::fromUtf8(fileBytes(board(0) + "/" + file)).normalized(QString::NormalizationForm_C),
                          file.normalized(QString::NormalizationForm_C));
        }
        EXPECT_EQ(trashedNames(), c.trashed);
        ASSERT_TRUE(loaded->soundExistsAtIndex(0));
        auto* loadedSound = static_cast<CKSoundCachedFileSource*>(loaded->soundAtIndex(0).get());
        EXPECT_EQ(QFile::exists(loadedSound->fullCachePath()), c.hasItsFile);
        if (c.told.isEmpty()) {
            // The streamed text is evaluated only when the check fails, and then there is an error
            // for front() to return.
            EXPECT_TRUE(shell.errors.empty()) << qPrintable(shell.errors.front().localizedFailureReason);
        } else {
            ASSERT_EQ(shell.errors.size(), 1u);
            const QString told = shell.errors.front().localizedFailureReason;
            EXPECT_TRUE(told.contains(c.told)) << qPrintable(told) << "\nlacks\n" << qPrintable(c.told);
        }
        if (c.written.contains(cached(decomposed) + ".settings") || c.written.contains(cached(composed) + ".settings"))
            EXPECT_TRUE(loadedSound->editorSettings().contains("Markers")) << "the settings are the sound's";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}
