// The MIDI client's dispatch, event lock and source tracking, fed by virtual sources inside
// the process (no MIDI system needed).
#include "midi/ZEPMIDIClient.h"
#include "midi/ZEPMIDIPacketDecoder.h"
#include "platform/MainThread.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/midi/MIDIVirtualSource.h"

#include "MIDITestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

using namespace clipdeck::test;

namespace {

// Drives the client with raw MIDI packets from in-process sources and checks who hears them, in
// which order and on which thread. Most tests share a fixture whose keyboard source exists before
// the client, so the client is connected to it from the start. A packet goes from send() to the
// client's MIDI thread, where a listener either runs at once or has its call queued for the main
// thread. Callbacks leave their trace in a log, so a test waits for an expected number of entries
// before comparing them. Whether that wait runs the main loop decides if queued calls can arrive
// meanwhile.
std::vector<uint8_t> noteOn(uint8_t note, uint8_t channel = 0) { return {uint8_t(0x90 | channel), note, 100}; }
// The channel is or-ed into the low four bits of the status byte, so it must stay within 0 to 15;
// a larger one would change the message type. noteOff(60) gives 0x80, 60, 0, which the listeners
// log as type 128.
std::vector<uint8_t> noteOff(uint8_t note, uint8_t channel = 0) { return {uint8_t(0x80 | channel), note, 0}; }

// Waits without running the main loop, so calls handed to the main thread stay queued.
bool waitOffTheLoop(const std::function<bool()>& condition)
{
    // Up to 5000 sleeps of at least one millisecond, so a condition that never holds gives up
    // after some five seconds.
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more, so a condition that came true during the last sleep still counts. It
    // therefore has to give the same answer when called twice.
    return condition();
}

// Members are built in the order written and destroyed in reverse. The clock and the keyboard thus
// exist before the client, and the client goes first at the end, while the log and the target that
// its listeners use are still alive.
class MIDIClientTest : public ::testing::Test {
protected:
    ManualTimeSource clock; // the once-a-second source check runs only when the test moves it
    QObject target;
    CallLog log;
    std::unique_ptr<MIDIVirtualSource> keyboard = std::make_unique<MIDIVirtualSource>("Test Keys");
    std::unique_ptr<ZEPMIDIClient> client = std::make_unique<ZEPMIDIClient>("Clipdeck");

    ZEPMIDIClient::Action record(const QString& name)
    {
        // The name is captured by value because the action runs long after the caller's temporary
        // string is gone. A note on for note 60 under "first" is logged as "first 144/60", 144
        // being 0x90.
        return [this, name](const ZEPMIDIAction& event) {
            log.record(QString("%1 %2/%3").arg(name).arg(event.eventType()).arg(event.buttonID()));
        };
    }
};

} // namespace

TEST_F(MIDIClientTest, HandsEveryPacketToTheListenersOnItsMIDIThreadInOrder)
{
    // Without this connection the packets below would reach nobody and the wait would run into its
    // limit.
    ASSERT_EQ(client->destinationConnections(), QStringList{keyboard->uid()});
    client->addListener(&target, record("first"), 0, ZEPMIDIAction::kAllEvents, 60);
    client->addListener(&target, record("second"), 0, ZEPMIDIAction::kAllEvents, 60);
    client->addListener(&target, record("hop"), 0, ZEPMIDIAction::kNoteDownEvent, 60,
                        ZEPMIDIListener::Delivery::MainThread);
    EXPECT_EQ(keyboard->send(noteOn(60)), 1);
    EXPECT_EQ(keyboard->send(noteOff(60)), 1);
    // Two listeners hear both events and "hop" hears the note on alone: 2 * 2 + 1 = 5. This wait
    // has to let the main loop run, or the call of "hop" would never arrive.
    ASSERT_TRUE(waitUntil([&] { return log.count() == 5; }));
    // The main-thread call may land anywhere among the other four, so the order is compared for
    // each thread separately.
    std::vector<QString> onMIDIThread, onMainThread;
    for (size_t i = 0; i < 5; ++i)
        (log.onMainThread()[i] ? onMainThread : onMIDIThread).push_back(log.calls()[i]);
    EXPECT_EQ(onMIDIThread, (std::vector<QString>{"first 144/60", "second 144/60", "first 128/60", "second 128/60"}));
    EXPECT_EQ(onMainThread, std::vector<QString>{"hop 144/60"});
}

