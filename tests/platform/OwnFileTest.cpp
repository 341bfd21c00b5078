// The program's own files open only as regular files, without waiting: anything else in one's
// place (a named pipe, a socket, a device, a link to one) is set aside under a free name beside
// it and noted for the start to tell, and the program's file is made where it stood; what
// cannot be moved stays, noted once, and nothing waits on it.
#include "platform/OwnFile.h"

#include "support/QStringPrinter.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// What stands at path, its links not followed: something there at all.
bool standsThere(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

TEST(OwnFile, WhatIsNoRegularFileInAFilesPlaceIsSetAsideAndToldAndTheFileIsMadeThere)
{
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(describeSpecialFile(kind));
        TempFolder folder;
        const QString path = folder.file("Clipdeck.lock");
        // An earlier one set aside keeps its name.
        makeSpecialFile(SpecialFile::NamedPipe, folder.file("Clipdeck.lock-skipped"));
        makeSpecialFile(kind, path);
        OwnFile::takeNoted();

        const int fd = OwnFile::openForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocks as usual once open";
        ::close(fd);
        EXPECT_TRUE(standsThere(folder.file("Clipdeck.lock-skipped-2")));
        EXPECT_EQ(OwnFile::takeNoted(),
                  QList<OwnFile::SetAside>({{path, RegularFile::kindOf(folder.file("Clipdeck.lock-skipped-2")),
                                             "Clipdeck.lock-skipped-2", 0}}));
        EXPECT_TRUE(OwnFile::makeWay(path)) << "a regular file of its own now";
        EXPECT_TRUE(OwnFile::takeNoted().isEmpty());

        // Read, the same: nothing there any more once it is set aside.
        makeSpecialFile(kind, folder.file("notes.plist"));
        EXPECT_LT(OwnFile::openForReading(folder.file("notes.plist")), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(OwnFile::takeNoted().size(), 1);
        EXPECT_TRUE(standsThere(folder.file("notes.plist-skipped")));
    }
}

// Nothing can be moved in the folder: what stands in a file's place stays, is never opened
// (no open waits on it), and is told once however often the program comes back to it.
TEST(OwnFile, WhatCannotBeSetAsideStaysUnopenedAndIsToldOnce)
{
    TempFolder folder;
    const QString path = folder.file("com.corvanesw.clipdeck.chain_in_making.plist");
    makeSpecialFile(SpecialFile::NamedPipe, path);
    OwnFile::takeNoted();
    const Unmovable stuck(folder.path());
    if (!stuck.made)
        GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";

    EXPECT_LT(OwnFile::openForWriting(path, O_WRONLY | O_CREAT | O_TRUNC), 0);
    EXPECT_LT(OwnFile::openForReading(path), 0);
    EXPECT_FALSE(OwnFile::makeWay(path));
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(noted.first().error, EPERM);
    EXPECT_EQ(OwnFile::describe(noted.first()),
              QStringLiteral("\u201ccom.corvanesw.clipdeck.chain_in_making.plist\u201d in \u201c%1\u201d is left where "
                             "it is, as it could not be set aside (%2): it is a named pipe, not a regular file.")
                  .arg(folder.path(), QString::fromLocal8Bit(std::strerror(EPERM))));
    EXPECT_TRUE(QFileInfo(path).exists());
}
