// The editor sheet's own views: the editor view and the overview recoloured by the
// controller's "editorSettings", the overview's playback band redrawing only where it was and
// where it goes, and the zoom slider's knob and drag callbacks.
#include "editor/sheet/CKAudioEditorOverview.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/controls/GJCustomSlider.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "platform/UserDefaults.h"
#include "platform/ui/AppKitExtensions.h"

#include "support/PaintRecorder.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace clipdeck::test;

namespace {

// Starts from the defaults so that keys it leaves alone keep their usual colours. The track keys
// get four different colours, so a mix-up between tracks fails the comparison.
QVariantMap recoloured()
{
    QVariantMap settings = CKEditorController::defaultEditorColors();
    setColorForKey(settings, QColor(Qt::red), "trackOneColor");
    setColorForKey(settings, QColor(Qt::green), "trackOneSecondaryColor");
    setColorForKey(settings, QColor(Qt::blue), "trackTwoColor");
    setColorForKey(settings, QColor(Qt::cyan), "trackTwoSecondaryColor");
    setColorForKey(settings, QColor(Qt::magenta), "waveformBackgroundColor");
    setColorForKey(settings, QColor(Qt::darkRed), "backgroundColor");
    setColorForKey(settings, QColor(Qt::darkGreen), "fadeColor");
    return settings;
}

// A zoom slider 120 points wide with a knob 12 wide and 14 high.
void setUpSlider(GJCustomSlider& slider)
{
    // The knob leaves 120 - 12 = 108 points of travel, which the knob and drag tests count on, and
    // (16 - 14) / 2 = 1 point above and below it.
    slider.resize(120, 16);
    QImage knob(12, 14, QImage::Format_ARGB32);
    knob.fill(Qt::black);
    slider.setKnobImage(knob);
}

} // namespace

TEST(EditorSheetColours, aSettingsChangeRecoloursAnOpenViewAndOverviewAtOnce)
{
    CKEditorController controller(UserDefaults::standardUserDefaults());
    controller.setEditorSettings(CKEditorController::defaultEditorColors());
    CKAudioEditorView view(QRect(0, 0, 600, 200), nullptr, &controller);
    CKAudioEditorOverview overview(QRect(0, 0, 600, 40), nullptr, &controller);
    // Two channels make two waveform cells. They must exist before the settings change, since the
    // test is about recolouring cells already there.
    overview.setSamples({{0.5f, 0.25f}, {0.1f, 0.2f}});
    EXPECT_EQ(view.maxFadeLength(), 30.0);

    controller.setEditorSettings(recoloured());
    EXPECT_EQ(view.colorForKey("trackOneColor"), QColor(Qt::red));
    EXPECT_EQ(view.colorForKey("trackOneSecondaryColor"), QColor(Qt::green));
    // The view gives track two at three quarters opacity, while the overview's second cell below
    // takes the same blue opaque.
    EXPECT_EQ(view.colorForKey("trackTwoColor"), QColor::fromRgbF(0, 0, 1, 0.75f));
    EXPECT_EQ(view.colorForKey("waveformBackgroundColor"), QColor(Qt::magenta));
    EXPECT_EQ(view.colorForKey("backgroundColor"), QColor::fromRgbF(0.91f, 0.91f, 0.91f)) << "fixed";
    EXPECT_EQ(view.colorForKey("fadeHighlight"), QColor(Qt::darkGreen));
    EXPECT_EQ(view.colorForKey("endFadeHighlight"), QColor(Qt::darkGreen));
    EXPECT_TRUE(view.normalizationNeedsUpdate());

    ASSERT_EQ(overview.cells().size(), 2u);
    // These pointers are borrowed from the overview and the first is read again after the reset at
    // the end, so nothing in between may replace the cells. The cast gives null for another cell
    // type.
    const auto* first = dynamic_cast<ZEPAudioWaveformShaderCell*>(overview.cells()[0].get());
    const auto* second = dynamic_cast<ZEPAudioWaveformShaderCell*>(overview.cells()[1].get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->waveformColor(), QColor(Qt::red));
    EXPECT_EQ(first->secondaryWaveformColor(), QColor(Qt::green));
    EXPECT_EQ(second->waveformColor(), QColor(Qt::blue));
    EXPECT_EQ(second->secondaryWaveformColor(), QColor(Qt::cyan));
    EXPECT_FALSE(overview.backgroundPattern().textureImage().isNull()) << "a pattern of the scroller's image";

    // Stored without a notice: the open views keep what they show.
    controller.resetEditorColors();
    EXPECT_EQ(view.colorForKey("trackOneColor"), QColor(Qt::red));
    EXPECT_EQ(first->waveformColor(), QColor(Qt::red));
}

