// The effects drawer in the program as a user starts it, on a display and a JACK server of the
// test's own: opened by the footer's thumb, an effect added from "Add Effect" is heard on a
// sound fired from its key, and the chain saved as a preset (its name typed after a click on
// the board under the sheet) is what the next start plays.
#include "app/drawer/CKFooterController.h"

#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

const QString kDelayName = QStringLiteral("MDA Delay");

} // namespace

class EffectsDrawerInTheStartedProgram : public EffectsProgramFixture {};

TEST_F(EffectsDrawerInTheStartedProgram, AnEffectAddedFromTheDrawerIsHeardAndItsPresetIsWhatTheNextStartPlays)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeBoardWithBurst(run.boardsFolder(), burst);
    // The user closed the drawer last time: it is opened here as a user opens it.
    run.defaults().setBool(false, CKFooterController::ShowingMasterOutputKey);
    run.defaults().synchronize();

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    const int closedHeight = window.geometry().height();
    window.click(DrawerPoints(window.geometry().size()).thumbOfTheClosedDrawer());
    ASSERT_TRUE(waitUntil([&] { return window.geometry().height() == closedHeight + CKFooterController::kDrawerHeight; }, 60000))
        << "the thumb did not open the drawer: the window is " << window.geometry().height() << " high, "
        << run.errors().toStdString();
    const DrawerPoints points(window.geometry().size());

    ASSERT_NO_FATAL_FAILURE(addEffectFromTheDrawer(display, window, home.path(), kDelayName));

    EXPECT_GT(loudestAfterTheBurst(window, run), 0.01f) << "no delay after the burst";

    window.click(points.savePreset());
    const ProgramWindow sheet = ProgramWindow::waitFor(display, QStringLiteral("Save Preset"));
    ASSERT_TRUE(sheet.exists()) << "the save button showed no sheet";
    // A click on the board beside the sheet leaves the typing with the sheet's field.
    const QPoint cell(60, 85);
    ASSERT_FALSE(sheet.geometry().contains(window.geometry().topLeft() + cell)) << "the sheet covers the cell";
    window.click(cell);
    ProgramWindow::pressKeys(display, {"ctrl+a"});
    runOn(display, "xdotool", {"type", "Echo"});
    ProgramWindow::pressKeys(display, {"Return"});
    const QString preset = run.boardsFolder() + "/Presets/Echo.auconfiguration";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(preset); }, 60000)) << "no " << preset.toStdString();

    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo") << run.errors().toStdString();

    // The next start: the preset is still the chosen one and its delay is heard.
    ProgramRun again(home.path());
    EXPECT_GT(loudestOnceTheEffectsPlayOfAStart(display, again), 0.01f) << "no delay after the restart";
    ASSERT_TRUE(again.endWith(SIGTERM));
    EXPECT_EQ(again.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo") << again.errors().toStdString();
}
