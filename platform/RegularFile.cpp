/*
 * Opens a path only when it names a regular file, checking with stat before the open and with
 * fstat on the descriptor after it. The other opening functions lead to the openRegular() that
 * takes a path; the QFile forms hand its descriptor to the QFile, and the form with a why argument
 * words the failure for the user. A failure is told twice, by Kind and by errno, so errno has to
 * survive until the caller reads it. The watcher pointer is the one thing shared between calls.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {
namespace {

std::atomic<LookWatcher> lookWatcher{nullptr};

// A stat of the path, told to the watcher before and (when it found a regular file) after.
int watchedStat(const QByteArray& native, struct stat* info)
{
    // Loaded once, so both calls of one look reach the same watcher even when setLookWatcher()
    // runs in between.
    const LookWatcher watcher = lookWatcher.load();
    if (watcher)
        watcher(native, false);
    const int result = ::stat(native.constData(), info);
    // After a failed stat the watcher is not called again, which leaves errno as stat set it for
    // the caller.
    if (watcher && result == 0 && S_ISREG(info->st_mode))
        watcher(native, true);
    return result;
}

// What the kind is, as a clause of the messages.
QString clause(Kind kind)
{
    switch (kind) {
    case Kind::Regular:
        return {};
    case Kind::Missing:
        return QStringLiteral("it is not there");
    case Kind::Other:
        return QStringLiteral("it is not a regular file");
    // Folders, pipes, sockets, devices and links share this wording, with the noun taken from
    // describe().
    default:
        return QStringLiteral("it is %1, not a regular file").arg(describe(kind));
    }
}

} // namespace

Kind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return Kind::Regular;
    if (S_ISDIR(mode))
        return Kind::Folder;
    if (S_ISFIFO(mode))
        return Kind::NamedPipe;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::Other;
}

Kind kindOf(const QString& path)
{
    // Any stat failure counts as Missing, a refused permission as much as an absent file. An empty
    // path is answered without a stat.
    struct stat info {};
    if (path.isEmpty() || watchedStat(QFile::encodeName(path), &info) != 0)
        return Kind::Missing;
    return kindOfMode(info.st_mode);
}

QString describe(Kind kind)
{
    switch (kind) {
    case Kind::Regular:
        return QStringLiteral("a regular file");
    case Kind::Missing:
        return QStringLiteral("not there");
    case Kind::Folder:
        return QStringLiteral("a folder");
    case Kind::NamedPipe:
        return QStringLiteral("a named pipe");
    case Kind::Socket:
        return QStringLiteral("a socket");
    case Kind::Device:
        return QStringLiteral("a device");
    case Kind::Link:
        return QStringLiteral("a symbolic link");
    case Kind::Other:
        break;
    }
    return QStringLiteral("not a regular file");
}

QString whyNotRegular(Kind kind) { return clause(kind); }

QString whyNotOpened(Kind kind)
{
    // Regular arrives here when the file was recognised but its descriptor could not be set up, so
    // the reason is in errno just as for Missing. Nothing that may change errno can come between
    // the failed open and this call.
    if (kind == Kind::Missing || kind == Kind::Regular)
        return QString::fromLocal8Bit(std::strerror(errno));
    return clause(kind);
}

int openForReading(const QString& path, Kind* kind) { return openRegular(path, O_RDONLY, kind); }

// On success the caller owns the descriptor and must close it. Each failure after the open closes
// it here first.
int openRegular(const QString& path, int access, Kind* kind)
{
    // Stores the kind, then errno last. The failure code comes in by value, so a close() made
    // before the call cannot replace it if the caller saved it first.
    const auto refuse = [kind](Kind found, int failure) {
        if (kind)
            *kind = found;
        errno = failure;
        return -1;
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // An empty path never reaches stat, so errno would be left over from something older; ENOENT
    // is given in its place.
    if (path.isEmpty() || watchedStat(native, &info) != 0)
        return refuse(Kind::Missing, path.isEmpty() ? ENOENT : errno);
    if (!S_ISREG(info.st_mode))
        return refuse(kindOfMode(info.st_mode), EINVAL);
    // Not waiting and not taking a terminal: the path may have changed since it was looked at.
    const int fd = ::open(native.constData(), access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refuse(Kind::Missing, errno);
    // Asks the descriptor, not the path, so the answer is about what was really opened whatever
    // has since been put at the path.
    if (::fstat(fd, &info) != 0) {
        const int failure = errno;
        ::close(fd);
        return refuse(Kind::Missing, failure);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(kindOfMode(info.st_mode), EINVAL);
    }
    // F_SETFL replaces the status flags as a whole, so they are read first and written back with
    // just O_NONBLOCK taken out.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int failure = errno;
        ::close(fd);
        return refuse(Kind::Regular, failure);
    }
    if (kind)
        *kind = Kind::Regular;
    return fd;
}

bool openForReading(QFile& file, Kind* kind) { return openRegular(file, QIODevice::ReadOnly, kind); }

bool openForUpdating(QFile& file) { return openRegular(file, QIODevice::ReadWrite, nullptr); }

bool openRegular(QFile& file, QIODevice::OpenMode mode, Kind* kind)
{
    // ReadWrite contains the WriteOnly bit and so gives O_RDWR; plain ReadOnly gives O_RDONLY.
    const int fd = openRegular(file.fileName(), mode.testFlag(QIODevice::WriteOnly) ? O_RDWR : O_RDONLY, kind);
    if (fd < 0)
        return false;
    // Once this succeeds the QFile owns the descriptor. When it fails the descriptor is still ours
    // to close, the Regular already stored in *kind is replaced, and errno gets a fixed value
    // since neither step promises a useful one.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (kind)
            *kind = Kind::Missing;
        errno = EIO;
        return false;
    }
    return true;
}

int openForReading(const QString& path, Kind* kind, QString* why)
{
    Kind found = Kind::Missing;
    const int fd = openForReading(path, &found);
    // Copied at once because the string work below may change errno, and put back before
    // returning. EACCES turns the kind into Regular, so the system's reason is told; ENOTDIR, from
    // a path such as a.txt/b where a.txt is a file, stays Missing.
    const int failure = errno;
    // There, but not to be opened (its permissions, a loop of links): told as a file.
    if (fd < 0 && found == Kind::Missing && failure != ENOENT && failure != ENOTDIR)
        found = Kind::Regular;
    if (kind)
        *kind = found;
    if (why) {
        if (fd >= 0)
            why->clear();
        else if (found != Kind::Regular)
            *why = clause(found);
        else
            *why = QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(failure)));
    }
    errno = failure;
    return fd;
}

QString whyNotReadable(const QString& path, Kind* kind)
{
    QString why;
    const int fd = openForReading(path, kind, &why);
    if (fd >= 0)
        ::close(fd);
    return why;
}

void setLookWatcher(LookWatcher watcher) { lookWatcher.store(watcher); }

} // namespace RegularFile
