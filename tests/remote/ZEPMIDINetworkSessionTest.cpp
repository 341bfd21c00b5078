// The network MIDI session: its entity and settings, adoption and removal, a peer that joins,
// keeps the clock and leaves, and what the peer's datagrams become at the MIDI client. Every
// test runs in a network namespace of its own, with DNS-SD publishing faked.
#include "NetworkSessionTestSupport.h"

#include "midi/MIDITestSupport.h"
#include "platform/TimeSource.h"
#include "support/FakeDNSServices.h"

#include <QVariantList>

#include <condition_variable>
#include <netinet/in.h>
#include <thread>

using namespace netmiditest;
using clipdeck::test::CallLog;
using clipdeck::test::FakeDNSServices;
using clipdeck::test::waitUntil;

namespace {

class SessionTest : public NetworkSessionTest {
protected:
    FakeDNSServices dns;
};

class StartRecorder : public ZEPMIDINetworkSessionDelegate {
public:
    void midiNetworkSessionDidStart(ZEPMIDINetworkSession* session) override { started.push_back(session); }
    std::vector<ZEPMIDINetworkSession*> started;
};

// A session and a client that hears it (made once the session's source exists), with a
// peer joined to it.
struct JoinedSession {
    explicit JoinedSession(NetworkSessionTest& test, uint32_t ssrc = 0x0A0B0C0D)
        : session("Clipdeck", "Studio Mac", nullptr), peer(ssrc)
    {
        port = test.waitForPort(session.entity());
        client = std::make_unique<ZEPMIDIClient>("Clipdeck");
        listener = std::make_shared<RecordingListener>(&target, client.get());
        client->addListener(listener);
        peer.setSessionPort(port);
        joined = port != 0 && peer.join();
    }
    ~JoinedSession() { client->removeListener(listener); }

    ZEPMIDINetworkSession session;
    RTPMIDITestPeer peer;
    uint16_t port = 0;
    QObject target;
    std::unique_ptr<ZEPMIDIClient> client;
    std::shared_ptr<RecordingListener> listener;
    bool joined = false;
};

const Bytes kStopAll{0xF0, 0x00, 0x6F, 0x6F, 0x03, 0xF7};

} // namespace

TEST_F(SessionTest, ANewSessionWritesItsSettingsAndTheDriverItsPort)
{
    ManualTimeSource clock; // shows that nothing polls without a delegate
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const MIDIEntityRef entity = session.entity();
    ASSERT_NE(entity, kMIDINullObject);
    EXPECT_EQ(session.error(), noErr);
    EXPECT_EQ(setup.deviceOfEntity(entity), ZEPMIDINetworkSession::getAppleRTPDriver());

    // As written, before the driver has started the session.
    const QVariantMap written{{"flags", 1}, {"join-policy", 2u}, {"peers", QVariantList()}, {"port", 0},
                              {"dns-sd-name", "Studio Mac"}};
    EXPECT_EQ(settingsOf(entity), written);
    SInt32 offline = -1, owned = -1;
    EXPECT_EQ(setup.integerProperty(entity, kMIDIPropertyOffline, &offline), noErr);
    EXPECT_EQ(setup.integerProperty(entity, ZEPMIDINetworkSession::kOwnershipProperty, &owned), noErr);
    EXPECT_EQ(offline, 0);
    EXPECT_EQ(owned, 1);
    EXPECT_NE(session.sourceEndpoint(), kMIDINullObject);
    EXPECT_NE(session.destinationEndpoint(), kMIDINullObject);
    EXPECT_EQ(clock.waitingTimers(), 0);

    // The driver starts it, writes the port and announces the session there.
    const uint16_t port = waitForPort(entity);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(driver.responderFor(entity));
    EXPECT_EQ(driver.responderFor(entity)->port(), port);
    EXPECT_TRUE(waitUntil([&] { return !dns.standing().empty(); }));
    EXPECT_EQ(dns.standing(), (std::vector<FakeDNSServices::Record>{{"_apple-midi._udp", "Studio Mac", port}}));
    clock.advance(1.0);
    EXPECT_FALSE(session.enabled());
    EXPECT_EQ(session.networkPort(), 0u);
}

