#pragma once
// The application's delegate and the hub of the main window, one per program:
//  - start-up (awakeFromNib(): the window, the playback controller; finishLaunching(): the
//    window shows, the remote service follows "RemoteEnabled") and shut-down (the quit
//    confirmation while boards are busy, then the playback output stops);
//  - owning the controllers of the list of boards (boardList()) and its tabs (tabs()), every
//    error a user sees (errors()), the preloading of sounds (preloader()), boards in and out
//    as folders and archives (archives()) and the window's footer (footer()), and wiring
//    them to the window and to each other;
//  - the application menu's about box, release notes and links;
//  - what playback asks of the shell (CKPlaybackHost): the shown board, the modifier
//    toggles, showing errors; and what the boards ask of it (CKClipdeckHost): their
//    positions, the next board's name and folder, pausing the preloading;
//  - the menu's Import Sounds.
//
// Main thread only, but for presentError().

#include "app/tabs/CKBoardListController.h"
#include "app/tabs/CKBoardTabsController.h"
#include "app/shell/ClipdeckApplication.h"
#include "app/windows/ZEPAboutBox.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/TimeSource.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class CKAlert;
class CKArchiveController;
class CKEditorPreloader;
class CKErrorPresenter;
class CKClipdeck;
class CKClipdeckParent;
class CKFooterController;
class CKWindowFrameAutosave;
class QMenu;
class CKClipdeckWindow;
class CKPlaybackController;
class ZEPPreferencesController;
class ZEPTextViewer;

