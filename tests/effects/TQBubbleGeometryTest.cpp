/*
 * Checks the geometry of a bubble window with numbers worked out by hand: where the window and its
 * view go for each side, which side is chosen automatically, how sizes are limited, and the shape
 * of the arrow and outline. The functions take a style, a view size and a point, and keep no state
 * between calls. Coordinates are y-up, so a window above the point has the larger y. Side numbers
 * say where the bubble lies from the point and which part of its edge carries the arrow.
 */
#include "effects/TQBubbleGeometry.h"

#include <gtest/gtest.h>

using namespace TQBubbleGeometry;

namespace {

const QSizeF kView(200, 100);
const QPointF kPoint(500, 400);

// With the default style, half of the base width 20 plus the corner radius 8 gives 18. Without the
// round corner only the 10 remains.
TEST(TQBubbleGeometry, ArrowInsetIsHalfTheBasePlusTheRoundedCornerBesideIt)
{
    TQBubbleStyle style;
    EXPECT_DOUBLE_EQ(arrowInset(style, 1.0), 18.0);
    style.drawsRoundCornerBesideArrow = false;
    EXPECT_DOUBLE_EQ(arrowInset(style, 1.0), 10.0);
}

TEST(TQBubbleGeometry, OriginsOfEverySide)
{
    const TQBubbleStyle style; // margin 2, arrow height 16: W = 204 (+16), H = 104 (+16)
    // d is the distance from the point to the window, i the arrow inset of the default style, and
    // p and q the coordinates of kPoint.
    const double d = 40, i = 18, p = 500, q = 400;
    // The arrow adds its 16 to the width for bubbles left or right of the point, and to the height
    // for those above or below. The view moves by 16 only when the arrow is on the left or bottom
    // edge. Side 2 starts at x = 500 + 40 = 540 with its view at 2 + 16 = 18, while side 0 starts
    // at 500 - 220 - 40 = 240 with its view at 2. Side 12 has no room for an arrow and ignores the
    // distance.
    struct Case {
        int side;
        QRectF window;
        QPointF viewOrigin;
    } cases[] = {
        {0, {p - 220 - d, q - 52, 220, 104}, {2, 2}},
        {1, {p - 102, q - 120 - d, 204, 120}, {2, 2}},
        {2, {p + d, q - 52, 220, 104}, {18, 2}},
        {3, {p - 102, q + d, 204, 120}, {2, 18}},
        {4, {p - 220 - d, q - i, 220, 104}, {2, 2}},
        {5, {p - 220 - d, q - 104 + i, 220, 104}, {2, 2}},
        {6, {p + d, q - i, 220, 104}, {18, 2}},
        {7, {p + d, q - 104 + i, 220, 104}, {18, 2}},
        {8, {p - 204 + i, q + d, 204, 120}, {2, 18}},
        {9, {p - i, q + d, 204, 120}, {2, 18}},
        {10, {p - 204 + i, q - 120 - d, 204, 120}, {2, 2}},
        {11, {p - i, q - 120 - d, 204, 120}, {2, 2}},
        {12, {p, q, 204, 104}, {2, 2}},
    };
    for (const Case& c : cases) {
        const TQBubbleLayout placed = layout(style, kView, kPoint, c.side, d, 1.0);
        EXPECT_EQ(placed.windowFrame, c.window) << "side " << c.side;
        EXPECT_EQ(placed.viewFrame, QRectF(c.viewOrigin, kView)) << "side " << c.side;
    }
}

TEST(TQBubbleGeometry, SideEightAtDistanceFortySitsAboveWithItsRightEdgeEighteenRightOfThePoint)
{
    const QRectF frame = layout(TQBubbleStyle(), kView, kPoint, 8, 40, 1.0).windowFrame;
    EXPECT_DOUBLE_EQ(frame.y(), kPoint.y() + 40); // y-up: the bottom edge
    EXPECT_DOUBLE_EQ(frame.x() + frame.width(), kPoint.x() + 18);
}

TEST(TQBubbleGeometry, AutomaticSide)
{
    const TQBubbleStyle style;
    const QRectF screen(0, 0, 1280, 1000); // y-up
    // A parent window wide and tall around the point, so that no refinement applies.
    const QRectF wideParent(0, 0, 1280, 1000);
    // Below needs 120 + 40 = 160 under the point, so y = 600 fits and y = 60 does not. Right needs
    // 220 + 40 = 260, which x = 1250 lacks on a screen 1280 wide, so left is taken. The parent
    // then moves the arrow along the edge: centred below x = 640, the bubble spans 538 to 742. A
    // parent starting at 700 gives side 11, which spans 622 to 826, and one ending at 700 gives
    // side 10, which spans 454 to 658.
    struct Case {
        const char* where;
        QPointF point;
        QRectF parent;
        int side;
    } cases[] = {
        {"room below", {640, 600}, {300, 300, 600, 600}, 1},
        {"near the bottom", {640, 60}, {200, 0, 900, 100}, 2},
        {"near the bottom-right corner", {1250, 60}, {1000, 0, 280, 100}, 0},
        {"near the bottom-right, full height", {1250, 30}, wideParent, 4},
        {"near the bottom, refined upward", {640, 60}, {200, 20, 900, 500}, 6},
        {"top-right corner, nothing fits but above", {1250, 10}, {1000, 5, 280, 1}, 4},
        {"below, parent starts right of the bubble's middle", {640, 600}, {700, 0, 500, 1000}, 11},
        {"below, parent ends left of the bubble's middle", {640, 600}, {0, 0, 700, 1000}, 10},
        {"right, parent ends below the bubble's middle", {640, 120}, {0, 0, 1280, 150}, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bestSide(style, kView, c.point, 40, 1.0, screen, c.parent), c.side) << c.where;
}

TEST(TQBubbleGeometry, AutomaticSideAboveAndItsRefinements)
{
    TQBubbleStyle style;
    const QRectF screen(0, 0, 300, 1000);
    const QSizeF wide(280, 100); // neither right nor left fits on a narrow screen
    // Sideways the bubble needs 280 + 4 + 16 + 40 = 340, more than the whole screen, and below it
    // needs 160 where there is 100. Above remains, centred from 8 to 292. At x = 20 the centred
    // bubble would start left of the parent, and at x = 290 it would end right of it, so the arrow
    // moves to the left or right end.
    EXPECT_EQ(bestSide(style, wide, {150, 100}, 40, 1.0, screen, {0, 0, 300, 1000}), 3);
    EXPECT_EQ(bestSide(style, wide, {20, 100}, 40, 1.0, screen, {30, 0, 270, 1000}), 9);
    EXPECT_EQ(bestSide(style, wide, {290, 100}, 40, 1.0, screen, {0, 0, 295, 1000}), 8);
}

TEST(TQBubbleGeometry, SettersKeepTheirLimits)
{
    TQBubbleStyle style;
    style.borderWidth = 1.0;
    EXPECT_DOUBLE_EQ(borderWidthAfterSetting(style, 1.5), 1.0) << "same whole-number part";
    EXPECT_DOUBLE_EQ(borderWidthAfterSetting(style, 5.0), 2.0) << "cut to the margin";
    EXPECT_DOUBLE_EQ(viewMarginAfterSetting(style, -3.0), 0.0);
    EXPECT_DOUBLE_EQ(arrowHeightAfterSetting(style, 16.7), 16.0);

    EXPECT_DOUBLE_EQ(limitedCornerRadius(style, kView, 8.0), 8.0);
    // The limit comes from the shorter side of the view: 100 plus a margin of 2 on both sides,
    // less the arrow base of 20, halved to 42. The radius of 8 above is under it and stays.
    EXPECT_DOUBLE_EQ(limitedCornerRadius(style, kView, 100.0), (4 + 100 - 20) / 2.0);
    EXPECT_DOUBLE_EQ(limitedArrowBaseWidth(style, kView, 200.0), 4 + 100 - 16);
}

TEST(TQBubbleGeometry, TinyContentGivesNoNegativeRadiusOrBase)
{
    TQBubbleStyle style;
    const QSizeF tiny(3, 3);
    style.cornerRadius = limitedCornerRadius(style, tiny, style.cornerRadius);
    EXPECT_EQ(style.cornerRadius, 0.0);
    // The limits for this view fall below zero, (4 + 3 - 20) / 2 for the radius and 4 + 3 - 16 for
    // the base, and are raised to 0. The radius is set back to 8 so that the base is tested
    // against the default corners.
    style.cornerRadius = 8.0;
    EXPECT_EQ(limitedArrowBaseWidth(style, tiny, 20.0), 0.0);
}

TEST(TQBubbleGeometry, ArrowVerticesOnEachEdge)
{
    const TQBubbleStyle style;
    // The body around a view at (2, 2) or moved by the arrow: left 1, bottom 1, right 203, top 103
    // (snapped), middles 102 and 52; h = 16, b = 20, r = 8.
    struct Case {
        int side;
        QPointF viewOrigin;
        // Base corner, tip, base corner, going clockwise around the body. For side 11 the base
        // starts after the corner, at 1 + 8 = 9, and ends at 29, with the tip midway at 19 and 16
        // above the top edge, at 119.
        std::array<QPointF, 3> vertices;
    } cases[] = {
        {1, {2, 2}, {{{92, 103}, {102, 119}, {112, 103}}}},
        {11, {2, 2}, {{{9, 103}, {19, 119}, {29, 103}}}},
        {0, {2, 2}, {{{203, 62}, {219, 52}, {203, 42}}}},
        {4, {2, 2}, {{{203, 29}, {219, 19}, {203, 9}}}},
        {8, {2, 18}, {{{195, 17}, {185, 1}, {175, 17}}}},
        {3, {2, 18}, {{{112, 17}, {102, 1}, {92, 17}}}},
        {7, {18, 2}, {{{17, 75}, {1, 85}, {17, 95}}}},
    };
    for (const Case& c : cases) {
        const auto v = arrowVertices(style, QRectF(c.viewOrigin, kView), c.side, 1.0);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[size_t(k)], c.vertices[size_t(k)]) << "side " << c.side << " vertex " << k;
    }
}

TEST(TQBubbleGeometry, OutlineHoldsTheArrowTipAndSquaresTheCornerBesideIt)
{
    TQBubbleStyle style;
    const QRectF view(2, 2, 200, 100);
    const QPainterPath withArrow = outline(style, view, 11, 1.0);
    // The tip of side 11 is at (19, 119), so a point one below it lies within the bounds only if
    // the arrow is part of the path.
    EXPECT_TRUE(withArrow.boundingRect().contains(QPointF(19, 118)));
    style.hasArrow = false;
    // Without the arrow the body reaches from 1 to 103, a height of 102. With it the height would
    // be 118.
    EXPECT_LT(outline(style, view, 11, 1.0).boundingRect().height(), 104);

    style.hasArrow = true;
    style.drawsRoundCornerBesideArrow = false;
    const QPainterPath square = outline(style, view, 11, 1.0);
    // The point is half a unit inside the corner at (1, 103). A radius of 8 would cut it off,
    // since it lies about 10.6 from the arc's centre at (9, 95). The matching point at the top
    // right is cut off in just that way.
    EXPECT_TRUE(square.contains(QPointF(1.5, 102.5))) << "top-left corner beside the arrow is square";
    EXPECT_FALSE(square.contains(QPointF(202.5, 102.5))) << "the other corners stay round";
}

} // namespace
