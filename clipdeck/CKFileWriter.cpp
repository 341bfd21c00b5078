#include "clipdeck/CKFileWriter.h"

#include "platform/FileNameLimit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CKFileWriter {
namespace {

// The suffix mkostemp() gives a temporary: a dot and six letters or digits.
constexpr int kTemporarySuffixLength = 7;
const QRegularExpression& temporaryName()
{
    static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    return pattern;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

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

// Runs fill on a temporary file beside path (0 or an errno), flushes it when asked and
// renames it to path; the temporary goes on any failure.
int replaceAtomically(const QString& path, bool flush, const std::function<int(int fd)>& fill)
{
    const QByteArray target = QFile::encodeName(path);
    // The temporary's name is the target's with a unique ending, cut where the two would be
    // past the file system's limit: a file whose name fits can always be written.
    const QFileInfo info(path);
    QByteArray temporary =
        QFile::encodeName(info.path() + "/" + FileNameLimit::fitted(info.fileName(), QStringLiteral(".XXXXXX")));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // A file replaced keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : 0644;
    int failure = ::fchmod(fd, mode) == 0 ? fill(fd) : errno;
    // A full disk may only show when the data reaches it.
    if (failure == 0 && flush && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), target.constData()) != 0)
        failure = errno;
    if (failure != 0)
        ::unlink(temporary.constData());
    return failure;
}

} // namespace

int makeFolder(const QString& folder)
{
    // From the top down, so that a plain file standing for a folder is named as the cause
    // rather than whatever mkdir says of a path under it.
    const QString cleaned = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QString path;
    for (const QString& part : cleaned.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray encoded = QFile::encodeName(path);
        struct stat info {};
        if (::stat(encoded.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
            continue;
        }
        if (errno != ENOENT)
            return errno;
        if (::mkdir(encoded.constData(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

int writeAtomically(const QString& path, const QByteArray& data, Flush flush)
{
    return replaceAtomically(path, flush == Flush::ToDisk, [&data](int fd) { return writeAll(fd, data.constData(), std::size_t(data.size())); });
}

namespace {

// Copies what is left to read of source into fd.
int copyContents(int source, int fd)
{
    // The kernel copies (sharing blocks where the file system can); a file system that
    // cannot copy between these files gets the bytes through a buffer. Written data is
    // sent to the disk every few megabytes, so that no pile of dirty pages slows the rest
    // of the program down (or makes the final flush long).
    constexpr std::size_t kChunk = 8 << 20;
    bool inKernel = true;
    std::vector<char> buffer;
    for (off_t copied = 0;;) {
        ssize_t done = 0;
        if (inKernel) {
            done = ::copy_file_range(source, nullptr, fd, nullptr, kChunk, 0);
            if (done < 0 && copied == 0
                && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                buffer.resize(1 << 20);
                continue;
            }
        } else {
            done = ::read(source, buffer.data(), buffer.size());
            if (done > 0) {
                if (const int failed = writeAll(fd, buffer.data(), std::size_t(done)))
                    return failed;
            }
        }
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno;
        if (done == 0)
            return 0;
        ::sync_file_range(fd, copied, done, SYNC_FILE_RANGE_WRITE);
        copied += done;
    }
}

} // namespace

int copyAtomically(const QString& from, const QString& path)
{
    const int source = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return errno;
    const int failure = replaceAtomically(path, true, [source](int fd) { return copyContents(source, fd); });
    ::close(source);
    return failure;
}

int copyToNewFile(const QString& from, const QString& path)
{
    const int source = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return errno;
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int failure = fd < 0 ? errno : copyContents(source, fd);
    if (fd >= 0) {
        if (failure == 0 && ::fsync(fd) != 0)
            failure = errno;
        if (::close(fd) != 0 && failure == 0)
            failure = errno;
        if (failure != 0)
            ::unlink(target.constData());
    }
    ::close(source);
    return failure;
}

QStringList targetsWithTemporaries(const QString& folder, const QString& suffix)
{
    QStringList targets;
    for (const QString& name : filesIn(folder)) {
        const QRegularExpressionMatch match = temporaryName().match(name);
        if (match.hasMatch() && match.captured(1).endsWith(suffix) && !targets.contains(match.captured(1)))
            targets.append(match.captured(1));
    }
    return targets;
}

bool settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    // A temporary's name is the target's, cut to leave room for the suffix where it must be.
    const QString stem = FileNameLimit::fitted(info.fileName(), QStringLiteral(".XXXXXX")).chopped(kTemporarySuffixLength);
    QList<QFileInfo> temporaries;
    for (const QString& name : filesIn(folder)) {
        if (name.size() == stem.size() + kTemporarySuffixLength && name.startsWith(stem)
            && temporaryName().match(name).hasMatch())
            temporaries.append(QFileInfo(folder + "/" + name));
    }
    // The newest first: of two cut short, the later write holds the later state.
    std::sort(temporaries.begin(), temporaries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    bool targetIsThere = info.exists();
    bool putBack = false;
    for (const QFileInfo& temporary : std::as_const(temporaries)) {
        const QByteArray path = QFile::encodeName(temporary.filePath());
        if (!targetIsThere && isWhole(temporary.filePath())
            && ::rename(path.constData(), QFile::encodeName(target).constData()) == 0) {
            targetIsThere = putBack = true;
            continue;
        }
        ::unlink(path.constData());
    }
    return putBack;
}

} // namespace CKFileWriter
