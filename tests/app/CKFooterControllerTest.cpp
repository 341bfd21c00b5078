// The footer and drawer: the window's size rule, the thumb's snapping and the status texts;
// then on a window of their own, without the rest of the program, the drawer's stored state
// at set-up, the rule once launching has ended, the thumb's click, and the output device
// menu over the devices of a JACK server of the test's own.
#include "app/shell/CKClipdeckWindow.h"
#include "app/drawer/CKFooterController.h"
#include "app/drawer/CKMasterOutputViewController.h"

#include "AppTestSupport.h"
#include "clipdeck/CKLoggingController.h"
#include "clipdeck/CKPlaybackController.h"
#include "platform/UserDefaults.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"
#include "support/SettleEventLoop.h"

#include <QComboBox>
#include <QDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace clipdeck::test;

namespace {

// This is the process-wide defaults object, so a key left behind by one test is read by the next
// one that sets up a footer.
UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

} // namespace

// The height is ceil(width / 3 + 44), with 179 more while the drawer is open, and the proposed
// height (10 here) plays no part. For 1200 that is 400 + 44 = 444 closed and 623 open. Fractions
// round up in both directions: 926.4 gives a width of 927 and a height of 353 from 352.8.
TEST(WindowSizeRule, HeightIsAThirdOfTheWidthPlusDrawerAndFooter)
{
    struct Case {
        double width;
        bool drawer;
        QSizeF expected;
    } cases[] = {
        {1200, true, QSizeF(1200, 623)},
        {1200, false, QSizeF(1200, 444)},
        {926.4, false, QSizeF(927, std::ceil(926.4 / 3 + 44))},
        {926, true, QSizeF(926, std::ceil(926 / 3.0 + 179 + 44))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKFooterController::ruledWindowSize(QSizeF(c.width, 10), c.drawer), c.expected) << c.width;
}

// The offset is how far the thumb was dragged, positive while closing an open drawer and negative
// while opening a closed one. Half of 179 is 89.5, so 89 springs back and 90 goes through. The
// value resizeBy is what the window still has to change by: closing after a drag of 90 leaves -89
// of the full -179, and springing back after 89 gives the 89 back. An offset of 0 counts as a
// click and toggles with the whole 179.
TEST(ResizerThumb, FinishSnapsAtHalfTheDrawerAndAClickToggles)
{
    struct Case {
        bool showing;
        float offset;
        bool showingAfter;
        float resizeBy;
    } cases[] = {
        {true, 90, false, -89},  {true, 89, true, 89},   {true, 0, false, -179},
        {false, -90, true, 89},  {false, -89, false, -89}, {false, 0, true, 179},
        {true, 179, false, 0},
    };
    for (const Case& c : cases) {
        const auto finish = CKFooterController::thumbFinish(c.showing, c.offset);
        EXPECT_EQ(finish.showing, c.showingAfter) << c.showing << " " << c.offset;
        EXPECT_FLOAT_EQ(finish.resizeBy, c.resizeBy) << c.showing << " " << c.offset;
    }
    // The allowed range depends on the state: 0 to 179 while the drawer is open, -179 to 0 while
    // it is closed. A drag in the direction the drawer cannot go stays at 0.
    EXPECT_EQ(CKFooterController::clampedThumbOffset(true, 250), 179);
    EXPECT_EQ(CKFooterController::clampedThumbOffset(true, -20), 0);
    EXPECT_EQ(CKFooterController::clampedThumbOffset(false, -250), -179);
    EXPECT_EQ(CKFooterController::clampedThumbOffset(false, 20), 0);
}

TEST(FooterTexts, MIDIRemoteAndCheckBoxes)
{
    EXPECT_EQ(CKFooterController::midiStatusToolTip(0), "No MIDI devices connected");
    EXPECT_EQ(CKFooterController::midiStatusToolTip(1), "1 MIDI device connected");
    EXPECT_EQ(CKFooterController::midiStatusToolTip(3), "3 MIDI devices connected");
    // A count of zero drops its part together with the comma, so two zeros leave an empty title.
    EXPECT_EQ(CKFooterController::remoteStatusTitle(1, 2), "1 Connected, 2 Pending");
    EXPECT_EQ(CKFooterController::remoteStatusTitle(2, 0), "2 Connected");
    EXPECT_EQ(CKFooterController::remoteStatusTitle(0, 1), "1 Pending");
    EXPECT_EQ(CKFooterController::remoteStatusTitle(0, 0), "");
    // The tooltips name what a click would do, not the present state: locked triggers read "Unlock
    // Triggers".
    EXPECT_EQ(CKFooterController::triggersLockedToolTip(true), "Unlock Triggers");
    EXPECT_EQ(CKFooterController::triggersLockedToolTip(false), "Lock Triggers");
    EXPECT_EQ(CKFooterController::singleSoundModeToolTip(true), "Disable Single Sound Mode");
    EXPECT_EQ(CKFooterController::singleSoundModeToolTip(false), "Enable Single Sound Mode");
}

class FooterAlone : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Tests that have already called stop() come through here a second time, which does
        // nothing more because the window pointer is null and the footer is empty by then.
        stop();
        // The thumb's click and the stored-state cases write this key, and without its removal the
        // next test would start with their drawer state.
        defaults().removeObjectForKey(CKFooterController::ShowingMasterOutputKey);
    }
    // A window of the given width, its footer set up over the program's playback controller.
    void start(int width = 1200)
    {
        window = new CKClipdeckWindow;
        // The height of 300 does not fit the rule on purpose: set-up has to bring the window to
        // its ruled height.
        window->resize(width, 300);
        // The footer gets a function rather than a value, so a test can change launching after
        // set-up and the footer sees it at its next question.
        footer = std::make_unique<CKFooterController>([this] { return launching; });
        footer->setUp(window, CKPlaybackController::sharedPlaybackController());
    }
    // As the program ends: the window goes first, then its footer.
    void stop()
    {
        delete window;
        window = nullptr;
        footer.reset();
    }
    void show()
    {
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    }

    // Starts as true, the state of a program still launching. Tests that need the size rule to be
    // enforced on resizing set it to false.
    bool launching = true;
    // Owned by the fixture without a smart pointer, because stop() has to delete it ahead of the
    // footer.
    CKClipdeckWindow* window = nullptr;
    std::unique_ptr<CKFooterController> footer;
};

