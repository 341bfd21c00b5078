// The main window's footer and master output drawer as the program runs them: the window's
// size rule and the thumb in the launched window, the drawer's layout, the footer's pop-up
// button, the master controls and the now-playing list.
#include "app/shell/AppController.h"
#include "app/controls/CKButton.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/controls/CKDrawerListContainerView.h"
#include "app/controls/CKDrawerSlider.h"
#include "app/drawer/CKFooterController.h"
#include "app/drawer/CKFooterPopUpButton.h"
#include "app/drawer/CKGraphConfigurationController.h"
#include "app/drawer/CKMasterControlsViewController.h"
#include "app/drawer/CKMasterOutputViewController.h"
#include "app/drawer/CKNowPlayingViewController.h"
#include "app/drawer/CKPlayingSoundView.h"
#include "app/controls/ZEPAudioMeter.h"

#include "AppTestSupport.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPImageNamed.h"
#include "support/SettleEventLoop.h"

#include "../platform/ui/RenderedPicture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <random>

using namespace clipdeck::test;

namespace {

// The controller is shared by the whole process, so gain, pan and ducking set by one test are
// still there when the next one starts; resetMaster() exists for that reason.
CKPlaybackController* playback() { return CKPlaybackController::sharedPlaybackController(); }

// Puts the master values back to where a new program starts.
void resetMaster()
{
    // Ducking is ended first, so that no fade is still changing the output when the gain and pan
    // go back to their neutral values.
    playback()->cancelDucking();
    playback()->setOutputGain(1.0f);
    playback()->setOutputPan(0.0f);
}

} // namespace

// Before launch the footer's height rule does not apply: the asked width and height are kept, and
// a fractional height is only rounded up to a whole one, here 500.2 to 501.
TEST(WindowSizeRule, LaunchingKeepsTheHeight)
{
    AppController controller; // not launched yet
    EXPECT_EQ(controller.footer()->windowWillResize(QSizeF(1200, 500.2)), QSizeF(1200, 501));
}

// Checks the width formula on plain numbers first, then the laid-out drawer against the same
// formula. With 1000 in all and 300 for the master controls, 700 remain; half is 350, and each
// shared pane gets 20 less, 330.
TEST(MasterOutputDrawer, SharedPanesSplitWhatTheMasterControlsLeave)
{
    EXPECT_EQ(CKMasterOutputViewController::sharedPaneWidth(1000, 300), 330);

    CKMasterOutputViewController drawer;
    QWidget* view = drawer.view();
    EXPECT_EQ(view->height(), 179);
    // Shown before it is resized, because Qt delivers a hidden widget's resize event only once the
    // widget is shown, and the panes are measured right after.
    view->show();
    view->resize(1000, 179);
    const int master = drawer.masterControlsVC()->width();
    const int shared = CKMasterOutputViewController::sharedPaneWidth(1000, master);
    EXPECT_EQ(drawer.masterControlsVC()->geometry(), QRect(0, 0, master, 179));
    EXPECT_EQ(drawer.nowPlayingVC()->width(), shared);
    EXPECT_EQ(drawer.graphConfigurationVC()->view()->width(), shared);
    // right() is the last column inside a widget (x + width - 1), so a strictly greater x means
    // that the two panes do not share a column.
    EXPECT_GT(drawer.graphConfigurationVC()->view()->x(), drawer.nowPlayingVC()->geometry().right());
}

