// The master chain replaced while the output plays on a JACK server of the test's own.

#include "EffectsTestSupport.h"

#include "audio/engine/ZEPAudioPlayer.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "platform/KeyedArchive.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"

using namespace effectstest;

namespace {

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
    controller->resetGraphNodes();
    EXPECT_FALSE(player->isPaused());
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
    controller->setPlayer(nullptr);
    player->stop();
}

} // namespace
