#include "app/shell/AppController.h"

#include "app/shell/CKAlert.h"
#include "app/shell/CKBoardKeysForwarder.h"
#include "app/archives/CKArchiveController.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/AppRemoteClipdeckParent.h"
#include "remote/CKServerController.h"
#include "app/preferences/CKEditorPreferencesController.h"
#include "app/shell/CKEditorPreloader.h"
#include "app/shell/CKErrorPresenter.h"
#include "app/drawer/CKFooterController.h"
#include "app/shell/CKWindowFrameAutosave.h"
#include "app/preferences/CKGeneralPreferencesController.h"
#include "app/preferences/CKMIDIPreferencesController.h"
#include "app/preferences/CKPlaybackPreferencesController.h"
#include "app/preferences/CKRemotePreferencesController.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/tabs/CKTabBarView.h"
#include "app/shell/ClipdeckWebAddresses.h"
#include "app/windows/ZEPPreferencesController.h"
#include "app/windows/ZEPTextViewer.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "editor/sheet/CKEditorController.h"
#include "effects/ZEPAUConfigurationController.h"
#include "clipdeck/CKFilesToImport.h"
#include "platform/ApplicationNotifications.h"
#include "platform/FileNameBytes.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFile.h"
#include "platform/RegularFile.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QAction>
#include <QPointer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

AppController* g_shared = nullptr;

const QString kReleaseNotesPath = QStringLiteral(":/Release Notes.html");

} // namespace

AppController* AppController::sharedAppController()
{
    if (!g_shared)
        new AppController; // registers itself
    return g_shared;
}

AppController::AppController(QObject* parent)
    : QObject(parent), footer_(std::make_unique<CKFooterController>([this] { return isLaunching_; }))
{
    if (!g_shared)
        g_shared = this;
    errors_ = std::make_unique<CKErrorPresenter>([this] { return clipdecks(); });
    preloader_ = std::make_unique<CKEditorPreloader>(
        CKEditorPreloader::Clipdecks{[this] { return shownClipdeck(); }, [this] { return clipdecks(); }});
    archives_ = std::make_unique<CKArchiveController>(
        CKArchiveController::Clipdecks{
            [this] { return shownClipdeck(); },
            [this](const CKClipdeck* clipdeck) { return indexOfClipdeck(clipdeck) != CKSoundParent::kNotFound; },
            [this] { return boardList_->canAddClipdeck(); }, kMaximumClipdecks,
            [this](const std::shared_ptr<CKClipdeck>& clipdeck) {
                insertClipdeck(clipdeck);
                selectClipdeckAtIndex(numberOfClipdecks() - 1);
            },
            [this] { stopEditingName(); }},
        [this](const Error& error) { presentError(error); });
    connect(archives_.get(), &CKArchiveController::busyChanged, this, &AppController::archivesBusyChanged);
    makeBoardControllers();
}

void AppController::makeBoardControllers()
{
    boardList_ = std::make_unique<CKBoardListController>(CKBoardListController::Hooks{
        .isBusy = [this] { return isBusyWithArchives(); },
        .isEditingName = [this] { return tabs_->isEditingName(); },
        .stopEditingName = [this] { tabs_->stopEditingName(); },
        .presentError = [this](const Error& error) { presentError(error); },
        .reportUnloadableClipdecks = [this](const Error& error) { reportUnloadableClipdecks(error); },
    });
    tabs_ = std::make_unique<CKBoardTabsController>(*boardList_, CKBoardTabsController::Hooks{
        .isBusy = [this] { return isBusyWithArchives(); },
        .presentError = [this](const Error& error) { presentError(error); },
    });
    // Preloading starts over whenever a board is selected, and forgets a board that goes.
    connect(boardList_.get(), &CKBoardListController::selectionSettled, this,
            [this] { preloader_->restartForShownClipdeck(); });
    connect(boardList_.get(), &CKBoardListController::clipdeckWillBeRemoved, this,
            [this](CKClipdeck* clipdeck) { preloader_->dropQueuedEditorsOf(clipdeck); });
}