TEST(FooterPopUpButton, IsDrawnFromTheFooterImagesAndPopsUpAMenuOfItsItems)
{
    CKFooterPopUpButton popUp;
    popUp.addItem("One", "uid:one");
    popUp.addItem("Two", "uid:two");
    popUp.addItem("Three", "uid:three");
    // QComboBox has no call to disable a single item; it is done on the item of the standard model
    // that a combo box uses by default.
    qobject_cast<QStandardItemModel*>(popUp.model())->item(1)->setEnabled(false);
    popUp.resize(180, 20);

    // The pill: the tile stretched across the middle, the title over it at the left.
    const QImage picture = renderedPicture(popUp);
    const QImage tile = ZEPImageNamed("footer-popupmenu-tile");
    ASSERT_FALSE(tile.isNull());
    // The tile is stretched sideways only, so a pixel well to the right of the short title must
    // equal the tile's first column in the same row.
    EXPECT_EQ(picture.pixel(120, 1), tile.pixel(0, 1));
    int ink = 0;
    // Counts dark pixels (grey below 100 of 255) in the box where the title belongs. The exact
    // glyphs depend on the font, so the test asks only for more than a few.
    for (int x = CKFooterPopUpButton::kTitleLeftInset; x < 60; ++x)
        for (int y = 4; y < 16; ++y)
            ink += qGray(picture.pixel(x, y)) < 100;
    EXPECT_GT(ink, 10) << "no title drawn";

    // The menu: every item, the chosen one checked, a disabled one greyed; a pick chooses.
    QSignalSpy picks(&popUp, &QComboBox::activated);
    popUp.showPopup();
    ASSERT_NE(popUp.shownMenu(), nullptr);
    const QList<QAction*> actions = popUp.shownMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2]->text(), "Three");
    // The first item added to an empty combo box becomes the current one, so "One" is checked
    // without having been picked.
    EXPECT_TRUE(actions[0]->isChecked());
    EXPECT_FALSE(actions[1]->isEnabled());
    actions[2]->trigger();
    EXPECT_EQ(popUp.currentIndex(), 2);
    // activated() reports a user's pick, which a mere change of the current index does not emit.
    // The spy shows that the menu's action emits it exactly once, with the picked index.
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0][0].toInt(), 2);
}

// ---- The footer in the running window ----

class Footer : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The delegate is detached before the controller is destroyed, or the application would
        // keep a pointer to a dead object. The stored drawer state is removed as well, since it
        // would decide how the next test's window opens.
        application().setDelegate(nullptr);
        controller.reset();
        UserDefaults::standardUserDefaults().removeObjectForKey(CKFooterController::ShowingMasterOutputKey);
    }
    void start()
    {
        // May be called again within a test, after the controller was reset, to play a second
        // start of the program; window then points to the new window.
        window = launchProgram(controller);
        ASSERT_NE(window, nullptr);
    }
    std::unique_ptr<AppController> controller;
    CKClipdeckWindow* window = nullptr;
};

// Drags the thumb 120 up, which leaves the drawer partly covered, and releases it there: the
// window then snaps to the fully closed height, 179 less than at the start. A second start must
// open closed and at that same height, from the stored default alone.
TEST_F(Footer, ADraggedThumbHidesTheDrawerAndANewStartRemembers)
{
    start();
    ASSERT_TRUE(controller->footer()->isShowingMasterOutput());
    const int height = window->height();
    CKWindowVerticalResizerThumb* thumb = controller->footer()->resizerThumb();
    // The pointer goes 120 up the screen; the thumb, at the window's bottom, comes along.
    const QPoint from = thumb->mapToGlobal(thumb->rect().center());
    const QPoint end = from - QPoint(0, 120);
    // Positions are kept in screen coordinates and mapped to the thumb anew for each event,
    // because the thumb moves with the window's bottom edge: the same screen point has another
    // local position after the move.
    QTest::mousePress(thumb, Qt::LeftButton, {}, thumb->mapFromGlobal(from));
    QTest::mouseMove(thumb, thumb->mapFromGlobal(end));
    EXPECT_EQ(window->height(), height - 120);
    QTest::mouseRelease(thumb, Qt::LeftButton, {}, thumb->mapFromGlobal(end));
    // The release may leave resizes and layout in the event queue; the closed state is read only
    // after they have run.
    settleEventLoop();
    EXPECT_FALSE(controller->footer()->isShowingMasterOutput());
    EXPECT_EQ(window->height(), height - 179);
    EXPECT_EQ(window->drawerArea()->maximumHeight(), 0);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(CKFooterController::ShowingMasterOutputKey));

    // Ends the first run in the same order as TearDown(). The defaults are left alone, since they
    // are what the new start has to remember.
    application().setDelegate(nullptr);
    controller.reset();
    start();
    EXPECT_FALSE(controller->footer()->isShowingMasterOutput());
    EXPECT_EQ(window->height(), height - 179);
}

// The rule answers a change of width only. Going to 1200 replaces the asked height of 300 by 623,
// a little later because that resize is queued; the second resize keeps the width, so its height
// of 600 stands.
TEST_F(Footer, AWidthChangeBringsTheHeightToTheRuleOnce)
{
    start();
    window->resize(1200, 300);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1200, 623); }));
    window->resize(1200, 600); // height alone: the user's
    settleEventLoop();
    EXPECT_EQ(window->size(), QSize(1200, 600));
}