TEST_F(MIDIClientTest, AListenerAddedDuringADispatchHearsOnlyTheNextEvent)
{
    std::atomic<bool> added{false};
    client->addListener(&target,
                        [&](const ZEPMIDIAction&) {
                            // exchange() returns the old value, so the listener is added on the
                            // first event and not again on the second. The call comes from inside
                            // a dispatch, so addListener() must not wait for that dispatch to end.
                            if (!added.exchange(true))
                                client->addListener(&target, record("late"), 0);
                        },
                        0);
    keyboard->send(noteOn(1));
    keyboard->send(noteOn(2));
    ASSERT_TRUE(waitUntil([&] { return log.count() == 1; }));
    // Had the new listener heard the event that added it, the first entry would be "late 144/1".
    EXPECT_EQ(log.calls(), std::vector<QString>{"late 144/2"});
}

TEST_F(MIDIClientTest, AListenerRemovedNeverFiresAgainNotEvenForTheEventBeingDispatched)
{
    // The first listener captures victim by reference before it is assigned. That works because no
    // packet is sent until both handles are filled in.
    ZEPMIDIClient::ListenerPtr victim, queued;
    // The first listener removes the second, which comes later in the list, during the dispatch.
    client->addListener(&target, [&](const ZEPMIDIAction&) { client->removeListener(victim); }, 0,
                        ZEPMIDIAction::kAllEvents, 1);
    victim = client->addListener(&target, record("victim"), 0);
    // A call already handed to the main thread is dropped when its listener goes first.
    queued = client->addListener(&target, record("queued"), 0, ZEPMIDIAction::kAllEvents, 2,
                                 ZEPMIDIListener::Delivery::MainThread);
    // Added after "queued", so once it logs note 2 the call for "queued" has already been handed
    // to the main thread.
    client->addListener(&target, record("witness"), 0, ZEPMIDIAction::kAllEvents, 2);
    keyboard->send(noteOn(1));
    keyboard->send(noteOn(2));
    ASSERT_TRUE(waitOffTheLoop([&] { return log.count() == 1; })); // the witness: the call of "queued" waits
    client->removeListener(queued);
    // Gives the dropped call its chance to run; without this the log would look right even if the
    // call were still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(log.calls(), std::vector<QString>{"witness 144/2"});
    EXPECT_FALSE(victim->isRegistered());
    EXPECT_FALSE(client->listenerForChannel(0, ZEPMIDIAction::kAnyButton));
}

TEST_F(MIDIClientTest, TheEventLockSendsEventsToLearningListenersOnly)
{
    // One listener takes note on and the other note off, so a press leaves at most one entry, and
    // its name tells which group was served.
    client->addListener(&target, record("sound"), 0, ZEPMIDIAction::kNoteDownEvent);
    // 255 is no MIDI channel, yet this listener hears the presses on channel 0 below: here it
    // stands for any channel.
    client->addLearningListener(&target, record("learn"), 255, ZEPMIDIAction::kNoteUpEvent);
    // Dispatched here, one after the other, so each state change falls between two presses.
    const auto press = [&](uint8_t note) {
        for (const auto& packet : {noteOn(note), noteOff(note)}) {
            // Called directly rather than through the keyboard, so the log is complete when
            // press() returns and no waiting is needed.
            client->MIDIActionReceived(ZEPMIDIActionFromPacket(packet.data(), packet.size(), client.get()));
        }
    };
    press(1);
    ASSERT_TRUE(client->lockEvents());
    ZEPMIDIClient other("Other");
    EXPECT_FALSE(other.lockEvents()); // one owner in the process
    // A client that does not own the lock cannot release it; press(2) below still bypasses
    // "sound".
    EXPECT_FALSE(other.unlockEvents());
    client->setLearning(true);
    press(2);
    client->setLearning(false); // locked, not learning: nobody hears
    press(3);
    client->setLearning(true);
    press(4);
    EXPECT_TRUE(client->unlockEvents());
    // Learning is still switched on here, but without the lock the event goes to the ordinary
    // listeners again.
    press(5);
    EXPECT_EQ(log.calls(), (std::vector<QString>{"sound 144/1", "learn 128/2", "learn 128/4", "sound 144/5"}));
}

