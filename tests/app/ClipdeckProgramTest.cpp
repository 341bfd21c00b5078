// The program itself, started as a user starts it, each run with a home of its own: on a
// display of its own (Xvfb) with a JACK server, without any sound device, twice at once, with a
// TMPDIR that cannot hold the socket through which later starts reach it, and with another
// user's socket, or folders, where that socket would go.
#include "app/shell/CKInstanceSocketPlaces.h"
#include "app/shell/CKSingleInstance.h"
#include "app/windows/ZEPSplashScreen.h"

#include "platform/LockFile.h"
#include "platform/OwnFile.h"
#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "support/AnotherUsersSocket.h"
#include "support/JackTestServer.h"
#include "support/SettleEventLoop.h"
#include "support/SmallFileSystem.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "../zip/ArchiveTestSupport.h"
#include "ProgramRun.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kCannotPlay = QStringLiteral("Clipdeck cannot play sound.");

// A board folder for a later start to name: the program that runs takes it in as its second
// board, so its document there shows the hand-over went through.
QString writeTourBoard(const TempFolder& home)
{
    const QString tour = home.file("Tour.clipdeck");
    QDir().mkpath(tour);
    QFile document(tour + "/Contents.xml");
    if (document.open(QIODevice::WriteOnly)) {
        document.write(R"(<clipdeck formatVersion="2" name="Tour"><rows>4</rows><columns>8</columns>)"
                       R"(<sounds prerendered="false"/></clipdeck>)");
    }
    return tour;
}

// An archive of one board, named name, for a later start to name.
QString writeBoardArchive(const TempFolder& home, const QString& name)
{
    const QString archive = home.file(name + ".ckzip");
    writeArchive(archive, {{"Show.clipdeck/Contents.xml",
                            R"(<clipdeck formatVersion="2" name=")" + name.toUtf8()
                                + R"("><rows>4</rows><columns>8</columns><sounds prerendered="false"/></clipdeck>)"}});
    return archive;
}

// Whether a board named name is in the boards folder.
bool hasBoardNamed(const QString& boards, const QString& name)
{
    for (const QString& board : QDir(boards).entryList({"*.clipdeck"}, QDir::Dirs)) {
        QFile document(boards + "/" + board + "/Contents.xml");
        if (document.open(QIODevice::ReadOnly) && document.readAll().contains("name=\"" + name.toUtf8() + "\""))
            return true;
    }
    return false;
}

// A folder with a short path under /tmp, wherever TMPDIR and so the test's home lie: a socket's
// place made in it leaves the socket's path room also where TMPDIR is long.
class ShortFolder {
public:
    ShortFolder()
    {
        QByteArray pattern("/tmp/ck-XXXXXX");
        if (::mkdtemp(pattern.data()))
            path_ = QFile::decodeName(pattern);
    }
    ~ShortFolder()
    {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    ShortFolder(const ShortFolder&) = delete;
    ShortFolder& operator=(const ShortFolder&) = delete;
    QString path() const { return path_; }
    QString file(const QString& name) const { return path_ + u'/' + name; }

private:
    QString path_;
};

QString makeFolder(const QString& path, mode_t mode)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

// A folder only this user may use, as a runtime folder is.
QString makePrivateFolder(const QString& path) { return makeFolder(path, 0700); }

// Gives path to the user "nobody"; false where there is none or it may not be given.
bool giveToNobody(const QString& path)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    return nobody && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// The working folder of this process, made folder while the object lives.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~WorkingFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

bool writeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("not a folder") > 0;
}

// A start of the program with no sound device nor server, its window on display, or offscreen.
void startWithoutSound(ProgramRun& run, const QStringList& arguments = {}, const XvfbDisplay* display = nullptr)
{
    run.setVariable("QT_QPA_PLATFORM", display ? "xcb" : "offscreen");
    if (display)
        run.setVariable("DISPLAY", display->name());
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(::getpid()));
    run.setVariable("PULSE_SERVER", "unix:/nonexistent/no-pulse-here");
    run.start(arguments);
}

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
            const QString tour = writeTourBoard(home);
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
    stranger.connectToServer(first.socketPath());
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

