// The server controller with remotes of the tests' own on loopback: pairing, the mirror kept
// by commits and checksums, votes, time-outs, hostile peers beside paired remotes, and the
// service's publication (the fixture: ServerControllerFixture.h).
#include "DocumentedStateWriter.h"
#include "ErrorCountingHost.h"
#include "ServerControllerFixture.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKPlaybackController.h"
#include "platform/PropertyList.h"
#include "platform/netmidi/MIDINetworkDriver.h"
#include "platform/netmidi/RTPMIDIResponder.h"
#include "remote/CKClosingSockets.h"
#include "remote/CKCompleteState.h"
#include "support/RTPMIDITestPeer.h"
#include "support/SettleEventLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace remotetest;

namespace {

// Pairing -----------------------------------------------------------------------------------

TEST_F(ServerControllerTest, pairsByPasscodeThenByTheWhitelistAndHoldsAtMostThree)
{
    switchOn();
    auto tablet = connect("127.0.0.2");
    tablet->send(RemoteTestClient::connectRequest("id-tablet", "Tablet"));
    ASSERT_TRUE(tablet->waitFor([&] { return tablet->count(P::ConnectChallenge) == 1; }));

    const int before = statusChanges;
    tablet->send(RemoteTestClient::connectVerify("id-tablet", "Tablet", 123));
    ASSERT_TRUE(waitUntil([&] { return controller.listOfPendingClientNames() == QStringList{"Tablet"}; }));
    EXPECT_GT(statusChanges, before);
    EXPECT_FALSE(controller.clientName("Tablet", 124));
    EXPECT_FALSE(controller.clientName("Nobody", 123));
    EXPECT_EQ(controller.listOfPendingClientNames(), QStringList{"Tablet"});

    EXPECT_TRUE(controller.clientName("Tablet", 123));
    ASSERT_TRUE(tablet->waitFor([&] { return tablet->count(P::ConnectAccept) == 1; }));
    EXPECT_EQ(tablet->mirror, controller.completeState());
    EXPECT_EQ(tablet->mirror.value("ClipdeckArray").toList().size(), 2);
    EXPECT_EQ(tablet->selectedClipdeck, 1);
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Tablet"});
    EXPECT_TRUE(controller.listOfPendingClientNames().isEmpty());
    EXPECT_TRUE(controller.isActive());
    EXPECT_EQ(preferences.arrayForKey("WhitelistedRemotes"), QVariantList{"id-tablet"});

    // Back again: no challenge, no second session, whitelisted once.
    tablet->send(RemoteTestClient::connectRequest("id-tablet", "Tablet"));
    ASSERT_TRUE(tablet->waitFor([&] { return tablet->count(P::ConnectAccept) == 2; }));
    EXPECT_EQ(tablet->count(P::ConnectChallenge), 1);
    EXPECT_EQ(preferences.arrayForKey("WhitelistedRemotes"), QVariantList{"id-tablet"});

    // A verify alone asks to pair by passcode, also from an identifier on the list: it waits.
    auto verifying = connect("127.0.0.2");
    verifying->send(RemoteTestClient::connectVerify("id-tablet", "Tablet again", 7));
    ASSERT_TRUE(waitUntil([&] { return controller.listOfPendingClientNames() == QStringList{"Tablet again"}; }));
    clipdeck::test::settleEventLoop();
    verifying->poll();
    EXPECT_EQ(verifying->count(P::ConnectAccept), 0);
    controller.disconnectClients({connectionOf(*verifying)}, std::nullopt);

    // Two more fill the room; a fourth, whitelisted, is not accepted.
    auto second = pair("127.0.0.3", "Second");
    auto third = pair("127.0.0.4", "Third");
    boards.selected.reset();
    auto fourth = connect("127.0.0.5");
    preferences.setObject(preferences.arrayForKey("WhitelistedRemotes") << "id-fourth", "WhitelistedRemotes");
    fourth->send(RemoteTestClient::connectRequest("id-fourth", "Fourth"));
    clipdeck::test::settleEventLoop();
    fourth->poll();
    EXPECT_EQ(fourth->count(P::ConnectAccept), 0);
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"Tablet", "Second", "Third"}));

    // A board no longer shown gives remotes the not-found position.
    controller.disconnectClients({connectionOf(*third)}, std::nullopt);
    fourth->send(RemoteTestClient::connectRequest("id-fourth", "Fourth"));
    ASSERT_TRUE(fourth->waitFor([&] { return fourth->count(P::ConnectAccept) == 1; }));
    EXPECT_EQ(fourth->selectedClipdeck, P::SelectedCKNotFound);
}

TEST_F(ServerControllerTest, closesRemotesOfAnotherProtocolVersionWithTheIncompatibilityText)
{
    switchOn();
    const struct {
        const char* source;
        std::optional<QString> version;
    } cases[] = {{"127.0.0.2", QStringLiteral("2")}, {"127.0.0.3", std::nullopt}};
    for (const auto& row : cases) {
        auto remote = connect(row.source);
        remote->send(RemoteTestClient::connectRequest("id", "Old", row.version));
        ASSERT_TRUE(remote->waitForClose()) << row.source;
        EXPECT_EQ(remote->closeReason, controller.reasons().kCKReasonIncompatible);
        EXPECT_TRUE(remote->closeReason.contains("lastest"));
        EXPECT_TRUE(remote->closeReasonBeforeEnd);
    }
}

TEST_F(ServerControllerTest, aFourthWaitingRemoteTakesThePlaceOfTheOldest)
{
    switchOn();
    std::vector<std::unique_ptr<RemoteTestClient>> waiting;
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(connect(sources[i]));
        waiting.back()->send(RemoteTestClient::connectVerify("id", QStringLiteral("R%1").arg(i), 100 + i));
        ASSERT_TRUE(waitUntil([&] { return controller.pendingClient(sources[i]); }));
    }
    EXPECT_EQ(controller.listOfPendingClientNames(), (QStringList{"R1", "R2", "R3"}));
    EXPECT_FALSE(controller.clientName("R0", 100));

    // One that hangs up can never be paired: it leaves the list.
    waiting[2]->peer().close();
    ASSERT_TRUE(waitUntil([&] { return controller.listOfPendingClientNames() == QStringList({"R1", "R3"}); }));
}

// One remote per connection -----------------------------------------------------------------

