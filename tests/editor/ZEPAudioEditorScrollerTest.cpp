// The editor's scroller: where its parts lie, and what a press on each tells the owner, at
// once and repeated while held, on a manual clock.
#include "editor/view/ZEPAudioEditorScroller.h"

#include "platform/TimeSource.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Part = ZEPScrollerGeometry::Part;

// One point to look up in a scroller of the given size and state; only x varies, as the test keeps
// y at 7, mid-height.
struct PartCase {
    const char* name;
    QSizeF size;
    float value;
    float proportion;
    qreal x;
    Part part;
};

TEST(ScrollerGeometry, PartUnderAPoint)
{
    // 215 x 15: arrows 0..15 and 200..215, trough 15..200 (185 long).
    const QSizeF size(215, 15);
    // Proportion 0.2 makes the knob 185 * 0.2 = 37 wide with 148 of travel, so value 0.5 puts it
    // at 89..126 and value 1 at 163..200. Proportion 0.001 would give a knob of 0.185; a hit at 26
    // shows that a minimum width over 11 applies. The last case shows that the right edge itself,
    // x 215, is already outside.
    const PartCase cases[] = {
        {"left arrow", size, 0.5f, 0.2f, 3, ZEPScrollerGeometry::DecrementLine},
        {"right arrow", size, 0.5f, 0.2f, 210, ZEPScrollerGeometry::IncrementLine},
        {"trough left of a centred knob", size, 0.5f, 0.2f, 40, ZEPScrollerGeometry::DecrementPage},
        {"centred knob", size, 0.5f, 0.2f, 107, ZEPScrollerGeometry::Knob},
        {"trough right of a centred knob", size, 0.5f, 0.2f, 180, ZEPScrollerGeometry::IncrementPage},
        {"knob at the start", size, 0.0f, 0.2f, 16, ZEPScrollerGeometry::Knob},
        {"knob at the end", size, 1.0f, 0.2f, 199, ZEPScrollerGeometry::Knob},
        {"tiny proportion keeps a knob to grab", size, 0.0f, 0.001f, 26, ZEPScrollerGeometry::Knob},
        {"proportion 1 leaves no knob nor pages", size, 0.5f, 1.0f, 107, ZEPScrollerGeometry::NoPart},
        {"proportion 0.999 has a knob", size, 0.5f, 0.999f, 107, ZEPScrollerGeometry::Knob},
        {"value beyond 1 is the end", size, 7.0f, 0.2f, 199, ZEPScrollerGeometry::Knob},
        {"too narrow for arrows", QSizeF(40, 15), 0.0f, 0.5f, 3, ZEPScrollerGeometry::Knob},
        {"outside", size, 0.5f, 0.2f, 215, ZEPScrollerGeometry::NoPart},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZEPScrollerGeometry(c.size, c.value, c.proportion).testPart(QPointF(c.x, 7)), c.part);
    }
}

TEST(ScrollerGeometry, KnobPlacementAndValueRoundTrip)
{
    const ZEPScrollerGeometry parts(QSizeF(215, 15), 0.25f, 0.2f);
    // The tolerance is needed because 0.2f is not exactly 0.2, which leaves the width slightly off
    // 37.
    EXPECT_NEAR(parts.knob.width(), 37.0, 1e-5);
    EXPECT_NEAR(parts.knob.x(), 15 + 148 * 0.25, 1e-5);
    // The inverse of the placement: the knob starts at 52, and (52 - 15) / 148 gives 0.25 again.
    // Positions beyond the trough are clamped to 0 and 1.
    EXPECT_FLOAT_EQ(parts.valueForKnobX(parts.knob.x()), 0.25f);
    EXPECT_EQ(parts.valueForKnobX(-100), 0.0f);
    EXPECT_EQ(parts.valueForKnobX(1000), 1.0f);
    // Proportion 1 leaves no travel to divide by, so the answer is 0 for want of a position.
    EXPECT_EQ(ZEPScrollerGeometry(QSizeF(215, 15), 0, 1).valueForKnobX(50), 0.0f) << "no knob";
}

