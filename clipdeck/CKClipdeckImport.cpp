// A board folder brought in as a new board: from a ".clipdeck" folder the user picks (copied)
// or from an unpacked archive (moved), by way of a staging folder beside the boards, so that a
// board's folder only ever holds a whole board.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKStrayFiles.h"
#include "platform/FoundationExtensions.h"
#include "zip/RAOperationQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Waits until the file's data is on the disk. The copy is whole on disk before it takes a
// board's name, and the main thread's next save (whose sync would otherwise wait for all the
// data copied) finds nothing of it left to write.
bool syncToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced;
}

// Copies the folder with everything below it to target (which must not exist); on failure
// nothing of target is left.
bool copyFolder(const QString& from, const QString& to)
{
    const QDir source(from);
    bool copied = QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (copied && it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + "/" + source.relativeFilePath(path);
        if (info.isSymLink())
            continue;
        copied = info.isDir() ? QDir().mkpath(target) : QFile::copy(path, target) && syncToDisk(target);
    }
    if (!copied)
        QDir(to).removeRecursively();
    return copied;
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
    if (!QFileInfo(plan.source).isDir() || !QFileInfo::exists(plan.source + "/" + ContentsFileName)) {
        // The folder is the cause, not the copy: it says so.
        qWarning("Failed to import clipdeck from `%s`: no clipdeck document", qPrintable(plan.source));
        setError(error, Error(CocoaErrorDomain, kImportFailedError, QStringLiteral("Could not import clipdeck"),
                              QStringLiteral("\u201c%1\u201d holds no clipdeck: there is no clipdeck document (%2) in it.")
                                  .arg(QFileInfo(plan.source).fileName(), ContentsFileName)));
        return std::nullopt;
    }
    plan.staging = clipdecksFolder() + "/" + ImportStagingPrefix + stringWithNewUUID();
    return plan;
}

bool CKClipdeck::stageImport(ImportPlan& plan)
{
    // A move is a rename where it can be; across file systems the folder is copied, and the
    // source goes only once the board has loaded.
    if (!plan.makeCopy)
        plan.moved = QDir().rename(plan.source, plan.staging);
    return plan.moved || copyFolder(plan.source, plan.staging);
}

std::shared_ptr<CKClipdeck> CKClipdeck::finishImport(const ImportPlan& plan, bool staged, QStringList* leftovers,
                                                     Error* error)
{
    const auto giveBack = [&](const QString& from) {
        // A moved folder goes back where it was; a copy goes. Either way no stray of its load
        // is looked for there any more.
        CKStrayFiles::folderMoved(from, {});
        if (!(plan.moved && QDir().rename(from, plan.source)))
            leftovers->append(from);
    };
    const QString destination = CKClipdeckHost::current().pathForNewClipdeck();
    const std::optional<std::size_t> number = numberOfFolder(destination);
    if (!staged) {
        leftovers->append(plan.staging);
        return failImport(plan.source, destination, QStringLiteral("the folder could not be copied"), error);
    }
    if (number && *number >= kMaximumClipdecks) {
        giveBack(plan.staging);
        return nullptr;
    }
    // Only a whole copy takes a board's name: a start after a crash finds either nothing or
    // the whole board there.
    if (!number || !moveFromPath(plan.staging, destination)) {
        giveBack(plan.staging);
        return failImport(plan.source, destination, QStringLiteral("the destination is taken"), error);
    }

    Error loadError;
    std::shared_ptr<CKClipdeck> clipdeck = initByLoadingIndex(*number, &loadError);
    if (!clipdeck) {
        // No half-made board stays; the reason names the folder imported, not the number it
        // would have taken.
        giveBack(destination);
        loadError.localizedFailureReason.replace(QStringLiteral("\u201c%1\u201d").arg(QFileInfo(destination).fileName()),
                                                 QStringLiteral("\u201c%1\u201d").arg(QFileInfo(plan.source).fileName()));
        qWarning("Failed to import clipdeck from `%s`: %s", qPrintable(plan.source),
                 qPrintable(loadError.localizedFailureReason));
        setError(error, loadError);
        return nullptr;
    }
    const QString folderName = QFileInfo(plan.source).completeBaseName();
    if (!folderName.contains(clipdeck->uuid()))
        clipdeck->setName(folderName);
    // Written at once, naming the cache files by the new uuids; the files keep their old
    // names too until that document is on disk. When it cannot be written the import fails
    // like a failed copy: nothing of the board stays and a moved folder goes back.
    Error saveError;
    const bool named = clipdeck->updateUUIDs();
    const bool saved = named && clipdeck->saveToPath(destination, &saveError);
    clipdeck->finishUpdatingUUIDs(saved);
    if (!saved) {
        clipdeck->setSavingDisabled(true);
        giveBack(destination);
        if (!saveError)
            return failImport(plan.source, destination, QStringLiteral("the cache files could not be named"), error);
        qWarning("Failed to import clipdeck from `%s`: %s", qPrintable(plan.source),
                 qPrintable(saveError.localizedFailureReason));
        setError(error, Error(Error::POSIXDomain, saveError.code, QStringLiteral("Could not import clipdeck"),
                              QStringLiteral("The clipdeck \u201c%1\u201d could not be written. %2")
                                  .arg(folderName, saveFailureReason(int(saveError.code), destination))));
        return nullptr;
    }
    if (!plan.makeCopy && !plan.moved)
        leftovers->append(plan.source);
    clipdeck->setNeedsSave();
    CKSoundCachedFileSource::cacheOperationQueue().setSuspended(false);
    return clipdeck;
}

std::shared_ptr<CKClipdeck> CKClipdeck::importClipdeckAtPath(const QString& path, bool makeCopy, Error* error)
{
    std::optional<ImportPlan> plan = planImport(path, makeCopy, error);
    if (!plan)
        return nullptr;
    const bool staged = stageImport(*plan);
    QStringList leftovers;
    std::shared_ptr<CKClipdeck> clipdeck = finishImport(*plan, staged, &leftovers, error);
    for (const QString& folder : std::as_const(leftovers))
        QDir(folder).removeRecursively();
    return clipdeck;
}

std::shared_ptr<CKClipdeck> CKClipdeck::importUnpackedArchiveAtPath(const QString& path, Error* error)
{
    std::shared_ptr<CKClipdeck> clipdeck = importClipdeckAtPath(path, false, error);
    if (QFileInfo::exists(path))
        QDir(path).removeRecursively();
    return clipdeck;
}