// The queued resize must take the drawer's state at the moment it runs, not at the moment it was
// queued. Otherwise it would bring back the height for an open drawer after the drawer has closed.
TEST_F(Footer, ADrawerClosedBeforeTheRuleIsAppliedKeepsTheClosedHeight)
{
    start();
    ASSERT_TRUE(controller->footer()->isShowingMasterOutput());
    window->resize(1200, 300); // a width change: the rule's resize is queued
    // Closed as the thumb closes it, before the queued resize has run.
    controller->footer()->didStartDraggingThumb(controller->footer()->resizerThumb());
    controller->footer()->_setShowingMasterOutput(false);
    controller->footer()->resizeWindowVerticallyByOffset(-CKFooterController::kDrawerHeight);
    controller->footer()->setAutoresizingMasksToResizeMode();
    controller->footer()->updateMasterOutput();
    settleEventLoop();
    // The height handed in is 0, so the expected size comes from the width and the closed state
    // alone.
    EXPECT_EQ(window->size(), CKFooterController::ruledWindowSize(QSizeF(1200, 0), false).toSize());
}

// Tests the binding both ways: a click on the lock box writes its default, and a write to the
// single sound default checks its box. The tool tip names what the next click will do, so a
// checked box reads "Unlock" or "Disable".
TEST_F(Footer, CheckBoxesFollowTheirDefaultsAndSayWhatAClickDoes)
{
    start();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(false, CKFooterController::TriggersLockedKey);
    controller->footer()->lockTriggersCheckbox()->click();
    EXPECT_TRUE(defaults.boolForKey(CKFooterController::TriggersLockedKey));
    EXPECT_EQ(controller->footer()->lockTriggersCheckbox()->toolTip(), "Unlock Triggers");
    defaults.setBool(true, CKFooterController::SingleSoundModeKey);
    EXPECT_TRUE(controller->footer()->singleSoundModeCheckbox()->isChecked());
    EXPECT_EQ(controller->footer()->singleSoundModeCheckbox()->toolTip(), "Disable Single Sound Mode");
    // Both defaults belong to the process and TearDown() does not remove them, so they are put
    // back here for the tests that follow.
    defaults.setBool(false, CKFooterController::TriggersLockedKey);
    defaults.setBool(false, CKFooterController::SingleSoundModeKey);
}

TEST_F(Footer, WithoutMIDIDevicesTheCountIsHiddenAndRemoteStatusGreyed)
{
    start();
    controller->footer()->updateMIDIClients();
    // The machine running the tests may have MIDI devices attached, so the empty case is checked
    // only when there are none; the remote status is checked either way.
    if (ZEPMIDIClient::sharedMIDIClient()->numberOfDevices() == 0) {
        EXPECT_TRUE(controller->footer()->MIDIDevicesLabel()->isHidden());
        EXPECT_EQ(controller->footer()->MIDIDevicesImage()->toolTip(), "No MIDI devices connected");
    }
    EXPECT_EQ(controller->footer()->remoteStatusImage()->toolTip(), "Click to show Remote status");
    EXPECT_TRUE(controller->footer()->remoteStatusLabel()->isHidden());
}

// ---- Master controls ----

class MasterControls : public ::testing::Test {
protected:
    // The pane is a member and so already exists when SetUp() runs. Its sliders therefore have to
    // follow the reset through the controller.
    void SetUp() override { resetMaster(); }
    void TearDown() override { resetMaster(); }
    // Sends wheel notches to the pan slider. Qt counts 120 units of angle delta for one notch, and
    // sendEvent() returns after the event was handled, so the result can be read at once.
    void wheel(double steps)
    {
        CKDrawerSlider* slider = pane.panSlider();
        const QPointF at(11, 60);
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, int(steps * 120)), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    }
    // Time moves only through advance(), so fades and step timing do not depend on the machine.
    // Declared before the pane, the clock is constructed first and destroyed last.
    ManualTimeSource clock;
    CKMasterControlsViewController pane;
};

TEST_F(MasterControls, EachControlSaysWhatItIsToThePointerAndToScreenReaders)
{
    const struct {
        QWidget* control;
        const char* name;
    } cases[] = {
        {pane.gainSlider(), "Master Volume"},
        {pane.panSlider(), "Master Pan"},
        {pane.leftMeter(), "Output Level, Left"},
        {pane.rightMeter(), "Output Level, Right"},
    };
    for (const auto& c : cases) {
        // Adds the control's name to a failure message, since the checks in the loop share the
        // same lines for each case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->toolTip(), c.name);
        EXPECT_EQ(c.control->accessibleName(), c.name);
        EXPECT_FALSE(c.control->accessibleDescription().isEmpty());
    }
}

