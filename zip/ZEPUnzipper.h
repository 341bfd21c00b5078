#pragma once
// Unpacks a zip archive into a folder: one ZEPUnzipOperation per entry on the zipper's queue
// (ZEPZipper.h tells the use, the notices, the threads and the outcome).
//
// Safety: no entry is written outside the output folder. Before anything is unpacked every
// entry's name is checked (safeRelativePath()); a name that is absolute, climbs out of the
// folder with "..", holds a NUL or is not UTF-8 fails the whole archive at start(), with a
// message that says which of these it is (a NUL shown as "\0"). Files are created without
// following a symbolic link in their place.
//
// Limits (setLimits(); none by default): before anything is unpacked, the lengths the
// central directory gives are checked against a length per file name, a compression ratio
// and the free space of the disk less a margin; an archive past one fails at start() and
// writes nothing. While an entry is written it may not grow past the length the directory
// gave it.
//
// The central directory is read once, at start(); every entry is found again by its place
// in it, in the one archive handle the operations share.
//
// What is unpacked: each entry to the output folder plus its (cleaned) name; an entry whose
// name ends in "/" makes just that folder; entries in the resource-fork folder "__MACOSX"
// that other archivers add are read (so their data is checked and counted) but not written.
// Runs of zeros are left as holes in the files written, so a large entry of zeros takes
// little room.
//
// Failures: a damaged or truncated entry (a read error, a CRC mismatch), an entry that
// cannot be written or an entry that vanished end the work (zipperDidError); the entry's
// partial file is removed, files finished before it stay. A cancelled entry's partial
// file is removed too.

#include "zip/FileInZipInfo.h"
#include "zip/ZEPZipper.h"
#include "zip/ZipFile.h"

#include <QHash>

#include <QList>

#include <memory>

class ZEPUnzipper : public ZEPZipper {
public:
    // The folder the resource-fork entries of other archivers live in.
    static inline const QString ResourceForkFolder = QStringLiteral("__MACOSX");

    // An unzipper of the archive at archiveURL. When no output is given and the archive's
    // extension is "zip", the archive's path without it is the folder unpacked into.
    explicit ZEPUnzipper(const QUrl& archiveURL);
    ~ZEPUnzipper() override;

    // The path below the output folder that an entry's name stands for, with "." and empty
    // components dropped and ".." taken back; empty when the name is unsafe: absolute,
    // leaving the folder, naming the folder itself, holding a NUL or not UTF-8 (decoded
    // with a replacement character).
    static QString safeRelativePath(const QString& entryName);
    static bool isResourceForkPath(const QString& relativePath);

    struct Limits {
        // The longest an entry whose file name (the last part of its path) is a key may be.
        QHash<QString, uint64_t> maximumLengthOfFilesNamed;
        // The most an entry of at least kRatioCheckedLength may inflate per byte stored
        // (0: any). Deflate gets about 1000 out of a byte of zeros; sounds nowhere near.
        uint64_t maximumCompressionRatio = 0;
        // What must be left free on the output's disk once every entry is written (nothing
        // checked while 0).
        uint64_t freeSpaceMargin = 0;
    };
    static constexpr uint64_t kRatioCheckedLength = uint64_t(1) << 20;
    // Before start().
    void setLimits(Limits limits) { limits_ = std::move(limits); }

protected:
    void getReady() override;
    void loadQueue() override;
    // Operations remove their own partial files; finished ones stay.
    void discardUnfinishedOutput() override {}

private:
    // Throws, naming the archive and the entry, when an entry's name is unsafe or the
    // entries are past the limits.
    void checkEntries(const QString& archiveName) const;

    std::shared_ptr<ZipFile> mZipArchive;
    QList<FileInZipInfo> entries_;
    QList<ZipFile::EntryPosition> positions_;
    Limits limits_;
};