// Two remotes behind one address: each is challenged, accepted, answered and closed on its own
// connection, and both vote and keep their mirrors side by side.
TEST_F(ServerControllerTest, twoRemotesBehindOneAddressPairAndVoteIndependently)
{
    switchOn();
    auto first = connect("127.0.0.2");
    auto second = connect("127.0.0.2");
    const CKConnectionID one = connectionOf(*first), two = connectionOf(*second);
    first->send(RemoteTestClient::connectVerify("id-first", "First", 11));
    second->send(RemoteTestClient::connectRequest("id-second", "Second"));
    ASSERT_TRUE(second->waitFor([&] { return second->count(P::ConnectChallenge) == 1; }));
    second->send(RemoteTestClient::connectVerify("id-second", "Second", 22));
    ASSERT_TRUE(waitUntil([&] { return controller.pendingClient(one) && controller.pendingClient(two); }));
    EXPECT_TRUE(controller.clientName("First", 11));
    ASSERT_TRUE(first->waitFor([&] { return first->count(P::ConnectAccept) == 1; }));
    EXPECT_TRUE(controller.clientName("Second", 22));
    ASSERT_TRUE(second->waitFor([&] { return second->count(P::ConnectAccept) == 1; }));
    first->poll();
    EXPECT_EQ(first->count(P::ConnectChallenge), 0) << "the other's challenge is not its own";
    EXPECT_EQ(first->count(P::ConnectAccept), 1);
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"First", "Second"}));
    EXPECT_EQ(controller.activeClient(one)->address(), controller.activeClient(two)->address());

    // Each votes; a refusal goes to its voter alone, commits to both.
    first->send(RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.25));
    second->send(RemoteTestClient::modifyVote(P::SoundChange, "liftBehavior", 7, "DRUM-0"));
    ASSERT_TRUE(second->waitFor([&] { return second->voteFailures == 1; }));
    second->send(RemoteTestClient::modifyVote(P::SoundChange, "loops", true, "DRUM-0"));
    ASSERT_TRUE(waitUntil([&] { return boards.boards[0]->soundAtIndex(3)->loops(); }));
    const auto inStep = [&](const RemoteTestClient& remote) { return remote.mirror == controller.completeState(); };
    tick({first.get(), second.get()}, [&] { return inStep(*first) && inStep(*second); });
    EXPECT_EQ(first->voteFailures, 0);
    EXPECT_FLOAT_EQ(master.masterVolume(), 0.25f);
    controller.sendChecksumToClients();
    tick({first.get(), second.get()}, [&] { return first->checksumsMatched == 1 && second->checksumsMatched == 1; });

    // One hangs up: the other stays paired and in step.
    first->send(RemoteTestClient::ofType(P::CloseConnection));
    ASSERT_TRUE(first->waitForClose());
    ASSERT_TRUE(waitUntil([&] { return controller.listOfActiveClientNames() == QStringList{"Second"}; }));
    master.setDucked(true);
    tick({second.get()}, [&] { return inStep(*second); });
    EXPECT_FALSE(second->closed);
}

// Anything else on a paired remote's address is a stranger: its votes, checksum answers and
// close are its own, and touch the paired remote in nothing.
TEST_F(ServerControllerTest, aStrangerOnAPairedRemotesAddressCanNeitherVoteNorCloseIt)
{
    switchOn();
    auto paired = pair("127.0.0.2", "Paired");
    paired->answerChecksums = false;
    auto stranger = connect("127.0.0.2");
    stranger->send(RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.0));
    stranger->send(RemoteTestClient::ofType(P::ChecksumFailed));
    stranger->send(RemoteTestClient::ofType(P::CloseConnection));
    ASSERT_TRUE(stranger->waitForClose()) << "its close closes itself";
    clipdeck::test::settleEventLoop();
    paired->poll();
    EXPECT_FLOAT_EQ(master.masterVolume(), 1.0f);
    EXPECT_EQ(paired->count(P::CompleteUpdate), 0);
    EXPECT_EQ(paired->voteFailures + stranger->voteFailures, 0);
    EXPECT_FALSE(paired->closed);
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Paired"});
    EXPECT_TRUE(controller.activeClient(connectionOf(*paired))->checksumFailureDates().empty());

    // Its silence is not renewed by the stranger either.
    auto another = connect("127.0.0.2");
    for (int s = 0; s < 16; ++s) {
        clock.advance(1.0);
        another->send(RemoteTestClient::ofType(P::ChecksumPassed));
        clipdeck::test::settleEventLoop(1);
    }
    ASSERT_TRUE(paired->waitForClose());
    EXPECT_EQ(paired->closeReason, controller.reasons().kCKReasonServerTimeout);
}

// Mirror ------------------------------------------------------------------------------------

TEST_F(ServerControllerTest, commitsKeepTheMirrorInStepAndItsChecksumMatches)
{
    switchOn();
    auto tablet = pair("127.0.0.2", "Tablet");
    const auto drum = boards.boards[0]->soundAtIndex(3);

    drum->setPlaybackVolume(0.25f);
    drum->setPlaybackVolume(0.5f);
    drum->setName("kick");
    drum->setName("snare");
    // (Only playing sounds have progress; none plays here.)
    controller.sendProgressUpdateWithSources({});
    controller.sendProgressUpdateWithSources({});
    tick({tablet.get()}, [&] { return tablet->commitsApplied == 3 && tablet->count(P::ProgressUpdate) == 1; });

    QStringList commits;
    for (const QVariantMap& m : tablet->handled)
        if (P::messageType(m) == P::CommitIncChange)
            commits << m.value(P::IncChangeModifyKeyKey).toString() + "=" + m.value(m.value(P::IncChangeModifyKeyKey).toString()).toString();
    // The second volume replaced the first; every name change stays.
    EXPECT_EQ(commits, (QStringList{"playbackVolume=0.5", "name=kick", "name=snare"}));
    EXPECT_EQ(tablet->count(P::ProgressUpdate), 1);
    EXPECT_TRUE(tablet->progress.isEmpty());
    EXPECT_EQ(tablet->commitsNotApplied, 0);
    EXPECT_EQ(tablet->mirror, controller.completeState());

    clock.advance(CKServerController::kChecksumInterval + 2 * CKSyncController::kPostingInterval);
    ASSERT_TRUE(tablet->waitFor([&] { return tablet->checksumsMatched == 1; }));
    EXPECT_EQ(tablet->checksumsMismatched, 0);
}

TEST_F(ServerControllerTest, threeChecksumFailuresWithinAMinuteClose)
{
    switchOn();
    const struct {
        const char* source;
        std::vector<double> failures;
        bool closes;
    } cases[] = {
        {"127.0.0.2", {0, 30, 59}, true},
        {"127.0.0.3", {0, 30, 61}, false},
        {"127.0.0.4", {0, 30, 61, 80}, true},
    };
    for (const auto& row : cases) {
        auto remote = pair(row.source, row.source);
        const CKConnectionID connection = connectionOf(*remote);
        remote->answerChecksums = false;
        double at = 0;
        for (double failure : row.failures) {
            // Stays in touch meanwhile so that silence does not close it first.
            for (; at + 10 < failure; at += 10) {
                clock.advance(10);
                remote->send(RemoteTestClient::ofType(P::ChecksumPassed));
                remote->poll();
                clipdeck::test::settleEventLoop();
            }
            clock.advance(failure - at);
            at = failure;
            remote->send(RemoteTestClient::ofType(P::ChecksumFailed));
            clipdeck::test::settleEventLoop();
        }
        if (row.closes) {
            ASSERT_TRUE(remote->waitForClose()) << row.source;
            EXPECT_EQ(remote->closeReason, controller.reasons().kCKReasonNetworkFail);
            EXPECT_EQ(remote->count(P::CompleteUpdate), int(row.failures.size()) - 1);
        } else {
            ASSERT_TRUE(remote->waitFor([&] { return remote->count(P::CompleteUpdate) == 3; })) << row.source;
            EXPECT_FALSE(remote->closed);
        }
        controller.disconnectClients({connection}, std::nullopt);
    }
}

