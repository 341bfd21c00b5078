/*
 * Opens effect editors in bubble windows and checks which view they hold, how values travel
 * between slider and unit, and how a close ends. The fixture supplies an exposed anchor window and
 * a recording delegate; a test makes a unit, hands it to open() and holds the shared controller
 * while it works. Parameter changes and closes can arrive later through the event loop, so the
 * tests wait for a state rather than read it at once. Slider scaling is checked apart, on static
 * functions that need neither window nor unit.
 */
#include "EditorTestSupport.h"

#include "effects/CKAudioUnitWindowController.h"
#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUGenericView.h"
#include "support/SettleEventLoop.h"

#include <QCheckBox>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <thread>

using namespace clipdeck::test;

namespace {

// The controllers get plain pointers to anchor and delegate. Both are fixture members, so they
// outlive the locals of a test body, the controller among them.
class EditorWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useTestPlugins(); }
    void SetUp() override
    {
        anchor.setGeometry(100, 100, 500, 300);
        anchor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor, kLoadedWait));
    }
    // Gives null when the unit has no editor to show, so callers must test the result before using
    // it.
    std::shared_ptr<CKAudioUnitWindowController> open(AudioUnit* unit, bool forceGeneric)
    {
        return CKAudioUnitWindowController::create(unit, forceGeneric, &delegate, QSize(400, 300), &anchor,
                                                   QPointF(250, 40));
    }
    QWidget anchor;
    RecordingDelegate delegate;
};

TEST_F(EditorWindows, WithoutAnOwnUsableEditorUnforcedGivesNothingAndForcedTheGenericView)
{
    // MDA Delay has no UI, the scope only a Gtk one; without an X11 display the equaliser's
    // own X11 editor cannot be shown either.
    for (const char* uri : {kMdaDelayURI, kScopeURI, kThreeBandEQURI}) {
        auto unit = makeEffect(uri);
        ASSERT_TRUE(unit);
        EXPECT_FALSE(open(unit.get(), false)) << uri;
        auto forced = open(unit.get(), true);
        ASSERT_TRUE(forced) << uri;
        EXPECT_TRUE(qobject_cast<ZEPAUGenericView*>(forced->cocoaView())) << uri;
        EXPECT_EQ(forced->bubbleWindow()->resizableView(), forced->cocoaView());
        EXPECT_EQ(forced->windowPosition(), 8);
    }
}

TEST_F(EditorWindows, OnlyNativeX11UIsNeedingNoMoreThanWeGiveAreValid)
{
    const QString x11 = QStringLiteral("http://lv2plug.in/ns/extensions/ui#X11UI");
    const QString gtk = QStringLiteral("http://lv2plug.in/ns/extensions/ui#GtkUI");
    const QString qt5 = QStringLiteral("http://lv2plug.in/ns/extensions/ui#Qt5UI");
    const QString map = QStringLiteral("http://lv2plug.in/ns/ext/urid#map");
    EXPECT_TRUE(ZEPAudioUnitWindowController::pluginClassIsValid(x11, {map}));
    EXPECT_FALSE(ZEPAudioUnitWindowController::pluginClassIsValid(gtk, {}));
    EXPECT_FALSE(ZEPAudioUnitWindowController::pluginClassIsValid(qt5, {}));
    // One feature we do not give is enough to refuse the UI, even beside map, which the first
    // check shows to be accepted.
    EXPECT_FALSE(ZEPAudioUnitWindowController::pluginClassIsValid(
        x11, {map, QStringLiteral("http://lv2plug.in/ns/ext/instance-access")}));
    EXPECT_FALSE(
        ZEPAudioUnitWindowController::pluginClassIsValid(x11, {QStringLiteral("http://lv2plug.in/ns/ext/data-access")}));
}

TEST_F(EditorWindows, GenericSliderIsHeardAndReachesAListener)
{
    auto unit = makeEffect(kMdaOverdriveURI);
    ASSERT_TRUE(unit);
    OfflineRender render(unit.get());
    auto controller = open(unit.get(), true);
    ASSERT_TRUE(controller);
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->bubbleWindow()->windowOpacity() == 1.0; }, kLoadedWait));
    auto* view = qobject_cast<ZEPAUGenericView*>(controller->cocoaView());
    ASSERT_TRUE(view);
    auto* drive = qobject_cast<QSlider*>(view->controlForParameter(0));
    ASSERT_TRUE(drive) << "drive is a plain range: a slider";
    EXPECT_EQ(drive->value(), 0);

    const std::vector<Float32> before = render.render();
    // Listening starts before the slider moves, so the change cannot slip by unheard.
    ParameterListener listener(unit.get());
    drive->setValue(ZEPAUGenericView::kSliderSteps);
    AudioUnitParameterValue value = 0;
    // The unit holds the new value as soon as setValue returns, while the listener hears of it
    // later and has to be waited for.
    unit->getParameter(0, kAudioUnitScope_Global, 0, &value);
    EXPECT_FLOAT_EQ(value, 1.0f);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.count > 0; }, kLoadedWait));
    EXPECT_EQ(listener.lastID, 0u);
    EXPECT_FLOAT_EQ(listener.lastValue, 1.0f);

    render.render(); // past the plugin's smoothing
    const std::vector<Float32> after = render.render();
    double difference = 0;
    for (size_t i = 0; i < after.size(); ++i)
        difference += std::abs(double(after[i]) - double(before[i]));
    EXPECT_GT(difference / double(after.size()), 0.01) << "full drive changes the sound";
}

