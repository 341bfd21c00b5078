// Boards brought in from folders and archives, the shown board's export to an archive, and
// the menu's Import Sounds.
#include "app/AppController.h"

#include "app/CKClipdeckImportPanel.h"
#include "app/CKClipdeckView.h"
#include "app/CKClipdeckWindow.h"
#include "app/CKExportController.h"
#include "app/CKSheetPresenter.h"
#include "app/CKTabBarView.h"

#include "clipdeck/CKClipdeck.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The extension is passed without its dot, because suffix() returns only what follows the last
// dot: "Show.v2.CKZIP" gives "CKZIP", which matches "ckzip" since case is ignored.
bool hasExtension(const QString& path, const QString& extension)
{
    return QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

// What the user is told of a board that could not be brought in: which one, and why.
Error importFailure(const QString& name, const Error& reason)
{
    // Domain and code are kept from the reason, so the new error can still be told apart by them.
    // Only the texts change: the message names the board, and the explanation falls back to the
    // reason's whole description when it has no failure reason of its own.
    return Error(reason.domain, reason.code,
                 AppController::tr("The clipdeck \"%1\" could not be imported.").arg(name),
                 reason.localizedFailureReason.isEmpty() ? reason.description() : reason.localizedFailureReason);
}

} // namespace

// Importing ----------------------------------------------------------------------------------

void AppController::importClipdeck()
{
    if (isBusyWithArchives() || !mainWindow_)
        return;
    stopEditingName();
    auto* panel = new CKClipdeckImportPanel(mainWindow_);
    // The sheet's answer comes later, through the event loop, when this controller may be gone;
    // the guarded pointer turns to null then and the answer is dropped.
    QPointer<AppController> self(this);
    // The presenter turns key triggers off while the panel is up and on again when it closes.
    CKSheetPresenter::shared().beginSheet(panel, mainWindow_, [self, panel](int result) {
        if (self && result == QDialog::Accepted)
            self->importFiles(panel->selectedFiles());
    });
}

