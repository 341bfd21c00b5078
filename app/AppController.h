#pragma once
// The application's delegate and the hub of the main window, one per program:
//  - start-up (awakeFromNib(): the window, the playback controller; finishLaunching(): the
//    window shows, the remote service follows "RemoteEnabled") and shut-down (the quit
//    confirmation while boards are busy, then the playback output stops);
//  - owning the list of boards (CKBoardListController) and its tabs (CKBoardTabsController),
//    and wiring them to the rest;
//  - every error a user sees (presentError(): a sheet on the main window; while launching,
//    before the window shows, retried every 0.2 s; else an application-modal alert; called
//    on another thread, it hops to the main thread first; a pressed sound's error stands
//    beside the window instead, so that triggers go on: presentSoundError());
//  - the application menu's about box, release notes and links;
//  - what playback asks of the shell (CKPlaybackHost): the shown board, the modifier
//    toggles, showing errors; and what the boards ask of it (CKClipdeckHost): their
//    positions, the next board's name and folder, pausing the preloading;
//  - preloading the shown board's sounds, one per 0.01 s, and keeping at most 128 sounds
//    of all boards loaded (AppControllerEditors.cpp);
//  - bringing boards in from ".clipdeck" folders and ".ckzip" archives, exporting the shown
//    board to an archive behind a progress sheet, and the menu's Import Sounds
//    (AppControllerArchives.cpp).
//
// Main thread only, but for presentError().

#include "app/CKBoardListController.h"
#include "app/CKBoardTabsController.h"
#include "app/CKWindowVerticalResizerThumb.h"
#include "app/ClipdeckApplication.h"

#include "clipdeck/CKClipdeckExportDelegate.h"
#include "clipdeck/CKClipdeckFolderImporter.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKProgressSheet.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/TimeSource.h"
#include "platform/ui/ZEPAboutBox.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CKAlert;
class CKClipdeck;
class CKClipdeckParent;
class CKButton;
class CKExportController;
class QEventLoop;
class CKMasterOutputViewController;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;
class CKClipdeckWindow;
class CKSoundSource;
class CKPlaybackController;
class ZEPPreferencesController;
class ZEPTextViewer;