// Votes -------------------------------------------------------------------------------------

TEST_F(ServerControllerTest, votesChangeTheModelAndReachEveryPairedRemoteOrAreRefusedAtTheVoterOnly)
{
    switchOn();
    auto voter = pair("127.0.0.2", "Voter");
    auto other = pair("127.0.0.3", "Other");

    voter->send(RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.25));
    ASSERT_TRUE(waitUntil([&] { return master.masterVolume() == 0.25f; }));
    tick({voter.get(), other.get()}, [&] { return voter->commitsApplied == 1 && other->commitsApplied == 1; });
    EXPECT_FLOAT_EQ(master.masterVolume(), 0.25f);
    const QVariantMap echo = other->handled.last();
    EXPECT_EQ(echo.value(P::ExternalHostKey), "127.0.0.2");
    EXPECT_EQ(echo.value(P::ReceivedDateKey).typeId(), QMetaType::QDateTime);
    EXPECT_FALSE(controller.isHandlingAnExternalChange());

    QVariantMap noValue = RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.5);
    noValue.remove("masterVolume");
    QVariantMap add = RemoteTestClient::ofType(P::VoteIncChange);
    add.insert(P::ChangeTargetKey, P::ClipdeckChange);
    add.insert(P::ChangeTypeKey, P::IncChangeAdd);
    add.insert(P::IncChangeIndexKey, 0);
    add.insert(P::IncChangeAddDictionaryKey, QVariantMap{{"name", "x"}});
    QVariantMap rearrange = add;
    rearrange.insert(P::ChangeTypeKey, P::IncChangeRearrange);
    rearrange.insert(P::IncChangeIndexOtherKey, 1);
    QVariantMap remove = add;
    remove.insert(P::ChangeTypeKey, P::IncChangeDelete);
    const QList<QVariantMap> refused{
        add, rearrange, remove, noValue,
        RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", "loud"),
        RemoteTestClient::modifyVote(P::PreferencesChange, "loggingPath", "/tmp"),
        RemoteTestClient::modifyVote(P::ClipdeckChange, "sounds", QVariantList{}, "BOARD-0"),
        RemoteTestClient::modifyVote(P::SoundChange, "index", 5, "DRUM-0"),
        // Uuids of nothing, or of the other kind.
        RemoteTestClient::modifyVote(P::SoundChange, "loops", true, "NO-SUCH-SOUND"),
        RemoteTestClient::modifyVote(P::SoundChange, "name", "ghost", "BOARD-0"),
        RemoteTestClient::modifyVote(P::ClipdeckChange, "name", "ghost", "DRUM-0"),
        RemoteTestClient::modifyVote(P::ClipdeckChange, "name", "ghost"),
    };
    const QVariantMap stateBefore = controller.completeState();
    for (const QVariantMap& vote : refused)
        voter->send(vote);
    ASSERT_TRUE(voter->waitFor([&] { return voter->voteFailures == refused.size(); }));
    clock.advance(CKSyncController::kPostingInterval);
    clipdeck::test::settleEventLoop();
    other->poll();
    EXPECT_EQ(other->voteFailures, 0);
    EXPECT_EQ(other->commitsApplied, 1);
    EXPECT_EQ(controller.completeState(), stateBefore);
    EXPECT_FALSE(controller.isHandlingAnExternalChange());

    // A sound's volume by vote, then announcements flow as before.
    voter->send(RemoteTestClient::modifyVote(P::SoundChange, "playbackVolume", 0.5, "BELL-1"));
    ASSERT_TRUE(waitUntil([&] { return boards.boards[1]->soundAtIndex(9)->playbackVolume() == 0.5f; }));
    tick({voter.get(), other.get()}, [&] { return other->commitsApplied == 2; });
    master.setDucked(true);
    tick({voter.get(), other.get()}, [&] { return voter->commitsApplied == 3 && other->commitsApplied == 3; });
    EXPECT_EQ(other->mirror, controller.completeState());
}

// The values remotes vote for, on the real master side: the model takes each through its
// setter, which holds it to its range, and every commit carries what the model then holds.
class ServerControllerOnTheRealMasterTest : public ServerControllerTest {
protected:
    ServerControllerOnTheRealMasterTest()
    {
        playback = CKPlaybackController::sharedPlaybackController();
        controller.setMasterControls(playback);
    }
    CKPlaybackController* playback = nullptr;
};

// Two paired remotes, one voting out of range (and NaN, and a real that single precision
// rounds): after each vote both mirrors equal the model's state and both pass the checksum
// that follows, round after round, so neither is ever closed for failed checksums.
TEST_F(ServerControllerOnTheRealMasterTest, outOfRangeVotesAreHeldInRangeAndEveryMirrorKeepsPassingItsChecksum)
{
    switchOn();
    auto voter = pair("127.0.0.2", "Voter");
    auto other = pair("127.0.0.3", "Other");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto drum = boards.boards[0]->soundAtIndex(3);
    const struct {
        QString target, key, uuid;
        QVariant voted;
        double held; // from 0.5
        std::function<QVariant()> model;
    } cases[] = {
        {P::ControllerChange, "masterVolume", {}, 1e9, 1.0, [&] { return QVariant(playback->masterVolume()); }},
        {P::ControllerChange, "masterVolume", {}, -3, 0.0, [&] { return QVariant(playback->masterVolume()); }},
        {P::ControllerChange, "masterVolume", {}, nan, 0.5, [&] { return QVariant(playback->masterVolume()); }},
        {P::ControllerChange, "masterVolume", {}, -inf, 0.5, [&] { return QVariant(playback->masterVolume()); }},
        {P::ControllerChange, "masterVolume", {}, 0.3, double(0.3f), [&] { return QVariant(playback->masterVolume()); }},
        {P::PreferencesChange, "duckingVolume", {}, 1e9, 1.0, [&] { return preferences.objectForKey("duckingVolume"); }},
        {P::PreferencesChange, "duckingVolume", {}, nan, 0.5, [&] { return preferences.objectForKey("duckingVolume"); }},
        {P::PreferencesChange, "duckingDuration", {}, -3, 0.0, [&] { return preferences.objectForKey("duckingDuration"); }},
        {P::PreferencesChange, "duckingDuration", {}, 1e9, 10.0, [&] { return preferences.objectForKey("duckingDuration"); }},
        {P::SoundChange, "playbackVolume", "DRUM-0", 1e9, 1.0, [&] { return QVariant(drum->playbackVolume()); }},
        {P::SoundChange, "playbackVolume", "DRUM-0", -3, 0.0, [&] { return QVariant(drum->playbackVolume()); }},
        {P::SoundChange, "playbackVolume", "DRUM-0", inf, 0.5, [&] { return QVariant(drum->playbackVolume()); }},
        {P::SoundChange, "playbackVolume", "DRUM-0", 0.3, double(0.3f), [&] { return QVariant(drum->playbackVolume()); }},
    };
    const auto inStep = [&] {
        const QByteArray state = controller.performChecksumOfState();
        return voter->mirrorChecksum() == state && other->mirrorChecksum() == state;
    };
    int round = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << qPrintable(row.key) << " voted " << qPrintable(row.voted.toString()));
        // From 0.5, set here and committed to both.
        playback->setMasterVolume(0.5f);
        preferences.setDouble(0.5, row.key == "duckingDuration" ? "duckingDuration" : "duckingVolume");
        drum->setPlaybackVolume(0.5f);
        tick({voter.get(), other.get()}, [&] { return controller.postQueue().isEmpty() && inStep(); });

        // The commit of this vote: the first one for its key after what each remote had.
        const qsizetype voterBefore = voter->handled.size(), otherBefore = other->handled.size();
        const auto commitFor = [&](const RemoteTestClient& remote, qsizetype from) -> std::optional<QVariantMap> {
            for (qsizetype i = from; i < remote.handled.size(); ++i) {
                const QVariantMap& m = remote.handled[i];
                if (P::messageType(m) == P::CommitIncChange && m.value(P::IncChangeModifyKeyKey) == row.key)
                    return m;
            }
            return std::nullopt;
        };
        voter->send(RemoteTestClient::modifyVote(row.target, row.key, row.voted, row.uuid));
        ASSERT_TRUE(waitUntil([&] { return !controller.postQueue().isEmpty(); })) << "the commit is queued";
        tick({voter.get(), other.get()}, [&] { return commitFor(*voter, voterBefore) && commitFor(*other, otherBefore); });
        EXPECT_DOUBLE_EQ(row.model().toDouble(), row.held) << "the model holds a value in range";
        const std::optional<QVariantMap> commit = commitFor(*other, otherBefore);
        ASSERT_TRUE(commit);
        EXPECT_DOUBLE_EQ(commit->value(row.key).toDouble(), row.held) << "the commit carries it";
        EXPECT_TRUE(inStep());

        controller.sendChecksumToClients();
        ++round;
        tick({voter.get(), other.get()}, [&] { return voter->checksumsMatched == round && other->checksumsMatched == round; });
        EXPECT_EQ(voter->checksumsMismatched + other->checksumsMismatched, 0);
    }
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"Voter", "Other"}));
    EXPECT_EQ(voter->voteFailures, 0);
}

