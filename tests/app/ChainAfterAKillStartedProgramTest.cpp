// The master chain across a kill of the program as a user starts it, on a display and a JACK
// server of the test's own: an effect added and pulled down in its own editor, and a preset
// chosen from the effects pane's pop-up, are on disk within moments of the change, and the
// start after a SIGKILL plays them from its first press. A link to a file of the user's in
// the place of the chain's note leaves that file as it was, and the chain is loaded.
#include "app/drawer/CKFooterController.h"
#include "effects/ZEPAUChainCrashGuard.h"

#include "audio/editor/EditorFixtures.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kEqualiserURI = QStringLiteral("http://distrho.sf.net/plugins/3BandEQ");
// How long a change may take to reach the disk, measured from outside. The program promises
// 2 s (its timing is pinned exactly by the chain keeper's own tests, on the test's clock);
// here the change has to pass the window system, the plug-in's editor and a disk flush on a
// loaded two-core machine, where the sanitizer build has taken close to 5 s. A chain written
// only when the program ends would never come.
constexpr qint64 kOnDiskWithinMs = 8000;

// What the running program's preferences file holds under key, read as it is: a store made on
// it would settle the program's write under way.
QVariant storedWhileRunning(const QString& home, const QString& key)
{
    QFile file(home + "/.config/Clipdeck/com.corvanesw.clipdeck.plist");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PropertyList::parse(file.readAll()).value_or(QVariant()).toMap().value(key);
}

// The stored settings of the chain's equaliser ("" when it holds none).
QString storedSettingsOfTheEqualiser(const QString& home)
{
    for (const QVariant& entry : storedWhileRunning(home, QStringLiteral("ZEPAUConfigurationCustom")).toList()) {
        if (entry.toMap().value(QStringLiteral("uri")).toString() == kEqualiserURI)
            return entry.toMap().value(QStringLiteral("data")).toString();
    }
    return {};
}

// How long what the program stored took to answer true, from now (-1: not within a minute).
qint64 msUntilOnDisk(const std::function<bool()>& stored)
{
    QElapsedTimer clock;
    clock.start();
    return waitUntil(stored, 60000) ? clock.elapsed() : -1;
}

// Waits for the change to be on disk, which must take no longer than kOnDiskWithinMs from now,
// then kills the program.
void killOnceStored(ProgramRun& run, const char* change, const std::function<bool()>& stored)
{
    const qint64 took = msUntilOnDisk(stored);
    ASSERT_GE(took, 0) << change << " was never stored: " << run.errors().toStdString();
    EXPECT_LE(took, kOnDiskWithinMs) << change << " took " << took << " ms to be stored";
    ASSERT_TRUE(run.endWith(SIGKILL));
    ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck"))); // as PluginBundlesProgramTest
}

} // namespace

class ChainAfterAKill : public EffectsProgramFixture {};

TEST_F(ChainAfterAKill, AnEffectPulledDownInItsEditorIsWhatTheStartAfterAKillPlaysFromItsFirstPress)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeToneBoardWithTheDrawerShown(run, files);

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    ASSERT_NO_FATAL_FAILURE(addEffectFromTheDrawer(display, window, home.path(), kEqualiserName));
    QString added;
    ASSERT_GE(msUntilOnDisk([&] { return !(added = storedSettingsOfTheEqualiser(home.path())).isEmpty(); }), 0)
        << "the added equaliser was never stored: " << run.errors().toStdString();

    window.click(DrawerPoints(window.geometry().size()).infoButtonOfRow(0));
    const ProgramWindow editor = waitForEqualisersEditor(display);
    ASSERT_TRUE(editor.exists()) << "the info button showed no editor: " << run.errors().toStdString();
    // The Low fader (at its middle: 0 dB) pulled to its foot: -24 dB.
    editor.drag({81, 138}, {81, 240});
    ASSERT_NO_FATAL_FAILURE(killOnceStored(run, "the pulled fader", [&] {
        const QString now = storedSettingsOfTheEqualiser(home.path());
        return !now.isEmpty() && now != added;
    }));

    // The start after the kill: the equaliser, pulled down, from the first press heard on.
    ProgramRun again(home.path());
    const ProgramWindow board = startWithEffectsBoard(display, again);
    ASSERT_TRUE(board.exists());
    JackRecorder recorder("Clipdeck", 120 * 44100);
    ASSERT_TRUE(recorder.connect(30000));
    const size_t before = recorder.frames();
    // Flat, the tone's peaks are 0.25; pulled down 24 dB, 0.016.
    const long long heard = pressKey1UntilHeard(board, recorder, [](float sample) { return std::fabs(sample) > 0.005f; });
    ASSERT_GE(heard, 0) << "the tone was never heard: " << again.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= size_t(heard) + 44100; }));
    float loudest = 0;
    for (size_t i = before; i < recorder.frames(); ++i)
        loudest = std::max(loudest, std::fabs(recorder.channel(0)[i]));
    EXPECT_LT(loudest, 0.1f) << "the tone was heard without the pulled-down equaliser";
    EXPECT_GT(recentLevel(recorder), 0.002f) << "the tone stopped";
    ASSERT_TRUE(again.endWith(SIGTERM));
}

