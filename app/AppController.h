#pragma once
// The application's delegate and the hub of the main window, one per program:
//  - start-up (awakeFromNib(): the window, the playback controller; finishLaunching(): the
//    window shows, the remote service follows "RemoteEnabled") and shut-down (the quit
//    confirmation while boards are busy, then the playback output stops);
//  - the list of boards shown as tabs, which board shows, and the tab bar's questions
//    (AppControllerClipdecks.cpp);
//  - the controllers it owns and wires to the window: every error a user sees (errors()),
//    the preloading of sounds (preloader()), boards in and out as folders and archives
//    (archives());
//  - the application menu's about box, release notes and links;
//  - what playback asks of the shell (CKPlaybackHost): the shown board, the modifier
//    toggles, showing errors; and what the boards ask of it (CKClipdeckHost): their
//    positions, the next board's name and folder, pausing the preloading;
//  - the menu's Import Sounds.
//
// Main thread only, but for presentError().

#include "app/CKClipdeckNameController.h"
#include "app/CKClipdeckWindow.h"
#include "app/CKTabBarDelegate.h"
#include "app/ClipdeckApplication.h"
#include "app/ZEPAboutBox.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/TimeSource.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class CKAlert;
class CKArchiveController;
class CKEditorPreloader;
class CKErrorPresenter;
class CKClipdeck;
class CKClipdeckParent;
class CKFooterController;
class QMenu;
class CKClipdeckWindow;
class CKPlaybackController;
class ZEPPreferencesController;
class ZEPTextViewer;

