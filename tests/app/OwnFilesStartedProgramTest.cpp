// The program's own files met by the program as a user starts it, on a display of the test's
// own: named pipes where its files go (its lock, the temporaries of the saves of the
// preferences, a board's document and a preset, the notes and lists beside the preferences),
// on whose open every start waited for good, are set aside and named each in a line, and the
// window shows; a later start still hands over to it; a master volume stored out of its range
// is refused with a word, the show starting at the standard level rather than mute.
#include "platform/RegularFile.h"
#include "support/TestEnvironment.h"

#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStart.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

TEST(OwnFilesInTheStartedProgram, NamedPipesWhereItsFilesGoAreSetAsideAndNamedAndTheStartGoesOn)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show", {});
    // Stored by hand (this process keeps no range for it): no level the program plays at.
    run.defaults().setDouble(-3, "outputGain");
    ASSERT_TRUE(run.defaults().synchronize());
    // Made now: a run writes the preferences as it is made, which the program must not meet.
    ProgramRun second(home.path());
    const QString data = run.boardsFolder(), preferences = home.path() + "/.config/Clipdeck";
    ASSERT_TRUE(QDir().mkpath(data + "/Presets"));
    const QString pipes[] = {
        data + "/Clipdeck.lock",
        preferences + "/.com.corvanesw.clipdeck.plist.clipdeck-write-Ab3dE9",
        data + "/0.clipdeck/.Contents.xml.clipdeck-write-Ab3dE9",
        data + "/Presets/.Echo.auconfiguration.clipdeck-write-Ab3dE9",
        preferences + "/com.corvanesw.clipdeck.chain_in_making.plist",
        preferences + "/com.corvanesw.clipdeck.chain_held_back.plist",
        preferences + "/com.corvanesw.clipdeck.lv2_bundles.plist",
        preferences + "/com.corvanesw.clipdeck.au_cache.plist",
    };
    for (const QString& pipe : pipes)
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << pipe.toStdString();

    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
    run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    run.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, ProgramStart::BoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    for (const QString& pipe : pipes) {
        SCOPED_TRACE(pipe.toStdString());
        const QFileInfo info(pipe);
        const QString line = QStringLiteral("\u201c%1\u201d in \u201c%2\u201d was set aside as \u201c%1-skipped\u201d: it "
                                            "is a named pipe, not a regular file.")
                                 .arg(info.fileName(), info.absolutePath());
        EXPECT_TRUE(waitUntil([&] { return run.errors().contains(line); }, 60000)) << run.errors().toStdString();
        EXPECT_EQ(run.errors().count(line), 1) << "told once";
        EXPECT_EQ(RegularFile::kindOf(pipe + "-skipped"), RegularFile::Kind::NamedPipe);
    }
    EXPECT_TRUE(QFileInfo(data + "/Clipdeck.lock").isFile()) << "the lock is taken in the pipe's place";
    EXPECT_TRUE(run.errors().contains("Clipdeck\u2019s preferences hold \u201c-3\u201d as the master volume, which is "
                                      "no level from 0% to 100%: the master volume starts at 100%."))
        << run.errors().toStdString();

    // The program that runs is the only one: a later start hands over to it and ends.
    second.setVariable("QT_QPA_PLATFORM", "offscreen");
    second.start();
    ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();

    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
    EXPECT_DOUBLE_EQ(run.storedDefaults().doubleForKey("outputGain"), 1.0);
}