TEST_F(MIDIClientTest, CommandsGoToTheMainThreadInOrderWithoutHoldingUpTheMIDIThread)
{
    const auto pausedOrResumed = [&](const CKSysExAction& command) {
        log.record(command.toggleValue() ? "pause" : "resume");
    };
    // One command type covers both directions: the payload 0x01, 0x01 logs "pause" and 0x01, 0x00
    // logs "resume".
    client->addListenerForTargetType(&target, pausedOrResumed, CKSysExAction::kPauseCommand);
    client->addListenerForTargetType(&target, [&](const CKSysExAction&) { log.record("stop"); },
                                     CKSysExAction::kStopAllCommand);
    client->addListener(&target, record("note"), 0);
    keyboard->send(sysEx({0x01, 0x01}));
    keyboard->send(sysEx({0x03}));
    keyboard->send(sysEx({0x01, 0x00}));
    keyboard->send(noteOn(9));
    // The note is handled on the MIDI thread while the commands wait for the main loop.
    ASSERT_TRUE(waitOffTheLoop([&] { return log.count() == 1; }));
    EXPECT_EQ(log.calls(), std::vector<QString>{"note 144/9"});
    // From here the main loop runs, and the three commands arrive in the order they were sent,
    // behind the note that was sent last.
    ASSERT_TRUE(waitUntil([&] { return log.count() == 4; }));
    EXPECT_EQ(log.calls(), (std::vector<QString>{"note 144/9", "pause", "stop", "resume"}));
    EXPECT_EQ(log.onMainThread(), (std::vector<bool>{false, true, true, true}));
}

// If the MIDI thread blocked until the main thread had run the command, reset() would wait for the
// MIDI thread and neither could go on.
TEST_F(MIDIClientTest, ClosingTheClientWhileCommandsWaitForTheMainThreadDoesNotDeadlock)
{
    client->addListenerForTargetType(&target, [&](const CKSysExAction&) { log.record("stop"); },
                                     CKSysExAction::kStopAllCommand);
    client->addListener(&target, record("note"), 0);
    keyboard->send(sysEx({0x03}));
    keyboard->send(noteOn(1));
    ASSERT_TRUE(waitOffTheLoop([&] { return log.count() == 1; })); // the command was dispatched before the note
    client.reset(); // joins the MIDI thread while the command waits for this thread
    // The command already handed over still runs after its client is gone.
    ASSERT_TRUE(waitUntil([&] { return log.count() == 2; }));
    EXPECT_EQ(log.calls().back(), "stop");
}

