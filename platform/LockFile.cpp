#include "platform/LockFile.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened without waiting (a named pipe swapped in), never through a link, never taking a
// terminal.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
// A holder's note is three short lines: more is no note of ours.
constexpr qsizetype kMaximumNote = 4096;
// How often a lock file that went or was replaced between the open and the lock is tried again.
constexpr int kAttempts = 3;

// Whether fd is the file that stands at path now (not one removed or replaced since it was
// opened: a lock on that would keep nobody out).
bool standsAt(int fd, const QByteArray& path)
{
    struct stat opened {}, there {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &there) == 0 && opened.st_dev == there.st_dev
        && opened.st_ino == there.st_ino;
}

} // namespace

LockFile::LockFile(const QString& path) : path_(path) {}

LockFile::~LockFile()
{
    if (fd_ < 0)
        return;
    const QByteArray native = QFile::encodeName(path_);
    if (standsAt(fd_, native))
        ::unlink(native.constData());
    ::close(fd_);
}

LockFile::Outcome LockFile::tryLock()
{
    if (fd_ >= 0)
        return Outcome::Taken;
    // Something at the path (EEXIST) is looked at; one that went or was replaced meanwhile
    // (EAGAIN) makes the attempt again.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Outcome made = takeNew();
        if (made != Outcome::Failed || error_ != EEXIST)
            return made;
        const Outcome existing = takeExisting();
        if (existing != Outcome::Failed || error_ != EAGAIN)
            return existing;
    }
    return failed(EBUSY);
}

LockFile::Outcome LockFile::takeNew()
{
    const QByteArray native = QFile::encodeName(path_);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0644);
    if (fd < 0)
        return failed(errno);
    // Another start may have found the new file and locked it first: it holds it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        error_ = 0;
        return Outcome::Held;
    }
    if (!writeHolder(fd)) {
        const int failure = errno;
        ::unlink(native.constData());
        ::close(fd);
        return failed(failure);
    }
    fd_ = fd;
    error_ = 0;
    return Outcome::Taken;
}

LockFile::Outcome LockFile::takeExisting()
{
    const QByteArray native = QFile::encodeName(path_);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT ? failed(EAGAIN) : failed(errno);
    if (!S_ISREG(info.st_mode))
        return odd(RegularFile::kindOfMode(info.st_mode));
    int fd = ::open(native.constData(), O_RDWR | kOpenFlags);
    if (fd < 0 && errno == ENOENT)
        return failed(EAGAIN);
    if (fd < 0) {
        return odd(RegularFile::Kind::Regular,
                   QStringLiteral("it cannot be opened as Clipdeck\u2019s lock (%1)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(EAGAIN); // swapped since it was looked at: looked at again
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        QByteArray note(kMaximumNote, '\0');
        const ssize_t read = ::pread(fd, note.data(), std::size_t(note.size()), 0);
        ::close(fd);
        if (failure != EWOULDBLOCK)
            return failed(failure);
        holder_ = read > 0 ? note.left(read).split('\n').first().toLongLong() : 0;
        error_ = 0;
        return Outcome::Held;
    }
    // Nobody holds it: whatever it says, its holder is gone. Taken over in place, unless it was
    // removed or replaced while it was opened.
    if (!standsAt(fd, native)) {
        ::close(fd);
        return failed(EAGAIN);
    }
    if (::ftruncate(fd, 0) != 0 || !writeHolder(fd)) {
        const int failure = errno;
        ::close(fd);
        return failed(failure);
    }
    fd_ = fd;
    error_ = 0;
    return Outcome::Taken;
}

LockFile::Outcome LockFile::odd(RegularFile::Kind kind, const QString& reason)
{
    oddKind_ = kind;
    oddReason_ = reason;
    return Outcome::Odd;
}

LockFile::Outcome LockFile::failed(int errorNumber)
{
    error_ = errorNumber;
    return Outcome::Failed;
}

bool LockFile::writeHolder(int fd)
{
    const QByteArray note = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    const int failure = AtomicFile::writeAll(fd, note.constData(), std::size_t(note.size()));
    if (failure != 0) {
        errno = failure;
        return false;
    }
    return true;
}
