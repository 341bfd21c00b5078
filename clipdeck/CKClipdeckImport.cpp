// A board folder brought in as a new board: from a ".clipdeck" folder the user picks (copied)
// or from an unpacked archive (moved), by way of a staging folder beside the boards, so that a
// board's folder only ever holds a whole board.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKScratchFolders.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKStrayFiles.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "platform/FileTree.h"
#include "platform/FoundationExtensions.h"
#include "platform/RegularFile.h"
#include "zip/RAOperationQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Copies the regular file at path to a new file at target, its data on the disk before the
// copy takes a board's name (and so the main thread's next save, whose sync would otherwise
// wait for all the data copied, finds nothing of it left to write). The file is opened once,
// without waiting, and only as a regular file: what took its place since the folder was
// listed (a named pipe, whose open would wait for a writer) is skipped as a listed one is,
// and *kind says what it is.
bool copyRegularFile(const QString& path, const QString& target, RegularFile::Kind* kind)
{
    const int source = RegularFile::openForReading(path, kind);
    if (source < 0)
        return RegularFile::isSpecial(*kind);
    const int failure = CKFileWriter::copyToNewFile(source, target);
    ::close(source);
    return failure == 0;
}

// Copies the folder with everything below it into to (which holds nothing but the import's
// mark; a mark of the source's own is not copied); on failure nothing of to is left. What is
// left out for what it is goes into *notCopied (its path in the folder, and why).
bool copyFolder(const QString& from, const QString& to, QHash<QString, QString>* notCopied)
{
    const QDir source(from);
    bool copied = QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (copied && it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = source.relativeFilePath(path);
        if (relative == CKClipdeck::ImportUnderWayFileName)
            continue;
        const QString target = to + "/" + relative;
        // Links are not followed, and what is neither a file nor a folder (a named pipe, a
        // socket, a device) is no part of a board: its copy would wait or never end.
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            copied = QDir().mkpath(target);
            continue;
        }
        RegularFile::Kind kind = RegularFile::Kind::Missing;
        copied = copyRegularFile(path, target, &kind);
        if (RegularFile::isSpecial(kind))
            notCopied->insert(relative, RegularFile::whyNotRegular(kind));
    }
    if (!copied)
        FileTree::remove(to);
    return copied;
}

// What the user is told of a board folder that could not be written (errno failure).
Error importWriteError(const QString& name, int failure, const QString& destination)
{
    return Error(Error::POSIXDomain, failure, QStringLiteral("Could not import clipdeck"),
                 QStringLiteral("The clipdeck \u201c%1\u201d could not be written. %2")
                     .arg(name, CKClipdeck::saveFailureReason(failure, destination)));
}

std::nullptr_t failImport(const QString& source, const QString& destination, const QString& reason, Error* error)
{
    qWarning("Failed to import clipdeck from `%s` to `%s` - %s", qPrintable(source), qPrintable(destination),
             qPrintable(reason));
    setError(error, Error(CKClipdeck::CocoaErrorDomain, CKClipdeck::kImportFailedError,
                          QStringLiteral("Could not import clipdeck"),
                          QStringLiteral("The clipdeck could not be copied into %1.")
                              .arg(QFileInfo(destination).absolutePath())));
    return nullptr;
}

// The board number a folder "N.clipdeck" stands for.
std::optional<std::size_t> numberOfFolder(const QString& folder)
{
    const QFileInfo info(folder);
    bool ok = false;
    const qulonglong number = info.completeBaseName().toULongLong(&ok);
    if (!ok || info.suffix() != CKClipdeck::BundleExtension)
        return std::nullopt;
    return std::size_t(number);
}

// Why the path is no board folder to import, as a sentence; empty for one. Only looked at:
// nothing named here is opened.
QString whyNoBoardFolder(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    if (kind == RegularFile::Kind::Missing)
        return QStringLiteral("\u201c%1\u201d is not there.").arg(name);
    if (kind != RegularFile::Kind::Folder)
        return QStringLiteral("\u201c%1\u201d is %2, not a clipdeck folder.").arg(name, RegularFile::describe(kind));
    const RegularFile::Kind document = RegularFile::kindOf(path + "/" + CKClipdeck::ContentsFileName);
    if (document == RegularFile::Kind::Missing) {
        return QStringLiteral("\u201c%1\u201d holds no clipdeck: there is no clipdeck document (%2) in it.")
            .arg(name, CKClipdeck::ContentsFileName);
    }
    if (document != RegularFile::Kind::Regular) {
        return QStringLiteral("The clipdeck document (%1) in \u201c%2\u201d cannot be read: %3.")
            .arg(CKClipdeck::ContentsFileName, name, RegularFile::whyNotRegular(document));
    }
    return {};
}

} // namespace

