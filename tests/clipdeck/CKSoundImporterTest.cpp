// The importer of dropped files: one file per turn of the event loop into the next free cells,
// a board that fills up, refused files reported in one error, a board deleted mid-batch, the
// modes, and the other product's exports with their edit settings.
#include "clipdeck/CKSoundImporter.h"

#include "BoardTestSupport.h"
#include "platform/FoundationExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/SettleEventLoop.h"
#include "support/SpecialFiles.h"
#include "zip/RAOperationQueue.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// The members stand last but are built first, in the order declared, so the folder and the shell
// are there before the constructor body makes and saves the board. They go in reverse order, the
// fixture's own hold on the board first.
struct ImportFixture {
    ImportFixture()
    {
        board = std::make_shared<CKClipdeck>();
        shell.clipdecks << board;
        board->save();
    }
    // A document sound in each of the cells.
    void occupy(const std::vector<std::size_t>& cells) const
    {
        // No sound file is written: an element with a uuid and a cache path is enough for its cell
        // to count as taken. All of these sounds name the same path, so the fresh uuid is what
        // tells them apart.
        for (std::size_t cell : cells) {
            XMLElement element("sound");
            element.setAttribute("uuid", stringWithNewUUID());
            element.setAttribute("path", "Cache/taken.m4a");
            board->addSound(CKSoundCachedFileSource::initWithXMLElement(element, board.get()), cell, false);
        }
    }
    QStringList wavs(int count)
    {
        QStringList paths;
        // The names count up from file0.wav in the order of the list, and the tests look for them
        // in the cells to see which file landed where. A second call on the same fixture uses the
        // same paths again.
        for (int i = 0; i < count; ++i)
            paths << makeWAV(files, QStringLiteral("file%1.wav").arg(i), 441);
        return paths;
    }
    QString locked(const QString& name)
    {
        // Real AAC audio, encrypted by FFmpeg's MPEG-4 writer, so the file is well formed and
        // gives only its protection as a reason to refuse it. The encryption options belong to
        // that container, so the name needs an extension such as .m4a.
        return makeSoundFile(files, name,
                             {"-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                              "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"},
                             4410);
    }
    // Runs a batch to its end.
    void import(const QStringList& paths, std::size_t cell, int mode = CKSoundImporter::kFileImportMode)
    {
        // The shell's list gets false when a batch starts and true when it ends, so two entries
        // mean one whole batch. The list is not cleared here: a second import on the same fixture
        // must empty it first, or the wait is over before the batch has run. A timeout leaves only
        // this helper, and the test goes on.
        CKSoundImporter::importFiles(paths, cell, board, mode);
        ASSERT_TRUE(waitUntil([this] { return shell.loadingEditors.size() == 2; }));
    }
    QString nameAt(std::size_t cell) const
    {
        // A free cell gives an empty string, which matches none of the expected names, so a file
        // that did not land shows up as a plain mismatch.
        return board->soundExistsAtIndex(cell) ? board->soundAtIndex(cell)->name() : QString();
    }

    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    std::shared_ptr<CKClipdeck> board;
};

} // namespace

