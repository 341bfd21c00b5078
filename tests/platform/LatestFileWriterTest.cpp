// The writer of a file's newest state: a change never waits for a write, the changes made
// while one runs go together into the next, and a write that fails is told once per cause.
#include "platform/LatestFileWriter.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

// A quit waits for the disk once: after the wait made just before the end, the end waits only
// within what is left of that wait's limit, not for its own limit again.
TEST(LatestFileWriter, AWaitJustBeforeTheEndBoundsTheEndToo)
{
    const struct {
        const char* what;
        bool holdTheWaitedWrite; // else the write of a change made after the wait is held
    } cases[] = {
        {"the disk holds the write waited for", true},
        {"the disk holds a write asked for after the wait", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A disk that holds writes while the test says so; shared with the writer's thread,
        // which the end may leave in a held write.
        struct Disk {
            std::mutex mutex;
            std::condition_variable released;
            bool holding = false;
        };
        const auto disk = std::make_shared<Disk>();
        const auto hold = [&](bool holding) {
            {
                std::lock_guard lock(disk->mutex);
                disk->holding = holding;
            }
            disk->released.notify_all();
        };
        auto writer = std::make_unique<LatestFileWriter>(
            "/nowhere/state", "test-writer", [] { return std::optional<QByteArray>("state"); }, [](int) {}, 1h,
            [disk](const QString&, const QByteArray&) {
                std::unique_lock lock(disk->mutex);
                disk->released.wait(lock, [&] { return !disk->holding; });
                return 0;
            });

        hold(c.holdTheWaitedWrite);
        writer->changed();
        if (c.holdTheWaitedWrite) {
            EXPECT_EQ(writer->waitUntilWrittenBeforeEnd(50ms), ETIMEDOUT);
        } else {
            EXPECT_EQ(writer->waitUntilWrittenBeforeEnd(1s), 0);
            hold(true);
            writer->changed();
        }
        std::atomic<bool> ended{false};
        std::thread ending([&] {
            writer.reset();
            ended = true;
        });
        EXPECT_TRUE(clipdeck::test::waitUntil([&] { return ended.load(); })) << "the end waited for its own hour";
        hold(false);
        ending.join();
    }
}
