// The writer of a file's newest state: a change never waits for a write, the changes made
// while one runs go together into the next, and a write that fails is told once per cause.
#include "platform/LatestFileWriter.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <vector>

using clipdeck::test::TempFolder;
using namespace std::chrono_literals;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(LatestFileWriter, ChangesMadeWhileAWriteIsHeldReturnAtOnceAndGoTogetherIntoTheNextWrite)
{
    TempFolder folder;
    const QString path = folder.file("state");
    // The state, and a write held as a busy disk holds it: its contents are taken only once
    // the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    int state = 0;
    int taken = 0;
    bool held = true;
    LatestFileWriter writer(
        path, "test-writer",
        [&]() -> std::optional<QByteArray> {
            std::unique_lock lock(mutex);
            ++taken;
            changed.notify_all();
            changed.wait(lock, [&] { return !held; });
            return QByteArray::number(state);
        },
        [](int) {}, 10s);
    const auto change = [&](int to) {
        {
            std::lock_guard lock(mutex);
            state = to;
        }
        writer.changed();
    };

    change(1);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return taken == 1; });
    }
    // The writer's thread is held in its first write: these return all the same.
    for (int to = 2; to <= 5; ++to)
        change(to);
    {
        std::lock_guard lock(mutex);
        held = false;
    }
    changed.notify_all();

    ASSERT_TRUE(writer.waitUntilWritten(20s));
    EXPECT_EQ(bytesOf(path), "5");
    std::lock_guard lock(mutex);
    EXPECT_EQ(taken, 2) << "the four changes made during the first write went into one more";
}

TEST(LatestFileWriter, AFailedWriteIsToldOncePerCauseKeptAndWrittenWithTheNextChange)
{
    TempFolder folder;
    // A plain file stands where the file's folder should be.
    const QString standIn = folder.file("Preferences");
    const auto standInFor = [&](bool inTheWay) {
        QDir(standIn).removeRecursively();
        QFile::remove(standIn);
        if (inTheWay) {
            QFile file(standIn);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    };
    standInFor(true);
    const QString path = standIn + "/state";
    std::mutex mutex;
    std::vector<int> told;
    LatestFileWriter writer(
        path, "test-writer", [] { return std::optional<QByteArray>("kept"); },
        [&](int errorNumber) {
            std::lock_guard lock(mutex);
            told.push_back(errorNumber);
        },
        10s);
    const auto toldSoFar = [&] {
        std::lock_guard lock(mutex);
        return told;
    };

    writer.changed();
    EXPECT_FALSE(writer.waitUntilWritten(20s));
    EXPECT_EQ(writer.lastError(), ENOTDIR);
    writer.changed();
    EXPECT_FALSE(writer.waitUntilWritten(20s));
    EXPECT_EQ(toldSoFar(), std::vector<int>{ENOTDIR}) << "the same cause is told once";

    standInFor(false);
    EXPECT_TRUE(writer.waitUntilWritten(20s)) << "a wait tries the failed write once more";
    EXPECT_EQ(bytesOf(path), "kept");
    EXPECT_EQ(writer.lastError(), 0);

    standInFor(true);
    writer.changed();
    EXPECT_FALSE(writer.waitUntilWritten(20s));
    EXPECT_EQ(toldSoFar(), (std::vector<int>{ENOTDIR, ENOTDIR})) << "told again after a write went through";
}

TEST(LatestFileWriter, ItsEndWritesWhatWasAskedFor)
{
    TempFolder folder;
    const QString path = folder.file("state");
    {
        LatestFileWriter writer(path, "test-writer", [] { return std::optional<QByteArray>("last"); }, [](int) {}, 20s);
        writer.changed();
    }
    EXPECT_EQ(bytesOf(path), "last");
}
