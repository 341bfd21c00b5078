/*
 * Reads a whole file into memory in one call and turns every failure into an Error with a readable
 * message. The descriptor is opened and its size measured before a buffer is allocated, then a
 * loop reads until the end of the file or one byte past the limit. An Error carries an errno only
 * when opening or reading failed.
 */
#include "platform/BoundedFileRead.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedFileRead {
namespace {

Error failure(ErrorCode code, const QString& path, const QString& what)
{
    // Both texts go into one arg call, so a "%2" within the path is not taken for a placeholder.
    return Error(ErrorDomain, code, QStringLiteral("The file \u201c%1\u201d %2.").arg(path, what));
}

// A file that could not be opened or read, with the errno of the failure.
Error unreadable(const QString& path, int errorNumber)
{
    const QString cause = QString::fromLocal8Bit(std::strerror(errorNumber));
    Error error = failure(Unreadable, path, QStringLiteral("could not be read: %1").arg(cause));
    error.userInfo.insert(ErrnoKey, errorNumber);
    return error;
}

Error tooLarge(const QString& path, qint64 limit)
{
    return failure(TooLarge, path, QStringLiteral("is larger than %1").arg(sizeText(limit)));
}

// Owns the descriptor, so each early return of readFile closes it; a copy would close it twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

QString sizeText(qint64 bytes)
{
    // Only exact multiples take the larger unit: 1572864 bytes gives "1536 KB", 1025 gives "1025
    // bytes".
    if (bytes >= (qint64(1) << 20) && bytes % (qint64(1) << 20) == 0)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

std::optional<QByteArray> readFile(const QString& path, qint64 limit, Error* error)
{
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    const Descriptor file(RegularFile::openForReading(path, &kind));
    if (file.get() < 0 && kind == RegularFile::Kind::Missing) {
        setError(error, unreadable(path, errno));
        return std::nullopt;
    }
    struct stat info {};
    // A negative descriptor here means something other than Missing was found at the path.
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        setError(error, failure(NotAFile, path, QStringLiteral("is not a file")));
        return std::nullopt;
    }
    if (info.st_size > limit) {
        setError(error, tooLarge(path, limit));
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew since it was measured.
    QByteArray data(qsizetype(std::min<qint64>(qint64(info.st_size), limit) + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (filled > limit)
                break;
            // With a limit of 100 and a measured size of 40, the buffer starts at 41 bytes; if
            // those fill, it grows to 101, never further.
            data.resize(qsizetype(std::min<qint64>(qint64(filled) * 2 + 4096, limit + 1)));
        }
        const ssize_t got = ::read(file.get(), data.data() + filled, std::size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            setError(error, unreadable(path, errno));
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += qsizetype(got);
    }
    if (filled > limit) {
        setError(error, tooLarge(path, limit));
        return std::nullopt;
    }
    data.truncate(filled);
    return data;
}

} // namespace BoundedFileRead