// Values whose written form would hold the message separator, by vote or set in the model:
// each is refused (a failed vote to its voter), the model keeps what it had, and both remotes
// pass every checksum for half a minute.
TEST_F(ServerControllerOnTheRealMasterTest, valuesThatWouldCutAMessageAreRefusedAndEveryMirrorKeepsPassing)
{
    switchOn();
    auto voter = pair("127.0.0.2", "Voter");
    auto other = pair("127.0.0.3", "Other");
    const auto drum = boards.boards[0]->soundAtIndex(3);
    const QString cutting = QStringLiteral("Go \U0010EADE\uAD00"); // written DB FA DE DE AD 00
    const double cuttingTime = 2.1224954029603396;              // written 40 00 FA DE DE AD 00 00
    const QVariantMap stateBefore = controller.completeState();
    const QList<QVariantMap> votes{
        RemoteTestClient::modifyVote(P::SoundChange, "liftBehavior", qulonglong(0xFADEDEAD), "DRUM-0"),
        RemoteTestClient::modifyVote(P::PreferencesChange, "duckingDuration", cuttingTime),
        RemoteTestClient::modifyVote(P::SoundChange, "name", cutting, "DRUM-0"),
        RemoteTestClient::modifyVote(P::ClipdeckChange, "name", cutting, "BOARD-0"),
        RemoteTestClient::modifyVote(P::SoundChange, "backgroundColor", cutting, "DRUM-0"),
        RemoteTestClient::modifyVote(P::SoundChange, "loops", true, cutting),
    };
    // In binary form such a vote is cut by its own separator; in XML form it arrives whole.
    for (const QVariantMap& vote : votes)
        voter->sendXML(vote);
    ASSERT_TRUE(voter->waitFor([&] { return voter->voteFailures == votes.size(); }));

    // The same values set in the model, as a document or the interface would.
    drum->setLiftBehavior(0xFADEDEAD);
    drum->setName(cutting);
    drum->setUuid(cutting);
    drum->setBackgroundColor(cutting);
    boards.boards[0]->setName(cutting);
    preferences.setDouble(cuttingTime, "duckingDuration");
    EXPECT_EQ(controller.completeState(), stateBefore);

    // Four checksum rounds, the remotes answering each (and so staying in touch).
    for (int round = 1; round <= 4; ++round) {
        for (int s = 0; s < int(CKServerController::kChecksumInterval); ++s) {
            clock.advance(1.0);
            clipdeck::test::settleEventLoop(1);
        }
        tick({voter.get(), other.get()}, [&] { return voter->checksumsMatched == round && other->checksumsMatched == round; });
    }
    EXPECT_EQ(voter->checksumsMismatched + other->checksumsMismatched, 0);
    EXPECT_EQ(voter->unreadable + other->unreadable, 0);
    EXPECT_EQ(other->voteFailures, 0);
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"Voter", "Other"}));
}

// Names as the reader takes them: a lone surrogate in a UTF-16 string is dropped and the
// rest taken, an ASCII string ends at its first zero byte; the vote is taken with what is
// left, and its commit says which. In XML form a lone surrogate cannot be written as text,
// and one written as a character reference is taken as replacement characters (U+FFFD).
TEST_F(ServerControllerTest, aVotedNameIsTakenAsTheReaderLeavesItAndItsCommitSaysWhich)
{
    switchOn();
    auto voter = pair("127.0.0.2", "Voter");
    const auto binary = [](const QString& name) {
        return remotetest::DocumentedStateWriter().write(RemoteTestClient::modifyVote(P::ClipdeckChange, "name", name,
                                                                                       "BOARD-0")) +
               QByteArray("\xFA\xDE\xDE\xAD", 4);
    };
    const auto xml = [](const QString& nameText) {
        QByteArray written = *PropertyList::serialize(RemoteTestClient::modifyVote(P::ClipdeckChange, "name",
                                                                                   QStringLiteral("@NAME@"), "BOARD-0"),
                                                      PropertyList::Format::XML);
        return written.replace("@NAME@", nameText.toUtf8()) + QByteArray("\xFA\xDE\xDE\xAD", 4);
    };
    const struct {
        const char* what;
        QByteArray message;
        QString taken;
    } cases[] = {
        {"a lone high surrogate (6n)", binary(QStringLiteral("Go ") + QChar(0xD800) + QStringLiteral("on \u00e9")),
         QStringLiteral("Go on \u00e9")},
        {"a lone low surrogate at the end (6n)", binary(QStringLiteral("Fin \u00e9") + QChar(0xDC00)),
         QStringLiteral("Fin \u00e9")},
        {"a zero byte (5n)", binary(QStringLiteral("Snare") + QChar(0) + QStringLiteral("Drum")), QStringLiteral("Snare")},
        {"a lone surrogate as an XML character reference", xml(QStringLiteral("Go &#xD800;on")),
         QStringLiteral("Go \uFFFD\uFFFD\uFFFDon")}, // one for each byte of its UTF-8-like form
    };
    int commits = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        voter->sendRaw(each.message);
        ASSERT_TRUE(waitUntil([&] { return boards.boards[0]->name() == each.taken; })) << boards.boards[0]->name().toStdString();
        tick({voter.get()}, [&] { return voter->commitsApplied > commits; });
        commits = voter->commitsApplied;
        EXPECT_EQ(voter->handled.last().value("name"), each.taken) << "the commit carries the name taken";
    }
    EXPECT_EQ(voter->voteFailures, 0);
    EXPECT_EQ(voter->mirror, controller.completeState());
}

