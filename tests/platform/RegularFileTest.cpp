// Only regular files are opened as files from outside: what else stands at a path (a named
// pipe, a socket, a device, a link to one, a folder) is told for what it is and never waited
// on, also when it takes a file's place between the look and the open.
#include "platform/RegularFile.h"

#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// What the descriptor is, checked as a reader would find it: a regular file that blocks as usual.
void expectPlainRegularDescriptor(int fd, const char* what)
{
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0) << what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << what;
    const int flags = ::fcntl(fd, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << what;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << what;
}

} // namespace

TEST(RegularFile, EachKindOfPathIsToldAndOnlyARegularFileOpens)
{
    TempFolder folder;
    const QString file = folder.file("sound.wav");
    {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        made.write("RIFF");
    }
    ASSERT_TRUE(QDir().mkpath(folder.file("folder.wav")));
    ASSERT_TRUE(QFile::link(file, folder.file("link.wav")));
    const struct {
        const char* what;
        QString path;
        RegularFile::Kind kind;
        QString why;
    } cases[] = {
        {"a regular file", file, RegularFile::Kind::Regular, {}},
        {"a link to a regular file", folder.file("link.wav"), RegularFile::Kind::Regular, {}},
        {"nothing", folder.file("missing.wav"), RegularFile::Kind::Missing, "it is not there"},
        {"a folder", folder.file("folder.wav"), RegularFile::Kind::Folder, "it is a folder, not a regular file"},
        {"a named pipe", folder.file("pipe.wav"), RegularFile::Kind::NamedPipe,
         specialFileClause(SpecialFile::NamedPipe)},
        {"a socket", folder.file("socket.wav"), RegularFile::Kind::Socket, specialFileClause(SpecialFile::Socket)},
        {"a device", folder.file("device.wav"), RegularFile::Kind::Device, specialFileClause(SpecialFile::Device)},
        {"a link to a named pipe", folder.file("piped.wav"), RegularFile::Kind::NamedPipe,
         specialFileClause(SpecialFile::LinkToNamedPipe)},
    };
    makeSpecialFile(SpecialFile::NamedPipe, folder.file("pipe.wav"));
    makeSpecialFile(SpecialFile::Socket, folder.file("socket.wav"));
    makeSpecialFile(SpecialFile::Device, folder.file("device.wav"));
    makeSpecialFile(SpecialFile::LinkToNamedPipe, folder.file("piped.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RegularFile::kindOf(c.path), c.kind);
        EXPECT_EQ(RegularFile::whyNotRegular(RegularFile::kindOf(c.path)), c.why);
        EXPECT_EQ(RegularFile::whyNotReadable(c.path), c.why);
        const bool fileOrFolder = c.kind == RegularFile::Kind::Regular || c.kind == RegularFile::Kind::Folder;
        EXPECT_EQ(RegularFile::isSpecial(c.kind), !fileOrFolder && c.kind != RegularFile::Kind::Missing);

        RegularFile::Kind told = RegularFile::Kind::Other;
        const int fd = RegularFile::openForReading(c.path, &told);
        EXPECT_EQ(told, c.kind);
        EXPECT_EQ(fd >= 0, c.kind == RegularFile::Kind::Regular);
        if (fd >= 0) {
            expectPlainRegularDescriptor(fd, c.what);
            ::close(fd);
        } else if (c.kind == RegularFile::Kind::Missing) {
            EXPECT_EQ(errno, ENOENT);
        } else {
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(RegularFile::whyNotOpened(told), c.why);
        }

        QFile opened(c.path);
        EXPECT_EQ(RegularFile::openForReading(opened), c.kind == RegularFile::Kind::Regular);
        const QByteArray read = opened.isOpen() ? opened.readAll() : QByteArray();
        EXPECT_EQ(read, c.kind == RegularFile::Kind::Regular ? "RIFF" : "");
    }
    // What is there but cannot be opened is told by the system's reason.
    ASSERT_TRUE(QFile::link(folder.file("loop.wav"), folder.file("loop.wav")));
    EXPECT_EQ(RegularFile::whyNotReadable(folder.file("loop.wav")),
              "it cannot be read (" + QString::fromLocal8Bit(std::strerror(ELOOP)) + ")");
}

// A regular file and a named pipe take turns under one name while it is opened again and
// again: each open gives the regular file or nothing, and none waits for a writer (an open
// that did would hold this test until its time-out).
TEST(RegularFile, APipeSwappedInBetweenTheLookAndTheOpenIsRefusedWithoutWaiting)
{
    TempFolder folder;
    const QByteArray target = QFile::encodeName(folder.file("sound.wav"));
    const QByteArray pipe = QFile::encodeName(folder.file("next-pipe"));
    const QByteArray file = QFile::encodeName(folder.file("next-file"));
    constexpr int kSwaps = 2000;
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        for (int swap = 0; swap < kSwaps; ++swap) {
            if (swap % 2 == 0) {
                ::mkfifo(pipe.constData(), 0600);
                ::rename(pipe.constData(), target.constData());
            } else {
                ::close(::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
                ::rename(file.constData(), target.constData());
            }
            swaps.fetch_add(1);
        }
    });
    while (swaps.load() < kSwaps) {
        const int fd = RegularFile::openForReading(QFile::decodeName(target));
        if (fd < 0)
            continue;
        struct stat info {};
        EXPECT_EQ(::fstat(fd, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "a named pipe was opened";
        ::close(fd);
    }
    swapper.join();
}
