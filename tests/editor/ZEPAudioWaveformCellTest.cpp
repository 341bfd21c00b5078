// The waveform cells: the path scaled to the frame and normalised about its centre line,
// filled, shaded or stroked; and the shading's colour functions and cache.
#include "editor/waveform/ZEPAudioWaveformGraphCell.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/waveform/ZEPShading.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A picture of 100 x 60 with the cell drawn into the frame (10, 20, 80, 20), the painter
// turned y-up as a waveform view's is.
QImage drawn(ZEPAudioWaveformCell& cell)
{
    QImage picture(100, 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the tests read the alpha of places that are not drawn
    // on.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.translate(0, 60);
    // After the flip the frame's y from 20 to 40 lies on picture rows 20 to 39, as 60 - 40 = 20.
    // The frame sits in the middle, so both directions give the same rows.
    painter.scale(1, -1);
    cell.drawWithFrame(painter, QRectF(10, 20, 80, 20), nullptr);
    return picture;
}

// The first and last row of the picture (Qt's, y down) with a pixel more opaque than
// threshold in column x.
std::pair<int, int> drawnRows(const QImage& picture, int x, int threshold = 128)
{
    // -1 for both rows means that nothing in the column passed the threshold. The default of 128
    // passes over faint antialiased edges.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        if (qAlpha(picture.pixel(x, y)) > threshold) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    return {top, bottom};
}

// The vector is gone when this returns, so later drawing relies on the cell having its own copy of
// the values.
void setValues(ZEPAudioWaveformCell& cell, std::vector<float> values)
{
    cell.setSamples(values.data(), uint32_t(values.size()));
}

TEST(WaveformCell, EnvelopeSpansTheFrameAndNormalisesAboutItsCentre)
{
    // The frame covers picture rows 20..39, its centre line between rows 29 and 30.
    struct Case {
        const char* name;
        // Held by pointer so that the shaded cell can stand in the same table as the plain one.
        std::unique_ptr<ZEPAudioWaveformCell> cell;
        float value;
        double normalisation;
        std::pair<int, int> rows;
    };
    // Half scale reaches 5 of the 10 points on each side of the centre, rows 25 to 34. Doubled
    // full scale would reach rows 10 to 49 if it were not cut at the frame.
    Case cases[] = {
        {"full scale fills the frame", std::make_unique<ZEPAudioWaveformCell>(), 1.0f, 1.0, {20, 39}},
        {"half scale fills the middle half", std::make_unique<ZEPAudioWaveformCell>(), 0.5f, 1.0, {25, 34}},
        {"doubled half scale fills the frame", std::make_unique<ZEPAudioWaveformCell>(), 0.5f, 2.0, {20, 39}},
        {"doubled full scale is cut at the frame", std::make_unique<ZEPAudioWaveformCell>(), 1.0f, 2.0, {20, 39}},
        {"shaded, cut at the frame too", std::make_unique<ZEPAudioWaveformShaderCell>(), 1.0f, 2.0, {20, 39}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.cell->setWaveformColor(Qt::black);
        c.cell->setWaveformTransform(QTransform::fromScale(1, c.normalisation));
        setValues(*c.cell, std::vector<float>(8, c.value));
        EXPECT_EQ(drawnRows(drawn(*c.cell), 50), c.rows);
        // Drawing built the path from the new values and transform, so none is outstanding.
        EXPECT_FALSE(c.cell->waveformNeedsUpdate());
    }
}

TEST(WaveformCell, GraphStrokesAnOpenLineThatIsNotClipped)
{
    ZEPAudioWaveformGraphCell cell;
    cell.setWaveformColor(Qt::red);
    setValues(cell, {0, 0, 0, 0});
    // Threshold 0, because a thin antialiased line may cover its pixels only in part.
    auto rows = drawnRows(drawn(cell), 50, 0);
    EXPECT_GE(rows.first, 28) << "a flat line through the centre";
    EXPECT_LE(rows.second, 31);

    cell.setWaveformTransform(QTransform::fromScale(1, 2));
    setValues(cell, {1, 1, 1, 1});
    drawn(cell);
    // In the cell's y-up coordinates the centre is 30 and half the height 10, so a doubled 1 lies
    // at 30 + 20 = 50. The line is flat, so the top of its bounds is the line itself.
    EXPECT_DOUBLE_EQ(cell.cachedPath().boundingRect().top(), 50.0) << "twice half the height above the centre";
    // Four values give four elements, a move and three lines; an envelope would need a second leg
    // to come back along the other side.
    EXPECT_EQ(cell.cachedPath().elementCount(), 4) << "one open leg";
    rows = drawnRows(drawn(cell), 50, 0);
    EXPECT_LT(rows.first, 20) << "drawn above the frame";
}

TEST(WaveformCell, BackgroundAloneWithoutValues)
{
    ZEPAudioWaveformCell cell;
    cell.setBackgroundColor(Qt::blue);
    const QImage picture = drawn(cell);
    EXPECT_EQ(picture.pixelColor(50, 30), QColor(Qt::blue));
    // Row 10 is above the frame: the background must not spill over it.
    EXPECT_EQ(qAlpha(picture.pixel(50, 10)), 0);
    EXPECT_TRUE(cell.cachedPath().isEmpty());
}

TEST(WaveformShaderCell, EdgesInWaveformColourCentreInSecondary)
{
    ZEPAudioWaveformShaderCell cell;
    cell.setWaveformColor(QColor(200, 0, 0));
    cell.setSecondaryWaveformColor(QColor(0, 0, 200));
    setValues(cell, std::vector<float>(8, 1.0f));
    const QImage picture = drawn(cell);
    // Row 20 is the frame's first and row 30 lies next to its centre. A pixel's middle is half a
    // row away from either, so the colours are nearly but not exactly the pure ones, and the
    // limits allow for that.
    const QColor edge = picture.pixelColor(50, 20);
    const QColor centre = picture.pixelColor(50, 30);
    EXPECT_GT(edge.red(), 180);
    EXPECT_LT(edge.blue(), 20);
    EXPECT_LT(centre.red(), 30);
    EXPECT_GT(centre.blue(), 170);
}

TEST(Shading, FunctionsAtTheirEndsAndMiddle)
{
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    struct Case {
        int type;
        qreal t;
        QColor expected;
    };
    // Mirrored reaches the second colour at 0.5 and returns, so 0.25 is an even mix; linear has
    // gone only a quarter of the way there.
    const Case cases[] = {
        {ZEPShading::Mirrored, 0.0, red},
        {ZEPShading::Mirrored, 0.5, blue},
        {ZEPShading::Mirrored, 1.0, red},
        {ZEPShading::Mirrored, 0.25, QColor::fromRgbF(0.5f, 0, 0.5f)},
        {ZEPShading::Linear, 0.0, red},
        {ZEPShading::Linear, 1.0, blue},
        {ZEPShading::Linear, 0.25, QColor::fromRgbF(0.75f, 0, 0.25f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.t);
        ZEPShading shading(c.type, red, blue);
        // Compared as 8-bit values, which ignores the small differences between floating point
        // components.
        EXPECT_EQ(shading.colorAt(c.t).rgba(), c.expected.rgba());
    }
}

TEST(Shading, UnknownTypeKeepsTheFunctionAndColoursDropTheCache)
{
    ZEPShading shading(ZEPShading::Mirrored, Qt::red, Qt::blue);
    shading.setShadingType(2);
    EXPECT_EQ(shading.shadingType(), 2);
    // The end is the telling place: mirrored is back at red there, while linear would be blue.
    EXPECT_EQ(shading.colorAt(1.0), QColor(Qt::red)) << "still mirrored";

    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    // Filling is what creates the cached shading; the setter after it has something to drop.
    shading.fillShadingFrom(painter, QPointF(0, 0), QPointF(0, 10), ZEPShading::ExtendBoth);
    EXPECT_TRUE(shading.hasCachedShading());
    shading.setStartColor(Qt::red);
    EXPECT_FALSE(shading.hasCachedShading()) << "even the same colour";
}

TEST(Shading, FillsOnlyTheExtendedSidesBeyondTheAxis)
{
    struct Case {
        int extend;
        bool above;
        bool below;
    };
    for (const Case c : {Case{ZEPShading::ExtendNone, false, false}, Case{ZEPShading::ExtendStart, true, false},
                         Case{ZEPShading::ExtendEnd, false, true}, Case{ZEPShading::ExtendBoth, true, true}}) {
        SCOPED_TRACE(c.extend);
        QImage picture(10, 30, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        ZEPShading shading(ZEPShading::Linear, Qt::red, Qt::blue);
        shading.fillShadingFrom(painter, QPointF(5, 10), QPointF(5, 20), c.extend);
        // Painting is ended before the pixels are read. The axis runs from row 10 to row 20, so
        // row 15 is filled in each case, while rows 3 and 26 depend on the extension at the start
        // and at the end.
        painter.end();
        EXPECT_NE(qAlpha(picture.pixel(5, 15)), 0);
        EXPECT_EQ(qAlpha(picture.pixel(5, 3)) != 0, c.above);
        EXPECT_EQ(qAlpha(picture.pixel(5, 26)) != 0, c.below);
    }
}

} // namespace
