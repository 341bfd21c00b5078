#include "clipdeck/CKFileWriter.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CKFileWriter {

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
    return AtomicFile::write(path, data, flush == Flush::ToDisk);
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
                if (const int failed = AtomicFile::writeAll(fd, buffer.data(), std::size_t(done)))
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
    const int source = RegularFile::openForReading(from);
    if (source < 0)
        return errno;
    const int failure = AtomicFile::replace(path, true, [source](int fd) { return copyContents(source, fd); });
    ::close(source);
    return failure;
}

int copyToNewFile(const QString& from, const QString& path, Flush flush)
{
    const int source = RegularFile::openForReading(from);
    if (source < 0)
        return errno;
    const int failure = copyToNewFile(source, path, flush);
    ::close(source);
    return failure;
}

int copyToNewFile(int source, const QString& path, Flush flush)
{
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int failure = copyContents(source, fd);
    // The data, and what reading it takes (its size): a whole fsync would commit the file
    // system's journal for each file, and every other change of names meanwhile (a board
    // loading on the main thread) would wait behind it.
    if (failure == 0 && flush == Flush::ToDisk && ::fdatasync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        ::unlink(target.constData());
    return failure;
}

} // namespace CKFileWriter
