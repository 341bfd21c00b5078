#include "clipdeck/CKArchivePlacement.h"

#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKWorkNotes.h"
#include "platform/FileNameLimit.h"
#include "platform/StandardPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CKArchivePlacement", text); }

const QString kExportFailedDescription = QStringLiteral("The clipdeck could not be exported.");
const QString kNoteKind = QStringLiteral("export");
const QString kTargetKey = QStringLiteral("target");
const QString kStemKey = QStringLiteral("stem");
// Set once the copy beside the target is whole (and on the disk).
const QString kWholeKey = QStringLiteral("whole");

const QString kPartEnding = QStringLiteral(".part");
const QString kReplacedEnding = QStringLiteral(".replaced");

Error fileSystemError(int code, const QString& reason)
{
    return Error(Error::POSIXDomain, code, kExportFailedDescription, reason);
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

const QRegularExpression& partName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{12}\\.part$"));
    return pattern;
}
const QRegularExpression& replacedName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.[0-9a-f]{12}\\.replaced$"));
    return pattern;
}
// A stem as placements make them: what a note names is checked against it before anything
// by that name is touched.
const QRegularExpression& stemName()
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{12}$"));
    return pattern;
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat first {}, second {};
    return ::lstat(encoded(a).constData(), &first) == 0 && ::lstat(encoded(b).constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool isPlainFile(const QString& path)
{
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isPlainFolder(const QString& path)
{
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsOrDangles(const QString& path)
{
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

// Renames from to to unless something has taken that name meanwhile.
bool renameToFreeName(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system that cannot refuse to replace: the name is looked at first.
    return errno == EINVAL && !existsOrDangles(to) && ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

// The old file kept under its second name: it goes when it is still the file at target (the
// export ended before its rename), else to the Trash, as its export would have put it there
// (a Trash that refuses it leaves it for the next export to that folder). True when the
// file was not the target's any more: the new archive had taken its name.
bool settleSecondName(const QString& keeping, const QString& own, const QString& target)
{
    const QString kept = keeping + "/" + own;
    bool replaced = false;
    if (isPlainFile(kept)) {
        if (sameFile(kept, target)) {
            QFile::remove(kept);
        } else {
            replaced = true;
            if (!StandardPaths::movePathToTrash(kept))
                qWarning("The replaced archive %s could not be moved to the Trash", qPrintable(kept));
        }
    }
    QDir().rmdir(keeping); // only when nothing else is in it
    return replaced;
}

// Clears what placements that ended abnormally, before their notes were kept, left in folder:
// their copies go; an old file kept under its second name is settled as above.
void removeLeftoversInFolder(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (partName().match(name).hasMatch()) {
            qWarning("Removing the part of an export that was cut short: %s", qPrintable(dir.filePath(name)));
            QFile::remove(dir.filePath(name));
        }
    }
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!replacedName().match(name).hasMatch())
            continue;
        // The old file keeps its own name inside: the folder's name may be cut to fit.
        const QString keeping = dir.filePath(name);
        for (const QString& own : QDir(keeping).entryList(QDir::Files | QDir::Hidden | QDir::System))
            settleSecondName(keeping, own, dir.filePath(own));
        dir.rmdir(name); // only when nothing else is in it
    }
}

// What one placement cut short left, settled: the line for the user (empty: nothing to say),
// and whether its note may go (not while the target's folder is missing).
struct Settled {
    QString line;
    bool done = true;
};

Settled settleOne(const QVariantMap& values)
{
    const QString target = values.value(kTargetKey).toString();
    const QString stem = values.value(kStemKey).toString();
    const QFileInfo targetInfo(target);
    const QFileInfo stemInfo(stem);
    if (target.isEmpty() || !targetInfo.isAbsolute() || stemInfo.absolutePath() != targetInfo.absolutePath()
        || !stemName().match(stemInfo.fileName()).hasMatch()) {
        return {};
    }
    if (!QFileInfo(targetInfo.absolutePath()).isDir())
        return {QString(), false};

    const QString part = stem + kPartEnding;
    bool inPlace = false;
    if (isPlainFile(part)) {
        // A whole copy is the only one of the new archive: where nothing stands in its way it
        // is finished rather than thrown away.
        if (values.value(kWholeKey).toBool() && !existsOrDangles(target) && renameToFreeName(part, target))
            inPlace = true;
        else
            QFile::remove(part);
    } else if (values.value(kWholeKey).toBool() && !isPlainFolder(stem + kReplacedEnding)) {
        // The copy was whole and is gone: renamed onto the target, or removed by a cancel; it
        // cannot be told which, and nothing is left to clear.
        return {};
    }
    if (isPlainFolder(stem + kReplacedEnding))
        inPlace = settleSecondName(stem + kReplacedEnding, targetInfo.fileName(), target) || inPlace;
    qWarning("Settled what the export to %s, cut short, left beside it", qPrintable(target));
    return {inPlace ? tr("The export to \u201c%1\u201d, cut short at its end, was finished.").arg(target)
                    : tr("The export to \u201c%1\u201d was cut short: no archive was written there.").arg(target)};
}

} // namespace

CKArchivePlacement::CKArchivePlacement(const QString& target) : target_(QFileInfo(target).absoluteFilePath())
{
    // The target's name is cut where it leaves no room for the endings: a target that fits the
    // file system's limit can always be written.
    const QFileInfo targetInfo(target_);
    stem_ = targetInfo.absolutePath() + "/"
        + FileNameLimit::fitted("." + targetInfo.fileName(), "." + QUuid::createUuid().toString(QUuid::Id128).left(12),
                                qsizetype(kReplacedEnding.size()));
    int failure = 0;
    note_ = CKWorkNotes::write({{CKWorkNotes::KindKey, kNoteKind}, {kTargetKey, target_}, {kStemKey, stem_}}, &failure);
    if (failure != 0) {
        noteFailure_ = fileSystemError(
            failure, QStringLiteral("The export could not be noted in \u201c%1\u201d: %2.")
                         .arg(StandardPaths::applicationSupportFolder() + "/" + CKWorkNotes::FolderName,
                              QString::fromLocal8Bit(std::strerror(failure))));
    }
}

CKArchivePlacement::~CKArchivePlacement() { CKWorkNotes::remove(note_); }

bool CKArchivePlacement::place(const QString& archive, const std::atomic<bool>& cancelled, bool* wasCancelled,
                               Error* error)
{
    const QFileInfo targetInfo(target_);
    removeLeftoversInFolder(targetInfo.absolutePath());
    const QString temporary = stem_ + kPartEnding;
    int failure = CKFileWriter::copyToNewFile(archive, temporary);
    if (failure == 0) {
        failure = CKWorkNotes::rewrite(
            note_, {{CKWorkNotes::KindKey, kNoteKind}, {kTargetKey, target_}, {kStemKey, stem_}, {kWholeKey, true}});
        if (failure != 0)
            QFile::remove(temporary);
    }
    if (failure != 0) {
        setError(error, fileSystemError(failure, QStringLiteral("The archive could not be written to \u201c%1\u201d: %2.")
                                                     .arg(target_, QString::fromLocal8Bit(std::strerror(failure)))));
        return false;
    }
    if (cancelled.load()) {
        QFile::remove(temporary);
        *wasCancelled = true;
        return false;
    }
    const QString keeping = stem_ + kReplacedEnding;
    const QString oldFile = keeping + "/" + targetInfo.fileName();
    const bool replacing = QFileInfo::exists(target_) || targetInfo.isSymLink();
    const auto dropSecondName = [&] {
        QFile::remove(oldFile);
        QDir().rmdir(keeping);
    };
    bool trashedFirst = false;
    if (replacing) {
        if (!QDir().mkdir(keeping)) {
            QFile::remove(temporary);
            setError(error, fileSystemError(EACCES, QStringLiteral("The existing file \u201c%1\u201d could not be kept for "
                                                                   "the Trash.")
                                                        .arg(target_)));
            return false;
        }
        if (::link(encoded(target_).constData(), encoded(oldFile).constData()) != 0) {
            // A file system without hard links (a memory card, a share): a copy of the old
            // archive, as large as the new one, would be written only to go to the Trash.
            // The old file goes to the Trash first instead; the folder lacks it for the moment
            // until the rename below.
            dropSecondName();
            if (!StandardPaths::movePathToTrash(target_)) {
                QFile::remove(temporary);
                setError(error, fileSystemError(EACCES, QStringLiteral("The existing file \u201c%1\u201d could not be "
                                                                       "moved to the Trash.")
                                                            .arg(target_)));
                return false;
            }
            trashedFirst = true;
        }
    }
    if (::rename(encoded(temporary).constData(), encoded(target_).constData()) != 0) {
        const int renameFailure = errno;
        QFile::remove(temporary);
        dropSecondName();
        setError(error, fileSystemError(renameFailure,
                                        QStringLiteral("The archive could not be moved to \u201c%1\u201d: %2.%3")
                                            .arg(target_, QString::fromLocal8Bit(std::strerror(renameFailure)),
                                                 trashedFirst ? QStringLiteral(" The file it was to replace "
                                                                               "is in the Trash.")
                                                              : QString())));
        return false;
    }
    if (replacing && !trashedFirst) {
        // Left for the next export to that folder when the Trash refuses it now.
        if (StandardPaths::movePathToTrash(oldFile))
            QDir().rmdir(keeping);
        else
            qWarning("The replaced archive %s could not be moved to the Trash", qPrintable(oldFile));
    }
    return true;
}

QStringList CKArchivePlacement::settleCutShort()
{
    QStringList lines;
    for (const CKWorkNotes::Note& note : CKWorkNotes::notes(kNoteKind)) {
        const Settled settled = settleOne(note.values);
        if (!settled.line.isEmpty())
            lines << settled.line;
        if (settled.done)
            CKWorkNotes::remove(note.path);
    }
    return lines;
}
