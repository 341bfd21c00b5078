// Presses of the started program around the times its output cannot play at once. As it starts
// on a loaded machine, the window's first keys and the first note of its MIDI source are each
// heard, at every start. While its JACK server is away a press sounds never: none is heard when
// the server is back, and the first press after that is. An alert that it cannot play goes
// once it plays after all.
#include "ProgramBoard.h"
#include "ProgramEar.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include "../clipdeck/BoardTestSupport.h"
#include "support/JackServerSocket.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kProgramOutput = QStringLiteral("Clipdeck(-[0-9]+)?");
const QString kBoardTitle = QStringLiteral("Clipdeck - Show");

// Sounds of a minute each, each at a level of its own, a power of two in sixteenths: a
// recorded sample tells which of them play (its bits).
struct LevelSound {
    int cell;
    int note; // of MIDI channel 1; -1: none
    int bit;
};

std::vector<ProgramSound> levelSounds(const TempFolder& files, const std::vector<LevelSound>& sounds)
{
    std::vector<ProgramSound> written;
    for (const LevelSound& sound : sounds) {
        const QString name = QStringLiteral("Level %1").arg(sound.cell + 1);
        written.push_back({sound.cell, name,
                           makeLosslessLevel(files, name + ".m4a", double(1 << sound.bit) / 16, 60 * kSampleRate),
                           sound.note});
    }
    return written;
}

int soundsIn(float sample) { return int(std::lround(sample * 16)); }

// The bits of every sound heard in the recording so far.
int soundsHeard(const JackRecorder& recorder)
{
    int heard = 0;
    for (size_t i = 0, end = recorder.frames(); i < end; ++i)
        heard |= soundsIn(recorder.channel(0)[i]);
    return heard;
}

// The first two processors this test may run on, as taskset names them ("0,1").
QString twoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    QStringList cores;
    for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cores << QString::number(cpu);
    return cores.join(',');
}

// A busy loop on the given processors, for as long as it lives.
class BusyLoop {
public:
    explicit BusyLoop(const QString& cores)
    {
        loop_.start("taskset", {"-c", cores, "sh", "-c", "while :; do :; done"});
        loop_.waitForStarted(10000);
    }
    ~BusyLoop()
    {
        loop_.kill();
        loop_.waitForFinished(10000);
    }

private:
    QProcess loop_;
};

void useDisplay(ProgramRun& run, const XvfbDisplay& display)
{
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
}

} // namespace

// A start in the middle of a show on a loaded machine: the program on two processors beside a
// busy loop, three keys pressed as soon as its window shows and a note sent as soon as it
// listens to the device. Each of the four is heard, at every one of ten starts.
TEST(OutputPressesInTheStartedProgram, TheFirstKeysAndNoteOfALoadedStartAreEachHeardAtEveryStart)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    JackXrunCounter lateCycles;
    MIDITestSender device("Test Pads", "out");
    ASSERT_TRUE(device.isOpen());
    TempFolder files, home;
    ProgramRun run(home.path());
    useDisplay(run, display);
    // Keys 1, 2 and 3, and note 60 on the cell of key 4.
    const std::vector<LevelSound> sounds = {{0, -1, 0}, {1, -1, 1}, {2, -1, 2}, {3, 60, 3}};
    writeBoard(run.boardsFolder(), 0, "Show", levelSounds(files, sounds));
    const QString cores = twoCores();
    const BusyLoop busy(cores);

    for (int start = 0; start < 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        JackRecorder recorder(kProgramOutput, size_t(90 * kSampleRate));
        ASSERT_TRUE(recorder.opened());
        run.startThrough({"taskset", "-c", cores});
        // Whichever comes first: the keys as the window shows, the note as the program listens.
        // The recorder connects as soon as the output is there.
        bool keysPressed = false;
        int noteLateBefore = -1;
        const bool came = waitUntil(
            [&] {
                if (noteLateBefore < 0 && device.isConnected()) {
                    noteLateBefore = lateCycles.xruns();
                    device.send({0x90, 60, 100});
                }
                if (!keysPressed) {
                    const QStringList ids = ProgramWindow::visibleIds(display, kBoardTitle);
                    if (!ids.isEmpty()) {
                        runOn(display, "xdotool", {"windowfocus", "--sync", ids.first()});
                        runOn(display, "xdotool", {"key", "--window", ids.first(), "1", "2", "3"});
                        keysPressed = true;
                    }
                }
                const bool recording = recorder.isConnected() || recorder.connect(0);
                return keysPressed && noteLateBefore >= 0 && recording;
            },
            120000);
        if (!came)
            printThreadsOf(long(run.process().processId())); // where a start that hangs waits
        ASSERT_TRUE(came) << "the window (" << keysPressed << "), the device's connection (" << (noteLateBefore >= 0)
                          << ") or the output did not come: " << run.errors().toStdString();
        constexpr int kAll = 0b1111;
        bool heard = waitUntil([&] { return soundsHeard(recorder) == kAll; }, 30000);
        // A cycle the program was late for as the note came may have lost it, as a cable
        // plugged in a moment too late would (ProgramEar.h): it is sent again then only.
        for (int again = 0; !heard && lateCycles.xruns() != noteLateBefore && again < 5; ++again) {
            noteLateBefore = lateCycles.xruns();
            device.send({0x80, 60, 0});
            device.send({0x90, 60, 100});
            heard = waitUntil([&] { return soundsHeard(recorder) == kAll; }, 30000);
        }
        EXPECT_TRUE(heard) << "heard only the sounds " << soundsHeard(recorder) << " of " << kAll << ": "
                           << run.errors().toStdString();
        ASSERT_TRUE(run.endWith(SIGTERM));
        const uint64_t cyclesAtEnd = device.cycles();
        ASSERT_TRUE(waitUntil([&] { return !device.isConnected(); }, 60000))
            << "the device stays connected to " << device.connections().join(", ").toStdString() << " after "
            << device.cycles() - cyclesAtEnd << " cycles: " << run.errors().right(4000).toStdString();
        ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck")));
    }
}