AppController::~AppController()
{
    OwnFile::setNoticeHandler({});
    // The export's thread and the unpacking end before the window their sheets sit on.
    archives_->shutDown();
    NotificationCenter::defaultCenter().removeObserver(this);
    if (awake_) {
        CKEditorController::sharedEditorController()->setHost({});
        CKPlaybackHost::install(nullptr);
        CKClipdeckHost::install(nullptr);
        CKServerController::sharedSyncController()->setClipdeckParent(nullptr);
    }
    if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication()) {
        if (application->delegate() == this)
            application->setDelegate(nullptr);
    }
    delete releaseNotesViewer_.data();
    delete mainWindow_.data();
    if (g_shared == this)
        g_shared = nullptr;
}

CKClipdeckWindow* AppController::mainWindow() const { return mainWindow_.data(); }

void AppController::installEditorHost()
{
    CKEditorController::Host host;
    host.mainWindow = [this]() -> QWidget* { return mainWindow_.data(); };
    host.beginSheet = [](QDialog* sheet, QWidget* window) {
        CKSheetPresenter::shared().beginSheet(sheet, window, {}, false);
    };
    host.setForwardingEvents = [](bool forwarding) {
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->setIsForwardingEvents(forwarding);
    };
    host.presentError = [this](const Error& error) { presentError(error); };
    host.setCanPlay = [this](bool canPlay) {
        CKPlaybackController* controller =
            playbackController_ ? playbackController_ : CKPlaybackController::sharedPlaybackController();
        controller->setCanPlay(canPlay);
    };
    CKEditorController::sharedEditorController()->setHost(std::move(host));
}

// Start-up -----------------------------------------------------------------------------------

