#pragma once
// Unpacks the board archives (".ckzip") the user opens, one after another, each into a
// temporary folder with a ZEPUnzipper, while a progress sheet shows how far it is, and hands
// each unpacked board folder to its delegate (the application controller), which imports
// it as a new board.
//
// Each archive is unpacked in a scratch folder made at the first of the program's temporary
// places that takes it (platform/TemporaryPlaces.h: the temporary folder, else the places the
// program's socket goes next, in the same order), and must hold exactly one folder at its top:
// that folder is moved beside its scratch folder under the archive's name with the extension
// "clipdeck" (Party.ckzip holding Show.clipdeck gives Party.clipdeck; "Party 2.clipdeck" and
// so on when that name is taken) and handed over with zipUnarchiverDidUnarchiveURL.
//
// An archive that cannot be unpacked (unreadable, truncated, holding a name that would
// leave its folder, past the limits below, holding no single folder, no place for it) is told with zipUnarchiverDidFailToUnarchiveFile
// and an error for the user; its temporary folder is removed, and the next archive is
// begun. After the last archive the sheet goes and the delegate hears zipUnarchiverDidFinish.
// The sheet's Cancel stops the current archive (its temporary folder is removed), dismisses
// the sheet and tells zipUnarchiverDidCancel; the archives still waiting stay queued, and the
// next importFile() begins the oldest of them. The progress on the sheet is refreshed every
// 0.2 s while an archive is unpacked (a Timer, so tests drive it with a ManualTimeSource).
//
// The delegate may destroy the unarchiver when it hears zipUnarchiverDidFinish or
// zipUnarchiverDidCancel (the last thing the unarchiver does), not from the other messages.
//
// Threads: main thread; the unzipping runs on the unzipper's own thread, and the disk work of
// the hand-over (the unpacked folder looked at and moved, temporary folders removed) on a
// worker shared by the unarchivers that outlives them, so that a busy disk never holds the
// main thread, not even as an unarchiver goes.

#include "clipdeck/CKLeftovers.h"
#include "clipdeck/CKProgressSheet.h"
#include "platform/Error.h"
#include "platform/TemporaryPlaces.h"
#include "platform/TimeSource.h"
#include "zip/ZEPZipperDelegate.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CKZipUnarchiver;
class ZEPUnzipper;

class CKZipUnarchiverDelegate {
public:
    virtual ~CKZipUnarchiverDelegate() = default;
    // url: the unpacked board folder, in a temporary place.
    virtual void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver* unarchiver, const QUrl& url) = 0;
    virtual void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver* unarchiver, const QString& archivePath,
                                                     const Error& error) = 0;
    virtual void zipUnarchiverDidCancel(CKZipUnarchiver* unarchiver) = 0;
    virtual void zipUnarchiverDidFinish(CKZipUnarchiver* unarchiver) = 0;
};

class CKZipUnarchiver : public ZEPZipperDelegate, public CKExportControllerDelegate {
public:
    static inline const QString ErrorDomain = QStringLiteral("CKZipUnarchiver");
    // Error codes: the archive could not be unpacked; it holds no single board folder with its
    // document.
    static constexpr qint64 kUnarchiveFailedError = 1;
    static constexpr qint64 kNoClipdeckInArchiveError = 2;
    // The image the sheet shows.
    static inline const QString IconName = QStringLiteral("clipdeckarchive");
    static constexpr double kProgressUpdateInterval = 0.2;
    // The unzipper's limits (ZEPUnzipper.h): no entry inflates more than this per byte
    // stored, a "Contents.xml" is no longer than a board document may be, and this much of
    // the disk stays free.
    static constexpr uint64_t kMaximumCompressionRatio = 250;
    static constexpr uint64_t kFreeSpaceMargin = uint64_t(100) << 20;

