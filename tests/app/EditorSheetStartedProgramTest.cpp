// The editor sheet in the program as a user starts it, on a display and a JACK server of the
// test's own, driven through the window system: the cell menu's Edit opens the sheet, a
// selection dragged across the waveform is deleted and taken with OK; the board cell then
// plays the sound without the cut, and after a quit and a new start the cut stays and the
// sheet opens again on the waveform kept beside the sound.
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "RampRuns.h"
#include "XvfbDisplay.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 3 * 44100;
constexpr long long kSampleRate = 44100;
const QString kBoardTitle = QStringLiteral("Clipdeck - Show");
const QString kSheetTitle = QStringLiteral("Edit Sound");
const QString kProgramClass = QStringLiteral("clipdeck");

// The cut as the runs show it: the file frames they leave out, less up to slack frames at
// its edges that the program played while the recorder missed them.
struct Hole {
    Span span;
    long long slack = 0;
};

// The one hole of at least a quarter second inside the sound that the runs leave out,
// covering it from its start to its end, played once forwards (no run inside the hole).
// The sound ends with its last frames, also those of a last slice the sound fills only in part.
std::optional<Hole> theHole(const std::vector<Span>& runs, const JackRecorder& recorder, size_t from, size_t to)
{
    if (runs.empty()) {
        ADD_FAILURE() << "none of the sound was heard";
        return std::nullopt;
    }
    std::string heard;
    for (const Span& run : runs)
        heard += " " + std::to_string(run.first) + ".." + std::to_string(run.last);
    // The recorder's clock tells every cycle it missed on a loaded machine (it was starved, or
    // the server ran late); what a gap leaves out beyond those is the program's own doing.
    // One period more is the server's: a cycle it ran late can hand the recorder a period of
    // the output twice ("1..35328 35585..35840 35585..53752" beside the pinned suite). Any
    // longer dropout or repeat of the program's, under a tenth of a second too, fails.
    const long long period = recorder.period();
    EXPECT_LE(runs.front().first, period + recorder.framesMissedBetween(from, runs.front().at)) << "heard:" << heard;
    // The loaded sound's end region, which no crop moved, leaves none of its last frames out.
    EXPECT_GE(runs.back().last + recorder.framesMissedBetween(runs.back().end, to), kFrames - 4) << "heard:" << heard;
    std::optional<Hole> hole;
    for (size_t k = 1; k < runs.size(); ++k) {
        EXPECT_GT(runs[k].first, runs[k - 1].last - period) << "heard again:" << heard;
        const Span gap{runs[k - 1].last + 1, runs[k].first - 1, runs[k - 1].end, runs[k].at};
        const long long missed = recorder.framesMissedBetween(gap.at, gap.end);
        if (gap.last - gap.first + 1 - missed <= period)
            continue;
        EXPECT_FALSE(hole) << "more than one hole:" << heard;
        hole = Hole{gap, missed};
    }
    EXPECT_TRUE(hole) << "the cut was heard:" << heard;
    if (hole)
        EXPECT_GE(hole->span.last - hole->span.first + 1 - hole->slack, kSampleRate / 4) << "heard:" << heard;
    return hole;
}

// Whether two starts left out the same frames: within a few frames of each other, and of
// what each recorder missed at the hole's edges.
void expectTheSameCut(const Hole& first, const Hole& again)
{
    const long long within = 4 + first.slack + again.slack;
    EXPECT_NEAR(again.span.first, first.span.first, within);
    EXPECT_NEAR(again.span.last, first.span.last, within);
}

// A start of the program on the display, with the test's recorder on its output.
class Start {
public:
    Start(const XvfbDisplay& display, ProgramRun& run) : display_(display), run_(run), board_(startOn(display, run))
    {
        EXPECT_TRUE(board_.exists()) << run.errors().toStdString();
        EXPECT_TRUE(recorder_.connect(30000));
    }
    // A test that failed half-way leaves no program behind.
    ~Start()
    {
        if (run_.process().state() != QProcess::NotRunning)
            run_.endWith(SIGKILL);
    }
    bool started() const { return board_.exists(); }