// Something put back at the lock file each time it is set aside, as often as a start sets
// aside there, is told each time, the last one too: a start never leaves one there untold.
TEST(CKSingleInstance, WhatIsPutBackAtTheLockFileAfterEachSetAsideIsToldEveryTimeAndTheStartGoesOn)
{
    TempFolder home;
    const QString folder = home.path() + "/.local/share/Clipdeck";
    CKSingleInstance first(folder);
    ASSERT_TRUE(QDir().mkpath(first.lockFilePath()));
    OwnFile::takeNoted();
    // As each folder is set aside, another takes its place: three times, so four in all.
    int putBack = 0;
    OwnFile::setNoticeHandler([&] {
        if (putBack < 3 && QDir().mkdir(first.lockFilePath()))
            ++putBack;
    });
    const CKSingleInstance::Outcome outcome = first.claimOrHandOver({});
    OwnFile::setNoticeHandler(nullptr);

    EXPECT_EQ(outcome, CKSingleInstance::PrimaryWithoutLock);
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 4);
    for (const OwnFile::SetAside& each : noted) {
        EXPECT_EQ(each.kind, RegularFile::Kind::Folder);
        EXPECT_FALSE(each.keptAs.isEmpty()) << "could not be set aside";
    }
}

TEST(CKSingleInstance, TheLockOfAProgramThatCrashedIsTakenOver)
{
    TempFolder home;
    ProgramRun crashing(home.path());
    crashing.setVariable("QT_QPA_PLATFORM", "offscreen");
    crashing.start();
    const QString folder = crashing.boardsFolder();
    CKSingleInstance instance(folder);
    // Once it listens (at whichever place took its socket) it holds the lock.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const CKInstanceSocketPlaces::Place& place :
                 CKInstanceSocketPlaces::places(instance.serverName(), CKInstanceSocketPlaces::Environment::current())) {
                QLocalSocket probe;
                probe.connectToServer(place.path);
                if (probe.waitForConnected(100))
                    return true;
            }
            return false;
        },
        60000));
    ASSERT_TRUE(crashing.endWith(SIGKILL));
    EXPECT_TRUE(QFile::exists(instance.lockFilePath()));
    EXPECT_EQ(instance.claimOrHandOver({}), CKSingleInstance::Primary);
}

