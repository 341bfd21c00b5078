// Presses of the program as a user starts it, on a display and a JACK server of the test's
// own, that must never be lost: a board key typed while a menu of the menu bar is open plays
// its cell, and once the menu closes the key is up (its key cap drawn up, its next press
// stops the sound); the first MIDI press of each sound of a board not shown yet, right after
// the start, is heard, by note and by the remote's system-exclusive command; so are presses
// that come as soon as the program listens to the device, before its window is up.
#include "support/JackTestServer.h"
#include "support/MIDITestSender.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "../midi/MIDITestSupport.h" // soundCommand()
#include "ProgramBoard.h"
#include "ProgramEar.h"
#include "ProgramRun.h"
#include "ProgramStart.h"
#include "ProgramWindow.h"
#include "WindowImage.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

using namespace clipdeck::test;

namespace {

// Where the key cap of an empty cell is drawn, found as a user would see it: the part of the
// window that changes while its key is held down. Its look with the key up is kept.
struct KeyCap {
    QRect frame;
    QImage up;
};

std::optional<KeyCap> findKeyCap(const ProgramWindow& board, const QString& key)
{
    const XvfbDisplay& display = board.display();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QImage up = windowImage(display, board.id());
        runOn(display, "xdotool", {"keydown", key});
        QRect changed;
        waitUntil([&] { return !(changed = differenceBetween(up, windowImage(display, board.id()))).isEmpty(); }, 10000);
        runOn(display, "xdotool", {"keyup", key});
        // Only the cap changed, and it went back up as it was.
        const bool upAgain = waitUntil(
            [&] { return !changed.isEmpty() && windowImage(display, board.id()).copy(changed) == up.copy(changed); }, 10000);
        if (upAgain && changed.width() < 100 && changed.height() < 100)
            return KeyCap{changed, up.copy(changed)};
    }
    return std::nullopt;
}

// The board's window, with the keyboard's focus and the pointer away from it (no cell is hovered).
void focusAwayFromTheCells(const ProgramWindow& board)
{
    runOn(board.display(), "xdotool", {"mousemove", "--sync", "1279", "1023"});
    runOn(board.display(), "xdotool", {"windowfocus", "--sync", board.id()});
}

} // namespace

TEST(BoardPressesInTheStartedProgram, AKeyTypedIntoAMenuOfTheMenuBarPlaysAndIsUpOnceTheMenuCloses)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    writeBoardWithOneSound(run.boardsFolder(), "Show", "Ramp", makeLosslessRamp(files, "ramp.m4a", 40 * kSampleRate));
    ProgramStart start(display, run);
    ASSERT_TRUE(start.started());
    const ProgramWindow& board = start.board();
    const JackRecorder& recorder = start.recorder();
    focusAwayFromTheCells(board);
    // The cap of key 2, whose cell is empty: drawn down while the key is held.
    const std::optional<KeyCap> cap2 = findKeyCap(board, "2");
    ASSERT_TRUE(cap2) << "the cap of key 2 was not seen going down and up";

    // The Board menu opened by its key; board keys typed into it, key 1 playing its cell.
    const size_t windows = ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size();
    ProgramWindow::pressKeys(display, {"alt+b"});
    ASSERT_TRUE(waitUntil([&] { return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size() > windows; }))
        << "the Board menu did not open";
    size_t from = recorder.frames();
    ProgramWindow::pressKeys(display, {"1", "2", "q", "a"});
    ASSERT_TRUE(Ear(recorder, from, isSound).heardWithin(30000))
        << "key 1 did not play with the menu open: " << start.run().errors().toStdString();
    ProgramWindow::pressKeys(display, {"Escape"});
    ASSERT_TRUE(waitUntil([&] { return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size() == windows; }))
        << "the menu stayed open";

    // No cap stays drawn down, and key 1 stops the sound, then plays it again.
    EXPECT_TRUE(waitUntil([&] { return windowImage(display, board.id()).copy(cap2->frame) == cap2->up; }, 10000))
        << "the cap of key 2 stayed drawn down";
    from = recorder.frames();
    ProgramWindow::pressKeys(display, {"1"});
    EXPECT_TRUE(silenceFrom(recorder, from)) << "key 1 did not stop its sound";
    from = recorder.frames();
    ProgramWindow::pressKeys(display, {"1"});
    EXPECT_TRUE(Ear(recorder, from, isSound).heardWithin(30000)) << "key 1 did not play its sound again";
    ASSERT_TRUE(start.run().endWith(SIGTERM));
}

