// Alerts and sheets of the program as a user starts it, on a display of the test's own: while
// an alert of the start stands over the board, a click on the board leaves the board's keys
// playing and the alert's own keys closing it; while the sheet that renames the board stands
// over it, a click on the board leaves the typing with the sheet's field; an alert naming
// thirty files stands whole on a 1024 x 768 screen, centred on the board; preferences that
// cannot be read are kept and told, not written over, before the welcome window of the first
// start that makes of the start.
#include "platform/PropertyList.h"
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStart.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace clipdeck::test;

namespace {

// A board folder without its document: the start skips it and says so in an alert.
void writeUnreadableBoard(const ProgramRun& run, int index)
{
    ASSERT_TRUE(QDir().mkpath(run.boardsFolder() + QStringLiteral("/%1.clipdeck/Cache").arg(index)));
}

bool isShown(const ProgramWindow& window)
{
    for (const ProgramWindow& shown : ProgramWindow::visibleOfClass(window.display(), ProgramStart::ProgramClass))
        if (shown.id() == window.id())
            return true;
    return false;
}

} // namespace

TEST(AlertsInTheStartedProgram, AClickOnTheBoardUnderAnAlertLeavesTheBoardsKeysPlayingAndTheAlertsKeysClosingIt)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    writeBoardWithOneSound(run.boardsFolder(), "Show", "Ramp", makeLosslessRamp(files, "ramp.m4a", 40 * 44100));
    writeUnreadableBoard(run, 1);
    ProgramStart start(display, run);
    ASSERT_TRUE(start.started());
    const ProgramWindow& board = start.board();
    const ProgramWindow alert = ProgramWindow::waitForPopup(display, ProgramStart::ProgramClass, board);
    ASSERT_TRUE(alert.exists()) << "the start showed no alert";

    // A click on the cell of key 1, beside the alert, as an operator clicks a cell to play
    // it; the keys then go wherever the click left the keyboard.
    const QPoint cell(60, 85);
    ASSERT_FALSE(alert.geometry().contains(board.geometry().topLeft() + cell)) << "the alert covers the cell";
    board.click(cell);
    EXPECT_GE(pressUntilHeard([&] { ProgramWindow::pressKeys(display, {"1"}); }, start.recorder(),
                              [](float sample) { return sample != 0.0f; }),
              0)
        << "key 1 did not play after the click: the keyboard is with " << focusedWindow(display).title().toStdString();
    ProgramWindow::pressKeys(display, {"Return"});
    EXPECT_TRUE(waitUntil([&] { return !isShown(alert); })) << "Return did not close the alert";
    ASSERT_TRUE(run.endWith(SIGTERM));
}

TEST(AlertsInTheStartedProgram, AClickOnTheBoardUnderTheRenameSheetLeavesTheTypingWithItsField)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show", {});
    ProgramStart start(display, run);
    ASSERT_TRUE(start.started());
    const ProgramWindow& board = start.board();
    runOn(display, "xdotool", {"windowfocus", "--sync", board.id()});

    // Board > Rename Clipdeck..., the menu's second item, by its keys.
    ProgramWindow::pressKeys(display, {"alt+b"});
    ASSERT_TRUE(ProgramWindow::waitForPopup(display, ProgramStart::ProgramClass, board).exists())
        << "the Board menu did not open";
    ProgramWindow::pressKeys(display, {"Down", "Return"});
    const ProgramWindow sheet = ProgramWindow::waitFor(display, QStringLiteral("Clipdeck Name"));
    ASSERT_TRUE(sheet.exists()) << "the rename sheet did not open:"
                                << ProgramWindow::describeVisibleOfClass(display, ProgramStart::ProgramClass).toStdString();

    // A click on the cell of key 1, beside the sheet; then a name typed wherever the click
    // left the keyboard, and Return.
    const QPoint cell(60, 85);
    ASSERT_FALSE(sheet.geometry().contains(board.geometry().topLeft() + cell)) << "the sheet covers the cell";
    board.click(cell);
    ProgramWindow::pressKeys(display, {"ctrl+a"});
    runOn(display, "xdotool", {"type", "Encore"});
    ProgramWindow::pressKeys(display, {"Return"});
    EXPECT_TRUE(ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Encore"), 20000).exists())
        << "the name did not reach the sheet: the keyboard is with " << focusedWindow(display).title().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
}