// -0 voted for every real a remote may set, beside a 0 the state holds already: the model
// holds 0, the commits carry 0, and a remote that writes equal reals as one object, as the
// document says (-0 and 0 are the same number), keeps passing every checksum.
TEST_F(ServerControllerOnTheRealMasterTest, minusZeroIsTakenAsZeroAndARemoteThatMergesEqualRealsKeepsPassing)
{
    switchOn();
    auto voter = pair("127.0.0.2", "Voter");
    auto other = pair("127.0.0.3", "Other");
    const auto drum = boards.boards[0]->soundAtIndex(3);
    const auto bell = boards.boards[0]->soundAtIndex(9);
    playback->setMasterVolume(0.5f);
    preferences.setDouble(0.5, "duckingVolume");
    preferences.setDouble(0.5, "duckingDuration");
    drum->setPlaybackVolume(0.0f);
    bell->setPlaybackVolume(0.5f);
    const auto inStep = [&] { return voter->mirror == controller.completeState() && other->mirror == voter->mirror; };
    tick({voter.get(), other.get()}, [&] { return controller.postQueue().isEmpty() && inStep(); });

    const struct {
        QString target, key, uuid;
        std::function<double()> held;
    } cases[] = {
        {P::ControllerChange, "masterVolume", {}, [&] { return double(playback->masterVolume()); }},
        {P::PreferencesChange, "duckingVolume", {}, [&] { return preferences.doubleForKey("duckingVolume"); }},
        {P::PreferencesChange, "duckingDuration", {}, [&] { return preferences.doubleForKey("duckingDuration"); }},
        {P::SoundChange, "playbackVolume", "BELL-0", [&] { return double(bell->playbackVolume()); }},
    };
    int round = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(qPrintable(row.key));
        const int commitsBefore = other->commitsApplied;
        voter->send(RemoteTestClient::modifyVote(row.target, row.key, -0.0, row.uuid));
        ASSERT_TRUE(waitUntil([&] { return row.held() == 0.0; }));
        tick({voter.get(), other.get()}, [&] { return other->commitsApplied > commitsBefore && inStep(); });
        EXPECT_FALSE(std::signbit(row.held())) << "the model holds 0";
        const QVariantMap& commit = other->handled.last();
        ASSERT_EQ(commit.value(P::IncChangeModifyKeyKey), row.key);
        EXPECT_FALSE(std::signbit(commit.value(row.key).toDouble())) << "the commit carries 0";

        controller.sendChecksumToClients();
        ++round;
        tick({voter.get(), other.get()}, [&] { return voter->checksumsMatched == round && other->checksumsMatched == round; });
        EXPECT_EQ(voter->checksumsMismatched + other->checksumsMismatched, 0);
    }
    EXPECT_EQ(voter->voteFailures, 0);
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"Voter", "Other"}));
}

// A board made, named and filled before it is added, and a sound named before it is put in a
// cell: the remotes hear the add first, with the uuid, and nothing of either before it.
TEST_F(ServerControllerTest, changesOfANewBoardOrSoundComeAfterItsAddAndNameTheirUuid)
{
    switchOn();
    auto tablet = pair("127.0.0.2", "Tablet");
    const qsizetype before = tablet->handled.size();

    auto board = std::make_shared<CKClipdeck>();
    board->setName("New board");
    auto sound = std::make_shared<CKSoundSource>();
    sound->setName("fresh");
    sound->setPlaybackVolume(0.5f);
    board->addSound(sound, 5, false);
    boards.boards << board;
    controller.addClipdeck(board, 2);
    board->setName("Renamed");
    auto late = std::make_shared<CKSoundSource>();
    late->setName("late");
    boards.boards[0]->addSound(late, 7, false);
    late->setName("later");
    tick({tablet.get()}, [&] { return tablet->commitsApplied == 4; });

    QStringList order;
    for (qsizetype i = before; i < tablet->handled.size(); ++i) {
        const QVariantMap& m = tablet->handled[i];
        if (P::messageType(m) != P::CommitIncChange)
            continue;
        const QString key = m.value(P::IncChangeModifyKeyKey).toString();
        order << m.value(P::ChangeTypeKey).toString() + " " + m.value(P::ChangeTargetKey).toString() + " "
                + (key.isEmpty() ? QString() : key + "=" + m.value(key).toString());
        if (m.value(P::ChangeTypeKey) == P::IncChangeModify)
            EXPECT_FALSE(m.value(P::IncChangeUUIDKey).toString().isEmpty()) << qPrintable(order.last());
    }
    EXPECT_EQ(order, (QStringList{"IncChangeAdd ClipdeckChange ", "IncChangeModify ClipdeckChange name=Renamed",
                                  "IncChangeAdd SoundChange ", "IncChangeModify SoundChange name=later"}));
    EXPECT_EQ(tablet->commitsNotApplied, 0);
    EXPECT_EQ(tablet->mirrorChecksum(), controller.performChecksumOfState());
}

// A sound dragged to an empty cell, then swapped with another, on the board: every remote
// hears each move as the document's example says (the swap of the two places, then the new
// index of each sound that moved), applies it as the document says, and passes the checksum.
TEST_F(ServerControllerTest, aLocalDragAndSwapKeepEveryMirrorInStepInTheDocumentedOrder)
{
    switchOn();
    auto tablet = pair("127.0.0.2", "Tablet");
    const auto board = boards.boards[0];
    const qsizetype before = tablet->handled.size();
    board->swapCellAtIndex(3, 5); // the drum, dragged from cell 3 to the empty cell 5
    board->swapCellAtIndex(5, 9); // the drum and the bell swapped
    ASSERT_EQ(board->soundAtIndex(5)->uuid(), "BELL-0");
    ASSERT_EQ(board->soundAtIndex(9)->uuid(), "DRUM-0");
    tick({tablet.get()}, [&] { return tablet->commitsApplied == 5; });

    QStringList heard;
    for (qsizetype i = before; i < tablet->handled.size(); ++i) {
        const QVariantMap& m = tablet->handled[i];
        if (P::messageType(m) != P::CommitIncChange)
            continue;
        if (m.value(P::ChangeTypeKey) == P::IncChangeRearrange)
            heard << QStringLiteral("swap %1 %2").arg(m.value(P::IncChangeIndexKey).toInt()).arg(m.value(P::IncChangeIndexOtherKey).toInt());
        else
            heard << m.value(P::IncChangeUUIDKey).toString() + " index " + m.value("index").toString();
    }
    EXPECT_EQ(heard, (QStringList{"swap 3 5", "DRUM-0 index 5", "swap 5 9", "BELL-0 index 5", "DRUM-0 index 9"}));
    EXPECT_EQ(tablet->commitsNotApplied, 0);
    EXPECT_EQ(tablet->mirror, controller.completeState());
    controller.sendChecksumToClients();
    tick({tablet.get()}, [&] { return tablet->checksumsMatched == 1; });
    EXPECT_EQ(tablet->checksumsMismatched, 0);
}

