/*
 * Brings board folders and archives into the list of boards and writes the shown board to an
 * archive. Paths are split by extension: folders go straight to the folder importer, archives
 * through the unarchiver first, whose unpacked folders then join the same importer. An export
 * works on a copy of the board in a thread of its own; its reports are posted to the main thread,
 * which alone touches the sheet. exportThreadDidEnd() joins that thread before it reads the
 * outcome. Whether work is running is read from the thread, the sheet and the two importers, so
 * these must be released before busyChanged() reports an end.
 */
#include "app/archives/CKArchiveController.h"

#include "app/archives/CKClipdeckImportPanel.h"
#include "app/archives/CKExportController.h"
#include "app/shell/CKSheetPresenter.h"

#include "clipdeck/CKClipdeck.h"
#include "platform/FileNameLimit.h"
#include "platform/MainThread.h"
#include "platform/ThreadName.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// Compares only what follows the last dot, in any case: "Set.v2.CKZIP" has the suffix "CKZIP" and
// matches "ckzip".
bool hasExtension(const QString& path, const QString& extension)
{
    return QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

// What the user is told of a board that could not be brought in: which one, and why.
Error importFailure(const QString& name, const Error& reason)
{
    // Domain and code are kept from the cause; its description stands in when it gives no failure
    // reason.
    return Error(reason.domain, reason.code,
                 CKArchiveController::tr("The clipdeck \"%1\" could not be imported.").arg(name),
                 reason.localizedFailureReason.isEmpty() ? reason.description() : reason.localizedFailureReason);
}

} // namespace

CKArchiveController::CKArchiveController(Clipdecks clipdecks, std::function<void(const Error&)> presentError,
                                         QObject* parent)
    : QObject(parent), clipdecks_(std::move(clipdecks)), presentError_(std::move(presentError))
{
}

// The export thread has to be joined by now: destroying a joinable std::thread ends the program.
CKArchiveController::~CKArchiveController() { shutDown(); }

void CKArchiveController::shutDown()
{
    // A second call finds no joinable thread and empty pointers, so shutting down early and again
    // from the destructor is harmless.
    cancelRunningExport();
    // Dropped directly instead of through releaseZipImporter(), so these two lines lead to no
    // message about boards left out.
    zipImporter_.reset();
    folderImporter_.reset();
}

// Importing ----------------------------------------------------------------------------------

void CKArchiveController::importClipdeck()
{
    // window_ becomes null by itself when the window is destroyed.
    if (isBusyWithArchives() || !window_)
        return;
    clipdecks_.stopEditingName();
    auto* panel = new CKClipdeckImportPanel(window_);
    // The panel's callback may run after this controller is gone, so it holds a guarded pointer.
    QPointer<CKArchiveController> self(this);
    // The presenter turns key triggers off while the panel is up and on again when it closes.
    CKSheetPresenter::shared().beginSheet(panel, window_, [self, panel](int result) {
        if (self && result == QDialog::Accepted)
            self->importFiles(panel->selectedFiles());
    });
}

bool CKArchiveController::isClipdeckOrArchive(const QString& path)
{
    return hasExtension(path, CKClipdeck::BundleExtension) || hasExtension(path, CKClipdeck::ArchiveExtension);
}

void CKArchiveController::importFiles(const QStringList& paths)
{
    // Collected over the whole loop, so that many refused paths give one message.
    QStringList pastLimit;
    for (const QString& path : paths) {
        const bool isFolder = hasExtension(path, CKClipdeck::BundleExtension);
        const bool isArchive = hasExtension(path, CKClipdeck::ArchiveExtension);
        if (!isFolder && !isArchive)
            continue;
        // Boards are inserted only once they have loaded, so with one place left several paths can
        // pass here. The limit is met again when an archive has unpacked and when a folder import
        // ends.
        if (!clipdecks_.hasRoom()) {
            pastLimit.append(QFileInfo(path).completeBaseName());
            continue;
        }
        if (isArchive)
            importClipdeckArchive(path);
        else
            importClipdeckFolder(path, true);
    }
    reportPastLimit(pastLimit);
}

void CKArchiveController::importClipdeckFolder(const QString& path, bool makeCopy)
{
    if (!folderImporter_) {
        folderImporter_ = std::make_unique<CKClipdeckFolderImporter>(
            [this](const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck, const Error& error) {
                folderImportDidEnd(folder, clipdeck, error);
            },
            [this] { importsMayHaveEnded(); });
    }
    // Compared before and after, so the signal marks only the step from idle to busy: a second
    // folder queued while the first still loads emits nothing.
    const bool wasBusy = isUnarchiving();
    folderImporter_->importFolder(path, makeCopy);
    if (!wasBusy && isUnarchiving())
        emit busyChanged(true);
}