TEST_F(FooterAlone, ThePlaybackLogIsWrittenFromSetUpWhenTheDefaultsTurnItOn)
{
    TempFolder logs;
    // Both keys must be stored before start(), since the log is expected to begin during set-up
    // with no further call.
    defaults().setObject(logs.path(), CKLoggingController::PathKey);
    defaults().setBool(true, CKLoggingController::EnabledKey);
    start();
    ASSERT_TRUE(footer->loggingController());
    EXPECT_TRUE(footer->loggingController()->isLogging());
    EXPECT_EQ(QDir(logs.path()).entryList(QDir::Files).size(), 1) << "a log file begun at set-up";
    // The footer is taken down while the temporary folder still exists and before the keys are
    // removed. Removing the keys keeps the later tests from logging into a folder that is gone.
    stop();
    defaults().removeObjectForKey(CKLoggingController::EnabledKey);
    defaults().removeObjectForKey(CKLoggingController::PathKey);
}

TEST_F(FooterAlone, TheStoredDrawerStateSizesTheWindowAtSetUp)
{
    // An invalid QVariant stands for a key that was never stored, and it must behave like a stored
    // true: the drawer is open by default.
    struct Case {
        QVariant stored;
        bool showing;
        int height;
        int drawerHeight;
    } cases[] = {
        {QVariant(), true, 623, 179},
        {QVariant(true), true, 623, 179},
        {QVariant(false), false, 444, 0},
    };
    for (const Case& c : cases) {
        if (c.stored.isValid())
            defaults().setBool(c.stored.toBool(), CKFooterController::ShowingMasterOutputKey);
        else
            defaults().removeObjectForKey(CKFooterController::ShowingMasterOutputKey);
        // Each case needs a window and footer of its own, as the stored state is examined at
        // set-up.
        start();
        EXPECT_EQ(footer->isShowingMasterOutput(), c.showing) << c.stored.toString().toStdString();
        EXPECT_EQ(window->size(), QSize(1200, c.height)) << c.stored.toString().toStdString();
        // A closed drawer is held shut by a maximum height of 0, an open one is limited to 179.
        EXPECT_EQ(window->drawerArea()->maximumHeight(), c.drawerHeight) << c.stored.toString().toStdString();
        stop();
    }
}

TEST_F(FooterAlone, TheRuleHoldsOnlyOnceLaunchingHasEnded)
{
    start();
    // While launching, the proposed height is kept and only rounded up, 500.2 to 501.
    EXPECT_EQ(footer->windowWillResize(QSizeF(1000, 500.2)), QSizeF(1000, 501));
    launching = false; // read at each resize, not once
    // Now the width decides: 1000 / 3 + 179 + 44 = 556.33, rounded up to 557. With the drawer
    // closed below it is 377.33, so 378.
    EXPECT_EQ(footer->windowWillResize(QSizeF(1000, 500.2)), QSizeF(1000, 557));
    footer->_setShowingMasterOutput(false);
    EXPECT_EQ(footer->windowWillResize(QSizeF(1000, 500.2)), QSizeF(1000, 378));
    // The drawer is opened again because the window check at the end expects the height with the
    // drawer, 557.
    footer->_setShowingMasterOutput(true);

    // The footer watches the window itself: a width change is brought to the rule.
    show();
    window->resize(1000, 300);
    // The correction may come only after the event loop has turned, so the test waits for the size
    // instead of comparing it at once.
    EXPECT_TRUE(waitUntil([&] { return window->size() == QSize(1000, 557); }));
}