void AppController::awakeFromNib()
{
    if (awake_)
        return;
    awake_ = true;
    // Before anything makes the playback controller, whose set-up makes the chain's keeper.
    ZEPAUConfigurationController::installAsMasterChainMaker();
    CKPlaybackHost::install(this);
    CKClipdeckHost::install(this);
    remoteClipdeckParent_ = std::make_unique<AppRemoteClipdeckParent>(*boardList_, *this);
    CKServerController::sharedSyncController()->setClipdeckParent(remoteClipdeckParent_.get());

    mainWindow_ = new CKClipdeckWindow;
    CKBoardKeysForwarder::shared().handWindowKeysTo(mainWindow_);
    errors_->setWindow(mainWindow_);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    connect(&defaults, &UserDefaults::saveFailed, this, [this, folder = QFileInfo(defaults.filePath()).absolutePath()](
                                                            int errorNumber) {
        // The quit's last write tells its own failure, with what it costs.
        const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
        if (!application || !application->isTerminating())
            errors_->reportPreferencesSaveFailure(errorNumber, folder);
    });
    // A file the store could not read was set aside, or is left alone, when the store was
    // made, before anything could be written in its place. Told before the welcome window of
    // the first start that this makes of the start, else once the window is up.
    if (const std::optional<UserDefaults::UnreadFile>& unread = defaults.unreadFile())
        unreadPreferences_ = CKErrorPresenter::unreadablePreferencesError(*unread, defaults.filePath());
    // Whatever stood in place of the program's own files (its lock, the temporaries of its
    // saves, its notes and lists) and was set aside: what this start found, and what later
    // work finds.
    OwnFile::setNoticeHandler([self = QPointer<AppController>(this)] {
        mainthread::post([self] {
            if (self)
                self->tellSetAsideOwnFiles();
        });
    });
    mainthread::post([self = QPointer<AppController>(this)] {
        if (self)
            self->tellSetAsideOwnFiles();
    });
    archives_->setWindow(mainWindow_);
    tabs_->setWindow(mainWindow_);
    installEditorHost();
    // The grid shows the board shown at once, its keys with it: a key pressed right after a
    // switch, or waiting behind it while the main thread was busy, fires the board now shown.
    // (Until its cells were bound, such a key fired nothing: the board left no longer takes
    // keys, and the new one did not yet.)
    connect(boardList_.get(), &CKBoardListController::shownClipdeckChanged, mainWindow_->clipdeckView(),
            [view = mainWindow_->clipdeckView()](CKClipdeck*, CKClipdeck* shown) {
                if (shown)
                    view->setClipdeck(shown->shared_from_this());
            });
    // A sound dropped on the grid that could not be copied or moved there is told in an alert.
    connect(mainWindow_->clipdeckView(), &CKClipdeckView::errorToPresent, this,
            [this](const Error& error) { presentError(error); });
    // Files named while the grid had not yet taken on the board shown go in once it has.
    connect(mainWindow_->clipdeckView(), &CKClipdeckView::clipdeckChanged, this, &AppController::takeWaitingFiles);
    hookUpMenu();

    boardList_->loadClipdecks();
    // The board shown when the program last ran shows again.
    const qint64 stored = UserDefaults::standardUserDefaults().integerForKey(SelectedClipdeckIndexKey);
    boardList_->selectClipdeckAtIndex(stored >= 0 && stored < numberOfClipdecks() ? stored : 0);
    mainWindow_->tabBar()->setLayersNeedUpdate(true);
    connect(boardList_.get(), &CKBoardListController::soundAddedToAnyClipdeck, this,
            [this] { preloader_->setupEditorLoading(); });

    NotificationCenter::defaultCenter().addObserver(this, ApplicationDidFinishLaunchingNotification, nullptr,
                                                    [this](const Notification&) {
                                                        if (playbackController_)
                                                            playbackController_->didFinishLaunching();
                                                    });
    loadPlaybackController();
    footer_->setUp(mainWindow_, playbackController_);
    Timer::singleShot(0.01, [window = mainWindow_] {
        if (window && g_shared)
            g_shared->tabs().resetTabBar();
    });

    // The window's frame of the last run, else the middle of the screen.
    frameAutosave_ = std::make_unique<CKWindowFrameAutosave>(mainWindow_, CKWindowFrameAutosave::MainWindowFrameKey);
    if (frameAutosave_->restore())
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = mainWindow_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        mainWindow_->move(frame.topLeft());
    }
}

void AppController::hookUpMenu()
{
    ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    connect(mainWindow_->aboutAction(), &QAction::triggered, this, &AppController::showAboutBox);
    connect(mainWindow_->releaseNotesAction(), &QAction::triggered, this, &AppController::showReleaseNotes);
    connect(mainWindow_->moreSoundsAction(), &QAction::triggered, this, &AppController::getMoreSounds);
    connect(mainWindow_->preferencesAction(), &QAction::triggered, this, &AppController::showPreferences);
    mainWindow_->moreSoundsAction()->setVisible(!ClipdeckWebAddresses::soundLibrary().isEmpty());
    connect(mainWindow_->importClipdeckAction(), &QAction::triggered, archives_.get(),
            &CKArchiveController::importClipdeck);
    connect(mainWindow_->exportClipdeckAction(), &QAction::triggered, archives_.get(),
            &CKArchiveController::exportCurrentClipdeck);
    connect(mainWindow_->importSoundsAction(), &QAction::triggered, this, &AppController::importSounds);
    if (application) {
        connect(mainWindow_->splashScreenAction(), &QAction::triggered, application,
                &ClipdeckApplication::showSplashScreen);
        connect(mainWindow_->quitAction(), &QAction::triggered, application,
                [application] { application->terminate(TerminationRequest::Quit); });
    }
}

