// The effects drawer in the program as a user starts it, on a display and a JACK server of the
// test's own: opened by the footer's thumb, an effect added from "Add Effect" is heard on a
// sound fired from its key, and the chain saved as a preset (its name typed after a click on
// the board under the sheet) is what the next start plays. Its pop-ups used by the mouse, the
// keys work the board.
#include "app/drawer/CKFooterController.h"

#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include "DesktopSession.h"
#include "EffectsProgramSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace clipdeck::test;

namespace {

const QString kDelayName = QStringLiteral("MDA Delay");
const QString kPresetKey = QStringLiteral("ZEPAUConfiguration");
const QString kCustomChainKey = QStringLiteral("ZEPAUConfigurationCustom");

// The settings the program stored last, read while it runs.
QVariantMap storedSettings(const ProgramRun& run)
{
    return PropertyList::readFromFile(run.defaultsFile()).value_or(QVariant()).toMap();
}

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

// A pop-up of the drawer used by the mouse gives the keyboard back to the board: an effect
// added from "Add Effect", then the preset "Echo" chosen from the presets pop-up, each
// followed by Down (the master gain's key), Tab and key 1 as an operator types them on a
// desktop: the gain steps, the next board shows and the key plays. (Where the pop-up kept
// the keyboard, Down opened its menu again, which took the keys after it.)
TEST_F(EffectsDrawerInTheStartedProgram, TheKeysWorkTheBoardAfterThePopUpsWereUsedByTheMouse)
{
    DesktopSession session(display);
    CLIPDECK_REQUIRE_SERVER(session.ready(), session.failure().toStdString());
    TempFolder home;
    ProgramRun run(home.path());
    const QStringList boards{QStringLiteral("Effects"), QStringLiteral("Second"), QStringLiteral("Third")};
    for (int index = 0; index < int(boards.size()); ++index)
        writeBoard(run.boardsFolder(), index, boards[index], {{0, QStringLiteral("Burst"), burst}});
    ASSERT_NO_FATAL_FAILURE(writeEchoPreset(run.boardsFolder()));
    run.defaults().setBool(true, CKFooterController::ShowingMasterOutputKey);
    run.defaults().synchronize();

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    JackRecorder recorder("Clipdeck", 240 * 44100);
    ASSERT_TRUE(recorder.connect(30000));
    runOn(display, "xdotool", {"windowactivate", "--sync", window.id()});
    const auto key1IsHeard = [&] {
        return pressUntilHeard([&] { ProgramWindow::pressKeys(display, {"1"}); }, recorder,
                               [](float sample) { return std::fabs(sample) > 0.1f; }) >= 0;
    };
    ASSERT_TRUE(key1IsHeard()) << "key 1 did not play at the start: " << whatThePressesMet(display, recorder);
    const QString cache = home.path() + "/.config/Clipdeck/" + ZEPAudioUnits::CacheFileName;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cache); }, 60000)) << "the program made no catalogue";
    const DrawerPoints points(window.geometry().size());

    const struct {
        const char* how;
        std::function<void()> use;
        QString boardShownThen;
        double gainThen;
    } uses[] = {
        {"an effect added from Add Effect",
         [&] {
             window.click(points.addEffect());
             ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 1; }, 60000)) << "\"Add Effect\" did not open";
             ASSERT_NO_FATAL_FAILURE(chooseTheLastItemByMouse(display));
             EXPECT_TRUE(waitUntil([&] { return !storedSettings(run).value(kCustomChainKey).toList().isEmpty(); }))
                 << "no effect was added";
         },
         QStringLiteral("Clipdeck - Second"), 0.96},
        {"the preset Echo chosen",
         [&] {
             window.click(points.presets());
             ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 1; }, 60000)) << "the presets did not open";
             // Its items: None, Echo and Custom, two separators of one height between them.
             const ProgramWindow menu = openMenuWindows(display).front();
             const QSize size = menu.geometry().size();
             menu.click({size.width() / 2, size.height() / 2});
             ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 0; }, 60000)) << "the presets stayed open";
             EXPECT_TRUE(waitUntil([&] { return storedSettings(run).value(kPresetKey).toString() == "Echo"; }))
                 << "Echo was not chosen";
         },
         QStringLiteral("Clipdeck - Third"), 0.92},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.how);
        ASSERT_NO_FATAL_FAILURE(use.use());
        ProgramWindow::pressKeys(display, {"Down"});
        const auto gain = [&] { return storedSettings(run).value(QStringLiteral("outputGain")).toDouble(); };
        ASSERT_TRUE(waitUntil([&] { return std::fabs(gain() - use.gainThen) < 1e-4; }))
            << "Down did not step the gain: it is " << gain() << ", " << openMenus(display) << " menus open";
        ProgramWindow::pressKeys(display, {"Tab"});
        ASSERT_TRUE(waitUntil([&] { return window.title() == use.boardShownThen; }))
            << "Tab did not show the next board: " << window.title().toStdString();
        ASSERT_TRUE(key1IsHeard()) << "key 1 did not play: " << whatThePressesMet(display, recorder);
    }
    ASSERT_TRUE(run.endWith(SIGTERM));
}
