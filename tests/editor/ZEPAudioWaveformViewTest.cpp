// The waveform view base: the one path routine, the reduction of peak values to the width,
// the cells per track and the drawing order, directly and through the cached image.
#include "editor/waveform/ZEPAudioWaveformGraphCell.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/waveform/ZEPAudioWaveformView.h"

#include "../platform/ui/RenderedPicture.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Keeps only the coordinates of each element, not its type, so a move and a line compare alike and
// a closing line shows up only as one more point.
std::vector<QPointF> pointsOf(const QPainterPath& path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return points;
}

struct PathCase {
    const char* name;
    uint32_t style;
    bool highToLow;
    std::vector<QPointF> points; // a closed path ends on its first point again
};

TEST(WaveformPath, LegsOrderAndEndingFollowStyleAndDirection)
{
    // Value 0 at x 0, value k at (k + 1) / 4: 0, 0.5, 0.75, 1.
    const float values[] = {0.5f, -0.25f, 1.0f, 0.75f};
    // Every y here is a multiple of 0.25, which a float holds exactly, so the float input and the
    // double coordinates agree without a tolerance.
    const std::vector<QPointF> upper = {{0, 0.5}, {0.5, -0.25}, {0.75, 1}, {1, 0.75}};
    // The mirrored leg walks back from the right with each sign turned, so -0.25 becomes 0.25. It
    // stops at value 1: the mirror of value 0, (0, -0.5), is not part of it.
    const std::vector<QPointF> lowerBack = {{1, -0.75}, {0.75, -1}, {0.5, 0.25}};
    // Takes its first list by value and appends to that copy, so upper and highToLowBoth stay
    // intact for the other cases.
    const auto join = [](std::vector<QPointF> a, const std::vector<QPointF>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // From the right the outward leg stops at value 1, and the way back starts with the mirror of
    // value 0 at (0, -0.5). Value 0 itself, (0, 0.5), does not appear in this direction.
    const std::vector<QPointF> highToLowBoth = {{1, 0.75}, {0.75, 1}, {0.5, -0.25}, {0, -0.5},
                                                {0.5, 0.25}, {0.75, -1}, {1, -0.75}};
    // Styles 0 and 2 mirror and close, 3 mirrors but stays open, and 1 and 7 draw the single leg.
    // A closed path returns to the point its own direction started from: (0, 0.5) from the left,
    // (1, 0.75) from the right.
    const PathCase cases[] = {
        {"filled envelope", 2, false, join(join(upper, lowerBack), {{0, 0.5}})},
        {"style 0 closes too", 0, false, join(join(upper, lowerBack), {{0, 0.5}})},
        {"open line", 1, false, upper},
        {"style above 3 is an open line", 7, false, upper},
        {"open mirrored curve", 3, false, join(upper, lowerBack)},
        {"open mirrored curve from the right", 3, true, highToLowBoth},
        {"line from the right skips value 0", 1, true, {{1, 0.75}, {0.75, 1}, {0.5, -0.25}}},
        {"closed from the right", 2, true, join(highToLowBoth, {{1, 0.75}})},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a transform the points stay in unit coordinates, x from 0 to 1 and y as the
        // value itself.
        const QPainterPath path = ZEPAudioWaveformView::copyPathForSamples(values, 4, c.style, nullptr, c.highToLow);
        EXPECT_EQ(pointsOf(path), c.points);
    }
}

TEST(WaveformPath, EveryPointGoesThroughTheTransformAndNoValuesGiveNoPath)
{
    const float values[] = {0.5f, 1.0f};
    // Qt applies the left factor first, so a point is scaled and then moved. Value 1 at x 1
    // becomes (1 * 200 + 5, 1 * 10 + 50) = (205, 60); in the other order the offset would be
    // scaled too.
    const QTransform transform = QTransform::fromScale(200, 10) * QTransform::fromTranslate(5, 50);
    const QPainterPath path = ZEPAudioWaveformView::copyPathForSamples(values, 2, 1, &transform, false);
    EXPECT_EQ(pointsOf(path), (std::vector<QPointF>{{5, 55}, {205, 60}}));

    // The count is signed, so a negative one must end like zero, and a null pointer must give an
    // empty path even with a count of 2.
    EXPECT_TRUE(ZEPAudioWaveformView::copyPathForSamples(values, 0, 2, nullptr, false).isEmpty());
    EXPECT_TRUE(ZEPAudioWaveformView::copyPathForSamples(values, -3, 2, nullptr, false).isEmpty());
    EXPECT_TRUE(ZEPAudioWaveformView::copyPathForSamples(nullptr, 2, 2, nullptr, false).isEmpty());
}

// Width times resolution gives the number of points wanted: width 2 at resolution 2 makes 4
// buckets, so 8 values are taken in pairs.
struct ReductionCase {
    const char* name;
    std::vector<float> values;
    float width;
    float resolution;
    std::vector<float> reduced;
};

TEST(WaveformReduction, EachBucketKeepsItsLargestMagnitudeWithItsSign)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> ten = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f};
    // Six values at width 2 make buckets of three: {0.2, -0.7, 0.7} gives -0.7, because the later
    // 0.7 is no larger in magnitude, and {0.1, 0, 0} gives 0.1.
    const ReductionCase cases[] = {
        {"fewer values than points are copied", ten, 100, 1, ten},
        {"as many values as points are copied", ten, 10, 1, ten},
        {"first of equal magnitudes wins", {0.2f, -0.7f, 0.7f, 0.1f, 0, 0}, 2, 1, {-0.7f, 0.1f}},
        {"all zeros stay zero", {0, 0, 0, 0}, 2, 1, {0, 0}},
        {"resolution gives values per point", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 2, {2, 4, 6, 8}},
        // 2.5 values a bucket: a peak between the truncated ends of two buckets still shows.
        {"no value falls between buckets", {0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 0}, 4, 1, {0, 0.9f, 0, 0}},
        {"the last bucket runs to the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, -0.5f}, 3, 1, {0, 0, -0.5f}},
        {"zero width shows nothing", ten, 0, 1, {}},
        {"negative width shows nothing", ten, -40, 1, {}},
        {"zero resolution shows nothing", ten, 40, 0, {}},
        {"width not a number shows nothing", ten, nan, 1, {}},
        {"no values", {}, 40, 1, {}},
    };
    for (const ReductionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with stale values, so a case that expects nothing fails if the call returns
        // without clearing the vector.
        std::vector<float> out = {9, 9, 9};
        ZEPAudioWaveformView::reduceSamples(c.values.data(), uint32_t(c.values.size()), c.width, c.resolution, out);
        EXPECT_EQ(out, c.reduced);
    }
}