// Time-outs and the end of a session --------------------------------------------------------

TEST_F(ServerControllerTest, silentRemotesAreClosedAndTheLastOneEndsTheSession)
{
    switchOn();
    auto remote = pair("127.0.0.2", "Quiet");
    remote->answerChecksums = false;
    EXPECT_TRUE(controller.keepAliveTimer().isActive());
    EXPECT_TRUE(controller.checksumTimer().isActive());

    clock.advance(CKServerController::kSilenceLimit);
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Quiet"});
    clock.advance(1.0);
    ASSERT_TRUE(remote->waitForClose());
    EXPECT_EQ(remote->closeReason, "Clipdeck for Mac has lost connection to Remote.");

    EXPECT_FALSE(controller.isActive());
    EXPECT_FALSE(controller.keepAliveTimer().isActive());
    EXPECT_FALSE(controller.checksumTimer().isActive());
    EXPECT_FALSE(controller.postingTimer().isActive());
    EXPECT_EQ(controller.midiSession(), nullptr);
    master.setMasterVolume(0.1f);
    boards.boards[0]->setName("unheard");
    EXPECT_TRUE(controller.postQueue().isEmpty());
}

// A paired remote that stops reading (but still answers, so its silence never closes it) is
// closed once its unsent data has not moved for 15 s, and its socket and buffers go; the
// remote beside it, reading, stays.
TEST_F(ServerControllerTest, aRemoteThatStopsReadingIsClosedWithinTwentySecondsAndItsSocketFreed)
{
    switchOn();
    auto stalled = pair("127.0.0.2", "Stalled");
    auto reading = pair("127.0.0.3", "Reading");
    const CKConnectionID connection = connectionOf(*stalled);
    std::shared_ptr<AsyncSocket> strong = serverSocketOf(*controller.server(), *stalled);
    ASSERT_TRUE(strong);
    const std::weak_ptr<AsyncSocket> socket = strong;
    shrinkBuffers(*stalled, *strong);
    QVariantMap chunk = RemoteTestClient::ofType(P::ProgressUpdate);
    chunk.insert("Data", QByteArray(1024 * 1024, 'p'));
    ASSERT_TRUE(controller.server()->sendDictionary(chunk, connection));
    ASSERT_TRUE(settleWrites(*strong));
    strong.reset();

    int closedAfter = 0;
    for (int s = 1; s <= 20 && !closedAfter; ++s) {
        clock.advance(1.0);
        stalled->send(RemoteTestClient::ofType(P::ChecksumPassed));
        reading->send(RemoteTestClient::ofType(P::ChecksumPassed));
        reading->poll();
        clipdeck::test::settleEventLoop(2);
        if (!controller.activeClient(connection))
            closedAfter = s;
    }
    EXPECT_GT(closedAfter, 15);
    EXPECT_LE(closedAfter, 17);
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Reading"});
    // The close's own wait for its reason to go runs out, and the socket goes.
    clock.advance(CKClosingSockets::kWriteLimit);
    EXPECT_TRUE(waitUntil([&] { return socket.expired(); }));
    EXPECT_FALSE(reading->poll());
}

// A paired remote that never reads but keeps sending, whose backlog is small enough to sit in
// the kernel's buffers (its window closed, nothing waits in the program): closed within 20 s
// of its window filling; the remote beside it, reading, stays.
TEST_F(ServerControllerTest, aRemoteThatNeverReadsButKeepsSendingIsClosedWithinTwentySeconds)
{
    switchOn();
    preferences.setObject(QVariantList{"id-deaf"}, "WhitelistedRemotes");
    auto deaf = std::make_unique<RemoteTestClient>("127.0.0.1", controller.server()->port(), "127.0.0.2", 4096);
    deaf->send(RemoteTestClient::connectRequest("id-deaf", "Deaf"));
    ASSERT_TRUE(deaf->waitFor([&] { return deaf->count(P::ConnectAccept) == 1; }));
    const CKConnectionID connection = connectionOf(*deaf);
    auto reading = pair("127.0.0.3", "Reading");

    // A few kilobytes of commits fill its window at once; later ones come a few a second.
    const auto rename = [&](int times) {
        for (int i = 0; i < times; ++i)
            boards.boards[0]->setName(QStringLiteral("Board %1 ").arg(i) + QString(100, QChar('x')));
    };
    rename(40);
    int closedAfter = 0;
    for (int s = 1; s <= 25 && !closedAfter; ++s) {
        rename(2);
        clock.advance(1.0);
        deaf->send(RemoteTestClient::ofType(P::ChecksumPassed));
        deaf->send(RemoteTestClient::modifyVote(P::ControllerChange, "paused", s % 2 == 0));
        reading->send(RemoteTestClient::ofType(P::ChecksumPassed));
        reading->poll();
        clipdeck::test::settleEventLoop(2);
        if (!controller.activeClient(connection))
            closedAfter = s;
    }
    EXPECT_GT(closedAfter, 15) << (closedAfter ? "closed before its data waited 15 s" : "never closed");
    EXPECT_LE(closedAfter, 20);
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Reading"});
    EXPECT_FALSE(reading->poll());
}

TEST_F(ServerControllerTest, aMessageFromARemoteClosedBeforeItIsHandledIsDropped)
{
    switchOn();
    auto remote = pair("127.0.0.2", "Gone");
    const CKConnectionID connection = connectionOf(*remote);
    controller.dictionaryReceived(RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.3), "127.0.0.2",
                                  connection);
    controller.disconnectClients({connection}, std::nullopt);
    clipdeck::test::settleEventLoop();
    EXPECT_FLOAT_EQ(master.masterVolume(), 1.0f);
}

// Hostile peers -----------------------------------------------------------------------------

TEST_F(ServerControllerTest, hostilePeersBesideThreePairedRemotesAreClosedOrIgnored)
{
    switchOn();
    std::vector<std::unique_ptr<RemoteTestClient>> paired;
    paired.push_back(pair("127.0.0.2", "A"));
    paired.push_back(pair("127.0.0.3", "B"));
    paired.push_back(pair("127.0.0.4", "C"));

    auto oversized = connect("127.0.0.10");
    auto garbage = connect("127.0.0.11");
    auto silent = connect("127.0.0.12");
    oversized->sendRaw(QByteArray(CKRemoteTerminal::kMaximumMessageLength + 16, 'x'));
    garbage->sendRaw(QByteArray("\x00\x01 bplist00 \xFA\xDE\xDE\xAD", 16));
    garbage->send(RemoteTestClient::modifyVote(P::ControllerChange, "masterVolume", 0.0));
    ASSERT_TRUE(oversized->waitForClose());
    std::vector<std::unique_ptr<RemoteTestClient>> crowd;
    for (int i = 0; i < 20; ++i)
        crowd.push_back(std::make_unique<RemoteTestClient>("127.0.0.1", controller.server()->port(), "127.0.0.20"));

    // At most eight strangers stay (garbage, silent and six of the crowd); the rest of the
    // crowd is closed at once.
    ASSERT_TRUE(waitUntil([&] {
        int open = 0;
        for (const auto& client : crowd)
            open += client->poll() ? 0 : 1;
        return open == 6;
    }));

    for (int i = 0; i < 3; ++i) {
        master.setMasterVolume(0.1f * float(i + 1));
        std::vector<RemoteTestClient*> all;
        for (const auto& client : paired)
            all.push_back(client.get());
        tick(all, [&] {
            return std::all_of(paired.begin(), paired.end(), [&](const auto& c) { return c->commitsApplied == i + 1; });
        });
    }
    EXPECT_FLOAT_EQ(master.masterVolume(), 0.3f);
    EXPECT_FALSE(garbage->closed);

    // Thirty seconds without a connect message close a stranger; paired remotes stay.
    for (int s = 0; s < 30; ++s) {
        clock.advance(1.0);
        for (const auto& client : paired) {
            client->send(RemoteTestClient::ofType(P::ChecksumPassed));
            client->poll();
        }
        clipdeck::test::settleEventLoop(1);
    }
    ASSERT_TRUE(silent->waitForClose());
    EXPECT_TRUE(silent->closeReason.isNull());
    for (const auto& client : paired)
        EXPECT_FALSE(client->closed);
    EXPECT_EQ(controller.listOfActiveClientNames(), (QStringList{"A", "B", "C"}));
}

