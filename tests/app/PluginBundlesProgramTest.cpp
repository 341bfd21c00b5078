// Hostile plug-in bundles on LV2_PATH beside the real ones, met by the program as a user
// starts it on a display and a JACK server of the test's own: it starts, plays its board's
// sound, names each bundle it leaves out once, and does not try them again at the next
// start. An effect that takes the program down while the stored chain is made, or while it
// runs, does so once: the next start plays without the chain and says which effect it was.
// A plug-in's own editor that takes the program down is not made again. An effect that never
// returns from being made holds neither the window, nor the keys, nor the quit, and the starts
// after leave it out.
#include "app/drawer/CKFooterController.h"
#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUPluginEditorGuard.h"
#include "platform/plugins/HostileBundles.h"
#include "platform/plugins/LV2BundleVerdicts.h"

#include "EffectsProgramSupport.h"
#include "support/SanitizedBuild.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

const QString kLeftOut = QStringLiteral("Some plug-ins were left out.");
const QString kChainLeftOut = QStringLiteral("The effects chain was left out at this start.");
const QString kEffectsLeftOut = QStringLiteral("Effects were left out of the effects chain.");
const QString kCustomChainKey = QStringLiteral("ZEPAUConfigurationCustom");
const QVariantMap kEnabled{{"ZEPAudioGraphIsEnabled", true}};

class PluginBundlesInTheProgram : public EffectsProgramFixture {
protected:
    void SetUp() override
    {
        EffectsProgramFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        writeBoardWithBurst(ProgramRun(home.path()).boardsFolder(), burst);
    }
    // Starts the program on the display with the installed plug-ins and the hostile ones.
    void launch(ProgramRun& run)
    {
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.setVariable("LV2_PATH", "/usr/lib/lv2:" + hostile.path());
        run.start();
    }
    // The same; its board's window once it shows.
    ProgramWindow start(ProgramRun& run)
    {
        launch(run);
        return ProgramWindow::waitFor(display, kEffectsBoardTitle, 120000);
    }
    // The loudest sample after the burst of the board's key, pressed where the keyboard's
    // focus is, as a user presses it with or without a message up (-1 when never heard).
    float loudestAfterTheBurst(ProgramRun& run)
    {
        return clipdeck::test::loudestAfterTheBurst(
            [&] { ProgramWindow::pressKeys(display, {QStringLiteral("1")}); }, display, run);
    }
    void expectTheBoardPlays(const ProgramWindow& window, ProgramRun& run)
    {
        ASSERT_TRUE(window.exists()) << run.errors().toStdString();
        EXPECT_GE(loudestAfterTheBurst(run), 0.0f);
    }
    // The catalogue's cache is written at the end of each scan of a start.
    bool waitForTheScan(const QDateTime& before) const
    {
        const QString cache = home.path() + "/.config/Clipdeck/com.corvanesw.clipdeck.au_cache.plist";
        return waitUntil([&] { return QFileInfo(cache).exists() && QFileInfo(cache).lastModified() != before; }, 120000);
    }
    QDateTime cacheTime() const
    {
        return QFileInfo(home.path() + "/.config/Clipdeck/com.corvanesw.clipdeck.au_cache.plist").lastModified();
    }
    QString verdictsPath() const { return home.path() + "/.config/Clipdeck/" + LV2BundleVerdicts::FileName; }
    // A start with the chain stored, which one of its effects ends.
    void expectAStartThatTheChainEnds(const QVariantList& chain)
    {
        ProgramRun first(home.path());
        first.defaults().setObject(chain, kCustomChainKey);
        first.defaults().synchronize();
        launch(first);
        ASSERT_TRUE(waitUntil([&] { return first.process().state() == QProcess::NotRunning; }, 180000))
            << "the effect did not end the program: " << first.errors().toStdString();
        // The next start meets no client of this one (JackStreamClient.cpp tells what libjack
        // makes of a client that goes while another comes).
        ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck")));
    }
    // The start after it plays the board without the chain (no echo), says so naming what
    // ended the last run, quits as asked and keeps the stored chain as it was.
    void expectAStartWithoutTheChain(const QVariantList& chain, const QString& named)
    {
        ProgramRun second(home.path());
        ASSERT_TRUE(start(second).exists()) << second.errors().toStdString();
        const float loudest = loudestAfterTheBurst(second);
        EXPECT_GE(loudest, 0.0f) << "the board plays";
        EXPECT_LT(loudest, 1e-4f) << "no echo: the chain is left out";
        ASSERT_TRUE(waitUntil([&] { return second.errors().contains(kChainLeftOut); })) << second.errors().toStdString();
        EXPECT_TRUE(second.errors().contains(named)) << second.errors().toStdString();
        ASSERT_TRUE(second.endWith(SIGTERM));
        EXPECT_EQ(second.process().exitCode(), 0) << second.errors().toStdString();
        EXPECT_EQ(second.storedDefaults().arrayForKey(kCustomChainKey), chain);
    }
    // A SIGTERM ends the program at once, as a quit does (exit status 0).
    static void expectAQuitInTime(ProgramRun& run)
    {
        QElapsedTimer quitting;
        quitting.start();
        ASSERT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
        // (A sanitizer's leak check at the end of the program takes longer on a loaded machine.)
        if (!kSanitizedBuild)
            EXPECT_LT(quitting.elapsed(), 10000);
    }
    // Whether the program notes that it is making the effect now.
    bool makes(const char* uri) const
    {
        QFile note(home.path() + "/.config/Clipdeck/" + ZEPAUChainCrashGuard::FileName);
        return note.open(QIODevice::ReadOnly) && note.readAll().contains(uri);
    }
    // Presses the info button of the drawer's first effect until pressed is true (the effect
    // is in the chain once the program made it, a moment after its window showed).
    void pressInfoOfTheFirstEffectUntil(const ProgramWindow& window, const std::function<bool()>& pressed)
    {
        const QPoint info = DrawerPoints(window.geometry().size()).infoButtonOfRow(0);
        for (int press = 0; press < 60 && !pressed(); ++press) {
            window.click(info);
            waitUntil(pressed, 3000);
        }
    }

