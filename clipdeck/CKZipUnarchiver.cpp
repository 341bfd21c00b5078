#include "clipdeck/CKZipUnarchiver.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKScratchFolders.h"
#include "clipdeck/CKWorkNotes.h"
#include "platform/FileNameLimit.h"
#include "platform/FileTree.h"
#include "platform/FoundationExtensions.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/RegularFile.h"
#include "zip/ZEPUnzipper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("CKZipUnarchiver", text); }

// folder/name, or the first of "folder/<base> 2.<extension>", "... 3..." that is free; the
// base cut where the name would be past the file system's limit.
QString freshDestination(const QString& folder, const QString& baseName, const QString& extension)
{
    QString path = QDir(folder).filePath(FileNameLimit::fitted(baseName, "." + extension));
    for (int number = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++number)
        path = QDir(folder).filePath(FileNameLimit::fitted(baseName, QStringLiteral(" %1.%2").arg(number).arg(extension)));
    return path;
}

// What a board archive may hold: a document the board loader would read, files no more
// compressed than sounds are (a wave of digital silence deflates about 1000 to 1, so a
// sound of mostly silence stays below), and no more than the disk can take with room left.
ZEPUnzipper::Limits archiveLimits()
{
    ZEPUnzipper::Limits limits;
    limits.maximumLengthOfFilesNamed.insert(CKClipdeck::ContentsFileName, uint64_t(CKClipdeck::kMaximumDocumentSize));
    limits.maximumCompressionRatio = CKZipUnarchiver::kMaximumCompressionRatio;
    limits.freeSpaceMargin = CKZipUnarchiver::kFreeSpaceMargin;
    return limits;
}

// The note of a folder handed over (CKWorkNotes): its path, and a token of its own that the
// folder holds in its import mark (CKClipdeck::ImportUnderWayFileName), which tells it from
// any folder made under that name later (a number such as its inode may come back at once).
const QString kNoteKind = QStringLiteral("unpacked archive");
const QString kPathKey = QStringLiteral("path");
const QString kTokenKey = QStringLiteral("token");
// Set once an import has taken the folder in whole (copied it): what is left of it goes
// without a word.
const QString kTakenInKey = QStringLiteral("taken in");

QString markOf(const QString& folder) { return folder + "/" + CKClipdeck::ImportUnderWayFileName; }

// The folder at path is the one noted: a folder of ours, not a link, holding the note's token.
bool isNotedFolder(const CKWorkNotes::Note& note, const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    const QByteArray token = note.values.value(kTokenKey).toString().toUtf8();
    QFile mark(markOf(path));
    return !token.isEmpty() && RegularFile::openForReading(mark) && mark.read(token.size() + 1) == token;
}

// The worker of every unarchiver's disk work. It outlives them all (never freed), so that a
// clean-up queued as an unarchiver goes is done, not dropped, and nobody waits for it.
OperationQueue& diskQueue()
{
    static auto* queue = new OperationQueue(QStringLiteral("archive hand-over"));
    return *queue;
}

} // namespace

void CKZipUnarchiver::removeUnpackedFolder(const QString& path)
{
    FileTree::remove(path);
    // Its note goes, not the note of another folder handed over under that name since.
    for (const CKWorkNotes::Note& note : CKWorkNotes::notes(kNoteKind)) {
        if (note.values.value(kPathKey).toString() == path && !isNotedFolder(note, path))
            CKWorkNotes::remove(note.path);
    }
}

void CKZipUnarchiver::unpackedFolderTakenIn(const QString& path)
{
    for (CKWorkNotes::Note& note : CKWorkNotes::notes(kNoteKind)) {
        if (note.values.value(kPathKey).toString() != path || !isNotedFolder(note, path))
            continue;
        note.values.insert(kTakenInKey, true);
        if (const int failure = CKWorkNotes::rewrite(note.path, note.values))
            qWarning("Could not note that %s was imported: %s", qPrintable(path), std::strerror(failure));
    }
}

