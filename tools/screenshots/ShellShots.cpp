// The main window of the running program with more boards than fit (the rest folded behind
// the last tab shown), and the sheets it shows: the name sheet, the confirmations (also the
// one of changes that cannot be saved), an error (also a full disk at start, plug-ins and the
// effects chain left out at start, and a damaged sound's beside the window),
// the remotes' pairing sheet, the export's progress and the Import panel. The program's
// controller runs over a boards folder of sample boards in the tool's own settings folders,
// as the program starts; the sheets are the ones its commands bring
// up. No sound device is needed: when the output does not run, the alert that says so is
// answered first.
#include "Screenshots.h"

#include "app/shell/AppController.h"
#include "app/shell/CKAlert.h"
#include "app/archives/CKArchiveController.h"
#include "app/archives/CKClipdeckImportPanel.h"
#include "app/tabs/CKClipdeckNameController.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/archives/CKExportController.h"
#include "app/drawer/CKFooterController.h"
#include "app/preferences/CKRemoteConnectController.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/shell/CKSingleInstance.h"
#include "app/tabs/CKTabBarView.h"
#include "app/shell/CKWindowFrameAutosave.h"
#include "app/shell/ClipdeckApplication.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSource.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "effects/ZEPAUConfigurationController.h"
#include "effects/ZEPAudioUnits.h"
#include "platform/FileTree.h"
#include "platform/XMLElement.h"
#include "platform/UserDefaults.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKServerController.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QStringList kBoards = {"Act 1",        "Act 2", "Interval Music", "Sound Effects", "Crowd",
                             "Radio Stings", "Weather", "Encore",       "Walk-out Music"};

// The sample boards, in a boards folder of their own.
void writeSampleBoards()
{
    FileTree::remove(CKClipdeck::clipdecksFolder());
    for (qsizetype index = 0; index < kBoards.size(); ++index) {
        CKClipdeck board;
        board.setName(kBoards[index]);
        board.saveToPath(CKClipdeck::pathForBundleAtIndex(std::size_t(index)));
    }
}

// The program as it runs: its controller, launched over the sample boards, showing the
// board at shown.
class RunningProgram {
public:
    explicit RunningProgram(qsizetype shown)
    {
        writeSampleBoards();
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setInteger(shown, AppController::SelectedClipdeckIndexKey);
        // The remote service would publish on the machine's network.
        defaults.setBool(false, QStringLiteral("RemoteEnabled"));
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->setDelegate(controller_.get());
        controller_->awakeFromNib();
        controller_->finishLaunching();
        // The height the window's rule gives its width, with the drawer as stored.
        window()->resize(940, int(CKFooterController::ruledWindowSize(QSizeF(940, 0), controller_->footer()->isShowingMasterOutput())
                                      .height()));
        pictureOfWindow(*window()); // shown and laid out at its size
        waitForShownBoard(*controller_);
        // Without a sound output the program says so once, over the window.
        const ZEPAudioPlayer* output = CKPlaybackController::sharedPlaybackController()->outputAudioPlayer();
        if (output && !output->isRunning())
            answerSheet(CKAlert::FirstButtonReturn);
    }
    // The program ends without a trace: the next pictures start from no boards, as before.
    ~RunningProgram()
    {
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->setDelegate(nullptr);
        controller_.reset();
        FileTree::remove(CKClipdeck::clipdecksFolder());
        UserDefaults::standardUserDefaults().removeObjectForKey(AppController::SelectedClipdeckIndexKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(CKWindowFrameAutosave::MainWindowFrameKey);
    }

    AppController& controller() { return *controller_; }
    CKClipdeckWindow* window() const { return controller_->mainWindow(); }

    // The sheet the program shows, once it shows (null when none comes).
    static QDialog* sheet()
    {
        processEventsUntil([] { return CKSheetPresenter::shared().isShowingSheet(); });
        return CKSheetPresenter::shared().currentSheet();
    }
    static void answerSheet(int returnCode)
    {
        if (auto* alert = qobject_cast<CKAlert*>(sheet()))
            alert->pressButtonWithReturnCode(returnCode);
    }

    // The sheet showing (or another window over the main one), at the top of the window, over
    // the window's picture, dimmed; over draws on the sheet's picture first (in the sheet's own
    // coordinates).
    QImage pictureOfSheet(QWidget* shown = sheet(), const std::function<void(QPainter&)>& over = {})
    {
        if (!shown)
            return QImage();
        QImage picture = window()->grab().toImage();
        QImage sheetPicture = pictureOfWindow(*shown);
        if (picture.isNull() || sheetPicture.isNull())
            return QImage();
        if (over) {
            QPainter sheetPainter(&sheetPicture);
            over(sheetPainter);
        }
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
        const qreal scale = picture.devicePixelRatio();
        const QPointF origin((picture.width() / scale - sheetPicture.width() / sheetPicture.devicePixelRatio()) / 2,
                             24);
        painter.setPen(QColor(0, 0, 0, 90));
        painter.drawRect(QRectF(origin, sheetPicture.deviceIndependentSize()).adjusted(-1, -1, 0, 0));
        painter.drawImage(origin, sheetPicture);
        return picture;
    }

private:
    std::unique_ptr<AppController> controller_ = std::make_unique<AppController>();
};

// Sounds in the shown board's cells, as if they had been dragged in and loaded (never
// saved).
void addSampleSounds(CKClipdeck& board)
{
    const struct {
        std::size_t cell;
        const char* name;
        const char* label;
    } sounds[] = {
        {0, "Door bell", "red"},       {1, "Thunder roll", "blue"},          {2, "Applause", ""},
        {8, "Car horn", "yellow"},     {9, "Rain on a tin roof", "orange"}, {17, "Clock chime", "gray"},
    };
    for (const auto& sample : sounds) {
        auto sound = std::make_shared<CKSoundSource>();
        sound->setName(QString::fromUtf8(sample.name));
        sound->setBackgroundColor(QString::fromUtf8(sample.label));
        sound->setEditorLoaded(true);
        board.addSound(sound, sample.cell, false);
    }
}

} // namespace