void AppController::loadPlaybackController()
{
    playbackController_ = CKPlaybackController::sharedPlaybackController();
    preloader_->setPlaybackController(playbackController_);
    tabs_->setPlaybackController(playbackController_);
    // The output's first answer may come a moment after the window shows (its device is
    // opened aside): a user whose output does not run is told then.
    playbackController_->whenOutputFirstAnswers([self = QPointer<AppController>(this)](bool running,
                                                                                       const QString& reason) {
        if (!self || running || self->saidOutputDoesNotRun_)
            return;
        self->saidOutputDoesNotRun_ = true;
        self->errors_->presentError(outputNotRunningError(reason), kOutputDoesNotRun);
    });
    // Said while it could not play, and taken back once it plays (its server started late).
    connect(playbackController_, &CKPlaybackController::outputRuns, this,
            [this] { errors_->withdrawError(kOutputDoesNotRun); });
}

Error AppController::outputNotRunningError(const QString& reason)
{
    return Error(QStringLiteral("CKPlaybackController"), kZEPOutputNotRunningError, tr("Clipdeck cannot play sound."),
                 reason.isEmpty() ? tr("No sound output device could be opened.") : reason);
}

void AppController::applicationWillShowWelcome(ClipdeckApplication*, std::function<void()> then)
{
    if (!unreadPreferences_) {
        then();
        return;
    }
    const Error unread = *std::exchange(unreadPreferences_, std::nullopt);
    errors_->presentAtOnce(unread, std::move(then));
}

void AppController::tellSetAsideOwnFiles() { errors_->reportSetAsideOwnFiles(OwnFile::takeNoted()); }

void AppController::finishLaunching()
{
    isLaunching_ = false;
    errors_->setLaunching(false);
    // Copies into the boards' caches wait until the program runs.
    CKSoundCachedFileSource::startCacheOperationQueue();
    footer_->updateMasterOutput();
    showMainWindow();
    if (unreadPreferences_)
        presentError(*std::exchange(unreadPreferences_, std::nullopt));
    CKServerController::sharedSyncController()->setRemoteEnabled(
        UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("RemoteEnabled")));
    takeWaitingFiles();
}

void AppController::showMainWindow()
{
    if (!mainWindow_)
        return;
    mainWindow_->show();
    mainWindow_->raise();
    QDialog* sheet = CKSheetPresenter::shared().currentSheet();
    if (sheet && sheet->isVisible()) {
        sheet->raise();
        sheet->activateWindow();
    } else {
        mainWindow_->activateWindow();
    }
}

// Quitting -----------------------------------------------------------------------------------

bool AppController::isBusyImportingSounds() const
{
    // Changes waiting to be saved do not count: quitting writes them.
    return std::any_of(clipdecks().cbegin(), clipdecks().cend(), [](const std::shared_ptr<CKClipdeck>& clipdeck) {
        return clipdeck->isImporting() || clipdeck->isPreImporting();
    });
}

CKAlert* AppController::quitConfirmationAlert()
{
    return CKAlert::alertWithMessage(tr("Clipdeck is busy. Are you sure you want to quit?"), tr("Cancel"),
                                     tr("Quit"), QString(),
                                     tr("Some sounds may not get added to the clipdeck if you quit now."));
}

CKAlert* AppController::unsavedChangesAlert(const QStringList& clipdeckNames, const QString& reason)
{
    QStringList quoted;
    for (const QString& name : clipdeckNames)
        quoted.append(QStringLiteral("\u201c%1\u201d").arg(name));
    const QString message = clipdeckNames.size() == 1
                                ? tr("The changes to the clipdeck %1 could not be saved.").arg(quoted.first())
                                : tr("The changes to the clipdecks %1 could not be saved.").arg(quoted.join(", "));
    return CKAlert::alertWithMessage(message, tr("Cancel"), tr("Quit Anyway"), QString(),
                                     tr("%1 If you quit now, these changes are lost.").arg(reason));
}

