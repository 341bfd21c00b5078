// The master chain replaced while the output plays on a JACK server of the test's own.

#include "EffectsTestSupport.h"

#include "audio/engine/ZEPAudioPlayer.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "platform/KeyedArchive.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"

#include <algorithm>
#include <cmath>

using namespace effectstest;

namespace {

// Swaps the effects chain behind a running player on a private JACK server, checking first that a
// swap keeps the paused or playing state, then that no recorded frame escapes the chain. A
// generated source feeds the player, whose sound passes through the graph it shares with the
// configuration controller. The two are linked both ways before play(): the controller knows the
// player, and the player gets the controller's graph. Each test ends by taking the player from the
// controller before stopping it.
TEST_F(EffectsTest, ReplacingTheChainLeavesAPausedOutputPausedAndAPlayingOnePlaying)
{
    clipdeck::test::JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    AudioHardware::shared().refresh();
    enginetest::FunctionSource silence([](UInt64, UInt32) { return 0.0f; });
    silence.record = false;
    auto player = ZEPAudioPlayer::create(&silence, ZEPPlaybackFormat());
    ASSERT_TRUE(player);
    auto controller = makeController();
    controller->setPlayer(player.get());
    player->setAudioGraph(controller->sharedAudioGraph());
    ASSERT_EQ(player->play(), noErr) << player->lastErrorText().toStdString();
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(
        QVariantList{QVariantMap{{"uri", kAmpURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
        presetPath("Amp")));

    player->setPaused(true);
    ASSERT_TRUE(controller->loadConfigurationWithName(QStringLiteral("Amp")));
    EXPECT_TRUE(player->isPaused());

    player->setPaused(false);
    // This time the nodes are made again under a running output. The chain must come back from the
    // preset loaded above, so the amplifier is still expected in it.
    controller->resetGraphNodes();
    EXPECT_FALSE(player->isPaused());
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
    controller->setPlayer(nullptr);
    player->stop();
}

// A preset chosen while sounds play replaces the chain they play through with another: no
// frame between the two is heard without a chain. Both presets are a gain of -30 dB, on a
// steady 0.5: a frame without them stands out 30 dB above the rest.
TEST_F(EffectsTest, ChoosingAnotherPresetWhileSoundsPlayNeverLetsThemThroughWithoutAChain)
{
    clipdeck::test::JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    AudioHardware::shared().refresh();
    QVariantMap gain;
    {
        // This graph is never rendered. It exists to turn a node with its gain set into preset
        // data, which is kept in gain after the graph is gone.
        std::shared_ptr<ZEPAudioGraph> graph = ZEPAudioGraph::create();
        const std::shared_ptr<ZEPAudioGraphNode> node = graph->addNodeWithDictionary({{"uri", kAmpURI}});
        ASSERT_TRUE(node);
        ASSERT_EQ(node->audioUnit()->setParameter(0, kAudioUnitScope_Global, 0, -30.0f), noErr); // "gain", in dB
        gain = node->serializableProperties();
    }
    enginetest::FunctionSource steady([](UInt64, UInt32) { return 0.5f; });
    steady.record = false;
    auto player = ZEPAudioPlayer::create(&steady, ZEPPlaybackFormat());
    ASSERT_TRUE(player);
    auto controller = makeController();
    // Both presets hold the same chain under different names, so a choice replaces the nodes while
    // the expected level stays the same.
    for (const QString name : {QStringLiteral("Quiet"), QStringLiteral("Quiet too")})
        ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(
            QVariantList{gain, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}}, presetPath(name)));
    controller->setPlayer(player.get());
    player->setAudioGraph(controller->sharedAudioGraph());
    // The first preset is in place before play(), so even the first recorded frames should be
    // attenuated.
    ASSERT_TRUE(controller->loadConfigurationWithName(QStringLiteral("Quiet")));
    clipdeck::test::JackRecorder recorder("Clipdeck", 60 * 44100);
    ASSERT_EQ(player->play(), noErr) << player->lastErrorText().toStdString();
    ASSERT_TRUE(recorder.connect(30000));

    const auto recordMore = [&](size_t frames) {
        // The target counts from what is already recorded, so each call waits for new frames
        // rather than passing on old ones.
        const size_t target = recorder.frames() + frames;
        return clipdeck::test::waitUntil([&] { return recorder.frames() >= target; });
    };
    ASSERT_TRUE(recordMore(4410));
    for (int choice = 0; choice < 6; ++choice) {
        // Quiet is already loaded, so choice 0 takes Quiet too, choice 1 goes back to Quiet, and
        // so on: each round picks the preset not in use.
        ASSERT_TRUE(controller->loadConfigurationWithName(choice % 2 ? QStringLiteral("Quiet")
                                                                     : QStringLiteral("Quiet too")));
        ASSERT_TRUE(recordMore(2205));
    }
    // The expected peak is 0.5 * 10^-1.5, about 0.0158. One dB of tolerance puts the limit near
    // 0.0177, far below the 0.5 of a frame that met no chain.
    const float chained = 0.5f * std::pow(10.0f, -30.0f / 20.0f);
    float loudest = 0, heard = 0;
    for (size_t i = 0; i < recorder.frames(); ++i) {
        loudest = std::max({loudest, std::fabs(recorder.channel(0)[i]), std::fabs(recorder.channel(1)[i])});
        heard = std::max(heard, std::fabs(recorder.channel(0)[i]));
    }
    EXPECT_LE(loudest, chained * std::pow(10.0f, 1.0f / 20.0f)) << "heard without a chain";
    // A silent recording would also stay under the limit, so the left channel has to reach at
    // least half the expected peak, about 0.0079.
    EXPECT_GT(heard, chained / 2) << "the sound played";
    controller->setPlayer(nullptr);
    player->stop();
}

} // namespace
