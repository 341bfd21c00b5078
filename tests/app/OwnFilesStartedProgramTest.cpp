// The program's own files met by the program as a user starts it, on a display of the test's
// own: named pipes where its files go (its lock, the temporaries of the saves of the
// preferences, a board's document and a preset, the notes and lists beside the preferences),
// on whose open every start waited for good, are set aside and named each in a line, and the
// window shows; a later start still hands over to it; a master volume stored out of its range
// is refused with a word, the show starting at the standard level rather than mute. Whatever
// else stands at the lock file (a folder, a link, a file that cannot be opened) is set aside or
// left, told in a line, and the start goes on; a link named like a scratch folder of the
// program's leads to a folder of the user's that no start ever empties.
#include "platform/FoundationExtensions.h"
#include "platform/LockFile.h"
#include "platform/RegularFile.h"
#include "support/TestEnvironment.h"

#include "UnmovableFolder.h"

#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStart.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// A start of the program on the display, as far as its board's window.
void startToTheWindow(ProgramRun& run, const XvfbDisplay& display)
{
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
    run.setVariable("PULSE_SERVER", "unix:/nonexistent/no-pulse-here");
    run.start();
}

bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

} // namespace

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

TEST(OwnFilesInTheStartedProgram, WhatIsNoLockOfItsOwnAtTheLockFileIsToldInALineAndTheStartGoesOn)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    struct Case {
        const char* what;
        // Makes it at the lock's path; answers the end of the line that tells of it.
        std::function<QString(const QString& data, const QString& lock)> make;
    };
    const QString setAside = QStringLiteral(" was set aside as \u201cClipdeck.lock-skipped\u201d: ");
    const Case cases[] = {
        {"a folder",
         [&](const QString&, const QString& lock) {
             QDir().mkpath(lock + "/inside");
             return setAside + "it is a folder, not a regular file.";
         }},
        {"a link to nothing",
         [&](const QString& data, const QString& lock) {
             makeLink(data + "/nowhere", lock);
             return setAside + "it is a symbolic link, not a regular file.";
         }},
        {"a link to a file",
         [&](const QString& data, const QString& lock) {
             QFile file(data + "/the user's");
             file.open(QIODevice::WriteOnly);
             file.write("the user's");
             makeLink(data + "/the user's", lock);
             return setAside + "it is a symbolic link, not a regular file.";
         }},
        // Root opens any file whatever its mode: one that is immutable it cannot open for
        // writing, nor move.
        {"a file that cannot be opened for writing",
         [&](const QString&, const QString& lock) {
             QFile(lock).open(QIODevice::WriteOnly);
             if (!setImmutable(lock, true))
                 return QString();
             const QString denied = QString::fromLocal8Bit(std::strerror(EPERM));
             return QStringLiteral(" is left where it is, as it could not be set aside (%1): it cannot be opened as "
                                   "Clipdeck\u2019s lock (%1).")
                 .arg(denied);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        TempFolder home;
        ProgramRun run(home.path());
        const QString data = run.boardsFolder(), lock = data + "/Clipdeck.lock";
        ASSERT_TRUE(QDir().mkpath(data));
        const QString told = each.make(data, lock);
        // (The last case: those before it have run.)
        if (told.isEmpty())
            GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
        writeBoard(data, 0, "Show", {});
        startToTheWindow(run, display);
        const ProgramWindow board = ProgramWindow::waitFor(display, ProgramStart::BoardTitle);
        EXPECT_TRUE(board.exists()) << run.errors().toStdString();
        const QString line = QStringLiteral("\u201cClipdeck.lock\u201d in \u201c%1\u201d").arg(data) + told;
        EXPECT_TRUE(waitUntil([&] { return run.errors().contains(line); }, 60000)) << run.errors().toStdString();
        EXPECT_EQ(run.errors().count(line), 1) << "told once";
        EXPECT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
        setImmutable(lock, false);
        EXPECT_FALSE(QFile::exists(data + "/nowhere")) << "nothing made through a link";
        if (QFile::exists(data + "/the user's"))
            EXPECT_EQ(QFileInfo(data + "/the user's").size(), 10) << "the linked file untouched";
    }
}

// A link under the name of each scratch folder the program makes (an export's, an import's, an
// older version's import's, an unpacking's) leads to a folder of the user's: no start walks it.
TEST(OwnFilesInTheStartedProgram, LinksNamedLikeItsScratchFoldersAreNeverFollowedIntoTheUsersFolders)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    const QString data = run.boardsFolder(), temporary = home.file("tmp");
    writeBoard(data, 0, "Show", {});
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QString links[] = {
        data + "/.clipdeck-export-" + stringWithNewUUID(),
        data + "/.clipdeck-import-" + stringWithNewUUID(),
        data + "/Importing-" + stringWithNewUUID(),
        temporary + "/.clipdeck-unpacking-" + stringWithNewUUID(),
    };
    QStringList usersFiles;
    for (int i = 0; i < int(std::size(links)); ++i) {
        const QString folder = home.file(QStringLiteral("Music %1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder + "/Show.clipdeck"));
        for (const QString& name : {folder + "/kick.wav", folder + "/Show.clipdeck/Contents.xml",
                                    folder + "/Show.clipdeck/.import under way"}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's");
            usersFiles << name;
        }
        ASSERT_TRUE(makeLink(folder, links[i]));
    }
    run.setVariable("TMPDIR", temporary);
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        startToTheWindow(run, display);
        const ProgramWindow board = ProgramWindow::waitFor(display, ProgramStart::BoardTitle);
        ASSERT_TRUE(board.exists()) << run.errors().toStdString();
        ASSERT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
        for (const QString& file : std::as_const(usersFiles)) {
            QFile read(file);
            EXPECT_TRUE(read.open(QIODevice::ReadOnly) && read.readAll() == "the user's") << file.toStdString();
        }
    }
    EXPECT_FALSE(run.errors().contains("was cut short and was undone")) << run.errors().toStdString();
}

// A start that cannot go on (the lock's holder, here this test, does not answer) says why in a
// window, not on the error output alone, and ends once that window is closed or it is ended.
TEST(OwnFilesInTheStartedProgram, AStartThatCannotGoOnSaysWhyInAWindow)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    ASSERT_TRUE(QDir().mkpath(run.boardsFolder()));
    LockFile held(run.boardsFolder() + "/Clipdeck.lock");
    ASSERT_EQ(held.tryLock(), LockFile::Outcome::Taken);
    startToTheWindow(run, display);
    const QString why = QStringLiteral("Clipdeck is already running (process %1) but does not answer.").arg(getpid());
    EXPECT_TRUE(waitUntil([&] { return display.windowTitles().contains("Clipdeck"); }, 120000))
        << display.windowTitles().join(", ").toStdString() << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains(why)) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
}
