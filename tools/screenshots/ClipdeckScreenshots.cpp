// Writes the documentation's pictures of the program's windows into a folder:
//   clipdeck_screenshots docs [name.png ...]
// Run on a display (xvfb-run gives one). With names, only those pictures are made.
#include "Screenshots.h"

#include "app/shell/ClipdeckApplication.h"
#include "app/shell/ClipdeckDefaults.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

namespace {

// Pairs each output file name with the function that makes its QImage. main walks that table from
// top to bottom, skips entries not asked for, rejects pictures that isBlank finds uniform and
// saves the rest as PNG. The environment and the defaults are set before the application object is
// built, and that object lives until main returns, so every picture function runs with it in
// place. A picture that cannot be made does not end the run: it is counted, and the count decides
// the exit status.
struct Screenshot {
    const char* fileName;
    std::function<QImage()> take;
};

// The table's order is the order in which pictures are made. The file name is also the key for
// choosing pictures on the command line, extension included.
const Screenshot kScreenshots[] = {
    {"preferences-general.png", generalPreferencesScreenshot},
    {"preferences-playback.png", playbackPreferencesScreenshot},
    {"preferences-editor.png", editorPreferencesScreenshot},
    {"preferences-midi.png", midiPreferencesScreenshot},
    {"preferences-remote.png", remotePreferencesScreenshot},
    {"about-box.png", aboutBoxScreenshot},
    {"splash-screen.png", splashScreenScreenshot},
    {"text-viewer.png", textViewerScreenshot},
    {"main-window.png", mainWindowScreenshot},
    {"name-sheet.png", nameSheetScreenshot},
    {"remote-pairing-sheet.png", remotePairingSheetScreenshot},
    {"quit-confirmation.png", quitConfirmationScreenshot},
    {"delete-confirmation.png", deleteConfirmationScreenshot},
    {"error-sheet.png", errorSheetScreenshot},
    {"unsaved-changes-confirmation.png", unsavedChangesScreenshot},
    {"disk-full-sheet.png", diskFullScreenshot},
    {"plug-ins-left-out-sheet.png", pluginsLeftOutScreenshot},
    {"effects-chain-left-out-sheet.png", chainLeftOutScreenshot},
    {"sound-error-alert.png", soundErrorScreenshot},
    {"export-sheet.png", exportSheetScreenshot},
    {"import-panel.png", importPanelScreenshot},
    {"add-sound-panel.png", addSoundPanelScreenshot},
    {"drawer-controls.png", drawerControlsScreenshot},
    {"main-window-drawer-open.png", drawerOpenScreenshot},
    {"main-window-drawer-closed.png", drawerClosedScreenshot},
    {"master-output-drawer.png", drawerAloneScreenshot},
    {"board-grid.png", boardGridScreenshot},
    {"board-long-names.png", longNamesScreenshot},
    {"many-boards.png", manyBoardsScreenshot},
    {"cell-menu.png", cellMenuScreenshot},
    {"volume-bubble.png", volumeBubbleScreenshot},
    {"empty-board.png", emptyBoardScreenshot},
    {"save-preset-sheet.png", savePresetSheetScreenshot},
    {"add-effect-menu.png", addEffectMenuScreenshot},
    {"effects-pane.png", effectsPaneScreenshot},
    {"editor.png", editorViewScreenshot},
    {"editor-sheet.png", editorSheetScreenshot},
};

// A picture of one colour is a window that was never painted.
bool isBlank(const QImage& picture)
{
    // A null image has no pixel to read, so it must be caught before pixel(0, 0).
    if (picture.isNull())
        return true;
    const QRgb first = picture.pixel(0, 0);
    // Every third pixel in both directions is enough to tell a painted window: a picture 7 pixels
    // wide is read at x = 0, 3 and 6. A detail that falls wholly between those points is not seen.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            if (picture.pixel(x, y) != first)
                return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // The windows read and write settings: keep them away from the user's own.
    QTemporaryDir home;
    // This has to come before the defaults and the application, which could otherwise look up the
    // user's folders first. home is declared before the application, so it is destroyed after it
    // and the folder outlasts the program's windows.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(variable, home.filePath(QString::fromLatin1(variable)).toLocal8Bit());
    // The program's own application object and defaults: the main window's pictures come
    // from its running controller.
    ClipdeckRegisterDefaults();
    ClipdeckApplication application(argc, argv);
    QCoreApplication::setApplicationName("Clipdeck");
    QCoreApplication::setApplicationVersion(CLIPDECK_VERSION);
    // The first argument is the program's own name; mid(1) drops it, leaving the folder and then
    // the picture names.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: clipdeck_screenshots <folder> [name.png ...]\n");
        return 2;
    }
    const QDir folder(arguments.first());
    const QStringList wanted = arguments.mid(1);
    int failures = 0;
    for (const Screenshot& shot : kScreenshots) {
        if (!wanted.isEmpty() && !wanted.contains(shot.fileName))
            continue;
        const QImage picture = shot.take();
        const QString path = folder.filePath(shot.fileName);
        // The blank test runs first, so a null or unpainted picture leaves no file behind from
        // this run. A save that fails, for instance because the folder does not exist, counts in
        // the same way.
        if (isBlank(picture) || !picture.save(path, "PNG")) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
    }
    return failures == 0 ? 0 : 1;
}