TEST_F(SessionTest, ADelegateHearsTheStartOnceAtTheFirstPollThatSeesThePort)
{
    ManualTimeSource clock;
    StartRecorder delegate;
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", &delegate);
    clock.advance(0.1); // the driver has not started it yet: port 0
    EXPECT_TRUE(delegate.started.empty());
    EXPECT_EQ(clock.waitingTimers(), 1);

    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    EXPECT_TRUE(delegate.started.empty()) << "only a poll tells";
    clock.advance(0.2); // the second poll waits twice the first's wait
    EXPECT_EQ(delegate.started, std::vector<ZEPMIDINetworkSession*>{&session});
    EXPECT_TRUE(session.enabled());
    EXPECT_EQ(session.networkPort(), port);
    clock.advance(1.0);
    EXPECT_EQ(delegate.started.size(), 1u);
    EXPECT_EQ(clock.waitingTimers(), 0);
}

// The driver starts a session from the main loop, which does not run while the clock is moved
// by hand: until then the session is a session that does not start.
TEST_F(SessionTest, PollsForAStartThatDoesNotComeBackOffAndAWriteOfTheSettingsPollsSoonAgain)
{
    ManualTimeSource clock;
    StartRecorder delegate;
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", &delegate);
    const auto nextWait = [&] {
        const double before = clock.now();
        return clock.fireNext() ? clock.now() - before : -1.0;
    };
    for (const double expected : {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 5.0, 5.0, 5.0})
        EXPECT_NEAR(nextWait(), expected, 1e-9);
    session.setAllowedHosts({"127.0.0.2"});
    EXPECT_NEAR(nextWait(), 0.1, 1e-9);
    EXPECT_TRUE(delegate.started.empty());
    EXPECT_EQ(clock.waitingTimers(), 1);

    ASSERT_NE(waitForPort(session.entity()), 0);
    EXPECT_NEAR(nextWait(), 0.2, 1e-9);
    EXPECT_EQ(delegate.started, std::vector<ZEPMIDINetworkSession*>{&session});
    EXPECT_EQ(clock.waitingTimers(), 0);
}

TEST_F(SessionTest, OnlyEntitiesThisClassMadeAreRemovedAndAnAdoptedOneIsKeptAsItIs)
{
    const MIDIDeviceRef rtp = ZEPMIDINetworkSession::getAppleRTPDriver();
    const auto addEntity = [&](const QString& name, bool flagged) {
        MIDIEntityRef entity = kMIDINullObject;
        setup.addEntity(rtp, name, true, 1, 1, &entity);
        setup.setDictionaryProperty(entity, MIDINetworkDriver::kSessionProperty, {{"port", 0}, {"dns-sd-name", name}});
        if (flagged)
            setup.setIntegerProperty(entity, ZEPMIDINetworkSession::kOwnershipProperty, 1);
        return entity;
    };
    const MIDIEntityRef users = addEntity("Clipdeck", false);
    const MIDIEntityRef other = addEntity("Other", true);
    const MIDIEntityRef staleA = addEntity("Clipdeck", true);
    const MIDIEntityRef staleB = addEntity("Clipdeck", true); // next to the other stale one

    ZEPMIDINetworkSession::removeZEPMIDINetworkSessionNamed("Clipdeck");
    EXPECT_FALSE(setup.exists(staleA));
    EXPECT_FALSE(setup.exists(staleB));
    EXPECT_TRUE(setup.exists(users));
    EXPECT_TRUE(setup.exists(other));

    const QVariantMap usersSettings = settingsOf(users);
    {
        ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
        EXPECT_EQ(session.entity(), users);
        EXPECT_EQ(settingsOf(users), usersSettings) << "adopted as it is";
    }
    EXPECT_TRUE(setup.exists(users)) << "the user's own entity outlives the session that adopted it";

    // A stale entity of ours from an earlier run is adopted, and goes with the session.
    setup.removeEntity(rtp, users);
    const MIDIEntityRef stale = addEntity("Clipdeck", true);
    {
        ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
        EXPECT_EQ(session.entity(), stale);
    }
    EXPECT_FALSE(setup.exists(stale));
    EXPECT_TRUE(setup.exists(other));
}