// The socket through which a later start hands over its files finds a place whatever TMPDIR
// holds: the first of the temporary folder, the user's runtime folder and a folder of the
// user's own (made private) that can hold it, and a later start of the same environment finds
// it there. Another user's socket at a place is left as it is, and gets no connection. Where
// none can, the program still holds the lock, so it is the one program, and says why, naming
// TMPDIR.
TEST(CKSingleInstance, TheSocketFindsAPlaceWhateverTMPDIRHoldsAndALaterStartFindsItThere)
{
    ShortFolder home;
    const QString tooLong = home.file(QString(100, u'l')), plainFile = home.file("a file");
    ASSERT_TRUE(QDir().mkpath(tooLong));
    ASSERT_TRUE(writeFile(plainFile));
    const QString runtime = makePrivateFolder(home.file("run"));
    const QString sharedByAll = makeFolder(home.file("open"), 0777);
    // The working folder holds "tmp": a relative TMPDIR would name a folder from here. Qt reads a
    // relative socket path against the process's temporary folder: that is the working folder
    // too, so a socket would be made there either way.
    const WorkingFolder working(home.path());
    const QByteArray processTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    const auto restoreTemporary = qScopeGuard([&] { qputenv("TMPDIR", processTemporary); });
    ASSERT_TRUE(QDir().mkpath(home.file("tmp")));
    // Where the folder of the user's own goes: free, or a link to a folder of theirs (which
    // could lead anywhere).
    const QString shared = home.file("shared"), linkedShared = home.file("linked");
    const QString usersOwn = QStringLiteral("%1/clipdeck-%2").arg(shared).arg(::geteuid());
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(QDir().mkpath(linkedShared));
    ASSERT_EQ(::symlink(QFile::encodeName(runtime).constData(),
                        QFile::encodeName(QStringLiteral("%1/clipdeck-%2").arg(linkedShared).arg(::geteuid())).constData()),
              0);
    const struct {
        const char* what;
        QString temporary, runtime, shared;
        QString listensIn; // empty: nowhere
        QString told;      // in the failure, where it listens nowhere
        bool othersSocket = false; // another user's socket at the temporary folder's place
    } cases[] = {
        {"a TMPDIR that can hold it", home.path(), runtime, shared, home.path(), {}},
        {"a TMPDIR too long for a socket", tooLong, runtime, shared, runtime, {}},
        {"a TMPDIR that is a plain file", plainFile, runtime, shared, runtime, {}},
        {"a TMPDIR that is not there", home.file("gone"), runtime, shared, runtime, {}},
        {"a relative TMPDIR that names a folder here", "tmp", runtime, shared, runtime, {}},
        {"another user's socket in TMPDIR", sharedByAll, runtime, shared, runtime, {}, true},
        {"no runtime folder", tooLong, {}, shared, usersOwn, {}},
        {"a runtime folder others may use", plainFile, sharedByAll, shared, usersOwn, {}},
        {"no place at all", plainFile, {}, linkedShared, {},
         QStringLiteral("The temporary folder \u201c%1\u201d that TMPDIR names cannot hold it: it is a regular file, "
                        "not a folder.")
             .arg(plainFile)},
    };
    int start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CKInstanceSocketPlaces::Environment environment{c.temporary, c.runtime, c.shared};
        const QString folder = home.file(QStringLiteral("boards %1").arg(start++));
        CKSingleInstance first(folder, environment);
        std::unique_ptr<AnotherUsersSocket> others;
        if (c.othersSocket) {
            others = std::make_unique<AnotherUsersSocket>(QDir(c.temporary).filePath(first.serverName()));
            REQUIRE_ANOTHER_USERS_SOCKET(*others);
        }
        ASSERT_EQ(first.claimOrHandOver({}), CKSingleInstance::Primary);
        if (c.listensIn.isEmpty()) {
            EXPECT_TRUE(first.socketPath().isEmpty());
            EXPECT_TRUE(first.socketFailure().localizedFailureReason.contains(c.told))
                << first.socketFailure().localizedFailureReason.toStdString();
            continue;
        }
        EXPECT_FALSE(first.socketFailure()) << first.socketFailure().localizedFailureReason.toStdString();
        if (first.socketPath() != c.listensIn + u'/' + first.serverName()) {
            ADD_FAILURE() << "listens at \"" << first.socketPath().toStdString() << "\"";
            continue;
        }
        EXPECT_LE(QFile::encodeName(first.socketPath()).size(), CKInstanceSocketPlaces::kLongestPath);
        struct stat folderInfo {};
        ASSERT_EQ(::lstat(QFile::encodeName(c.listensIn).constData(), &folderInfo), 0);
        if (c.listensIn == usersOwn)
            EXPECT_EQ(folderInfo.st_mode & 0777, 0700u) << "the folder of the user's own is theirs alone";

        QSignalSpy received(&first, &CKSingleInstance::pathsReceived);
        bool handedOver = false;
        std::thread second([&] {
            CKSingleInstance later(folder, environment);
            handedOver = later.claimOrHandOver({"/shows/Act 2.ckzip"}, nullptr, 20000) == CKSingleInstance::HandedOver;
        });
        EXPECT_TRUE(waitUntil([&] { return received.size() == 1; }, 30000));
        second.join();
        EXPECT_TRUE(handedOver);
        if (others) {
            ASSERT_TRUE(others->settle());
            EXPECT_EQ(others->connections(), 0);
            EXPECT_EQ(RegularFile::kindOf(QDir(c.temporary).filePath(first.serverName())), RegularFile::Kind::Socket)
                << "another user's socket was taken away";
        }
    }
}

