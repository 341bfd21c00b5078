// The label bubble: its sizes and layout, and what its alpha fades.
#include "editor/view/ZEPAudioEditorOverlayCell.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage solid(const QColor& colour, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The cell drawn into a transparent 200 x 60 picture through a y-up painter.
QImage drawn(ZEPAudioEditorOverlayCell& cell, const QRectF& frame)
{
    QImage picture(200, 60, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The translation comes first so that the flip applies to points before it: y-up 20 becomes
    // -20, then row position 40 of 60.
    painter.translate(0, 60);
    painter.scale(1, -1);
    cell.drawWithFrame(painter, frame, nullptr);
    return picture;
}

// A pixel's premultiplied value at a y-up point.
QRgb premultipliedAt(const QImage& picture, QPointF yUp)
{
    const int x = int(yUp.x());
    // The extra 1 turns a height into a row index: in a picture 60 high, y-up 25.5 is cut to 25
    // and read from row 34.
    const int y = picture.height() - 1 - int(yUp.y());
    // Reads the stored pixel directly, because QImage::pixel would divide the alpha out again and
    // a half-faded pure green would read 255 instead of 128.
    return reinterpret_cast<const QRgb*>(picture.constScanLine(y))[x];
}

TEST(OverlayCell, SizesGrowByTextMarginsAndCaps)
{
    ZEPAudioEditorOverlayCell cell(QStringLiteral("00:01.250"));
    // Measured with the cell's own font, so the expected sizes hold whatever font the platform
    // substitutes.
    const QSizeF title = QFontMetricsF(*cell.font()).size(Qt::TextSingleLine, cell.stringValue());
    EXPECT_EQ(cell.font()->pixelSize(), 10);
    EXPECT_EQ(cell.cellSize(), title + QSizeF(8, 5));

    cell.setLeftCapImage(solid(Qt::blue, 4, 6));
    cell.setRightCapImage(solid(Qt::blue, 7, 6));
    EXPECT_EQ(cell.cellSize(), title + QSizeF(8, 5)) << "caps count only when drawn";
    cell.setDrawsCapImages(true);
    // Only the width grows, by the caps' 4 and 7; their height of 6 adds nothing.
    EXPECT_EQ(cell.cellSize(), title + QSizeF(8 + 4 + 7, 5));

    cell.setFont(std::nullopt);
    const QSizeF plain = QFontMetricsF(QApplication::font()).size(Qt::TextSingleLine, cell.stringValue());
    EXPECT_EQ(cell.cellSize(), plain + QSizeF(8 + 4 + 7, 5)) << "no font: the default font";
}

TEST(OverlayCell, NarrowTitleRoundsTheWholeBubble)
{
    ZEPAudioEditorOverlayCell cell(QString{});
    const auto layout = cell.layoutForFrame(QRectF(50, 10, 20, 20));
    // With no text only the margins and the frame can give the bubble width, so it ends up
    // narrower than the 20 wide frame.
    EXPECT_LE(layout.bubble.width(), 10);
    // Corners of half the width meet in the middle: the top edge's middle is on the shape,
    // its ends are not.
    EXPECT_TRUE(layout.shape.contains(QPointF(layout.bubble.center().x(), layout.bubble.top() + 0.5)));
    // A corner of radius r leaves out the point 0.3 in from both sides once r is above about 1.02;
    // with r 4 that point is 5.23 from the corner's centre.
    EXPECT_FALSE(layout.shape.contains(layout.bubble.topLeft() + QPointF(0.3, 0.3)));
}

TEST(OverlayCell, TailHangsBelowAndShiftsTheText)
{
    ZEPAudioEditorOverlayCell cell(QStringLiteral("1.5 dB"));
    const QRectF frame(40, 20, 80, 20);
    const auto plain = cell.layoutForFrame(frame);
    cell.setDrawTail(true);
    const auto tailed = cell.layoutForFrame(frame);
    EXPECT_DOUBLE_EQ(tailed.text.x(), plain.text.x() - plain.text.width() / 2);
    EXPECT_LT(tailed.shape.boundingRect().bottom(), tailed.bubble.bottom() + 0.01);
    // QRectF's top is the smaller y, which is the lower edge on screen in y-up coordinates, so the
    // tail extends below it: a bubble 15 high gets a tail of 5.
    EXPECT_NEAR(tailed.shape.boundingRect().top(), tailed.bubble.top() - tailed.bubble.height() / 3, 0.01);
}

TEST(OverlayCell, AlphaFadesFillAndTextButNotCaps)
{
    ZEPAudioEditorOverlayCell cell(QStringLiteral("MMMM"));
    cell.setBGColor(QColor(0, 255, 0));
    cell.setTextColor(QColor(255, 0, 0));
    cell.setLeftCapImage(solid(QColor(0, 0, 255), 4, 6));
    cell.setRightCapImage(solid(QColor(0, 0, 255), 4, 6));
    cell.setDrawsCapImages(true);
    const QRectF frame(40, 20, 80, 20);
    const auto layout = cell.layoutForFrame(frame);
    // Two points in from the left edge the fill shows without text or cap over it, so its green
    // can be read alone.
    const QPointF fillPoint(layout.bubble.x() + 2, layout.text.center().y());
    const QPointF capPoint = layout.leftCap.center();

    // The strongest red of the text, premultiplied.
    const auto textRed = [&](const QImage& picture) {
        // The fill and the caps contain no red, so the largest red found comes from the glyphs.
        int red = 0;
        for (qreal x = layout.text.left(); x < layout.text.right(); ++x)
            for (qreal y = layout.text.top(); y < layout.text.bottom(); ++y)
                red = std::max(red, qRed(premultipliedAt(picture, QPointF(x, y))));
        return red;
    };
    const QImage full = drawn(cell, frame);
    cell.setAlpha(0.5f);
    const QImage half = drawn(cell, frame);

    EXPECT_EQ(qGreen(premultipliedAt(full, fillPoint)), 255);
    EXPECT_NEAR(qGreen(premultipliedAt(half, fillPoint)), 128, 2);
    // Compared with the full picture's own maximum rather than 255, since smoothed glyph edges may
    // never reach full red.
    EXPECT_NEAR(textRed(half), textRed(full) / 2.0, 4);
    EXPECT_EQ(qBlue(premultipliedAt(full, capPoint)), 255);
    // The cap keeps its full blue at alpha 0.5, where a faded one would read about 128.
    EXPECT_EQ(qBlue(premultipliedAt(half, capPoint)), 255);
}

TEST(OverlayCell, ShadowFallsRightAndDown)
{
    ZEPAudioEditorOverlayCell cell(QStringLiteral("MMMM"));
    const auto layout = cell.layoutForFrame(QRectF(40, 20, 80, 20));
    const QImage picture = drawn(cell, QRectF(40, 20, 80, 20));
    const qreal y = layout.bubble.center().y();
    // This point is 1.5 outside the bubble, and the cell has neither tail nor caps, so alpha here
    // can only come from the shadow.
    EXPECT_GT(qAlpha(premultipliedAt(picture, QPointF(layout.bubble.right() + 1.5, y - 2))), 0);
    EXPECT_EQ(qAlpha(premultipliedAt(picture, QPointF(layout.bubble.left() - 3.5, y))), 0);
    EXPECT_GT(qAlpha(premultipliedAt(picture, QPointF(layout.bubble.center().x(), layout.bubble.bottom() - 1.5))),
              0);
}

} // namespace
