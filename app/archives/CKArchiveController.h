#pragma once
// Boards in and out of the program: ".clipdeck" folders and ".ckzip" archives brought in
// as new boards at the end of the list, and the shown board exported to an archive behind
// a progress sheet. Every panel and sheet sits on the main window.
//
// While an export or an unpacking runs, the list of boards is neither added to by the user
// nor reordered or deleted from (the export reads the shown board's folder by its number):
// busyChanged() tells the menus and tabs when to look again.
//
// Threads: main thread. The export runs on a thread of its own, whose reports hop back to
// the main thread while this controller lives; destroying it cancels and joins the export.

#include "clipdeck/CKClipdeckExportDelegate.h"
#include "clipdeck/CKClipdeckFolderImporter.h"
#include "clipdeck/CKProgressSheet.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "platform/Error.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CKClipdeck;
class CKExportController;
class QEventLoop;

class CKArchiveController : public QObject,
                            public CKClipdeckExportDelegate,
                            public CKExportControllerDelegate,
                            public CKZipUnarchiverDelegate {
    Q_OBJECT
public:
    static inline const QString ArchiveIconName = QStringLiteral("clipdeckarchive");

    // What the controller needs of the list of boards.
    struct Clipdecks {
        std::function<std::shared_ptr<CKClipdeck>()> shown;
        std::function<bool(const CKClipdeck*)> contains;
        // Another board may come in (the list is loaded and below its limit).
        std::function<bool()> hasRoom;
        // The limit, as the message about boards left out names it.
        qsizetype maximum = 0;
        // Appends a board brought in and shows it.
        std::function<void(const std::shared_ptr<CKClipdeck>&)> insertAndShow;
        // Ends a rename in progress, keeping the typed name (before a panel opens).
        std::function<void()> stopEditingName;
    };

    CKArchiveController(Clipdecks clipdecks, std::function<void(const Error&)> presentError,
                        QObject* parent = nullptr);
    ~CKArchiveController() override;

    // The window the panels and sheets sit on.
    void setWindow(QWidget* window) { window_ = window; }

    // The menu's Import: a panel picking ".clipdeck" folders and ".ckzip" archives, several
    // at once; the chosen paths go to importFiles().
    void importClipdeck();
    // A ".clipdeck" folder as a copy (one that fails shows its error and is skipped), a
    // ".ckzip" archive unpacked behind a progress sheet, then moved in; other paths are
    // skipped. The paths past the limit are named in one message. The last board brought in
    // shows.
    void importFiles(const QStringList& paths);
    // A ".clipdeck" folder or a ".ckzip" archive, by its name: what importFiles() takes.
    static bool isClipdeckOrArchive(const QString& path);
    // Queues an archive for unpacking (the unarchiver is made on first use).
    void importClipdeckArchive(const QString& path);
    // Queues a board folder to be copied (makeCopy) or moved in as a new board, off the main
    // thread; it is inserted and shown when it has loaded.
    void importClipdeckFolder(const QString& path, bool makeCopy);
    // The menu's Export: a save panel proposing "<name>.ckzip"; on OK the shown board's
    // pending save is written, a copy is loaded from its folder and exported.
    void exportCurrentClipdeck();
    // The export of the shown board to path, without the panel.
    void exportCurrentClipdeckToPath(const QString& path);
    // A running export is cancelled and waited for (the main thread's events keep running
    // meanwhile: the export renders there).
    void cancelRunningExport();
    // Before the window goes: the export is cancelled and joined, the unpacking and the
    // folder imports are dropped.
    void shutDown();

    bool isExporting() const;
    // An archive is being unpacked or a board folder brought in.
    bool isUnarchiving() const { return zipImporter_ != nullptr || (folderImporter_ && folderImporter_->isBusy()); }
    // An export, an unpacking or a folder import runs: the list of boards holds still.
    bool isBusyWithArchives() const { return isExporting() || isUnarchiving(); }
    CKExportController* exportController() const { return exportController_.get(); }
    CKZipUnarchiver* zipImporter() const { return zipImporter_.get(); }
    // The board being exported (a copy), or null.
    std::shared_ptr<CKClipdeck> exportingClipdeck() const { return exportingClipdeck_; }

    // CKClipdeckExportDelegate (the export's thread: each hops to the main thread).
    void clipdeckStartedExportingSounds(CKClipdeck* clipdeck) override;
    void clipdeckStartedExportingFile(CKClipdeck* clipdeck, const QString& name, std::size_t index) override;
    void clipdeckExportProgressUpdated(CKClipdeck* clipdeck, float progress) override;
    void clipdeckFinishedExporting(CKClipdeck* clipdeck) override;
    void clipdeckExportDidCancel(CKClipdeck* clipdeck) override;
    void clipdeckDidFailToExport(CKClipdeck* clipdeck, const Error& error) override;
    // CKExportControllerDelegate: the export sheet's Cancel.
    void exportControllerDidCancel(CKProgressSheet* controller) override;
    // CKZipUnarchiverDelegate
    void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver* unarchiver, const QUrl& url) override;
    void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver* unarchiver, const QString& archivePath,
                                             const Error& error) override;
    void zipUnarchiverDidCancel(CKZipUnarchiver* unarchiver) override;
    void zipUnarchiverDidFinish(CKZipUnarchiver* unarchiver) override;

signals:
    // An export or an import began, or one ended (busy: isBusyWithArchives() now).
    void busyChanged(bool busy);

private:
    // The export of copy (loaded from live's folder) to path: the sheet, then the thread.
    void exportBoard(const std::shared_ptr<CKClipdeck>& copy, const std::shared_ptr<CKClipdeck>& live,
                     const QString& path);
    // Runs fn on the main thread, while this controller lives (the export thread's hop).
    void onMainThread(std::function<void(CKArchiveController&)> fn);
    // Main thread, once the export thread has ended: joins it, then shows what came of it.
    void exportThreadDidEnd();
    void releaseZipImporter(CKZipUnarchiver* unarchiver);
    void folderImportDidEnd(const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck, const Error& error);
    // The boards left out for the limit are named once both the unpacking and the folder
    // imports have ended.
    void importsMayHaveEnded();
    // The message naming boards not brought in because the list is full.
    void reportPastLimit(const QStringList& names);

    Clipdecks clipdecks_;
    std::function<void(const Error&)> presentError_;
    QPointer<QWidget> window_;
    std::unique_ptr<CKExportController> exportController_;
    std::shared_ptr<CKClipdeck> exportingClipdeck_;
    std::weak_ptr<CKClipdeck> exportedLiveClipdeck_;
    std::thread exportThread_;
    // Written by the export thread before it ends; read after the join.
    std::atomic<bool> exportThreadEnded_{false};
    bool exportSucceeded_ = false;
    Error exportError_;
    // For the export thread's hops: made on the main thread before the thread starts.
    QPointer<CKArchiveController> exportGuard_;
    QEventLoop* exportEndLoop_ = nullptr;
    std::unique_ptr<CKZipUnarchiver> zipImporter_;
    // Board folders and unpacked archives, copied in off the main thread (made on first use).
    std::unique_ptr<CKClipdeckFolderImporter> folderImporter_;
    // Folders and archives not brought in because the list was full (named when the
    // unpacking and the folder imports have ended).
    QStringList archivesPastLimit_;
};