TEST_F(SessionTest, SettingTheConnectionPolicyReachesTheRunningSession)
{
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    session.setConnectionPolicy(0);
    EXPECT_EQ(session.connectionPolicy(), 0u);
    EXPECT_EQ(settingsOf(session.entity()).value("join-policy").toUInt(), 0u);
    ASSERT_TRUE(waitUntil([&] { return driver.responderFor(session.entity())->joinPolicy() == 0; }));

    RTPMIDITestPeer peer(0x0A0B0C0D);
    peer.setSessionPort(port);
    peer.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(7, peer.ssrc(), "Peer"));
    EXPECT_TRUE(peer.receiveCommand(RTPMIDITestPeer::Control, "NO"));
}

// Let in by host: a peer on a host of the list joins, one on another host is refused, and one
// whose host is taken off the list is dropped with a goodbye.
TEST_F(SessionTest, OnlyPeersOnTheAllowedHostsJoinAndOnesTakenOffTheListAreDropped)
{
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    session.setAllowedHosts({"127.0.0.2", "127.0.0.4"});
    EXPECT_EQ(session.connectionPolicy(), ZEPMIDINetworkSession::kAllowedHostsConnectionPolicy);
    EXPECT_EQ(settingsOf(session.entity()).value("peers"), QVariantList({"127.0.0.2", "127.0.0.4"}));
    const RTPMIDIResponder* responder = driver.responderFor(session.entity());
    ASSERT_TRUE(waitUntil([&] { return responder->allowedHosts() == QStringList({"127.0.0.2", "127.0.0.4"}); }));

    RTPMIDITestPeer stranger(0x0A0B0C01, AF_INET, "127.0.0.3");
    stranger.setSessionPort(port);
    stranger.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(7, stranger.ssrc(), "Stranger"));
    EXPECT_TRUE(stranger.receiveCommand(RTPMIDITestPeer::Control, "NO"));
    RTPMIDITestPeer allowed(0x0A0B0C02, AF_INET, "127.0.0.2");
    allowed.setSessionPort(port);
    ASSERT_TRUE(allowed.join());
    EXPECT_EQ(responder->participants().size(), 1u);

    session.setAllowedHosts({"127.0.0.4"});
    ASSERT_TRUE(waitUntil([&] { return responder->allowedHosts() == QStringList{"127.0.0.4"}; }));
    EXPECT_TRUE(allowed.receiveCommand(RTPMIDITestPeer::Control, "BY"));
    EXPECT_TRUE(waitUntil([&] { return responder->participants().empty(); }));
}