TEST_F(EditorWindows, GenericViewFollowsAValueSetElsewhereAndShowsEachKindOfPort)
{
    auto unit = makeEffect(kMdaDelayURI);
    ASSERT_TRUE(unit);
    auto* view = qobject_cast<ZEPAUGenericView*>(ZEPAudioUnitWindowController::genericViewForAudioUnit(unit.get()));
    ASSERT_TRUE(view);
    // No controller owns this view, so the test does. Declared after unit, it is destroyed first,
    // while the unit it shows still exists.
    std::unique_ptr<QWidget> owner(view);
    auto* slider = qobject_cast<QSlider*>(view->controlForParameter(0));
    ASSERT_TRUE(slider);
    AudioUnitParameterInfo info;
    unit->getParameterInfo(0, kAudioUnitScope_Global, 0, &info);
    const AudioUnitParameter parameter{unit.get(), 0, kAudioUnitScope_Global, 0};
    // The value is set past the slider, which can reach its last step only if the view notices the
    // change by itself.
    AUParameterSet(nullptr, nullptr, &parameter, info.maxValue, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() == ZEPAUGenericView::kSliderSteps; }, kLoadedWait));
    EXPECT_FALSE(view->findChildren<QCheckBox*>().isEmpty()) << "bypass is a property with a checkbox";
    EXPECT_GT(view->sizeHint().height(), 0);
}

TEST(ZEPAUGenericViewScale, SliderPositionsFollowALogScaleWhereThePortAsks)
{
    AudioUnitParameterInfo info;
    info.minValue = 20;
    info.maxValue = 20000;
    // Linear: (10010 - 20) / (20000 - 20) = 0.5, half of the slider's travel, which is position
    // 500.
    EXPECT_EQ(ZEPAUGenericView::sliderPositionForValue(info, 10010), 500);
    info.flags = kAudioUnitParameterFlag_DisplayLogarithmic;
    // Logarithmic: the middle is the geometric mean, sqrt(20 * 20000) = 632.455, so the same
    // position 500 now stands for a far lower value.
    EXPECT_EQ(ZEPAUGenericView::sliderPositionForValue(info, 632.455f), 500);
    EXPECT_NEAR(ZEPAUGenericView::valueForSliderPosition(info, 500), 632.455f, 0.01f);
    info.minValue = 0; // a log scale from 0 is no log scale
    // The flag is still set, but with a minimum of 0 the linear rule applies: 10000 / 20000 = 0.5,
    // again position 500.
    EXPECT_EQ(ZEPAUGenericView::sliderPositionForValue(info, 10000), 500);
}

TEST_F(EditorWindows, ClosingTellsTheDelegateOnceAndAfterTheFade)
{
    auto unit = makeEffect(kMdaDelayURI);
    ASSERT_TRUE(unit);
    auto controller = open(unit.get(), true);
    ASSERT_TRUE(controller);
    // Kept for comparing addresses only. The controller may be gone when the delegate's record is
    // checked, so it must not be dereferenced.
    ZEPAudioUnitWindowController* raw = controller.get();
    controller->showWindow();
    controller->close(true);
    controller->close(true);
    controller.reset(); // the fade holds it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.closedControllers.empty(); }, kLoadedWait));
    // Gives a second message, should the second close cause one, time to arrive before the list is
    // compared with exactly one entry.
    settleEventLoop();
    EXPECT_EQ(delegate.closedControllers, std::vector<ZEPAudioUnitWindowController*>{raw});
}

TEST_F(EditorWindows, ACloseFromAWorkerThreadRunsOnTheMainThread)
{
    auto unit = makeEffect(kMdaDelayURI);
    ASSERT_TRUE(unit);
    auto controller = open(unit.get(), true);
    ASSERT_TRUE(controller);
    controller->showWindow();
    std::thread worker([&] { controller->close(false); });
    // While the main thread blocks here it cannot run its event loop, so a close handed over to it
    // is still pending at the next check. Joining also makes the delegate's list safe to read.
    worker.join();
    EXPECT_TRUE(delegate.closedControllers.empty()) << "nothing ran on the worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.closedControllers.empty(); }, kLoadedWait));
    EXPECT_EQ(delegate.closedOnThread, QThread::currentThread());
    EXPECT_EQ(delegate.closedControllers.size(), 1u);
    EXPECT_FALSE(controller->bubbleWindow());
}

} // namespace