// Four steps at 0, 0.2, 0.4 and 0.6 s leave both the slider and the controller at the centre; the
// fifth, at 0.8 s, moves the slider to 0.1.
TEST_F(MasterControls, PanSticksAtTheCentreUntilFiveQuickStepsOneWay)
{
    for (int step = 1; step <= 4; ++step) {
        wheel(1);
        clock.advance(0.2);
        EXPECT_EQ(playback()->outputPan(), 0.0f) << step;
        EXPECT_EQ(pane.panSlider()->doubleValue(), 0.0) << step;
    }
    wheel(1);
    EXPECT_FLOAT_EQ(pane.panSlider()->doubleValue(), 0.1);
    EXPECT_FLOAT_EQ(playback()->outputPan(), -0.1f); // the controller's pan runs the other way
}

TEST_F(MasterControls, SlowOrTurningStepsNeverLeaveTheCentre)
{
    for (int step = 0; step < 8; ++step) {
        wheel(1);
        clock.advance(1.1);
    }
    EXPECT_EQ(pane.panSlider()->doubleValue(), 0.0);
    for (int step = 0; step < 8; ++step) {
        wheel(step % 2 ? 1 : -1);
        clock.advance(0.1);
    }
    EXPECT_EQ(pane.panSlider()->doubleValue(), 0.0);
    EXPECT_EQ(playback()->outputPan(), 0.0f);
}

TEST_F(MasterControls, PanSliderAtTheTopSetsTheControllerFullyLeft)
{
    pane.panSlider()->setDoubleValue(1.0);
    // The slider's value is set from code, so the pane's action is called by hand to pass it on to
    // the controller.
    pane.updatePan();
    EXPECT_EQ(playback()->outputPan(), -1.0f);
    playback()->setOutputPan(0.5f); // from elsewhere: the slider follows
    EXPECT_FLOAT_EQ(pane.panSlider()->doubleValue(), -0.5);
}

// Taking the gain slider during a duck must drop the ducking at once. The level is back at 1
// without the clock having moved, and the gain is the slider's 0.6, not a ducked share of it.
TEST_F(MasterControls, GainSliderMidDuckEndsTheDuckingWithoutAFadeBack)
{
    UserDefaults::standardUserDefaults().setFloat(0.33f, QStringLiteral("duckingVolume"));
    UserDefaults::standardUserDefaults().setDouble(1.0, QStringLiteral("duckingDuration"));
    EXPECT_EQ(pane.duckAudioButton()->title(), "Duck (33%)");
    pane.duckVolume();
    EXPECT_TRUE(playback()->ducked());
    EXPECT_EQ(pane.duckAudioButton()->title(), "Un-Duck");
    clock.advance(0.5);
    EXPECT_LT(playback()->duckingLevel(), 1.0f);

    pane.gainSlider()->setDoubleValue(0.6);
    pane.updateSliderGain();
    EXPECT_FALSE(playback()->ducked());
    EXPECT_EQ(playback()->duckingLevel(), 1.0f);
    EXPECT_FLOAT_EQ(playback()->outputGain(), 0.6f);
    EXPECT_EQ(pane.duckAudioButton()->title(), "Duck (33%)");
    // Twice the ducking duration passes, so a fade that was still running would have changed the
    // level or the gain by now.
    clock.advance(2.0);
    EXPECT_EQ(playback()->duckingLevel(), 1.0f);
    EXPECT_FLOAT_EQ(playback()->outputGain(), 0.6f);
}

// Here the gain is set on the controller, not through the pane. The ducking ends without the clock
// moving, and the slider follows to the new value.
TEST_F(MasterControls, AGainFromElsewhereEndsDuckingAndMovesTheSlider)
{
    UserDefaults::standardUserDefaults().setFloat(0.33f, QStringLiteral("duckingVolume"));
    pane.duckVolume();
    playback()->setOutputGain(0.4f);
    EXPECT_FALSE(playback()->ducked());
    EXPECT_FLOAT_EQ(pane.gainSlider()->doubleValue(), 0.4);
}

// ---- Now playing ----