    TempFolder home;
    TempFolder hostile;
};

} // namespace

TEST_F(PluginBundlesInTheProgram, HostileBundlesAreNamedOnceAndLeftOutWhileTheBoardPlays)
{
    const QStringList bundles{
        QFileInfo(writeDeeplyNestedBundle(hostile.path(), "deep.lv2", 100000)).fileName(),
        QFileInfo(writeHugePortIndexBundle(hostile.path(), "ports.lv2", 1000000000)).fileName(),
        QFileInfo(writeGarbageLibraryBundle(hostile.path(), "garbage.lv2")).fileName(),
        QFileInfo(writeFailingEffectBundle(hostile.path(), "crashing.lv2", kCrashOnInstantiateURI, "Crash")).fileName(),
    };
    ProgramRun first(home.path());
    // The chain that the effect whose making crashes was stored in.
    first.defaults().setObject(QVariantList{QVariantMap{{"uri", kCrashOnInstantiateURI}}, kEnabled}, kCustomChainKey);
    first.defaults().synchronize();
    const QDateTime noCache = cacheTime();
    expectTheBoardPlays(start(first), first);
    ASSERT_TRUE(waitUntil([&] { return first.errors().contains(kLeftOut); }, 120000)) << first.errors().toStdString();
    ASSERT_TRUE(waitForTheScan(noCache));
    const QString said = first.errors();
    // The chain's own bundle is judged, and named, before the chain is in place; the others
    // once the catalogue has read everything.
    EXPECT_EQ(said.count(kLeftOut), 2) << said.toStdString();
    for (const QString& bundle : bundles)
        EXPECT_EQ(said.count(QStringLiteral("\u201c%1\u201d").arg(bundle)), 1) << bundle.toStdString() << said.toStdString();
    ASSERT_TRUE(first.endWith(SIGTERM));

    // The next start tries none of them again and names nothing.
    const QDateTime judged = QFileInfo(verdictsPath()).lastModified();
    ASSERT_TRUE(judged.isValid());
    const QDateTime scanned = cacheTime();
    ProgramRun next(home.path());
    expectTheBoardPlays(start(next), next);
    ASSERT_TRUE(waitForTheScan(scanned));
    EXPECT_FALSE(next.errors().contains(kLeftOut)) << next.errors().toStdString();
    EXPECT_EQ(QFileInfo(verdictsPath()).lastModified(), judged);
    ASSERT_TRUE(next.endWith(SIGTERM));
}