TEST(AlertsInTheStartedProgram, AnAlertNamingThirtyFilesStandsWholeOnA1024By768ScreenCentredOnTheBoard)
{
    const QRect screen(0, 0, 1024, 768);
    XvfbDisplay display(screen.size());
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show", {});
    for (int index = 1; index <= 30; ++index)
        writeUnreadableBoard(run, index);
    // No sound device: the alert that says so waits behind the one of the boards.
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
    run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, ProgramStart::BoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    const ProgramWindow alert = ProgramWindow::waitForPopup(display, ProgramStart::ProgramClass, board);
    ASSERT_TRUE(alert.exists()) << run.errors().toStdString();
    ASSERT_TRUE(run.errors().contains("Some clipdecks could not be loaded.")) << run.errors().toStdString();

    // The alert at its full size, its list showing a good part of its items (read again
    // while it is smaller: a window sized after it showed grows where it stands).
    QRect frame;
    EXPECT_TRUE(waitUntil([&] { return (frame = alert.geometry()).height() > 300; }, 10000)) << frame.height() << " px high";
    // (There is no window manager: the screen's available area is all of it.)
    EXPECT_TRUE(screen.contains(frame)) << "the alert's frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                        << "x" << frame.height() << " is not within the screen";
    EXPECT_LE(std::abs(frame.center().x() - board.geometry().center().x()), 16) << "not centred on the board";
    ASSERT_TRUE(run.endWith(SIGTERM));
}

TEST(AlertsInTheStartedProgram, PreferencesCutShortAreKeptWholeUnderAnotherNameAndAnAlertSaysSo)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show", {});
    // A show's settings, cut short as a machine that lost its power may leave them.
    const QString path = run.defaults().filePath();
    run.defaults().setDouble(0.5, "duckingVolume");
    run.defaults().setObject("Hall", "ZEPAUConfiguration");
    run.defaults().setBool(false, "RemoteEnabled");
    ASSERT_TRUE(run.defaults().synchronize());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray cutShort = file.readAll().left(file.size() * 2 / 3);
    ASSERT_TRUE(file.resize(cutShort.size()));
    file.close();
    const QString keptAs = path + "-skipped";

    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.start();
    // Without its settings, the start is a first start, with its welcome window: the alert
    // that says why comes before it, alone. (The sound output runs on the test's server: the
    // one alert of the start is this one.)
    const auto shownWindows = [&] { return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass); };
    std::vector<ProgramWindow> shown;
    ASSERT_TRUE(waitUntil([&] { return !(shown = shownWindows()).empty(); })) << run.errors().toStdString();
    ASSERT_EQ(shown.size(), 1u) << ProgramWindow::describeVisibleOfClass(display, ProgramStart::ProgramClass).toStdString();
    const ProgramWindow alert = shown.front();
    EXPECT_TRUE(run.errors().contains("Clipdeck's preferences could not be read.")) << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains("it is cut short or damaged")) << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains("kept as \u201ccom.corvanesw.clipdeck.plist-skipped\u201d"))
        << run.errors().toStdString();
    // Return as a hand gives it: the alert closes as it goes down, and it comes up on the window
    // that follows (keys sent to a window alone, a press and a release at once, leave the
    // server's keyboard out of step with what the program was given).
    const auto holdsKeyboard = [&](const ProgramWindow& window) {
        return runOn(display, "xdotool", {"getwindowfocus"}).trimmed() == window.id();
    };
    ASSERT_TRUE(waitUntil([&] { return holdsKeyboard(alert); }));
    runOn(display, "xdotool", {"keydown", "Return"});
    // Then the welcome window, still before the board.
    ASSERT_TRUE(waitUntil([&] {
        shown = shownWindows();
        return shown.size() == 1 && shown.front().id() != alert.id();
    })) << ProgramWindow::describeVisibleOfClass(display, ProgramStart::ProgramClass).toStdString();
    EXPECT_TRUE(ProgramWindow::visibleIds(display, ProgramStart::BoardTitle).isEmpty()) << "the board came first";
    const ProgramWindow welcome = shown.front();
    ASSERT_TRUE(waitUntil([&] { return holdsKeyboard(welcome); })) << "the welcome window did not take the keyboard";
    runOn(display, "xdotool", {"keyup", "Return"});
    ProgramWindow::pressKeys(display, {"Return"});
    const ProgramWindow board = ProgramWindow::waitFor(display, ProgramStart::BoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();

    // The program writes its settings anew beside what it kept (closing the welcome window
    // was stored).
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<QVariant> stored = PropertyList::readFromFile(path);
        return stored && stored->toMap().value(ZEPSplashScreen::OnStartupKey).toBool();
    }));
    ASSERT_TRUE(run.endWith(SIGTERM));
    QFile kept(keptAs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), cutShort) << "kept whole";
    EXPECT_EQ(run.errors().count("Clipdeck's preferences could not be read."), 1) << run.errors().toStdString();
    EXPECT_FALSE(run.storedDefaults().unreadFile()) << "the next start reads its settings";
}