TEST_F(ChainAfterAKill, APresetChosenFromThePaneIsWhatTheStartAfterAKillPlaysFromItsFirstPress)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeBoardWithBurst(run.boardsFolder(), burst);
    ASSERT_NO_FATAL_FAILURE(writeEchoPreset(run.boardsFolder()));
    run.defaults().setBool(true, CKFooterController::ShowingMasterOutputKey);
    run.defaults().synchronize();

    const ProgramWindow window = startWithEffectsBoard(display, run);
    ASSERT_TRUE(window.exists());
    const DrawerPoints points(window.geometry().size());
    // The pop-up stands beside "Add Effect": "None", then the presets.
    window.click({points.effectsPaneLeft() + 135, window.geometry().height() - 16});
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 1; }, 60000)) << "the presets' pop-up did not open";
    ProgramWindow::pressKeys(display, {"Down", "Down", "Return"});
    ASSERT_TRUE(waitUntil([&] { return openMenus(display) == 0; }, 60000)) << "the pop-up stayed open";
    ASSERT_NO_FATAL_FAILURE(killOnceStored(
        run, "the chosen preset", [&] { return storedWhileRunning(home.path(), "ZEPAUConfiguration").toString() == "Echo"; }));

    // The first burst heard after the kill already echoes.
    ProgramRun again(home.path());
    const ProgramWindow board = startWithEffectsBoard(display, again);
    ASSERT_TRUE(board.exists());
    EXPECT_GT(loudestAfterTheBurst(board, again), 0.01f) << "the first press was heard without the delay";
    ASSERT_TRUE(again.endWith(SIGTERM));
    EXPECT_EQ(again.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo");
}

TEST_F(ChainAfterAKill, ALinkToAUsersFileInTheChainNotesPlaceLeavesTheFileAsItWasAndTheChainLoads)
{
    TempFolder home;
    ProgramRun run(home.path());
    writeBoardWithBurst(run.boardsFolder(), burst);
    ASSERT_NO_FATAL_FAILURE(writeEchoPreset(run.boardsFolder()));
    run.defaults().setObject(QStringLiteral("Echo"), QStringLiteral("ZEPAUConfiguration"));
    run.defaults().synchronize();
    // The user's file reads as a note that a run ended while making the delay.
    const QByteArray mine =
        PropertyList::serialize(QVariantMap{{"uri", kDelayURI}, {"name", "MDA Delay"}}, PropertyList::Format::XML).value();
    const QString userFile = home.path() + "/mine.plist";
    QFile file(userFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mine);
    file.close();
    const QString note = home.path() + "/.config/Clipdeck/" + ZEPAUChainCrashGuard::FileName;
    ASSERT_EQ(::symlink(QFile::encodeName(userFile).constData(), QFile::encodeName(note).constData()), 0);

    EXPECT_GT(loudestOnceTheEffectsPlayOfAStart(display, run), 0.01f) << "the chain was left out";
    EXPECT_TRUE(waitUntil([&] {
        return run.errors().contains(QStringLiteral("was set aside as \u201c%1-skipped\u201d").arg(ZEPAUChainCrashGuard::FileName));
    })) << "the link set aside was not told: " << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), mine) << "the user's file was changed";
    EXPECT_TRUE(QFileInfo(note + "-skipped").isSymLink()) << "the link was not set aside";
    EXPECT_EQ(run.storedDefaults().stringForKey("ZEPAUConfiguration"), "Echo") << run.errors().toStdString();
}
