// A JACK server that refuses every client of the started program (its socket hangs up on each,
// as a loaded or failing server may for a while), or one that accepts a client and never
// answers: the program reads its devices, opens its output and asks for its MIDI sources
// aside (again at each check of the sources while the server refuses), and its main thread,
// which takes key and MIDI presses, goes on answering at once meanwhile, from the start on.
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStallProbe.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include "app/shell/CKSingleInstance.h"
#include "platform/devices/JackClientOpening.h"
#include "support/JackServerSocket.h"
#include "support/SanitizedBuild.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kCannotPlay = QStringLiteral("Clipdeck cannot play sound.");
const QString kProgramClass = QStringLiteral("clipdeck");

// The longest the idle program's main thread may go without answering; under the sanitizers
// everything it does costs several times as much.
constexpr std::chrono::milliseconds kIdleStallBound{kSanitizedBuild ? 150 : 50};
// From the window's showing on, through the program's first answers from the server (or the
// waits for them) and its alert.
constexpr std::chrono::milliseconds kLaunchStallBound{kSanitizedBuild ? 300 : 100};

struct ServerCase {
    const char* name;
    ServerSocket::Kind kind;
};

void PrintTo(const ServerCase& serverCase, std::ostream* os) { *os << serverCase.name; }

class JackServerRefusal : public ::testing::TestWithParam<ServerCase> {};

} // namespace

TEST_P(JackServerRefusal, TheProgramsMainThreadAnswersWithoutStallingWhileTheServerTakesNoClient)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards: the start has no line that marks its end";
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
        GTEST_SKIP() << "this machine has a MIDI sequencer: the program's MIDI client does not use JACK";
    const ServerSocket::Kind kind = GetParam().kind;
    const std::string server = "clipdeck-refusing-" + std::to_string(getpid());
    const ServerSocket refusing(server, kind);
    ASSERT_TRUE(refusing.ready(kind));
    // What one open of a client costs a refusing server: the connections libjack makes for it.
    int perOpen = 0;
    if (kind == ServerSocket::Refusing) {
        ASSERT_EQ(openJackClient("opening", JackNullOption, nullptr, server.c_str(), 1), nullptr);
        perOpen = refusing.acceptedFrom(getpid());
        ASSERT_GT(perOpen, 0);
    }

    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder home;
    const QString temporary = home.file("tmp");
    QDir().mkpath(temporary);
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show", {});
    run.setVariable("TMPDIR", temporary);
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("JACK_DEFAULT_SERVER", QString::fromStdString(server));
    run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    QDir().mkpath(home.file("lv2"));
    run.setVariable("LV2_PATH", home.file("lv2"));
    run.start();
    const pid_t program = pid_t(run.process().processId());
    ProgramStallProbe probe(program, QDir(temporary).filePath(CKSingleInstance(run.boardsFolder()).serverName()));

    // From the window's showing: the launch, the program's saying that it cannot play (no
    // device answers) and its alert.
    const ProgramWindow board = ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Show"));
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    std::atomic<bool> told{false};
    probe.measureUntil([&] { return told.load(); });
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains(kCannotPlay); }, 60000)) << run.errors().toStdString();
    ASSERT_TRUE(ProgramWindow::waitForPopup(display, kProgramClass, board).exists());
    ASSERT_TRUE(waitUntil([&] { return refusing.acceptedFrom(program) > 0; }))
        << "the program's MIDI client did not ask the server";
    told = true;
    ASSERT_TRUE(waitUntil([&] { return probe.finished(); }, 120000)) << run.errors().toStdString();
    EXPECT_GT(probe.answered(), 10);
    EXPECT_LT(probe.longestWait(), kLaunchStallBound) << "the main thread stalled while the program started";

    // Once the alert is up the program has nothing left to do but its checks. Measured over
    // four more opens the program asked for, four checks of the sources; or, where the server
    // never answers the open under way, over as many knocks as four checks take at least.
    const int asked = refusing.acceptedFrom(program);
    probe.measureUntil([&] {
        return kind == ServerSocket::Refusing ? refusing.acceptedFrom(program) >= asked + 4 * perOpen
                                              : probe.answered() >= 1500;
    });
    ASSERT_TRUE(waitUntil([&] { return probe.finished(); }, 120000))
        << "the program stopped asking the server: " << run.errors().toStdString();
    EXPECT_GT(probe.answered(), 10);
    EXPECT_LT(probe.longestWait(), kIdleStallBound) << "the main thread stalled while the server took no client";
    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, JackServerRefusal,
                         ::testing::Values(ServerCase{"Refusing", ServerSocket::Refusing},
                                           ServerCase{"Silent", ServerSocket::Silent}),
                         [](const auto& info) { return std::string(info.param.name); });
