/*
 * Clears what blocks the paths of the program's own files: the obstacle is renamed within its
 * folder, recorded and announced, and only then is the path opened or handed out for writing.
 * openForReading() and openForWriting() go through makeWay(), while placeForWriting() also weighs
 * symbolic links with writableThrough(). Both routes end in setAside(), which moves with
 * moveAside() and records with note(). The records gather in one mutex-guarded Notes until
 * takeNoted() empties it. Failures travel in errno, so the code is saved before a later call can
 * overwrite it.
 */
#include "platform/OwnFile.h"

#include "platform/AtomicFile.h"
#include "platform/FileNameLimit.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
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
// Enough of a file's start to tell a property list (XML or binary) from anything else.
constexpr qint64 kPropertyListStart = 64;
// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaximumLinks = 40;

// One instance serves the whole process; mutex guards the other three fields. Nothing removes a
// path from stuck, so even after takeNoted() a path that cannot be moved is not reported again.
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

// An empty keptAs means the move failed: the first such note for a path is kept, and a repeat
// returns before both the append and the handler call.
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
    // Called on a copy, after the lock is released: a handler that calls takeNoted() would
    // otherwise deadlock on the mutex, which is not recursive.
    if (handler)
        handler();
}

} // namespace

// Tries one name after another and lets the rename itself detect a taken one, so no other process
// can slip a file in between a check and the move. With "x-skipped" and "x-skipped-2" present, the
// third attempt yields "x-skipped-3", if the name needs no fitting.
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
        // Only a taken name is worth another attempt; other errors, such as a folder that cannot
        // be written, would meet the next name too.
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

bool setAside(const QString& path, RegularFile::Kind kind, const QString& reason)
{
    const QString keptAs = moveAside(path);
    // Read at once, since note(), its handler and the logging below may change errno.
    const int failure = keptAs.isEmpty() ? errno : 0;
    if (keptAs.isEmpty() && failure == ENOENT)
        return true; // gone since it was looked at
    note({path, kind, keptAs, failure, reason});
    const QString why = reason.isEmpty() ? RegularFile::whyNotRegular(kind) : reason;
    if (keptAs.isEmpty()) {
        qWarning("%s could not be set aside (%s): %s", qPrintable(path), std::strerror(failure), qPrintable(why));
        return false;
    }
    qWarning("%s was set aside as %s: %s", qPrintable(path), qPrintable(keptAs), qPrintable(why));
    return true;
}

bool makeWay(const QString& path)
{
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    if (RegularFile::isSpecial(kind))
        return setAside(path, kind);
    return kind != RegularFile::Kind::Folder;
}

// An empty dictionary or array of the right root type passes, as no entry speaks against it.
bool isListOf(const QVariant& value, QMetaType::Type root, const IsOwnEntry& isOwnEntry)
{
    if (value.typeId() != root)
        return false;
    if (root == QMetaType::QVariantMap) {
        const QVariantMap entries = value.toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (!isOwnEntry(it.key(), it.value()))
                return false;
        }
        return true;
    }
    const QVariantList elements = value.toList();
    return std::all_of(elements.cbegin(), elements.cend(),
                       [&](const QVariant& element) { return isOwnEntry(QString(), element); });
}

// Keys may be absent: with keys {a, b}, a dictionary holding only a passes, and one holding a and
// c does not.
bool isDictionaryWithin(const QVariant& value, const QStringList& keys)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap entry = value.toMap();
    return std::all_of(entry.keyBegin(), entry.keyEnd(), [&](const QString& key) { return keys.contains(key); });
}

IsOfKind propertyListOf(QMetaType::Type root, IsOwnEntry isOwnEntry)
{
    // The check keeps its own copies of root and isOwnEntry, so it can outlive this call. It goes
    // from cheap to costly: size, first bytes, size limit, then a full parse.
    return [root, isOwnEntry = std::move(isOwnEntry)](const QString& path) {
        QFile file(path);
        if (!RegularFile::openForReading(file))
            return false;
        if (file.size() == 0)
            return true;
        // A file of the user's may be large: only one that begins as a property list is read.
        QByteArray start = file.peek(kPropertyListStart);
        if (start.startsWith("\xEF\xBB\xBF"))
            start.remove(0, 3); // a byte-order mark before the XML
        start = start.trimmed();
        if (!start.startsWith("bplist") && !start.startsWith('<'))
            return false;
        if (file.size() > PropertyList::kMaximumDataSize)
            return false;
        const std::optional<QVariant> value = PropertyList::parse(file.read(PropertyList::kMaximumDataSize));
        return value && isListOf(*value, root, isOwnEntry);
    };
}