std::optional<CKClipdeck::ImportPlan> CKClipdeck::planImport(const QString& path, bool makeCopy, Error* error)
{
    ImportPlan plan;
    plan.source = QDir::cleanPath(path);
    plan.makeCopy = makeCopy;
    const QString destination = CKClipdeckHost::current().pathForNewClipdeck();
    const std::optional<std::size_t> number = numberOfFolder(destination);
    if (number && *number >= kMaximumClipdecks)
        return std::nullopt;
    if (!number || QFileInfo::exists(destination))
        return failImport(plan.source, destination, QStringLiteral("the destination is taken"), error), std::nullopt;
    if (const QString why = whyNoBoardFolder(plan.source); !why.isEmpty()) {
        // The folder is the cause, not the copy: it says so.
        qWarning("Failed to import clipdeck from `%s`: %s", qPrintable(plan.source), qPrintable(why));
        setError(error, Error(CocoaErrorDomain, kImportFailedError, QStringLiteral("Could not import clipdeck"), why));
        return std::nullopt;
    }
    plan.staging = clipdecksFolder() + "/" + CKScratchFolders::newName(CKScratchFolders::Import);
    return plan;
}

bool CKClipdeck::stageImport(ImportPlan& plan)
{
    // Marked until its document is written with the board's new name and uuids: a run that
    // ends before then leaves a board the next start removes, never one that would load
    // under the source's name and uuids. A copy is marked before it begins, so that the
    // start names the import whose copy it was, at any point of it.
    const QString mark = plan.staging + "/" + ImportUnderWayFileName;
    // A move is a rename where it can be; across file systems the folder is copied, and the
    // source goes only once the board has loaded.
    if (!plan.makeCopy)
        plan.moved = QDir().rename(plan.source, plan.staging);
    if (!plan.moved) {
        if (CKFileWriter::makeFolder(plan.staging) != 0)
            return false;
        plan.markFailure = CKFileWriter::writeAtomically(mark, importMark(plan.source));
        if (plan.markFailure != 0) {
            FileTree::remove(plan.staging);
            return false;
        }
        return copyFolder(plan.source, plan.staging, &plan.notCopied);
    }
    plan.markFailure = CKFileWriter::writeAtomically(mark, importMark(plan.source));
    if (plan.markFailure == 0)
        return true;
    if (QDir().rename(plan.staging, plan.source))
        plan.moved = false;
    return false;
}

namespace {

// A moved folder goes back where it was; a copy goes. Either way no stray of its load is
// looked for there any more.
void giveBack(const CKClipdeck::ImportPlan& plan, const QString& from, QStringList* leftovers)
{
    CKStrayFiles::folderMoved(from, {});
    if (plan.moved)
        QFile::remove(from + "/" + CKClipdeck::ImportUnderWayFileName);
    if (!(plan.moved && QDir().rename(from, plan.source)))
        leftovers->append(from);
}

// Removes the file and makes its removal last through a power cut: the folder is flushed.
int removeDurably(const QString& file)
{
    if (::unlink(QFile::encodeName(file).constData()) != 0)
        return errno;
    const int folder =
        ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    const int failure = ::fsync(folder) == 0 ? 0 : errno;
    ::close(folder);
    return failure;
}

} // namespace

bool CKClipdeck::enterImport(ImportPlan& plan, QStringList* leftovers, Error* error)
{
    plan.destination = CKClipdeckHost::current().pathForNewClipdeck();
    const std::optional<std::size_t> number = numberOfFolder(plan.destination);
    if (!plan.staged) {
        leftovers->append(plan.staging);
        if (plan.markFailure != 0) {
            // The disk did not take the few bytes of its mark: it says why (a full disk).
            qWarning("Failed to import clipdeck from `%s`: its mark could not be written: %s", qPrintable(plan.source),
                     std::strerror(plan.markFailure));
            setError(error, importWriteError(QFileInfo(plan.source).completeBaseName(), plan.markFailure,
                                             QFileInfo(plan.staging).absolutePath()));
            return false;
        }
        return failImport(plan.source, plan.destination, QStringLiteral("the folder could not be copied"), error), false;
    }
    if (number && *number >= kMaximumClipdecks) {
        giveBack(plan, plan.staging, leftovers);
        return false;
    }
    if (!number) {
        giveBack(plan, plan.staging, leftovers);
        return failImport(plan.source, plan.destination, QStringLiteral("the destination is taken"), error), false;
    }
    plan.number = *number;
    return true;
}

void CKClipdeck::placeImport(ImportPlan& plan)
{
    // Only a whole copy takes a board's name: a start after a crash finds either nothing or
    // the whole board there.
    plan.placed = moveFromPath(plan.staging, plan.destination);
}