QList<CKLeftover> CKZipUnarchiver::removeFoldersLeftByEarlierRuns(const TemporaryPlaces::Environment& environment)
{
    QList<CKLeftover> leftovers;
    // The folders handed over under their archives' names: only the very folder noted goes,
    // never one the user made under that name since. Its import told of it first, when it
    // left something too (the subject, the folder, is the same).
    for (const CKWorkNotes::Note& note : CKWorkNotes::notes(kNoteKind)) {
        const QString path = note.values.value(kPathKey).toString();
        if (!path.isEmpty() && isNotedFolder(note, path)) {
            qWarning("Removing the unpacked archive an import did not take in: %s", qPrintable(path));
            FileTree::remove(path);
            if (!note.values.value(kTakenInKey).toBool()) {
                leftovers.append({CKLeftover::Work::BoardImport,
                                  tr("The import of \u201c%1\u201d was cut short and was undone: import it again.")
                                      .arg(QFileInfo(path).completeBaseName()),
                                  path});
            }
        }
        CKWorkNotes::remove(note.path);
    }
    // The unpackings' own folders (scratch folders: never a folder of the user's), at every
    // place an unpacking may have taken. One that holds nothing had unpacked nothing yet, or
    // had handed its folder over already.
    QStringList scratchFolders;
    for (const TemporaryPlaces::Place& place : TemporaryPlaces::places(environment)) {
        if (!TemporaryPlaces::problemWith(place, false).isEmpty())
            continue;
        for (const QString& name : CKScratchFolders::foldersIn(place.folder, CKScratchFolders::Unpacking))
            scratchFolders << QDir(place.folder).filePath(name);
    }
    for (const QString& path : std::as_const(scratchFolders)) {
        QDir folder(path);
        const bool unpackedSome = !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        qWarning("Removing the folder of an unpacking that was cut short: %s", qPrintable(folder.path()));
        FileTree::remove(folder.path());
        if (unpackedSome) {
            leftovers.append({CKLeftover::Work::BoardImport,
                              tr("The import of an archive was cut short while it was unpacked and was undone: import "
                                 "it again.")});
        }
    }
    return leftovers;
}

CKZipUnarchiver::CKZipUnarchiver()
    : self_(std::make_shared<CKZipUnarchiver*>(this))
{
    progressUpdateTimer_.setAction([this] { update(); });
}

CKZipUnarchiver::~CKZipUnarchiver()
{
    *self_ = nullptr;
    // The removals still queued (an unpacked archive's folder) are done after it on the
    // worker, which outlives it: the delegate lets go of the unarchiver as soon as it is told
    // the archive is in, and the main thread never waits on the disk for them.
    if (handOver_) {
        // Once the folder being moved is out, it is handed over to nobody.
        onDisk([step = handOver_] {
            if (!step->destination.isEmpty())
                removeUnpackedFolder(step->destination);
        }, {});
    }
    if (unzipper_) {
        unzipper_->setDelegate(nullptr);
        unzipper_.reset();
        onDisk([folder = targetFolder_] { FileTree::remove(folder); }, {});
    }
}

bool CKZipUnarchiver::isCurrent(const ZEPZipper* zipper) const
{
    return zipper && zipper == static_cast<const ZEPZipper*>(unzipper_.get());
}

void CKZipUnarchiver::importFile(const QString& archivePath)
{
    zepPush(pendingQueue_, archivePath);
    if (!unzipper_)
        beginNextUnzip();
}

void CKZipUnarchiver::beginNextUnzip()
{
    const std::optional<QString> archive = zepPop(pendingQueue_);
    if (!archive)
        return;
    if (!exportController_ && sheetFactory_)
        exportController_ = sheetFactory_();
    if (exportController_) {
        exportController_->setIcon(IconName);
        exportController_->setDelegate(this);
        exportController_->setTitle(tr("Unarchiving \"%1\"...").arg(QFileInfo(*archive).fileName()));
        exportController_->setProgress(0);
    }
    didCancel_ = false;
    if (exportController_ && !exportController_->isSheetShown())
        exportController_->beginSheetModalForWindow(sheetParentWindow_);

    currentArchive_ = *archive;
    if (const Error noPlace = makeTargetFolder()) {
        failArchive(noPlace);
        return;
    }
    unzipper_ = std::make_unique<ZEPUnzipper>(QUrl::fromLocalFile(*archive));
    unzipper_->setDelegate(this);
    unzipper_->setOutputURL(QUrl::fromLocalFile(targetFolder_));
    unzipper_->setLimits(archiveLimits());
    // The archive's directory is read and checked on the unzipper's thread: one of thousands
    // of entries would hold the main thread for a long pass. An archive that cannot be
    // opened ends in zipperDidError, which may begin the next archive: nothing follows this
    // call.
    unzipper_->setPreparesOnQueue(true);
    unzipper_->start();
}