void AppController::importFiles(const QStringList& paths)
{
    // Paths refused before any work starts are gathered here and named as soon as the loop ends.
    // Those refused later, after unpacking or copying, go to archivesPastLimit_ and are named by
    // importsMayHaveEnded().
    QStringList pastLimit;
    for (const QString& path : paths) {
        const bool isFolder = hasExtension(path, CKClipdeck::BundleExtension);
        const bool isArchive = hasExtension(path, CKClipdeck::ArchiveExtension);
        if (!isFolder && !isArchive)
            continue;
        // This is only a first check. The imports queued below end later, so a path let through
        // here can still meet a full list; zipUnarchiverDidUnarchiveURL() and folderImportDidEnd()
        // deal with that.
        if (!boardList_->canAddClipdeck()) {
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

void AppController::importClipdeckFolder(const QString& path, bool makeCopy)
{
    if (!folderImporter_) {
        // The first callback gets the outcome of a folder; the second lets importsMayHaveEnded()
        // look whether anything still runs.
        folderImporter_ = std::make_unique<CKClipdeckFolderImporter>(
            [this](const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck, const Error& error) {
                folderImportDidEnd(folder, clipdeck, error);
            },
            [this] { importsMayHaveEnded(); });
    }
    // The state is read before importFolder() can change it, so importsDidBegin() runs only on the
    // step from idle to busy. A folder that comes out of an archive while zipImporter_ is still
    // set finds wasBusy true and announces nothing again.
    const bool wasBusy = isUnarchiving();
    folderImporter_->importFolder(path, makeCopy);
    if (!wasBusy && isUnarchiving())
        importsDidBegin();
}

// There are three outcomes: a board, which is added and shown; no board but an error, which is
// shown with the folder's name; neither, which means the limit was met, so the name waits in
// archivesPastLimit_.
void AppController::folderImportDidEnd(const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck,
                                       const Error& error)
{
    const QString name = QFileInfo(folder).completeBaseName();
    if (!clipdeck) {
        // Nothing was made: the folder is skipped, with its reason (none when 64 boards exist).
        if (error)
            presentError(importFailure(name, error));
        else
            archivesPastLimit_.append(name);
        return;
    }
    insertClipdeck(clipdeck);
    // Each board brought in is selected as it arrives, so after several imports the one that
    // arrived last stays shown.
    selectClipdeckAtIndex(numberOfClipdecks() - 1);
}

void AppController::importsDidBegin()
{
    validateMenuItems();
    if (mainWindow_)
        mainWindow_->tabBar()->updateLayerFrames();
}

// Reached from the end of the unpacking and from the folder importer, in either order; the one
// that finds nothing else running does the work. For example, when an archive is finished while
// its folder is still being moved in, the first call returns at once and the folder importer's
// later call names the leftovers and enables the menus.
void AppController::importsMayHaveEnded()
{
    if (isUnarchiving())
        return;
    reportPastLimit(archivesPastLimit_);
    archivesPastLimit_.clear();
    validateMenuItems();
    if (mainWindow_)
        mainWindow_->tabBar()->updateLayerFrames();
}

void AppController::reportPastLimit(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // The names are filled in last: arg() replaces the lowest place marker left, so a board name
    // that itself contains "%1" is not taken for one.
    presentError(Error(CKClipdeck::ErrorDomain, 3, tr("Some clipdecks were not opened."),
                       tr("Clipdeck shows at most %1 clipdecks. Not opened: %2.")
                           .arg(kMaximumClipdecks)
                           .arg(names.join(QStringLiteral(", ")))));
}

void AppController::importClipdeckArchive(const QString& path)
{
    if (!zipImporter_) {
        // Must be read before zipImporter_ is set, since isUnarchiving() is true as soon as that
        // pointer is not null.
        const bool wasBusy = isUnarchiving();
        zipImporter_ = std::make_unique<CKZipUnarchiver>();
        zipImporter_->setDelegate(this);
        zipImporter_->setSheetFactory([] { return std::make_unique<CKExportController>(); });
        if (!wasBusy)
            importsDidBegin();
    }
    zipImporter_->setSheetParentWindow(mainWindow_);
    zipImporter_->importFile(path);
}

void AppController::zipUnarchiverDidUnarchiveURL(CKZipUnarchiver* unarchiver, const QUrl& url)
{
    const QString folder = url.toLocalFile();
    if (unarchiver != zipImporter_.get() || !hasExtension(folder, CKClipdeck::BundleExtension)) {
        QDir(folder).removeRecursively();
        return;
    }
    // Asked again although importFiles() has checked: the list may have filled up while the
    // archive was being unpacked.
    if (!boardList_->canAddClipdeck()) {
        // Not brought in: its unpacked folder goes, and it is named when the unpacking ends.
        QDir(folder).removeRecursively();
        archivesPastLimit_.append(QFileInfo(folder).completeBaseName());
        return;
    }
    // Moved in off the main thread: the temporary folder may lie on another disk.
    importClipdeckFolder(folder, false);
}

// Only reports. The unarchiver stays in place, and the import counts as running, until it says
// that it finished or was cancelled.
void AppController::zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error& error)
{
    presentError(error);
}

void AppController::zipUnarchiverDidCancel(CKZipUnarchiver* unarchiver) { releaseZipImporter(unarchiver); }

void AppController::zipUnarchiverDidFinish(CKZipUnarchiver* unarchiver) { releaseZipImporter(unarchiver); }

void AppController::releaseZipImporter(CKZipUnarchiver* unarchiver)
{
    // A call from an unarchiver that was already retired must not release the one that took its
    // place.
    if (unarchiver != zipImporter_.get())
        return;
    // The unarchiver is still inside its own call: it goes once that has returned.
    mainthread::post([retired = std::shared_ptr<CKZipUnarchiver>(std::move(zipImporter_))] {});
    // zipImporter_ was emptied by the move above, so the unpacking already counts as ended here,
    // and an archive opened from now on gets a new unarchiver.
    importsMayHaveEnded();
}

// Import Sounds ------------------------------------------------------------------------------

void AppController::importSounds()
{
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    if (!shown || !mainWindow_ || isBusyWithArchives())
        return;
    CKClipdeckView* view = mainWindow_->clipdeckView();
    const std::size_t cell = shown->nextAvailableCellFromIndex(0);
    // A null layer stands for both a full board and a cell without a layer in the view; either way
    // the user hears the beep.
    CKClipdeckButtonLayer* layer = cell == CKSoundParent::kNotFound ? nullptr : view->buttonLayerAtIndex(cell);
    if (!layer) {
        beep(); // every cell is taken
        return;
    }
    // Takes the same way as a double click on that cell, so both open the sound panel alike.
    view->buttonLayerDidReceiveDoubleClick(layer);
}

// Exporting ----------------------------------------------------------------------------------

bool AppController::isExporting() const { return exportThread_.joinable() || exportController_ != nullptr; }

void AppController::exportCurrentClipdeck()
{
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    if (!shown || !mainWindow_ || isBusyWithArchives())
        return;
    stopEditingName();
    auto* panel = new QFileDialog(mainWindow_, tr("Export Clipdeck"));
    panel->setObjectName(QStringLiteral("exportPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(tr("Clipdeck Archives (*.%1)").arg(CKClipdeck::ArchiveExtension));
    // A name typed without an extension gets this one: "Show" is saved as "Show.ckzip".
    panel->setDefaultSuffix(CKClipdeck::ArchiveExtension);
    // A slash in the name would propose a folder.
    panel->selectFile(QString(shown->name()).replace(QLatin1Char('/'), QLatin1Char('-')) + QLatin1Char('.')
                      + CKClipdeck::ArchiveExtension);
    QPointer<AppController> self(this);
    // Held weakly, so that an open panel does not keep alive a board that was deleted meanwhile.
    std::weak_ptr<CKClipdeck> board = shown;
    // Key triggers are off while the panel is up and on again when it closes (the presenter).
    CKSheetPresenter::shared().beginSheet(panel, mainWindow_, [self, panel, board](int result) {
        const QStringList chosen = panel->selectedFiles();
        if (!self || result != QDialog::Accepted || chosen.isEmpty())
            return;
        // The shown board may have changed while the panel was up: the one asked about goes.
        const std::shared_ptr<CKClipdeck> live = board.lock();
        // Both tests are needed: a board taken off the list can still be held alive elsewhere, and
        // then lock() succeeds although the board is no longer there to export.
        if (!live || self->indexOfClipdeck(live.get()) == CKSoundParent::kNotFound)
            return;
        Error error;
        // Made only after the panel was accepted, so changes made to the board until then are in
        // the archive. The export thread works on this copy, not on the live board.
        const std::shared_ptr<CKClipdeck> copy = CKClipdeck::copyForExport(*live, &error);
        if (!copy) {
            self->presentError(error);
            return;
        }
        self->exportBoard(copy, live, chosen.first());
    });
}

void AppController::exportCurrentClipdeckToPath(const QString& path)
{
    const std::shared_ptr<CKClipdeck> live = shownClipdeck();
    if (!live || isBusyWithArchives())
        return;
    Error error;
    const std::shared_ptr<CKClipdeck> copy = CKClipdeck::copyForExport(*live, &error);
    if (!copy) {
        presentError(error);
        return;
    }
    exportBoard(copy, live, path);
}

// Callers must have checked isBusyWithArchives() first: assigning to exportThread_ while it is
// still joinable would terminate the program.
void AppController::exportBoard(const std::shared_ptr<CKClipdeck>& copy, const std::shared_ptr<CKClipdeck>& live,
                                const QString& path)
{
    // The copy is held until the thread is joined. The live board is held weakly, so deleting it
    // during the export merely leaves the results without a taker.
    exportingClipdeck_ = copy;
    exportedLiveClipdeck_ = live;
    // From here isExporting() is true, before the thread exists, so the menu and tab updates below
    // already see a running export.
    exportController_ = std::make_unique<CKExportController>();
    exportController_->setDelegate(this);
    exportController_->setIcon(ArchiveIconName);
    exportController_->setTitle(tr("Preparing %1 for export...").arg(copy->name()));
    exportController_->beginSheetModalForWindow(mainWindow_);
    validateMenuItems();
    if (mainWindow_)
        mainWindow_->tabBar()->updateLayerFrames();

    copy->setExportDelegate(this);
    exportGuard_ = this;
    exportThreadEnded_ = false;
    exportSucceeded_ = false;
    exportError_ = Error();
    // The thread writes its results through the plain this, so the controller has to outlive it;
    // cancelRunningExport() is the way to wait. The guard only protects the hop posted at the end,
    // and is made here on the main thread.
    exportThread_ = std::thread([this, copy, path, guard = QPointer<AppController>(this)] {
        Error error;
        const bool exported = copy->exportToPath(path, &error);
        exportSucceeded_ = exported;
        exportError_ = error;
        // Set after the results and before the post: whoever sees true knows that the export's
        // work is over and that a join will not wait for rendering.
        exportThreadEnded_ = true;
        mainthread::post([guard] {
            if (guard)
                guard->exportThreadDidEnd();
        });
    });
}

// Reached by the thread's posted hop and by cancelRunningExport(). After the first join the thread
// is no longer joinable, which ends the second call here.
void AppController::exportThreadDidEnd()
{
    if (!exportThread_.joinable())
        return;
    // The join also makes the plain members written by the thread, exportSucceeded_ and
    // exportError_, readable here without a lock.
    exportThread_.join();
    if (exportEndLoop_)
        exportEndLoop_->quit();
    // Joined: the copy and the sheet may go now.
    const std::shared_ptr<CKClipdeck> copy = std::move(exportingClipdeck_);
    copy->setExportDelegate(nullptr);
    if (exportController_) {
        exportController_->dismiss();
        exportController_.reset();
    }
    // An export that neither succeeded nor left an error ends without a message.
    if (exportSucceeded_) {
        // A deleted board may still be alive through another holder, so isDeleted() is asked as
        // well as lock().
        if (const std::shared_ptr<CKClipdeck> live = exportedLiveClipdeck_.lock(); live && !live->isDeleted())
            live->adoptExportResults(*copy);
    } else if (exportError_) {
        // Told once, whether the export's report or its answer carried it.
        presentError(exportError_);
    }
    exportedLiveClipdeck_.reset();
    exportError_ = Error();
    validateMenuItems();
    if (mainWindow_)
        mainWindow_->tabBar()->updateLayerFrames();
}

void AppController::cancelRunningExport()
{
    if (!exportThread_.joinable())
        return;
    if (exportingClipdeck_)
        exportingClipdeck_->cancelExport();
    // The export renders on this thread and hands its end here: events run until it has.
    if (!exportThreadEnded_.load()) {
        QEventLoop loop;
        exportEndLoop_ = &loop;
        // Checked again now that exportEndLoop_ is set. If the thread ends after this check, its
        // hop can run only inside exec(), since it needs this thread's events, so the quit()
        // cannot come too early and be lost.
        if (!exportThreadEnded_.load())
            loop.exec();
        exportEndLoop_ = nullptr;
    }
    // When the loop ran, the hop has usually done the work and this returns at once. When the loop
    // was skipped, this call does the join and the clearing up.
    exportThreadDidEnd();
}

// Only asks the copy to stop. The sheet, the copy and the thread are cleared up later by
// exportThreadDidEnd().
void AppController::exportControllerDidCancel(CKProgressSheet* controller)
{
    if (controller == exportController_.get() && exportingClipdeck_)
        exportingClipdeck_->cancelExport();
}

void AppController::onMainThread(std::function<void(AppController&)> fn)
{
    // The guard is tested on the main thread, when the hop runs, not when it is posted: a
    // controller destroyed in between makes the hop do nothing.
    mainthread::post([guard = exportGuard_, fn = std::move(fn)] {
        if (guard)
            fn(*guard);
    });
}

// The export's reports (its thread) ------------------------------------------------------------

void AppController::clipdeckStartedExportingSounds(CKClipdeck*)
{
    onMainThread([](AppController& self) {
        // A hop can run after the export's objects have been released, so each report tests what
        // it uses.
        if (self.exportController_ && self.exportingClipdeck_)
            self.exportController_->setInfo(
                {{CKExportController::TitleKey, tr("Exporting %1...").arg(self.exportingClipdeck_->name())}});
    });
}

void AppController::clipdeckStartedExportingFile(CKClipdeck* clipdeck, const QString& name, std::size_t index)
{
    // Read here, on the export's thread, and carried over by value like the name and index, so the
    // hop does not need the clipdeck pointer.
    const float progress = clipdeck->exportProgress();
    onMainThread([name, index, progress](AppController& self) {
        if (!self.exportController_ || !self.exportingClipdeck_)
            return;
        // The index counts from 0 and is shown from 1: index 0 of 12 sounds, named "Rain", reads
        // "(1/12) Rain". The name goes in last, so percent signs in it are not taken for place
        // markers.
        self.exportController_->setInfo(
            {{CKExportController::ProgressKey, double(progress)},
             {CKExportController::MessageKey,
              QStringLiteral("(%1/%2) %3").arg(index + 1).arg(self.exportingClipdeck_->numberOfSounds()).arg(name)}});
    });
}

void AppController::clipdeckExportProgressUpdated(CKClipdeck*, float progress)
{
    onMainThread([progress](AppController& self) {
        if (self.exportController_)
            self.exportController_->setInfo({{CKExportController::ProgressKey, double(progress)}});
    });
}

// Only takes the sheet down. exportController_ stays set until the thread has been joined, so the
// board commands remain disabled until then.
void AppController::clipdeckFinishedExporting(CKClipdeck*)
{
    onMainThread([](AppController& self) {
        if (self.exportController_)
            self.exportController_->dismiss();
    });
}

void AppController::clipdeckExportDidCancel(CKClipdeck* clipdeck) { clipdeckFinishedExporting(clipdeck); }

void AppController::clipdeckDidFailToExport(CKClipdeck* clipdeck, const Error&)
{
    // The error is the export's answer too: it is shown once the thread has ended.
    clipdeckFinishedExporting(clipdeck);
}
