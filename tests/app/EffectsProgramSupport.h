#pragma once
// The master chain heard in the program as a user starts it: a board whose key 1 fires a short
// burst, and the loudest sample of the program's output after that burst (an echo, or silence);
// the drawer's effects pane driven through the window system.

#include "app/drawer/CKFooterController.h"
#include "app/drawer/CKMasterControlsViewController.h"
#include "app/drawer/CKMasterOutputViewController.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"

#include "audio/editor/EditorFixtures.h"
#include "platform/KeyedArchive.h"
#include "support/JackTestServer.h"
#include "support/TestSignals.h"
#include "support/TestEnvironment.h"

#include "PlaybackTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace clipdeck::test {

inline constexpr long long kBurstFrames = 2205; // 50 ms
inline constexpr size_t kTailFrames = 66150;    // 1.5 s after the burst (and a tenth of a second)
inline const QString kDelayURI = QStringLiteral("http://drobilla.net/plugins/mda/Delay");
inline const QString kEffectsBoardTitle = QStringLiteral("Clipdeck - Effects");

// A board whose first cell (key 1) holds the burst, in its cache folder as an import leaves it.
inline void writeBoardWithBurst(const QString& boardsFolder, const QString& burst)
{
    writeBoardWithOneSound(boardsFolder, QStringLiteral("Effects"), QStringLiteral("Burst"), burst);
}

// Starts the program on the display with the plug-ins of the machine; its board's window once
// it shows (an id-less one when it never did).
inline ProgramWindow startWithEffectsBoard(const XvfbDisplay& display, ProgramRun& run)
{
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("LV2_PATH", "/usr/lib/lv2");
    run.start();
    const ProgramWindow window = ProgramWindow::waitFor(display, kEffectsBoardTitle);
    EXPECT_TRUE(window.exists()) << run.errors().toStdString();
    return window;
}

// What presses that were never heard met: the window with the keyboard's focus, the program's
// windows, and what the recorder took in.
inline std::string whatThePressesMet(const XvfbDisplay& display, const JackRecorder& recorder)
{
    const ProgramWindow focused = focusedWindow(display);
    QString met = QStringLiteral("focus on %1 \"%2\"; windows:").arg(focused.id(), focused.title());
    met += ProgramWindow::describeVisibleOfClass(display, QStringLiteral("clipdeck"));
    float loudest = 0;
    for (size_t i = 0; i < recorder.frames(); ++i)
        loudest = std::max(loudest, std::fabs(recorder.channel(0)[i]));
    met += QStringLiteral("; recorded %1 frames, loudest %2, %3 xruns").arg(recorder.frames()).arg(loudest).arg(recorder.xruns());
    return met.toStdString();
}

// Presses key 1 as press does and answers the loudest sample of the program's output from a
// tenth of a second after the burst's end, for 1.5 s (-1 when the burst was not heard at all).
inline float loudestAfterTheBurst(const std::function<void()>& press, const XvfbDisplay& display, ProgramRun& run)
{
    // It records from its start: room for the wait for the program's ports, every press
    // pressUntilHeard makes (20, 3 s apart, longer on a loaded machine) and the tail after the
    // last, so that a burst heard only at a late press is still recorded.
    JackRecorder recorder("Clipdeck", 120 * 44100);
    EXPECT_TRUE(recorder.connect(30000));
    const long long start = pressUntilHeard(press, recorder, [](float sample) { return std::fabs(sample) > 0.1f; });
    const std::vector<float>& left = recorder.channel(0);
    EXPECT_GE(start, 0) << "the burst was not heard (" << whatThePressesMet(display, recorder)
                        << "): " << run.errors().toStdString();
    if (start < 0)
        return -1;
    const size_t tailFrom = size_t(start + kBurstFrames + 4410);
    EXPECT_TRUE(waitUntil([&] { return recorder.frames() >= tailFrom + kTailFrames; }));
    float loudest = 0;
    for (size_t i = tailFrom; i < std::min(recorder.frames(), tailFrom + kTailFrames); ++i)
        loudest = std::max(loudest, std::fabs(left[i]));
    return loudest;
}

