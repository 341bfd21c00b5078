/*
 * Unpacks one archive entry into the output folder. The operation's run turns the entry name into
 * a path below that folder, moves the shared archive to the entry's stored position, and passes
 * chunks from the read stream to a local output file. That file object owns the descriptor and the
 * partial file: unless it is told to keep the file, its destructor closes and deletes it. Failures
 * and cancels therefore need no cleanup path of their own, and progress and errors go to the
 * parent zipper.
 */
#include "zip/ZEPUnzipOperation.h"

#include "zip/ZEPUnzipper.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 '%2': %3").arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(strerror(errno)));
}

// Compares the block with itself shifted by one byte: if the first byte is 0 and every byte equals
// the next, all are 0. For 3 bytes it checks byte 0 against 1 and byte 1 against 2. An empty block
// counts as zero, which also keeps length - 1 from wrapping.
bool isAllZero(const char* bytes, size_t length)
{
    return length == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0);
}

// The file an entry is unpacked into. Chunks of zeros are skipped over, leaving holes. The
// file is removed again unless finish() keeps it.
class OutputFile {
public:
    ~OutputFile() { discard(); }

    void create(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw ZipException(systemError("Can't create", path));
        // Set only once the open has succeeded, so discard() has no path to remove after a failed
        // create.
        path_ = path;
    }

    // Nothing when no file was created (an entry read but not written).
    void write(const char* bytes, size_t length)
    {
        if (fd_ < 0)
            return;
        // A zero chunk only moves offset_. After 4096 zeros the next chunk lands at offset 4096,
        // and the gap before it reads back as zeros because the file was truncated when opened.
        if (!isAllZero(bytes, length)) {
            for (size_t done = 0; done < length;) {
                // The position is passed explicitly, so a short write resumes at offset_ + done
                // and skipped chunks need no seek.
                const ssize_t count = ::pwrite(fd_, bytes + done, length - done, offset_ + off_t(done));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    throw ZipException(systemError("Can't write", path_));
                done += size_t(count);
            }
        }
        offset_ += off_t(length);
    }

    // Gives the file its whole length (a hole at its end included) and keeps it.
    void finish()
    {
        if (fd_ < 0)
            return;
        const bool sized = ::ftruncate(fd_, offset_) == 0;
        const bool closed = ::close(fd_) == 0;
        // Cleared before the throw so that discard() does not close the descriptor twice; path_ is
        // still set then, so the file is removed.
        fd_ = -1;
        if (!sized || !closed)
            throw ZipException(systemError("Can't write", path_));
        path_.clear();
    }

    void discard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!path_.isEmpty())
            QFile::remove(path_);
        path_.clear();
    }

private:
    int fd_ = -1;
    QString path_;
    off_t offset_ = 0;
};

} // namespace

// The base class is initialised before the members, so archive->fileName() is read before archive
// is moved from.
ZEPUnzipOperation::ZEPUnzipOperation(std::shared_ptr<ZipFile> archive, const ZipFile::EntryPosition& position,
                                     const FileInZipInfo& entry, const QUrl& outputURL, uint32_t processingBytesSize,
                                     ZEPZipper* parentZipper)
    : ZEPZipOperation(QUrl::fromLocalFile(archive->fileName()), entry.name(), outputURL, processingBytesSize,
                      parentZipper, entry.level()),
      archive_(std::move(archive)), position_(position), length_(entry.length())
{
}

void ZEPUnzipOperation::main()
{
    if (isCancelled())
        return;
    const QString relative = ZEPUnzipper::safeRelativePath(relativePath_);
    const QString outputPath = outputURL_.toLocalFile() + "/" + relative;
    const QUrl outputURL = QUrl::fromLocalFile(outputPath);
    // Declared outside the try block so that the handler can still discard the file.
    OutputFile output;
    try {
        // Checked before the queue was filled; checked again as the name is used.
        if (relative.isEmpty())
            throw ZipException(QStringLiteral("'%1' would be written outside the folder").arg(relativePath_));
        archive_->goToFileInZip(position_);
        const std::unique_ptr<ZipReadStream> stream = archive_->readCurrentFileInZip();
        // For a resource-fork entry no file is created, so write() and finish() return at once
        // while the data is still read and counted.
        if (!ZEPUnzipper::isResourceForkPath(relative)) {
            if (!relativePath_.endsWith('/'))
                output.create(outputPath);
            else if (!QDir().mkpath(outputPath))
                throw ZipException(QStringLiteral("Can't create the folder '%1'").arg(outputPath));
        }
        parentZipper_->notifyProcessingDidBegin(outputURL);

        QByteArray buffer(qsizetype(processingBytesSize_), '\0');
        // Becomes true only at the end of the data. After a cancel it stays false, finish() is
        // skipped, and the destructor of output removes the partial file.
        bool whole = false;
        uint64_t written = 0;
        while (!isCancelled()) {
            const uint32_t count = stream->readDataWithBuffer(buffer);
            if (count == 0) {
                whole = true;
                break;
            }
            // The limits were checked against the directory's lengths: data past one is damage.
            written += count;
            // Tested before the write: with a length of 10 and two chunks of 8, the second brings
            // the sum to 16 and is never written.
            if (written > length_)
                throw ZipException(QStringLiteral("'%1' holds more data than the archive says").arg(relativePath_));
            output.write(buffer.constData(), count);
            parentZipper_->incrementBytesProcessed(count);
        }
        // Must come before finish(): an exception from here still finds the file unkept, and the
        // handler deletes it.
        stream->finishedReading(); // checks the CRC when the entry was read whole
        if (whole)
            output.finish();
        parentZipper_->incrementFilesProcessed();
        parentZipper_->notifyProcessingDidEnd(outputURL);
    } catch (const ZipException& exception) {
        // Removed before the failure is reported, so the partial file is gone by the time the
        // delegate hears of it.
        output.discard();
        parentZipper_->incrementFilesProcessed();
        parentZipper_->operationDidFail(outputURL, exception);
    }
}
