// The program itself, started as a user starts it, each run with a home of its own: on a
// display of its own (Xvfb) with a JACK server, without any sound device, twice at once.
#include "app/shell/CKSingleInstance.h"
#include "app/windows/ZEPSplashScreen.h"

#include "platform/OwnFile.h"
#include "platform/UserDefaults.h"
#include "support/JackTestServer.h"
#include "support/SettleEventLoop.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "ProgramRun.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kCannotPlay = QStringLiteral("Clipdeck cannot play sound.");

} // namespace

TEST(ClipdeckProgram, ShowsItsWindowOnTheDisplayAndEndsWithStatusZeroOnEachTerminationSignal)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        TempFolder home;
        ProgramRun run(home.path());
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.start();
        ASSERT_TRUE(waitUntil([&] { return display.windowTitles().contains("Clipdeck - My Clipdeck"); }, 60000))
            << run.errors().toStdString();
        const QString boards = home.file(".local/share/Clipdeck");
        if (signalNumber == SIGTERM) {
            // A board folder named to a second start opens in the first, as a copy.
            const QString tour = home.file("Tour.clipdeck");
            QDir().mkpath(tour);
            QFile document(tour + "/Contents.xml");
            ASSERT_TRUE(document.open(QIODevice::WriteOnly));
            document.write(R"(<clipdeck formatVersion="2" name="Tour"><rows>4</rows><columns>8</columns>)"
                           R"(<sounds prerendered="false"/></clipdeck>)");
            document.close();
            ProgramRun second(home.path());
            second.setVariable("DISPLAY", display.name());
            second.setVariable("QT_QPA_PLATFORM", "xcb");
            second.start({tour});
            ASSERT_TRUE(waitUntil([&] { return display.windowTitles().contains("Clipdeck - Tour"); }, 60000))
                << run.errors().toStdString();
            EXPECT_TRUE(QFileInfo::exists(boards + "/1.clipdeck/Contents.xml"));
        }
        ASSERT_TRUE(run.endWith(signalNumber));
        // The first board was written, at the latest when the program ended.
        EXPECT_TRUE(QFileInfo::exists(boards + "/0.clipdeck/Contents.xml"));
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
        // The output ran on the JACK server: nothing to complain about.
        EXPECT_FALSE(run.errors().contains(kCannotPlay)) << run.errors().toStdString();
        const UserDefaults stored = run.storedDefaults();
        EXPECT_EQ(stored.stringForKey("lastVersionRun"), QStringLiteral(CLIPDECK_VERSION));
        EXPECT_EQ(stored.integerForKey("selectedClipdeckIndex"), signalNumber == SIGTERM ? 1 : 0);
    }
}

TEST(ClipdeckProgram, StartsWithoutAnySoundDeviceAndSaysSoOnce)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards";
    TempFolder home;
    ProgramRun run(home.path());
    run.setVariable("QT_QPA_PLATFORM", "offscreen");
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(QCoreApplication::applicationPid()));
    run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    run.start();
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains(kCannotPlay); }, 60000)) << run.errors().toStdString();
    // Started: a second start reaches it.
    ProgramRun second(home.path());
    second.setVariable("QT_QPA_PLATFORM", "offscreen");
    second.start();
    ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
    EXPECT_EQ(run.errors().count(kCannotPlay), 1) << run.errors().toStdString();
}

// The command that runs a program in a mount namespace of its own where folder is a full
// tmpfs; empty where no such namespace can be made (neither as root nor as a user's own).
QStringList onAFullDisk(const QString& folder)
{
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 97; "
        "head -c 1048576 /dev/zero > \"$0/.filler\" 2>/dev/null; exec \"$@\"");
    for (const QStringList& unshare : {QStringList{"unshare", "--mount", "--propagation", "private"},
                                       QStringList{"unshare", "--user", "--map-root-user", "--mount"}}) {
        QProcess probe;
        probe.start(unshare.first(), unshare.mid(1) + QStringList{"true"});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return unshare + QStringList{"sh", "-c", script, folder};
    }
    return {};
}

