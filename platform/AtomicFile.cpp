#include "platform/AtomicFile.h"

#include "platform/FileNameLimit.h"
#include "platform/OperationQueue.h"
#include "platform/OwnFile.h"
#include "platform/TextCutting.h"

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
#include <sys/xattr.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

// A temporary's name: a dot, the target's name (cut to fit), the marker, and the six letters
// or digits mkostemp() puts in place of the X's.
const QString kMarker = QStringLiteral(".clipdeck-write-");
const QString kUniqueTemplate = QStringLiteral("XXXXXX");
constexpr qsizetype kUniqueLength = 6;
// Where a temporary whose name had to be cut keeps its target's whole name.
constexpr char kTargetAttribute[] = "user.clipdeck.target";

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

// Whether the temporary's name had to cut the target's name.
bool cutsName(const QString& targetName)
{
    return temporaryPrefix(targetName) != QLatin1Char('.') + targetName + kMarker;
}

// Whether a temporary named name may stand for the target named target: a plain name whose
// temporaries take that very name (so that a name held by a file can only lead to a target
// whose own cut it is).
bool mayBeTargetOf(const QString& target, const QString& name)
{
    if (target.isEmpty() || target == QLatin1String(".") || target == QLatin1String("..") || target.contains(u'/')
        || target.contains(QChar(0)) || TextCutting::utf8Length(target) > FileNameLimit::kMaximumBytes)
        return false;
    const QString prefix = temporaryPrefix(target);
    return name.size() == prefix.size() + kUniqueLength && name.startsWith(prefix);
}

