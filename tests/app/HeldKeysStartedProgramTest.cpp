// Keys held down in the program as a user starts it, on a display and a JACK server of the
// test's own, with a window manager and the server's auto-repeat on as on a desktop: a held
// key is one press and one release, however long the server repeats it. A sound held past the
// repeat delay plays once, whole; a looping sound that stops on release plays on from its
// start while held and stops at the release; Tab held shows the next board only.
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
    // Holds key 1 down: until the recorder has recorded held frames of sound, or only until
    // it heard the sound when held is 0. Where the sound began; -1 when it was not heard.
    long long holdKey1(long long held, int timeoutMs = 30000)
    {
        const JackRecorder& recorder = start->recorder();
        const size_t pressed = recorder.frames();
        runOn(display, "xdotool", {"keydown", "1"});
        const long long heard = soundFrom(recorder, pressed, timeoutMs);
        if (heard >= 0)
            waitUntil([&] { return recorder.frames() >= size_t(heard + held); }, 60000);
        runOn(display, "xdotool", {"keyup", "1"});
        return heard;
    }
    // Key 1 plays its sound once the board has read it in: it is pressed until it does. The
    // sound is over again after (it ended, or stopped at the release).
    void waitUntilKey1Plays()
    {
        long long heard = -1;
        for (int press = 0; press < 20 && heard < 0; ++press)
            heard = holdKey1(0, 3000);
        ASSERT_GE(heard, 0) << "key 1 did not play: " << start->run().errors().toStdString();
        ASSERT_GE(silenceFrom(start->recorder(), size_t(heard)), 0) << "the sound did not stop";
    }

    // Starts the program on the board written, plays key 1 once so that the board has read its
    // sound in, then holds the key for the hold's frames: where the sound was heard, and where
    // it went silent again after the release.
    void startAndHoldKey1(long long& heard, long long& silent)
    {
        ASSERT_TRUE(startTheProgram()) << "the board did not get the keyboard: " << run.errors().toStdString();
        waitUntilKey1Plays();
        ASSERT_FALSE(HasFatalFailure());
        heard = holdKey1(kHeldFrames);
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