QImage mainWindowScreenshot()
{
    // "Encore" is folded away: the last tab shown stands for it.
    RunningProgram program(7);
    addSampleSounds(*program.controller().shownClipdeck());
    return pictureOfWindow(*program.window());
}

QImage nameSheetScreenshot()
{
    RunningProgram program(3);
    program.controller().tabs().clipdeckControlClicked(CKClipdeckWindow::kRenameClipdeckTag);
    auto* sheet = qobject_cast<CKClipdeckNameController*>(RunningProgram::sheet());
    if (!sheet)
        return QImage();
    sheet->nameTextField()->selectAll();
    QImage picture = program.pictureOfSheet();
    sheet->reject();
    return picture;
}

QImage quitConfirmationScreenshot()
{
    RunningProgram program(3);
    // A board getting ready to import sounds keeps the program busy.
    program.controller().clipdeckAtIndex(3)->setIsPreImporting(true);
    if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
        application->terminate(TerminationRequest::Quit);
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::DefaultReturn); // "Cancel": the program goes on
    program.controller().clipdeckAtIndex(3)->setIsPreImporting(false);
    return picture;
}

QImage deleteConfirmationScreenshot()
{
    RunningProgram program(3);
    addSampleSounds(*program.controller().shownClipdeck());
    program.controller().tabs().clipdeckControlClicked(CKClipdeckWindow::kDeleteClipdeckTag);
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::DefaultReturn); // "Cancel": the board stays
    return picture;
}

QImage errorSheetScreenshot()
{
    RunningProgram program(3);
    program.controller().presentError(AppController::outputNotRunningError(
        "No audio output device was found: no JACK server is running, no PulseAudio server answers, and ALSA "
        "lists no sound card. Start a JACK or PulseAudio server, or connect a sound card."));
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::FirstButtonReturn);
    return picture;
}

// The boards folder as a user's home would have it, for the texts of the two pictures below.
const QString kUsersBoardsFolder = QStringLiteral("/home/stage/.local/share/Clipdeck");

// Quitting while a board's changes cannot be written: the question before they are lost.
QImage unsavedChangesScreenshot()
{
    RunningProgram program(1);
    CKSheetPresenter::shared().beginSheet(
        AppController::unsavedChangesAlert({"Act 2"}, CKClipdeck::saveFailureReason(ENOSPC, kUsersBoardsFolder + "/1.clipdeck")),
        program.window(), [](int) {});
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::DefaultReturn); // "Cancel": the program goes on
    return picture;
}

// The start on a disk without free space: the window says so once it shows.
QImage diskFullScreenshot()
{
    RunningProgram program(0);
    program.controller().reportUnwritableDataFolder(CKSingleInstance::lockFailureError(ENOSPC, kUsersBoardsFolder));
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::FirstButtonReturn);
    return picture;
}

// Plug-in bundles that the scan left out at start, named in one message, each with why.
QImage pluginsLeftOutScreenshot()
{
    RunningProgram program(0);
    program.controller().presentError(ZEPAudioUnits::leftOutBundlesError(
        {{"/home/stage/.lv2/deep-reverb.lv2",
          "Reading its description files crashed the plug-in scan (signal 11: Segmentation fault)."},
         {"/usr/lib/lv2/tape-echo.lv2",
          "Its plug-in <urn:example:tape-echo> declares a port index of 1000000000; Clipdeck takes indices 0 to 4095."}}));
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::FirstButtonReturn);
    return picture;
}

