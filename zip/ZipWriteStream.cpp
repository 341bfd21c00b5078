/*
 * Feeds bytes to the entry minizip has open on a borrowed archive handle, and turns its error
 * codes into ZipException.
 */
#include "zip/ZipWriteStream.h"

#include "zip/ZipException.h"

#include <minizip/zip.h>

namespace {

QString withName(const char* text, const QString& name) { return QString::fromUtf8(text).arg(name); }

} // namespace

void ZipWriteStream::writeData(const char* bytes, uint32_t length)
{
    // Returns a status, not a byte count, so there is no partial write to resume.
    const int error = zipWriteInFileInZip(zipFile_, bytes, length);
    if (error < 0)
        throw ZipException(error, withName("Error in writing '%1' in the zipfile", fileNameInZip_));
}

void ZipWriteStream::writeData(const QByteArray& data) { writeData(data.constData(), uint32_t(data.size())); }

void ZipWriteStream::finishedWriting()
{
    // Flushes what deflate still holds and records the entry's CRC and sizes; the archive itself
    // stays open.
    const int error = zipCloseFileInZip(zipFile_);
    if (error != ZIP_OK)
        throw ZipException(error, withName("Error in closing '%1' in the zipfile", fileNameInZip_));
}
