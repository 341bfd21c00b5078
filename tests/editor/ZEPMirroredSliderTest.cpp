// The normalisation slider: where its knobs stand for a value and back, and which presses it
// takes: a drag of a knob by an opaque pixel, while any other press reaches the view beneath.
#include "editor/controls/ZEPMirroredSlider.h"

#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

QImage knobImage(int width, int height, QRgb colour = qRgba(90, 90, 90, 255))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// 20 x 100 with 10 x 6 knobs: slider rectangle y 6..94, centre line 50, half 44 (y-up).
ZEPMirroredSliderCell makeCell(unsigned long alignment = 0)
{
    ZEPMirroredSliderCell cell;
    cell.setTopSliderImage(knobImage(10, 6));
    cell.setBottomSliderImage(knobImage(10, 6));
    cell.setKnobAlignment(alignment);
    return cell;
}
const QRectF kBounds(0, 0, 20, 100);

TEST(MirroredSliderCell, KnobsMirrorAboutTheCentreLine)
{
    struct Case {
        const char* name;
        double value;
        unsigned long alignment;
        QRectF top;
        QRectF bottom;
    };
    const Case cases[] = {
        {"value 0: both on the centre line", 0.0, 0, QRectF(5, 50, 10, 6), QRectF(5, 44, 10, 6)},
        {"value 1: at the slider's ends", 1.0, 0, QRectF(5, 94, 10, 6), QRectF(5, 0, 10, 6)},
        {"value 0.5, right aligned", 0.5, 8, QRectF(10, 72, 10, 6), QRectF(10, 22, 10, 6)},
        {"left aligned", 0.0, 4, QRectF(0, 50, 10, 6), QRectF(0, 44, 10, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZEPMirroredSliderCell cell = makeCell(c.alignment);
        cell.setDoubleValue(c.value);
        EXPECT_EQ(cell.topSliderRectInBounds(kBounds), c.top);
        EXPECT_EQ(cell.bottomSliderRectInBounds(kBounds), c.bottom);
    }
}

TEST(MirroredSliderCell, ValuesClampAndRoundTripThroughTheKnobs)
{
    struct Case {
        double minimum;
        double maximum;
        double set;
        double stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case c : {Case{0, 1, 5, 1}, Case{0, 1, -1, 0}, Case{0, 1, nan, 0}, Case{0, 1, 0.25, 0.25},
                         Case{0.5, 2, 1.25, 1.25}, Case{0.5, 2, 0, 0.5}}) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " set " << c.set);
        ZEPMirroredSliderCell cell = makeCell();
        cell.setMinValue(c.minimum);
        cell.setMaxValue(c.maximum);
        cell.setDoubleValue(c.set);
        EXPECT_EQ(cell.doubleValue(), c.stored);
        // The knob's edge that faces the centre line reads back the value it shows.
        const QRectF top = cell.topSliderRectInBounds(kBounds);
        const QRectF bottom = cell.bottomSliderRectInBounds(kBounds);
        EXPECT_NEAR(cell.valueForPoint(top.topLeft(), kBounds), c.stored, 0.03);
        EXPECT_NEAR(cell.valueForPoint(bottom.bottomLeft(), kBounds), c.stored, 0.03);
    }
}

// A view that records the presses that reach it, holding a slider at (30, 0, 20, 100).
class ViewBeneath : public QWidget {
public:
    ViewBeneath()
    {
        resize(100, 100);
        slider = new ZEPMirroredSlider(QRect(30, 0, 20, 100), this);
        slider->setTopSliderImage(topKnob());
        slider->setBottomSliderImage(knobImage(10, 6));
        QObject::connect(slider, &ZEPMirroredSlider::didBeginTracking, this, [this] { calls.push_back("begin"); });
        QObject::connect(slider, &ZEPMirroredSlider::action, this,
                         [this](ZEPMirroredSlider* s) { calls.push_back("action " + std::to_string(s->doubleValue())); });
        QObject::connect(slider, &ZEPMirroredSlider::didEndTracking, this, [this] { calls.push_back("end"); });
    }