// The start after a run that ended while the stored master chain was made.
QImage chainLeftOutScreenshot()
{
    RunningProgram program(0);
    program.controller().presentError(
        ZEPAUConfigurationController::chainHeldBackError("Stage Tools: Tape Echo", "/home/stage/.lv2/tape-echo.lv2"));
    QImage picture = program.pictureOfSheet();
    RunningProgram::answerSheet(CKAlert::FirstButtonReturn);
    return picture;
}

// A press of a sound whose file is missing: the alert stands beside the window, which is not
// dimmed, since its keys go on playing.
QImage soundErrorScreenshot()
{
    RunningProgram program(0);
    const std::shared_ptr<CKClipdeck> board = program.controller().shownClipdeck();
    if (!board)
        return QImage();
    XMLElement element("sound");
    element.setAttribute("name", "Thunder");
    element.setAttribute("path", "Cache/thunder.m4a");
    const auto sound = CKSoundCachedFileSource::initWithXMLElement(element, board.get());
    board->addSound(sound, 0, false);
    sound->play();
    CKAlert* alert = nullptr;
    processEventsUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<CKAlert*>(widget); shown && shown->objectName() == "soundErrorAlert")
                alert = shown;
        }
        return alert != nullptr;
    });
    if (!alert)
        return QImage();
    // The sound's folder as it would be in a user's home, not the tool's temporary one.
    alert->setInformativeText(alert->informativeText().replace(
        QDir::toNativeSeparators(sound->fullCachePath()),
        kUsersBoardsFolder + "/0.clipdeck/Cache/3F2A9C1E-6B7D-4E21-9A4C-0D5E8B1F7C32-thunder.m4a"));
    QImage picture = program.window()->grab().toImage();
    const QImage alertPicture = pictureOfWindow(*alert);
    QPainter painter(&picture);
    const qreal scale = picture.devicePixelRatio();
    const QPointF origin((picture.width() / scale - alertPicture.width() / alertPicture.devicePixelRatio()) / 2, 60);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(QRectF(origin, alertPicture.deviceIndependentSize()).adjusted(-1, -1, 0, 0));
    painter.drawImage(origin, alertPicture);
    painter.end();
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn); // "Leave": the sound stays
    return picture;
}

// Two remotes: one paired, one waiting for its passcode, half typed. The controller hears
// them as its server would hand their messages on; it listens nowhere.
QImage remotePairingSheetScreenshot()
{
    namespace P = CKRemoteProtocol;
    const auto asksToPair = [](const QString& name, qint64 passcode) {
        return QVariantMap{{P::MessageTypeKey, P::ConnectVerify},
                           {P::ClientIdentifierKey, "id-" + name},
                           {P::ClientHostNameKey, name},
                           {P::PasscodeKey, passcode}};
    };
    CKServerController server; // outlives the program, which closes the sheet
    server.dictionaryReceived(asksToPair("Front of House iPad", 2741), "192.168.1.21", 1);
    server.dictionaryReceived(asksToPair("Stage Left iPad", 8305), "192.168.1.22", 2);
    while (server.listOfPendingClientNames().size() < 2)
        QCoreApplication::processEvents();
    server.clientName("Front of House iPad", 2741);

    RunningProgram program(3);
    auto* sheet = new CKRemoteConnectController(&server);
    CKSheetPresenter::shared().beginSheet(sheet, program.window(), {});
    sheet->digits()[0]->setText("8");
    sheet->digits()[1]->setText("3");
    sheet->advanceDigit(sheet->digits()[1]);
    QImage picture = program.pictureOfSheet();
    sheet->done(0);
    server.setRemoteEnabled(false);
    return picture;
}

QImage exportSheetScreenshot()
{
    RunningProgram program(1);
    auto* sheet = new CKExportController;
    sheet->setInfo({{CKExportController::TitleKey, QStringLiteral("Exporting Act 2...")},
                    {CKExportController::MessageKey, QStringLiteral("(3/8) Thunder Roll")},
                    {CKExportController::ProgressKey, 0.34},
                    {CKExportController::IconKey, CKArchiveController::ArchiveIconName}});
    CKSheetPresenter::shared().beginSheet(sheet, program.window(), {});
    QImage picture = program.pictureOfSheet();
    sheet->done(0);
    return picture;
}

