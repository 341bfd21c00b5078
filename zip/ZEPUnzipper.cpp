/*
 * Prepares an archive for unpacking and queues one operation per accepted entry. Preparation lists
 * the central directory, checks all names and lengths, totals the bytes, makes the folders, and
 * then hands over to the base class, which calls back into loadQueue(). The entry and position
 * lists are filled together and share an index, and the operations share one archive handle.
 * Nothing is created on disk until the checks have passed.
 */
#include "zip/ZEPUnzipper.h"

#include "zip/ZEPUnzipOperation.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <cstdint>

ZEPUnzipper::ZEPUnzipper(const QUrl& archiveURL) : ZEPZipper(archiveURL) {}

// Called here although the base destructor calls it too: the queue must stop while entries_ and
// the other members still exist, and while discardUnfinishedOutput() still resolves to this
// class's empty override instead of the base version that removes the output.
ZEPUnzipper::~ZEPUnzipper() { shutDown(); }

// Resolves the name as a stack of components. "a/./b//../c" pushes a and b, drops b at "..",
// pushes c and gives "a/c". "a/../../b" meets its second ".." with an empty stack and is refused,
// even though a later part would follow. A name such as "./" also ends up empty, which callers
// treat as unsafe.
QString ZEPUnzipper::safeRelativePath(const QString& entryName)
{
    if (entryName.startsWith('/') || entryName.contains(QChar(0)) || entryName.contains(QChar::ReplacementCharacter))
        return {};
    QStringList parts;
    for (const QString& part : entryName.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join('/');
}

bool ZEPUnzipper::isResourceForkPath(const QString& relativePath)
{
    // The slash is part of the prefix so that a folder like "__MACOSX2" does not match.
    return relativePath == ResourceForkFolder || relativePath.startsWith(ResourceForkFolder + "/");
}

void ZEPUnzipper::getReady()
{
    const QFileInfo archive(inputURL().toLocalFile());
    // Chosen before the base getReady() runs, which would otherwise fill an empty output with a
    // ".zip" path. "kit.v2.zip" unpacks into "kit.v2", since only the last extension is dropped.
    if (outputURL().isEmpty() && archive.suffix() == "zip")
        setOutputURL(QUrl::fromLocalFile(archive.dir().filePath(archive.completeBaseName())));
    const QString output = outputURL().toLocalFile();
    if (output.isEmpty())
        throw ZipException(QStringLiteral("No folder to unzip '%1' into").arg(archive.filePath()));

    mZipArchive = std::make_shared<ZipFile>(archive.filePath(), ZipFile::kModeUnzip);
    positions_.clear();
    // A cancel stops the preparation between entries: the directory of an archive of
    // thousands of them takes a while to read, and the cancel waits for it.
    entries_ = mZipArchive->listFileInZipInfos(&positions_, [this] { return hasEnded(); });
    // A cancelled listing may be incomplete, so it is neither checked nor unpacked.
    if (hasEnded())
        return;

    // Every name and length is checked before anything is written.
    checkEntries(archive.fileName());
    QSet<QString> folders;
    for (const FileInZipInfo& entry : entries_) {
        const QString path = safeRelativePath(entry.name());
        // Counted for resource-fork entries as well, because their data is read and reported as
        // progress too.
        addBytesRemaining(entry.length());
        // "a/b/" contributes "a/b", "a/b/c.wav" contributes its parent "a/b", and "c.wav"
        // contributes nothing. The set makes each folder once.
        const QString folder = entry.name().endsWith('/') ? path : path.section('/', 0, -2);
        if (!folder.isEmpty() && !isResourceForkPath(folder))
            folders.insert(folder);
    }
    QDir().mkpath(output);
    for (const QString& folder : folders) {
        if (hasEnded())
            return;
        // The folders must exist before the first operation runs, since opening an output file
        // does not create its parents.
        QDir(output).mkpath(folder);
    }

    // Last, because it calls loadQueue(), which reads entries_ and positions_.
    ZEPZipper::getReady();
}

void ZEPUnzipper::checkEntries(const QString& archiveName) const
{
    const auto refuse = [&](const QString& what) {
        throw ZipException(QStringLiteral("The archive '%1' holds %2").arg(archiveName, what));
    };
    const QLocale locale;
    // The formatter takes a signed number, so larger lengths are capped instead of turning
    // negative.
    const auto size = [&](uint64_t bytes) { return locale.formattedDataSize(qint64(std::min<uint64_t>(bytes, INT64_MAX))); };
    uint64_t total = 0;
    for (const FileInZipInfo& entry : entries_) {
        const QString& name = entry.name();
        // This test and the next come before safeRelativePath(), which returns the same empty
        // result for both cases and could not say which one it was.
        if (name.contains(QChar(0)))
            refuse(QStringLiteral("an entry whose name holds a NUL character: '%1'")
                       .arg(QString(name).replace(QChar(0), QStringLiteral("\\0"))));
        if (name.contains(QChar::ReplacementCharacter))
            refuse(QStringLiteral("an entry whose name is not UTF-8: '%1'").arg(name));
        const QString path = safeRelativePath(name);
        if (path.isEmpty())
            refuse(QStringLiteral("an entry that would be written outside its folder: '%1'").arg(name));
        const auto named = limits_.maximumLengthOfFilesNamed.constFind(path.section('/', -1));
        if (named != limits_.maximumLengthOfFilesNamed.cend() && entry.length() > *named)
            refuse(QStringLiteral("'%1' of %2, more than such a file may be (%3)")
                       .arg(name, size(entry.length()), size(*named)));
        // The division is whole-numbered and a stored size of 0 counts as 1. With a limit of 1000,
        // 1048576 bytes from 1000 give 1048 and are refused; from 1048 they give 1000 and pass.
        if (limits_.maximumCompressionRatio != 0 && entry.length() >= kRatioCheckedLength
            && entry.length() / std::max<uint64_t>(entry.size(), 1) > limits_.maximumCompressionRatio)
            refuse(QStringLiteral("'%1', which would inflate from %2 to %3: no file of a clipdeck compresses that far")
                       .arg(name, size(entry.size()), size(entry.length())));
        // Only what will be written counts towards disk space. The sum sticks at UINT64_MAX, so
        // huge lengths cannot wrap to a small total that would fit.
        if (!isResourceForkPath(path))
            total = entry.length() > UINT64_MAX - total ? UINT64_MAX : total + entry.length();
    }
    if (limits_.freeSpaceMargin == 0)
        return;
    // The output folder may not exist yet: the disk is that of its nearest existing folder.
    QDir existing(QFileInfo(outputURL().toLocalFile()).absoluteFilePath());
    while (!existing.exists() && existing.cdUp()) {
    }
    const qint64 available = QStorageInfo(existing).bytesAvailable();
    if (available < 0)
        return; // not known: the writes themselves fail when the disk fills
    // Subtracts only when more than the margin is free; otherwise the unsigned result would wrap
    // to an enormous room. With 10 GB free and a margin of 2 GB the room is 8 GB; with 1 GB free
    // it is 0.
    const uint64_t room = uint64_t(available) > limits_.freeSpaceMargin ? uint64_t(available) - limits_.freeSpaceMargin : 0;
    if (total > room)
        refuse(QStringLiteral("%1 of files, more than the disk has free (%2, of which %3 must stay free)")
                   .arg(size(total), size(uint64_t(available)), size(limits_.freeSpaceMargin)));
}

void ZEPUnzipper::loadQueue()
{
    const QString output = outputURL().toLocalFile();
    for (qsizetype i = 0; i < entries_.size() && !hasEnded(); ++i) {
        const FileInZipInfo& entry = entries_[i];
        int32_t level = entry.level();
        const QUrl url = QUrl::fromLocalFile(output + "/" + safeRelativePath(entry.name()));
        if (ZEPZipperDelegate* delegate = this->delegate();
            delegate && !delegate->zipperShouldIncludeFile(this, url, &level)) {
            // getReady() has already counted this entry, so its bytes are taken back or progress
            // would never reach the end.
            removeBytesRemaining(entry.length());
            continue;
        }
        // The same index is used for both lists; skipped entries stay in them so that the pairs
        // remain aligned.
        addOperation(std::make_shared<ZEPUnzipOperation>(mZipArchive, positions_[i], entry, outputURL(),
                                                         processingBytesSize(), this));
    }
}