// The whole target's name a temporary at path holds; empty where it holds none.
QString heldTargetName(const QByteArray& path)
{
    char value[FileNameLimit::kMaximumBytes + 1];
    const ssize_t size = ::lgetxattr(path.constData(), kTargetAttribute, value, sizeof value);
    return size > 0 && size <= FileNameLimit::kMaximumBytes ? QString::fromUtf8(value, size) : QString();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether a write holds the temporary at path (its lock, taken by replace()). Opened without
// waiting, and never followed: a temporary is a regular file of the writes' own.
bool isBeingWritten(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// What stands at path, as a temporary's place: only a regular file itself is one.
RegularFile::Kind kindOfEntry(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return RegularFile::Kind::Missing;
    if (S_ISREG(info.st_mode))
        return RegularFile::Kind::Regular;
    const RegularFile::Kind kind = RegularFile::kindOf(QFile::decodeName(path));
    // A link is told as what it leads to; one to a file (or to nothing) as no regular file, as a
    // temporary is never a link.
    if (S_ISLNK(info.st_mode) && (kind == RegularFile::Kind::Regular || kind == RegularFile::Kind::Missing))
        return RegularFile::Kind::Other;
    return kind;
}

// The temporaries of the target in folder, regular files; anything else under such a name is
// set aside (and told) on the way.
QList<QFileInfo> temporariesIn(const QString& folder, const QString& targetName)
{
    const QString prefix = temporaryPrefix(targetName);
    const bool cut = cutsName(targetName);
    QList<QFileInfo> temporaries;
    for (const QString& name : filesIn(folder)) {
        if (name.size() != prefix.size() + kUniqueLength || !name.startsWith(prefix) || !temporaryName().match(name).hasMatch())
            continue;
        const QString path = folder + "/" + name;
        const QByteArray native = QFile::encodeName(path);
        const RegularFile::Kind kind = kindOfEntry(native);
        if (kind != RegularFile::Kind::Regular) {
            if (kind != RegularFile::Kind::Missing)
                OwnFile::setAside(path, kind);
            continue;
        }
        // A cut name is shared by every target that begins alike: the whole one the
        // temporary holds tells them apart.
        if (cut && heldTargetName(native) != targetName)
            continue;
        temporaries.append(QFileInfo(path));
    }
    return temporaries;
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
    // A cut name no longer says whose temporary it is: the temporary says it itself. (Where the
    // file system keeps no attributes, the write goes on: only a settling after a kill misses
    // it.)
    if (cutsName(info.fileName())) {
        const QByteArray whole = info.fileName().toUtf8();
        ::fsetxattr(fd, kTargetAttribute, whole.constData(), std::size_t(whole.size()), 0);
    }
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

std::optional<QString> targetOfTemporaryAt(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const std::optional<QString> shown = targetOfTemporary(name);
    if (!shown)
        return std::nullopt;
    const QString held = heldTargetName(QFile::encodeName(path));
    return !held.isEmpty() && mayBeTargetOf(held, name) ? held : *shown;
}

QStringList targetsWithTemporaries(const QString& folder, const QString& suffix)
{
    QStringList targets;
    for (const QString& name : filesIn(folder)) {
        const std::optional<QString> target = targetOfTemporaryAt(folder + "/" + name);
        if (target && target->endsWith(suffix) && !targets.contains(*target))
            targets.append(*target);
    }
    return targets;
}

QStringList temporariesWithoutTarget(const QString& folder)
{
    // A cut name is cut at a character's boundary: it may end up to three bytes short of the limit.
    constexpr qsizetype kLongestCharacter = 4;
    QStringList found;
    for (const QString& name : filesIn(folder)) {
        const QString path = folder + "/" + name;
        const QByteArray native = QFile::encodeName(path);
        if (TextCutting::utf8Length(name) <= FileNameLimit::kMaximumBytes - kLongestCharacter
            || !temporaryName().match(name).hasMatch() || !heldTargetName(native).isEmpty()
            || kindOfEntry(native) != RegularFile::Kind::Regular || isBeingWritten(native))
            continue;
        found << path;
    }
    return found;
}

QStringList temporariesOf(const QString& target)
{
    const QFileInfo info(target);
    QList<QFileInfo> temporaries = temporariesIn(info.absolutePath(), info.fileName());
    std::sort(temporaries.begin(), temporaries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    QStringList paths;
    for (const QFileInfo& temporary : std::as_const(temporaries))
        paths << temporary.filePath();
    return paths;
}

Settling settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole)
{
    // Only names of the form the writes give: any other file beside the target (a copy the
    // user keeps, a temporary of an older version that cannot be told from one) stays.
    // The newest first: of two cut short, the later write holds the later state.
    const QStringList temporaries = temporariesOf(target);
    const QByteArray targetPath = QFile::encodeName(target);
    bool targetIsThere = QFileInfo(target).exists();
    bool putBack = false;
    bool dropped = false;
    Settling settling;
    for (const QString& temporary : temporaries) {
        const QByteArray path = QFile::encodeName(temporary);
        if (isBeingWritten(path))
            continue;
        if (!targetIsThere && settling.kept.isEmpty() && isWhole(temporary)) {
            // Never over a file: one that appeared there since it was looked at is the
            // target, and the temporary goes.
            int renamed = ::renameat2(AT_FDCWD, path.constData(), AT_FDCWD, targetPath.constData(), RENAME_NOREPLACE);
            if (renamed != 0 && errno == EINVAL) {
                renamed = ::link(path.constData(), targetPath.constData());
                if (renamed == 0)
                    ::unlink(path.constData());
            }
            if (renamed == 0) {
                targetIsThere = putBack = true;
                continue;
            }
            if (errno != EEXIST) {
                // The only whole copy: when it cannot take the target's name, it stays for a
                // later start rather than go.
                settling.kept = temporary;
                settling.keptError = errno;
                continue;
            }
            targetIsThere = true;
        }
        if (::unlink(path.constData()) == 0)
            dropped = true;
    }
    if (putBack)
        settling.outcome = Settled::PutBack;
    else if (!settling.kept.isEmpty())
        settling.outcome = Settled::Kept;
    else if (dropped)
        settling.outcome = targetIsThere ? Settled::Dropped : Settled::Lost;
    return settling;
}

QString linkedFile(const QString& path)
{
    // As many links as the system itself follows before it gives up (ELOOP).
    constexpr int kMaximumLinks = 40;
    QString file = path;
    for (int followed = 0; followed < kMaximumLinks; ++followed) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            return file;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            return file;
        file = target;
    }
    return path;
}

} // namespace AtomicFile
