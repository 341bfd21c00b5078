// Keys held down in the program as a user starts it, on a display and a JACK server of the
// test's own, with a window manager and the server's auto-repeat on as on a desktop: a held
// key is one press and one release, however long the server repeats it. A sound held past the
// repeat delay plays once, whole; a looping sound that stops on release plays on from its
// start while held and stops at the release, also on another board shown meanwhile; Tab held
// shows the next board only. Menus of the menu bar: once one closed with Escape, the first
// Escape stops all; a key held as one opens and let go inside is one press, and the next
// press of the key plays.
#include "support/JackTestServer.h"
#include "support/QStringPrinter.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "DesktopSession.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStart.h"
#include "ProgramWindow.h"
#include "RampRuns.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr long long kSampleRate = 44100;
constexpr long long kSoundFrames = 4 * kSampleRate;
// How long a key is held: three times the repeat delay, some thirty repeats.
constexpr long long kHeldFrames = 2 * kSampleRate;
// The title of the menu bar's first menu ("Clipdeck"), in the board's window.
const QPoint kClipdeckMenuTitle(30, 10);
// The second board's tab, in the board's window: the tabs (200 wide while two fit) start 8
// from the left under the menu bar.
const QPoint kSecondBoardsTab(308, 38);

// Runs that begin before the one heard before them ended: the sound started again. A period
// of the output is allowed, which a server late for a cycle may hand the recorder twice.
size_t restarts(const std::vector<Span>& runs, long long period)
{
    size_t count = 0;
    for (size_t k = 1; k < runs.size(); ++k)
        count += runs[k].first <= runs[k - 1].last - period ? 1 : 0;
    return count;
}

std::string describe(const std::vector<Span>& runs)
{
    std::string heard;
    for (const Span& run : runs)
        heard += " " + std::to_string(run.first) + ".." + std::to_string(run.last);
    return heard;
}

// The first index from from on where the recorder holds a quarter second of silence; -1 when
// none came.
long long silenceFrom(const JackRecorder& recorder, size_t from, int timeoutMs = 60000)
{
    size_t next = from, run = 0;
    const bool silent = waitUntil(
        [&] {
            for (const size_t end = recorder.frames(); next < end && run < size_t(kSampleRate / 4); ++next)
                run = recorder.channel(0)[next] == 0.0f ? run + 1 : 0;
            return run >= size_t(kSampleRate / 4);
        },
        timeoutMs);
    return silent ? (long long)(next - run) : -1;
}

// The first index from from on where the recorder holds sound; -1 when none came.
long long soundFrom(const JackRecorder& recorder, size_t from, int timeoutMs = 30000)
{
    long long heard = -1;
    size_t next = from;
    waitUntil(
        [&] {
            for (const size_t end = recorder.frames(); next < end && heard < 0; ++next)
                if (recorder.channel(0)[next] != 0.0f)
                    heard = (long long)next;
            return heard >= 0;
        },
        timeoutMs);
    return heard;
}