TEST(CKSoundImporter, importsOneFilePerTurnIntoTheNextFreeCells)
{
    ImportFixture fixture;
    // With cell 6 taken and the batch starting at 5, the three files must go to 5, 7 and 8: the
    // taken cell is stepped over, not overwritten, and costs no file.
    fixture.occupy({6});
    QSignalSpy finished(fixture.board.get(), &CKClipdeck::soundImportFinished);
    CKSoundImporter::importFiles(fixture.wavs(3), 5, fixture.board, CKSoundImporter::kFileImportMode);
    // The one sound counted is the one already in cell 6. The start of the batch is announced and
    // the cache queue suspended within the call itself; the files wait for the event loop.
    EXPECT_EQ(fixture.board->numberOfSounds(), 1u) << "nothing is imported before the event loop runs";
    EXPECT_EQ(fixture.shell.loadingEditors, QList<bool>({false}));
    EXPECT_TRUE(CKSoundCachedFileSource::cacheOperationQueue().isSuspended());

    ASSERT_TRUE(waitUntil([&] { return fixture.shell.loadingEditors.size() == 2; }));
    EXPECT_EQ(fixture.nameAt(5), "file0");
    EXPECT_EQ(fixture.nameAt(7), "file1");
    EXPECT_EQ(fixture.nameAt(8), "file2");
    for (std::size_t cell : {5, 7, 8}) {
        EXPECT_FALSE(fixture.board->soundAtIndex(cell)->isPlayable()) << "until its first load";
    }
    EXPECT_EQ(fixture.shell.loadingEditors, QList<bool>({false, true}));
    // The batch is over, yet the board still counts as busy, because none of the three sounds has
    // had its first load.
    EXPECT_TRUE(fixture.board->isPreImporting());
    EXPECT_TRUE(fixture.board->needsSave());
    EXPECT_TRUE(fixture.shell.errors.empty());
    EXPECT_EQ(fixture.shell.beeps, 0);
    EXPECT_TRUE(CKSoundCachedFileSource::cacheOperationQueue().isSuspended()) << "the board view resumes it";
    EXPECT_EQ(finished.count(), 1);
}

TEST(CKSoundImporter, aBoardThatFillsUpEndsTheBatchWithOneBeep)
{
    ImportFixture fixture;
    std::vector<std::size_t> taken;
    // Cells 0 to 29 are taken, which leaves 30 and 31. The batch starts at cell 0, so the search
    // has to pass thirty taken cells before file0 finds a place.
    for (std::size_t cell = 0; cell < 30; ++cell)
        taken.push_back(cell);
    fixture.occupy(taken);
    fixture.import(fixture.wavs(5), 0);
    EXPECT_EQ(fixture.nameAt(30), "file0");
    EXPECT_EQ(fixture.nameAt(31), "file1");
    EXPECT_EQ(fixture.board->numberOfSounds(), 32u);
    // Three of the five files find no cell, but the beep marks the end of the batch and not each
    // file left over, so it sounds once.
    EXPECT_EQ(fixture.shell.beeps, 1);
}

TEST(CKSoundImporter, refusedFilesAreReportedInOneErrorThatNamesThemAndSaysWhy)
{
    // One refused file gets an error of its own, 10666 for copy protection and 10667 for what
    // cannot be played. From two on there is a single summary, 888, with a line for each file in
    // batch order. Its title says "copy-protected files" only when that holds for the whole list,
    // otherwise just "files".
    const struct {
        const char* what;
        QStringList refused; // "locked", "text" or "damaged", each a file of that kind
        qint64 code;
        QString description;
        QString failureReason;
    } cases[] = {
        {"one copy-protected file",
         {"locked"},
         10666,
         "Cannot open file",
         "The audio file \"refused0.m4a\" is copy-protected and cannot be used with Clipdeck."},
        {"two copy-protected files",
         {"locked", "locked"},
         888,
         "Cannot import 2 copy-protected files",
         "The following files will not be imported:\n \u2022 refused0.m4a: it is copy-protected\n"
         " \u2022 refused1.m4a: it is copy-protected"},
        {"a file that is no sound", {"text"}, 10667, "Cannot open file",
         "Clipdeck cannot play the file \"refused0.txt\": it is a text file."},
        {"a damaged sound file", {"damaged"}, 10667, "Cannot open file",
         "Clipdeck cannot play the file \"refused0.wav\": the file is damaged."},
        {"every kind",
         {"text", "locked", "damaged"},
         888,
         "Cannot import 3 files",
         "The following files will not be imported:\n \u2022 refused0.txt: it is a text file\n"
         " \u2022 refused1.m4a: it is copy-protected\n \u2022 refused2.wav: the file is damaged"},
    };
    for (const auto& row : cases) {
        ImportFixture fixture;
        QStringList paths = fixture.wavs(3);
        for (int i = 0; i < row.refused.size(); ++i) {
            QString path;
            if (row.refused[i] == "locked") {
                path = fixture.locked(QStringLiteral("refused%1.m4a").arg(i));
            } else if (row.refused[i] == "damaged") {
                // A sound file's header cut off in its format chunk.
                path = fixture.files.file(QStringLiteral("refused%1.wav").arg(i));
                // The length 16 is given because the header holds zero bytes, at which a plain C
                // string would end. The filler is then read as the size of the format chunk,
                // 0x7F7F7F7F or about 2.1 billion bytes, with only 60 bytes behind it.
                BoardsFolder::touch(path, QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(64, '\x7f'));
            } else {
                path = fixture.files.file(QStringLiteral("refused%1.txt").arg(i));
                BoardsFolder::touch(path, "words");
            }
            // The refused files go in behind the first good one. For "every kind" the order is
            // file0, refused0, refused1, refused2, file1, file2, so the batch has to carry on past
            // each refusal for all three good files to arrive.
            paths.insert(1 + i, path);
        }
        fixture.import(paths, 0);
        EXPECT_EQ(fixture.board->numberOfSounds(), 3u) << row.what;
        // This stops the test when there is no error, since front() on an empty list is undefined.
        ASSERT_EQ(fixture.shell.errors.size(), 1u) << row.what;
        const Error& error = fixture.shell.errors.front();
        EXPECT_EQ(error.domain, "CKSoundImporter") << row.what;
        EXPECT_EQ(error.code, row.code) << row.what;
        EXPECT_EQ(error.localizedDescription, row.description) << row.what;
        EXPECT_EQ(error.localizedFailureReason, row.failureReason) << row.what;
    }
}