// The list holds addresses as a remote's connection spelled them: a peer is let in when its
// host is the same address, however the text writes it, and only then.
TEST_F(SessionTest, AnAllowedHostIsKnownByItsAddressHoweverItsTextIsWritten)
{
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    const RTPMIDIResponder* responder = driver.responderFor(session.entity());
    ASSERT_TRUE(responder);
    struct Row {
        const char* allowed;
        int family;
        const char* peer;
        const char* answer;
    };
    const Row rows[] = {
        {"::ffff:127.0.0.2", AF_INET, "127.0.0.2", "OK"},
        {"::FFFF:7f00:2", AF_INET, "127.0.0.2", "OK"},
        {"0:0:0:0:0:0:0:1", AF_INET6, "::1", "OK"},
        {"::ffff:127.0.0.3", AF_INET, "127.0.0.2", "NO"},
        {"::127.0.0.2", AF_INET, "127.0.0.2", "NO"}, // not a mapped address
        {"localhost", AF_INET, "127.0.0.1", "NO"},   // names are not looked up
    };
    uint32_t ssrc = 0x0A0B0C10;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.allowed) + " / " + row.peer);
        session.setAllowedHosts({row.allowed});
        ASSERT_TRUE(waitUntil([&] { return responder->allowedHosts() == QStringList{row.allowed}; }));
        RTPMIDITestPeer peer(++ssrc, row.family, row.peer);
        ASSERT_TRUE(peer.isValid());
        peer.setSessionPort(port);
        peer.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(7, peer.ssrc(), "Peer"));
        EXPECT_TRUE(peer.receiveCommand(RTPMIDITestPeer::Control, row.answer));
    }
}

TEST_F(SessionTest, APeerJoinsKeepsTheClockAndLeaves)
{
    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    const RTPMIDIResponder* responder = driver.responderFor(session.entity());
    ASSERT_TRUE(responder);
    // Over IPv4 and over IPv6: each has its own pair of sockets on the same ports.
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
        RTPMIDITestPeer peer(0x0A0B0C0D, family);
        ASSERT_TRUE(peer.isValid());
        peer.setSessionPort(port);

        // IN on control, then on data: OK from the port each came to, with the token, our
        // SSRC and our name.
        for (const auto channel : {RTPMIDITestPeer::Control, RTPMIDITestPeer::Data}) {
            peer.send(channel, RTPMIDITestPeer::invitation(0x11223344, peer.ssrc(), "Tablet"));
            const auto ok = peer.receiveCommand(channel, "OK");
            ASSERT_TRUE(ok);
            EXPECT_EQ(RTPMIDITestPeer::field(*ok, 4, 4), 2u);
            EXPECT_EQ(RTPMIDITestPeer::field(*ok, 8, 4), 0x11223344u);
            EXPECT_EQ(RTPMIDITestPeer::field(*ok, 12, 4), responder->ssrc());
            EXPECT_EQ(Bytes(ok->begin() + 16, ok->end()), Bytes({'S', 't', 'u', 'd', 'i', 'o', ' ', 'M', 'a', 'c', 0}));
        }
        ASSERT_EQ(responder->participants().size(), 1u);
        EXPECT_EQ(responder->participants()[0].name, "Tablet");

        // CK 0 is answered with CK 1: the first stamp echoed, ours in the second.
        peer.send(RTPMIDITestPeer::Data, RTPMIDITestPeer::clockSync(peer.ssrc(), 0, 0x0102030405060708));
        const auto sync = peer.receiveCommand(RTPMIDITestPeer::Data, "CK");
        ASSERT_TRUE(sync);
        ASSERT_EQ(sync->size(), 36u);
        EXPECT_EQ(RTPMIDITestPeer::field(*sync, 4, 4), responder->ssrc());
        EXPECT_EQ(RTPMIDITestPeer::field(*sync, 8, 1), 1u);
        EXPECT_EQ(RTPMIDITestPeer::field(*sync, 12, 8), 0x0102030405060708u);
        EXPECT_NE(RTPMIDITestPeer::field(*sync, 20, 8), 0u);

        // MIDI is followed by receiver feedback on the control port with its sequence number.
        const uint16_t sequence = peer.nextSequence();
        peer.send(RTPMIDITestPeer::Data, peer.midi({0x90, 0x3C, 0x64}));
        const auto feedback = peer.receiveCommand(RTPMIDITestPeer::Control, "RS");
        ASSERT_TRUE(feedback);
        EXPECT_EQ(RTPMIDITestPeer::field(*feedback, 4, 4), responder->ssrc());
        EXPECT_EQ(RTPMIDITestPeer::field(*feedback, 8, 2), sequence);

        peer.leave(0x11223344);
        EXPECT_TRUE(waitUntil([&] { return responder->participants().empty(); }));
    }
}