// Every signal of a scroller, as "name" in order.
class ScrollerLog : public QObject {
public:
    explicit ScrollerLog(ZEPAudioEditorScroller& scroller)
    {
        // Builds one slot per signal name, so that all signals land in the same list and their
        // relative order can be checked.
        const auto record = [this](const char* name) {
            return [this, name](ZEPAudioEditorScroller* s) {
                calls.push_back(name);
                // The state is read inside the signal, so the entry is right only if the scroller
                // changes its state before it emits.
                if (std::string(name) == "tracking")
                    calls.back() += s->isTracking() ? " on" : " off";
            };
        };
        connect(&scroller, &ZEPAudioEditorScroller::trackingChanged, this, record("tracking"));
        connect(&scroller, &ZEPAudioEditorScroller::scrollLineLeft, this, record("line left"));
        connect(&scroller, &ZEPAudioEditorScroller::scrollLineRight, this, record("line right"));
        connect(&scroller, &ZEPAudioEditorScroller::scrollPageLeft, this, record("page left"));
        connect(&scroller, &ZEPAudioEditorScroller::scrollPageRight, this, record("page right"));
        connect(&scroller, &ZEPAudioEditorScroller::action, this, record("action"));
    }
    // Hands over the calls and empties the list, so each check sees just what happened since the
    // one before.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

void sendMouse(QWidget& widget, QEvent::Type type, const QPointF& at)
{
    // A release lists no held buttons, since Qt reports the state after the event.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

using Calls = std::vector<std::string>;

class ScrollerPress : public testing::Test {
protected:
    // Declared before the scroller so that it exists when the scroller is built and outlives it;
    // time moves only when a test advances it.
    ManualTimeSource clock;
    ZEPAudioEditorScroller scroller{QRect(0, 0, 215, 15)};
    ScrollerLog log{scroller};

    // The log is already connected here, yet the tests find no entry from this call: setting the
    // value from outside emits nothing that it records.
    void SetUp() override { scroller.setFloatValue(0.5f, 0.2f); }
};

TEST_F(ScrollerPress, EnabledOnlyWithSomethingToScroll)
{
    scroller.setFloatValue(0.5f, 1.0f);
    EXPECT_FALSE(scroller.isEnabled());
    scroller.setFloatValue(0.5f, 0.999f);
    // Even a sliver of hidden content enables it; only a proportion of 1 leaves nothing to scroll.
    EXPECT_TRUE(scroller.isEnabled());
}

TEST_F(ScrollerPress, HeldArrowRepeatsEvery70Milliseconds)
{
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(3, 7));
    // An arrow reports tracking and its line signal but no action, unlike the trough, which
    // reports action without tracking.
    EXPECT_EQ(log.take(), (Calls{"tracking on", "line left"}));
    clock.advance(0.069);
    EXPECT_EQ(log.take(), Calls{});
    clock.advance(0.002);
    EXPECT_EQ(log.take(), Calls{"line left"});
    clock.advance(0.14);
    // Repeats fall due at 0.07, 0.14 and 0.21 s; the clock now stands at 0.211, so two more have
    // fired.
    EXPECT_EQ(log.take(), (Calls{"line left", "line left"}));
    sendMouse(scroller, QEvent::MouseButtonRelease, QPointF(3, 7));
    clock.advance(1.0);
    // A whole second after the release adds no line, so the release stopped the repeat.
    EXPECT_EQ(log.take(), Calls{"tracking off"});

    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(210, 7));
    clock.advance(0.071);
    sendMouse(scroller, QEvent::MouseButtonRelease, QPointF(210, 7));
    EXPECT_EQ(log.take(), (Calls{"tracking on", "line right", "line right", "tracking off"}));
}

TEST_F(ScrollerPress, HeldTroughRepeatsEvery100MillisecondsUntilTheKnobArrives)
{
    // The owner moves the knob a page towards the pointer each time.
    QObject::connect(&scroller, &ZEPAudioEditorScroller::scrollPageLeft, &scroller,
                     [this] { scroller.setFloatValue(scroller.floatValue() - 0.2f, 0.2f); });
    // The press pages at once. The owner's slot takes the value from 0.5 to 0.3, which moves the
    // knob's left edge from 89 to 59.4, still right of the pointer at 40, so a further page is
    // due.
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(40, 7));
    EXPECT_EQ(log.take(), (Calls{"page left", "action"}));
    clock.advance(0.099);
    EXPECT_EQ(log.take(), Calls{});
    clock.advance(0.002);
    // The second page sets 0.1 and the knob's left edge to 15 + 148 * 0.1 = 29.8; being 37 wide,
    // the knob now covers 40.
    EXPECT_EQ(log.take(), (Calls{"page left", "action"}));
    // The knob (value 0.1, x 15..52) now lies under the pointer: action alone.
    clock.advance(0.1);
    EXPECT_EQ(log.take(), Calls{"action"});
    sendMouse(scroller, QEvent::MouseButtonRelease, QPointF(40, 7));
    clock.advance(1.0);
    // No tracking was reported on the press, so none ends here, and the repeat has stopped.
    EXPECT_EQ(log.take(), Calls{});
}

TEST_F(ScrollerPress, KnobDragReportsTrackingAtBothEndsAndTheValueBetween)
{
    sendMouse(scroller, QEvent::MouseButtonPress, QPointF(107, 7));
    sendMouse(scroller, QEvent::MouseMove, QPointF(107 + 37, 7));
    // The knob keeps its offset from the pointer: moved by 37 it goes from 89 to 126, and (126 -
    // 15) / 148 is 0.75.
    EXPECT_FLOAT_EQ(scroller.floatValue(), 0.75f);
    sendMouse(scroller, QEvent::MouseMove, QPointF(400, 7));
    EXPECT_EQ(scroller.floatValue(), 1.0f);
    sendMouse(scroller, QEvent::MouseMove, QPointF(500, 7));
    sendMouse(scroller, QEvent::MouseButtonRelease, QPointF(500, 7));
    // Three moves give two actions, because the move from 400 to 500 leaves the value at its limit
    // of 1.
    EXPECT_EQ(log.take(), (Calls{"tracking on", "action", "action", "tracking off"}));
}

} // namespace