// What stands in a file's place is refused in either mode without being opened (an open of a
// named pipe would hold the main thread until something wrote to it): one alone as it is, several
// in the summary, each for what it is; the sound beside them goes in.
TEST(CKSoundImporter, whatIsNoRegularFileIsRefusedUnopenedInEitherMode)
{
    ImportFixture fixture;
    const QString wav = fixture.wavs(1).first();
    QStringList special, said;
    // Each gets a .wav name, so the name alone gives no reason to refuse it. The number in the
    // name is the kind's value, and the text expected below for special0.wav relies on the first
    // kind being the named pipe, with value 0.
    for (SpecialFile kind : kSpecialFiles) {
        special << fixture.files.file(QStringLiteral("special%1.wav").arg(int(kind)));
        makeSpecialFile(kind, special.last());
        said << QStringLiteral(" \u2022 special%1.wav: %2").arg(int(kind)).arg(specialFileClause(kind));
    }

    // The pipe comes before the sound, so the sound reaches cell 0 only if the importer gets past
    // the pipe without waiting on it.
    fixture.import({special[0], wav}, 0, CKSoundImporter::kGlassjarStudioImportMode);
    ASSERT_EQ(fixture.shell.errors.size(), 1u);
    EXPECT_EQ(fixture.shell.errors.front().code, CKSoundImporter::kCannotPlayError);
    EXPECT_EQ(fixture.shell.errors.front().localizedFailureReason,
              "Clipdeck cannot play the file \"special0.wav\": it is a named pipe, not a regular file.");
    EXPECT_EQ(fixture.nameAt(0), "file0");

    // Both lists are emptied for the second batch: the errors so that front() is the new one, the
    // loading entries because import() waits for exactly two of them.
    fixture.shell.errors.clear();
    fixture.shell.loadingEditors.clear();
    fixture.import(special + QStringList{wav}, 1);
    ASSERT_EQ(fixture.shell.errors.size(), 1u);
    EXPECT_EQ(fixture.shell.errors.front().code, CKSoundImporter::kSeveralFilesError);
    EXPECT_EQ(fixture.shell.errors.front().localizedFailureReason,
              "The following files will not be imported:\n" + said.join(u'\n'));
    EXPECT_EQ(fixture.nameAt(1), "file0");
    // The same sound went in twice, once with each batch, into cells 0 and 1; none of the special
    // files took a cell.
    EXPECT_EQ(fixture.board->numberOfSounds(), 2u);
}