TEST_F(SessionTest, AClientListeningBeforeTheSessionBeganHearsItAfterItsNextSourceCheck)
{
    ManualTimeSource clock; // the client checks the MIDI sources once a second
    QObject target;
    ZEPMIDIClient client("Clipdeck");
    const auto listener = std::make_shared<RecordingListener>(&target, &client);
    client.addListener(listener);

    ZEPMIDINetworkSession session("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(session.entity());
    ASSERT_NE(port, 0);
    EXPECT_FALSE(client.destinationConnections().contains("virtual:Clipdeck"));
    clock.advance(1.0);
    EXPECT_TRUE(client.destinationConnections().contains("virtual:Clipdeck"));

    RTPMIDITestPeer peer(0x0A0B0C0D);
    peer.setSessionPort(port);
    ASSERT_TRUE(peer.join());
    peer.send(RTPMIDITestPeer::Data, peer.midi({0x90, 0x3C, 0x64}));
    ASSERT_TRUE(waitUntil([&] { return listener->count() == 1; }));
    EXPECT_EQ(listener->heard(), std::vector<QString>{RecordingListener::describe(Bytes{0x90, 0x3C, 0x64})});
    client.removeListener(listener);
}

// The remote's session ends and begins again (its remote reconnected) between two of the
// client's source checks: the list of sources reads the same, and the client must still hear
// the new session, once per message.
TEST_F(SessionTest, AClientHearsASessionBegunAgainBetweenTwoOfItsSourceChecks)
{
    ManualTimeSource clock;
    QObject target;
    ZEPMIDIClient client("Clipdeck");
    const auto listener = std::make_shared<RecordingListener>(&target, &client);
    client.addListener(listener);
    auto first = std::make_unique<ZEPMIDINetworkSession>("Clipdeck", "Studio Mac", nullptr);
    ASSERT_NE(waitForPort(first->entity()), 0);
    clock.advance(1.0);
    ASSERT_TRUE(client.destinationConnections().contains("virtual:Clipdeck"));

    first.reset();
    ZEPMIDINetworkSession again("Clipdeck", "Studio Mac", nullptr);
    const uint16_t port = waitForPort(again.entity());
    ASSERT_NE(port, 0);
    RTPMIDITestPeer peer(0x0A0B0C0D);
    peer.setSessionPort(port);
    ASSERT_TRUE(peer.join());
    peer.send(RTPMIDITestPeer::Data, peer.midi({0x90, 0x3C, 0x64}));
    ASSERT_TRUE(waitUntil([&] { return listener->count() == 1; }));
    clock.advance(1.0);
    peer.send(RTPMIDITestPeer::Data, peer.midi({0x90, 0x3E, 0x64}));
    ASSERT_TRUE(waitUntil([&] { return listener->count() == 2; }));
    EXPECT_EQ(listener->heard(), (std::vector<QString>{RecordingListener::describe(Bytes{0x90, 0x3C, 0x64}),
                                                       RecordingListener::describe(Bytes{0x90, 0x3E, 0x64})}));
    client.removeListener(listener);
}

// One table, checked at the MIDI client: each case's datagrams, sent in order, and the
// messages the client hears from them.
TEST_F(SessionTest, EveryMessageReachesTheMIDIClientAsOnePacket)
{
    JoinedSession joined(*this);
    ASSERT_TRUE(joined.joined);
    CallLog stops;
    const auto stopListener = joined.client->addListenerForTargetType(
        &joined.target, [&](const CKSysExAction&) { stops.record("stop all"); }, CKSysExAction::kStopAllCommand);

    const QString uuid = "6F1D2E3C-4B5A-4978-8695-A4B3C2D1E0F1";
    const Bytes press = clipdeck::test::soundCommand(uuid, {0x02, 0x01});
    const auto part = [&](size_t from, size_t to) { return Bytes(press.begin() + from, press.begin() + to); };
    const auto segment = [](uint8_t lead, Bytes data, uint8_t end) {
        data.insert(data.begin(), lead);
        data.push_back(end);
        return data;
    };
    struct Datagram {
        Datagram(Bytes list, uint8_t flags = 0, Bytes journal = {})
            : list(std::move(list)), flags(flags), journal(std::move(journal))
        {
        }
        Bytes list;
        uint8_t flags;
        Bytes journal;
    };
    const struct {
        const char* what;
        std::vector<Datagram> datagrams;
        std::vector<Bytes> heard;
    } cases[] = {
        {"the stop-all command", {{kStopAll}}, {kStopAll}},
        {"a command over two datagrams",
         {{segment(0xF0, {0x00, 0x6F, 0x6F}, 0xF0)}, {segment(0xF7, {0x0A, 0x7F, 0x7F}, 0xF7)}},
         {{0xF0, 0x00, 0x6F, 0x6F, 0x0A, 0x7F, 0x7F, 0xF7}}},
        {"a sound command over three datagrams",
         {{segment(0xF0, part(1, 12), 0xF0)}, {segment(0xF7, part(12, 25), 0xF0)},
          {segment(0xF7, part(25, press.size() - 1), 0xF7)}},
         {press}},
        {"a command cancelled in its last segment",
         {{segment(0xF0, {0x00, 0x6F, 0x6F}, 0xF0)}, {segment(0xF7, {0x01, 0x01}, 0xF4)}},
         {}},
        {"two notes with delta times and running status",
         {{{0x00, 0x90, 0x3C, 0x64, 0x0A, 0x3E, 0x50}, 0x20}},
         {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x50}}},
        {"a list longer than 15 bytes (long length)",
         {{{0x90, 0x30, 0x64, 0x00, 0x31, 0x64, 0x00, 0x32, 0x64, 0x00, 0x33, 0x64, 0x00, 0x34, 0x64, 0x00, 0x35, 0x64}}},
         {{0x90, 0x30, 0x64}, {0x90, 0x31, 0x64}, {0x90, 0x32, 0x64}, {0x90, 0x33, 0x64}, {0x90, 0x34, 0x64},
          {0x90, 0x35, 0x64}}},
        {"the status of the datagram before (phantom status)",
         {{{0xB0, 0x07, 0x40}, 0x10}, {{0x07, 0x7F}}},
         {{0xB0, 0x07, 0x40}, {0xB0, 0x07, 0x7F}}},
        {"a journal stepped over",
         {{{0x80, 0x3C, 0x00}, 0x40, {0x00, 0x00, 0x05, 0x80, 0x3C, 0x00, 0x90, 0x3C}}},
         {{0x80, 0x3C, 0x00}}},
    };
    std::vector<QString> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Bytes& packet : c.heard)
            expected.push_back(RecordingListener::describe(packet));
        for (const Datagram& datagram : c.datagrams)
            joined.peer.send(RTPMIDITestPeer::Data, joined.peer.midi(datagram.list, datagram.flags, datagram.journal));
        ASSERT_TRUE(waitUntil([&] { return joined.listener->count() >= expected.size(); }));
    }
    // A last note shows that nothing more came out of any case.
    joined.peer.send(RTPMIDITestPeer::Data, joined.peer.midi({0x91, 0x01, 0x01}));
    expected.push_back(RecordingListener::describe(Bytes{0x91, 0x01, 0x01}));
    ASSERT_TRUE(waitUntil([&] { return joined.listener->count() >= expected.size(); }));
    EXPECT_EQ(joined.listener->heard(), expected);
    EXPECT_TRUE(waitUntil([&] { return stops.count() == 1; })) << "the stop-all command acts";
    joined.client->removeListener(stopListener);
}