class AppController : public QObject,
                      public ClipdeckApplicationDelegate,
                      public CKPlaybackHost,
                      public CKClipdeckHost,
                      public ZEPAboutBoxDelegate,
                      public CKWindowVerticalResizerThumbDelegate,
                      public CKClipdeckExportDelegate,
                      public CKExportControllerDelegate,
                      public CKZipUnarchiverDelegate {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumClipdecks = CKBoardListController::kMaximumClipdecks;
    // How often an error waiting for the window is tried again while launching.
    static constexpr double kErrorRetryInterval = 0.2;
    static inline const QString SelectedClipdeckIndexKey = CKBoardListController::SelectedClipdeckIndexKey;
    // Sounds of all boards whose feed stays loaded, at most.
    static constexpr qsizetype kMaximumLoadedEditors = 128;
    // The pause between two preloaded sounds.
    static constexpr double kEditorLoadInterval = 0.01;

    // The program's one controller (made here when none exists yet).
    static AppController* sharedAppController();

    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    // ---- Start-up ----

    // Builds the running program: the main window and its tab bar, the playback
    // controller; hooks the menu commands up. Once.
    void awakeFromNib();
    // The last step of launching: launching ends, the window shows, the remote service
    // follows "RemoteEnabled".
    void finishLaunching() override;
    bool isLaunching() const { return isLaunching_; }
    CKClipdeckWindow* mainWindow() const;
    // Makes the playback controller, whose output starts at once; when it cannot play,
    // says so (once).
    void loadPlaybackController();
    // What the user is told when the output does not run, for the reason the output gives.
    static Error outputNotRunningError(const QString& reason);

    // ---- Quitting ----

    // Commits a rename in progress and writes every board's changes not yet saved. When a
    // board's changes cannot be written, a sheet names the boards and why ("Cancel", the
    // default, keeps the program; "Quit Anyway" loses those changes); then, while any board
    // imports, the busy confirmation decides; else the program ends now. A signal is never
    // asked about.
    TerminateReply applicationShouldTerminate(ClipdeckApplication* sender, TerminationRequest request) override;
    // Ends a rename, cancels a running export, writes every board with changes not yet
    // saved, and stops the playback output.
    void applicationWillTerminate(ClipdeckApplication* sender) override;
    // Any board imports sounds (changes not yet saved are written at the end, not asked about).
    virtual bool isBusyImportingSounds() const;
    // At the end of the program: a running board export is cancelled and waited for (the
    // main thread's events keep running meanwhile: the export renders there).
    void cancelRunningExport();
    // The confirmation: "Cancel" (the default button) keeps the program.
    static CKAlert* quitConfirmationAlert();
    // The question when boards' changes could not be saved: "Cancel" (the default button,
    // DefaultReturn) keeps the program, "Quit Anyway" (AlternateReturn) quits.
    static CKAlert* unsavedChangesAlert(const QStringList& clipdeckNames, const QString& reason);

    // ---- Documents ----

    // A ".clipdeck" folder is imported as a copy, a ".ckzip" archive unpacked and imported;
    // other files are ignored. Always true.
    bool application(ClipdeckApplication* sender, const QString& openFile) override;
    // The files of a command line (or of a second start), at once (importFiles()).
    void openFiles(const QStringList& paths);

    // ---- Errors ----

    void presentError(const Error& error) override;
    // A pressed sound's error: an alert beside the main window that neither takes the focus
    // nor turns key triggers off, so the show goes on while it stands (a sheet would stop
    // every key trigger until answered). Its recovery options are offered as a sheet's are.
    void presentSoundError(const Error& error) override;
    // The boards folder cannot be read: a critical alert (with the support page when the
    // build names one, which then opens), then the program ends. Nothing is saved.
    void reportUnloadableClipdecks(const Error& error);

    // The boards folder cannot be written (found at start-up): the error shows once the
    // window is up, and stands for the boards' own save failures of the same cause.
    void reportUnwritableDataFolder(const Error& error);

    // ---- Application menu ----

    void showAboutBox();
    void showReleaseNotes();
    void getMoreSounds();
    // The preferences window, made with its General, Playback, Editor and MIDI panes on first
    // use, brought to the front.
    void showPreferences();
    ZEPPreferencesController* preferencesController() const { return preferencesController_; }
    QString aboutBoxController(ZEPAboutBox* aboutBox, const QString& willDisplayAppName) override;

    // ---- Boards ----

    CKBoardListController& boardList() const { return *boardList_; }
    CKBoardTabsController& tabs() const { return *tabs_; }
    // CKClipdeckHost
    std::size_t indexOfClipdeck(const CKClipdeck* clipdeck) const override
    {
        return boardList_->indexOfClipdeck(clipdeck);
    }
    std::shared_ptr<CKClipdeck> clipdeckAtIndex(std::size_t index) const override
    {
        return boardList_->clipdeckAtIndex(index);
    }
    QString nameForNewClipdeck() const override { return boardList_->nameForNewClipdeck(); }
    QString pathForNewClipdeck() const override { return boardList_->pathForNewClipdeck(); }
    void beep() override { boardList_->beep(); }
    // For the archives, the preloading and the quitting.
    const QList<std::shared_ptr<CKClipdeck>>& clipdecks() const { return boardList_->clipdecks(); }
    qsizetype numberOfClipdecks() const { return boardList_->numberOfClipdecks(); }
    std::shared_ptr<CKClipdeck> shownClipdeck() const { return boardList_->shownClipdeck(); }
    void insertClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck) { boardList_->insertClipdeck(clipdeck); }
    void selectClipdeckAtIndex(qsizetype index) { boardList_->selectClipdeckAtIndex(index); }
    void validateMenuItems() { tabs_->validateMenuItems(); }
    void stopEditingName() { tabs_->stopEditingName(); }
    // Brings boards in at the end of the list (AppControllerArchives.cpp): a ".clipdeck"
    // folder as a copy (one that fails shows its error and is skipped), a ".ckzip" archive
    // unpacked behind a progress sheet, then moved in; other paths are skipped. The paths
    // past the 64-board limit are named in one message. The last board brought in shows.
    void importFiles(const QStringList& paths);

    // ---- Import and export (AppControllerArchives.cpp) ----
    //
    // While an export or an unpacking runs, the board commands, Import, Export and Import
    // Sounds are disabled, and the list of boards is neither added to by the user nor
    // reordered or deleted from (the export reads the shown board's folder by its number).

    static inline const QString ArchiveIconName = QStringLiteral("clipdeckarchive");
    // The menu's Import: a panel picking ".clipdeck" folders and ".ckzip" archives, several
    // at once; the chosen paths go to importFiles().
    void importClipdeck();
    // The menu's Import Sounds: the sound panel of the shown board's first free cell.
    void importSounds();
    // The menu's Export: a save panel proposing "<name>.ckzip"; on OK the shown board's
    // pending save is written, a copy is loaded from its folder and exported.
    void exportCurrentClipdeck();
    // The export of the shown board to path, without the panel.
    void exportCurrentClipdeckToPath(const QString& path);
    // Queues an archive for unpacking (the unarchiver is made on first use).
    void importClipdeckArchive(const QString& path);
    // Queues a board folder to be copied (makeCopy) or moved in as a new board, off the main
    // thread; it is inserted and shown when it has loaded.
    void importClipdeckFolder(const QString& path, bool makeCopy);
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

    // ---- Preloading (AppControllerEditors.cpp) ----
    //
    // The shown board's sounds load their feeds one per kEditorLoadInterval on the main
    // thread. A sound that failed to load, imports, waits for its import or is loading
    // already is left out: it is tried again only when the board is shown again or a
    // sound is added.

    // Queues the shown board's sounds that need loading.
    void setupEditorLoading();
    void loadEditorsOfClipdeck(CKClipdeck* clipdeck);
    void loadNextEditor();
    bool isLoadingEditors() const { return isLoadingEditors_; }
    // CKClipdeckHost: off while an import runs; on again queues the shown board.
    void setLoadingEditors(bool loading) override;
    // Beyond kMaximumLoadedEditors loaded sounds, unloads idle sounds of hidden boards,
    // the longest unplayed (and unshown) first.
    void flushCache();
    // Sounds whose feed is loaded, of every board; sounds of every board but the shown one.
    QList<std::shared_ptr<CKSoundSource>> loadedSounds() const;
    QList<std::shared_ptr<CKSoundSource>> backgroundSounds() const;
    qsizetype numberOfQueuedEditors() const { return unloadedEditors_.size(); }

    // ---- The window's footer and drawer (AppControllerDrawer.cpp) ----
    //
    // The footer under the board: output device menu, MIDI and remote status, Stop All, the
    // lock-triggers and single-sound check boxes, and the thumb that opens and closes the
    // 179-high master output drawer at the window's bottom. The window's height follows its
    // width: the board area is a third of the width high.

    static constexpr float kDrawerHeight = 179;
    static constexpr float kDrawerSnap = 89.5f;
    static constexpr int kMinimumWindowWidth = 926;
    static constexpr float kFooterAllowance = 44;
    static inline const QString ShowingMasterOutputKey = QStringLiteral("isShowingMasterOutput");
    static inline const QString TriggersLockedKey = QStringLiteral("triggersLocked");
    static inline const QString SingleSoundModeKey = QStringLiteral("singleSoundMode");

    // The size a resize to proposed becomes: while launching the height stays; otherwise
    // width / 3 + the drawer (when shown) + 44; both rounded up.
    QSizeF windowWillResize(const QSizeF& proposed) const;
    static QSizeF ruledWindowSize(const QSizeF& proposed, bool showingDrawer);
    // The window's minimum size for the drawer's state; grows a smaller window to it
    // (top edge kept); with save, stores the drawer's state.
    void updateMasterOutputAndSave(bool save);
    void updateMasterOutput() { updateMasterOutputAndSave(true); }
    QSize minimumWindowSize() const;
    bool isShowingMasterOutput() const { return isShowingMasterOutput_; }
    void _setShowingMasterOutput(bool showing);
    // Drawer mode (while the thumb drags): the board keeps its height, the drawer takes the
    // change. Resize mode: the board takes it.
    void setAutoresizingMasksToDrawerMode();
    void setAutoresizingMasksToResizeMode();
    // Grows the window by offset (rounded up; shrinks for a negative one), its top edge kept.
    void resizeWindowVerticallyByOffset(float offset);
    // Where the drawer ends up and by how much the window changes for a thumb drag that
    // ended at offset (positive upward).
    struct ThumbFinish {
        bool showing;
        float resizeBy;
    };
    static ThumbFinish thumbFinish(bool showing, float offset);
    static float clampedThumbOffset(bool showing, float offset);

    // CKWindowVerticalResizerThumbDelegate
    void didStartDraggingThumb(CKWindowVerticalResizerThumb* thumb) override;
    float thumbShouldResizeToOffset(CKWindowVerticalResizerThumb* thumb, float dy) override;
    void thumbDidFinishDraggingToOffset(CKWindowVerticalResizerThumb* thumb, float offset) override;

    // The output menu: one item per output device (its uid as data), the stored or playing
    // device selected; without devices one disabled item. Changes nothing itself.
    void updateOutputDevicePopUpButton();
    // The user picked the menu's item: the output moves there and "PlaybackOutputDevice"
    // keeps its uid.
    void updateOutputDevice();
    // The device list changed: when the playing device went, everything pauses; the menu is
    // made again.
    void deviceListChanged();
    void updateMIDIClients();
    void updateRemoteStatus();
    void showRemoteStatus();
    void updateTriggersLockedTooltip();
    void updateSingleSoundModeTooltip();

    static QString midiStatusToolTip(unsigned devices);
    static QString remoteStatusTitle(qsizetype connected, qsizetype pending);
    static QString triggersLockedToolTip(bool locked);
    static QString singleSoundModeToolTip(bool on);

    CKMasterOutputViewController* masterOutputViewController() const { return masterOutputViewController_; }
    QComboBox* outputDevicePopUpButton() const { return outputDevicePopUpButton_; }
    QLabel* MIDIDevicesLabel() const { return MIDIDevicesLabel_; }
    QLabel* MIDIDevicesImage() const { return MIDIDevicesImage_; }
    QToolButton* remoteStatusLabel() const { return remoteStatusLabel_; }
    QLabel* remoteStatusImage() const { return remoteStatusImage_; }
    QCheckBox* lockTriggersCheckbox() const { return lockTriggersCheckbox_; }
    QCheckBox* singleSoundModeCheckbox() const { return singleSoundModeCheckbox_; }
    CKButton* stopAllButton() const { return stopAllButton_; }
    CKWindowVerticalResizerThumb* resizerThumb() const { return resizerThumb_; }

    // ---- CKPlaybackHost ----

    const CKSoundParent* selectedClipdeck() const override { return boardList_->shownClipdeck().get(); }
    bool isTogglingLooping() const override;
    bool isTogglingStopOnLift() const override;
    bool isTogglingRestartOnPress() const override;