// A later start hands its paths only to a program of the user's: never to another user's
// socket at a place (it does not even knock there), nor through a socket of the user's behind
// which another user's program listens (swapped in where others may write). Here the program
// that holds the lock does not answer, and the later start says so.
TEST(CKSingleInstance, ALaterStartHandsItsPathsToNoSocketThatIsNotTheUsers)
{
    ShortFolder home;
    const QString temporary = makeFolder(home.file("open"), 01777);
    const QString folder = home.file("boards");
    ASSERT_TRUE(QDir().mkpath(folder));
    // No runtime folder, and no folder of the user's own can be made.
    CKSingleInstance later(folder, CKInstanceSocketPlaces::Environment{temporary, {}, home.file("none")});
    LockFile held(later.lockFilePath());
    ASSERT_EQ(held.tryLock(), LockFile::Outcome::Taken);
    const struct {
        const char* what;
        AnotherUsersSocket::File file;
    } cases[] = {
        {"another user's socket", AnotherUsersSocket::File::Theirs},
        {"a socket of the user's with another user listening", AnotherUsersSocket::File::Ours},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QDir(temporary).filePath(later.serverName());
        AnotherUsersSocket others(path, c.file);
        REQUIRE_ANOTHER_USERS_SOCKET(others);
        QString error;
        EXPECT_EQ(later.claimOrHandOver({"/shows/Act 2.ckzip"}, &error, 500), CKSingleInstance::Failed);
        EXPECT_TRUE(error.contains("does not answer")) << error.toStdString();
        ASSERT_TRUE(others.settle());
        EXPECT_EQ(others.messages(), 0);
        if (c.file == AnotherUsersSocket::File::Theirs)
            EXPECT_EQ(others.connections(), 0);
        QFile::remove(path);
    }
}

// A TMPDIR that cannot hold the program's socket (a path too long for one, a plain file, a
// relative path) stops no start: the program listens where every start looks next, and a later
// start hands a board and an archive over to it there, the archive unpacked at the first place
// that takes it.
TEST(ClipdeckProgram, StartsWithATMPDIRThatCannotHoldItsSocketAndALaterStartStillReachesIt)
{
    const struct {
        const char* what;
        std::function<QString(const TempFolder& home)> temporary;
    } cases[] = {
        {"a TMPDIR too long for a socket",
         [](const TempFolder& home) {
             const QString folder = home.file(QString(100, u't'));
             QDir().mkpath(folder);
             return folder;
         }},
        {"a TMPDIR that is a plain file",
         [](const TempFolder& home) {
             writeFile(home.file("tmp"));
             return home.file("tmp");
         }},
        // The program's working folder is the home: "tmp" names a folder there. Qt reads a
        // relative socket path against the temporary folder, so "tmp/tmp" is there too: a
        // socket would be made either way.
        {"a relative TMPDIR",
         [](const TempFolder& home) {
             QDir().mkpath(home.file("tmp/tmp"));
             return QStringLiteral("tmp");
         }},
    };
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        ShortFolder places;
        const QString tour = writeTourBoard(home), archive = writeBoardArchive(home, "Archived");
        const QString runtime = makePrivateFolder(places.file("run"));
        const QString temporary = c.temporary(home);
        ProgramRun run(home.path()), second(home.path());
        for (ProgramRun* each : {&run, &second}) {
            each->setVariable("TMPDIR", temporary);
            each->setVariable("XDG_RUNTIME_DIR", runtime);
        }
        // Once its window shows, the program has its socket and answers there.
        startWithoutSound(run, {}, &display);
        waitUntil([&] {
            return display.windowTitles().contains("Clipdeck - My Clipdeck") || run.process().state() != QProcess::Running;
        }, 120000);
        ASSERT_TRUE(display.windowTitles().contains("Clipdeck - My Clipdeck")) << run.errors().toStdString();
        EXPECT_TRUE(CKInstanceSocketPlaces::isUsersSocket(runtime + u'/' + CKSingleInstance(run.boardsFolder()).serverName()));

        startWithoutSound(second, {tour, archive});
        ASSERT_TRUE(waitUntil([&] { return second.process().state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return hasBoardNamed(run.boardsFolder(), "Tour") && hasBoardNamed(run.boardsFolder(), "Archived");
        }, 60000)) << "the later start's board and archive did not reach the program" << run.errors().toStdString();
        ASSERT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
        EXPECT_FALSE(run.errors().contains("TMPDIR")) << run.errors().toStdString();
    }
}

