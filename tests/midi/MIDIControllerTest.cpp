// MIDI learn, fed by a virtual source through the shared MIDI client.
#include "midi/CKMIDIController.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/midi/MIDIVirtualSource.h"

#include "MIDITestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace clipdeck::test;

namespace {

// Plays buttons on a virtual device and checks what a controller learns, shows, signals and
// stores. Packets pass through the shared client: during a learn they go to its learning
// listeners, otherwise to the ordinary ones. press() and release() just send, so a test calls
// settle() before it looks at the controller; that sends a marker note, waits until it is heard
// and then runs the main loop. The controller is destroyed before the shared client is disposed
// of, and each test begins with a new pair.
class MIDILearn : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device member already exists at this point, so the client finds it as soon as it is
        // made, with no need to move the clock.
        client = ZEPMIDIClient::sharedMIDIClient();
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->destinationConnections().contains(device.uid()));
        const auto mark = [this](const ZEPMIDIAction&) { ++settled; };
        // The same marker is added to both groups, because a learn in progress cuts off the
        // ordinary listeners. One of the two hears the note in either state, so settle() works
        // during a learn and outside it.
        client->addListener(&target, mark, 15, ZEPMIDIAction::kNoteDownEvent);
        client->addLearningListener(&target, mark, 15, ZEPMIDIAction::kNoteDownEvent);
    }
    void TearDown() override
    {
        controller.reset();
        ZEPMIDIClient::disposeSharedMIDIClient();
    }

    // The channel fills the low four bits of the status: press(2, 61) sends 0x92, 61, 100.
    void press(uint8_t channel, uint8_t button) { device.send({uint8_t(0x90 | channel), button, 100}); }
    void release(uint8_t channel, uint8_t button) { device.send({uint8_t(0x80 | channel), button, 0}); }
    // Lets the MIDI thread and the main loop hand everything sent so far to the controller:
    // a note on (which learns nothing) on channel 15, heard by listeners of the test, marks
    // the end.
    void settle()
    {
        // Read before sending, so a marker from an earlier call cannot end this wait.
        const int before = settled.load();
        // 0x9F is a note on for channel 15. The velocity is 1 because MIDI treats a note on with
        // velocity 0 as a note off, which the marker listeners do not take.
        device.send({0x9F, 0, 1});
        ASSERT_TRUE(waitUntil([&] { return settled.load() > before; }));
        // The marker can be heard before the main loop has run the calls queued by earlier
        // packets; this runs them.
        QCoreApplication::processEvents();
    }
    QVariant stored(const QString& key) { return UserDefaults::standardUserDefaults().objectForKey(key); }

    ManualTimeSource clock;
    MIDIVirtualSource device{"Test Keys"};
    ZEPMIDIClient* client = nullptr;
    std::unique_ptr<CKMIDIController> controller = std::make_unique<CKMIDIController>();
    // Counted up on the MIDI thread and read by the test's thread, hence atomic.
    std::atomic<int> settled{0};
    QObject target;
};

} // namespace