// Sounds and boards in the program of a desktop session; the board's window has the
// keyboard, the pointer away from its cells.
class HeldKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        session.emplace(display);
        CLIPDECK_REQUIRE_SERVER(session->ready(), session->failure().toStdString());
    }
    void TearDown() override
    {
        if (start && start->run().process().state() != QProcess::NotRunning)
            EXPECT_TRUE(start->run().endWith(SIGTERM));
    }

    // Starts the program on the boards written; false when it did not come up.
    bool startTheProgram()
    {
        start.emplace(display, run);
        if (!start->started())
            return false;
        runOn(display, "xdotool", {"mousemove", "--sync", "1279", "1023"});
        runOn(display, "xdotool", {"windowactivate", "--sync", start->board().id()});
        return waitUntil([&] { return runOn(display, "xdotool", {"getwindowfocus"}) == start->board().id(); });
    }
    // Holds a key down (xdotool's name): until the recorder has recorded held frames of sound,
    // or only until it heard the sound when held is 0. Where the sound began; -1 when it was
    // not heard.
    long long holdKey(const QString& key, long long held, int timeoutMs = 30000)
    {
        const JackRecorder& recorder = start->recorder();
        const size_t pressed = recorder.frames();
        runOn(display, "xdotool", {"keydown", key});
        const long long heard = soundFrom(recorder, pressed, timeoutMs);
        if (heard >= 0)
            waitUntil([&] { return recorder.frames() >= size_t(heard + held); }, 60000);
        runOn(display, "xdotool", {"keyup", key});
        return heard;
    }
    // The key plays its sound once the board has read it in: it is pressed until it does.
    // Where the sound began.
    long long pressUntilItPlays(const QString& key)
    {
        long long heard = -1;
        for (int press = 0; press < 20 && heard < 0; ++press)
            heard = holdKey(key, 0, 3000);
        EXPECT_GE(heard, 0) << "key " << key.toStdString() << " did not play: " << start->run().errors().toStdString();
        return heard;
    }
    // Key 1 plays its sound (above); the sound is over again after (it ended, or stopped at
    // the release).
    void waitUntilKey1Plays()
    {
        const long long heard = pressUntilItPlays("1");
        ASSERT_GE(heard, 0);
        ASSERT_GE(silenceFrom(start->recorder(), size_t(heard)), 0) << "the sound did not stop";
    }
    // Opens the first menu of the menu bar ("Clipdeck"): a click on its title, or Alt+C.
    // Whether it opened.
    bool openTheMenu(bool byClick)
    {
        const size_t windows = programWindows();
        if (byClick)
            start->board().click(kClipdeckMenuTitle);
        else
            ProgramWindow::pressKeys(display, {"alt+c"});
        return waitUntil([&] { return programWindows() > windows; });
    }
    // Closes the open menu with Escape; whether it closed.
    bool closeTheMenuWithEscape()
    {
        const size_t windows = programWindows();
        ProgramWindow::pressKeys(display, {"Escape"});
        return waitUntil([&] { return programWindows() < windows; });
    }
    size_t programWindows() const
    {
        return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size();
    }

    // Starts the program on the board written, plays key 1 once so that the board has read its
    // sound in, then holds the key for the hold's frames: where the sound was heard, and where
    // it went silent again after the release.
    void startAndHoldKey1(long long& heard, long long& silent)
    {
        ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
        waitUntilKey1Plays();
        ASSERT_FALSE(HasFatalFailure());
        heard = holdKey("1", kHeldFrames);
        ASSERT_GE(heard, 0) << "key 1 did not play";
        silent = silenceFrom(start->recorder(), size_t(heard));
        ASSERT_GE(silent, 0) << "the sound did not stop after the release";
    }

    // The runs of the sound recorded from heard to silent, checked to begin with its first
    // frame and never to go back to an earlier one. What the recorder missed on a loaded
    // machine is allowed for.
    std::vector<Span> heardOnceFromTheStart(size_t heard, size_t silent)
    {
        const JackRecorder& recorder = start->recorder();
        const std::vector<Span> runs = runsOfTheSound(recorder.channel(0), heard, silent);
        EXPECT_FALSE(runs.empty()) << "none of the sound was heard";
        if (runs.empty())
            return runs;
        const long long period = recorder.period();
        EXPECT_LE(runs.front().first, period + recorder.framesMissedBetween(heard, runs.front().at))
            << "heard:" << describe(runs);
        EXPECT_EQ(restarts(runs, period), 0u) << "heard:" << describe(runs);
        return runs;
    }

    JackTestServer server;
    XvfbDisplay display;
    std::optional<DesktopSession> session;
    TempFolder files, home;
    ProgramRun run{home.path()};
    std::optional<ProgramStart> start;
};

} // namespace

TEST_F(HeldKeys, AKeyHeldPastTheRepeatDelayPlaysItsSoundOnceWhole)
{
    writeBoard(run.boardsFolder(), 0, "Show", {{0, "Ramp", makeLosslessRamp(files, "ramp.m4a", kSoundFrames)}});
    long long heard = -1, silent = -1;
    startAndHoldKey1(heard, silent);
    ASSERT_FALSE(HasFatalFailure());
    const JackRecorder& recorder = start->recorder();

    // From the sound's first frame to its last: it was neither stopped nor started again.
    const std::vector<Span> runs = heardOnceFromTheStart(size_t(heard), size_t(silent));
    ASSERT_FALSE(runs.empty());
    EXPECT_GE(runs.back().last + recorder.framesMissedBetween(runs.back().end, size_t(silent)), kSoundFrames - 4)
        << "not heard to its end:" << describe(runs);
}

TEST_F(HeldKeys, ALoopingSoundThatStopsOnReleasePlaysOnFromItsStartWhileHeldAndStopsAtTheRelease)
{
    ProgramSound sound{0, "Loop", makeLosslessRamp(files, "loop.m4a", kSoundFrames)};
    sound.loops = true;
    sound.stopsOnRelease = true;
    writeBoard(run.boardsFolder(), 0, "Show", {sound});
    // (A looping sound stops only when told: at the release.)
    long long heard = -1, silent = -1;
    startAndHoldKey1(heard, silent);
    ASSERT_FALSE(HasFatalFailure());
    const JackRecorder& recorder = start->recorder();

    // Heard from its start for as long as the key was held, never from its start again.
    const std::vector<Span> runs = heardOnceFromTheStart(size_t(heard), size_t(silent));
    ASSERT_FALSE(runs.empty());
    // (Half the hold: a program late for cycles on a loaded machine plays less in that time.)
    EXPECT_GE(runs.back().last + recorder.framesMissedBetween(size_t(heard), runs.back().end), kHeldFrames / 2)
        << "stopped while held:" << describe(runs);
    EXPECT_LT(runs.back().last, kSoundFrames - 1) << "played on after the release:" << describe(runs);
}