// The same, key 1 pressed in the program's window.
inline float loudestAfterTheBurst(const ProgramWindow& window, ProgramRun& run)
{
    return loudestAfterTheBurst([&] { window.key(QStringLiteral("1")); }, window.display(), run);
}

// The loudest sample after the burst of a start of the program on the display.
inline float loudestAfterTheBurstOfAStart(const XvfbDisplay& display, ProgramRun& run)
{
    const ProgramWindow window = startWithEffectsBoard(display, run);
    return window.exists() ? loudestAfterTheBurst(window, run) : -1;
}

// A start makes its stored chain in the background, and plays without effects until it is
// made: the loudest sample after the burst once the effects are heard (louder than 0.01),
// pressed again until they are or timeoutMs passed; the last one heard otherwise (-1 when
// the burst itself was not).
inline float loudestOnceTheEffectsPlay(const std::function<float()>& loudestAfterAPress, int timeoutMs = 120000)
{
    float loudest = -1;
    waitUntil(
        [&] {
            loudest = loudestAfterAPress();
            return loudest < 0 || loudest > 0.01f;
        },
        timeoutMs);
    return loudest;
}

// The same for a start of the program on the display, pressed in its window.
inline float loudestOnceTheEffectsPlayOfAStart(const XvfbDisplay& display, ProgramRun& run)
{
    const ProgramWindow window = startWithEffectsBoard(display, run);
    if (!window.exists())
        return -1;
    return loudestOnceTheEffectsPlay([&] { return loudestAfterTheBurst(window, run); });
}

// The equaliser the tests add, and its own editor as its maker's toolkit names it (its class
// holds the plugin's name), once it is shown.
inline const QString kEqualiserName = QStringLiteral("3 Band EQ");
inline ProgramWindow waitForEqualisersEditor(const XvfbDisplay& display)
{
    QString id;
    waitUntil(
        [&] {
            id = runOn(display, "xdotool", {"search", "--onlyvisible", "--class", kEqualiserName})
                     .split('\n', Qt::SkipEmptyParts)
                     .value(0);
            return !id.isEmpty();
        },
        60000);
    return ProgramWindow(display, id);
}

// A board whose key 1 plays a tone of kToneHz (in the equaliser's low band, below 220 Hz),
// 0.25 high, for a minute, in a home whose drawer shows at the start.
inline constexpr double kToneHz = 100.0;
inline void writeToneBoardWithTheDrawerShown(ProgramRun& run, SoundFiles& files)
{
    const auto sine = [](long long frame) { return 0.5f * sineSample(kToneHz, frame); };
    const QString tone = writeSoundFile(files.folder() + "/tone.wav", 44100 * 60, sine, sine);
    writeBoardWithOneSound(run.boardsFolder(), QStringLiteral("Effects"), QStringLiteral("Tone"), tone);
    run.defaults().setBool(true, CKFooterController::ShowingMasterOutputKey);
    run.defaults().synchronize();
}

// The root mean square of channel 0 over the half second that ends at the last frame recorded.
inline float recentLevel(const JackRecorder& recorder)
{
    constexpr size_t kFrames = 22050;
    const size_t end = recorder.frames();
    if (end < kFrames)
        return 0;
    double sum = 0;
    for (size_t i = end - kFrames; i < end; ++i)
        sum += double(recorder.channel(0)[i]) * recorder.channel(0)[i];
    return float(std::sqrt(sum / kFrames));
}