    // 10 x 6, opaque in its upper rows but for the left column, whose pixels (top down) have
    // alphas 0, 128, 129, 255; its two lowest rows are transparent.
    static QImage topKnob()
    {
        QImage image = knobImage(10, 6);
        const int alphas[] = {0, 128, 129, 255};
        for (int row = 0; row < 4; ++row)
            image.setPixel(0, row, qRgba(90, 90, 90, alphas[row]));
        for (int row = 4; row < 6; ++row)
            for (int column = 0; column < 10; ++column)
                image.setPixel(column, row, qRgba(0, 0, 0, 0));
        return image;
    }

    ZEPMirroredSlider* slider = nullptr;
    std::vector<std::string> calls;
    std::vector<QPoint> pressesBeneath;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        pressesBeneath.push_back(event->position().toPoint());
        calls.push_back("press beneath");
    }
};

using Calls = std::vector<std::string>;

// Through the window, as the platform delivers them: Qt finds the widget under the pointer
// and hands an ignored press on to its parent.
void press(QWidget& view, QPoint at) { QTest::mousePress(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at); }
void move(QWidget& view, QPoint at) { QTest::mouseMove(view.windowHandle(), at); }
void release(QWidget& view, QPoint at)
{
    QTest::mouseRelease(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(MirroredSlider, PressOffAnOpaqueKnobPixelReachesTheViewBeneath)
{
    // The top knob at value 0 spans y-up 50..56: Qt rows 44 (its top row) to 49.
    struct Case {
        const char* name;
        QPoint at; // in the view beneath, Qt coordinates
        bool taken;
    };
    const Case cases[] = {
        {"alpha 0", QPoint(35, 44), false},
        {"alpha 128", QPoint(35, 45), false},
        {"alpha 129", QPoint(35, 46), true},
        {"alpha 255", QPoint(35, 47), true},
        {"opaque middle of the upper rows", QPoint(40, 45), true},
        {"transparent lower rows", QPoint(40, 49), false},
        {"slider beside the knobs", QPoint(40, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewBeneath view;
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        press(view, c.at);
        release(view, c.at);
        if (c.taken) {
            EXPECT_EQ(view.calls.front(), "begin");
            EXPECT_EQ(view.calls.back(), "end");
            EXPECT_TRUE(view.pressesBeneath.empty());
        } else {
            EXPECT_EQ(view.calls, Calls{"press beneath"});
            EXPECT_EQ(view.pressesBeneath, std::vector<QPoint>{c.at});
        }
    }
}

TEST(MirroredSlider, DragMovesBothKnobsAndCrossingTheCentreGivesZero)
{
    ViewBeneath view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Grabbed by the top knob's lower edge (Qt row 50, y-up 50), so the value follows the
    // pointer's distance from the centre line.
    press(view, QPoint(40, 47));
    move(view, QPoint(40, 47 - 22));
    move(view, QPoint(40, 47 + 30));
    move(view, QPoint(40, 47 - 44));
    release(view, QPoint(40, 47 - 44));
    // The release takes one last step.
    EXPECT_EQ(view.calls, (Calls{"begin", "action 0.500000", "action 0.000000", "action 1.000000",
                                 "action 1.000000", "end"}));
    EXPECT_EQ(view.slider->doubleValue(), 1.0);
    EXPECT_EQ(view.slider->cell().bottomSliderRectInBounds(view.slider->bounds()).y(), 0.0);
    EXPECT_FALSE(view.slider->cell().isTracking());
}

TEST(MirroredSlider, TooltipOnlyOverAKnobAndOnlyWhenSet)
{
    ZEPMirroredSlider slider(QRect(0, 0, 20, 100));
    slider.setTopSliderImage(knobImage(10, 6));
    slider.setBottomSliderImage(knobImage(10, 6));
    EXPECT_TRUE(slider.toolTipAt(QPointF(10, 52)).isEmpty());
    slider.setSliderTooltip(QStringLiteral("Normalisation of track 1"));
    EXPECT_EQ(slider.toolTipAt(QPointF(10, 52)), QStringLiteral("Normalisation of track 1"));
    EXPECT_EQ(slider.toolTipAt(QPointF(10, 46)), QStringLiteral("Normalisation of track 1"));
    EXPECT_TRUE(slider.toolTipAt(QPointF(10, 80)).isEmpty());
}

} // namespace
