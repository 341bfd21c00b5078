// The editor host's arithmetic, its parent panel's remembered minimum size, and the host
// keeping a larger editor window over its area with scroll bars.
#include "effects/ZEPChildWindow.h"
#include "effects/ZEPChildWindowGeometry.h"
#include "effects/ZEPChildWindowView.h"
#include "effects/ZEPParentWindow.h"

#include "support/SettleEventLoop.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace G = ZEPChildWindowGeometry;

namespace {

// A parent of 300 x 200 at (100, 100) y-up on a screen with 200 points of room across.
G::GrowthInput parentWithRoom(bool sheetWithoutDelegate = false)
{
    return G::GrowthInput{QRectF(100, 100, 300, 200), QSizeF(500, 200), QSizeF(0, 0), sheetWithoutDelegate};
}

TEST(ChildWindowGeometry, ParentGrowthScrollingAndScrollBarSteps)
{
    // A 600 x 400 editor window in a 300 x 200 host area: the parent takes the 200 of room.
    const std::optional<QRectF> automatic =
        G::parentFrameForChildWindow(parentWithRoom(), QSizeF(300, 200), QSizeF(600, 400), false);
    ASSERT_TRUE(automatic);
    EXPECT_EQ(*automatic, QRectF(100, 100, 500, 200));
    EXPECT_FALSE(G::parentFrameForChildWindow(parentWithRoom(), QSizeF(300, 200), QSizeF(600, 400), true));

    // An editor view grows a sheet by dW to both sides; otherwise it stays where it is.
    const std::optional<QRectF> sheet =
        G::parentFrameForEditorView(parentWithRoom(true), QSizeF(300, 200), QSizeF(600, 400));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(*sheet, QRectF(0, 100, 500, 200));
    EXPECT_EQ(*G::parentFrameForEditorView(parentWithRoom(false), QSizeF(300, 200), QSizeF(600, 400)),
              QRectF(100, 100, 500, 200));
    // Growing in height keeps the top edge (y-up: the origin drops).
    const G::GrowthInput tall{QRectF(100, 300, 300, 200), QSizeF(300, 800), QSizeF(0, 0), false};
    EXPECT_EQ(*G::parentFrameForEditorView(tall, QSizeF(300, 200), QSizeF(300, 350)), QRectF(100, 150, 300, 350));
    // Less than a whole point: no change.
    EXPECT_FALSE(G::parentFrameForEditorView(parentWithRoom(), QSizeF(300, 200), QSizeF(300.5, 200.5)));

    EXPECT_EQ(G::scrollOrigin(1.0f, 1.0f, QSizeF(600, 400), QSizeF(500, 300)), QPoint(110, 110));
    EXPECT_EQ(G::scrollOrigin(0.0f, 0.0f, QSizeF(600, 400), QSizeF(500, 300)), QPoint(0, 0));
    EXPECT_EQ(G::shownSize(QSizeF(600, 400), QSizeF(500, 300)), QSizeF(500, 300));

    struct Step {
        float value;
        float next;
        float (*step)(float);
    };
    for (const Step& s : {Step{0.95f, 1.0f, G::lineRight}, Step{0.05f, 0.0f, G::lineLeft}, Step{0.5f, 0.6f, G::lineRight}})
        EXPECT_FLOAT_EQ(s.step(s.value), s.next) << s.value;
    EXPECT_FLOAT_EQ(G::pageRight(0.8f, 0.3f), 1.0f);
    EXPECT_FLOAT_EQ(G::pageLeft(0.2f, 0.3f), 0.0f);
}

TEST(ParentWindow, KeepsTheFirstMinimumSize)
{
    ZEPParentWindow window;
    EXPECT_EQ(window.cachedMinSize(), QSize(0, 0));
    window.setMinSize(QSize(300, 200));
    window.setMinSize(QSize(100, 100));
    EXPECT_EQ(window.cachedMinSize(), QSize(300, 200));
    EXPECT_EQ(window.minimumSize(), QSize(100, 100));
}

TEST(ChildWindowView, KeepsALargerEditorWindowOverItsAreaAndScrollsIt)
{
    ZEPParentWindow parent(QRect(100, 100, 400, 300));
    ZEPChildWindowView host(QRect(10, 10, 300, 200), &parent);
    host.setParentWindow(&parent);

    // Hidden parent: the wish is kept, nothing is attached.
    auto* content = new QWidget;
    content->resize(600, 400);
    host.setChildWindow(new ZEPChildWindow(content));
    host.setWindowVisible(true);
    EXPECT_TRUE(host.isWindowVisible());
    EXPECT_FALSE(host.isWindowAttached());

    parent.show();
    host.attachWindow(host.childWindow());
    ASSERT_TRUE(host.isWindowAttached());
    host.adjustFramesManual(true);
    const QRect area = host.screenRect().adjusted(2, 2, -2, -2);
    EXPECT_EQ(host.childWindow()->geometry().topLeft(), area.topLeft());
    EXPECT_EQ(host.childWindow()->width(), area.width() - host.verticalScroller()->width());
    EXPECT_TRUE(host.horizontalScroller()->isEnabled());
    EXPECT_TRUE(host.verticalScroller()->isEnabled());

    // The right arrow at 0.95 goes to 1, and the content is offset to its far edge + 10.
    host.horizontalScroller()->setSliderPosition(950);
    host.horizontalScroller()->triggerAction(QAbstractSlider::SliderMove);
    host.horizontalScroller()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_FLOAT_EQ(host.horizontalValue(), 1.0f);
    EXPECT_EQ(host.childWindow()->scrollOrigin().x(), 600 + 10 - host.childWindow()->width());

    // The parent closing takes the editor window away.
    QPointer<ZEPChildWindow> child = host.childWindow();
    parent.close();
    EXPECT_FALSE(child);
    EXPECT_FALSE(host.horizontalScroller()->isVisible());
}

} // namespace