// Connections that are not paired are closed 30 s after they opened, whatever they send:
// eight of them, filling the room for strangers, keep a whitelisted remote out no longer.
TEST_F(ServerControllerTest, eightUnpairedConnectionsCannotKeepAWhitelistedRemoteOutForMoreThanThirtySeconds)
{
    switchOn();
    preferences.setObject(QVariantList{"id-booth"}, "WhitelistedRemotes");
    std::vector<std::unique_ptr<RemoteTestClient>> crowd;
    for (int i = 0; i < 8; ++i)
        crowd.push_back(connect("127.0.0.9"));
    // Half of them keep talking: asking to pair and never pairing, or sending nonsense.
    const auto chatter = [&](int i) {
        return i % 2 ? RemoteTestClient::connectRequest("id-nobody", "Nobody") : RemoteTestClient::ofType(P::ChecksumPassed);
    };
    ASSERT_TRUE(waitUntil([&] { return controller.unpairedConnections().strangers() == 8; }));

    auto early = std::make_unique<RemoteTestClient>("127.0.0.1", controller.server()->port(), "127.0.0.2");
    EXPECT_TRUE(early->waitForClose()) << "no room for a ninth";
    for (int s = 1; s < 30; ++s) {
        clock.advance(1.0);
        for (int i = 0; i < 4; ++i)
            crowd[std::size_t(i)]->send(chatter(i));
        clipdeck::test::settleEventLoop(1);
    }
    for (const auto& client : crowd)
        EXPECT_FALSE(client->poll());
    clock.advance(1.0);
    for (const auto& client : crowd)
        EXPECT_TRUE(client->waitForClose());
    EXPECT_EQ(controller.unpairedConnections().count(), 0u);

    auto booth = connect("127.0.0.2");
    booth->send(RemoteTestClient::connectRequest("id-booth", "Booth"));
    ASSERT_TRUE(booth->waitFor([&] { return booth->count(P::ConnectAccept) == 1; }));
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Booth"});
}

// A remote set up by address finds the service at the same port after a restart; only a port
// another program holds by then gives a new one, which is said and kept.
TEST_F(ServerControllerTest, theServiceListensOnTheSamePortAfterARestartUnlessItIsTaken)
{
    switchOn();
    const uint16_t first = controller.port();
    ASSERT_NE(first, 0);
    EXPECT_EQ(preferences.integerForKey(CKServerController::RemotePortKey), first);
    auto paired = pair("127.0.0.2", "Booth");
    controller.setRemoteEnabled(false);
    ASSERT_TRUE(paired->waitForClose());

    switchOn();
    EXPECT_EQ(controller.port(), first);
    EXPECT_TRUE(controller.portNotice().isEmpty());
    auto again = connect("127.0.0.2");
    again->send(RemoteTestClient::connectRequest("id-Booth", "Booth"));
    ASSERT_TRUE(again->waitFor([&] { return again->count(P::ConnectAccept) == 1; })) << "whitelisted, at the same port";
    controller.setRemoteEnabled(false);

    // Another program takes the port meanwhile.
    const auto squatter = AsyncSocket::create(&squatterDelegate);
    ASSERT_TRUE(squatter->acceptOnInterface("localhost", first));
    switchOn();
    const uint16_t second = controller.port();
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0);
    EXPECT_EQ(preferences.integerForKey(CKServerController::RemotePortKey), second);
    EXPECT_TRUE(controller.portNotice().contains(QString::number(first)));
    EXPECT_TRUE(controller.portNotice().contains(QString::number(second)));
    squatter->disconnect();
}

// The network MIDI session --------------------------------------------------------------------

// Only peers on the addresses of paired remotes join the session: a stranger's invitation is
// refused, a paired remote's accepted, and a remote that leaves takes its peer with it. The
// session asks for the port kept at the first switching on, session after session and start
// after start; one another program took is given up, kept anew and told.
TEST_F(ServerControllerTest, theMIDISessionLetsInPairedRemotesOnlyAndKeepsItsPort)
{
    using clipdeck::test::RTPMIDITestPeer;
    preferences.removeObjectForKey(CKServerController::RemoteMIDIPortKey);
    switchOn();
    const uint16_t kept = controller.keptMIDIPort();
    ASSERT_NE(kept, 0) << "chosen when the service is switched on";
    EXPECT_EQ(controller.midiPortNotice(),
              QStringLiteral("Paired remotes fire sounds through the network MIDI session on port %1.").arg(kept));
    // The port of the running session, once it lets in the hosts of the paired remotes.
    const auto sessionPort = [&]() -> uint16_t {
        const RTPMIDIResponder* responder = nullptr;
        waitUntil([&] {
            responder = controller.midiSession() ? MIDINetworkDriver::shared().responderFor(controller.midiSession()->entity())
                                                 : nullptr;
            QStringList hosts;
            for (const CKClientEntry& client : controller.activeClients())
                hosts << client.address();
            hosts.removeDuplicates();
            return responder && responder->allowedHosts() == hosts;
        });
        return responder ? responder->port() : 0;
    };
    const auto answer = [&](RTPMIDITestPeer& peer, uint16_t port) {
        peer.setSessionPort(port);
        peer.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(7, peer.ssrc(), "Peer"));
        // The answer, past a goodbye from a session that ended before.
        for (;;) {
            const auto reply = peer.receive(RTPMIDITestPeer::Control);
            const std::string command = reply ? std::string{char((*reply)[2]), char((*reply)[3])} : "nothing";
            if (command != "BY")
                return command;
        }
    };

    auto stage = pair("127.0.0.2", "Stage");
    auto booth = pair("127.0.0.4", "Booth");
    ASSERT_EQ(sessionPort(), kept);
    RTPMIDITestPeer stranger(0x51000001, AF_INET, "127.0.0.3");
    RTPMIDITestPeer stagePeer(0x51000002, AF_INET, "127.0.0.2");
    RTPMIDITestPeer boothPeer(0x51000003, AF_INET, "127.0.0.4");
    EXPECT_EQ(answer(stranger, kept), "NO");
    EXPECT_EQ(answer(stagePeer, kept), "OK");
    boothPeer.setSessionPort(kept);
    ASSERT_TRUE(boothPeer.join());

    // The booth leaves: its peer hears goodbye; the stage's stays.
    booth->send(RemoteTestClient::ofType(P::CloseConnection));
    ASSERT_TRUE(booth->waitForClose());
    const RTPMIDIResponder* responder = MIDINetworkDriver::shared().responderFor(controller.midiSession()->entity());
    ASSERT_TRUE(waitUntil([&] { return responder->allowedHosts() == QStringList{"127.0.0.2"}; }));
    EXPECT_TRUE(boothPeer.receiveCommand(RTPMIDITestPeer::Control, "BY"));
    EXPECT_TRUE(waitUntil([&] { return responder->participants().size() == 1; }));

    // The last one leaves, and one pairs again; then the program starts again.
    controller.disconnectClients({connectionOf(*stage)}, std::nullopt);
    EXPECT_EQ(controller.midiSession(), nullptr);
    auto again = pair("127.0.0.2", "Again");
    EXPECT_EQ(sessionPort(), kept);
    controller.setRemoteEnabled(false);
    switchOn();
    auto restarted = pair("127.0.0.2", "Restarted");
    EXPECT_EQ(sessionPort(), kept);
    EXPECT_EQ(answer(stagePeer, kept), "OK");
    controller.setRemoteEnabled(false);

    // Another program takes the port meanwhile: the session gets another, which is kept and told.
    const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kept);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    switchOn();
    auto moved = pair("127.0.0.2", "Moved");
    const uint16_t now = sessionPort();
    EXPECT_NE(now, kept);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        return controller.keptMIDIPort() == now;
    }));
    EXPECT_TRUE(controller.midiPortNotice().contains(QString::number(kept)));
    EXPECT_TRUE(controller.midiPortNotice().contains(QString::number(now)));
    ::close(taken);
}