TEST_F(MIDILearn, ATakenButtonIsRefusedForTwoSecondsWhileLearningGoesOnAndAFreeOneIsTakenOnRelease)
{
    controller->setNeedsExclusive(true);
    controller->setDefaultsKey("MIDILooping");
    std::atomic<int> soundHeard{0};
    // This listener is what makes button 60 on channel 0 taken, and it also shows whether the
    // event lock keeps sounds quiet.
    client->addListener(&target, [&](const ZEPMIDIAction&) { ++soundHeard; }, 0, ZEPMIDIAction::kNoteDownEvent, 60);
    QStringList descriptions;
    controller->observeKey("MIDIDescription", &target,
                           [&](const QVariant&, const QVariant& now) { descriptions << now.toString(); });
    // What a view sees each time it is told to show the controller again, and what else it hears.
    QStringList shown;
    // The text is put together while the signal is being handled, so it shows the state a view
    // would find at that moment, not the final one.
    QObject::connect(controller.get(), &CKMIDIController::learnStateChanged, &target, [&] {
        shown << controller->MIDIDescription() + (controller->clearButtonHidden() ? " | no clear" : " | clear");
    });
    std::vector<bool> learningTold;
    QObject::connect(controller.get(), &CKMIDIController::learningChanged, &target,
                     [&](bool learning) { learningTold.push_back(learning); });
    int refusals = 0;
    QObject::connect(controller.get(), &CKMIDIController::learnRefused, &target, [&] { ++refusals; });

    controller->learnButtonPressed();
    EXPECT_TRUE(controller->learning());
    EXPECT_EQ(controller->learnButtonTitle(), "Cancel");
    EXPECT_EQ(controller->MIDIDescription(), "Press a MIDI button.");

    press(0, 60);
    // The refusal comes with the release; the note on before it learns nothing but would reach the
    // sound if the lock were not held.
    release(0, 60);
    settle();
    EXPECT_EQ(soundHeard.load(), 0); // the learn holds the event lock
    EXPECT_TRUE(controller->learningTriedToUseTakenButton());
    EXPECT_TRUE(controller->learning());
    EXPECT_EQ(controller->MIDIDescription(), "MIDI button already in use.");
    EXPECT_EQ(controller->MIDIStatusColor(), QColor(Qt::red));
    EXPECT_EQ(refusals, 1);
    // The refusal must still stand after 1.9 seconds and be gone at 1.9 + 0.1 = 2.0.
    clock.advance(1.9);
    EXPECT_TRUE(controller->learningTriedToUseTakenButton());
    clock.advance(0.1);
    EXPECT_FALSE(controller->learningTriedToUseTakenButton());
    EXPECT_EQ(controller->MIDIStatusColor(), QColor(Qt::black));

    press(2, 61); // held: nothing is learned until it is released
    settle();
    EXPECT_TRUE(controller->learning());
    release(2, 61);
    settle();
    EXPECT_FALSE(controller->learning());
    EXPECT_EQ(controller->channel(), 2);
    EXPECT_EQ(controller->buttonID(), 61);
    EXPECT_EQ(controller->MIDIDescription(), "Channel 2, button #61");
    EXPECT_EQ(controller->learnButtonTitle(), "Learn MIDI");
    EXPECT_EQ(stored("MIDILooping").toMap(), (QVariantMap{{"ZEPMIDIChannel", 2}, {"ZEPMIDIButtonID", 61}}));
    // Four changes: the learn starts, the button is refused, the two seconds run out, and the free
    // button is taken.
    EXPECT_EQ(descriptions, (QStringList{"Press a MIDI button.",
                                         "MIDI button already in use.", "Press a MIDI button.",
                                         "Channel 2, button #61"}));
    // One entry more than the descriptions. The fourth is told when the new binding is in place
    // but the learn has not ended: the clear button already shows while the text is still the
    // prompt. Changing the order of those two steps would change this list.
    EXPECT_EQ(shown, (QStringList{"Press a MIDI button. | no clear", "MIDI button already in use. | no clear",
                                  "Press a MIDI button. | no clear", "Press a MIDI button. | clear",
                                  "Channel 2, button #61 | clear"}));
    // A refusal does not interrupt the learn, so there is one start and one end.
    EXPECT_EQ(learningTold, (std::vector<bool>{true, false}));
    EXPECT_EQ(refusals, 1); // the free button was taken without a refusal

    // The lock is free again: the sound hears its button.
    EXPECT_FALSE(client->learning());
    press(0, 60);
    ASSERT_TRUE(waitUntil([&] { return soundHeard.load() == 1; }));
}

TEST_F(MIDILearn, ExclusivityDecidesWhetherAHeldButtonMayBeLearned)
{
    // A held button is accepted only if neither side insists on having it alone. In the first case
    // the learn ends with button 70 and no refusal; in the other three it goes on with no button
    // and one refusal.
    const struct {
        bool needsExclusive, holderExclusive, accepted;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.needsExclusive << c.holderExclusive);
        // A new controller for each case, so no binding or running learn carries over from the one
        // before.
        controller = std::make_unique<CKMIDIController>();
        controller->setNeedsExclusive(c.needsExclusive);
        int refusals = 0;
        QObject::connect(controller.get(), &CKMIDIController::learnRefused, &target, [&] { ++refusals; });
        auto holder = client->addListener(&target, [](const ZEPMIDIAction&) {}, 1, ZEPMIDIAction::kNoteDownEvent, 70);
        holder->setExclusive(c.holderExclusive);
        controller->learn();
        // A release without a press is enough, since learning acts on the note off.
        release(1, 70);
        settle();
        EXPECT_EQ(!controller->learning(), c.accepted);
        EXPECT_EQ(controller->buttonID(), c.accepted ? 70 : kCKMIDINoButton);
        EXPECT_EQ(refusals, c.accepted ? 0 : 1);
        // After a refusal the learn is still running and holds the event lock, which the next case
        // needs.
        controller->cancelLearn();
        // A holder left behind would still occupy button 70 and decide the next case along with
        // the new one.
        client->removeListener(holder);
    }
}