TEST_F(MIDIClientTest, ConnectsSourcesThatAppearAndDropsThoseThatVanish)
{
    std::vector<QVariant> counts;
    // The key observer and the signal report changes, not the starting value, so the first count
    // of 1 appears in neither list.
    client->observeKey("numberOfDevices", &target, [&](const QVariant&, const QVariant& now) { counts.push_back(now); });
    std::vector<unsigned> told;
    QObject::connect(client.get(), &ZEPMIDIClient::numberOfDevicesChanged, &target,
                     [&](unsigned count) { told.push_back(count); });
    client->addListener(&target, record("note"), 0);
    EXPECT_EQ(client->numberOfDevices(), 1u);
    EXPECT_EQ(client->connectionsMade(), 1);

    auto pads = std::make_unique<MIDIVirtualSource>("Test Pads");
    // The return value is the number of connections reached. This note is lost rather than kept
    // for later, so it is missing from the log at the end.
    EXPECT_EQ(pads->send(noteOn(1)), 0); // not connected before the check
    clock.advance(1.0);
    EXPECT_EQ(client->destinationConnections(), (QStringList{keyboard->uid(), pads->uid()}));
    EXPECT_EQ(client->connectionsMade(), 2); // the keyboard's connection stayed as it was
    EXPECT_EQ(client->numberOfDevices(), 2u);
    clock.advance(1.0); // nothing changed: nothing happens
    EXPECT_EQ(client->connectionsMade(), 2);

    // Destroying the source makes it vanish, but the client notices at its next check, when the
    // clock moves.
    keyboard.reset();
    clock.advance(1.0);
    EXPECT_EQ(client->destinationConnections(), QStringList{pads->uid()});
    EXPECT_EQ(client->numberOfDevices(), 1u);
    EXPECT_EQ(counts, (std::vector<QVariant>{2u, 1u}));
    EXPECT_EQ(told, (std::vector<unsigned>{2u, 1u}));
    EXPECT_EQ(pads->send(noteOn(2)), 1);
    ASSERT_TRUE(waitUntil([&] { return log.count() == 1; }));
    EXPECT_EQ(log.calls(), std::vector<QString>{"note 144/2"});
}

TEST_F(MIDIClientTest, ListenersComeAndGoWhileEventsPourInWithoutFiringAfterTheirRemoval)
{
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread sender([&] {
        // The mask wraps 127 to 0, which keeps the note a valid data byte below 0x80.
        for (uint8_t n = 0; !stop.load(); n = uint8_t((n + 1) & 0x7F)) {
            keyboard->send(noteOn(n));
            ++sent;
            if (sent % 64 == 0)
                std::this_thread::yield();
        }
    });
    std::atomic<int> lateCalls{0}, calls{0};
    for (int round = 0; round < 300; ++round) {
        // Shared with the callback by value, so a call that came after the round had ended would
        // still find the flag alive.
        auto removed = std::make_shared<std::atomic<bool>>(false);
        auto listener = client->addListener(&target,
                                            [removed, &lateCalls, &calls](const ZEPMIDIAction&) {
                                                ++calls;
                                                if (removed->load())
                                                    ++lateCalls;
                                            },
                                            0);
        const int before = calls.load();
        // Waits for a call after the listener was added, so the removal falls in the midst of
        // running events.
        waitOffTheLoop([&] { return calls.load() > before; });
        client->removeListener(listener);
        // Set once removeListener() has returned. For the count of late calls to stay at zero, the
        // removal must also wait for a call that is already running, not just prevent new ones.
        removed->store(true);
    }
    stop = true;
    // The thread uses the keyboard and the local counters by reference, so it must end before they
    // are read for good and destroyed.
    sender.join();
    // Without any calls, the check for late ones would pass without proving anything.
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(MIDIClientShared, IsNotMadeWhileMIDIIsDisabledAndStaysOnceMade)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(false, "MIDIEnabled");
    EXPECT_EQ(ZEPMIDIClient::sharedMIDIClient(), nullptr);
    EXPECT_EQ(ZEPMIDIClient::sharedMIDIClient(), nullptr);
    defaults.setBool(true, "MIDIEnabled");
    ZEPMIDIClient* shared = ZEPMIDIClient::sharedMIDIClient();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->clientName(), "Clipdeck");
    // The setting is consulted when the client is made; switching it off later does not take away
    // the existing one.
    defaults.setBool(false, "MIDIEnabled");
    EXPECT_EQ(ZEPMIDIClient::sharedMIDIClient(), shared);
    // The next request has to make a new client, which is what puts the missing key to the test.
    ZEPMIDIClient::disposeSharedMIDIClient();
    defaults.removeObjectForKey("MIDIEnabled"); // absent: enabled
    EXPECT_NE(ZEPMIDIClient::sharedMIDIClient(), nullptr);
    // The shared client outlives a test unless disposed of, and would otherwise be met by the
    // tests that follow.
    ZEPMIDIClient::disposeSharedMIDIClient();
}