TEST(ClipdeckProgram, StartsOnAFullDiskAndSaysSoInItsWindow)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    ProgramRun run(home.path());
    QDir().mkpath(run.boardsFolder());
    const QStringList wrapper = onAFullDisk(run.boardsFolder());
    if (wrapper.isEmpty())
        GTEST_SKIP() << "no mount namespace can be made here";
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.startThrough(wrapper);
    ASSERT_TRUE(waitUntil([&] { return display.windowTitles().contains("Clipdeck - My Clipdeck"); }, 60000))
        << run.errors().toStdString();
    // The window's alert, which the program also writes to its log.
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains("The disk is full."); }, 60000))
        << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains("changes to your clipdecks cannot be saved"));
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
    EXPECT_EQ(run.errors().count("The disk is full."), 1) << run.errors().toStdString();
}

TEST(CKSingleInstance, ASecondStartHandsItsPathsToTheFirstMadeAbsoluteAndEndsWithStatusZero)
{
    TempFolder home;
    CKSingleInstance first(home.path() + "/.local/share/Clipdeck");
    ASSERT_EQ(first.claimOrHandOver({}), CKSingleInstance::Primary);
    QSignalSpy received(&first, &CKSingleInstance::pathsReceived);

    // Garbage on the socket changes nothing.
    QLocalSocket stranger;
    stranger.connectToServer(first.serverName());
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("\xff\xff\xff\xff garbage");
    stranger.flush();
    settleEventLoop();
    stranger.disconnectFromServer();

    ProgramRun second(home.path());
    second.setVariable("QT_QPA_PLATFORM", "offscreen");
    second.start({"Opening Night.ckzip", "/srv/shows/Act 1.clipdeck"});
    ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(),
              (QStringList{home.file("Opening Night.ckzip"), "/srv/shows/Act 1.clipdeck"}));
}

// A named pipe in the lock file's place (on whose open the lock would wait for good) is set
// aside and told, and the lock is taken in its place; one that stands for the lock of a
// program that runs (swapped under it) still leaves that program the only one: a later start
// hands its paths over.
TEST(CKSingleInstance, ANamedPipeForTheLockFileIsSetAsideAndToldAndAProgramThatRunsStaysTheOnlyOne)
{
    TempFolder home;
    const QString folder = home.path() + "/.local/share/Clipdeck";
    ASSERT_TRUE(QDir().mkpath(folder));
    CKSingleInstance first(folder);
    makeSpecialFile(SpecialFile::NamedPipe, first.lockFilePath());
    OwnFile::takeNoted();

    ASSERT_EQ(first.claimOrHandOver({}), CKSingleInstance::Primary);
    EXPECT_TRUE(QFileInfo(first.lockFilePath()).isFile());
    EXPECT_EQ(RegularFile::kindOf(first.lockFilePath() + "-skipped"), RegularFile::Kind::NamedPipe);
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(noted.first().keptAs, "Clipdeck.lock-skipped");
    QSignalSpy received(&first, &CKSingleInstance::pathsReceived);

    ASSERT_EQ(::rename(QFile::encodeName(first.lockFilePath()).constData(),
                       QFile::encodeName(folder + "/moved-away.lock").constData()),
              0);
    makeSpecialFile(SpecialFile::NamedPipe, first.lockFilePath());
    ProgramRun second(home.path());
    second.setVariable("QT_QPA_PLATFORM", "offscreen");
    second.start({"/srv/shows/Act 1.clipdeck"});
    ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"/srv/shows/Act 1.clipdeck"});
}

TEST(CKSingleInstance, TheLockOfAProgramThatCrashedIsTakenOver)
{
    TempFolder home;
    ProgramRun crashing(home.path());
    crashing.setVariable("QT_QPA_PLATFORM", "offscreen");
    crashing.start();
    const QString folder = crashing.boardsFolder();
    CKSingleInstance instance(folder);
    // Once it listens it holds the lock.
    ASSERT_TRUE(waitUntil(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(instance.serverName());
            return probe.waitForConnected(100);
        },
        60000));
    ASSERT_TRUE(crashing.endWith(SIGKILL));
    EXPECT_TRUE(QFile::exists(instance.lockFilePath()));
    EXPECT_EQ(instance.claimOrHandOver({}), CKSingleInstance::Primary);
}