std::shared_ptr<CKClipdeck> CKClipdeck::loadImport(ImportPlan& plan, QStringList* leftovers, Error* error)
{
    if (!plan.placed) {
        giveBack(plan, plan.staging, leftovers);
        return failImport(plan.source, plan.destination, QStringLiteral("the destination is taken"), error);
    }
    Error loadError;
    plan.folderName = QFileInfo(plan.source).completeBaseName();
    std::shared_ptr<CKClipdeck> clipdeck = loadImportedIndex(plan.number, plan.folderName, &loadError, plan.notCopied);
    if (!clipdeck) {
        // No half-made board stays; the reason names the folder imported, not the number it
        // would have taken.
        giveBack(plan, plan.destination, leftovers);
        loadError.localizedFailureReason.replace(
            QStringLiteral("\u201c%1\u201d").arg(QFileInfo(plan.destination).fileName()),
            QStringLiteral("\u201c%1\u201d").arg(QFileInfo(plan.source).fileName()));
        qWarning("Failed to import clipdeck from `%s`: %s", qPrintable(plan.source),
                 qPrintable(loadError.localizedFailureReason));
        setError(error, loadError);
        return nullptr;
    }
    if (!plan.folderName.contains(clipdeck->uuid())) {
        clipdeck->setName(plan.folderName);
        // Written with the document below, not by a save of the main thread a second later.
        clipdeck->cancelPerformSave();
    }
    // Written at once, naming the cache files by the new uuids; the files keep their old
    // names too until that document is on disk.
    plan.named = clipdeck->updateUUIDs();
    plan.replacedFiles = clipdeck->takeReplacedFiles();
    if (plan.named)
        plan.document = clipdeck->documentData(&plan.settingsFailure);
    return clipdeck;
}

void CKClipdeck::writeImport(ImportPlan& plan)
{
    if (plan.named)
        plan.writeFailure = writeDocument(plan.destination, plan.document);
    if (plan.writeFailure == 0)
        plan.writeFailure = plan.settingsFailure;
    // The board is whole now. A mark that stayed (or came back after a power cut) would have
    // the next start remove it: a mark that cannot go fails the import.
    if (plan.named && plan.writeFailure == 0)
        plan.writeFailure = removeDurably(plan.destination + "/" + ImportUnderWayFileName);
    // An unpacked archive that was copied in is done with: what the run leaves of it from
    // now on is no import cut short.
    if (plan.named && plan.writeFailure == 0 && !plan.makeCopy && !plan.moved)
        CKZipUnarchiver::unpackedFolderTakenIn(plan.source);
    dropReplacedFiles(plan.replacedFiles, plan.named && plan.writeFailure == 0);
}

std::shared_ptr<CKClipdeck> CKClipdeck::endImport(const ImportPlan& plan, std::shared_ptr<CKClipdeck> clipdeck,
                                                  QStringList* leftovers, Error* error)
{
    // A document that could not be written fails the import like a failed copy: nothing of
    // the board stays and a moved folder goes back.
    Error saveError;
    if (!plan.named || !clipdeck->endSave(plan.destination, plan.writeFailure, &saveError)) {
        clipdeck->setSavingDisabled(true);
        giveBack(plan, plan.destination, leftovers);
        if (!saveError)
            return failImport(plan.source, plan.destination, QStringLiteral("the cache files could not be named"), error);
        qWarning("Failed to import clipdeck from `%s`: %s", qPrintable(plan.source),
                 qPrintable(saveError.localizedFailureReason));
        setError(error, importWriteError(plan.folderName, int(saveError.code), plan.destination));
        return nullptr;
    }
    if (!plan.makeCopy && !plan.moved)
        leftovers->append(plan.source);
    // Nothing is left to save: the document was just written whole. (A save asked for here
    // would write it again a second later on the main thread, while the board's strays
    // still go to the Trash and the disk is at its busiest.)
    CKSoundCachedFileSource::cacheOperationQueue().setSuspended(false);
    return clipdeck;
}

std::shared_ptr<CKClipdeck> CKClipdeck::importClipdeckAtPath(const QString& path, bool makeCopy, Error* error)
{
    std::optional<ImportPlan> plan = planImport(path, makeCopy, error);
    if (!plan)
        return nullptr;
    plan->staged = stageImport(*plan);
    QStringList leftovers;
    std::shared_ptr<CKClipdeck> clipdeck;
    if (enterImport(*plan, &leftovers, error)) {
        placeImport(*plan);
        clipdeck = loadImport(*plan, &leftovers, error);
        if (clipdeck) {
            writeImport(*plan);
            clipdeck = endImport(*plan, std::move(clipdeck), &leftovers, error);
        }
    }
    for (const QString& folder : std::as_const(leftovers))
        FileTree::remove(folder);
    return clipdeck;
}

std::shared_ptr<CKClipdeck> CKClipdeck::importUnpackedArchiveAtPath(const QString& path, Error* error)
{
    std::shared_ptr<CKClipdeck> clipdeck = importClipdeckAtPath(path, false, error);
    CKZipUnarchiver::removeUnpackedFolder(path);
    return clipdeck;
}
