#include "platform/AtomicFile.h"

#include "platform/FileNameLimit.h"
#include "platform/OperationQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

// A temporary's name: a dot, the target's name (cut to fit), the marker, and the six letters
// or digits mkostemp() puts in place of the X's.
const QString kMarker = QStringLiteral(".clipdeck-write-");
const QString kUniqueTemplate = QStringLiteral("XXXXXX");
constexpr qsizetype kUniqueLength = 6;

const QRegularExpression& temporaryName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)") + QRegularExpression::escape(kMarker)
                                                + QStringLiteral("[A-Za-z0-9]{6}\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// The temporaries' names of the target named targetName, but for their unique ending.
QString temporaryPrefix(const QString& targetName)
{
    return QLatin1Char('.') + FileNameLimit::fitted(targetName, kMarker + kUniqueTemplate, 1).chopped(kUniqueLength);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether a write holds the temporary at path (its lock, taken by replace()).
bool isBeingWritten(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// Whether folder is on a file system in memory (tmpfs, ramfs).
bool isInMemory(const QByteArray& folder)
{
    struct statfs info {};
    return ::statfs(folder.constData(), &info) == 0 && (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

// The thread that lets go of the files replaced (see replace()). It stays until the process
// ends: a write made by another object's end (the preferences' last one) may still use it
// then, and what it had still to let go the process's end lets go.
OperationQueue& releasingThread()
{
    static OperationQueue* const queue = new OperationQueue(QStringLiteral("file release"));
    return *queue;
}

} // namespace

int writeAll(int fd, const char* bytes, std::size_t size)
{
    for (std::size_t written = 0; written < size;) {
        const ssize_t done = ::write(fd, bytes + written, size - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : EIO;
        written += std::size_t(done);
    }
    return 0;
}

int replace(const QString& path, bool flush, const std::function<int(int fd)>& fill)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary's name is the target's with a marker and a unique ending (see the header),
    // cut where the whole would be past the file system's limit: a file whose name fits can
    // always be written.
    const QFileInfo info(path);
    QByteArray temporary = QFile::encodeName(info.path() + "/" + temporaryPrefix(info.fileName()) + kUniqueTemplate);
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Held until the temporary has its target's name (by a handle of its own, as closing the
    // temporary may tell a failure the rename must not come after): a settling of this
    // folder (another process starting up) leaves a write under way alone.
    ::flock(fd, LOCK_EX);
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // A file replaced keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    int failure = ::fchmod(fd, mode) == 0 ? fill(fd) : errno;
    // A full disk may only show when the data reaches it.
    if (failure == 0 && flush && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // The file replaced is held open across the rename and let go by a thread of its own:
    // when a file's last name and handle go, the file system frees its blocks, and on a disk
    // mounted to discard them it waits for the disk to do so, behind whatever else the disk
    // is writing (a copy beside the program held a board's save on the main thread for up
    // to 200 ms there). A file system in memory frees them at once, and is let be.
    const int replaced = failure == 0 && !isInMemory(QFile::encodeName(info.path()))
                             ? ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                             : -1;
    if (failure == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        failure = errno;
    if (replaced >= 0)
        releasingThread().addOperationWithBlock([replaced] { ::close(replaced); });
    if (failure != 0)
        ::unlink(temporary.constData());
    if (lock >= 0)
        ::close(lock);
    return failure;
}

int write(const QString& path, const QByteArray& data, bool flush)
{
    return replace(path, flush, [&data](int fd) { return writeAll(fd, data.constData(), std::size_t(data.size())); });
}

std::optional<QString> targetOfTemporary(const QString& name)
{
    const QRegularExpressionMatch match = temporaryName().match(name);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

QStringList targetsWithTemporaries(const QString& folder, const QString& suffix)
{
    QStringList targets;
    for (const QString& name : filesIn(folder)) {
        const std::optional<QString> target = targetOfTemporary(name);
        if (target && target->endsWith(suffix) && !targets.contains(*target))
            targets.append(*target);
    }
    return targets;
}

Settled settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // Only names of the form the writes give: any other file beside the target (a copy the
    // user keeps, a temporary of an older version that cannot be told from one) stays.
    const QString prefix = temporaryPrefix(info.fileName());
    QList<QFileInfo> temporaries;
    for (const QString& name : filesIn(folder)) {
        if (name.size() == prefix.size() + kUniqueLength && name.startsWith(prefix)
            && temporaryName().match(name).hasMatch())
            temporaries.append(QFileInfo(folder + "/" + name));
    }
    // The newest first: of two cut short, the later write holds the later state.
    std::sort(temporaries.begin(), temporaries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    bool targetIsThere = info.exists();
    bool putBack = false;
    bool dropped = false;
    for (const QFileInfo& temporary : std::as_const(temporaries)) {
        const QByteArray path = QFile::encodeName(temporary.filePath());
        if (isBeingWritten(path))
            continue;
        if (!targetIsThere && isWhole(temporary.filePath())) {
            // The only whole copy: when it cannot take the target's name, it stays for a
            // later start rather than go.
            if (::rename(path.constData(), QFile::encodeName(target).constData()) == 0)
                targetIsThere = putBack = true;
            continue;
        }
        if (::unlink(path.constData()) == 0)
            dropped = true;
    }
    if (putBack)
        return Settled::PutBack;
    if (!dropped)
        return Settled::Nothing;
    return targetIsThere ? Settled::Dropped : Settled::Lost;
}

} // namespace AtomicFile