namespace {

// A folder in the temporary folder holding empty folders and files of those names, made
// anew. Its path and dates are fixed, so a panel's picture is the same from run to run.
QDir sampleFolder(const QString& name, std::initializer_list<const char*> folders,
                  std::initializer_list<const char*> files)
{
    QDir samples(QDir::temp().filePath(name));
    FileTree::remove(samples.path());
    samples.mkpath(QStringLiteral("."));
    for (const char* folder : folders)
        samples.mkpath(QString::fromUtf8(folder));
    for (const char* file : files) {
        QFile made(samples.filePath(QString::fromUtf8(file)));
        made.open(QIODevice::WriteOnly);
    }
    const timespec fixed[2] = {{1773518400, 0}, {1773518400, 0}}; // 14 March 2026
    for (const QString& entry : samples.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        utimensat(AT_FDCWD, QFile::encodeName(samples.filePath(entry)).constData(), fixed, 0);
    return samples;
}

} // namespace

QImage importPanelScreenshot()
{
    // What a user brings in: board folders, an archive, and other files.
    QDir samples = sampleFolder(QStringLiteral("Clipdeck Samples"), {"Act 3.clipdeck", "Matinee.clipdeck"},
                                {"Encore.ckzip", "Cue List.txt"});
    RunningProgram program(3);
    auto* panel = new CKClipdeckImportPanel;
    panel->setDirectory(samples.path());
    panel->selectFile(samples.filePath(QStringLiteral("Act 3.clipdeck")));
    panel->resize(640, 400);
    CKSheetPresenter::shared().beginSheet(panel, program.window(), {});
    QImage picture = program.pictureOfSheet();
    panel->reject();
    FileTree::remove(samples.path());
    return picture;
}

QImage addSoundPanelScreenshot()
{
    // Sounds as they come, with a file that is none.
    QDir samples = sampleFolder(QStringLiteral("Clipdeck Sounds"), {},
                                {"Door bell.wav", "Thunder roll.aiff", "Applause.mp3", "Crowd.flac", "Cue List.txt"});
    RunningProgram program(3);
    // The panel a second click on an empty cell opens.
    CKClipdeckView* grid = program.window()->clipdeckView();
    grid->buttonLayerDidReceiveDoubleClick(grid->buttonLayerAtIndex(5));
    auto* panel = program.window()->findChild<QFileDialog*>(QStringLiteral("addSoundPanel"));
    if (!panel) {
        FileTree::remove(samples.path());
        return QImage();
    }
    panel->setDirectory(samples.path());
    panel->resize(640, 400);
    QImage picture = program.pictureOfSheet(panel);
    panel->reject();
    FileTree::remove(samples.path());
    return picture;
}

QImage editorSheetScreenshot()
{
    RunningProgram program(3);
    CKClipdeck& board = *program.controller().shownClipdeck();
    addSampleSounds(board);
    QTemporaryDir folder;
    const QString phrase = writeSamplePhrase(folder.filePath(QStringLiteral("Opening line.wav")), kSamplePhraseFrames);
    const std::shared_ptr<CKSoundCachedFileSource> sound = CKSoundCachedFileSource::initWithPath(phrase, &board);
    if (!sound)
        return QImage();
    sound->setName(QStringLiteral("Opening line"));
    board.addSound(sound, 3, false);
    sound->editor();
    processEventsUntil([&] { return sound->isEditorLoaded() && !sound->isImporting(); });

    CKEditorController* editor = CKEditorController::sharedEditorController();
    editor->editSoundSource(sound);
    processEventsUntil([&] { return editor->isShowing() && editor->isPlayable(); });
    CKAudioFileEditor* model = editor->audioEditor();
    if (!model)
        return QImage();
    CKEditorWindow* sheet = editor->window();
    sheet->resize(900, 470);
    addSampleEdits(*model);
    CKAudioEditorView* view = sheet->editorView();
    view->waveformEdited();
    editor->editorViewDidEditSamples(view);
    model->setPlaybackLocation(150000);
    view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(view->relativeIndexWithAbsoluteIndex(85000),
                                                          view->relativeIndexWithAbsoluteIndex(100000)));
    editor->editorViewDidUpdatePlaybackLocation(view, view->relativeIndexWithAbsoluteIndex(150000));
    // The resize above draws the waveform as it stood, stretched, until the resize has calmed:
    // the picture shows it drawn anew, edits and all.
    processEventsUntil([&] { return !view->inLiveResize(); });
    // The waveform's menu open at the end of the selection, as a right click there opens it.
    QMenu* menu = view->commandsMenu();
    emit menu->aboutToShow();
    menu->adjustSize();
    const QImage menuPicture = menu->grab().toImage();
    emit menu->aboutToHide();
    const double x = view->viewLocationFromRelativeLocation(view->relativeIndexWithAbsoluteIndex(100000));
    const QPoint at = view->mapTo(sheet, view->convertPointToQt(QPointF(x, view->waveformRect().center().y())).toPoint());
    QImage picture = program.pictureOfSheet(program.sheet(), [&](QPainter& painter) { painter.drawImage(at, menuPicture); });
    editor->cancelClicked();
    return picture;
}