class NowPlaying : public ::testing::Test {
protected:
    std::vector<QString> rowNames() const
    {
        std::vector<QString> names;
        // Reads the rows in the list's own order, which lets a test compare order as well as
        // content. The cast relies on the list holding CKPlayingSoundView rows only.
        for (int i = 0; i < pane.soundList()->numberOfRows(); ++i)
            names.push_back(static_cast<CKPlayingSoundView*>(pane.soundList()->rowAtIndex(i))->soundNameLabel()->text());
        return names;
    }
    // The test owns its sounds: the controller's announcement gets a pointer that owns nothing.
    static void began(CKSoundSource* sound)
    {
        // The aliasing constructor shares the ownership of an empty pointer: get() gives the
        // sound, while the use count is 0 and nothing is deleted. The test must therefore keep the
        // sound alive itself.
        emit playback()->soundBeganPlaying(std::shared_ptr<CKSoundSource>(std::shared_ptr<void>(), sound));
    }
    static void finished(CKSoundSource* sound) { emit playback()->soundFinishedPlaying(sound); }
    CKNowPlayingViewController pane;
};

// Starts and stops ten sounds at random for 40 rounds and compares the rows with a plain list
// after each round. A sound that starts again goes to the end: after 3, 7, 3, 3 the list reads 7,
// 3.
TEST_F(NowPlaying, RowsAreExactlyThePlayingSoundsInStartingOrder)
{
    std::vector<std::unique_ptr<CKSoundSource>> sounds;
    for (int i = 0; i < 10; ++i) {
        sounds.push_back(std::make_unique<CKSoundSource>());
        sounds.back()->setName(QStringLiteral("Sound %1").arg(i));
    }
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(22);
    std::vector<int> playing;
    for (int round = 0; round < 40; ++round) {
        const int i = int(random() % 10);
        // A sound already in the list is finished, another one is begun, so no sound is announced
        // twice in a row.
        auto found = std::find(playing.begin(), playing.end(), i);
        if (found == playing.end()) {
            began(sounds[size_t(i)].get());
            playing.push_back(i);
        } else {
            finished(sounds[size_t(i)].get());
            playing.erase(found);
        }
        std::vector<QString> expected;
        for (int p : playing)
            expected.push_back(QStringLiteral("Sound %1").arg(p));
        ASSERT_EQ(rowNames(), expected) << round;
    }
    CKSoundSource stranger;
    const size_t rows = rowNames().size();
    finished(&stranger); // never began: ignored
    EXPECT_EQ(rowNames().size(), rows);
}

TEST_F(NowPlaying, ADeletedSoundTakesItsRowAlong)
{
    auto kept = std::make_unique<CKSoundSource>();
    kept->setName("Kept");
    auto deleted = std::make_unique<CKSoundSource>();
    deleted->setName("Deleted");
    began(kept.get());
    began(deleted.get());
    // The sound is destroyed without a finish being announced. The pane has to notice the deletion
    // itself, or its row and its list would keep a dangling pointer.
    deleted.reset();
    EXPECT_EQ(rowNames(), std::vector<QString>{"Kept"});
    EXPECT_EQ(pane.playingSounds(), std::vector<CKSoundSource*>{kept.get()});
}

// The sound is announced as begun but never actually played, so its row exists while the sound is
// silent: the name is drawn at half opacity. The tolerance covers the rounding of stored colour
// channels.
TEST_F(NowPlaying, ARowDimsItsNameWhileItsSoundDoesNotPlay)
{
    CKSoundSource sound;
    sound.setName("Dim");
    began(&sound);
    auto* row = static_cast<CKPlayingSoundView*>(pane.soundList()->rowAtIndex(0));
    EXPECT_NEAR(row->soundNameLabel()->palette().color(QPalette::WindowText).alphaF(), 0.5, 0.01);
    EXPECT_EQ(row->soundSource(), &sound);
}

// Both distances are measured from the row's right edge: the name ends 44 before it, the remove
// button 4. At width 120 their last columns are 75 and 115, at 400 they are 355 and 395; the extra
// 1 is there because right() is the last column inside.
TEST_F(NowPlaying, ARowsNameTakesTheWidthTheListGivesItAndItsButtonsKeepToTheEnds)
{
    CKSoundSource sound;
    sound.setName("Thunder roll over the hills");
    began(&sound);
    auto* row = static_cast<CKPlayingSoundView*>(pane.soundList()->rowAtIndex(0));
    row->window()->show(); // a hidden widget hears of its size only when shown
    for (const int width : {120, 400}) {
        row->resize(width, row->height());
        EXPECT_EQ(row->soundNameLabel()->geometry().right(), width - 44 - 1) << width;
        EXPECT_EQ(row->removeButton()->geometry().right(), width - 4 - 1) << width;
    }
}