// The board counts as busy from the importer's first file until each file's import has
// ended: a refused file, a load that fails and a finished conversion all end it, so a failed
// import never leaves the board busy (quitting would ask, deleting it would be refused). A
// file gone, or swapped for a named pipe (never opened: the load would wait for a writer),
// between the importer's look and the sound's first load is refused then, told at once with
// why, and its cell emptied.
TEST(CKSoundImporter, everyEndOfAnImportLetsTheBoardGo)
{
    enum class End { NotASound, CopyProtected, BoardFull, FileGoneBeforeItsLoad, PipeBeforeItsLoad, Converted };
    const struct {
        const char* what;
        // The first three ends come within the batch, so nothing is left to load. The other three
        // leave a sound in cell 0, and the board stays busy until that sound's first load succeeds
        // or fails.
        End end;
        QString why; // of a refusal at the first load
    } cases[] = {
        {"a file that is no sound", End::NotASound, {}},
        {"a copy-protected file", End::CopyProtected, {}},
        {"a full board", End::BoardFull, {}},
        {"a file gone before its load", End::FileGoneBeforeItsLoad, "it is not there"},
        {"a file swapped for a named pipe before its load", End::PipeBeforeItsLoad,
         "it is a named pipe, not a regular file"},
        {"a converted file", End::Converted, {}},
    };
    for (const auto& row : cases) {
        ImportFixture fixture;
        QString path;
        if (row.end == End::NotASound) {
            path = fixture.files.file("notes.txt");
            BoardsFolder::touch(path, "words");
        } else if (row.end == End::CopyProtected) {
            path = fixture.locked("locked.m4a");
        } else {
            path = fixture.wavs(1).first();
        }
        if (row.end == End::BoardFull) {
            std::vector<std::size_t> all;
            for (std::size_t cell = 0; cell < 32; ++cell)
                all.push_back(cell);
            fixture.occupy(all);
        }
        fixture.import({path}, 0);
        // Errors from the batch itself are counted here, so that the check below sees exactly one
        // more, from the load.
        const std::size_t told = fixture.shell.errors.size();
        if (row.end == End::FileGoneBeforeItsLoad || row.end == End::PipeBeforeItsLoad || row.end == End::Converted) {
            EXPECT_TRUE(fixture.board->isPreImporting()) << row.what << ": its sound has not loaded yet";
            // This pointer keeps the sound alive after the board has emptied its cell, as its
            // error is still read then.
            const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(fixture.board->soundAtIndex(0));
            ASSERT_TRUE(sound) << row.what;
            // The importer has already accepted the file, so only the load can notice the change.
            // For the pipe the old file must go too, to free its path.
            if (row.end != End::Converted)
                QFile::remove(path);
            if (row.end == End::PipeBeforeItsLoad)
                makeSpecialFile(SpecialFile::NamedPipe, path);
            sound->editor();
            // The wait ends on either outcome, an error or a finished, playable sound; the next
            // check tells which one the row calls for.
            ASSERT_TRUE(waitUntil([&sound] { return sound->error() || (!sound->isImporting() && sound->isPlayable()); },
                                  60000))
                << row.what;
            EXPECT_EQ(bool(sound->error()), !row.why.isEmpty()) << row.what;
        }
        // Lets work still queued in the event loop run, so that the cell, the errors and the busy
        // state are looked at once they have come to rest.
        settleEventLoop();
        if (!row.why.isEmpty()) {
            EXPECT_FALSE(fixture.board->soundExistsAtIndex(0)) << row.what << ": refused";
            ASSERT_EQ(fixture.shell.errors.size(), told + 1) << row.what;
            EXPECT_EQ(fixture.shell.errors.back().localizedDescription, "The sound file \u201cfile0.wav\u201d was not added.")
                << row.what;
            // Both values go in with one arg() call, so a percent sign and digit in the board's
            // name would not be taken for a place to fill.
            EXPECT_EQ(fixture.shell.errors.back().localizedFailureReason,
                      QStringLiteral("Clipdeck cannot play the file \u201cfile0.wav\u201d, taken into the clipdeck "
                                     "\u201c%1\u201d: %2.")
                          .arg(fixture.board->name(), row.why))
                << row.what;
        }
        EXPECT_FALSE(fixture.board->isPreImporting()) << row.what;
        EXPECT_FALSE(fixture.board->isImporting()) << row.what;
    }
}