TEST_F(SessionTest, HostilePeersCannotCrowdTheSessionNorFloodItsMemory)
{
    JoinedSession joined(*this);
    ASSERT_TRUE(joined.joined);
    const RTPMIDIResponder* responder = driver.responderFor(joined.session.entity());

    // 100 invitations under 100 SSRCs: 15 more join, the rest are refused.
    RTPMIDITestPeer crowd(0x77000000);
    crowd.setSessionPort(joined.port);
    int accepted = 0, refused = 0;
    for (uint32_t i = 0; i < 100; ++i) {
        crowd.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(i, 0x77000000 + i, "Crowd"));
        const auto answer = crowd.receive(RTPMIDITestPeer::Control);
        ASSERT_TRUE(answer);
        (RTPMIDITestPeer::field(*answer, 2, 2) == 0x4F4B ? accepted : refused) += 1;
    }
    EXPECT_EQ(accepted, 15);
    EXPECT_EQ(refused, 85);
    EXPECT_EQ(responder->participants().size(), RTPMIDIResponder::kMaxParticipants);

    // A system-exclusive message of 1 MiB, in segments of 4000 bytes (paced so that no
    // datagram is lost on the way), then the stop-all command: only the command is heard.
    const size_t total = 1 << 20;
    size_t left = total - 2;
    uint64_t sent = responder->datagramsDecoded();
    for (bool first = true; left > 0; first = false) {
        const size_t chunk = std::min<size_t>(left, 4000);
        Bytes list{uint8_t(first ? 0xF0 : 0xF7)};
        list.insert(list.end(), chunk, 0x11);
        left -= chunk;
        list.push_back(left ? 0xF0 : 0xF7);
        joined.peer.send(RTPMIDITestPeer::Data, joined.peer.midi(list));
        if (++sent % 16 == 0) {
            ASSERT_TRUE(waitUntil([&] { return responder->datagramsDecoded() >= sent; }));
        }
    }
    joined.peer.send(RTPMIDITestPeer::Data, joined.peer.midi(kStopAll));
    ASSERT_TRUE(waitUntil([&] { return joined.listener->count() >= 1; }));
    EXPECT_EQ(responder->datagramsRefused(), 0u);
    EXPECT_EQ(joined.listener->heard(), std::vector<QString>{RecordingListener::describe(kStopAll)});
}

