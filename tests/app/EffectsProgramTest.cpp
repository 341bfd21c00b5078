// The master chain in the program itself, started as a user starts it on a display and a
// JACK server of the test's own: a preset chosen before the last quit is what the next start
// plays through, heard on a sound fired from its key through the window system, from the
// first press on.
#include "audio/engine/ZEPAudioGraph.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/HostileBundles.h"
#include "support/TestEnvironment.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace clipdeck::test;

namespace {
const QString kAmpURI = QStringLiteral("http://lv2plug.in/plugins/eg-amp");
}

class EffectsInTheProgram : public EffectsProgramFixture {};

TEST_F(EffectsInTheProgram, APresetSelectedBeforeTheLastQuitIsWhatTheNextStartPlaysThrough)
{
    struct Case {
        const char* name;
        bool echoPreset;
    };
    for (const Case& c : {Case{"no chain: silence after the burst", false}, Case{"\"Echo\": the delay", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        ProgramRun run(home.path());
        writeBoardWithBurst(run.boardsFolder(), burst);
        if (c.echoPreset) {
            // The chain as the drawer saves it: its units last first, then whether it is on.
            ASSERT_TRUE(QDir().mkpath(run.boardsFolder() + "/Presets"));
            const QVariantList chain{QVariantMap{{"uri", kDelayURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
            ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(chain, run.boardsFolder() + "/Presets/Echo.auconfiguration"));
            run.defaults().setObject(QStringLiteral("Echo"), QStringLiteral("ZEPAUConfiguration"));
            run.defaults().synchronize();
        }
        const float loudest = c.echoPreset ? loudestOnceTheEffectsPlayOfAStart(display, run)
                                           : loudestAfterTheBurstOfAStart(display, run);
        if (c.echoPreset)
            EXPECT_GT(loudest, 0.01f);
        else
            EXPECT_LT(loudest, 1e-4f);
        EXPECT_GE(loudest, 0.0f);
        ASSERT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.storedDefaults().stringForKey("ZEPAUConfiguration"), c.echoPreset ? "Echo" : "")
            << run.errors().toStdString();
    }
}

// A press made as soon as the window shows comes before the stored chain is made (in the
// background): it waits for the chain and is heard through it, never without it. The chain
// is a gain of -30 dB on a sound of a steady 0.5, so that a frame heard without it stands out
// 30 dB above the rest: alone, as quickly as a chain is made, on ten starts; and behind a
// pass-through that is made only once the test lets it, a second after the press, so that the
// press surely comes first.
TEST_F(EffectsInTheProgram, APressMadeAsTheWindowShowsWaitsForTheStoredChainAndIsNeverHeardWithoutIt)
{
    qputenv("LV2_PATH", "/usr/lib/lv2");
    const float chained = 0.5f * std::pow(10.0f, -30.0f / 20.0f);
    const float allowed = chained * std::pow(10.0f, 1.0f / 20.0f); // 1 dB
    // The gain as the drawer saves it: its settings in the element.
    QVariantMap gain;
    {
        std::shared_ptr<ZEPAudioGraph> graph = ZEPAudioGraph::create();
        const std::shared_ptr<ZEPAudioGraphNode> node = graph->addNodeWithDictionary({{"uri", kAmpURI}});
        ASSERT_TRUE(node);
        ASSERT_EQ(node->audioUnit()->setParameter(0, kAudioUnitScope_Global, 0, -30.0f), noErr); // "gain", in dB
        gain = node->serializableProperties();
    }
    TempFolder hostile;
    writeFailingEffectBundle(hostile.path(), QStringLiteral("gated.lv2"), kGatedInTheProgramURI,
                             QStringLiteral("Gated"));
    const QString gate = hostile.path() + "/open";
    TempFolder home;
    ProgramRun run(home.path());
    run.setVariable("LV2_PATH", "/usr/lib/lv2:" + hostile.path());
    run.setVariable("CLIPDECK_TEST_GATE", gate);
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    writeBoardWithOneSound(run.boardsFolder(), QStringLiteral("Effects"), QStringLiteral("Level"),
                           files.constant(0.5f, 0.5f, 44100));
    ASSERT_TRUE(QDir().mkpath(run.boardsFolder() + "/Presets"));
    const QString preset = run.boardsFolder() + "/Presets/Quiet.auconfiguration";
    run.defaults().setObject(QStringLiteral("Quiet"), QStringLiteral("ZEPAUConfiguration"));
    run.defaults().synchronize();

    const struct {
        const char* what;
        QVariantList chain; // last effect first, as stored
        int starts;
        bool gated;
    } cases[] = {
        {"the gain alone", {gain, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}}, 10, false},
        {"the gain behind an effect made a second after the press",
         {gain, QVariantMap{{"uri", QString::fromUtf8(kGatedInTheProgramURI)}},
          QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(c.chain, preset));
        for (int start = 1; start <= c.starts; ++start) {
            SCOPED_TRACE(testing::Message() << "start " << start);
            QFile::remove(gate);
            run.start();
            const ProgramWindow window = ProgramWindow::waitFor(display, kEffectsBoardTitle);
            ASSERT_TRUE(window.exists()) << run.errors().toStdString();
            JackRecorder recorder("Clipdeck", 120 * 44100);
            ASSERT_TRUE(recorder.connect(60000)) << run.errors().toStdString();
            const size_t pressed = recorder.frames();
            window.key(QStringLiteral("1"));
            if (c.gated) {
                // Long enough for a press heard at once to be recorded whole, then the chain
                // may be made.
                ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= pressed + 44100; }));
                ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
            }
            const std::vector<float>& left = recorder.channel(0);
            long long heard = -1;
            EXPECT_TRUE(waitUntil(
                [&] {
                    for (size_t i = pressed; i < recorder.frames() && heard < 0; ++i)
                        if (std::fabs(left[i]) > chained / 2)
                            heard = (long long)i;
                    return heard >= 0;
                },
                120000))
                << "the press was never heard: " << whatThePressesMet(display, recorder);
            if (heard >= 0) {
                EXPECT_TRUE(waitUntil([&] { return recorder.frames() >= size_t(heard) + 44100; }));
                std::cout << "[ press to sound ] " << c.what << ", start " << start << ": "
                          << recorder.wallSecondsBetween(pressed, size_t(heard)) << " s\n";
            }
            float loudest = 0;
            for (size_t i = 0; i < recorder.frames(); ++i)
                loudest = std::max({loudest, std::fabs(left[i]), std::fabs(recorder.channel(1)[i])});
            EXPECT_LE(loudest, allowed) << "heard without the chain";
            ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
        }
    }
}
