// The editor sheet's commands in the program as a user starts it, on a display and a JACK
// server of the test's own, driven through the window system: a span selected in the
// waveform is silenced by its shortcut, the silence undone (the span is heard again when the
// sheet plays it) and redone, a marker added from the waveform's menu, and the sheet taken
// with OK. The cell then plays the sound with the silence, the marker is in the sound's
// ".settings", and after a quit and a new start both remain.
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramStart.h"
#include "RampRuns.h"

#include "audio/editor/ZEPAudioEditor.h"
#include "audio/editor/ZEPAudioMarker.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 3 * 44100;
constexpr long long kSampleRate = 44100;
// A loaded machine drops some periods of the output now and then: gaps shorter than this
// are those, not the silence.
constexpr long long kDropped = kSampleRate / 10;
// The one stretch of at least a quarter second the sound played as silence: file frames
// missing from the runs while the recording went on for as long (a cut would skip them at
// once), with nothing but silence recorded there.
struct Silence {
    long long first = 0;
    long long last = -1;
    long long slack = 0; // frames the recorder missed at its edges
};

std::optional<Silence> theSilence(const std::vector<Span>& runs, const JackRecorder& recorder)
{
    std::string heard;
    for (const Span& run : runs)
        heard += " " + std::to_string(run.first) + ".." + std::to_string(run.last);
    std::optional<Silence> silence;
    for (size_t k = 1; k < runs.size(); ++k) {
        const long long frames = runs[k].first - runs[k - 1].last - 1;
        const long long missed = recorder.framesMissedBetween(runs[k - 1].end, runs[k].at);
        if (frames - missed < kDropped)
            continue;
        EXPECT_FALSE(silence) << "more than one gap:" << heard;
        // As long in the recording as in the file, less what the recorder missed.
        const long long recorded = (long long)(runs[k].at - runs[k - 1].end) - 1;
        EXPECT_NEAR(double(recorded + missed), double(frames), double(kDropped)) << "a cut, not a silence:" << heard;
        long long loud = 0;
        for (size_t i = runs[k - 1].end + 1; i < runs[k].at; ++i)
            loud += recorder.channel(0)[i] != 0.0f;
        EXPECT_LT(loud, kDropped) << "the span was heard:" << heard;
        silence = Silence{runs[k - 1].last + 1, runs[k].first - 1, missed};
    }
    EXPECT_TRUE(silence) << "no silence was heard:" << heard;
    if (silence)
        EXPECT_GE(silence->last - silence->first + 1 - silence->slack, kSampleRate / 4) << heard;
    return silence;
}

// The markers the sound's ".settings" holds.
ZEPAudioMarkerList markersInSettings(const QString& cached)
{
    ZEPAudioMarkerList markers;
    const QVariantMap settings = PropertyList::readFromFile(cached + ".settings").value_or(QVariant()).toMap();
    for (const QVariant& entry : settings.value(ZEPAudioEditor::MarkersKey).toList())
        markers.append(ZEPAudioMarker::markerWithDictionary(entry.toMap()));
    return markers;
}

// Key 1 fires the cell of a start: the silence in what it played.
std::optional<Silence> silenceOfThePlayedSound(ProgramStart& start)
{
    const JackRecorder& recorder = start.recorder();
    const long long first = pressKey1UntilHeard(start.board(), recorder, [](float sample) { return sample != 0.0f; });
    EXPECT_GE(first, 0) << "the cell was not heard: " << start.run().errors().toStdString();
    if (first < 0)
        return std::nullopt;
    const size_t to = size_t(first + kFrames + kSampleRate / 10);
    EXPECT_TRUE(waitUntil([&] { return recorder.frames() >= to; }, 60000));
    const size_t end = std::min(to, recorder.frames());
    return theSilence(runsOfTheSound(recorder.channel(0), size_t(first), end - 1), recorder);
}

// The runs of the ramp the sheet's own output plays after a key (its player is a second
// client of the program's, which JACK names "Clipdeck-01" beside the board's). The player may
// open its client anew as it starts, so a recorder can meet the client it replaces and hear
// nothing: the key is pressed again, once the sound (three seconds) has ended, until a
// recorder hears it.
std::vector<Span> runsPlayedBySheet(const ProgramWindow& sheet, const QString& key)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        JackRecorder recorder(QStringLiteral("Clipdeck-[0-9]+"), size_t(10 * kSampleRate));
        sheet.key(key);
        EXPECT_TRUE(recorder.connect(30000)) << "the sheet played nothing";
        // Four seconds hold all of the sound that was heard.
        EXPECT_TRUE(waitUntil([&] { return recorder.frames() >= size_t(4 * kSampleRate); }, 60000));
        std::vector<Span> runs = runsOfTheSound(recorder.channel(0), 0, recorder.frames() - 1);
        if (!runs.empty())
            return runs;
    }
    return {};
}