TEST_F(MIDILearn, TheBindingFollowsItsDefaultsKeyAndClearingOrCancellingLeavesItEmpty)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Stored before the controller gets the key, so the binding must be read at the moment the key
    // is set.
    defaults.setObject(CKMIDIInformationForChannel(3, 40), "MIDIStopOnLift");
    controller->setDefaultsKey("MIDIStopOnLift");
    EXPECT_EQ(controller->MIDIDescription(), "Channel 3, button #40");
    EXPECT_FALSE(controller->clearButtonHidden());
    EXPECT_EQ(controller->MIDIInformation(), CKMIDIInformationForChannel(3, 40));

    defaults.setObject(CKMIDIInformationForChannel(4, 41), "MIDIStopOnLift"); // written elsewhere
    EXPECT_EQ(controller->channel(), 4);

    controller->clearButton();
    // Clearing keeps the key and stores an empty binding in it. The numbers are written out, so a
    // change to the stored form shows up here.
    EXPECT_EQ(stored("MIDIStopOnLift").toMap(),
              (QVariantMap{{"ZEPMIDIChannel", quint32(0x7FFFFFFF)}, {"ZEPMIDIButtonID", 65535}}));
    EXPECT_EQ(controller->MIDIDescription(), "No MIDI button specified.");
    EXPECT_TRUE(controller->clearButtonHidden());

    // Changing the key reads the binding anew; with nothing stored, the controller must end up
    // empty.
    controller->setDefaultsKey("MIDIRestartOnPress"); // nothing stored there
    EXPECT_EQ(controller->channel(), kCKMIDINoChannel);
    EXPECT_TRUE(controller->clearButtonHidden());
    EXPECT_EQ(controller->MIDIDescription(), "No MIDI button specified.");

    // Gives the learn a binding to clear. Cancelling does not bring channel 5, button 50 back, as
    // the checks at the end show.
    controller->setMIDIInformation(CKMIDIInformationForChannel(5, 50));
    controller->learn(); // a learn starts by clearing the binding
    EXPECT_TRUE(client->learning());
    controller->learnButtonPressed(); // cancel
    EXPECT_FALSE(controller->learning());
    EXPECT_FALSE(client->learning());
    EXPECT_TRUE(client->lockEvents()); // the lock was freed
    // The lock is one for the whole process, so the test gives back what it took for the check.
    client->unlockEvents();
    EXPECT_EQ(controller->buttonID(), kCKMIDINoButton);
    EXPECT_EQ(stored("MIDIRestartOnPress").toMap(), CKMIDIInformationForChannel(kCKMIDINoChannel, kCKMIDINoButton));
}

// A toggle's binding from the preference file or a caller, with a channel or button out of
// range: no binding, never the number cut down to another channel or note.
TEST_F(MIDILearn, ABindingOutOfRangeIsNoBinding)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    controller->setDefaultsKey("MIDILooping");
    // Values just past the ranges 0 to 15 and 0 to 127, and some that would turn valid if cut
    // down: 0x100000003 reduced to 32 bits is channel 3, and -99999 reduced to 8 bits is note 97.
    // The fields have 64 bits so that such values arrive whole.
    const struct {
        qint64 channel, button;
    } cases[] = {{16, 40}, {-1, 40}, {3, 128}, {3, -99999}, {0x100000003, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel << "/" << c.button);
        // The first way in: the bad value is written to the defaults and the controller picks it
        // up from there.
        defaults.setObject(QVariantMap{{"ZEPMIDIChannel", c.channel}, {"ZEPMIDIButtonID", c.button}}, "MIDILooping");
        EXPECT_EQ(controller->channel(), kCKMIDINoChannel);
        EXPECT_EQ(controller->buttonID(), kCKMIDINoButton);
        // A valid binding first, so the bad call after it has something to clear; leaving 3/40 in
        // place would fail the checks below.
        controller->setMIDIChannel(3, 40);
        controller->setMIDIChannel(c.channel, c.button);
        EXPECT_TRUE(controller->clearButtonHidden());
        EXPECT_EQ(stored("MIDILooping").toMap(), CKMIDIInformationForChannel(kCKMIDINoChannel, kCKMIDINoButton));
    }
}

TEST(MIDILearnDisabled, LearningWithoutMIDIWaitsForAButtonThatNeverComes)
{
    // Set before the controller is made, so no shared client is created for it. The learn must
    // then start and be cancelled without a client to lock or listen to.
    UserDefaults::standardUserDefaults().setBool(false, "MIDIEnabled");
    CKMIDIController controller;
    controller.learn();
    EXPECT_TRUE(controller.learning());
    EXPECT_EQ(controller.MIDIDescription(), "Press a MIDI button.");
    controller.cancelLearn();
    EXPECT_FALSE(controller.learning());
}