// Where another user holds every place of the socket (their socket at its place in TMPDIR,
// their runtime folder, their folder under /tmp) the program starts all the same and its window
// says what stands in the way at each and whose it is, naming TMPDIR. A later start knocks at
// none of that user's sockets: it says the program does not answer.
TEST(ClipdeckProgram, StartsWhereNoPlaceCanHoldItsSocketAndSaysWhyNamingTMPDIR)
{
    // The folder of the user's own under /tmp is nobody's in this test's own view of /tmp; one
    // made here for it goes again.
    const QString usersOwn = QStringLiteral("/tmp/clipdeck-%1").arg(::geteuid());
    struct MadeHere {
        QString path;
        ~MadeHere() { ::rmdir(QFile::encodeName(path).constData()); }
    } madeHere{::mkdir(QFile::encodeName(usersOwn).constData(), 0700) == 0 ? usersOwn : QString()};
    SmallFileSystem nobodys(usersOwn);
    REQUIRE_SMALL_FILE_SYSTEM(nobodys);
    ASSERT_TRUE(giveToNobody(usersOwn));
    TempFolder home;
    ShortFolder places;
    const QString temporary = makeFolder(places.file("open"), 01777);
    const QString runtime = makePrivateFolder(places.file("run"));
    ASSERT_TRUE(giveToNobody(runtime));
    ProgramRun run(home.path()), second(home.path());
    AnotherUsersSocket others(QDir(temporary).filePath(CKSingleInstance(run.boardsFolder()).serverName()));
    REQUIRE_ANOTHER_USERS_SOCKET(others);
    for (ProgramRun* each : {&run, &second}) {
        each->setVariable("TMPDIR", temporary);
        each->setVariable("XDG_RUNTIME_DIR", runtime);
    }
    startWithoutSound(run);
    const QString told =
        QStringLiteral("The temporary folder \u201c%1\u201d that TMPDIR names cannot hold it: a socket of the user "
                       "\u201cnobody\u201d stands where Clipdeck\u2019s socket would be. Nor can the runtime folder "
                       "\u201c%2\u201d (XDG_RUNTIME_DIR): it belongs to the user \u201cnobody\u201d. Nor can the folder "
                       "\u201c%3\u201d: it belongs to the user \u201cnobody\u201d.")
            .arg(temporary, runtime, usersOwn);
    waitUntil([&] { return run.errors().contains(told) || run.process().state() != QProcess::Running; }, 60000);
    ASSERT_TRUE(run.errors().contains(told)) << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains("Clipdeck cannot be reached by its later starts.")) << run.errors().toStdString();
    EXPECT_TRUE(run.errors().contains("Set TMPDIR to a folder of your own")) << run.errors().toStdString();
    EXPECT_FALSE(run.errors().contains("Unknown error")) << run.errors().toStdString();
    EXPECT_EQ(run.process().state(), QProcess::Running);

    startWithoutSound(second, {writeTourBoard(home)});
    waitUntil([&] {
        return second.errors().contains("but does not answer.") || second.process().state() != QProcess::Running;
    }, 60000);
    EXPECT_TRUE(second.errors().contains("but does not answer.")) << second.errors().toStdString();
    ASSERT_TRUE(second.endWith(SIGTERM));
    ASSERT_TRUE(others.settle());
    EXPECT_EQ(others.connections(), 0) << "a start knocked at another user's socket";
    EXPECT_EQ(RegularFile::kindOf(QDir(temporary).filePath(CKSingleInstance(run.boardsFolder()).serverName())),
              RegularFile::Kind::Socket)
        << "another user's socket was taken away";
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
}
