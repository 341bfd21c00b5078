/*
 * Adds one file to the zip archive as a self-contained step: open the archive, stream the file
 * into a new entry, finish the entry, close the archive. No handle is carried from one operation
 * to the next, so they must run one after another on the same archive. Counts, notices and
 * failures go to the parent zipper.
 */
#include "zip/ZEPZipOperation.h"

#include "zip/ZEPZipper.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Entries this long need the zip64 fields (the 32-bit size fields hold less).
constexpr qint64 kZip64EntrySize = 0xFFFFFFFFLL;

} // namespace

// The chunk size is at least 1: reading into an empty buffer returns 0, which the copy loop would
// take for the end of the file.
ZEPZipOperation::ZEPZipOperation(const QUrl& inputURL, const QString& relativePath, const QUrl& outputURL,
                                 uint32_t processingBytesSize, ZEPZipper* parentZipper, int32_t compressionLevel)
    : parentZipper_(parentZipper), inputURL_(inputURL), relativePath_(relativePath), outputURL_(outputURL),
      processingBytesSize_(std::max<uint32_t>(processingBytesSize, 1)), compressionLevel_(compressionLevel)
{
}

void ZEPZipOperation::main()
{
    if (isCancelled())
        return;
    const QString folder = inputURL_.toLocalFile();
    const QString filePath = folder + "/" + relativePath_;
    const QUrl fileURL = QUrl::fromLocalFile(filePath);
    parentZipper_->notifyProcessingDidBegin(fileURL);
    try {
        const QString archivePath = outputURL_.toLocalFile();
        ZipFile archive(archivePath, QFileInfo::exists(archivePath) ? ZipFile::kModeAppend : ZipFile::kModeCreate);
        QFile file(filePath);
        RegularFile::Kind kind = RegularFile::Kind::Missing;
        if (!RegularFile::openForReading(file, &kind))
            throw ZipException(QStringLiteral("Can't read '%1': %2").arg(filePath, RegularFile::whyNotOpened(kind)));
        // The folder's own name leads the entry: "b/c.wav" in "/tmp/Kit" becomes "Kit/b/c.wav".
        const QString entryName = QFileInfo(folder).fileName() + "/" + relativePath_;
        const std::unique_ptr<ZipWriteStream> stream = archive.writeFileInZipWithName(
            entryName, QDateTime::currentDateTime(), compressionLevel_, file.size() >= kZip64EntrySize);
        QByteArray buffer(qsizetype(processingBytesSize_), '\0');
        while (!isCancelled()) {
            const qint64 count = file.read(buffer.data(), buffer.size());
            if (count < 0)
                throw ZipException(QStringLiteral("Can't read '%1': %2").arg(filePath, file.errorString()));
            if (count == 0)
                break;
            stream->writeData(buffer.constData(), uint32_t(count));
            parentZipper_->incrementBytesProcessed(uint64_t(count));
        }
        stream->finishedWriting();
        // Closed before the file is counted as done, so that a ZipException from closing is
        // reported as a failure.
        archive.close();
        parentZipper_->incrementFilesProcessed();
        parentZipper_->notifyProcessingDidEnd(fileURL);
    } catch (const ZipException& exception) {
        // The stream and the archive are already destroyed here, before the zipper may delete the
        // archive file.
        parentZipper_->operationDidFail(fileURL, exception);
    }
}