// The preset "Echo" (the delay alone) in the boards' folder, as the drawer saves it: its units
// last first, then whether it is on.
inline void writeEchoPreset(const QString& boardsFolder)
{
    ASSERT_TRUE(QDir().mkpath(boardsFolder + "/Presets"));
    const QVariantList chain{QVariantMap{{"uri", kDelayURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(chain, boardsFolder + "/Presets/Echo.auconfiguration"));
}

inline const QString kMenuTitle = QStringLiteral("Clipdeck"); // an open menu bears the program's name and class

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
    // The presets pop-up: from x 115 to 60 before the pane's right edge.
    QPoint presets() const { return {effectsPaneLeft() + 140, size.height() - 16}; }
    QPoint savePreset() const { return {effectsPaneLeft() + effectsPaneWidth() - 57 + 11, size.height() - 16}; }
    // The info button (16 × 16, 12 + 16 + 4 into its row of 21) of a row of the effects list,
    // which starts 4 into the pane's background, itself 5 in and 23 below the top of the pane,
    // which fills the drawer's height.
    QPoint infoButtonOfRow(int row) const
    {
        return {effectsPaneLeft() + 5 + 4 + 40, size.height() - int(CKFooterController::kDrawerHeight) + 23 + 4 + 21 * row + 10};
    }
};

// How the keyboard leads the open "Add Effect" menu to a unit: the first Down selects the menu's
// first item, Right opens a maker's submenu on its first unit.
struct MenuKeys {
    QStringList toMaker; // ends with Right (none in a menu without makers)
    QStringList toUnit;  // ends with Return
};

// The keys to the unit named name: the program's own menu, made over the catalogue the program
// cached, tells where its maker and it stand. None when the unit is not there.
inline std::optional<MenuKeys> keysToUnit(const QString& cacheFile, const QString& name)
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

// The program's open menus (of the menu bar, the pop-ups', their submenus).
inline std::vector<ProgramWindow> openMenuWindows(const XvfbDisplay& display)
{
    std::vector<ProgramWindow> menus;
    for (const ProgramWindow& window : ProgramWindow::visibleOfClass(display, kMenuTitle))
        if (window.title() == kMenuTitle)
            menus.push_back(window);
    return menus;
}

inline int openMenus(const XvfbDisplay& display)
{
    return int(openMenuWindows(display).size());
}

// Chooses the last item of the one open menu with the mouse, as a user does; where that item
// opens a submenu (the effects of a maker), the submenu's last item. The menus close.
inline void chooseTheLastItemByMouse(const XvfbDisplay& display)
{
    const std::vector<ProgramWindow> menus = openMenuWindows(display);
    ASSERT_EQ(menus.size(), 1u) << "not one menu open";
    const auto clickTheLastItem = [](const ProgramWindow& menu) {
        const QSize size = menu.geometry().size();
        menu.click({size.width() / 3, size.height() - 8});
    };
    clickTheLastItem(menus.front());
    std::optional<ProgramWindow> submenu;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<ProgramWindow> open = openMenuWindows(display);
            for (const ProgramWindow& menu : open)
                if (menu.id() != menus.front().id())
                    submenu.emplace(menu);
            return open.empty() || submenu;
        },
        60000))
        << "the menu stayed open";
    if (submenu)
        clickTheLastItem(*submenu);
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 0; }, 60000)) << "the submenu stayed open";
}

// Adds the unit named name to the chain from the open drawer's "Add Effect" menu, as a user
// does with the keyboard, once the program's catalogue scan (which it caches in home) has
// listed it.
inline void addEffectFromTheDrawer(const XvfbDisplay& display, const ProgramWindow& window, const QString& home,
                                   const QString& name)
{
    const DrawerPoints points(window.geometry().size());
    const QString cache = home + "/.config/Clipdeck/" + ZEPAudioUnits::CacheFileName;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(cache); }, 60000)) << "the program made no catalogue";
    const std::optional<MenuKeys> keys = keysToUnit(cache, name);
    ASSERT_TRUE(keys) << "the program's catalogue has no " << name.toStdString();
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
}

// A JACK server and a display of the test's own, and the burst the board's key 1 fires.
class EffectsProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        burst = files.constant(0.5f, 0.5f, kBurstFrames);
    }

    JackTestServer server;
    XvfbDisplay display;
    SoundFiles files;
    QString burst;
};

} // namespace clipdeck::test
