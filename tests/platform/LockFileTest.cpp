// The lock that keeps one program to a folder: held by a descriptor's flock, stale whenever
// nobody holds it (whatever it holds), and never anything but a regular file of its own.
#include "platform/LockFile.h"

#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// A file that cannot be opened reads as "(none)", so a missing or unreadable file is told apart
// from one that is there and empty.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

} // namespace

TEST(LockFile, OneHolderAtATimeAndALockNobodyHoldsIsTakenOverWhateverItHolds)
{
    TempFolder folder;
    const QString path = folder.file("Clipdeck.lock");
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    {
        LockFile first(path);
        ASSERT_EQ(first.tryLock(), LockFile::Outcome::Taken) << std::strerror(first.error());
        EXPECT_TRUE(bytesOf(path).startsWith(pid + '\n'));
        // A second object in the same process is enough to meet the lock: a flock belongs to the
        // open file description, not to the process. For the same reason, reading the file through
        // another descriptor just before does not let the first lock go.
        LockFile second(path);
        EXPECT_EQ(second.tryLock(), LockFile::Outcome::Held);
        EXPECT_EQ(second.holderProcess(), QCoreApplication::applicationPid());
    }
    EXPECT_FALSE(QFile::exists(path)) << "let go, the lock file goes";

    // Left by a holder that ended, or never a lock: nobody holds it, so it is stale.
    for (const QByteArray& left : {QByteArray("1\nClipdeck\nsomewhere\n"), QByteArray("\xff garbage"), QByteArray()}) {
        // Each content is written without taking a lock. The first one names process 1, which is
        // alive on a running system, so a check of whether the named process lives would wrongly
        // report Held here.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(left);
        file.close();
        LockFile lock(path);
        EXPECT_EQ(lock.tryLock(), LockFile::Outcome::Taken);
        // The old content must be replaced, not kept in front: after the text that names process
        // 1, the file has to begin with this process's number.
        EXPECT_TRUE(bytesOf(path).startsWith(pid + '\n'));
    }
}

TEST(LockFile, WhatIsNoRegularFileOfItsOwnAtItsPathIsOddAndNeverFollowed)
{
    struct Case {
        const char* what;
        void (*make)(const QString& folder, const QString& path);
        RegularFile::Kind kind;
    };
    const Case cases[] = {
        {"a folder", [](const QString&, const QString& path) { QDir().mkpath(path); }, RegularFile::Kind::Folder},
        {"a link to nothing",
         [](const QString& folder, const QString& path) {
             // An open that creates missing files would follow this link and make "nowhere" in the
             // folder; the check after tryLock looks for that.
             ASSERT_EQ(::symlink(QFile::encodeName(folder + "/nowhere").constData(), QFile::encodeName(path).constData()), 0);
         },
         RegularFile::Kind::Link},
        {"a link to a file",
         [](const QString& folder, const QString& path) {
             // The target is left empty, so a holder's number written through the link would show
             // up as content in it.
             QFile(folder + "/a file").open(QIODevice::WriteOnly);
             ASSERT_EQ(::symlink(QFile::encodeName(folder + "/a file").constData(), QFile::encodeName(path).constData()), 0);
         },
         RegularFile::Kind::Link},
        {"a named pipe", [](const QString&, const QString& path) { makeSpecialFile(SpecialFile::NamedPipe, path); },
         RegularFile::Kind::NamedPipe},
        {"a socket", [](const QString&, const QString& path) { makeSpecialFile(SpecialFile::Socket, path); },
         RegularFile::Kind::Socket},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        TempFolder folder;
        const QString path = folder.file("Clipdeck.lock");
        each.make(folder.path(), path);
        LockFile lock(path);
        EXPECT_EQ(lock.tryLock(), LockFile::Outcome::Odd);
        EXPECT_EQ(lock.oddKind(), each.kind);
        EXPECT_FALSE(QFile::exists(folder.file("nowhere"))) << "nothing made through a link";
        if (QFile::exists(folder.file("a file")))
            EXPECT_EQ(bytesOf(folder.file("a file")), QByteArray());
    }
}
