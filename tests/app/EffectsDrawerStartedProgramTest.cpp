// The effects drawer in the program as a user starts it, on a display and a JACK server of the
// test's own: opened by the footer's thumb, an effect added from "Add Effect" is heard on a
// sound fired from its key, and the chain saved as a preset is what the next start plays.
#include "app/CKFooterController.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"

#include "platform/UserDefaults.h"
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "EffectsProgramSupport.h"
#include "PlaybackTestSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace clipdeck::test;

namespace {

const QString kMenuTitle = QStringLiteral("Clipdeck"); // an open menu bears the program's name and class
const QString kDelayName = QStringLiteral("MDA Delay");

// Points of the board's window, from its lower right corner as the footer and the drawer lay
// themselves out there.
struct DrawerPoints {
    explicit DrawerPoints(QSize window) : size(window) {}
    QSize size;

    // The footer's thumb (20 × 20, 4 in from the right) sits above the drawer (179 high) when
    // it is open, at the window's foot when it is closed.
    QPoint thumb(bool drawerOpen) const { return {size.width() - 14, size.height() - (drawerOpen ? 179 : 0) - 19}; }
    // The effects pane is the drawer's last: its right edge 9 in from the window's, its width
    // half what the master pane (218) and the drawer's chrome (40) leave.
    int effectsPaneLeft() const
    {
        return size.width() - 9 - int(std::lround((size.width() - 258) * 0.5));
    }
    int effectsPaneWidth() const { return size.width() - 9 - effectsPaneLeft(); }
    // The pane's controls stand 5 above its foot, 22 high ("Add Effect" at x 10, 100 wide; save at W - 57).
    QPoint addEffect() const { return {effectsPaneLeft() + 60, size.height() - 16}; }
    QPoint savePreset() const { return {effectsPaneLeft() + effectsPaneWidth() - 57 + 11, size.height() - 16}; }
};

// The keys that lead the open "Add Effect" menu to the unit named name: the program's own menu,
// made over the catalogue the program cached, tells where its maker and it stand (a cached
// name keeps the blank after its maker's colon). The first
// Down selects the menu's first item; Right opens a maker's submenu on its first unit.
QStringList keysToUnit(const QString& cacheFile, const QString& name)
{
    ZEPAudioUnits catalogue;
    catalogue.setAutosavePath(cacheFile);
    catalogue.load();
    ZEPAUEffectsPopUpButton button(QRect(0, 0, 100, 22), nullptr, &catalogue);
    qsizetype downs = 0;
    for (QAction* item : button.menu()->actions()) {
        if (item->isSeparator())
            continue;
        ++downs;
        if (item->text().trimmed() == name)
            return QStringList(downs, QStringLiteral("Down")) << QStringLiteral("Return");
        const QList<QAction*> units = item->menu() ? item->menu()->actions() : QList<QAction*>{};
        for (qsizetype index = 0; index < units.size(); ++index) {
            if (units[index]->text().trimmed() == name)
                return QStringList(downs, QStringLiteral("Down")) << QStringLiteral("Right")
                                                                   << QStringList(index, QStringLiteral("Down"))
                                                                   << QStringLiteral("Return");
        }
    }
    return {};
}

int openMenus(const XvfbDisplay& display)
{
    const std::vector<ProgramWindow> windows = ProgramWindow::visibleOfClass(display, kMenuTitle);
    return int(std::count_if(windows.begin(), windows.end(), [](const ProgramWindow& w) { return w.title() == kMenuTitle; }));
}

} // namespace

TEST(EffectsDrawerInTheStartedProgram, AnEffectAddedFromTheDrawerIsHeardAndItsPresetIsWhatTheNextStartPlays)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    SoundFiles files;
    const QString burst = files.constant(0.5f, 0.5f, kBurstFrames);
    TempFolder home;
    ProgramRun run(home.path());
    writeBoardWithBurst(run.boardsFolder(), burst);
    // The user closed the drawer last time: it is opened here as a user opens it.
    run.defaults().setBool(false, CKFooterController::ShowingMasterOutputKey);
    run.defaults().synchronize();

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    const int closedHeight = window.geometry().height();
    window.click(DrawerPoints(window.geometry().size()).thumb(false));
    ASSERT_TRUE(waitUntil([&] { return window.geometry().height() > closedHeight; }, 60000))
        << "the thumb did not open the drawer: " << run.errors().toStdString();
    // The window grows by the drawer's height once the window manager has it.
    ASSERT_TRUE(waitUntil([&] { return window.geometry().height() == closedHeight + 179; }, 60000))
        << window.geometry().height() << " high";
    const DrawerPoints points(window.geometry().size());

    // The menu lists the plug-ins once the program's catalogue scan has ended (and cached them).
    const QString cache = home.path() + "/.config/Clipdeck/" + ZEPAudioUnits::CacheFileName;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cache); }, 60000));
    const QStringList keys = keysToUnit(cache, kDelayName);
    ASSERT_FALSE(keys.isEmpty()) << "the program's catalogue has no " << kDelayName.toStdString();
    window.click(points.addEffect());
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 1; }, 60000)) << "\"Add Effect\" did not open";
    // Out of the menus' way: a pointer resting on an item would select it before the keys do.
    window.moveTo({10, 10});
    ProgramWindow::pressKeys(display, keys.mid(0, keys.indexOf("Right") + 1));
    if (keys.contains("Right"))
        ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 2; }, 60000)) << "the maker's submenu did not open";
    ProgramWindow::pressKeys(display, keys.mid(keys.indexOf("Right") + 1));
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 0; }, 60000));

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
