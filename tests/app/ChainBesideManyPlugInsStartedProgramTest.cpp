// A start with a stored master chain of one stock effect (the example amplifier, 20 dB down)
// beside a large collection of plug-in bundles installed since the last start (a hundred, of
// many effects each, described at length) and a bundle new at this start whose one effect takes
// 20 s to be made, on a display and a JACK server of the test's own: a key pressed as the window
// shows is heard through the chain within half a second of the output's first cycle, at the
// first start with the collection and at the next.
#include "platform/plugins/GeneratedBundles.h"
#include "platform/plugins/HostileBundles.h"

#include "EffectsProgramSupport.h"
#include "ProgramEar.h"
#include "support/ThreadSchedulerAccount.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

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

using Waits = std::vector<std::pair<int, std::chrono::nanoseconds>>;

// The longest any thread of the program waited for a core between two readings: the loaded
// machine's doing, left out of how late a key was heard (as the stall probe leaves it out).
double longestWaitSeconds(const Waits& before, const Waits& after)
{
    std::chrono::nanoseconds longest{};
    for (const auto& thread : after) {
        const auto earlier =
            std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == thread.first; });
        longest = std::max(longest, thread.second - (earlier == before.end() ? std::chrono::nanoseconds{} : earlier->second));
    }
    return std::chrono::duration<double>(longest).count();
}

class ChainBesideManyPlugIns : public EffectsProgramFixture {};

} // namespace

TEST_F(ChainBesideManyPlugIns, AKeyPressedAsTheWindowShowsIsHeardThroughTheChainAtOnceAtThisStartAndTheNext)
{
    TempFolder home, collection, newBundles;
    {
        // The program as it ran before the collection was installed: with the stock bundles
        // alone, to the end of its catalogue's read (which writes the catalogue's cache).
        ProgramRun before(home.path());
        writeBoardWithBurst(before.boardsFolder(), burst);
        const QVariantList chain{QVariantMap{{"uri", kAmp}, {"data", kAmpDown20dB}},
                                 QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
        before.defaults().setObject(chain, QStringLiteral("ZEPAUConfigurationCustom"));
        before.defaults().synchronize();
        before.setVariable("DISPLAY", display.name());
        before.setVariable("LV2_PATH", "/usr/lib/lv2");
        before.start();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(home.path() + "/.config/Clipdeck/" + ZEPAudioUnits::CacheFileName); },
                              120000))
            << "the catalogue was not read: " << before.errors().toStdString();
        ASSERT_TRUE(before.endWith(SIGTERM));
        ASSERT_TRUE(waitUntilJackClientLeaves(QStringLiteral("Clipdeck")));
    }
    writeGeneratedBundles(collection.path(), 100, 12, 16, hostileEffectLibrary());
    // The first start with the collection installed, and the next.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // New at this start, and not in the chain: its trial takes 20 s.
        QDir(newBundles.path()).removeRecursively();
        writeSlowToMakeBundle(newBundles.path(), QStringLiteral("slow-%1.lv2").arg(start),
                              hostileEffectLibrary());
        ProgramRun run(home.path());
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.setVariable("LV2_PATH", "/usr/lib/lv2:" + collection.path() + ':' + newBundles.path());
        JackRecorder recorder(QStringLiteral("Clipdeck"), size_t(60 * kSampleRate));
        ASSERT_TRUE(recorder.opened());
        run.start();
        // Key 1 as soon as the window shows; the recorder on the output as soon as it is there.
        // The output's first cycle comes as the program connects its client to its device (a
        // client whose cycles do not come is closed and made again, which the recorder sees).
        // The key may be heard from whichever of the two came later.
        // How long the program's threads waited for a core meanwhile is taken as they were
        // when the later of the two came, and once the key was heard.
        long long pressedAt = -1, firstCycleAt = -1;
        const int program = int(run.process().processId());
        Waits atPlayable, atHeard;
        Ear ear(recorder, 0, [](float sample) { return std::fabs(sample) > kThroughTheChain / 2; });
        const bool heard = waitUntil(
            [&] {
                if (!recorder.isConnected() && !recorder.connect(0)) {
                    firstCycleAt = -1;
                } else if (firstCycleAt < 0 && recorder.sourceIsConnectedBeyond()) {
                    firstCycleAt = (long long)recorder.frames();
                    atPlayable = ThreadSchedulerAccount::waitsOfThreadsOf(program);
                }
                if (pressedAt < 0) {
                    const QStringList ids = ProgramWindow::visibleIds(display, kEffectsBoardTitle);
                    if (!ids.isEmpty()) {
                        runOn(display, "xdotool", {"windowfocus", "--sync", ids.first()});
                        pressedAt = (long long)recorder.frames();
                        atPlayable = ThreadSchedulerAccount::waitsOfThreadsOf(program);
                        runOn(display, "xdotool", {"key", "--window", ids.first(), "1"});
                    }
                }
                return pressedAt >= 0 && ear.heard();
            },
            120000);
        atHeard = ThreadSchedulerAccount::waitsOfThreadsOf(program);
        ASSERT_TRUE(heard) << "the window (" << (pressedAt >= 0) << ") or the output (" << (firstCycleAt >= 0)
                           << ") did not come, or the key was not heard: " << run.errors().toStdString();
        const double late = double(ear.heardAt() - std::max(pressedAt, firstCycleAt)) / kSampleRate;
        const double machineWait = longestWaitSeconds(atPlayable, atHeard);
        EXPECT_LE(late - machineWait, double(kHeardWithinFrames) / kSampleRate)
            << "heard " << late << " s late, of which the program waited " << machineWait << " s for a core";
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
