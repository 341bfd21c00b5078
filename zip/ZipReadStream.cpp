/*
 * Serves one entry's bytes from the source its constructor set: an owned ZipEntryReader, or the
 * entry minizip has open on a borrowed handle. A non-null reader_ picks the path for both reading
 * and finishing, and minizip's error codes become ZipException.
 */
#include "zip/ZipReadStream.h"

#include "zip/ZipEntryReader.h"
#include "zip/ZipException.h"

#include <minizip/unzip.h>

namespace {

QString withName(const char* text, const QString& name) { return QString::fromUtf8(text).arg(name); }

} // namespace

ZipReadStream::ZipReadStream(void* unzFile, const QString& fileNameInZip)
    : unzFile_(unzFile), fileNameInZip_(fileNameInZip)
{
}

ZipReadStream::ZipReadStream(std::unique_ptr<ZipEntryReader> reader, const QString& fileNameInZip)
    : reader_(std::move(reader)), fileNameInZip_(fileNameInZip)
{
}

// Defined here because unique_ptr's deleter needs the complete ZipEntryReader, which the header
// only forward-declares.
ZipReadStream::~ZipReadStream() = default;

uint32_t ZipReadStream::readDataWithBuffer(char* buffer, uint32_t capacity)
{
    if (reader_)
        return reader_->read(buffer, capacity);
    const int count = unzReadCurrentFile(unzFile_, buffer, capacity);
    if (count < 0)
        throw ZipException(count, withName("Error in reading '%1' in the zipfile", fileNameInZip_));
    return uint32_t(count);
}

uint32_t ZipReadStream::readDataWithBuffer(QByteArray& buffer)
{
    // The array's size is the limit and is not shrunk afterwards: if 10 of 4096 bytes arrive, only
    // the first 10 are new.
    return readDataWithBuffer(buffer.data(), uint32_t(buffer.size()));
}

void ZipReadStream::finishedReading()
{
    if (reader_) {
        reader_->finish();
        return;
    }
    const int error = unzCloseCurrentFile(unzFile_);
    if (error != UNZ_OK)
        throw ZipException(error, withName("Error in closing '%1' in the zipfile", fileNameInZip_));
}