    CKZipUnarchiver();
    // At start: removes the temporary folders (scratch folders of this user's,
    // ".clipdeck-unpacking-<UUID>": CKScratchFolders.h) that unpackings cut short by a crash
    // left in any of the temporary places of environment, and the unpacked folders handed over under their
    // archives' names that the run left there. Each hand-over is noted (CKWorkNotes) before
    // the folder takes that name: the very folder noted goes, never another made under its
    // name since. Answers a line for the user for each import so undone (the subject of an
    // unpacked folder's, its path, as its import's line has it); none for a folder an
    // import had taken in whole, nor for an unpacking that had made nothing.
    static QList<CKLeftover> removeFoldersLeftByEarlierRuns(
        const TemporaryPlaces::Environment& environment = TemporaryPlaces::Environment::current());
    // Disk work (any thread): the unpacked folder handed over at path is done with (taken in
    // by an import, refused, or dropped); what is left of it there goes, and its note.
    static void removeUnpackedFolder(const QString& path);
    // Disk work (any thread): an import has copied the unpacked folder at path in whole (its
    // board is written); a run that ends before the folder has gone leaves no import to tell.
    static void unpackedFolderTakenIn(const QString& path);
    // Stops an unpacking in progress (telling nobody); its temporary folder, and a folder
    // being handed over, are removed on the worker after it has gone.
    ~CKZipUnarchiver() override;
    CKZipUnarchiver(const CKZipUnarchiver&) = delete;
    CKZipUnarchiver& operator=(const CKZipUnarchiver&) = delete;

    // Queues the archive; begins it when nothing is being unpacked.
    void importFile(const QString& archivePath);
    // Begins the oldest waiting archive; nothing when none waits.
    void beginNextUnzip();
    // The sheet's Cancel.
    void exportControllerDidCancel(CKProgressSheet* controller) override;
    // Shows the current progress on the sheet (the timer's action).
    void update();

    QObject* sheetParentWindow() const { return sheetParentWindow_; }
    void setSheetParentWindow(QObject* window) { sheetParentWindow_ = window; }
    CKZipUnarchiverDelegate* delegate() const { return delegate_; }
    void setDelegate(CKZipUnarchiverDelegate* delegate) { delegate_ = delegate; }
    // Makes the progress sheet on first need; without one, nothing is shown.
    void setSheetFactory(CKProgressSheet::Factory factory) { sheetFactory_ = std::move(factory); }
    // Where archives are unpacked: the places of environment, where those of the program's
    // environment (read at each archive) are not wanted.
    void setPlaces(const TemporaryPlaces::Environment& environment) { places_ = environment; }

    QStringList pendingArchives() const { return pendingQueue_; }
    bool isUnzipping() const { return unzipper_ != nullptr; }
    // The unzip in progress, or null.
    ZEPUnzipper* unzipper() const { return unzipper_.get(); }
    CKProgressSheet* exportController() const { return exportController_.get(); }
    // The temporary folder of the archive being unpacked (empty when none is).
    QString targetFolder() const { return unzipper_ ? targetFolder_ : QString(); }

    // ZEPZipperDelegate
    void zipperDidBegin(ZEPZipper* zipper) override;
    void zipperDidFinish(ZEPZipper* zipper) override;
    void zipperDidCancel(ZEPZipper* zipper) override;
    void zipperDidError(ZEPZipper* zipper) override;

private:
    // What the hand-over of an unpacked archive came to (on the worker): the board folder
    // moved out under the archive's name, or why not.
    struct HandOver {
        QString destination;
        Error failure;
    };

    bool isCurrent(const ZEPZipper* zipper) const;
    // Makes the archive's scratch folder at the first place that takes it (targetFolder_);
    // else an error that names each place and what stopped it there.
    Error makeTargetFolder();
    // Stops the timer, removes the temporary folder (on the worker) and lets go of the
    // unzipper (after the notice that ended it has returned).
    void endUnzip();
    // work on the worker, then `then` (when given) on the main thread unless the unarchiver
    // has gone.
    void onDisk(std::function<void()> work, std::function<void()> then);
    // The worker's part: the single folder of the unpacked archive moved out beside target.
    static void handOverUnpackedFolder(HandOver& step, const QString& target, const QString& archive);
    // Hands that folder over; else an error.
    void handedOver();
    void failArchive(const Error& reason);
    // After an archive: the next one, or the end.
    void continueWithNextArchive();
    void dismissSheet();

    QStringList pendingQueue_;
    std::unique_ptr<ZEPUnzipper> unzipper_;
    QString currentArchive_;
    QString targetFolder_;
    std::optional<TemporaryPlaces::Environment> places_;
    std::unique_ptr<CKProgressSheet> exportController_;
    CKProgressSheet::Factory sheetFactory_;
    QPointer<QObject> sheetParentWindow_;
    bool didCancel_ = false;
    Timer progressUpdateTimer_;
    CKZipUnarchiverDelegate* delegate_ = nullptr;
    std::shared_ptr<HandOver> handOver_; // while the worker moves the unpacked folder
    // Posted steps hold this, not the unarchiver: it is reset when the unarchiver goes.
    std::shared_ptr<CKZipUnarchiver*> self_;
};
