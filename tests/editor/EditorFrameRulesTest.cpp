// The rules behind the editor's frame that need no view: ruler intervals, tick places and labels,
// disclosure frames, the redraw throttle, a scrolled fade's gains, the needle's redraw rule,
// and the painter canvas's pixels (1-point lines, dashes, colour blends, rotation).
#include "editor/view/ZEPAudioEditorView.h"
#include "editor/view/ZEPEditorRuler.h"
#include "editor/view/ZEPFadeRegionCell.h"
#include "editor/waveform/ZEPPainterCanvas.h"
#include "editor/waveform/ZEPRecordingCanvas.h"
#include "editor/waveform/ZEPRedrawThrottle.h"
#include "platform/TimeSource.h"
#include "platform/ui/ZEPDurationFormatter.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(EditorRuler, IntervalFollowsTheTimeOf100Points)
{
    struct Case {
        double t;
        double interval;
    };
    for (const Case& c : {Case{0.3, 0.5}, Case{90, 60}, Case{150, 120}, Case{0.005, double(0.01f)},
                          Case{1.0, 1}, Case{2.0, 2}, Case{25, 30}, Case{3600.7, 3600}})
        EXPECT_DOUBLE_EQ(ZEPEditorRuler::tickInterval(c.t, false), c.interval) << "t " << c.t;
    EXPECT_DOUBLE_EQ(ZEPEditorRuler::tickInterval(0.3, true), 0.3);
}

TEST(EditorRuler, TicksStandWhereTheirTimesFall)
{
    const QRectF strip(20, 100, 400, 5);
    // Zoom 1 at 44.1 kHz: 400 frames across, ticks every 100 points.
    const double s0 = 1000 / 44100.0;
    const auto atOne = ZEPEditorRuler::ticks(s0, s0 + 400 / 44100.0, strip, true);
    ASSERT_GE(atOne.size(), 3u);
    for (size_t i = 1; i < atOne.size(); ++i)
        EXPECT_NEAR(atOne[i].x - atOne[i - 1].x, 100.0, 1.0);

    // 0.3 s per 100 points from 1.23 s: interval 0.5, the first tick at 1.5 s.
    const auto ticks = ZEPEditorRuler::ticks(1.23, 1.23 + 1.2, strip, false);
    ASSERT_FALSE(ticks.empty());
    EXPECT_DOUBLE_EQ(ticks[0].seconds, 1.5);
    EXPECT_NEAR(ticks[0].x, 20 + 0.27 / 0.003, 1.0);
    EXPECT_NEAR(ticks[1].x - ticks[0].x, 166, 1.0);
}

// A label is centred on its tick but kept whole in the strip: the sound's start, at the
// left edge, shows "0.000", not its right half.
TEST(EditorRuler, LabelsStayWholeWithinTheStrip)
{
    const QRectF strip(20, 100, 400, 5);
    ZEPRecordingCanvas canvas;
    ZEPDurationFormatter formatter;
    formatter.setIncludeMilliseconds(true);
    ZEPEditorRuler::draw(canvas, 0, 2.0, strip, false, formatter);
    const QList<ZEPCanvasCall> labels = canvas.callsOf(ZEPCanvasCall::Text);
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.first().rect.x(), strip.x()) << qPrintable(labels.first().name);
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    for (const ZEPCanvasCall& label : labels) {
        EXPECT_GE(label.rect.x(), strip.x()) << qPrintable(label.name);
        EXPECT_LE(label.rect.x() + metrics.horizontalAdvance(label.name), strip.x() + strip.width());
    }
    // Away from the edges a label stays centred on its tick.
    const double tick = ZEPEditorRuler::ticks(0, 2.0, strip, false)[1].x;
    EXPECT_NEAR(labels[1].rect.x() + metrics.horizontalAdvance(labels[1].name) / 2, tick, 0.01);
}

TEST(EditorRuler, NoTicksWithoutWidthOrSpan)
{
    EXPECT_TRUE(ZEPEditorRuler::ticks(0, 1, QRectF(0, 0, 0, 5), false).empty());
    EXPECT_TRUE(ZEPEditorRuler::ticks(1, 1, QRectF(0, 0, 400, 5), false).empty());
    EXPECT_TRUE(ZEPEditorRuler::ticks(0, std::nan(""), QRectF(0, 0, 400, 5), false).empty());
}

TEST(EditorDisclosure, FrameFollowsTheAmount)
{
    struct Case {
        float amount;
        const char* name;
    };
    for (const Case& c : {Case{1.0f, "disclosure_1"}, Case{0.95f, "disclosure_1"}, Case{0.9f, "disclosure_2"},
                          Case{0.5f, "disclosure_6"}, Case{0.06f, "disclosure_10"}, Case{0.05f, "disclosure_11"},
                          Case{0.0f, "disclosure_11"}})
        EXPECT_EQ(ZEPAudioEditorView::disclosureImageName(c.amount), QLatin1String(c.name)) << c.amount;
}

TEST(EditorThrottle, OneRedrawQueuedPerFrameInterval)
{
    ManualTimeSource clock;
    int redraws = 0;
    ZEPRedrawThrottle throttle([&] { ++redraws; });
    throttle.frameBegan();
    clock.advance(0.01);
    throttle.request(false);
    EXPECT_EQ(redraws, 0);
    ASSERT_TRUE(throttle.hasDelayedRedraw());
    EXPECT_NEAR(throttle.delayedRedrawTime() - clock.now(), 1.0 / 30 - 0.01, 1e-9);
    throttle.request(false); // dropped: one is coming
    clock.advance(0.02);
    throttle.request(false);
    EXPECT_EQ(redraws, 0);
    clock.advance(1.0 / 30 - 0.03);
    EXPECT_EQ(redraws, 1);
    EXPECT_FALSE(throttle.hasDelayedRedraw());
    throttle.frameBegan();
    throttle.frameEnded();
    clock.advance(0.1);
    throttle.request(false); // past the interval: at once
    EXPECT_EQ(redraws, 2);
    throttle.request(true); // a marked view passes straight through
    EXPECT_EQ(redraws, 3);

    throttle.setMaxFramesPerSecond(0);
    throttle.frameBegan();
    throttle.request(false);
    EXPECT_EQ(redraws, 4);
    EXPECT_FALSE(throttle.hasDelayedRedraw());
}

