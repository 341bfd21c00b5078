// A player whose device is opened aside, as the program's are: its play() answers at once,
// its device's answer comes later on the main thread, and no call of it waits on a sound
// server, one that refuses it or one that never answers.
#include "audio/engine/ZEPAudioPlayer.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include "DeviceTestSupport.h"
#include "TestProducers.h"
#include "platform/MainThread.h"
#include "platform/devices/HardwareOutputUnit.h"
#include "support/JackServerSocket.h"
#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

using namespace clipdeck::test;
using namespace enginetest;

namespace {

// A steady producer that counts the frames it rendered, from any thread.
class TallyingSource : public FunctionSource {
public:
    TallyingSource() : FunctionSource(constant(0.2f, 0.2f)) { record = false; }
    OSStatus renderFrames(UInt32* frames, AudioBufferList* ioData, AudioUnitRenderActionFlags* flags,
                          const AudioTimeStamp* timeStamp, void* sender) override
    {
        const OSStatus status = FunctionSource::renderFrames(frames, ioData, flags, timeStamp, sender);
        rendered_.fetch_add(*frames);
        return status;
    }
    UInt64 framesRendered() const { return rendered_.load(); }

private:
    std::atomic<UInt64> rendered_{0};
};

// What the player tells its delegate of its device's answers, and on which thread.
struct AnswerLog : ZEPAudioPlayerDelegate {
    void playerDeviceAnswered(ZEPAudioPlayer*, OSStatus status) override
    {
        onMainThread = onMainThread && mainthread::isMainThread();
        answers.push_back(status);
    }
    std::vector<OSStatus> answers;
    bool onMainThread = true;
};

class AudioPlayerOpeningItsDeviceAside : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        ASSERT_TRUE(deviceListShowsThisServer());
        HardwareOutputUnit::setOpensDevicesAside(true);
    }
    void TearDown() override
    {
        HardwareOutputUnit::setOpensDevicesAside(false);
        EXPECT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    }
    std::unique_ptr<ZEPAudioPlayer> makePlayer(TallyingSource& source)
    {
        auto player = ZEPAudioPlayer::create(&source, ZEPPlaybackFormat());
        if (player)
            player->setDelegate(&log);
        return player;
    }

    JackTestServer server;
    AnswerLog log;
};

} // namespace

// A stopped player renders nothing more, though its device is let go only a moment later.
TEST_F(AudioPlayerOpeningItsDeviceAside, PlaysAtOnceHearsItsDeviceOnTheMainThreadAndRendersNothingAfterItsStop)
{
    TallyingSource source;
    auto player = makePlayer(source);
    ASSERT_TRUE(player);
    ASSERT_EQ(player->play(), noErr);
    EXPECT_TRUE(player->isRunning());
    ASSERT_TRUE(waitUntil([&] { return !log.answers.empty(); })) << "the device never answered";
    EXPECT_EQ(log.answers, std::vector<OSStatus>{noErr});
    EXPECT_TRUE(log.onMainThread);
    ASSERT_TRUE(waitUntil([&] { return source.framesRendered() >= 44100; }));

    player->stop();
    EXPECT_FALSE(player->isRunning());
    const UInt64 rendered = source.framesRendered();
    ASSERT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    EXPECT_EQ(source.framesRendered(), rendered) << "the player rendered after its stop";
}

// Each row: the server's socket in place of the test server's while the player starts.
struct ServerCase {
    const char* name;
    ServerSocket::Kind kind;
};

void PrintTo(const ServerCase& serverCase, std::ostream* os) { *os << serverCase.name; }

class AudioPlayerOpeningItsDeviceAsideOnAServer : public AudioPlayerOpeningItsDeviceAside,
                                                 public ::testing::WithParamInterface<ServerCase> {};

// A refusing server is told when its refusal comes, as a refusal that may pass; one that never
// answers keeps the player's device work waiting, and the player's stop, its next play and its
// end do not wait with it. The answer of a start that a stop or another start overtook is not
// told.
TEST_P(AudioPlayerOpeningItsDeviceAsideOnAServer, NoCallWaitsAndOnlyTheLastStartIsAnswered)
{
    TallyingSource source;
    auto player = makePlayer(source);
    ASSERT_TRUE(player);
    std::vector<bool> running;
    QObject context;
    player->observeKey("running", &context, [&](const QVariant&, const QVariant& now) { running.push_back(now.toBool()); });
    std::optional<ServerSocketInPlaceOf> inPlace(std::in_place, server.name().toStdString(), GetParam().kind);
    ASSERT_TRUE(inPlace->ready(GetParam().kind));

    ASSERT_EQ(player->play(), noErr);
    EXPECT_TRUE(player->isRunning());
    if (GetParam().kind == ServerSocket::Refusing) {
        ASSERT_TRUE(waitUntil([&] { return !log.answers.empty(); })) << "the refusal was never told";
        ASSERT_EQ(log.answers.size(), 1u);
        EXPECT_NE(log.answers[0], noErr);
        EXPECT_FALSE(player->isRunning());
        EXPECT_EQ(running, (std::vector<bool>{true, false}));
        EXPECT_TRUE(player->lastPlayMayPassLater());
        EXPECT_FALSE(player->lastErrorText().isEmpty());
        inPlace.reset();
        log.answers.clear();
        ASSERT_EQ(player->play(), noErr);
        ASSERT_TRUE(waitUntil([&] { return !log.answers.empty(); }));
        EXPECT_EQ(log.answers, std::vector<OSStatus>{noErr});
        EXPECT_TRUE(waitUntil([&] { return source.framesRendered() > 0; })) << "the player did not play once taken";
        return;
    }
    // The open under way waits on the server for good.
    ASSERT_TRUE(waitUntil([&] { return inPlace->socket().acceptedFrom(getpid()) > 0; }));
    player->stop();
    EXPECT_FALSE(player->isRunning());
    ASSERT_EQ(player->play(), noErr);
    player->stop();
    player.reset();
    EXPECT_FALSE(HardwareOutputUnit::waitForDeviceWork(std::chrono::milliseconds(0)))
        << "the open did not wait on the server: the test shows nothing";
    // The server hangs up: the open fails, and the work left (for a player gone) is done.
    inPlace.reset();
    EXPECT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    settleEventLoop();
    EXPECT_TRUE(log.answers.empty()) << "a start overtaken by a stop was answered";
    EXPECT_EQ(source.framesRendered(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioPlayerOpeningItsDeviceAsideOnAServer,
                         ::testing::Values(ServerCase{"Refusing", ServerSocket::Refusing},
                                           ServerCase{"Silent", ServerSocket::Silent}),
                         [](const auto& info) { return std::string(info.param.name); });
