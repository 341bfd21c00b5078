// A lossless file from outside the board is copied into its cache on a worker: the main
// thread keeps running its loop (key and MIDI presses wait behind it) while a file of
// 200 MB is copied, and a copy that fails is told and leaves the sound out of the document.
#include "clipdeck/CKSoundCachedFileSource.h"

#include "BoardTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "platform/TimeSource.h"
#include "support/MainThreadStallMonitor.h"
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace clipdeck::test;

namespace {

// An Apple Lossless file grown to size by a "free" atom at its end (which every reader
// skips), left sparse: made at once, yet copied byte by byte.
QString largeLosslessFile(const TempFolder& folder, qint64 size)
{
    const QString path = makeAppleLossless(folder, "Overture.m4a");
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return {};
    const qint64 atom = size - file.size();
    const char header[8] = {char(atom >> 24), char(atom >> 16), char(atom >> 8), char(atom), 'f', 'r', 'e', 'e'};
    file.write(header, 8);
    file.resize(size);
    return path;
}

// A board of the shell's list at position 0, saved once so its folder exists.
struct Board {
    Board()
    {
        shell.clipdecks << board;
        board->setName("Overtures");
        board->save();
    }
    BoardsFolder folder;
    TestShell shell;
    std::shared_ptr<CKClipdeck> board = std::make_shared<CKClipdeck>();
};

// Runs the main thread's event loop, as the program runs it (no sleeps between passes),
// until condition holds; false on time-out.
bool runLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

QByteArray contents()
{
    QFile file(CKClipdeck::pathForBundleAtIndex(0) + "/" + CKClipdeck::ContentsFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CKSoundAdoption, aLargeFileIsCopiedIntoTheCacheWhileTheMainThreadRunsOn)
{
    Board board;
    TempFolder files;
    constexpr qint64 kSize = 200 * 1024 * 1024;
    const QString source = largeLosslessFile(files, kSize);
    ASSERT_FALSE(source.isEmpty());

    const auto sound = board.board->createSoundFromPath(source, 0);
    ASSERT_TRUE(sound);
    // Measured from the copy's start to its end handed back: the loads of the sound's feed
    // before and after it are the same for every sound.
    ASSERT_TRUE(runLoopUntil([&] { return sound->isAdopting(); }, 120000));
    MainThreadStallMonitor monitor;
    ASSERT_TRUE(runLoopUntil([&] { return !sound->isAdopting(); }, 120000));
    const auto longest = monitor.longestGap();
    ASSERT_TRUE(loadFeed(*sound, 120000));

    EXPECT_EQ(QFileInfo(sound->fullCachePath()).size(), kSize);
    EXPECT_EQ(QFileInfo(sound->editor()->audioFile()->path()).absolutePath(), board.board->cachedPath());
    EXPECT_LT(longest.count(), 50) << "the main thread stalled while the file was copied";
    // Copied whole, the sound is in the document with its cache file.
    EXPECT_TRUE(board.board->saveIfNeeded());
    EXPECT_TRUE(contents().contains(sound->cachePath().toUtf8()));
}

TEST(CKSoundAdoption, aCopyThatFailsIsToldAndTheSoundStaysOutOfTheDocument)
{
    Board board;
    SmallFileSystem disk(CKClipdeck::clipdecksFolder(), 2 * 1024 * 1024);
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    ManualTimeSource clock;
    ASSERT_TRUE(board.board->save());
    TempFolder files;
    const QString source = largeLosslessFile(files, 4 * 1024 * 1024);

    const auto sound = board.board->createSoundFromPath(source, 0);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(waitUntil([&] { return !board.shell.errors.empty(); }, 60000));
    const Error& told = board.shell.errors.front();
    EXPECT_EQ(told.code, ENOSPC);
    EXPECT_EQ(told.description(), "The sound \u201cOverture\u201d could not be added to the clipdeck \u201cOvertures\u201d.");
    EXPECT_TRUE(told.localizedFailureReason.contains(source)) << told.localizedFailureReason.toStdString();
    EXPECT_TRUE(waitUntil([&] { return sound->isPlayable(); })) << "it plays on from its file";
    EXPECT_TRUE(QDir(board.board->cachedPath()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "no partial copy stays";
    clock.advance(CKClipdeck::kSaveDelay);
    EXPECT_FALSE(contents().contains("<sound ")) << "the document would name a file that is not there";
}

TEST(CKSoundAdoption, aBoardRenumberedDuringTheCopyGetsTheFileInItsNewFolder)
{
    Board board;
    TempFolder files;
    constexpr qint64 kSize = 100 * 1024 * 1024;
    const QString source = largeLosslessFile(files, kSize);
    const auto sound = board.board->createSoundFromPath(source, 0);
    ASSERT_TRUE(sound);
    ASSERT_TRUE(runLoopUntil([&] { return sound->isAdopting(); }, 120000));
    // A board comes in before it, as a moved tab would put it.
    board.shell.clipdecks.prepend(std::make_shared<CKClipdeck>());
    ASSERT_TRUE(board.board->moveFromIndex(0, 1));

    ASSERT_TRUE(loadFeed(*sound, 120000));
    EXPECT_TRUE(board.shell.errors.empty()) << board.shell.errors.front().localizedFailureReason.toStdString();
    EXPECT_TRUE(sound->fullCachePath().startsWith(CKClipdeck::pathForBundleAtIndex(1) + "/"));
    EXPECT_EQ(QFileInfo(sound->fullCachePath()).size(), kSize);
    EXPECT_EQ(QFileInfo(sound->editor()->audioFile()->path()).absolutePath(), board.board->cachedPath());
}