protected:
    // The sound plays (or holds a place in the playback controller's list).
    virtual bool isSoundPlaying(const CKSoundSource& sound) const;

private:
    void hookUpMenu();
    // The export of copy (loaded from live's folder) to path: the sheet, then the thread.
    void exportBoard(const std::shared_ptr<CKClipdeck>& copy, const std::shared_ptr<CKClipdeck>& live,
                     const QString& path);
    // Runs fn on the main thread, while this controller lives (the export thread's hop).
    void onMainThread(std::function<void(AppController&)> fn);
    // Main thread, once the export thread has ended: joins it, then shows what came of it.
    void exportThreadDidEnd();
    void releaseZipImporter(CKZipUnarchiver* unarchiver);
    void folderImportDidEnd(const QString& folder, const std::shared_ptr<CKClipdeck>& clipdeck, const Error& error);
    // The menus and tabs follow the imports; the boards left out for the limit are named
    // once both the unpacking and the folder imports have ended.
    void importsDidBegin();
    void importsMayHaveEnded();
    // The message naming boards not brought in because 64 exist.
    void reportPastLimit(const QStringList& names);
    // The board list and its tabs, wired to the window, the preloading and the errors.
    void makeBoardControllers();
    void dropQueuedEditorsOf(const CKClipdeck* clipdeck);
    void scheduleLoadNextEditor();
    // The footer's controls and the drawer, and their observers (during awakeFromNib()).
    void setUpFooterAndDrawer();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The alert of an error (logged once by presentError()), or its next try.
    void showError(const Error& error);
    void showMainWindow();

    bool awake_ = false;
    bool isLaunching_ = true;
    bool saidOutputDoesNotRun_ = false;
    std::unique_ptr<CKBoardListController> boardList_;
    std::unique_ptr<CKBoardTabsController> tabs_;
    // The list as the remote sees it (set up with the host).
    std::unique_ptr<CKClipdeckParent> remoteClipdeckParent_;
    QPointer<CKClipdeckWindow> mainWindow_;
    QPointer<ZEPTextViewer> releaseNotesViewer_;
    ZEPPreferencesController* preferencesController_ = nullptr;
    bool addedRemoteAboutItem_ = false;
    CKPlaybackController* playbackController_ = nullptr;

    QList<std::shared_ptr<CKSoundSource>> unloadedEditors_;
    bool isLoadingEditors_ = true;
    Timer loadEditorTimer_;
    // Footer and drawer.
    CKMasterOutputViewController* masterOutputViewController_ = nullptr;
    bool isShowingMasterOutput_ = true;
    bool applyingWindowRule_ = false;
    QComboBox* outputDevicePopUpButton_ = nullptr;
    QLabel* MIDIDevicesLabel_ = nullptr;
    QLabel* MIDIDevicesImage_ = nullptr;
    QToolButton* remoteStatusLabel_ = nullptr;
    QLabel* remoteStatusImage_ = nullptr;
    QCheckBox* lockTriggersCheckbox_ = nullptr;
    QCheckBox* singleSoundModeCheckbox_ = nullptr;
    CKButton* stopAllButton_ = nullptr;
    CKWindowVerticalResizerThumb* resizerThumb_ = nullptr;
    // Import and export.
    std::unique_ptr<CKExportController> exportController_;
    std::shared_ptr<CKClipdeck> exportingClipdeck_;
    std::weak_ptr<CKClipdeck> exportedLiveClipdeck_;
    std::thread exportThread_;
    // Written by the export thread before it ends; read after the join.
    std::atomic<bool> exportThreadEnded_{false};
    bool exportSucceeded_ = false;
    Error exportError_;
    // For the export thread's hops: made on the main thread before the thread starts.
    QPointer<AppController> exportGuard_;
    QEventLoop* exportEndLoop_ = nullptr;
    std::unique_ptr<CKZipUnarchiver> zipImporter_;
    // Board folders and unpacked archives, copied in off the main thread (made on first use).
    std::unique_ptr<CKClipdeckFolderImporter> folderImporter_;
    // Folders and archives not brought in because 64 boards existed (named when the
    // unpacking and the folder imports have ended).
    QStringList archivesPastLimit_;
};