// How many frames of the silence the runs heard.
long long framesHeardOf(const Silence& silence, const std::vector<Span>& runs)
{
    long long heard = 0;
    for (const Span& run : runs)
        heard += std::max(0LL, std::min(run.last, silence.last) - std::max(run.first, silence.first) + 1);
    return heard;
}

} // namespace

TEST(EditorSheetCommandsInTheStartedProgram, ASilenceUndoneRedoneAndAMarkerFromTheMenuAreWhatTheCellAndTheNextStartKeep)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home;
    ProgramRun run(home.path());
    const QString cached = writeBoardWithOneSound(run.boardsFolder(), "Show", "Ramp", makeLosslessRamp(files, "ramp.m4a", kFrames));

    std::optional<Silence> silence;
    {
        ProgramStart start(display, run);
        ASSERT_TRUE(start.started());
        const ProgramWindow sheet = start.editFromTheCellMenu();
        ASSERT_TRUE(sheet.exists());
        // Edits are taken once the sheet has analysed the waveform (and kept it beside the sound).
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(cached + ".samples"); }, 60000));
        // A span across the middle of the waveform, silenced by its shortcut and undone: the
        // sheet plays the sound with the span as it was. (A click near the start puts the
        // playback there and drops the selection: the sheet then plays for long enough to be
        // heard however late its output is recorded.)
        const QRect frame = sheet.geometry();
        const int y = frame.height() * 45 / 100;
        sheet.drag(QPoint(frame.width() * 42 / 100, y), QPoint(frame.width() * 56 / 100, y));
        sheet.key("ctrl+l");
        sheet.key("ctrl+z");
        sheet.click(QPoint(frame.width() * 10 / 100, y));
        const std::vector<Span> playedInTheSheet = runsPlayedBySheet(sheet, "space");
        sheet.key("ctrl+shift+z");

        // The waveform's menu, away from the span: Add Marker by its letter.
        const size_t shown = ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size();
        sheet.click(QPoint(frame.width() * 25 / 100, y), 3);
        ASSERT_TRUE(waitUntil([&] { return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size() > shown; }, 30000))
            << "the waveform's menu did not open";
        ProgramWindow::pressKeys(display, {"m"});
        ASSERT_TRUE(waitUntil([&] { return ProgramWindow::visibleOfClass(display, ProgramStart::ProgramClass).size() == shown; }, 30000))
            << "the menu stayed open";
        // Return ends the marker's name and, the sheet's default, takes the sheet.
        sheet.key("Return");
        if (!ProgramWindow::waitUntilGone(display, ProgramStart::SheetTitle, 5000))
            sheet.key("Return");
        ASSERT_TRUE(ProgramWindow::waitUntilGone(display, ProgramStart::SheetTitle)) << run.errors().toStdString();

        const ZEPAudioMarkerList markers = markersInSettings(cached);
        ASSERT_EQ(markers.size(), 1) << "the marker is not in the sound's settings";
        EXPECT_EQ(markers.first()->name(), "New Marker");
        silence = silenceOfThePlayedSound(start);
        ASSERT_TRUE(silence);
        // Played in the sheet after the undo, the span that is silent now was heard (a loaded
        // machine may have kept the sheet's recorder from the first moments).
        EXPECT_GE(framesHeardOf(*silence, playedInTheSheet), (silence->last - silence->first + 1) / 2)
            << "the span was not heard again after the undo";
        ASSERT_TRUE(run.endWith(SIGTERM));
    }

    ProgramStart again(display, run);
    ASSERT_TRUE(again.started());
    const std::optional<Silence> silenceAgain = silenceOfThePlayedSound(again);
    ASSERT_TRUE(silenceAgain);
    const long long within = 4 + silence->slack + silenceAgain->slack;
    EXPECT_NEAR(silenceAgain->first, silence->first, within);
    EXPECT_NEAR(silenceAgain->last, silence->last, within);
    ASSERT_TRUE(run.endWith(SIGTERM));
    const ZEPAudioMarkerList markers = markersInSettings(cached);
    ASSERT_EQ(markers.size(), 1) << "the marker did not outlive the start";
    EXPECT_EQ(markers.first()->name(), "New Marker");
}
