// The effects drawer in the program as a user starts it, on a display and a JACK server of the
// test's own: opened by the footer's thumb, an effect added from "Add Effect" is heard on a
// sound fired from its key, and the chain saved as a preset is what the next start plays.
#include "app/CKFooterController.h"
#include "app/CKMasterControlsViewController.h"
#include "app/CKMasterOutputViewController.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"

#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace clipdeck::test;

namespace {

const QString kMenuTitle = QStringLiteral("Clipdeck"); // an open menu bears the program's name and class
const QString kDelayName = QStringLiteral("MDA Delay");

// Points of the board's window, from its lower right corner where the footer and the drawer
// lay themselves out.
struct DrawerPoints {
    explicit DrawerPoints(QSize window) : size(window) {}
    QSize size;

    // The footer's thumb (20 × 20, 4 in from the right, in a footer row 2 + 34 + 2 high) with
    // the drawer closed: at the window's foot.
    QPoint thumbOfTheClosedDrawer() const { return {size.width() - 14, size.height() - 19}; }
    // The effects pane is the drawer's last: it shares what the master pane and the chrome leave
    // with "Now Playing", and ends 7 in from the window's right edge (the drawer's last bolts).
    int effectsPaneWidth() const
    {
        return CKMasterOutputViewController::sharedPaneWidth(size.width(), CKMasterControlsViewController::kWidth);
    }
    int effectsPaneLeft() const { return size.width() - 7 - effectsPaneWidth(); }
    // The pane's controls stand 5 above its foot, 22 high: "Add Effect" at x 10, 100 wide; save at W - 57.
    QPoint addEffect() const { return {effectsPaneLeft() + 60, size.height() - 16}; }
    QPoint savePreset() const { return {effectsPaneLeft() + effectsPaneWidth() - 57 + 11, size.height() - 16}; }
};

// How the keyboard leads the open "Add Effect" menu to a unit: the first Down selects the menu's
// first item, Right opens a maker's submenu on its first unit.
struct MenuKeys {
    QStringList toMaker; // ends with Right (none in a menu without makers)
    QStringList toUnit;  // ends with Return
};

// The keys to the unit named name: the program's own menu, made over the catalogue the program
// cached, tells where its maker and it stand. None when the unit is not there.
std::optional<MenuKeys> keysToUnit(const QString& cacheFile, const QString& name)
{
    ZEPAudioUnits catalogue;
    catalogue.setAutosavePath(cacheFile);
    catalogue.load();
    ZEPAUEffectsPopUpButton button(QRect(0, 0, 100, 22), nullptr, &catalogue);
    const QString down = QStringLiteral("Down"), right = QStringLiteral("Right"), enter = QStringLiteral("Return");
    qsizetype downs = 0;
    for (QAction* item : button.menu()->actions()) {
        if (item->isSeparator())
            continue;
        ++downs;
        if (item->text() == name)
            return MenuKeys{{}, QStringList(downs, down) << enter};
        const QList<QAction*> units = item->menu() ? item->menu()->actions() : QList<QAction*>{};
        for (qsizetype index = 0; index < units.size(); ++index) {
            if (units[index]->text() == name)
                return MenuKeys{QStringList(downs, down) << right, QStringList(index, down) << enter};
        }
    }
    return std::nullopt;
}

int openMenus(const XvfbDisplay& display)
{
    const std::vector<ProgramWindow> windows = ProgramWindow::visibleOfClass(display, kMenuTitle);
    return int(std::count_if(windows.begin(), windows.end(), [](const ProgramWindow& w) { return w.title() == kMenuTitle; }));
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

    // The menu lists the plug-ins once the program's catalogue scan has ended (and cached them).
    const QString cache = home.path() + "/.config/Clipdeck/" + ZEPAudioUnits::CacheFileName;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cache); }, 60000)) << "the program made no catalogue";
    const std::optional<MenuKeys> keys = keysToUnit(cache, kDelayName);
    ASSERT_TRUE(keys) << "the program's catalogue has no " << kDelayName.toStdString();
    window.click(points.addEffect());
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 1; }, 60000)) << "\"Add Effect\" did not open";
    // Out of the menus' way: a pointer resting on an item would select it before the keys do.
    window.moveTo({10, 10});
    if (!keys->toMaker.isEmpty()) {
        ProgramWindow::pressKeys(display, keys->toMaker);
        ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 2; }, 60000)) << "the maker's submenu did not open";
    }
    ProgramWindow::pressKeys(display, keys->toUnit);
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 0; }, 60000)) << "the menu stayed open";

    EXPECT_GT(loudestAfterTheBurst(window, run), 0.01f) << "no delay after the burst";

    window.click(points.savePreset());
    const ProgramWindow sheet = ProgramWindow::waitFor(display, QStringLiteral("Save Preset"));
    ASSERT_TRUE(sheet.exists()) << "the save button showed no sheet";
    sheet.key("ctrl+a");
    sheet.type("Echo");
    sheet.key("Return");
    const QString preset = run.boardsFolder() + "/Presets/Echo.auconfiguration";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(preset); }, 60000)) << "no " << preset.toStdString();

    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo") << run.errors().toStdString();

    // The next start: the preset is still the chosen one and its delay is heard.
    ProgramRun again(home.path());
    EXPECT_GT(loudestAfterTheBurstOfAStart(display, again), 0.01f) << "no delay after the restart";
    ASSERT_TRUE(again.endWith(SIGTERM));
    EXPECT_EQ(again.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo") << again.errors().toStdString();
}
