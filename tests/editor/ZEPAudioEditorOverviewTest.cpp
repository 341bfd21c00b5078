// The overview strip as a scroller: its knob, a click beside it, and Option drags.
#include "editor/view/ZEPAudioEditorOverview.h"

#include <QMouseEvent>
#include <functional>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 400 points of waveform from x 20; a knob of a quarter: 100 wide.
struct Strip {
    ZEPAudioEditorOverview overview{QRect(0, 0, 440, 40)};
    // The spies are declared after the strip because they connect to it on construction; they
    // count from before the first event.
    QSignalSpy changed{&overview, &ZEPAudioEditorOverview::changed};
    QSignalSpy tracking{&overview, &ZEPAudioEditorOverview::trackingChanged};

    void send(QEvent::Type type, qreal x, Qt::KeyboardModifiers modifiers, qreal y = 20)
    {
        // Follows Qt's convention: a move names no button of its own but lists the held one, and a
        // release lists the buttons still down afterwards, here none.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(x, y), overview.mapToGlobal(QPointF(x, y)), button, buttons, modifiers);
        // Delivered synchronously and straight to the widget, so a test can check the result on
        // the next line and needs no shown window.
        QCoreApplication::sendEvent(&overview, &event);
    }
    qreal knobCentre() const { return overview.knobRect().center().x(); }
};

} // namespace

TEST(EditorOverview, knobFollowsValueAndProportion)
{
    Strip s;
    EXPECT_EQ(s.overview.knobRect(), QRectF(20, 0, 100, 40));
    s.overview.setFloatValue(1.5f);
    EXPECT_EQ(s.overview.floatValue(), 1.0f);
    // The value is clamped to 1, so the knob starts at 20 + (400 - 100) * 1 = 320 and ends with
    // the waveform at 420.
    EXPECT_EQ(s.overview.knobRect().right(), 420);
    s.overview.setFloatValue(0.5f, 0.01f);
    // A proportion of 0.01 would give a knob of 4 points, so the minimum width applies instead.
    EXPECT_EQ(s.overview.knobRect().width(), 20) << "twice the left cap's width";
}

TEST(EditorOverview, aClickBesideTheKnobCentresItInOneAction)
{
    Strip s;
    s.overview.show();
    // The press below goes through the native window, which has to be exposed before it can take
    // input.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.overview));
    QTest::mousePress(s.overview.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    EXPECT_EQ(s.changed.count(), 1);
    // The knob was at 20..120; centred on 300 it starts at 250, a value of (250 - 20) / 300, about
    // 0.77.
    EXPECT_NEAR(s.knobCentre(), 300, 1);
    EXPECT_TRUE(s.overview.isTracking());
    s.overview.setFloatValue(0.0f);
    EXPECT_NEAR(s.knobCentre(), 300, 1) << "values from outside wait while tracking";
    QTest::mouseRelease(s.overview.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20));
    // The release adds no second change, because the press had already moved the knob.
    EXPECT_EQ(s.changed.count(), 1);
    EXPECT_EQ(s.tracking.count(), 2);
    EXPECT_FALSE(s.overview.isTracking());
}

TEST(EditorOverview, anOptionDragMovesATenthOfTheKnobPerEventTowardTheMovement)
{
    // The step is a tenth of the proportion 0.25, so 0.025 in value per event, and only the sign
    // of the horizontal movement counts. The moves 199, 150, 149 go left by 1, 49 and 1, three
    // equal steps that end at 0.425.
    struct DragCase {
        const char* name;
        std::vector<qreal> moves; // x of each drag event, from a press at 200
        float value;
    } const cases[] = {
        {"no horizontal movement moves nothing", {200, 200}, 0.5f},
        {"left, by any distance", {199, 150, 149}, 0.5f - 3 * 0.025f},
        {"right", {260}, 0.5f + 0.025f},
    };
    for (const DragCase& c : cases) {
        Strip s;
        s.overview.setFloatValue(0.5f);
        s.send(QEvent::MouseButtonPress, 200, Qt::AltModifier);
        // The moves come at y 30 after a press at y 20, so the first case also shows that vertical
        // movement alone scrolls nothing.
        for (qreal x : c.moves)
            s.send(QEvent::MouseMove, x, Qt::AltModifier, 30);
        s.send(QEvent::MouseButtonRelease, c.moves.back(), Qt::AltModifier);
        EXPECT_FLOAT_EQ(s.overview.floatValue(), c.value) << c.name;
    }
}

TEST(EditorOverview, aDragThatLosesItsReleaseEndsAndTheKnobFollowsTheEditorAgain)
{
    struct LossCase {
        const char* name;
        std::function<void(Strip&)> lose;
    } const cases[] = {
        {"the window went to the back", [](Strip& s) {
             QEvent deactivate(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(&s.overview, &deactivate);
         }},
        {"the strip was hidden", [](Strip& s) { s.overview.hide(); }},
        {"a move came with the button up", [](Strip& s) {
             // No button is held in this move, which tells the strip that the release went
             // elsewhere.
             QMouseEvent move(QEvent::MouseMove, QPointF(250, 20), s.overview.mapToGlobal(QPointF(250, 20)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QCoreApplication::sendEvent(&s.overview, &move);
         }},
    };
    for (const LossCase& c : cases) {
        Strip s;
        // Shown first, since hiding a widget that was never visible would send it no hide event.
        s.overview.show();
        s.send(QEvent::MouseButtonPress, 50, Qt::NoModifier);
        ASSERT_TRUE(s.overview.isTracking()) << c.name;
        c.lose(s);
        EXPECT_FALSE(s.overview.isTracking()) << c.name;
        // One signal for the press and one for the loss; without the second a listener would
        // believe the drag is still going on.
        EXPECT_EQ(s.tracking.count(), 2) << c.name << ": the end is told";
        // A value from outside is ignored during tracking, so its arrival here proves that the
        // drag has really ended.
        s.overview.setFloatValue(0.75f);
        EXPECT_EQ(s.overview.floatValue(), 0.75f) << c.name;
    }
}
