#pragma once
// What may stand at a path in a regular file's place, for the tests that nothing of the
// program opens or waits on it: a named pipe (whose open waits for a writer), a socket, a
// device, and a link to a named pipe. A device is a link to /dev/null: making a device file
// takes privileges a test does not have.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace clipdeck::test {

enum class SpecialFile { NamedPipe, Socket, Device, LinkToNamedPipe };

inline const char* describeSpecialFile(SpecialFile kind)
{
    switch (kind) {
    case SpecialFile::NamedPipe:
        return "a named pipe";
    case SpecialFile::Socket:
        return "a socket";
    case SpecialFile::Device:
        return "a device";
    case SpecialFile::LinkToNamedPipe:
        break;
    }
    return "a link to a named pipe";
}

// What the program calls it: a link is told as what it leads to.
inline QString specialFileSaid(SpecialFile kind)
{
    return QString::fromLatin1(kind == SpecialFile::LinkToNamedPipe ? "a named pipe" : describeSpecialFile(kind));
}

// The messages' clause for it.
inline QString specialFileClause(SpecialFile kind)
{
    return QStringLiteral("it is %1, not a regular file").arg(specialFileSaid(kind));
}

// Makes it at path (a file name of the test's own folder); the socket stays when its
// descriptor is closed. Fails the test when it cannot.
inline void makeSpecialFile(SpecialFile kind, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case SpecialFile::NamedPipe:
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0) << std::strerror(errno);
        break;
    case SpecialFile::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(size_t(native.size()), sizeof address.sun_path) << "a socket's path is at most 107 bytes";
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        const int failure = errno;
        ::close(fd);
        ASSERT_EQ(bound, 0) << std::strerror(failure);
        break;
    }
    case SpecialFile::Device:
        ASSERT_EQ(::symlink("/dev/null", native.constData()), 0) << std::strerror(errno);
        break;
    case SpecialFile::LinkToNamedPipe: {
        const QByteArray pipe = native + ".pipe";
        ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0) << std::strerror(errno);
        ASSERT_EQ(::symlink(pipe.constData(), native.constData()), 0) << std::strerror(errno);
        break;
    }
    }
}

inline constexpr SpecialFile kSpecialFiles[] = {SpecialFile::NamedPipe, SpecialFile::Socket, SpecialFile::Device,
                                                SpecialFile::LinkToNamedPipe};

} // namespace clipdeck::test
