// Saves that cannot reach the disk, on a real file system of the test's own: a board folder
// that can only be read, a disk that fills up after start, a plain file where a board's
// folder goes. The failure is told once per cause, the document on disk stays whole, and the
// next change tries again. An import whose first save fails leaves its sound files under the
// names its document gives, and a sound's edits that cannot be written fail the save too.
#include "clipdeck/CKClipdeck.h"

#include "BoardTestSupport.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "platform/TimeSource.h"
#include "platform/XMLElement.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace clipdeck::test;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray contents(std::size_t index)
{
    return fileBytes(CKClipdeck::pathForBundleAtIndex(index) + "/" + CKClipdeck::ContentsFileName);
}

// Every file below folder (relative path -> bytes).
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    const QDir root(folder);
    for (const QString& path : QDir(folder).entryList(QDir::Files | QDir::Hidden)) 
        files.insert(path, fileBytes(root.filePath(path)));
    for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto inner = filesBelow(root.filePath(sub));
        for (auto it = inner.cbegin(); it != inner.cend(); ++it)
            files.insert(sub + "/" + it.key(), it.value());
    }
    return files;
}

} // namespace

TEST(CKClipdeckSaveFailure, isToldOncePerCauseKeepsTheDocumentOnDiskAndIsTriedAgainWithTheNextChange)
{
    // Each row breaks the disk for the board at position 1 after its first save, and mends it.
    const struct {
        const char* what;
        int cause;
        QString toldText;
        std::function<bool(SmallFileSystem&)> breakIt;
        std::function<void(SmallFileSystem&)> mendIt;
    } cases[] = {
        {"a board folder that can only be read", EROFS, "can only be read",
         [](SmallFileSystem& disk) { return disk.setReadOnly(CKClipdeck::pathForBundleAtIndex(1), true); },
         [](SmallFileSystem& disk) { disk.setReadOnly(CKClipdeck::pathForBundleAtIndex(1), false); }},
        {"a disk full after start", ENOSPC, "is full", [](SmallFileSystem& disk) { return disk.fill(); },
         [](SmallFileSystem& disk) { disk.makeRoom(); }},
        // The board's folder is gone (another program's doing) and a plain file took its name.
        {"a plain file named like the board's folder", ENOTDIR, "A file stands where",
         [](SmallFileSystem&) {
             const QString folder = CKClipdeck::pathForBundleAtIndex(1);
             QDir(folder).removeRecursively();
             BoardsFolder::touch(folder, "not a board");
             return QFileInfo(folder).isFile();
         },
         [](SmallFileSystem&) { QFile::remove(CKClipdeck::pathForBundleAtIndex(1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardsFolder folder;
        SmallFileSystem disk(CKClipdeck::clipdecksFolder());
        REQUIRE_SMALL_FILE_SYSTEM(disk);
        TestShell shell;
        ManualTimeSource clock;
        shell.clipdecks << std::make_shared<CKClipdeck>() << std::make_shared<CKClipdeck>();
        const auto board = shell.clipdecks[1];
        board->setName("Opening Night");
        clock.advance(CKClipdeck::kSaveDelay);
        ASSERT_TRUE(contents(1).contains("Opening Night"));
        const QMap<QString, QByteArray> onDisk = filesBelow(CKClipdeck::clipdecksFolder());
        ASSERT_TRUE(c.breakIt(disk));

        board->setName("Second Night");
        clock.advance(CKClipdeck::kSaveDelay);
        ASSERT_EQ(shell.errors.size(), 1u);
        const Error& told = shell.errors.front();
        EXPECT_EQ(told.code, c.cause);
        EXPECT_EQ(told.description(), "The clipdeck \u201cSecond Night\u201d could not be saved.");
        EXPECT_TRUE(told.localizedFailureReason.contains(c.toldText)) << told.localizedFailureReason.toStdString();
        EXPECT_TRUE(told.localizedFailureReason.contains(CKClipdeck::pathForBundleAtIndex(1)));
        EXPECT_TRUE(board->needsSave());
        EXPECT_EQ(board->saveFailure().code, c.cause);
        if (c.cause != ENOTDIR) {
            // Nothing that was on disk went, or changed; no temporary stays beside it.
            const QMap<QString, QByteArray> after = filesBelow(CKClipdeck::clipdecksFolder());
            for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it)
                EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
            EXPECT_EQ(after.size(), onDisk.size() + (c.cause == ENOSPC ? 1 : 0)) << "the filler only";
        }

        // Each change tries again, without telling the same cause again.
        board->setName("Third Night");
        clock.advance(CKClipdeck::kSaveDelay);
        EXPECT_EQ(shell.errors.size(), 1u);
        Error atQuit;
        EXPECT_FALSE(board->saveIfNeeded(&atQuit));
        EXPECT_EQ(atQuit.code, c.cause);
        EXPECT_TRUE(board->needsSave()) << "a failed save at the end keeps the changes pending";
        EXPECT_EQ(shell.errors.size(), 1u) << "the end's save tells nobody";

        // Mended, the next change is written; a later failure is told again.
        c.mendIt(disk);
        board->setName("Closing Night");
        clock.advance(CKClipdeck::kSaveDelay);
        EXPECT_TRUE(contents(1).contains("Closing Night"));
        EXPECT_FALSE(board->needsSave());
        EXPECT_FALSE(board->saveFailure());
        ASSERT_TRUE(c.breakIt(disk));
        board->setName("Encore");
        clock.advance(CKClipdeck::kSaveDelay);
        EXPECT_EQ(shell.errors.size(), 2u);
        c.mendIt(disk);
    }
}

TEST(CKClipdeckSaveFailure, anImportWhoseFirstSaveFailsRenamesNoSoundFileAndLeavesNoBoard)
{
    BoardsFolder folder;
    // The unpacked board and the boards folder share the small disk, so that the board is
    // moved in by a rename, which needs no room, while its document cannot be written.
    const QString data = QFileInfo(CKClipdeck::clipdecksFolder()).absolutePath();
    SmallFileSystem disk(data);
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    TestShell shell;
    const QString unpacked = data + "/Unpacked/Tour.clipdeck";
    const QString soundFile = "Cache/50000000-0000-4000-8000-000000000002-drum.m4a";
    QDir().mkpath(unpacked + "/Cache");
    BoardsFolder::touch(unpacked + "/" + CKClipdeck::ContentsFileName,
                        contentsXML("Tour", {"3|drum|50000000-0000-4000-8000-000000000002|" + soundFile}));
    BoardsFolder::touch(unpacked + "/" + soundFile, "drum audio");
    BoardsFolder::touch(unpacked + "/" + soundFile + ".settings", "drum settings");
    QDir().mkpath(CKClipdeck::clipdecksFolder());
    const QMap<QString, QByteArray> before = filesBelow(unpacked);
    ASSERT_TRUE(disk.fill());

    Error error;
    EXPECT_EQ(CKClipdeck::importClipdeckAtPath(unpacked, false, &error), nullptr);
    EXPECT_EQ(error.code, ENOSPC);
    EXPECT_EQ(error.description(), "Could not import clipdeck");
    EXPECT_TRUE(error.localizedFailureReason.contains("\u201cTour\u201d could not be written"));
    EXPECT_TRUE(error.localizedFailureReason.contains("is full"));
    // The folder went back whole, its files under the names its document gives them.
    EXPECT_EQ(filesBelow(unpacked), before);
    EXPECT_TRUE(folder.folderNames().isEmpty());
}

TEST(CKClipdeckSaveFailure, aSoundsEditsThatCannotBeWrittenFailTheSave)
{
    BoardsFolder folder;
    SmallFileSystem disk(CKClipdeck::clipdecksFolder());
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    TestShell shell;
    ManualTimeSource clock;
    const auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    board->setName("Matinee");
    XMLElement element("sound");
    element.setAttribute("name", "drum");
    element.setAttribute("uuid", "50000000-0000-4000-8000-000000000002");
    element.setAttribute("path", "Cache/50000000-0000-4000-8000-000000000002-drum.m4a");
    const auto sound = CKSoundCachedFileSource::initWithXMLElement(element, board.get());
    board->addSound(sound, 0, false);
    sound->setEditorSettings({{"Gain", 1}});
    clock.advance(CKClipdeck::kSaveDelay);
    ASSERT_TRUE(QFile::exists(sound->settingsPath()));
    ASSERT_TRUE(disk.setReadOnly(board->cachedPath(), true));

    // The edits change: the document is written, their file cannot be.
    sound->setEditorSettings({{"Gain", 2}});
    board->setName("Evening");
    clock.advance(CKClipdeck::kSaveDelay);
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors.front().code, EROFS);
    EXPECT_TRUE(board->needsSave());
    EXPECT_TRUE(contents(0).contains("Evening"));

    disk.setReadOnly(board->cachedPath(), false);
    board->setName("Late Show");
    clock.advance(CKClipdeck::kSaveDelay);
    EXPECT_FALSE(board->needsSave());
    EXPECT_TRUE(fileBytes(sound->settingsPath()).contains("<integer>2</integer>"));
}