ClipdeckApplicationDelegate::TerminateReply AppController::applicationShouldTerminate(ClipdeckApplication* sender,
                                                                                      TerminationRequest request)
{
    stopEditingName();
    if (request == TerminationRequest::Signal)
        return TerminateNow;
    // Changes not written yet are written now; those that cannot be are asked about, as
    // quitting would lose them.
    QStringList unsaved;
    QString reason;
    for (const std::shared_ptr<CKClipdeck>& clipdeck : clipdecks()) {
        Error error;
        if (clipdeck->saveIfNeeded(&error) || !error)
            continue;
        unsaved.append(clipdeck->name());
        if (reason.isEmpty())
            reason = CKClipdeck::saveFailureReason(int(error.code), error.userInfo.value("path").toString());
    }
    const bool busy = isBusyImportingSounds();
    if (unsaved.isEmpty() && !busy)
        return TerminateNow;
    const auto askIfBusy = [this, sender, busy] {
        if (!busy) {
            sender->replyToApplicationShouldTerminate(true);
            return;
        }
        CKSheetPresenter::shared().beginSheet(quitConfirmationAlert(), mainWindow_, [sender](int returnCode) {
            sender->replyToApplicationShouldTerminate(returnCode != CKAlert::DefaultReturn);
        });
    };
    if (unsaved.isEmpty()) {
        askIfBusy();
        return TerminateLater;
    }
    CKSheetPresenter::shared().beginSheet(unsavedChangesAlert(unsaved, reason), mainWindow_,
                                          [sender, askIfBusy](int returnCode) {
                                              if (returnCode == CKAlert::DefaultReturn)
                                                  sender->replyToApplicationShouldTerminate(false);
                                              else
                                                  askIfBusy();
                                          });
    return TerminateLater;
}

void AppController::applicationCouldNotSavePreferences(ClipdeckApplication*, int errorNumber,
                                                       std::function<void()> ended)
{
    errors_->reportPreferencesLostAtQuit(
        errorNumber, QFileInfo(UserDefaults::standardUserDefaults().filePath()).absolutePath(), std::move(ended));
}

void AppController::applicationWillTerminate(ClipdeckApplication*)
{
    stopEditingName();
    archives_->cancelRunningExport();
    for (const std::shared_ptr<CKClipdeck>& clipdeck : clipdecks())
        clipdeck->saveIfNeeded();
    if (playbackController_)
        playbackController_->willTerminate();
}

// Documents ----------------------------------------------------------------------------------

bool AppController::application(ClipdeckApplication*, const QString& openFile)
{
    openFiles({openFile});
    return true;
}

void AppController::openFiles(const QStringList& paths)
{
    // Made absolute now: a file named on the command line is named from where the program
    // was started.
    for (const QString& path : paths)
        waitingFiles_ << FileNameBytes::absolutePath(path);
    takeWaitingFiles();
}

bool AppController::gridShowsShownClipdeck() const
{
    // The grid takes on the board the list shows as the list chooses it; while it shows
    // another (or none), files handed to it would go nowhere. Without a board shown there is
    // nothing to wait for: the user is told.
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    return !shown || mainWindow_->clipdeckView()->clipdeck() == shown;
}

void AppController::takeWaitingFiles()
{
    // Launching ends with the window shown, which the imports and their messages stand on.
    if (waitingFiles_.isEmpty() || isLaunching_ || !mainWindow_)
        return;
    QStringList clipdecks, sounds;
    for (const QString& path : std::exchange(waitingFiles_, {})) {
        const bool board = FileNameBytes::isUTF8(path) && CKArchiveController::isClipdeckOrArchive(path);
        (board ? clipdecks : sounds) << path;
    }
    if (!clipdecks.isEmpty())
        archives_->importFiles(clipdecks);
    // Sound files named with boards or archives go in once those are in (the last one
    // shows) or refused, onto the board shown then: while boards are brought in or exported
    // the list holds still, and they wait (archivesBusyChanged() takes them).
    if (isBusyWithArchives() || !gridShowsShownClipdeck())
        waitingFiles_ = sounds;
    else if (!sounds.isEmpty())
        addSoundFiles(sounds);
}