// A remote may invite itself into the session the moment it hears that it is paired: the
// session lets its address in before the pairing's answer is written, also the session that the
// first remote's pairing starts. The remote here is a thread that sends its invitation as soon
// as the answer can be read, while the main loop runs on.
TEST_F(ServerControllerTest, theMIDISessionAcceptsAnInvitationSentTheMomentThePairingIsHeard)
{
    using clipdeck::test::RTPMIDITestPeer;
    switchOn();
    const uint16_t port = controller.keptMIDIPort();
    ASSERT_NE(port, 0);
    uint32_t ssrc = 0x52000000;
    std::vector<std::unique_ptr<RemoteTestClient>> paired;
    // The first starts the session; the second joins the running one.
    for (const char* address : {"127.0.0.2", "127.0.0.4"}) {
        SCOPED_TRACE(address);
        const QString name = QStringLiteral("Remote %1").arg(address);
        auto& remote = paired.emplace_back(connect(address));
        const CKConnectionID connection = connectionOf(*remote);
        remote->send(RemoteTestClient::connectVerify("id-" + name, name, 123));
        ASSERT_TRUE(waitUntil([&] { return controller.pendingClient(connection) != nullptr; }));

        RTPMIDITestPeer peer(++ssrc, AF_INET, address);
        peer.setSessionPort(port);
        std::atomic<bool> done{false};
        std::string answer = "nothing";
        std::thread inviter([&] {
            pollfd readable{remote->peer().descriptor(), POLLIN, 0};
            if (::poll(&readable, 1, 20000) == 1) {
                peer.send(RTPMIDITestPeer::Control, RTPMIDITestPeer::invitation(7, peer.ssrc(), "Peer"));
                if (const auto reply = peer.receive(RTPMIDITestPeer::Control); reply && reply->size() >= 4)
                    answer = std::string{char((*reply)[2]), char((*reply)[3])};
            }
            done = true;
        });
        EXPECT_TRUE(controller.clientName(name, 123));
        waitUntil([&] { return done.load(); });
        inviter.join();
        EXPECT_EQ(answer, "OK");
        EXPECT_TRUE(remote->waitFor([&] { return remote->count(P::ConnectAccept) == 1; }));
    }
}

// Publishing and switching off --------------------------------------------------------------

TEST_F(ServerControllerTest, publishesItsPortAndSwitchingOffSendsTheQuitText)
{
    switchOn();
    EXPECT_EQ(dns.standing(), (std::vector<FakeDNSServices::Record>{
                                  {"_zep-clipdeck._tcp", FakeDNSServices::kHostName, controller.server()->port()}}));
    EXPECT_EQ(controller.serviceName(), FakeDNSServices::kHostName);
    auto paired = pair("127.0.0.2", "Paired");
    auto waiting = connect("127.0.0.3");
    waiting->send(RemoteTestClient::connectVerify("id", "Waiting", 5));
    ASSERT_TRUE(waitUntil([&] { return controller.pendingClient("127.0.0.3"); }));

    controller.setRemoteEnabled(false);
    for (RemoteTestClient* remote : {paired.get(), waiting.get()}) {
        ASSERT_TRUE(remote->waitForClose());
        EXPECT_EQ(remote->closeReason, "Clipdeck for Mac has quit.");
    }
    EXPECT_TRUE(dns.standing().empty());
    EXPECT_EQ(controller.server(), nullptr);
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(controller.isActive());
}

TEST_F(ServerControllerTest, aFailedPublicationKeepsTheServiceListeningAndSaysWhereToConnectWithoutAnAlert)
{
    ErrorCountingHost host;
    dns.setFailing(true);
    controller.setRemoteEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !controller.announcementFailure().isEmpty(); }));
    ASSERT_NE(controller.server(), nullptr);
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_TRUE(controller.serviceName().isEmpty());
    EXPECT_EQ(controller.addressNotice(),
              QStringLiteral("Remotes cannot find Clipdeck by name: %1 Connect them by address instead: "
                             "127.0.0.1, port %2.")
                  .arg(controller.announcementFailure())
                  .arg(controller.server()->port()));
    auto remote = pair("127.0.0.2", "Booth");
    EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Booth"});
    EXPECT_TRUE(host.errors.isEmpty());

    // Switched on again with the daemon back: found by name, the notice gone.
    controller.setRemoteEnabled(false);
    dns.setFailing(false);
    switchOn();
    EXPECT_TRUE(controller.announcementFailure().isEmpty());
    EXPECT_TRUE(controller.addressNotice().isEmpty());
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(ServerControllerTest, aServerThatCannotListenReleasesTheServiceAndSaysWhyOnce)
{
    ErrorCountingHost host;
    // TEST-NET-1: an address no interface of a test machine carries.
    controller.setListeningInterface(QStringLiteral("192.0.2.7"));
    controller.setRemoteEnabled(true);
    EXPECT_EQ(controller.server(), nullptr);
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_EQ(dns.publications(), 0);
    ASSERT_EQ(host.errors, QStringList{"Clipdeck Remote"});
    EXPECT_TRUE(host.reasons.first().startsWith("Clipdeck was unable to start the Remote service: it cannot listen"));
    EXPECT_FALSE(host.reasons.first().contains("()")) << host.reasons.first().toStdString();
}

} // namespace