TEST(BoardPressesInTheStartedProgram, TheFirstMIDIPressOfEachSoundOfABoardNotShownIsHeardRightAfterTheStart)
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
    // The board shown at the start is empty; the second board's six sounds play a level of
    // their own each for a second, the first three bound to notes 60 to 62 of channel 1.
    writeBoard(run.boardsFolder(), 0, "Show", {});
    std::vector<ProgramSound> sounds;
    for (int cell = 0; cell < 6; ++cell) {
        const QString name = QStringLiteral("Level %1").arg(cell + 1);
        sounds.push_back({cell, name, makeLosslessLevel(files, name + ".m4a", (cell + 1) / 16.0, kSampleRate),
                          cell < 3 ? 60 + cell : -1});
    }
    writeBoard(run.boardsFolder(), 1, "Not Shown", sounds);

    ProgramStart start(display, run);
    ASSERT_TRUE(start.started());
    const JackRecorder& recorder = start.recorder();
    // The program listens to the device from a cycle or two after it connected to it.
    ASSERT_TRUE(waitUntil([&] { return device.isConnected(); }, 30000)) << "the program did not connect the device";
    const size_t connected = recorder.frames();
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= connected + 4 * recorder.period(); }));

    for (const ProgramSound& sound : sounds) {
        SCOPED_TRACE(sound.name.toStdString());
        const float level = float(sound.cell + 1) / 16;
        const size_t from = recorder.frames();
        Ear ear(recorder, from, [level](float sample) { return std::fabs(sample - level) < 1e-4f; });
        const std::vector<uint8_t> press =
            sound.note >= 0 ? std::vector<uint8_t>{0x90, uint8_t(sound.note), 100}
                            : soundCommand(programSoundUuid(1, sound.cell), {CKSysExAction::kTriggerPress, 0});
        EXPECT_TRUE(pressUntilHeard(device, lateCycles, press, ear))
            << "the press was not heard: " << start.run().errors().toStdString();
        if (sound.note >= 0)
            device.send({0x80, uint8_t(sound.note), 0});
        // The sound ends by itself before the next is pressed.
        EXPECT_TRUE(silenceFrom(recorder, ear.heard() ? size_t(ear.heardAt()) : from));
    }
    ASSERT_TRUE(start.run().endWith(SIGTERM));
}

// A restart in the middle of a show: a note and a remote's press for sounds of the board shown,
// sent a tenth of a second after the program connected the device (while it still sets up its
// window and its output), are both heard, at every start.
TEST(BoardPressesInTheStartedProgram, PressesSentAsSoonAsTheProgramListensAreHeardAtEveryStart)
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
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    // Two levels for a minute each: both playing, the output holds their sum.
    constexpr float kNoteLevel = 1.0f / 8, kRemoteLevel = 1.0f / 4;
    writeBoard(run.boardsFolder(), 0, "Show",
               {{0, "By Note", makeLosslessLevel(files, "note.m4a", kNoteLevel, 60 * kSampleRate), 60},
                {1, "By Remote", makeLosslessLevel(files, "remote.m4a", kRemoteLevel, 60 * kSampleRate)}});
    const std::vector<std::vector<uint8_t>> presses = {
        {0x90, 60, 100}, soundCommand(programSoundUuid(0, 1), {CKSysExAction::kTriggerPress, 0})};

    constexpr int kStarts = 5;
    int judged = 0;
    for (int start = 0; start < 2 * kStarts && judged < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        JackRecorder recorder(QStringLiteral("Clipdeck(-[0-9]+)?"), size_t(90 * kSampleRate));
        ASSERT_TRUE(recorder.opened());
        run.start();
        // A sanitized start on two loaded cores can take half a minute and more.
        ASSERT_TRUE(waitUntil([&] { return device.isConnected(); }, 120000))
            << "the program did not connect the device: " << run.errors().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the moment the presses come
        const int lateBefore = lateCycles.xruns();
        const uint64_t sentAt = device.cycles();
        ASSERT_TRUE(device.send(presses));
        // A cycle the program was late for, the one that carried the presses or one of the
        // next fifth of a second (its report may come that late), may have lost them as a
        // cable plugged in a moment too late would: such a start, unheard, is not judged.
        ASSERT_TRUE(waitUntil([&] { return device.cycles() >= sentAt + kSampleRate / 5 / recorder.period(); }));
        const bool mayBeLost = lateCycles.xruns() != lateBefore;
        ASSERT_TRUE(recorder.connect(120000)) << "the program's output did not come up: " << run.errors().toStdString();
        const auto level = [](float wanted) {
            return [wanted](float sample) { return std::fabs(sample - wanted) < 1e-4f; };
        };
        const bool heard = Ear(recorder, 0, level(kNoteLevel + kRemoteLevel)).heardWithin(mayBeLost ? 5000 : 60000);
        if (heard || !mayBeLost) {
            ++judged;
            EXPECT_TRUE(heard) << "the presses were not both heard (the note's sound alone: "
                               << Ear(recorder, 0, level(kNoteLevel)).heard() << ", the remote's alone: "
                               << Ear(recorder, 0, level(kRemoteLevel)).heard() << "): " << run.errors().toStdString();
        }
        ASSERT_TRUE(run.endWith(SIGTERM));
        ASSERT_TRUE(waitUntil([&] { return !device.isConnected(); }));
    }
    EXPECT_EQ(judged, kStarts) << "too many starts had a late cycle as the presses were sent";
}