void CKArchiveController::folderImportDidEnd(const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck,
                                             const Error& error)
{
    const QString name = QFileInfo(folder).completeBaseName();
    if (!clipdeck) {
        // Nothing was made: the folder is skipped, with its reason (none when the list is full).
        if (error)
            presentError_(importFailure(name, error));
        else
            archivesPastLimit_.append(name);
        return;
    }
    clipdecks_.insertAndShow(clipdeck);
}

void CKArchiveController::importsMayHaveEnded()
{
    // Both the unarchiver's release and the folder importer lead here, and the last to end gets
    // past this line. If an archive has unpacked while its folder is still being moved in, the
    // first call returns and the importer's own call reports.
    if (isUnarchiving())
        return;
    reportPastLimit(archivesPastLimit_);
    archivesPastLimit_.clear();
    // Not simply false: importFiles() does not check for a running export, so one may still be
    // going.
    emit busyChanged(isBusyWithArchives());
}

void CKArchiveController::reportPastLimit(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // The names are filled in last, so a "%1" inside a board's name is not taken for a
    // placeholder.
    presentError_(Error(CKClipdeck::ErrorDomain, 3, tr("Some clipdecks were not opened."),
                        tr("Clipdeck shows at most %1 clipdecks. Not opened: %2.")
                            .arg(clipdecks_.maximum)
                            .arg(names.join(QStringLiteral(", ")))));
}

void CKArchiveController::importClipdeckArchive(const QString& path)
{
    // The unarchiver's mere existence counts as unpacking in isUnarchiving(), so the earlier state
    // is read before it is made. Later archives join the same one until it finishes or is
    // cancelled.
    if (!zipImporter_) {
        const bool wasBusy = isUnarchiving();
        zipImporter_ = std::make_unique<CKZipUnarchiver>();
        zipImporter_->setDelegate(this);
        zipImporter_->setSheetFactory([] { return std::make_unique<CKExportController>(); });
        if (!wasBusy)
            emit busyChanged(true);
    }
    // Set for each archive, as the window may have changed since the unarchiver was made.
    zipImporter_->setSheetParentWindow(window_);
    zipImporter_->importFile(path);
}

void CKArchiveController::zipUnarchiverDidUnarchiveURL(CKZipUnarchiver* unarchiver, const QUrl& url)
{
    const QString folder = url.toLocalFile();
    // Nobody else takes a folder that comes from a retired unarchiver or is not a board, so it is
    // removed here.
    if (unarchiver != zipImporter_.get() || !hasExtension(folder, CKClipdeck::BundleExtension)) {
        CKZipUnarchiver::removeUnpackedFolder(folder);
        return;
    }
    if (!clipdecks_.hasRoom()) {
        // Not brought in: its unpacked folder goes, and it is named when the unpacking ends.
        CKZipUnarchiver::removeUnpackedFolder(folder);
        archivesPastLimit_.append(QFileInfo(folder).completeBaseName());
        return;
    }
    // Moved in off the main thread: the temporary folder may lie on another disk.
    importClipdeckFolder(folder, false);
}

void CKArchiveController::zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error& error)
{
    // The unarchiver is kept: only its finish or cancel releases it.
    presentError_(error);
}

void CKArchiveController::zipUnarchiverDidCancel(CKZipUnarchiver* unarchiver) { releaseZipImporter(unarchiver); }

void CKArchiveController::zipUnarchiverDidFinish(CKZipUnarchiver* unarchiver) { releaseZipImporter(unarchiver); }

void CKArchiveController::releaseZipImporter(CKZipUnarchiver* unarchiver)
{
    // A late call from a retired unarchiver must not release the one now in use.
    if (unarchiver != zipImporter_.get())
        return;
    // The unarchiver is still inside its own call: it goes once that has returned.
    mainthread::post([retired = std::shared_ptr<CKZipUnarchiver>(std::move(zipImporter_))] {});
    // The move above left zipImporter_ empty, so only the folder importer can still hold the end
    // back.
    importsMayHaveEnded();
}

// Exporting ----------------------------------------------------------------------------------

bool CKArchiveController::isExporting() const { return exportThread_.joinable() || exportController_ != nullptr; }

