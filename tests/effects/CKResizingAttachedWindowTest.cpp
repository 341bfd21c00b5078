/*
 * Checks the geometry of bubble windows attached to a parent: the margins around the view, growth
 * with the view, following the parent's moves, placement above a point and refusal to close. A
 * test shows a parent, creates a bubble around a plain widget and compares positions. Layout is
 * checked directly, while repaints and moves are waited for.
 */
#include "effects/CKResizingAttachedWindow.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts the paints a bubble gets, so a test sees that it redrew.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning true would swallow the event, and the bubble would never paint.
        return false;
    }
};

struct ParentWindow {
    ParentWindow()
    {
        window.setGeometry(100, 100, 600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
};

TEST(CKResizingAttachedWindow, HoldsTheViewTenPointsInsideAContainerTwentyLarger)
{
    ParentWindow parent;
    auto* view = new QWidget;
    view->resize(120, 80);
    auto bubble = CKResizingAttachedWindow::create(view, {300, 200}, &parent.window, 8, 40);
    ASSERT_TRUE(bubble);
    bubble->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.get()));
    EXPECT_EQ(view->pos(), QPoint(10, 10));
    EXPECT_EQ(bubble->containerView()->size(), QSize(140, 100));
    const QSize before = bubble->size();

    PaintCounter counter;
    bubble->installEventFilter(&counter);
    view->resize(200, 150);
    // Read without a wait: resizing the view must resize container and bubble before resize()
    // returns.
    EXPECT_EQ(bubble->containerView()->size(), QSize(220, 170));
    EXPECT_EQ(view->pos(), QPoint(10, 10));
    // The view grew from 120x80 to 200x150, and the bubble by the same 80x70, so its surround
    // keeps its size.
    EXPECT_EQ(bubble->size(), before + QSize(80, 70));
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }));
}

TEST(CKResizingAttachedWindow, FollowsItsParentWindowsMoves)
{
    ParentWindow parent;
    auto* view = new QWidget;
    view->resize(120, 80);
    auto bubble = CKResizingAttachedWindow::create(view, {300, 200}, &parent.window, 8, 40);
    bubble->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.get()));
    const QPoint before = bubble->pos();
    parent.window.move(parent.window.pos() + QPoint(35, -20));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bubble->pos() == before + QPoint(35, -20); }))
        << "moved to " << bubble->pos().x() << "," << bubble->pos().y();
}

TEST(TQAttachedWindow, ANullViewMakesNoBubbleAndSideEightPointsDownAtThePoint)
{
    EXPECT_FALSE(TQAttachedWindow::create(nullptr, {0, 0}));
    ParentWindow parent;
    auto* view = new QWidget;
    view->resize(120, 80);
    auto bubble = TQAttachedWindow::create(view, {300, 100}, &parent.window, 8, 40);
    // The point is 100 above the parent's bottom edge: in Qt's coordinates, at y = 400.
    const QPoint point = parent.window.geometry().topLeft() + QPoint(300, 400 - 100);
    // With the parent at (100, 100) the point is (400, 400), so the bubble ends at y = 360, the
    // distance of 40 above it. QRect's bottom() and right() name the last pixel inside, hence the
    // + 1.
    EXPECT_EQ(bubble->geometry().bottom() + 1, point.y() - 40);
    EXPECT_EQ(bubble->geometry().right() + 1, point.x() + 18);
}

TEST(TQAttachedWindow, ACloseGestureOnTheBubbleClosesNeitherItNorItsParentWindow)
{
    ParentWindow parent;
    auto* view = new QWidget;
    view->resize(120, 80);
    auto bubble = TQAttachedWindow::create(view, {300, 100}, &parent.window, 8, 40);
    bubble->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bubble.get()));
    // close() returns false when the widget turns the close event down.
    EXPECT_FALSE(bubble->close());
    EXPECT_TRUE(bubble->isVisible());
    EXPECT_TRUE(parent.window.isVisible()) << "closing the board window would quit";
}

} // namespace