    // Key 1 fires the cell; the frames of the sound it played, with the hole the runs leave.
    std::optional<Hole> holeOfThePlayedSound()
    {
        const long long start = pressKey1UntilHeard(board_, recorder_, [](float sample) { return sample != 0.0f; });
        EXPECT_GE(start, 0) << "the cell was not heard: " << run_.errors().toStdString();
        if (start < 0)
            return std::nullopt;
        // The uncut length and a tenth of a second: the edited sound has ended by then.
        const size_t to = size_t(start + kFrames + kSampleRate / 10);
        EXPECT_TRUE(waitUntil([&] { return recorder_.frames() >= to; }, 60000));
        const size_t end = std::min(to, recorder_.frames());
        // What the recorder missed is measured from the sample before the first sound heard.
        return theHole(runsOfTheSound(recorder_.channel(0), size_t(start), end), recorder_,
                       start > 0 ? size_t(start) - 1 : 0, end - 1);
    }

    // The cell menu's Edit; the sheet once it is up (no window when it never came).
    ProgramWindow editFromTheCellMenu()
    {
        // The pop-up button of cell 0, at the program's first-start window size: the grid's
        // first column below the menu bar and the tab strip, the button under the key label.
        // Until the board has read the sound in, the cell shows no button: it is clicked again.
        std::optional<ProgramWindow> menu;
        for (int click = 0; click < 20 && !(menu && menu->exists()); ++click) {
            board_.click(QPoint(87, 100));
            menu.emplace(ProgramWindow::waitForPopup(display_, kProgramClass, board_, 3000));
        }
        EXPECT_TRUE(menu->exists()) << "the cell menu did not open";
        if (!menu->exists())
            return *menu;
        // Its first item is Edit.
        menu->click(QPoint(menu->geometry().width() / 3, 10));
        const ProgramWindow sheet = ProgramWindow::waitFor(display_, kSheetTitle);
        EXPECT_TRUE(sheet.exists()) << "the sheet did not open: " << run_.errors().toStdString();
        return sheet;
    }

    bool sheetIsGone() const { return ProgramWindow::waitUntilGone(display_, kSheetTitle); }

private:
    static ProgramWindow startOn(const XvfbDisplay& display, ProgramRun& run)
    {
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.start();
        return ProgramWindow::waitFor(display, kBoardTitle);
    }

    const XvfbDisplay& display_;
    ProgramRun& run_;
    const ProgramWindow board_;
    JackRecorder recorder_{QStringLiteral("Clipdeck"), size_t(60 * kSampleRate)};
};

} // namespace

TEST(EditorSheetInTheStartedProgram, ACutTakenWithOKIsWhatTheCellPlaysAndTheNextStartKeepsItAndItsWaveform)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    const QString cached = writeBoardWithOneSound(run.boardsFolder(), "Show", "Ramp", makeLosslessRamp(files, "ramp.m4a", kFrames));
    const QString samples = cached + ".samples";

    std::optional<Hole> cut;
    {
        Start start(display, run);
        ASSERT_TRUE(start.started());
        const ProgramWindow sheet = start.editFromTheCellMenu();
        ASSERT_TRUE(sheet.exists());
        // The sheet takes edits once it has analysed the waveform, which it then keeps beside
        // the sound.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(samples); }, 60000));
        // A selection dragged across the middle of the waveform (which fills the sheet's width
        // but for its margins and rulers, below the name row and the overview), deleted by its
        // key, and the sheet taken by its default button.
        const QRect frame = sheet.geometry();
        const int y = frame.height() * 45 / 100;
        sheet.drag(QPoint(frame.width() * 42 / 100, y), QPoint(frame.width() * 56 / 100, y));
        sheet.key("BackSpace");
        sheet.key("Return");
        ASSERT_TRUE(start.sheetIsGone());
        cut = start.holeOfThePlayedSound();
        ASSERT_TRUE(cut);
        ASSERT_TRUE(run.endWith(SIGTERM));
    }
    ASSERT_TRUE(QFile::exists(samples)) << run.errors().toStdString();
    QFile kept(samples);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray keptBytes = kept.readAll();

    Start again(display, run);
    ASSERT_TRUE(again.started());
    const std::optional<Hole> cutAgain = again.holeOfThePlayedSound();
    ASSERT_TRUE(cutAgain);
    expectTheSameCut(*cut, *cutAgain);
    const ProgramWindow sheet = again.editFromTheCellMenu();
    ASSERT_TRUE(sheet.exists());
    sheet.key("Escape");
    EXPECT_TRUE(again.sheetIsGone());
    ASSERT_TRUE(run.endWith(SIGTERM));
    // The stored waveform is still the one the first start kept (the sheet writes it again,
    // the same, once its own analysis has run).
    QFile read(samples);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), keptBytes);
}