TEST(EditorFadeCell, ScrolledFadeShowsTheRestOfItsCurve)
{
    ZEPFadeRegionCell& cell = ZEPFadeRegionCell::sharedFadeRegionCell();
    cell.setFadeType(8); // linear fade-in
    const std::vector<float> gains = cell.gainsForFrame(QRectF(60, 0, 100, 50), QRectF(100, 0, 500, 50));
    ASSERT_EQ(gains.size(), 60u);
    EXPECT_NEAR(gains.front(), 0.41f, 0.011f);
    EXPECT_NEAR(gains.back(), 1.0f, 0.011f);
    // Wider than any fixed buffer, and under one point: no overrun, nothing to draw.
    EXPECT_EQ(cell.gainsForFrame(QRectF(0, 0, 6000, 50), QRectF(0, 0, 6000, 50)).size(), 6000u);
    EXPECT_TRUE(cell.gainsForFrame(QRectF(0, 0, 0.5, 50), QRectF(0, 0, 600, 50)).empty());
    cell.setFadeType(0);
    EXPECT_TRUE(cell.gainsForFrame(QRectF(0, 0, 100, 50), QRectF(0, 0, 600, 50)).empty());
}

TEST(EditorNeedle, RedrawsOnlyForWholePointMovesInView)
{
    const QRectF w(31, 20, 800, 130);
    EXPECT_FALSE(ZEPAudioEditorView::needleNeedsRedraw(100.4f, 100.2f, w)); // sub-point
    EXPECT_TRUE(ZEPAudioEditorView::needleNeedsRedraw(101.5f, 100.2f, w));
    EXPECT_FALSE(ZEPAudioEditorView::needleNeedsRedraw(900, 880, w));  // both outside
    EXPECT_TRUE(ZEPAudioEditorView::needleNeedsRedraw(900, 830, w));   // leaves the view
}

// Pixels of a canvas over a 100 x 60 image: y-up, row 0 of the image is y = 59.
struct CanvasPixels {
    QImage frame{100, 60, QImage::Format_ARGB32_Premultiplied};
    CanvasPixels() { frame.fill(Qt::white); }
    QColor at(int x, int yUp) const { return frame.pixelColor(x, frame.height() - 1 - yUp); }
};

TEST(EditorCanvas, LineCoversOneColumnAndDashesFromTheBottom)
{
    CanvasPixels pixels;
    {
        ZEPPainterCanvas canvas(pixels.frame);
        canvas.drawLine(QRectF(0, 10, 100, 40), 20, Qt::black, false);
        canvas.drawLine(QRectF(0, 10, 100, 40), 40, Qt::black, true);
    }
    EXPECT_EQ(pixels.at(19, 20), QColor(Qt::white));
    EXPECT_EQ(pixels.at(20, 20), QColor(Qt::black));
    EXPECT_EQ(pixels.at(21, 20), QColor(Qt::white));
    EXPECT_EQ(pixels.at(20, 9), QColor(Qt::white));
    for (int y = 10; y < 50; ++y)
        EXPECT_EQ(pixels.at(40, y), ((y - 10) % 10) < 5 ? QColor(Qt::black) : QColor(Qt::white)) << "y " << y;
}

TEST(EditorCanvas, ColourAndSaturationBlendsGreyTheBackdrop)
{
    CanvasPixels pixels;
    pixels.frame.fill(QColor(200, 60, 40));
    {
        ZEPPainterCanvas canvas(pixels.frame);
        canvas.fillRect(QRectF(0, 0, 50, 60), QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f), ZEPBlendColor);
        canvas.fillRect(QRectF(50, 0, 50, 30), Qt::black, ZEPBlendSaturation);
    }
    for (const QColor& c : {pixels.at(10, 10), pixels.at(70, 10)}) {
        EXPECT_NEAR(c.red(), c.green(), 1);
        EXPECT_NEAR(c.green(), c.blue(), 1);
        // The backdrop's luminosity stays: 0.3 * 200 + 0.59 * 60 + 0.11 * 40.
        EXPECT_NEAR(c.red(), 99.8, 1.5);
    }
    EXPECT_EQ(pixels.at(70, 40), QColor(200, 60, 40)); // outside the fill
}

TEST(EditorCanvas, RotatedImageTurnsClockwiseOnScreen)
{
    CanvasPixels pixels;
    QImage bar(10, 10, QImage::Format_ARGB32_Premultiplied);
    bar.fill(Qt::transparent);
    for (int y = 0; y < 5; ++y) // the upper half, on screen, is red
        for (int x = 0; x < 10; ++x)
            bar.setPixelColor(x, y, Qt::red);
    {
        ZEPPainterCanvas canvas(pixels.frame);
        canvas.drawRotatedImage({QStringLiteral("bar"), bar}, QRectF(40, 20, 10, 10), QPointF(45, 25), 90, 1);
    }
    // A quarter turn clockwise takes the top half to the right.
    EXPECT_EQ(pixels.at(48, 25), QColor(Qt::red));
    EXPECT_EQ(pixels.at(41, 25), QColor(Qt::white));
}

} // namespace
