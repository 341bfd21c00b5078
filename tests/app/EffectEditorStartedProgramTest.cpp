// A plug-in's own editor in the program as a user starts it, on a display and a JACK server of
// the test's own: the equaliser added from the drawer, its editor opened from its row's info
// button; with the editor up and the pointer on it, the board's key fires a tone, and the
// tone's level follows the equaliser's low band pulled down in the editor.
#include "app/drawer/CKFooterController.h"

#include "audio/editor/EditorFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace clipdeck::test;

class EffectEditorInTheStartedProgram : public EffectsProgramFixture {};

TEST_F(EffectEditorInTheStartedProgram, TheEqualisersOwnEditorShowsAndIsHeardAndTheBoardsKeyStillPlays)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeToneBoardWithTheDrawerShown(run, files);

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    ASSERT_NO_FATAL_FAILURE(addEffectFromTheDrawer(display, window, home.path(), kEqualiserName));
    window.click(DrawerPoints(window.geometry().size()).infoButtonOfRow(0));
    const ProgramWindow editor = waitForEqualisersEditor(display);
    ASSERT_TRUE(editor.exists()) << "the info button showed no editor of the plug-in's own: "
                                 << runOn(display, "xwininfo", {"-root", "-tree"}).toStdString();
    EXPECT_EQ(run.process().state(), QProcess::Running) << run.errors().toStdString();

    // The operator's pointer rests on the editor (its Low fader, at its middle: 0 dB), the
    // keyboard is the bubble's: the board's key 1 plays the tone all the same.
    const QPoint lowFader(81, 138), lowFaderFoot(81, 240);
    editor.moveTo(lowFader);
    JackRecorder recorder("Clipdeck", 120 * 44100);
    ASSERT_TRUE(recorder.connect(30000));
    const auto heard = [&] { return recentLevel(recorder) > 0.1f; };
    for (int press = 0; press < 20 && !heard(); ++press) {
        ProgramWindow::pressKeys(display, {"1"});
        waitUntil(heard, 3000);
    }
    ASSERT_TRUE(heard()) << "key 1 did not play with the editor up: " << run.errors().toStdString();
    const size_t playing = recorder.frames();
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() > playing + 44100; }));
    const float flat = recentLevel(recorder);
    EXPECT_NEAR(flat, 0.25f / std::sqrt(2.0f), 0.03f) << "the equaliser at 0 dB passes the tone as it is";

    // The Low fader pulled to its foot (-24 dB) in the editor: the tone falls by far.
    editor.drag(lowFader, lowFaderFoot);
    EXPECT_TRUE(waitUntil([&] { return recentLevel(recorder) < flat / 4; }, 20000))
        << "the tone stayed at " << recentLevel(recorder) << " after the low band went down from " << flat;
    EXPECT_EQ(run.process().state(), QProcess::Running) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
}