Error CKZipUnarchiver::makeTargetFolder()
{
    targetFolder_.clear();
    const QString name = CKScratchFolders::newName(CKScratchFolders::Unpacking);
    QList<std::pair<TemporaryPlaces::Place, QString>> refused;
    for (const TemporaryPlaces::Place& place :
         TemporaryPlaces::places(places_.value_or(TemporaryPlaces::Environment::current()))) {
        QString why = TemporaryPlaces::problemWith(place, true);
        if (why.isEmpty()) {
            // Found by making it: the folder may be one that cannot be written after all.
            const QString folder = QDir(place.folder).filePath(name);
            if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
                targetFolder_ = folder;
                return {};
            }
            why = QString::fromLocal8Bit(std::strerror(errno));
        }
        refused.append({place, why});
    }
    return Error(ErrorDomain, kUnarchiveFailedError,
                 tr("Clipdeck found no folder to unpack the archive in.") + u' ' + TemporaryPlaces::whyNoPlace(refused)
                     + u' ' + tr("Set TMPDIR to a folder of your own, then open the archive again."));
}

void CKZipUnarchiver::exportControllerDidCancel(CKProgressSheet*)
{
    didCancel_ = true;
    // The cancel is told (zipperDidCancel) before cancel() returns; the delegate may let go
    // of this unarchiver then.
    if (unzipper_)
        unzipper_->cancel();
}

void CKZipUnarchiver::update()
{
    if (exportController_)
        exportController_->setProgress(unzipper_ ? unzipper_->progress() : 0.0f);
}

// ---- The unzipper's notices ----

void CKZipUnarchiver::zipperDidBegin(ZEPZipper* zipper)
{
    if (isCurrent(zipper))
        progressUpdateTimer_.start(kProgressUpdateInterval, true);
}

void CKZipUnarchiver::zipperDidFinish(ZEPZipper* zipper)
{
    if (!isCurrent(zipper))
        return;
    update();
    // The unpacked folder is looked at and moved on the worker: a rename waits as long as the
    // disk is busy, and the main thread delivers the presses.
    handOver_ = std::make_shared<HandOver>();
    onDisk([step = handOver_, target = targetFolder_, archive = currentArchive_] { handOverUnpackedFolder(*step, target, archive); },
           [this] { handedOver(); });
}

void CKZipUnarchiver::zipperDidCancel(ZEPZipper* zipper)
{
    if (!isCurrent(zipper))
        return;
    endUnzip();
    dismissSheet();
    if (delegate_)
        delegate_->zipUnarchiverDidCancel(this);
}

void CKZipUnarchiver::zipperDidError(ZEPZipper* zipper)
{
    if (!isCurrent(zipper))
        return;
    failArchive(zipper->error());
}

// ---- Steps ----

void CKZipUnarchiver::onDisk(std::function<void()> work, std::function<void()> then)
{
    diskQueue().addOperationWithBlock(
        [self = std::weak_ptr(self_), work = std::move(work), then = std::move(then)]() mutable {
            work();
            // The step goes on the main thread, with the paths it shares with the unarchiver's
            // (which outlives none of it now), whether the unarchiver is still there or not.
            mainthread::post([self, work = std::move(work), then = std::move(then)] {
                if (const auto alive = self.lock(); alive && *alive && then)
                    then();
            });
        });
}