void AppController::addSoundFiles(const QStringList& paths)
{
    // Each group of files not taken: why, then the files, one a line.
    QStringList notTaken;
    const auto add = [&notTaken](const QString& why, const QStringList& lines) {
        if (!lines.isEmpty())
            notTaken << why + u'\n' + lines.join(u'\n');
    };
    const auto line = [](const QString& path, const QString& named, const QString& what = {}) {
        return CKFilesToImport::messageLine(path, named, what);
    };
    // Only looked at here (a look never waits on what it finds): a named pipe, a socket or a
    // device is never opened, and a folder goes in as a drop of it would, its files with it;
    // what it holds that cannot go in is named with the rest.
    QStringList named, files, missing, special, emptyFolders, notUTF8;
    for (const QString& path : paths) {
        if (!FileNameBytes::isUTF8(path)) {
            notUTF8 << line(path, path);
            continue;
        }
        const RegularFile::Kind kind = RegularFile::kindOf(path);
        if (kind == RegularFile::Kind::Missing) {
            missing << line(path, path);
            continue;
        }
        if (RegularFile::isSpecial(kind)) {
            special << line(path, path, RegularFile::describe(kind));
            continue;
        }
        const CKFilesToImport::Found found = CKFilesToImport::atPath(path);
        if (found.isEmpty()) {
            // Nothing below it but empty folders: the folder named is told, not each of them.
            emptyFolders << line(path, path);
            continue;
        }
        for (const QString& name : found.notUTF8)
            notUTF8 << line(name, path);
        for (const auto& [name, what] : found.notRegular)
            special << line(name, path, RegularFile::describe(what));
        for (const QString& folder : found.emptyFolders)
            emptyFolders << line(folder, path);
        for (const QString& gone : found.missing)
            missing << line(gone, path);
        if (!found.files.isEmpty()) {
            named << path;
            files << found.files;
        }
    }
    add(tr("These files were not found."), missing);
    add(tr("These names are not UTF-8: Clipdeck cannot open the files they name."), notUTF8);
    add(tr("These are not regular files, which Clipdeck does not open."), special);
    add(tr("These folders hold no files."), emptyFolders);

    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    const std::size_t cell = shown ? shown->nextAvailableCellFromIndex(0) : CKSoundParent::kNotFound;
    // When no board can take them, none goes.
    const auto whyNoBoardTakes = [&]() -> QString {
        if (!shown)
            return tr("No clipdeck is shown to take them.");
        if (cell == CKSoundParent::kNotFound)
            return tr("Every cell of the clipdeck \u201c%1\u201d is taken.").arg(shown->name());
        return {};
    };
    if (const QString why = files.isEmpty() ? QString() : whyNoBoardTakes(); !why.isEmpty()) {
        QStringList lines;
        for (const QString& path : std::as_const(named))
            lines << line(path, path);
        add(why, lines);
        files.clear();
    }
    if (!notTaken.isEmpty()) {
        // The files that go on are named by the import when it cannot take them.
        const QString heading =
            files.isEmpty() ? tr("The sound files were not added.") : tr("Some sound files were not added.");
        presentError(Error(QStringLiteral("AppController"), 1, heading, notTaken.join(u'\n')));
    }
    if (files.isEmpty())
        return;
    // As the sound panel and a drop take them: from the first free cell on.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : std::as_const(files))
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    mainWindow_->clipdeckView()->importFilesOnPasteboard(data, cell, false);
}

void AppController::importSounds()
{
    const std::shared_ptr<CKClipdeck> shown = shownClipdeck();
    if (!shown || !mainWindow_ || isBusyWithArchives())
        return;
    CKClipdeckView* view = mainWindow_->clipdeckView();
    const std::size_t cell = shown->nextAvailableCellFromIndex(0);
    CKClipdeckButtonLayer* layer = cell == CKSoundParent::kNotFound ? nullptr : view->buttonLayerAtIndex(cell);
    if (!layer) {
        beep(); // every cell is taken
        return;
    }
    view->buttonLayerDidReceiveDoubleClick(layer, tr("Import Sounds"));
}