// Follows the chain one link at a time, because lstat() describes the link itself and each one may
// have a different owner. The first path that is missing or no link ends the walk with true.
bool linksAreOwn(const QString& path)
{
    QString file = path;
    for (int followed = 0; followed < kMaximumLinks; ++followed) {
        struct stat info {};
        if (::lstat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        if (info.st_uid != ::geteuid())
            return false;
        file = QFileInfo(file).symLinkTarget();
        if (file.isEmpty())
            return true;
    }
    return true; // a loop of the user's own links: refused as such by the caller
}

QString writableThrough(const QString& path, const IsOfKind& isOfKind, QString* why)
{
    const QString target = AtomicFile::linkedFile(path);
    if (!QFileInfo(path).isSymLink())
        return target;
    const QString linked = QStringLiteral("it is a symbolic link to \u201c%1\u201d").arg(QDir::toNativeSeparators(target));
    if (!linksAreOwn(path)) {
        if (why)
            *why = linked + QStringLiteral(" that another user made, which Clipdeck does not write through");
        return {};
    }
    // A link that resolves to its own path leads nowhere usable; giving it the kind Link makes the
    // next test refuse it.
    const RegularFile::Kind kind = target == path ? RegularFile::Kind::Link : RegularFile::kindOf(target);
    // Making or replacing a file needs write and search permission on its folder, not on the file;
    // access() also fails when the folder does not exist.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    if ((kind != RegularFile::Kind::Regular && kind != RegularFile::Kind::Missing)
        || ::access(folder.constData(), W_OK | X_OK) != 0) {
        if (why)
            *why = linked + QStringLiteral(", which Clipdeck cannot write in its place");
        return {};
    }
    // A missing target skips this test, as there is no content to lose.
    if (kind == RegularFile::Kind::Regular && !isOfKind(target)) {
        if (why)
            *why = linked + QStringLiteral(", which is not a file of Clipdeck\u2019s and is left as it is");
        return {};
    }
    return target;
}

// lstat() looks at the link rather than its target. When it fails, whether for a missing file or
// another reason, path is returned unchanged and the write itself meets the error. Unlike
// makeWay(), this sets a folder aside too.
QString placeForWriting(const QString& path, const IsOfKind& isOfKind)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || S_ISREG(info.st_mode))
        return path;
    if (S_ISLNK(info.st_mode)) {
        QString reason;
        const QString target = writableThrough(path, isOfKind, &reason);
        if (!target.isEmpty())
            return target;
        return setAside(path, RegularFile::Kind::Link, reason) ? path : QString();
    }
    return setAside(path, RegularFile::kindOf(path)) ? path : QString();
}

int openForReading(const QString& path)
{
    if (!makeWay(path)) {
        // Set explicitly, because makeWay() also returns false for a folder, where no failed call
        // need have left a meaningful errno.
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

// Opens first and then judges the descriptor with fstat(), so the verdict concerns what was really
// opened, even if the path was swapped after makeWay(). O_NONBLOCK is needed only for the open and
// is cleared before the descriptor is handed out.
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
        // For a regular file the failure came from fcntl(), whose errno is kept across close();
        // anything else is reported as EINVAL.
        const int failure = regular ? errno : EINVAL;
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

// Swaps in an empty list under the lock, so each record is handed out once, even with several
// callers.
QList<SetAside> takeNoted()
{
    Notes& shared = notes();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.noted, {});
}

// A note() that copied the previous handler just before the change may still call it after this
// returns, so what that handler uses must live on a while.
void setNoticeHandler(std::function<void()> handler)
{
    Notes& shared = notes();
    std::lock_guard lock(shared.mutex);
    shared.handler = std::move(handler);
}

QString describe(const SetAside& setAside)
{
    const QFileInfo info(setAside.path);
    // Both values go into one arg() call, which fills the places in a single pass: a file name
    // containing "%2" is not mistaken for a place to fill. The sentences below do the same.
    const QString where = QStringLiteral("\u201c%1\u201d in \u201c%2\u201d")
                              .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    const QString why = setAside.reason.isEmpty() ? RegularFile::whyNotRegular(setAside.kind) : setAside.reason;
    if (setAside.keptAs.isEmpty()) {
        return QStringLiteral("%1 is left where it is, as it could not be set aside (%2): %3.")
            .arg(where, QString::fromLocal8Bit(std::strerror(setAside.error)), why);
    }
    return QStringLiteral("%1 was set aside as \u201c%2\u201d: %3.").arg(where, setAside.keptAs, why);
}

} // namespace OwnFile