void CKArchiveController::exportCurrentClipdeck()
{
    const std::shared_ptr<CKClipdeck> shown = clipdecks_.shown();
    if (!shown || !window_ || isBusyWithArchives())
        return;
    // Done before the name is read below, so the proposed file name carries what the user just
    // typed.
    clipdecks_.stopEditingName();
    auto* panel = new QFileDialog(window_, tr("Export Clipdeck"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(tr("Clipdeck Archives (*.%1)").arg(CKClipdeck::ArchiveExtension));
    // Added to a name typed without an extension.
    panel->setDefaultSuffix(CKClipdeck::ArchiveExtension);
    // A slash in the name would propose a folder; a long name is cut to a file name that fits.
    panel->selectFile(FileNameLimit::fitted(QString(shown->name()).replace(QLatin1Char('/'), QLatin1Char('-')),
                                            QLatin1Char('.') + CKClipdeck::ArchiveExtension));
    QPointer<CKArchiveController> self(this);
    // Held weakly, so an open panel does not keep a removed board alive.
    std::weak_ptr<CKClipdeck> board = shown;
    // Key triggers are off while the panel is up and on again when it closes (the presenter).
    CKSheetPresenter::shared().beginSheet(panel, window_, [self, panel, board](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (!self || result != QDialog::Accepted || chosen.isEmpty())
            return;
        // The shown board may have changed while the panel was up: the one asked about goes.
        const std::shared_ptr<CKClipdeck> live = board.lock();
        // Something else may still hold a board that has left the list, so being alive is not
        // enough.
        if (!live || !self->clipdecks_.contains(live.get()))
            return;
        Error error;
        // The thread exports this copy, not the board on screen. If the copy fails, its error is
        // shown and no sheet opens.
        const std::shared_ptr<CKClipdeck> copy = CKClipdeck::copyForExport(*live, &error);
        if (!copy) {
            self->presentError_(error);
            return;
        }
        self->exportBoard(copy, live, chosen.first());
    });
}

void CKArchiveController::exportCurrentClipdeckToPath(const QString& path)
{
    const std::shared_ptr<CKClipdeck> live = clipdecks_.shown();
    // No window is asked for, since no panel opens; the sheet copes with a null one.
    if (!live || isBusyWithArchives())
        return;
    Error error;
    const std::shared_ptr<CKClipdeck> copy = CKClipdeck::copyForExport(*live, &error);
    if (!copy) {
        presentError_(error);
        return;
    }
    exportBoard(copy, live, path);
}

void CKArchiveController::exportBoard(const std::shared_ptr<CKClipdeck>& copy,
                                      const std::shared_ptr<CKClipdeck>& live, const QString& path)
{
    // Callers have checked that nothing is running: assigning to exportThread_ while it is
    // joinable would end the program.
    exportingClipdeck_ = copy;
    exportedLiveClipdeck_ = live;
    exportController_ = std::make_unique<CKExportController>();
    exportController_->setDelegate(this);
    exportController_->setIcon(ArchiveIconName);
    exportController_->setTitle(tr("Preparing %1 for export...").arg(copy->name()));
    exportController_->beginSheetModalForWindow(window_);
    // isExporting() is already true here, because the sheet exists, though the thread has not
    // started.
    emit busyChanged(true);

    // Set before the thread starts, since the export reports through it from there.
    copy->setExportDelegate(this);
    exportGuard_ = this;
    // The thread writes these three results without a lock. The two plain ones are read only after
    // the join; the flag is atomic because cancelRunningExport() reads it while the thread runs.
    exportThreadEnded_ = false;
    exportSucceeded_ = false;
    exportError_ = Error();
    exportThread_ = std::thread([this, copy, path, guard = QPointer<CKArchiveController>(this)] {
        ThreadName::setCurrent("board export");
        Error error;
        const bool exported = copy->exportToPath(path, &error);
        exportSucceeded_ = exported;
        exportError_ = error;
        // Set after the results and before the post: whoever still reads false knows that the
        // posted call is yet to come.
        exportThreadEnded_ = true;
        mainthread::post([guard] {
            if (guard)
                guard->exportThreadDidEnd();
        });
    });
}

void CKArchiveController::exportThreadDidEnd()
{
    // Reached from the thread's post and from cancelRunningExport(); the first call does the work
    // and the other returns here.
    if (!exportThread_.joinable())
        return;
    exportThread_.join();
    if (exportEndLoop_)
        exportEndLoop_->quit();
    // Joined: the copy and the sheet may go now.
    const std::shared_ptr<CKClipdeck> copy = std::move(exportingClipdeck_);
    // The member was emptied by the move, so reports still queued find no board and leave the
    // sheet alone. The local pointer keeps the copy for the steps below.
    copy->setExportDelegate(nullptr);
    if (exportController_) {
        // Does nothing if the export's own report has already dismissed the sheet.
        exportController_->dismiss();
        exportController_.reset();
    }
    // A failure that carries no error ends without a message.
    if (exportSucceeded_) {
        if (const std::shared_ptr<CKClipdeck> live = exportedLiveClipdeck_.lock(); live && !live->isDeleted())
            live->adoptExportResults(*copy);
        // The archive holds the rest: the sounds it lacks are named.
        if (const Error leftOut = copy->exportLeftOutError())
            presentError_(leftOut);
    } else if (exportError_) {
        // Told once, whether the export's report or its answer carried it.
        presentError_(exportError_);
    }
    exportedLiveClipdeck_.reset();
    exportError_ = Error();
    emit busyChanged(isBusyWithArchives());
}

void CKArchiveController::cancelRunningExport()
{
    if (!exportThread_.joinable())
        return;
    // Only asks for the end; the thread is still running afterwards.
    if (exportingClipdeck_)
        exportingClipdeck_->cancelExport();
    // The export renders on this thread and hands its end here: events run until it has.
    if (!exportThreadEnded_.load()) {
        QEventLoop loop;
        exportEndLoop_ = &loop;
        // If the flag turns true after this check, the posted exportThreadDidEnd() is still
        // waiting in the queue: it runs inside the loop and quits it, so the wait cannot hang on a
        // missed end.
        if (!exportThreadEnded_.load())
            loop.exec();
        exportEndLoop_ = nullptr;
    }
    // Needed when the loop was skipped; after the loop it finds the thread already joined.
    exportThreadDidEnd();
}

void CKArchiveController::exportControllerDidCancel(CKProgressSheet* controller)
{
    // The sheet stays up until the export reports its end.
    if (controller == exportController_.get() && exportingClipdeck_)
        exportingClipdeck_->cancelExport();
}

void CKArchiveController::onMainThread(std::function<void(CKArchiveController&)> fn)
{
    // The guard is tested on the main thread when the call runs, not when it is posted.
    mainthread::post([guard = exportGuard_, fn = std::move(fn)] {
        if (guard)
            fn(*guard);
    });
}

// The export's reports (its thread) ------------------------------------------------------------

void CKArchiveController::clipdeckStartedExportingSounds(CKClipdeck*)
{
    onMainThread([](CKArchiveController& self) {
        if (self.exportController_ && self.exportingClipdeck_)
            self.exportController_->setInfo(
                {{CKExportController::TitleKey, tr("Exporting %1...").arg(self.exportingClipdeck_->name())}});
    });
}

void CKArchiveController::clipdeckStartedExportingFile(CKClipdeck* clipdeck, const QString& name, std::size_t index)
{
    // Read now, on the export's thread: by the time the posted call runs, the export may have
    // moved on.
    const float progress = clipdeck->exportProgress();
    onMainThread([name, index, progress](CKArchiveController& self) {
        if (!self.exportController_ || !self.exportingClipdeck_)
            return;
        // The index counts from 0, so index 0 of 12 sounds named "Kick" reads "(1/12) Kick". The
        // name goes in last, so a "%1" in it stays as text.
        self.exportController_->setInfo(
            {{CKExportController::ProgressKey, double(progress)},
             {CKExportController::MessageKey,
              QStringLiteral("(%1/%2) %3").arg(index + 1).arg(self.exportingClipdeck_->numberOfSounds()).arg(name)}});
    });
}

void CKArchiveController::clipdeckExportProgressUpdated(CKClipdeck*, float progress)
{
    // Only the progress key is sent, so title and message stay as they are.
    onMainThread([progress](CKArchiveController& self) {
        if (self.exportController_)
            self.exportController_->setInfo({{CKExportController::ProgressKey, double(progress)}});
    });
}

void CKArchiveController::clipdeckFinishedExporting(CKClipdeck*)
{
    onMainThread([](CKArchiveController& self) {
        // Hides the sheet but keeps the object, so isExporting() stays true until the thread is
        // joined.
        if (self.exportController_)
            self.exportController_->dismiss();
    });
}

void CKArchiveController::clipdeckExportDidCancel(CKClipdeck* clipdeck) { clipdeckFinishedExporting(clipdeck); }

void CKArchiveController::clipdeckDidFailToExport(CKClipdeck* clipdeck, const Error&)
{
    // The error is the export's answer too: it is shown once the thread has ended.
    clipdeckFinishedExporting(clipdeck);
}