// The controllers it owns --------------------------------------------------------------------

void AppController::presentError(const Error& error) { errors_->presentError(error); }

void AppController::presentSoundError(const Error& error) { errors_->presentSoundError(error); }

void AppController::reportUnloadableClipdecks(const Error& error) { errors_->reportUnloadableClipdecks(error); }

void AppController::reportUnwritableDataFolder(const Error& error) { errors_->reportUnwritableDataFolder(error); }

bool AppController::isBusyWithArchives() const { return archives_->isBusyWithArchives(); }

void AppController::archivesBusyChanged()
{
    validateMenuItems();
    if (mainWindow_)
        mainWindow_->tabBar()->updateLayerFrames();
    // Sound files named with boards or archives waited for them.
    takeWaitingFiles();
}

const CKSoundParent* AppController::selectedClipdeck() const { return boardList_->shownClipdeck().get(); }

void AppController::setLoadingEditors(bool loading) { preloader_->setLoadingEditors(loading); }

// Application menu ---------------------------------------------------------------------------

void AppController::showAboutBox()
{
    ZEPAboutBox& box = ZEPAboutBox::sharedAboutBox();
    box.setController(this);
    ZEPAboutBoxLikeMenu& links = box.likeMenu();
    links.setProductPageURL(ClipdeckWebAddresses::productPage());
    links.setDesktopStoreIdentifier(ClipdeckWebAddresses::desktopStoreIdentifier());
    links.setTabletStoreIdentifier(ClipdeckWebAddresses::tabletStoreIdentifier());
    if (!addedRemoteAboutItem_ && !ClipdeckWebAddresses::remoteStorePage().isEmpty()) {
        addedRemoteAboutItem_ = true;
        links.addItem({tr("Get Clipdeck Remote for iPad"), ClipdeckWebAddresses::remoteStorePage(),
                       ZEPImageNamed(QStringLiteral("prefs_toolbar_remote"))});
    }
    box.show();
    box.raise();
    box.activateWindow();
}

QString AppController::aboutBoxController(ZEPAboutBox*, const QString& willDisplayAppName)
{
    return willDisplayAppName + QStringLiteral("®");
}

void AppController::showReleaseNotes()
{
    if (!releaseNotesViewer_) {
        releaseNotesViewer_ = new ZEPTextViewer(kReleaseNotesPath);
        releaseNotesViewer_->setTitle(tr("Clipdeck Release Notes"));
    }
    releaseNotesViewer_->show();
    releaseNotesViewer_->raise();
    releaseNotesViewer_->activateWindow();
}

void AppController::getMoreSounds()
{
    const QUrl address = ClipdeckWebAddresses::soundLibrary();
    if (!address.isEmpty())
        QDesktopServices::openUrl(address);
}

void AppController::showPreferences()
{
    if (!preferencesController_) {
        preferencesController_ = new ZEPPreferencesController(nullptr, this);
        preferencesController_->addController(new CKGeneralPreferencesController);
        preferencesController_->addController(new CKPlaybackPreferencesController);
        preferencesController_->addController(new CKEditorPreferencesController);
        preferencesController_->addController(new CKMIDIPreferencesController);
        preferencesController_->addController(new CKRemotePreferencesController);
    }
    preferencesController_->showWindow(mainWindow_);
}

// Playback host ------------------------------------------------------------------------------

bool AppController::isTogglingLooping() const
{
    const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    return application && application->isTogglingLooping();
}

bool AppController::isTogglingStopOnLift() const
{
    const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    return application && application->isTogglingStopOnLift();
}

bool AppController::isTogglingRestartOnPress() const
{
    const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    return application && application->isTogglingRestartOnPress();
}