void CKZipUnarchiver::handOverUnpackedFolder(HandOver& step, const QString& target, const QString& archive)
{
    const QFileInfoList items =
        QDir(target).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // One board folder, with its document: anything else holds no board, whatever its files.
    if (items.size() != 1 || items.first().isSymLink() || !CKClipdeck::isBoardFolder(items.first().filePath())) {
        step.failure = Error(ErrorDomain, kNoClipdeckInArchiveError, tr("The archive holds no clipdeck."));
        return;
    }
    // Beside the scratch folder: the same file system, and a place of the user's as it is.
    const QString place = QFileInfo(target).path();
    const QString destination = freshDestination(place, QFileInfo(archive).completeBaseName(), QStringLiteral("clipdeck"));
    // Noted, and marked with the note's token, before it takes a name that is not ours alone:
    // a run that ends before an import has taken it in leaves it to the next start, which
    // removes that very folder. (The import marks it anew as it takes it in.)
    const QString token = stringWithNewUUID();
    int failure = 0;
    const QString note =
        CKWorkNotes::write({{CKWorkNotes::KindKey, kNoteKind}, {kPathKey, destination}, {kTokenKey, token}}, &failure);
    if (note.isEmpty() || CKFileWriter::writeAtomically(markOf(items.first().filePath()), token.toUtf8()) != 0
        || !QDir().rename(items.first().filePath(), destination)) {
        CKWorkNotes::remove(note);
        step.failure = Error(ErrorDomain, kUnarchiveFailedError,
                             tr("The clipdeck could not be moved to %1.").arg(place));
        return;
    }
    // Emptied: it goes at once, not to be told at a start as an unpacking of its own.
    QDir().rmdir(target);
    step.destination = destination;
}

void CKZipUnarchiver::handedOver()
{
    const std::shared_ptr<HandOver> step = std::exchange(handOver_, nullptr);
    if (step->failure) {
        failArchive(step->failure);
        return;
    }
    endUnzip();
    if (didCancel_) {
        // Cancelled while the folder was being moved: the cancel holds, and nothing is handed over.
        onDisk([folder = step->destination] { removeUnpackedFolder(folder); }, {});
    } else if (delegate_) {
        delegate_->zipUnarchiverDidUnarchiveURL(this, QUrl::fromLocalFile(step->destination));
    }
    continueWithNextArchive();
}

void CKZipUnarchiver::failArchive(const Error& reason)
{
    const QString archive = currentArchive_;
    endUnzip();
    // The archive is named by its file's name, as the user chose it, where the reason of the
    // zip layer quotes its whole path.
    const QString named = QStringLiteral("\u201c%1\u201d").arg(QFileInfo(archive).fileName());
    QString why = reason.description();
    why.replace(u'\'' + archive + u'\'', named);
    Error error(ErrorDomain, reason.domain == ErrorDomain ? reason.code : kUnarchiveFailedError,
                tr("Could not unarchive %1").arg(named), why);
    if (delegate_)
        delegate_->zipUnarchiverDidFailToUnarchiveFile(this, archive, error);
    continueWithNextArchive();
}

void CKZipUnarchiver::endUnzip()
{
    progressUpdateTimer_.stop();
    // An archive that failed or was cancelled may have left thousands of files there.
    if (!targetFolder_.isEmpty())
        onDisk([folder = targetFolder_] { FileTree::remove(folder); }, {});
    // No place was found for it: it never began.
    if (!unzipper_)
        return;
    // The unzipper is inside its own notice now: it goes once that has returned.
    unzipper_->setDelegate(nullptr);
    mainthread::post([retired = std::shared_ptr<ZEPUnzipper>(std::move(unzipper_))] {});
}

void CKZipUnarchiver::continueWithNextArchive()
{
    if (didCancel_) {
        // Cancelled while the archive was finishing: the cancel still holds.
        dismissSheet();
        if (delegate_)
            delegate_->zipUnarchiverDidCancel(this);
    } else if (pendingQueue_.isEmpty()) {
        dismissSheet();
        if (delegate_)
            delegate_->zipUnarchiverDidFinish(this);
    } else {
        beginNextUnzip();
    }
}

void CKZipUnarchiver::dismissSheet()
{
    if (exportController_)
        exportController_->dismiss();
}
