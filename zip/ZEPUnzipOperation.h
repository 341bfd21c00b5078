#pragma once
// Unpacks one entry of a ZEPUnzipper's archive, on the unzipper's queue: goes to the entry in
// the archive the unzipper opened (at the position its one walk of the central directory
// found), and copies its data chunk by chunk into the output folder (ZEPUnzipper.h says what
// is written where), counting the bytes with the unzipper. It never writes more than the
// length the directory gave the entry. A cancel is noticed between chunks. A failure goes to
// the unzipper (operationDidFail), which ends the work.
//
// Fields as ZEPZipOperation's: inputURL the archive, relativePath the entry's name,
// outputURL the folder unpacked into. The archive is shared with the unzipper's other
// operations, which its serial queue runs one at a time.

#include "zip/FileInZipInfo.h"
#include "zip/ZEPZipOperation.h"
#include "zip/ZipFile.h"

#include <memory>

class ZEPUnzipOperation : public ZEPZipOperation {
public:
    ZEPUnzipOperation(std::shared_ptr<ZipFile> archive, const ZipFile::EntryPosition& position,
                      const FileInZipInfo& entry, const QUrl& outputURL, uint32_t processingBytesSize,
                      ZEPZipper* parentZipper);

    void main() override;

private:
    std::shared_ptr<ZipFile> archive_;
    ZipFile::EntryPosition position_;
    uint64_t length_;
};