TEST(CKSoundImporter, aBoardDeletedDuringTheBatchEndsItAndIsLeftAlone)
{
    ImportFixture fixture;
    // The board goes as the first file lands in it.
    NotificationCenter::defaultCenter().addObserver(&fixture, CKClipdeck::SoundAddedNotification, fixture.board.get(),
                                                    [&fixture](const Notification&) {
                                                        // The observer takes itself off first, so it acts
                                                        // for the first sound only. Saving is switched off
                                                        // before the file is deleted, so that a later save
                                                        // cannot bring the board's folder back.
                                                        NotificationCenter::defaultCenter().removeObserver(&fixture);
                                                        fixture.board->setSavingDisabled(true);
                                                        fixture.board->deleteFile();
                                                    });
    QSignalSpy finished(fixture.board.get(), &CKClipdeck::soundImportFinished);
    CKSoundImporter::importFiles(fixture.wavs(3), 0, fixture.board, CKSoundImporter::kFileImportMode);
    ASSERT_TRUE(waitUntil([&] { return fixture.shell.loadingEditors.size() == 2; }));
    settleEventLoop();
    EXPECT_EQ(finished.count(), 1) << "the board view still hears the end, and lets the cache work again";
    // Only the sound whose arrival set off the deletion is in the board; the other two files of
    // the batch were not added.
    EXPECT_EQ(fixture.board->numberOfSounds(), 1u);
    EXPECT_TRUE(fixture.board->savingDisabled()) << "the finish did nothing to the board";
    EXPECT_FALSE(fixture.board->needsSave());
    // The fixture's constructor had saved the board, so an empty list means its folder was removed
    // and that ending the batch did not write it again.
    EXPECT_TRUE(fixture.folder.folderNames().isEmpty());
}

TEST(CKSoundImporter, onlyPlainFilesAndTheOtherProductsExportsAreModes)
{
    ImportFixture fixture;
    // The refused numbers lie just below, between and just above the two valid modes, so a check
    // of the range alone would let 11 through.
    for (int mode : {9, 11, 13})
        EXPECT_FALSE(CKSoundImporter::initWithFiles({}, 0, fixture.board, mode)) << mode;
    for (int mode : {10, 12})
        EXPECT_TRUE(CKSoundImporter::modeIsValid(mode)) << mode;
}

TEST(CKSoundImporter, theOtherProductsExportsComeWithTheirEditSettings)
{
    ImportFixture fixture;
    // The name is cut at its first dot: "Kick.take1.wav" becomes "Kick", which is both the sound's
    // name and the start of the settings file beside it, "Kick.meta.plist".
    const QString audio = makeWAV(fixture.files, "Kick.take1.wav", 441);
    const QVariantMap settings{{"Gain", 0.5}, {"TrackSamples", QVariantList{1, 2, 3}}};
    // The settings lie two levels down, under "User" and then "AudioFileEditorSettings". If the
    // file could not be written, the comparison at the end would say nothing about reading it.
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"User", QVariantMap{{"AudioFileEditorSettings", settings}}}},
                                          fixture.files.file("Kick.meta.plist"), PropertyList::Format::XML));
    fixture.import({audio}, 2, CKSoundImporter::kGlassjarStudioImportMode);
    const auto sound = std::dynamic_pointer_cast<CKSoundCachedFileSource>(fixture.board->soundAtIndex(2));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->name(), "Kick");
    EXPECT_TRUE(sound->importingFromGlassjarStudio());
    // Gain is carried over and TrackSamples is left out, so the settings are filtered on the way
    // in and not copied whole.
    EXPECT_EQ(sound->editorSettings(), QVariantMap({{"Gain", 0.5}}));
}