class AppController : public QObject,
                      public ClipdeckApplicationDelegate,
                      public CKPlaybackHost,
                      public CKClipdeckHost,
                      public ZEPAboutBoxDelegate {
    Q_OBJECT
public:
    static constexpr qsizetype kMaximumClipdecks = CKBoardListController::kMaximumClipdecks;
    static inline const QString SelectedClipdeckIndexKey = CKBoardListController::SelectedClipdeckIndexKey;

    // The program's one controller (made here when none exists yet).
    static AppController* sharedAppController();

    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    // ---- Start-up ----

    // Builds the running program: the main window and its tab bar, the playback
    // controller; hooks the menu commands up. Once.
    void awakeFromNib();
    // The preferences that could not be read are told before the welcome window.
    void applicationWillShowWelcome(ClipdeckApplication* sender, std::function<void()> then) override;
    // The last step of launching: launching ends, the window shows, the remote service
    // follows "RemoteEnabled".
    void finishLaunching() override;
    bool isLaunching() const { return isLaunching_; }
    CKClipdeckWindow* mainWindow() const;
    // Brings the main window to the front (at launch, and when a further start hands over
    // to this one). The keyboard goes to the sheet standing on it, if one does: the window
    // under a sheet takes no keys, so handed the keyboard it would leave the board's keys
    // dead until the sheet was clicked.
    void showMainWindow();
    // Makes the playback controller, whose output starts at once; when it cannot play,
    // says so (once), and takes that back once it plays.
    void loadPlaybackController();
    // What the user is told when the output does not run, for the reason the output gives.
    static Error outputNotRunningError(const QString& reason);
    // The cause that error stands for (CKErrorPresenter::withdrawError()).
    static inline const QString kOutputDoesNotRun = QStringLiteral("output does not run");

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
    // The preferences' last write failed: an alert says why and what is lost ("Quit").
    void applicationCouldNotSavePreferences(ClipdeckApplication* sender, int errorNumber,
                                            std::function<void()> ended) override;
    // Any board imports sounds (changes not yet saved are written at the end, not asked about).
    virtual bool isBusyImportingSounds() const;
    // The confirmation: "Cancel" (the default button) keeps the program.
    static CKAlert* quitConfirmationAlert();
    // The question when boards' changes could not be saved: "Cancel" (the default button,
    // DefaultReturn) keeps the program, "Quit Anyway" (AlternateReturn) quits.
    static CKAlert* unsavedChangesAlert(const QStringList& clipdeckNames, const QString& reason);

    // ---- Documents ----

    // A ".clipdeck" folder is imported as a copy, a ".ckzip" archive unpacked and imported;
    // any other file is taken as a sound, as openFiles() does. Always true.
    bool application(ClipdeckApplication* sender, const QString& openFile) override;
    // The files of a command line (or of a second start): boards and archives go to the
    // archives' importFiles(); every other file is imported as the sound panel does, onto the
    // shown board from its first free cell (files that are no sound are told of by the
    // import), and a folder as a drop of it is, its files with it. When no board can take
    // them (none shown, every cell taken), or a file is not there, is no regular file (a
    // named pipe, a socket, a device: never opened), has a name that is no UTF-8
    // (FileNameBytes) or is a folder holding no file, and for what a folder named holds of
    // these and for its empty folders, the user is told which were not taken and why, in one
    // message headed as some or all were not. The files of a command line are named before
    // launching ends: they wait for it, sound files for the grid to show the board shown too,
    // and for the boards and archives named with them to come in or be refused (they go onto
    // the board shown then), then go in as named.
    void openFiles(const QStringList& paths);
    // The menu's Import Sounds: the sound panel of the shown board's first free cell.
    void importSounds();

    // ---- Controllers it owns (made with it, given the window by awakeFromNib()) ----

    CKErrorPresenter* errors() const { return errors_.get(); }
    CKEditorPreloader* preloader() const { return preloader_.get(); }
    CKArchiveController* archives() const { return archives_.get(); }

    // Errors, as the host interfaces and start-up ask (CKErrorPresenter).
    void presentError(const Error& error) override;
    void presentSoundError(const Error& error) override;
    void reportUnloadableClipdecks(const Error& error);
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

    // An export, an unpacking or a folder import runs: the list of boards holds still.
    bool isBusyWithArchives() const;
    // CKClipdeckHost: off while an import runs; on again queues the shown board.
    void setLoadingEditors(bool loading) override;

    // The window's footer and drawer, and the rule of the window's size.
    CKFooterController* footer() const { return footer_.get(); }

    // ---- CKPlaybackHost ----

    const CKSoundParent* selectedClipdeck() const override;
    bool isTogglingLooping() const override;
    bool isTogglingStopOnLift() const override;
    bool isTogglingRestartOnPress() const override;

private:
    void hookUpMenu();
    // The grid shows the board shown (or none is): sound files can go onto it.
    bool gridShowsShownClipdeck() const;
    // The files that wait for openFiles(): boards and archives once launching has ended,
    // sound files once the grid shows the board shown too.
    void takeWaitingFiles();
    // Sound files and folders onto the board shown, from its first free cell; those that
    // cannot go there are named in a message.
    void addSoundFiles(const QStringList& paths);
    // The editor sheet opens on the main window through the sheet presenter, switches the
    // board's keys and playback here and shows its errors as the shell does.
    void installEditorHost();
    // The menus and tabs follow the exports and imports; sound files that waited for them
    // go in.
    void archivesBusyChanged();
    // The board list and its tabs, wired to the window, the preloading and the errors.
    void makeBoardControllers();

    // Tells what was set aside in place of the program's own files (platform/OwnFile.h).
    void tellSetAsideOwnFiles();

    bool awake_ = false;
    bool isLaunching_ = true;
    // The preferences that could not be read, held for the welcome window (told before it) or
    // else for the window.
    std::optional<Error> unreadPreferences_;
    bool saidOutputDoesNotRun_ = false;
    // Files named to openFiles() that wait (takeWaitingFiles()), made absolute.
    QStringList waitingFiles_;
    std::unique_ptr<CKBoardListController> boardList_;
    std::unique_ptr<CKBoardTabsController> tabs_;
    // The list as the remote sees it (set up with the host).
    std::unique_ptr<CKClipdeckParent> remoteClipdeckParent_;
    QPointer<CKClipdeckWindow> mainWindow_;
    QPointer<ZEPTextViewer> releaseNotesViewer_;
    ZEPPreferencesController* preferencesController_ = nullptr;
    bool addedRemoteAboutItem_ = false;
    CKPlaybackController* playbackController_ = nullptr;

    std::unique_ptr<CKFooterController> footer_;
    // The main window's place, size and state across runs.
    std::unique_ptr<CKWindowFrameAutosave> frameAutosave_;
    // Declared in this order so the archives, which report through errors_, go first.
    std::unique_ptr<CKErrorPresenter> errors_;
    std::unique_ptr<CKEditorPreloader> preloader_;
    std::unique_ptr<CKArchiveController> archives_;
};