class AppController : public QObject,
                      public ClipdeckApplicationDelegate,
                      public CKPlaybackHost,
                      public CKClipdeckHost,
                      public CKTabBarDelegate,
                      public CKClipdeckNameControllerDelegate,
                      public ZEPAboutBoxDelegate,
                      public CKClipdeckWindowDelegate {
    Q_OBJECT
public:
    // Boards open at once, at most.
    static constexpr qsizetype kMaximumClipdecks = 64;
    // The default holding the shown board's index.
    static inline const QString SelectedClipdeckIndexKey = QStringLiteral("selectedClipdeckIndex");
    // Posted around a change of the shown board (object: the board left, then the board shown).
    static inline const QString ClipdeckDidHideNotification = QStringLiteral("CKClipdeckDidHideNotification");
    static inline const QString ClipdeckDidShowNotification = QStringLiteral("CKClipdeckDidShowNotification");
    // Tabs are built again this long after a tab moved.
    static constexpr double kResetTabBarAfterMoveDelay = 0.5;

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
    // The confirmation: "Cancel" (the default button) keeps the program.
    static CKAlert* quitConfirmationAlert();
    // The question when boards' changes could not be saved: "Cancel" (the default button,
    // DefaultReturn) keeps the program, "Quit Anyway" (AlternateReturn) quits.
    static CKAlert* unsavedChangesAlert(const QStringList& clipdeckNames, const QString& reason);

    // ---- Documents ----

    // A ".clipdeck" folder is imported as a copy, a ".ckzip" archive unpacked and imported;
    // other files are ignored. Always true.
    bool application(ClipdeckApplication* sender, const QString& openFile) override;
    // The files of a command line (or of a second start), at once (archives' importFiles()).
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

    // ---- Boards (AppControllerClipdecks.cpp) ----
    //
    // The list is the boards of the boards folder, in folder order: a board's position is
    // its tab and the number of its folder "N.clipdeck". At most 64; never empty once
    // launched. Every change of the list moves the folders with it: when a folder cannot
    // move, what was moved goes back, the list stays and the error is shown.

    const QList<std::shared_ptr<CKClipdeck>>& clipdecks() const { return clipdecks_; }
    qsizetype numberOfClipdecks() const { return clipdecks_.size(); }
    // CKClipdeckHost
    std::size_t indexOfClipdeck(const CKClipdeck* clipdeck) const override;
    std::shared_ptr<CKClipdeck> clipdeckAtIndex(std::size_t index) const override;
    QString nameForNewClipdeck() const override;
    QString pathForNewClipdeck() const override;
    void beep() override;
    // The board shown; null before the list is loaded.
    std::shared_ptr<CKClipdeck> shownClipdeck() const;
    qsizetype selectedClipdeckIndex() const { return selectedClipdeckIndex_; }
    QString selectedClipdeckName() const;
    // Shows the board at index (-1: the last one; the count: the first one): when the board
    // shown changes, hide is posted for the board left, then show for the new one. Nothing
    // while a name is edited. Preloading restarts for the shown board in any case.
    void selectClipdeckAtIndex(qsizetype index);
    // CKClipdeckWindowDelegate (Tab and Shift+Tab in the window).
    void nextClipdeck() override;
    void previousClipdeck() override;
    // Puts the shown board in the window (its name in the title and on the toolbar's
    // pop-up button).
    void updateClipdeckButtons();
    // The commands on boards, as the Board menu and the toolbar offer them.
    enum class ClipdeckCommand { New, Rename, Delete, Next, Previous, Choose };
    // Whether a command applies now: adding below the limit, renaming and choosing while a
    // board shows, deleting while the shown board does not import, next and previous away
    // from the ends. Every menu item and toolbar control asks this one place.
    bool validateUserInterfaceItem(ClipdeckCommand command) const;
    // Enables the Board menu's items and the toolbar's controls as they apply.
    void validateMenuItems();
    // Tabs again for every board, the stored board selected.
    void resetTabBar();
    // "My Clipdeck", or the first "My Clipdeck <n>" (n = 1, 2, ...) no board has.
    static QString nameForNewClipdeck(const QStringList& existingNames);
    QStringList clipdeckNames() const;
    bool clipdeckExistsWithName(const QString& name) const;
    // A new empty board at the end (saved a second later); null at the limit.
    std::shared_ptr<CKClipdeck> addNewClipdeck();
    // A new board at the end, shown (the window's command and the tab bar's add button).
    void createNewClipdeck();
    // Appends a board not in the list yet, with its tab.
    void insertClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck);
    // Deletes the shown board (asking first when it holds sounds).
    void deleteCurrentClipdeck();
    // Asks first when the board at index holds sounds, then deletes it.
    void confirmDeleteClipdeckAtIndex(qsizetype index);
    // Deletes the board at index and its folder (to the Trash), renumbering the folders
    // behind it; the board shown stays shown. False, nothing changed and the error shown,
    // when a folder behind it cannot be renumbered; false with a beep while an export or an
    // unpacking runs.
    bool deleteClipdeckAtIndex(qsizetype index);
    // Moves the board at from to to, its folder and those between following. False,
    // nothing changed and the error shown, when a folder cannot move; false with a beep
    // while a board between imports, or an export or an unpacking runs.
    bool moveClipdeckAtIndex(qsizetype fromIndex, qsizetype toIndex);
    bool isEditingName() const override;
    // Ends a rename in the tab bar, keeping the typed name.
    void stopEditingName();
    // The board commands of the window: 0 renames the shown board (the name sheet), 1
    // deletes it, -1 adds a board.
    void clipdeckControlClicked(int tag);
    // The toolbar's navigation (AppControllerToolbar.cpp): 1 shows the next board, -1 the
    // previous one, other tags nothing.
    void segmentedToolbarClicked(int tag);
    // The toolbar's pop-up of boards chose the board at index tag: a rename in progress
    // ends, keeping its name, and that board shows as any selection shows it. An index
    // beyond the list does nothing.
    void selectClipdeckFromToolbarMenu(int tag);
    // A new menu of the boards, in tab order, the shown one checked; an item's data is its
    // board's index and choosing it calls selectClipdeckFromToolbarMenu(). The caller owns it.
    QMenu* clipdeckMenu();
    // Pops the menu of boards up under the toolbar's button.
    void showClipdeckMenu();
    CKClipdeckNameController* nameController();
    // The confirmation before a board with sounds is deleted: "Cancel" (the default
    // button) keeps it, "Delete" (AlternateReturn) deletes it.
    static CKAlert* deleteConfirmationAlert(const QString& clipdeckName);
    static QString deleteWarningString();
    // Board changes voted by a remote are not applied here: false, nothing changes.
    bool addModel(const std::shared_ptr<CKClipdeck>& model, qsizetype toIndex);
    bool rearrange(qsizetype fromIndex, qsizetype toIndex);
    bool deleteModel(qsizetype index);

    // CKTabBarDelegate
    void tabBarSelectionDidChange(CKTabBarView* tabBar) override;
    void tabBarDidMoveTabAtIndex(CKTabBarView* tabBar, qsizetype fromIndex, qsizetype toIndex) override;
    void tabBarDidBeginEditingNameAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    void tabBarDidEndEditingName(CKTabBarView* tabBar, const QString& name, qsizetype atIndex) override;
    void tabBarDidClickNewButton(CKTabBarView* tabBar) override;
    bool tabBarCanAddTab(CKTabBarView* tabBar) override;
    bool tabBarShouldShowCloseButtonAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    void tabBarDidClickCloseButtonAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    bool tabBarDidReceiveDroppedSound(CKTabBarView* tabBar, const CKSoundPasteboardItem& sound, qsizetype atIndex,
                                      Qt::DropAction action) override;

    // CKClipdeckNameControllerDelegate
    void nameController(CKClipdeckNameController* controller, const QString& didGetNewName) override;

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
    // The menus and tabs follow the exports and imports.
    void archivesBusyChanged();
    void hookUpToolbar();
    // The boards of the boards folder (an unreadable folder ends the program).
    void loadClipdecks();
    void observeClipdeck(CKClipdeck* clipdeck);
    void postShowNotification(const QString& name, CKClipdeck* clipdeck);
    // Moves folder numbers as steps (from, to), in order; when one fails, undoes those done
    // and answers the error. A step whose folder does not exist (a board not saved yet) is
    // skipped.
    bool renumberFolders(const QList<std::pair<QString, QString>>& moves, Error* error);
    // Every board's number becomes its position.
    void updateClipdeckIndexes();
    // Makes the board at index the shown one, posting hide and show when it changes.
    void showClipdeck(qsizetype index);
    void showMainWindow();

    bool awake_ = false;
    bool isLaunching_ = true;
    bool saidOutputDoesNotRun_ = false;
    qsizetype selectedClipdeckIndex_ = 0;
    // The list as the remote sees it (set up with the host).
    std::unique_ptr<CKClipdeckParent> remoteClipdeckParent_;
    QPointer<CKClipdeckWindow> mainWindow_;
    QPointer<CKClipdeckNameController> nameController_;
    QPointer<ZEPTextViewer> releaseNotesViewer_;
    ZEPPreferencesController* preferencesController_ = nullptr;
    bool addedRemoteAboutItem_ = false;
    CKPlaybackController* playbackController_ = nullptr;

    QList<std::shared_ptr<CKClipdeck>> clipdecks_;
    bool clipdecksUnloadable_ = false;
    // The board last announced as shown (the grid and the drawer follow the notifications).
    CKClipdeck* announcedClipdeck_ = nullptr;
    bool isResettingTabBar_ = false;
    Timer resetTabBarTimer_;
    std::unique_ptr<CKFooterController> footer_;
    // Declared in this order so the archives, which report through errors_, go first.
    std::unique_ptr<CKErrorPresenter> errors_;
    std::unique_ptr<CKEditorPreloader> preloader_;
    std::unique_ptr<CKArchiveController> archives_;
};