TEST_F(PluginBundlesInTheProgram, AnEffectThatEndsTheProgramWhileTheChainIsMadeDoesSoOnce)
{
    writeFailingEffectBundle(hostile.path(), "restore.lv2", kCrashOnRestoreURI, "Crash On Restore");
    const QVariantList chain{QVariantMap{{"uri", kCrashOnRestoreURI}, {"data", QString::fromUtf8(kCrashingStateData)}},
                             QVariantMap{{"uri", kDelayURI}}, kEnabled};
    ASSERT_NO_FATAL_FAILURE(expectAStartThatTheChainEnds(chain));
    ASSERT_NO_FATAL_FAILURE(expectAStartWithoutTheChain(chain, "making the effect \u201cClipdeck Tests: Crash On Restore\u201d"));

    // The next start plays the chain without that effect (the delay's echo is heard), and says
    // once that the effect could not be made.
    ProgramRun third(home.path());
    ASSERT_TRUE(start(third).exists()) << third.errors().toStdString();
    EXPECT_GT(loudestOnceTheEffectsPlay([&] { return loudestAfterTheBurst(third); }), 0.01f)
        << third.errors().toStdString();
    EXPECT_FALSE(third.errors().contains(kChainLeftOut));
    EXPECT_EQ(third.errors().count(QStringLiteral("Preset could not be loaded")), 1) << third.errors().toStdString();
    ASSERT_TRUE(third.endWith(SIGTERM));
}

TEST_F(PluginBundlesInTheProgram, AnEffectThatEndsTheProgramWhileItRunsDoesSoOnce)
{
    writeFailingEffectBundle(hostile.path(), "running.lv2", kCrashWhileRunningURI, "Crash While Running");
    const QVariantList chain{QVariantMap{{"uri", kCrashWhileRunningURI}}, QVariantMap{{"uri", kDelayURI}}, kEnabled};
    // The output runs the chain from the start: the effect crashes two seconds into its run.
    ASSERT_NO_FATAL_FAILURE(expectAStartThatTheChainEnds(chain));
    ASSERT_NO_FATAL_FAILURE(
        expectAStartWithoutTheChain(chain, "the effect \u201cClipdeck Tests: Crash While Running\u201d of the chain ran"));
}

TEST_F(PluginBundlesInTheProgram, AnEffectsOwnEditorThatEndsTheProgramIsNotMadeAgain)
{
    writeCrashingEditorBundle(hostile.path(), "editor.lv2", "Crash In Editor");
    const QVariantList chain{QVariantMap{{"uri", kCrashInEditorURI}}, kEnabled};
    ProgramRun first(home.path());
    first.defaults().setObject(chain, kCustomChainKey);
    first.defaults().setBool(true, CKFooterController::ShowingMasterOutputKey);
    first.defaults().synchronize();
    const ProgramWindow window = start(first);
    ASSERT_TRUE(window.exists()) << first.errors().toStdString();
    pressInfoOfTheFirstEffectUntil(window, [&] { return first.process().state() == QProcess::NotRunning; });
    ASSERT_EQ(first.process().state(), QProcess::NotRunning) << "opening the editor did not end the program: "
                                                              << first.errors().toStdString();

    // The next open shows the generic view of its controls, and says why.
    ProgramRun second(home.path());
    const ProgramWindow again = start(second);
    ASSERT_TRUE(again.exists()) << second.errors().toStdString();
    const int windowsBefore = int(ProgramWindow::visibleOfClass(display, QStringLiteral("clipdeck")).size());
    pressInfoOfTheFirstEffectUntil(again, [&] {
        return second.errors().contains(ZEPAUPluginEditorGuard::LeftOutDescription) ||
               second.process().state() == QProcess::NotRunning;
    });
    ASSERT_EQ(second.process().state(), QProcess::Running) << second.errors().toStdString();
    EXPECT_TRUE(second.errors().contains("the own editor of \u201cClipdeck Tests: Crash In Editor\u201d was last opened"))
        << second.errors().toStdString();
    // Its bubble with the generic view, and the message.
    EXPECT_TRUE(waitUntil([&] {
        return int(ProgramWindow::visibleOfClass(display, QStringLiteral("clipdeck")).size()) >= windowsBefore + 2;
    })) << runOn(display, "xwininfo", {"-root", "-tree"}).toStdString();
    EXPECT_EQ(second.process().state(), QProcess::Running) << second.errors().toStdString();
    ASSERT_TRUE(second.endWith(SIGTERM));
}