TEST_F(HeldKeys, TabHeldShowsTheNextBoardOnly)
{
    writeBoard(run.boardsFolder(), 0, "Show", {});
    writeBoard(run.boardsFolder(), 1, "Second", {});
    writeBoard(run.boardsFolder(), 2, "Third", {});
    ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
    const ProgramWindow& board = start->board();
    const JackRecorder& recorder = start->recorder();

    // The boards shown while Tab is held, and once it is let go.
    std::set<QString> shown;
    const size_t pressed = recorder.frames();
    runOn(display, "xdotool", {"keydown", "Tab"});
    waitUntil(
        [&] {
            shown.insert(board.title());
            return recorder.frames() >= pressed + size_t(kHeldFrames);
        },
        60000);
    runOn(display, "xdotool", {"keyup", "Tab"});
    EXPECT_TRUE(waitUntil([&] { return board.title() == "Clipdeck - Second"; }))
        << "shown: " << board.title().toStdString();
    // Shift+Tab comes after every press the held key made: one board back is the first again.
    ProgramWindow::pressKeys(display, {"shift+Tab"});
    EXPECT_TRUE(waitUntil([&] { return board.title() == ProgramStart::BoardTitle; }))
        << "shown: " << board.title().toStdString();
    shown.insert(board.title());
    EXPECT_EQ(QStringList(shown.begin(), shown.end()), (QStringList{"Clipdeck - Second", ProgramStart::BoardTitle}));
}

// Escape is the operator's stop-all: after a menu of the menu bar closed with Escape, opened by
// a click on its title or by its key, the board has the keyboard again, and the first Escape
// stops the sound that a key started.
TEST_F(HeldKeys, TheFirstEscapeAfterAMenuClosedWithEscapeStopsTheSound)
{
    writeBoard(run.boardsFolder(), 0, "Show", {{0, "Ramp", makeLosslessRamp(files, "ramp.m4a", 3 * kSoundFrames)}});
    ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
    const JackRecorder& recorder = start->recorder();
    long long heard = pressUntilItPlays("1");
    ASSERT_GE(heard, 0);
    ProgramWindow::pressKeys(display, {"Escape"});
    ASSERT_GE(silenceFrom(recorder, size_t(heard)), 0) << "Escape did not stop the sound";

    for (const bool byClick : {true, false}) {
        SCOPED_TRACE(byClick ? "opened by a click" : "opened by Alt+C");
        ASSERT_TRUE(openTheMenu(byClick)) << "the menu did not open";
        ASSERT_TRUE(closeTheMenuWithEscape()) << "the menu did not close";
        heard = holdKey("1", 0);
        ASSERT_GE(heard, 0) << "key 1 did not play";
        ProgramWindow::pressKeys(display, {"Escape"});
        // (The sound lasts three times that long.)
        const long long silent = silenceFrom(recorder, size_t(heard));
        ASSERT_GE(silent, 0) << "the sound did not end";
        EXPECT_LT(silent, heard + kSoundFrames) << "the first Escape did not stop the sound";
    }
}