// The server stopped in the middle of a show; two keys and a click pressed while it is away,
// where none can sound; the server back eight seconds later. Nothing plays when it is back,
// until a key pressed then, which is heard alone.
TEST(OutputPressesInTheStartedProgram, NothingPressedWhileTheServerIsAwayPlaysAtItsReturn)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards: the program may play to them";
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    const QString serverName = server->name();
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    useDisplay(run, display);
    // The cell of key 1 clicked, keys 2 and 3 while the server is away; key 4 after it is back.
    writeBoard(run.boardsFolder(), 0, "Show", levelSounds(files, {{0, -1, 0}, {1, -1, 1}, {2, -1, 2}, {3, -1, 3}}));
    auto recorder = std::make_unique<JackRecorder>(kProgramOutput, size_t(90 * kSampleRate));
    run.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, kBoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    ASSERT_TRUE(recorder->connect(30000)) << "the program's output did not come";

    // The test's clients go before their server, as JACK wants them to.
    recorder.reset();
    server.reset();
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains("The output device went away"); }, 60000))
        << "the program did not see its output go: " << run.errors().toStdString();
    runOn(display, "xdotool", {"windowfocus", "--sync", board.id()});
    ProgramWindow::pressKeys(display, {"2", "3"});
    board.click(QPoint(60, 85));
    std::this_thread::sleep_for(std::chrono::seconds(8)); // the outage, as long as an operator's

    server = std::make_unique<JackTestServer>(44100, 256, true, serverName);
    REQUIRE_JACK_SERVER(*server);
    recorder = std::make_unique<JackRecorder>(kProgramOutput, size_t(90 * kSampleRate));
    ASSERT_TRUE(recorder->connect(60000)) << "the program's output did not come back: " << run.errors().toStdString();
    // A second of the output back, silent; then key 4, heard, and nothing else ever.
    ASSERT_TRUE(waitUntil([&] { return recorder->frames() >= size_t(kSampleRate); }));
    EXPECT_EQ(soundsHeard(*recorder), 0) << "what was pressed while the server was away played at its return";
    const size_t pressedAt = recorder->frames();
    runOn(display, "xdotool", {"windowfocus", "--sync", board.id()});
    ProgramWindow::pressKeys(display, {"4"});
    EXPECT_TRUE(Ear(*recorder, pressedAt, isSound).heardWithin(30000))
        << "the key pressed after the return was not heard: " << run.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recorder->frames() >= pressedAt + size_t(kSampleRate); }));
    EXPECT_EQ(soundsHeard(*recorder), 0b1000) << "what was pressed while the server was away played with the key";
    recorder.reset();
    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
}

// A launch against a JACK server that never answers: once it lets go the program says it cannot
// play; a server started in its place, the program plays to it, and its alert goes by itself.
TEST(OutputPressesInTheStartedProgram, TheAlertThatTheProgramCannotPlayGoesOnceItPlays)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards: the program may play to them";
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
        GTEST_SKIP() << "this machine has a MIDI sequencer: the program's MIDI client does not use JACK";
    const std::string serverName = "clipdeck-late-" + std::to_string(getpid());
    auto silent = std::make_unique<ServerSocket>(serverName, ServerSocket::Silent);
    ASSERT_TRUE(silent->ready(ServerSocket::Silent));
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    useDisplay(run, display);
    writeBoard(run.boardsFolder(), 0, "Show", levelSounds(files, {{0, -1, 0}}));
    run.setVariable("JACK_DEFAULT_SERVER", QString::fromStdString(serverName));
    run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    run.start();
    const pid_t program = pid_t(run.process().processId());
    const ProgramWindow board = ProgramWindow::waitFor(display, kBoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return silent->acceptedFrom(program) > 0; }, 60000))
        << "the program did not ask the server";

    silent.reset(); // it lets go of every client it kept waiting
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QStringLiteral("Clipdeck cannot play sound.")); }, 60000))
        << run.errors().toStdString();
    const ProgramWindow alert = ProgramWindow::waitForPopup(display, QStringLiteral("clipdeck"), board);
    ASSERT_TRUE(alert.exists()) << "the program did not show that it cannot play";

    JackTestServer server(44100, 256, true, QString::fromStdString(serverName));
    REQUIRE_JACK_SERVER(server);
    JackRecorder recorder(kProgramOutput, size_t(90 * kSampleRate));
    ASSERT_TRUE(recorder.connect(60000)) << "the program did not play to the server: " << run.errors().toStdString();
    const auto alertShown = [&] {
        for (const ProgramWindow& shown : ProgramWindow::visibleOfClass(display, QStringLiteral("clipdeck")))
            if (shown.id() == alert.id())
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return !alertShown(); }, 30000))
        << "the alert that the program cannot play stayed while it plays";
    const size_t from = recorder.frames();
    runOn(display, "xdotool", {"windowfocus", "--sync", board.id()});
    ProgramWindow::pressKeys(display, {"1"});
    EXPECT_TRUE(Ear(recorder, from, isSound).heardWithin(30000)) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
}
