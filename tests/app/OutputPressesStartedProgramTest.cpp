// Presses of the started program around the times its output cannot play at once. As it starts
// on a loaded machine, the window's first keys and the first note of its MIDI source are each
// heard within 3 s of their press, or told in the log as let go, at every start. While an
// effect of the stored chain is never made, keys are heard within 3 s or told likewise. While
// its JACK server is away a press sounds never: none is heard when the server is back, and the
// first press after that is. An alert that it cannot play goes once it plays after all.
#include "ProgramBoard.h"
#include "ProgramEar.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include "../clipdeck/BoardTestSupport.h"
#include "platform/plugins/HostileBundles.h"
#include "support/JackServerSocket.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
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

// Seconds of the monotonic clock now, as the recorder tells its frames' times.
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How late a press may sound at most: the program's limit, and the time its key takes to
// reach the program and a cycle to reach the recorder.
constexpr double kLatestHeard = 3.0 + 0.25;

// A key of the board pressed at a time of the test's clock; where the recorder heard its
// sound first (-1: never).
struct TimedKey {
    LevelSound sound;
    double pressedAt = 0;
    long long heardAt = -1;
};

// The start of the log's line that tells a press of the sound was let go.
QString toldAsLetGo(const LevelSound& sound)
{
    return QStringLiteral("A press of \u201cLevel %1\u201d was let go").arg(sound.cell + 1);
}

// Waits until the recorder holds what the program played after a moment of the clock.
bool recordedPast(const JackRecorder& recorder, double moment)
{
    return waitUntil([&] { return recorder.frames() > 0 && recorder.secondsAt(recorder.frames() - 1) > moment; });
}

// Finds where each key's sound was heard first in what the recorder holds.
void findWhereHeard(const JackRecorder& recorder, std::vector<TimedKey>& keys)
{
    for (size_t i = 0, end = recorder.frames(); i < end; ++i) {
        const int heard = soundsIn(recorder.channel(0)[i]);
        for (TimedKey& key : keys)
            if (key.heardAt < 0 && (heard & (1 << key.sound.bit)))
                key.heardAt = (long long)i;
    }
}

// Each key was heard within kLatestHeard of its press, or never and then told in the log as
// let go (with why, when given).
void expectHeardInTimeOrToldAsLetGo(const JackRecorder& recorder, const std::vector<TimedKey>& keys,
                                    const QString& log, const QString& why = {})
{
    for (const TimedKey& key : keys) {
        SCOPED_TRACE("key " + std::to_string(key.sound.cell + 1));
        const QString told = toldAsLetGo(key.sound) + ": " + why;
        if (key.heardAt >= 0) {
            const double late = recorder.secondsAt(size_t(key.heardAt)) - key.pressedAt;
            std::cout << "[ press to sound ] key " << key.sound.cell + 1 << ": " << late << " s\n";
            EXPECT_LE(late, kLatestHeard) << "heard late: " << log.toStdString();
            EXPECT_FALSE(log.contains(told)) << "told as let go, and heard";
        } else {
            std::cout << "[ press to sound ] key " << key.sound.cell + 1 << ": let go\n";
            EXPECT_TRUE(log.contains(told)) << "never heard, and not told as let go: " << log.toStdString();
        }
    }
}

} // namespace

// A start in the middle of a show on a loaded machine: the program on two processors beside a
// busy loop, three keys pressed as soon as its window shows and a note sent as soon as it
// listens to the device. Each of the four is heard within 3 s of its press, or never and
// told in the log as let go, at every one of ten starts.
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
        // What this start writes to the log.
        const qsizetype logFrom = run.errors().size();
        const auto startLog = [&] { return run.errors().mid(logFrom); };
        run.startThrough({"taskset", "-c", cores});
        // Whichever comes first: the keys as the window shows, the note as the program listens.
        // The recorder connects as soon as the output is there.
        std::vector<TimedKey> keys;
        TimedKey note{sounds[3]};
        int noteLateBefore = -1;
        const bool came = waitUntil(
            [&] {
                if (noteLateBefore < 0 && device.isConnected()) {
                    noteLateBefore = lateCycles.xruns();
                    device.send({0x90, 60, 100});
                }
                if (keys.empty()) {
                    const QStringList ids = ProgramWindow::visibleIds(display, kBoardTitle);
                    if (!ids.isEmpty()) {
                        // As a keyboard presses them: the X server stamps their events.
                        runOn(display, "xdotool", {"windowfocus", "--sync", ids.first()});
                        const double pressedAt = secondsNow();
                        ProgramWindow::pressKeys(display, {"1", "2", "3"});
                        for (int key = 0; key < 3; ++key)
                            keys.push_back({sounds[size_t(key)], pressedAt});
                    }
                }
                const bool recording = recorder.isConnected() || recorder.connect(0);
                return !keys.empty() && noteLateBefore >= 0 && recording;
            },
            120000);
        if (!came)
            printThreadsOf(long(run.process().processId())); // where a start that hangs waits
        ASSERT_TRUE(came) << "the window (" << !keys.empty() << "), the device's connection (" << (noteLateBefore >= 0)
                          << ") or the output did not come: " << run.errors().toStdString();
        // Each is heard, or let go and told so.
        const auto settled = [&](const std::vector<LevelSound>& of) {
            const int heard = soundsHeard(recorder);
            const QString log = startLog();
            return std::all_of(of.begin(), of.end(), [&](const LevelSound& sound) {
                return (heard & (1 << sound.bit)) || log.contains(toldAsLetGo(sound));
            });
        };
        bool done = waitUntil([&] { return settled(sounds); }, 30000);
        // A cycle the program was late for as the note came may have lost it, as a cable
        // plugged in a moment too late would (ProgramEar.h): it is sent again then only.
        for (int again = 0; !done && lateCycles.xruns() != noteLateBefore && again < 5; ++again) {
            noteLateBefore = lateCycles.xruns();
            device.send({0x80, 60, 0});
            device.send({0x90, 60, 100});
            done = waitUntil([&] { return settled(sounds); }, 30000);
        }
        EXPECT_TRUE(done) << "heard only the sounds " << soundsHeard(recorder)
                          << " of 15, and the others not told as let go: " << startLog().toStdString();
        // The note reaches the program only with the cycle that carries it, which a loaded
        // server may run seconds after the sending: it counts from that cycle.
        note.pressedAt = device.lastCarriedAt();
        // What was let go stays unheard: the recording runs on past every press's limit.
        keys.push_back(note);
        const double past = std::max(keys.front().pressedAt, note.pressedAt) + kLatestHeard;
        ASSERT_TRUE(recordedPast(recorder, past));
        findWhereHeard(recorder, keys);
        expectHeardInTimeOrToldAsLetGo(recorder, keys, startLog());
        ASSERT_TRUE(run.endWith(SIGTERM));
        const uint64_t cyclesAtEnd = device.cycles();
        ASSERT_TRUE(waitUntil([&] { return !device.isConnected(); }, 60000))
            << "the device stays connected to " << device.connections().join(", ").toStdString() << " after "
            << device.cycles() - cyclesAtEnd << " cycles: " << run.errors().right(4000).toStdString();
        ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck")));
    }
}