// A looping sound that stops on release, held while another board is shown, by Tab or by a
// click on the board's tab, plays on while held and stops at the release there: the release
// reaches the sound that its press started.
TEST_F(HeldKeys, ALoopHeldAcrossASwitchOfBoardsStopsAtItsRelease)
{
    ProgramSound sound{0, "Loop", makeLosslessRamp(files, "loop.m4a", kSoundFrames)};
    sound.loops = true;
    sound.stopsOnRelease = true;
    writeBoard(run.boardsFolder(), 0, "Show", {sound});
    writeBoard(run.boardsFolder(), 1, "Second", {});
    ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
    waitUntilKey1Plays();
    ASSERT_FALSE(HasFatalFailure());
    const ProgramWindow& board = start->board();
    const JackRecorder& recorder = start->recorder();

    const struct {
        const char* how;
        std::function<void()> showTheSecondBoard;
    } switches[] = {
        {"by Tab", [&] { ProgramWindow::pressKeys(display, {"Tab"}); }},
        {"by a click on its tab", [&] { board.click(kSecondBoardsTab); }},
    };
    for (const auto& change : switches) {
        SCOPED_TRACE(change.how);
        ASSERT_EQ(board.title(), ProgramStart::BoardTitle);
        const size_t pressed = recorder.frames();
        runOn(display, "xdotool", {"keydown", "1"});
        const long long heard = soundFrom(recorder, pressed);
        ASSERT_GE(heard, 0) << "key 1 did not play";
        change.showTheSecondBoard();
        EXPECT_TRUE(waitUntil([&] { return board.title() == "Clipdeck - Second"; }))
            << "shown: " << board.title().toStdString();
        const size_t switched = recorder.frames();
        waitUntil([&] { return recorder.frames() >= switched + size_t(kSampleRate / 2); });
        const size_t released = recorder.frames();
        runOn(display, "xdotool", {"keyup", "1"});

        const long long silent = silenceFrom(recorder, size_t(heard), 20000);
        EXPECT_GE(silent, 0) << "played on after the release";
        EXPECT_GE(silent, (long long)released - kSampleRate / 4) << "stopped before the release";
        if (silent < 0)
            ProgramWindow::pressKeys(display, {"Escape"});
        ProgramWindow::pressKeys(display, {"shift+Tab"});
        ASSERT_TRUE(waitUntil([&] { return board.title() == ProgramStart::BoardTitle; }));
        ASSERT_GE(silenceFrom(recorder, recorder.frames()), 0);
    }
}

// A key held as a menu of the menu bar opens, past the repeat delay, and let go inside the menu
// is one press: a plain sound plays on whole; a looping sound that stops on release stops (as
// the menu opens, or at the release) and never starts again while the menu is open. Once the
// menu closed, the next press of the key plays.
TEST_F(HeldKeys, AKeyHeldAsAMenuOpensAndLetGoInsideIsOnePress)
{
    ProgramSound loop{1, "Loop", makeLosslessRamp(files, "loop.m4a", kSoundFrames)};
    loop.loops = true;
    loop.stopsOnRelease = true;
    writeBoard(run.boardsFolder(), 0, "Show", {{0, "Ramp", makeLosslessRamp(files, "ramp.m4a", kSoundFrames)}, loop});
    ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
    waitUntilKey1Plays();
    ASSERT_FALSE(HasFatalFailure());
    const JackRecorder& recorder = start->recorder();

    const struct {
        const char* what;
        QString key;
        bool loops;
        bool byClick;
    } holds[] = {
        {"a plain sound, the menu opened by a click", "1", false, true},
        {"a loop, the menu opened by a click", "2", true, true},
        {"a loop, the menu opened by Alt+C", "2", true, false},
    };
    for (const auto& hold : holds) {
        SCOPED_TRACE(hold.what);
        const size_t pressed = recorder.frames();
        runOn(display, "xdotool", {"keydown", hold.key});
        const long long heard = soundFrom(recorder, pressed);
        ASSERT_GE(heard, 0) << "the key did not play";
        ASSERT_TRUE(openTheMenu(hold.byClick)) << "the menu did not open";
        waitUntil([&] { return recorder.frames() >= size_t(heard + kHeldFrames); }, 60000);
        const size_t released = recorder.frames();
        runOn(display, "xdotool", {"keyup", hold.key});

        // (The menu is still open: a loop stopped does not start again.)
        const long long silent = silenceFrom(recorder, size_t(heard), 20000);
        ASSERT_GE(silent, 0) << "the sound played on after the release";
        const std::vector<Span> runs = heardOnceFromTheStart(size_t(heard), size_t(silent));
        ASSERT_FALSE(runs.empty());
        if (hold.loops) {
            EXPECT_LE(silent, (long long)released + kSampleRate / 2) << "heard:" << describe(runs);
            EXPECT_LT(soundFrom(recorder, size_t(silent), 1000), 0) << "the loop started again";
        } else {
            EXPECT_GE(runs.back().last + recorder.framesMissedBetween(runs.back().end, size_t(silent)), kSoundFrames - 4)
                << "not heard to its end:" << describe(runs);
        }
        ASSERT_TRUE(closeTheMenuWithEscape()) << "the menu did not close";
        const long long next = holdKey(hold.key, 0);
        EXPECT_GE(next, 0) << "the next press of the key was not heard";
        // (A loop stops at the release. The next hold begins right after a menu closed with
        // Escape, as the operator's may.)
        if (!hold.loops)
            ProgramWindow::pressKeys(display, {"Escape"});
        ASSERT_GE(silenceFrom(recorder, recorder.frames()), 0);
    }
}