// Logs the drawing hooks it runs, in order.
class RecordingWaveformView : public ZEPAudioWaveformView {
public:
    using ZEPAudioWaveformView::ZEPAudioWaveformView;
    std::vector<std::string> calls;
    void startLiveResize() { viewWillStartLiveResize(); }

protected:
    void drawBackgroundInRect(QPainter& painter, const QRectF& rect) override
    {
        // Logs before handing on to the base class, so the log holds the order in which the hooks
        // are entered.
        calls.push_back("background");
        ZEPAudioWaveformView::drawBackgroundInRect(painter, rect);
    }
    void drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect) override
    {
        calls.push_back("waveform background");
        ZEPAudioWaveformView::drawWaveformBackgroundInRect(painter, rect);
    }
    // Only logs and paints no line, unlike the other hooks, which go on to the base class.
    void drawBaseLineInRect(QPainter&, const QRectF&) override { calls.push_back("base line"); }
    void drawWaveformAtIndex(QPainter& painter, uint32_t index, const QRectF& rect) override
    {
        calls.push_back("track " + std::to_string(index));
        ZEPAudioWaveformView::drawWaveformAtIndex(painter, index, rect);
    }
};

// The tracks differ in length, three values against two, so a track's values cannot be taken for
// the other's by count.
const QList<ZEPAudioWaveformView::TrackSamples> kTwoTracks = {{0.5f, 1.0f, 0.25f}, {0.1f, 0.2f}};

TEST(WaveformView, DrawsInFixedOrderAndLeavesTheBaseLineOutOfALiveResize)
{
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        bool caches;
        bool liveResize;
        Calls calls;
    };
    // Directly, the backgrounds come first and the tracks go over them. With the cache, the base
    // line and tracks are drawn before the view paints its backgrounds. A live resize drops the
    // base line in both modes and changes nothing else in the order.
    const Case cases[] = {
        {"direct", false, false, {"background", "waveform background", "base line", "track 0", "track 1"}},
        {"direct, live resize", false, true, {"background", "waveform background", "track 0", "track 1"}},
        {"cached", true, false, {"base line", "track 0", "track 1", "background", "waveform background"}},
        {"cached, live resize", true, true, {"track 0", "track 1", "background", "waveform background"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWaveformView view(QRect(0, 0, 60, 20));
        view.setCachesDrawing(c.caches);
        view.setSamples(kTwoTracks);
        if (c.liveResize) {
            // Qt holds back the resize event of a hidden widget until it is shown, so the view is
            // shown first. One pixel of change is enough to begin a live resize.
            view.show();
            view.resize(61, 20);
            ASSERT_TRUE(view.inLiveResize());
        }
        renderedPicture(view);
        EXPECT_EQ(view.calls, c.calls);
    }
}

TEST(WaveformView, CachedImageIsReusedUntilAnUpdateIsAsked)
{
    // Caching is not switched on here: the view caches unless told otherwise.
    RecordingWaveformView view(QRect(0, 0, 60, 20));
    view.setSamples(kTwoTracks);
    renderedPicture(view);
    ASSERT_FALSE(view.cachedImage().isNull());
    EXPECT_EQ(view.cachedImage().size(), QSize(60, 20));

    // Emptied so that the log holds the second painting alone. The backgrounds are painted each
    // time, while the missing tracks show that the image was reused.
    view.calls.clear();
    renderedPicture(view);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"background", "waveform background"}));

    view.calls.clear();
    view.setNeedsUpdate(true);
    renderedPicture(view);
    // Two backgrounds, the base line and two tracks: the image was filled again.
    EXPECT_EQ(view.calls.size(), 5u);
}

