#include "platform/OwnFile.h"

#include "platform/FileNameLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace OwnFile {
namespace {

// Added to the name of what is moved aside.
const QString kSetAsideSuffix = QStringLiteral("-skipped");
// The numbered names tried before it is left where it is.
constexpr int kSetAsideNames = 1000;

struct Notes {
    std::mutex mutex;
    QList<SetAside> noted;
    // Paths whose occupant could not be moved, told once.
    QSet<QString> stuck;
    std::function<void()> handler;
};

Notes& notes()
{
    static Notes* const shared = new Notes; // noted by threads that may outlive any static's end
    return *shared;
}

void note(const SetAside& setAside)
{
    std::function<void()> handler;
    {
        Notes& shared = notes();
        std::lock_guard lock(shared.mutex);
        if (setAside.keptAs.isEmpty()) {
            if (shared.stuck.contains(setAside.path))
                return;
            shared.stuck.insert(setAside.path);
        }
        shared.noted.append(setAside);
        handler = shared.handler;
    }
    if (handler)
        handler();
}

} // namespace

QString moveAside(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray from = QFile::encodeName(path);
    for (int attempt = 1; attempt <= kSetAsideNames; ++attempt) {
        const QString name = FileNameLimit::fitted(
            info.fileName(), attempt == 1 ? kSetAsideSuffix : kSetAsideSuffix + "-" + QString::number(attempt));
        const QByteArray to = QFile::encodeName(info.path() + "/" + name);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // A file system that cannot rename without replacing: a second name, then the first goes.
            result = ::link(from.constData(), to.constData());
            if (result == 0 && ::unlink(from.constData()) != 0) {
                const int failure = errno;
                ::unlink(to.constData());
                errno = failure;
                return {};
            }
        }
        if (result == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool setAside(const QString& path, RegularFile::Kind kind)
{
    const QString keptAs = moveAside(path);
    const int failure = keptAs.isEmpty() ? errno : 0;
    if (keptAs.isEmpty() && failure == ENOENT)
        return true; // gone since it was looked at
    note({path, kind, keptAs, failure});
    if (keptAs.isEmpty()) {
        qWarning("%s could not be set aside (%s): it is %s", qPrintable(path), std::strerror(failure),
                 qPrintable(RegularFile::describe(kind)));
        return false;
    }
    qWarning("%s was set aside as %s: it is %s", qPrintable(path), qPrintable(keptAs),
             qPrintable(RegularFile::describe(kind)));
    return true;
}

bool makeWay(const QString& path)
{
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    if (RegularFile::isSpecial(kind))
        return setAside(path, kind);
    return kind != RegularFile::Kind::Folder;
}

int openForReading(const QString& path)
{
    if (!makeWay(path)) {
        errno = EINVAL;
        return -1;
    }
    return RegularFile::openForReading(path);
}

bool openForReading(QFile& file)
{
    if (!makeWay(file.fileName())) {
        errno = EINVAL;
        return false;
    }
    return RegularFile::openForReading(file);
}

int openForWriting(const QString& path, int flags, mode_t mode)
{
    if (!makeWay(path)) {
        errno = EINVAL;
        return -1;
    }
    // Not waiting and not taking a terminal: the path may have changed since it was looked at
    // (a named pipe opened for writing would wait for a reader).
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0)
        return -1;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int status = regular ? ::fcntl(fd, F_GETFL) : -1;
    if (!regular || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int failure = regular ? errno : EINVAL;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

QList<SetAside> takeNoted()
{
    Notes& shared = notes();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.noted, {});
}

void setNoticeHandler(std::function<void()> handler)
{
    Notes& shared = notes();
    std::lock_guard lock(shared.mutex);
    shared.handler = std::move(handler);
}

QString describe(const SetAside& setAside)
{
    const QFileInfo info(setAside.path);
    const QString where = QStringLiteral("\u201c%1\u201d in \u201c%2\u201d")
                              .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    const QString why = RegularFile::whyNotRegular(setAside.kind);
    if (setAside.keptAs.isEmpty()) {
        return QStringLiteral("%1 is left where it is, as it could not be set aside (%2): %3.")
            .arg(where, QString::fromLocal8Bit(std::strerror(setAside.error)), why);
    }
    return QStringLiteral("%1 was set aside as \u201c%2\u201d: %3.").arg(where, setAside.keptAs, why);
}

} // namespace OwnFile
