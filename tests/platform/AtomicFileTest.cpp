// Files replaced whole: what a settling at start does with the temporaries beside a target.
// (The writes themselves, and the settling of what a kill left, are pinned by the tests of
// the saves that use them: tests/clipdeck, tests/app/SavesKilledAtRenameTest.cpp.)
#include "platform/AtomicFile.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using clipdeck::test::TempFolder;

// Another process writing into the folder (the running program, while a second start hands
// its files over and settles the folder) keeps its write.
TEST(AtomicFile, ASettlingLeavesAloneATemporaryThatAWriteHolds)
{
    TempFolder folder;
    const QString target = folder.file("com.corvanesw.clipdeck.plist");
    const QString temporary = target + ".Ab3dE9";
    {
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist/>");
    }
    const int held = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_FALSE(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }));
    EXPECT_TRUE(QFile::exists(temporary)) << "the write under way keeps its temporary";
    EXPECT_FALSE(QFile::exists(target));

    ::close(held);
    EXPECT_TRUE(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }));
    EXPECT_TRUE(QFile::exists(target)) << "once let go, a whole temporary is put back";
}