TEST_F(PluginBundlesInTheProgram, AnEffectThatNeverReturnsFromBeingMadeHoldsNeitherTheStartNorTheQuit)
{
    writeFailingEffectBundle(hostile.path(), "hang.lv2", kHangInTheProgramURI, "Hang In The Program");
    const QVariantList chain{QVariantMap{{"uri", kHangInTheProgramURI}}, QVariantMap{{"uri", kDelayURI}}, kEnabled};
    ProgramRun first(home.path());
    first.defaults().setObject(chain, kCustomChainKey);
    first.defaults().synchronize();
    ASSERT_TRUE(start(first).exists()) << first.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return makes(kHangInTheProgramURI); }, 180000)) << first.errors().toStdString();
    // A SIGTERM while it is being made ends the program, which blames no effect for a making
    // it broke off.
    ASSERT_NO_FATAL_FAILURE(expectAQuitInTime(first));
    EXPECT_FALSE(makes(kHangInTheProgramURI));

    // The next start makes it again. Meanwhile the keys play and a further start hands over
    // to this one; then it is given up: named, and the chain plays without it (the delay's
    // echo).
    ProgramRun second(home.path());
    ASSERT_TRUE(start(second).exists()) << second.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return makes(kHangInTheProgramURI) || second.errors().contains(kEffectsLeftOut); },
                          180000))
        << second.errors().toStdString();
    EXPECT_FALSE(second.errors().contains(kChainLeftOut)) << second.errors().toStdString();
    EXPECT_GE(loudestAfterTheBurst(second), 0.0f);
    ProgramRun handOver(home.path());
    handOver.start();
    EXPECT_TRUE(waitUntil([&] { return handOver.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(handOver.process().exitCode(), 0) << handOver.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return second.errors().contains(kEffectsLeftOut); }, 60000))
        << second.errors().toStdString();
    EXPECT_TRUE(second.errors().contains("\u201cClipdeck Tests: Hang In The Program\u201d")) << second.errors().toStdString();
    EXPECT_FALSE(second.errors().contains("at the last start")) << second.errors().toStdString();
    EXPECT_GT(loudestOnceTheEffectsPlay([&] { return loudestAfterTheBurst(second); }), 0.01f)
        << second.errors().toStdString();
    // Its making never returns: the quit does not wait for it.
    ASSERT_NO_FATAL_FAILURE(expectAQuitInTime(second));

    // The next start leaves it out before making it, says so, and plays the rest of the chain.
    ProgramRun third(home.path());
    ASSERT_TRUE(start(third).exists()) << third.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return third.errors().contains(kEffectsLeftOut); })) << third.errors().toStdString();
    EXPECT_TRUE(third.errors().contains("at the last start")) << third.errors().toStdString();
    EXPECT_TRUE(third.errors().contains("\u201cClipdeck Tests: Hang In The Program\u201d"));
    EXPECT_GT(loudestOnceTheEffectsPlay([&] { return loudestAfterTheBurst(third); }), 0.01f)
        << third.errors().toStdString();
    EXPECT_FALSE(makes(kHangInTheProgramURI));
    ASSERT_TRUE(third.endWith(SIGTERM));
    EXPECT_EQ(third.storedDefaults().arrayForKey(kCustomChainKey), chain) << "the stored chain keeps it";

    // So does every start after it, which names it as given up at an earlier start.
    ProgramRun fourth(home.path());
    ASSERT_TRUE(start(fourth).exists()) << fourth.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return fourth.errors().contains(kEffectsLeftOut); })) << fourth.errors().toStdString();
    EXPECT_TRUE(fourth.errors().contains("at an earlier start")) << fourth.errors().toStdString();
    EXPECT_TRUE(fourth.errors().contains("\u201cClipdeck Tests: Hang In The Program\u201d"));
    EXPECT_GT(loudestOnceTheEffectsPlay([&] { return loudestAfterTheBurst(fourth); }), 0.01f)
        << fourth.errors().toStdString();
    EXPECT_FALSE(fourth.errors().contains("Preset could not be loaded")) << fourth.errors().toStdString();
    EXPECT_FALSE(makes(kHangInTheProgramURI));
    ASSERT_TRUE(fourth.endWith(SIGTERM));
    EXPECT_EQ(fourth.storedDefaults().arrayForKey(kCustomChainKey), chain) << "the stored chain keeps it";
}
