// The started program across losses of its JACK server and of its MIDI source: the server
// stopped with a note held and started again under its name, the source's client gone and
// back under its name, one after the other. After each, the program connects the source again
// and a note is heard, a short one (released 10 ms after it came) playing its plain sound
// whole; and the program's main thread, which takes key and MIDI presses, answers at once
// throughout.
#include "ProgramBoard.h"
#include "ProgramEar.h"
#include "ProgramRun.h"
#include "ProgramStallProbe.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include "../clipdeck/BoardTestSupport.h"
#include "app/shell/CKSingleInstance.h"
#include "support/SanitizedBuild.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace clipdeck::test;

namespace {

// The longest the program's main thread may go without answering; under the sanitizers
// everything it does costs several times as much.
constexpr std::chrono::milliseconds kStallBound{kSanitizedBuild ? 300 : 100};
constexpr float kLevel = 0.25f; // the sound's, a second long, bound to note 60 of channel 1
const QString kProgramOutput = QStringLiteral("Clipdeck(-[0-9]+)?");

enum class Outage { Server, Source };

struct OutageOrder {
    const char* name;
    std::vector<Outage> outages;
};

void PrintTo(const OutageOrder& order, std::ostream* os) { *os << order.name; }

class JackServerLossProgram : public ::testing::TestWithParam<OutageOrder> {};

// Sends a note and its release 10 ms later until the sound is heard, again only when a late
// cycle may have lost them (as pressUntilHeard()) or the recorder lost its connection; then
// whether the sound still plays half a second later: the release does not stop a plain sound.
// The program opens its output once more when the first cycle of one opened on a server back
// from its loss does not come, and the recorder, as a patchbay would, connects to it again.
bool shortNotePlaysWhole(MIDITestSender& device, const JackXrunCounter& lateCycles, JackRecorder& recorder)
{
    const auto isLevel = [](float sample) { return std::fabs(sample - kLevel) < 1e-4f; };
    for (int sending = 0; sending < 10; ++sending) {
        if (!recorder.isConnected() && !recorder.connect(30000))
            return false;
        if (!silenceFrom(recorder, recorder.frames()))
            return false;
        Ear ear(recorder, recorder.frames(), isLevel);
        const int lateBefore = lateCycles.xruns();
        device.send({0x90, 60, 100});
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // how long the key is down
        device.send({0x80, 60, 0});
        const int limitMs = lateCycles.xruns() != lateBefore ? 1000 : 30000;
        if (waitUntil([&] { return ear.heard() || !recorder.isConnected(); }, limitMs) && ear.heard()) {
            Ear later(recorder, size_t(ear.heardAt()) + size_t(kSampleRate / 2), isLevel);
            return later.heardWithin(30000);
        }
        if (lateCycles.xruns() == lateBefore && recorder.isConnected())
            return false;
    }
    return false;
}

} // namespace

TEST_P(JackServerLossProgram, NotesAreHeardAfterEachOutageWithoutStalling)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards: the program may play to them";
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
        GTEST_SKIP() << "this machine has a MIDI sequencer: the program's MIDI client does not use JACK";
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    const QString serverName = server->name();
    auto lateCycles = std::make_unique<JackXrunCounter>();
    auto device = std::make_unique<MIDITestSender>("Test Keys", "out");
    ASSERT_TRUE(device->isOpen());
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    const QString temporary = home.file("tmp");
    QDir().mkpath(temporary);
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Show",
               {{0, "Level", makeLosslessLevel(files, "Level.m4a", kLevel, kSampleRate), 60}});
    run.setVariable("TMPDIR", temporary);
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    auto recorder = std::make_unique<JackRecorder>(kProgramOutput, size_t(60 * kSampleRate));
    run.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Show"));
    ASSERT_TRUE(board.exists()) << run.errors().toStdString();
    ASSERT_TRUE(recorder->connect(30000)) << "the program's output did not come";
    ASSERT_TRUE(waitUntil([&] { return device->isConnected(); }, 30000)) << "the program did not connect the device";
    ProgramStallProbe probe(pid_t(run.process().processId()),
                            QDir(temporary).filePath(CKSingleInstance(run.boardsFolder()).serverName()));
    std::atomic<bool> over{false};
    probe.measureUntil([&] { return over.load(); });
    ASSERT_TRUE(shortNotePlaysWhole(*device, *lateCycles, *recorder)) << run.errors().toStdString();

    for (const Outage outage : GetParam().outages) {
        SCOPED_TRACE(outage == Outage::Server ? "after the server's loss" : "after the source's loss");
        ASSERT_TRUE(device->send({0x90, 60, 100})); // held through the outage
        device.reset();
        if (outage == Outage::Server) {
            // The test's clients go before their server, as JACK wants them to.
            recorder.reset();
            lateCycles.reset();
            server.reset();
            server = std::make_unique<JackTestServer>(44100, 256, true, serverName);
            REQUIRE_JACK_SERVER(*server);
            lateCycles = std::make_unique<JackXrunCounter>();
            recorder = std::make_unique<JackRecorder>(kProgramOutput, size_t(60 * kSampleRate));
            ASSERT_TRUE(recorder->connect(30000))
                << "the program's output did not come back: " << run.errors().toStdString();
        }
        device = std::make_unique<MIDITestSender>("Test Keys", "out");
        ASSERT_TRUE(waitUntil([&] { return device->isConnected(); }, 30000))
            << "the program did not connect the device again: " << run.errors().toStdString();
        EXPECT_TRUE(shortNotePlaysWhole(*device, *lateCycles, *recorder)) << run.errors().toStdString();
    }
    over = true;
    ASSERT_TRUE(waitUntil([&] { return probe.finished(); }));
    EXPECT_GT(probe.answered(), 10);
    EXPECT_LT(probe.longestWait(), kStallBound) << "the main thread stalled: " << run.errors().toStdString();
    recorder.reset();
    device.reset();
    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Outages, JackServerLossProgram,
                         ::testing::Values(OutageOrder{"ServerThenSource", {Outage::Server, Outage::Source}},
                                           OutageOrder{"SourceThenServer", {Outage::Source, Outage::Server}},
                                           OutageOrder{"ThreeLossesOfTheServer",
                                                       {Outage::Server, Outage::Server, Outage::Server}}),
                         [](const auto& info) { return std::string(info.param.name); });
