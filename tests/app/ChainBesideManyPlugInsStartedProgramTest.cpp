// A start with a stored master chain of one stock effect (the example amplifier, 20 dB down)
// beside a large collection of plug-in bundles (a hundred, of many effects each, described at
// length) and a bundle new at this start whose one effect takes 20 s to be made, on a display
// and a JACK server of the test's own: a key pressed as the window shows is heard through the
// chain within half a second of the output's first cycle, at the first start and at the next.
#include "platform/plugins/GeneratedBundles.h"
#include "platform/plugins/LV2TestPlugins.h"

#include "EffectsProgramSupport.h"
#include "ProgramEar.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace clipdeck::test;

namespace {

const QString kAmp = QStringLiteral("http://lv2plug.in/plugins/eg-amp");
// The amplifier's settings as a chain stores them: its gain 20 dB down.
const QString kAmpDown20dB = QStringLiteral(R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .

<urn:clipdeck:state>
	a pset:Preset ;
	lv2:appliesTo <http://lv2plug.in/plugins/eg-amp> ;
	lv2:port [
		lv2:symbol "gain" ;
		pset:value -20.0
	] .
)");
constexpr float kBurstLevel = 0.5f;
constexpr float kThroughTheChain = kBurstLevel / 10; // 20 dB down
constexpr long long kHeardWithinFrames = kSampleRate / 2;

class ChainBesideManyPlugIns : public EffectsProgramFixture {};

} // namespace

TEST_F(ChainBesideManyPlugIns, AKeyPressedAsTheWindowShowsIsHeardThroughTheChainAtOnceAtThisStartAndTheNext)
{
    TempFolder home, collection, newBundles;
    writeGeneratedBundles(collection.path(), 100, 12, 16, QString::fromUtf8(manyEffectsLibrary()));
    {
        ProgramRun run(home.path());
        writeBoardWithBurst(run.boardsFolder(), burst);
        const QVariantList chain{QVariantMap{{"uri", kAmp}, {"data", kAmpDown20dB}},
                                 QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
        run.defaults().setObject(chain, QStringLiteral("ZEPAUConfigurationCustom"));
        run.defaults().synchronize();
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // New at this start, and not in the chain: its trial takes 20 s.
        QDir(newBundles.path()).removeRecursively();
        writeSlowToMakeBundle(newBundles.path(), QStringLiteral("slow-%1.lv2").arg(start),
                              QString::fromUtf8(manyEffectsLibrary()));
        ProgramRun run(home.path());
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.setVariable("LV2_PATH", "/usr/lib/lv2:" + collection.path() + ':' + newBundles.path());
        JackRecorder recorder(QStringLiteral("Clipdeck"), size_t(60 * kSampleRate));
        ASSERT_TRUE(recorder.opened());
        run.start();
        // Key 1 as soon as the window shows; the recorder on the output as soon as it is there,
        // from its first cycle. The press counts from whichever of the two came later.
        long long pressedAt = -1;
        const bool came = waitUntil(
            [&] {
                const bool recording = recorder.isConnected() || recorder.connect(0);
                if (pressedAt < 0) {
                    const QStringList ids = ProgramWindow::visibleIds(display, kEffectsBoardTitle);
                    if (!ids.isEmpty()) {
                        runOn(display, "xdotool", {"windowfocus", "--sync", ids.first()});
                        pressedAt = recording ? (long long)recorder.frames() : 0;
                        runOn(display, "xdotool", {"key", "--window", ids.first(), "1"});
                    }
                }
                return pressedAt >= 0 && recording;
            },
            120000);
        ASSERT_TRUE(came) << "the window (" << (pressedAt >= 0) << ") or the output did not come: "
                          << run.errors().toStdString();
        Ear ear(recorder, 0, [](float sample) { return std::fabs(sample) > kThroughTheChain / 2; });
        ASSERT_TRUE(ear.heardWithin(30000)) << "the key was not heard: " << run.errors().toStdString();
        EXPECT_LE(ear.heardAt() - pressedAt, kHeardWithinFrames)
            << "heard " << double(ear.heardAt() - pressedAt) / kSampleRate << " s late";
        const size_t from = size_t(ear.heardAt());
        ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= from + kBurstFrames; }));
        float loudest = 0;
        for (size_t i = from; i < from + kBurstFrames; ++i)
            loudest = std::max(loudest, std::fabs(recorder.channel(0)[i]));
        EXPECT_NEAR(loudest, kThroughTheChain, kThroughTheChain / 10) << "not heard through the chain";
        ASSERT_TRUE(run.endWith(SIGTERM));
        ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck")));
    }
}