TEST(WaveformView, CellsFollowTracksAndCellClass)
{
    ZEPAudioWaveformView view(QRect(0, 0, 100, 20));
    view.setSamples(kTwoTracks);
    ASSERT_EQ(view.cells().size(), 2u);
    // Kept only to compare identity. It must not be followed once the class changes below, since
    // the cells are replaced then.
    const ZEPAudioWaveformCell* first = view.cells()[0].get();

    view.setSamples({{0.5f}});
    view.setNumCells(1);
    EXPECT_EQ(view.cells().size(), 2u) << "cells are never removed";

    view.setCellClass(ZEPAudioWaveformCellClass::of<ZEPAudioWaveformCell>());
    EXPECT_EQ(view.cells()[0].get(), first) << "the same class keeps its cells";

    // The view has two cells but one track at this point, so a count of 1 shows that the tracks
    // decide how many are made anew.
    view.setCellClass(ZEPAudioWaveformCellClass::of<ZEPAudioWaveformShaderCell>());
    ASSERT_EQ(view.cells().size(), 1u) << "a new class makes cells for the tracks only";
    EXPECT_NE(dynamic_cast<ZEPAudioWaveformShaderCell*>(view.cells()[0].get()), nullptr);
    // Cells added later must be of the class set last, not of the base class.
    view.setNumCells(3);
    EXPECT_NE(dynamic_cast<ZEPAudioWaveformShaderCell*>(view.cells()[2].get()), nullptr);
}

TEST(WaveformView, RefillHandsEachCellItsReducedTrack)
{
    ZEPAudioWaveformView view(QRect(0, 0, 2, 20));
    // Four values on a width of 2 make two buckets: {0.2, -0.7} gives -0.7 and {0.7, 0.1} gives
    // 0.7.
    view.setSamples({{0.2f, -0.7f, 0.7f, 0.1f}, {}});
    view.setNumCells(2);
    // Gives the empty track's cell a value of its own, so that a refill which overwrote it would
    // show as a count of 0.
    view.cells()[1]->setSamples(std::vector<float>{0.3f}.data(), 1);
    renderedPicture(view);
    const ZEPAudioWaveformCell& first = *view.cells()[0];
    EXPECT_EQ(std::vector<float>(first.samples(), first.samples() + first.samplesCount()),
              (std::vector<float>{-0.7f, 0.7f}));
    EXPECT_EQ(view.cells()[1]->samplesCount(), 1u) << "an empty track leaves its cell as it was";
    EXPECT_FALSE(view.needsUpdate());
}

TEST(WaveformView, NormalizationsNeedOneFactorPerCell)
{
    ZEPAudioWaveformView view(QRect(0, 0, 100, 20));
    view.setSamples(kTwoTracks);
    // Painting leaves needsUpdate false, so the checks below see only what setNormalizations does.
    renderedPicture(view);
    // One factor for two cells is ignored as a whole: the first cell does not take it, and no
    // update is asked for.
    view.setNormalizations({2.0});
    EXPECT_TRUE(view.cells()[0]->waveformTransform().isIdentity());
    EXPECT_FALSE(view.needsUpdate());

    view.setNormalizations({2.0, 0.5});
    // A factor scales the height alone; x stays at 1, so the waveform keeps its width.
    EXPECT_EQ(view.cells()[0]->waveformTransform(), QTransform::fromScale(1, 2));
    EXPECT_EQ(view.cells()[1]->waveformTransform(), QTransform::fromScale(1, 0.5));
    EXPECT_TRUE(view.needsUpdate());
}

TEST(WaveformView, LiveResizeUsesItsResolutionUntilCalm)
{
    ZEPAudioWaveformView view(QRect(0, 0, 100, 20));
    view.setLiveResizeResolution(0.5f);
    // Setting a resolution does not make it current. It is taken up when the live resize ends,
    // which is why 2.0 appears only at the end of this test.
    view.setResolution(2.0f);
    EXPECT_EQ(view.currentResolution(), 1.0f) << "the first resolution stays current";
    view.setLiveResizeCalmInterval(20);
    view.show();
    view.resize(120, 20);
    // A second resize within the same live resize must not make 0.5 the resolution to go back to.
    view.resize(140, 20);
    EXPECT_TRUE(view.inLiveResize());
    EXPECT_EQ(view.currentResolution(), 0.5f);
    // qWaitFor runs the event loop, without which the end of the calm interval could not be
    // noticed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.inLiveResize(); }));
    EXPECT_EQ(view.currentResolution(), 2.0f);
    // The image drawn during the resize used the coarser resolution, so the end of the resize has
    // to ask for a new one.
    EXPECT_TRUE(view.needsUpdate());
}

} // namespace