TEST_F(FooterAlone, AClickOnTheThumbClosesTheDrawerAndStoresItAndASecondOpensIt)
{
    launching = false;
    start();
    show();
    // Taken from the window after set-up, so the checks below rest on the difference of 179 alone.
    const int open = window->height();
    CKWindowVerticalResizerThumb* thumb = footer->resizerThumb();
    for (const bool showingAfter : {false, true}) {
        // Press and release at one spot is a drag of offset 0, which thumbFinish turns into a
        // toggle by the full drawer height.
        QTest::mouseClick(thumb, Qt::LeftButton);
        settleEventLoop();
        EXPECT_EQ(footer->isShowingMasterOutput(), showingAfter);
        EXPECT_EQ(window->height(), showingAfter ? open : open - 179);
        EXPECT_EQ(window->drawerArea()->maximumHeight(), showingAfter ? 179 : 0);
        // The minimum height has to move along with the drawer, or a closed window could not
        // shrink to its ruled height.
        EXPECT_EQ(window->minimumHeight(), footer->minimumWindowSize().height());
        EXPECT_EQ(defaults().boolForKey(CKFooterController::ShowingMasterOutputKey), showingAfter);
    }
}

// The menu offers the server's output devices in the list's order and shows the device the
// output plays on; a pick moves the output there, stores it and hands it to the drawer; a
// change of the device list makes the menu again with the same choice.
TEST_F(FooterAlone, TheDeviceMenuFollowsTheListAndAPickMovesTheOutput)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    JackRecorder recorder("Clipdeck", 4096); // a second output device, "jack:recorder"
    // The refresh has to follow the recorder's creation, otherwise the device list would not yet
    // hold "jack:recorder". An ID of 0 below means that the UID is unknown.
    AudioHardware::shared().refresh();
    ASSERT_NE(AudioHardware::shared().deviceIDForUID("jack:recorder"), 0u);
    // The playback controller is shared between tests, so the output is first put on a known
    // device through the stored key. Without this the later pick might change nothing.
    defaults().setObject(QStringLiteral("jack:system"), CKPlaybackController::OutputDeviceKey);
    CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
    playback->followStoredOutputDevice();
    ASSERT_EQ(playback->outputDeviceUID(), "jack:system");

    launching = false;
    start();
    QComboBox* popUp = footer->outputDevicePopUpButton();
    QStringList expected;
    // The expected list is filtered by output channels and keeps the hardware's order, so the
    // comparison catches both a stray input device and a reordering.
    for (const AudioHardwareDevice& device : AudioHardware::shared().devices())
        if (device.outputChannels > 0)
            expected << device.uid;
    QStringList listed;
    for (int i = 0; i < popUp->count(); ++i)
        listed << popUp->itemData(i).toString();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(popUp->currentData().toString(), "jack:system");

    const int recorderItem = popUp->findData(QStringLiteral("jack:recorder"));
    ASSERT_GE(recorderItem, 0);
    popUp->setCurrentIndex(recorderItem);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand to stand for the pick.
    emit popUp->activated(recorderItem);
    EXPECT_EQ(playback->outputDeviceUID(), "jack:recorder");
    EXPECT_EQ(playback->outputAudioPlayer()->deviceUID(), "jack:recorder");
    EXPECT_EQ(defaults().stringForKey(CKPlaybackController::OutputDeviceKey), "jack:recorder");
    EXPECT_EQ(footer->masterOutputViewController()->audioOutputDevice().uid, "jack:recorder");
    EXPECT_EQ(footer->masterOutputViewController()->audioOutputDevice().name, popUp->itemText(recorderItem));

    // The device list itself has not changed, so the same count shows that the menu was refilled
    // and not appended to.
    emit playback->outputDevicesChanged();
    EXPECT_EQ(popUp->count(), expected.size());
    EXPECT_EQ(popUp->currentData().toString(), "jack:recorder");
    // The player belongs to the shared controller and outlives this test, whereas the server and
    // recorder go at the end of the scope, so it is stopped while they still exist.
    playback->outputAudioPlayer()->stop();
}
