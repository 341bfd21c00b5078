// A plug-in's own editor in the program as a user starts it, on a display and a JACK server of
// the test's own: the equaliser added from the drawer, its editor opened from its row's info
// button; with the editor up and the pointer on it, the board's key fires a tone, and the
// tone's level follows the equaliser's low band pulled down in the editor. Escape stops what
// the key started, and Tab and Shift+Tab switch boards, from there too.
#include "app/drawer/CKFooterController.h"

#include "audio/editor/EditorFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include "EffectsProgramSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace clipdeck::test;

// The program started on the boards written, with the equaliser's own editor up and the
// operator's pointer resting on it (its Low fader, at its middle: 0 dB): the keyboard is the
// bubble's.
class EffectEditorInTheStartedProgram : public EffectsProgramFixture {
protected:
    static constexpr QPoint kLowFader{81, 138};

    void showTheEqualisersEditor(ProgramRun& run, const QString& home)
    {
        run.defaults().setBool(true, CKFooterController::ShowingMasterOutputKey);
        run.defaults().synchronize();
        board.emplace(startWithEffectsBoard(display, run));
        ASSERT_TRUE(board->exists());
        ASSERT_NO_FATAL_FAILURE(addEffectFromTheDrawer(display, *board, home, kEqualiserName));
        board->click(DrawerPoints(board->geometry().size()).infoButtonOfRow(0));
        editor.emplace(waitForEqualisersEditor(display));
        ASSERT_TRUE(editor->exists()) << "the info button showed no editor of the plug-in's own: "
                                      << runOn(display, "xwininfo", {"-root", "-tree"}).toStdString();
        EXPECT_EQ(run.process().state(), QProcess::Running) << run.errors().toStdString();
        editor->moveTo(kLowFader);
    }
    // Presses the board's key 1 where the keyboard is until the recorder hears the tone.
    void playTheToneByItsKey(const JackRecorder& recorder, ProgramRun& run)
    {
        const auto heard = [&] { return recentLevel(recorder) > 0.1f; };
        for (int press = 0; press < 20 && !heard(); ++press) {
            ProgramWindow::pressKeys(display, {"1"});
            waitUntil(heard, 3000);
        }
        ASSERT_TRUE(heard()) << "key 1 did not play with the editor up: " << run.errors().toStdString();
    }
    QString writeTone()
    {
        const auto sine = [](long long frame) { return 0.5f * sineSample(kToneHz, frame); }; // 0.25 high
        return writeSoundFile(files.folder() + "/tone.wav", 44100 * 60, sine, sine);
    }

    std::optional<ProgramWindow> board, editor;
};

TEST_F(EffectEditorInTheStartedProgram, TheEqualisersOwnEditorShowsAndIsHeardAndTheBoardsKeyStillPlays)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeBoardWithOneSound(run.boardsFolder(), QStringLiteral("Effects"), QStringLiteral("Tone"), writeTone());
    ASSERT_NO_FATAL_FAILURE(showTheEqualisersEditor(run, home.path()));
    JackRecorder recorder("Clipdeck", 120 * 44100);
    ASSERT_TRUE(recorder.connect(30000));
    ASSERT_NO_FATAL_FAILURE(playTheToneByItsKey(recorder, run));
    const size_t playing = recorder.frames();
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() > playing + 44100; }));
    const float flat = recentLevel(recorder);
    EXPECT_NEAR(flat, 0.25f / std::sqrt(2.0f), 0.03f) << "the equaliser at 0 dB passes the tone as it is";

    // The Low fader pulled to its foot (-24 dB) in the editor: the tone falls by far.
    editor->drag(kLowFader, {81, 240});
    EXPECT_TRUE(waitUntil([&] { return recentLevel(recorder) < flat / 4; }, 20000))
        << "the tone stayed at " << recentLevel(recorder) << " after the low band went down from " << flat;
    EXPECT_EQ(run.process().state(), QProcess::Running) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
}

// What a key started from the editor, one Escape there stops; Tab and Shift+Tab there show the
// next and the previous board.
TEST_F(EffectEditorInTheStartedProgram, EscapeStopsAllAndTabSwitchesBoardsWithTheEditorUp)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeBoard(run.boardsFolder(), 0, "Effects", {{0, "Tone", writeTone()}});
    writeBoard(run.boardsFolder(), 1, "Second", {});
    ASSERT_NO_FATAL_FAILURE(showTheEqualisersEditor(run, home.path()));
    JackRecorder recorder("Clipdeck", 120 * 44100);
    ASSERT_TRUE(recorder.connect(30000));
    ASSERT_NO_FATAL_FAILURE(playTheToneByItsKey(recorder, run));

    ProgramWindow::pressKeys(display, {"Escape"});
    EXPECT_TRUE(waitUntil([&] { return recentLevel(recorder) < 0.001f; }, 20000))
        << "the tone played on at " << recentLevel(recorder) << " after Escape";
    ProgramWindow::pressKeys(display, {"Tab"});
    EXPECT_TRUE(waitUntil([&] { return board->title() == "Clipdeck - Second"; }))
        << "shown: " << board->title().toStdString();
    ProgramWindow::pressKeys(display, {"shift+Tab"});
    EXPECT_TRUE(waitUntil([&] { return board->title() == kEffectsBoardTitle; }))
        << "shown: " << board->title().toStdString();
    EXPECT_EQ(run.process().state(), QProcess::Running) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
}