TEST(EditorSheetOverview, movingThePlaybackBandRedrawsOnlyItsOldAndNewPlaces)
{
    CKEditorController controller(UserDefaults::standardUserDefaults());
    CKAudioEditorOverview overview(QRect(0, 0, 440, 40), nullptr, &controller);
    overview.setDuration(1000);
    overview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overview));
    overview.setPlaybackLocation(100);
    // The paints caused by showing the window and by the first location must be over before the
    // recorder is attached, or they would count as part of the move.
    settleEventLoop();
    PaintRecorder recorder(&overview);

    const QRectF before = overview.playbackIndicatorRectForLocation(100);
    const QRectF after = overview.playbackIndicatorRectForLocation(600);
    EXPECT_EQ(after.width(), 5.0);
    // The 440 points are a 400-point track with 20 at each end. Location 600 of 1000 gives 240 +
    // 20 - 2.5 = 257.5, rounded up to 258; the 2.5 is half the band's width and centres it.
    EXPECT_EQ(after.x(), std::ceil(600 / 1000.0 * 400 + 20 - 2.5));
    overview.setPlaybackLocation(600);
    ASSERT_TRUE(waitUntil([&] { return !recorder.painted.isEmpty(); }));
    settleEventLoop();
    // The bands are in view points and the painted region in Qt's, so both are converted. Rounding
    // outwards allows the pixels a band covers only in part.
    const QRegion allowed =
        QRegion(overview.convertRectToQt(before).toAlignedRect()) + QRegion(overview.convertRectToQt(after).toAlignedRect());
    EXPECT_TRUE(recorder.painted.subtracted(allowed).isEmpty());
    // Without this check and the next, a redraw that left the old band standing or never drew the
    // new one would pass.
    EXPECT_TRUE(recorder.painted.intersects(overview.convertRectToQt(before).toAlignedRect()));
    EXPECT_TRUE(recorder.painted.intersects(overview.convertRectToQt(after).toAlignedRect()));

    recorder.painted = QRegion();
    overview.setPlaybackLocation(600);
    settleEventLoop();
    EXPECT_TRUE(recorder.painted.isEmpty()) << "the same place twice redraws nothing";
}

TEST(EditorSheetOverview, withoutADurationNothingIsPlacedOrDrawn)
{
    CKEditorController controller(UserDefaults::standardUserDefaults());
    CKAudioEditorOverview overview(QRect(0, 0, 440, 40), nullptr, &controller);
    overview.setRegions({ZEPAudioRegion::regionAtIndex(10, 20)});
    overview.setMarkers({ZEPAudioMarker::markerWithName("m", 15)});
    // A place comes from location / duration: 0 gives no finite result, and -5 would put location
    // 10 at -2 times the track.
    for (const SInt64 duration : {SInt64(0), SInt64(-5)}) {
        overview.setDuration(duration);
        EXPECT_TRUE(overview.playbackIndicatorRectForLocation(10).isEmpty());
        overview.setPlaybackLocation(duration + 7);
        const QImage drawn = overview.grab().toImage(); // draws without a non-finite place
        EXPECT_FALSE(drawn.isNull());
    }
}

TEST(EditorSheetZoomSlider, theKnobRunsFromTheLeftEndToTheRightEnd)
{
    GJCustomSlider slider;
    setUpSlider(slider);
    // The expected left edge is (value - min) / (max - min) * 108, held to the ends of the travel:
    // 0.5 gives 54, and 7 gives 108 just as 1 does. NaN and an empty range have no usable quotient
    // and are expected at 0.
    const struct {
        double min, max;
        float value;
        double left;
    } cases[] = {
        {0, 1, 0.0f, 0},           {0, 1, 1.0f, 108},     {0, 1, 0.5f, 54},
        {0, 1, 7.0f, 108},         {0, 1, std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5, 0.5, 0.5f, 0},       // an empty range pins the knob left
    };
    for (const auto& c : cases) {
        slider.setMinValue(c.min);
        slider.setMaxValue(c.max);
        slider.setFloatValue(c.value);
        EXPECT_EQ(slider.knobRect(), QRectF(c.left, 1, 12, 14)) << c.min << ".." << c.max << " at " << c.value;
    }
}

TEST(EditorSheetZoomSlider, aDragTellsTheDelegateBeforeAndAfterAndSendsTheValue)
{
    GJCustomSlider slider;
    setUpSlider(slider);
    QStringList heard;
    // A local class cannot capture the test's variables, so it holds a pointer to the list, which
    // must be set before the slider calls back.
    struct Delegate : GJSliderDelegate {
        QStringList* heard;
        void sliderDidBegin(GJSlider*) override { *heard << "begin"; }
        void sliderDidEnd(GJSlider*) override { *heard << "end"; }
    } delegate;
    delegate.heard = &heard;
    slider.setDelegate(&delegate);
    QObject::connect(&slider, &GJSlider::action, &slider,
                     [&heard](GJSlider* sender) { heard << QString::number(sender->floatValue(), 'f', 2); });
    // x 6 is the knob's centre at value 0, so the later points give (60 - 6) / 108 = 0.50 and (114
    // - 6) / 108 = 1.00. The press adds only "begin", and the release sends its value before
    // "end".
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mouseMove(&slider, QPoint(60, 8));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(114, 8));
    EXPECT_EQ(heard, QStringList({"begin", "0.50", "1.00", "end"}));

    // A delegate with neither callback is fine; the value still comes.
    GJSliderDelegate silent;
    slider.setDelegate(&silent);
    heard.clear();
    // The slider still holds 1.00 from the drag. Releasing at 6 leaves it at (6 - 6) / 108 = 0,
    // and the value is heard once, not once per event.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    EXPECT_EQ(heard, QStringList({"0.00"}));
}