TEST_F(SessionTest, MIDIReachesTheClientWhileTheMainThreadIsBlocked)
{
    JoinedSession joined(*this);
    ASSERT_TRUE(joined.joined);
    using Clock = RecordingListener::Clock;
    constexpr int kCommands = 5;
    std::vector<Clock::time_point> sentAt;
    // The main thread is held for 2 s without running its loop; a peer on another thread
    // sends the stop-all command five times meanwhile, each once the one before has been heard.
    const auto blockedUntil = Clock::now() + std::chrono::seconds(2);
    std::thread sender([&] {
        for (int i = 0; i < kCommands; ++i) {
            sentAt.push_back(Clock::now());
            joined.peer.send(RTPMIDITestPeer::Data, joined.peer.midi(kStopAll));
            while (joined.listener->count() < size_t(i + 1) && Clock::now() < blockedUntil)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_until(blockedUntil);
    const size_t heardWhileBlocked = joined.listener->count();
    sender.join();

    // Every command was heard while the main thread was held; how fast is the benchmark's
    // to measure (bench/remote/NetworkMIDIBench.cpp), not a test's on a loaded machine.
    EXPECT_EQ(heardWhileBlocked, size_t(kCommands));
    const auto heardAt = joined.listener->times();
    ASSERT_EQ(heardAt.size(), size_t(kCommands));
    for (int i = 0; i < kCommands; ++i)
        EXPECT_GE(heardAt[i], sentAt[i]) << "command " << i;
}