// An effect of the stored chain never returns from being made: the chain is made without it
// only after its limit of 10 s. Keys pressed from the window's show on, each once the one before
// was heard or let go, are each heard within 3 s of their press or never, and then told as let
// go for the chain; a key pressed once the chain was made without the effect is heard.
TEST(OutputPressesInTheStartedProgram, KeysPressedWhileAnEffectOfTheChainIsNeverMadeAreHeardWithin3sOrToldAsLetGo)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home, hostile;
    writeFailingEffectBundle(hostile.path(), QStringLiteral("hang.lv2"), kHangInTheProgramURI, QStringLiteral("Hang"));
    ProgramRun run(home.path());
    useDisplay(run, display);
    run.setVariable("LV2_PATH", "/usr/lib/lv2:" + hostile.path());
    const std::vector<LevelSound> sounds = {{0, -1, 0}, {1, -1, 1}, {2, -1, 2}, {3, -1, 3}};
    writeBoard(run.boardsFolder(), 0, "Show", levelSounds(files, sounds));
    const QVariantList chain{QVariantMap{{"uri", QString::fromUtf8(kHangInTheProgramURI)}},
                             QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
    run.defaults().setObject(chain, QStringLiteral("ZEPAUConfigurationCustom"));
    run.defaults().synchronize();
    JackRecorder recorder(kProgramOutput, size_t(90 * kSampleRate));
    run.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, kBoardTitle);
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    ASSERT_TRUE(recorder.connect(30000)) << "the program's output did not come: " << run.errors().toStdString();
    const QString chainMade = QStringLiteral("Effects were left out of the effects chain.");
    ASSERT_FALSE(run.errors().contains(chainMade)) << "the chain was made before the window showed";

    std::vector<TimedKey> keys;
    const auto heardOrToldOf = [&](const TimedKey& key) {
        return (soundsHeard(recorder) & (1 << key.sound.bit)) || run.errors().contains(toldAsLetGo(key.sound));
    };
    // Where the keyboard is: the board's window, or the alert that tells the effect was left out.
    runOn(display, "xdotool", {"windowfocus", "--sync", board.id()});
    const auto press = [&](const LevelSound& sound) {
        keys.push_back({sound, secondsNow()});
        ProgramWindow::pressKeys(display, {QString::number(sound.cell + 1)});
        EXPECT_TRUE(waitUntil([&] { return heardOrToldOf(keys.back()); }, 30000))
            << "key " << sound.cell + 1 << " neither heard nor told as let go: " << run.errors().toStdString();
    };
    for (size_t key = 0; key < 3 && !run.errors().contains(chainMade); ++key)
        press(sounds[key]);
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains(chainMade); }, 60000)) << run.errors().toStdString();
    ASSERT_TRUE(ProgramWindow::waitForPopup(display, QStringLiteral("clipdeck"), board).exists())
        << "the program did not show that the effect was left out";
    const size_t whileMade = keys.size();
    press(sounds[3]);
    const double past = keys.back().pressedAt + kLatestHeard;
    ASSERT_TRUE(recordedPast(recorder, past));

    findWhereHeard(recorder, keys);
    expectHeardInTimeOrToldAsLetGo(recorder, std::vector<TimedKey>(keys.begin(), keys.begin() + long(whileMade)),
                                   run.errors(), QStringLiteral("the master effects chain was not in place"));
    EXPECT_GE(keys.back().heardAt, 0) << "the key pressed once the chain was made was not heard";
    expectHeardInTimeOrToldAsLetGo(recorder, {keys.back()}, run.errors());
    EXPECT_TRUE(run.errors().contains(toldAsLetGo(sounds[0]))) << "the first key did not wait";
    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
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
