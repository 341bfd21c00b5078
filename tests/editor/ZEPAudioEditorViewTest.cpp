// The editor view over a real edit model: the peak cache's build and its hand-off, stored
// caches, the values drawn at each zoom, and the normalisation slider's undo.
#include "WaveformFixtures.h"

#include "editor/view/ZEPAudioEditorView.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include "editor/controls/ZEPMirroredSlider.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 25637; // 100 cache entries
// One impulse in each channel of a single track. The right one is negative on purpose: the cached
// peak is its magnitude, 0.75, while at zoom 1 signed samples are compared.
const Impulses kLeft{{1000, 0.5f}};
const Impulses kRight{{20000, -0.75f}};

// Counts the calls, so a test can tell a build that ran from one that was not needed, and see an
// end reported twice.
struct RecordingDelegate : ZEPAudioEditorViewSampleUpdateDelegate {
    void editorViewDidBeginSampleUpdate(ZEPAudioEditorView*) override { ++begun; }
    void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { ++finished; }
    int begun = 0;
    int finished = 0;
};

// A view on a real model over a file in a temporary folder. Members are destroyed from last to
// first, so the view goes before the model it reads, and the model before the folder with its
// file.
struct EditorViewFixture {
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> model;
    UndoManager undo;
    // Of the 861 points 800 belong to the waveform; the other 61 stay the same when the view gets
    // wider.
    ZEPAudioEditorView view{QRect(0, 0, 861, 200)};
    RecordingDelegate delegate;

    explicit EditorViewFixture(long long frames = kFrames)
    {
        model = openImpulseEditor(folder.file("impulses.wav"), frames, kLeft, kRight);
        // Steps must come from the view's own grouping: if the manager gathered all that happens
        // in one event, the checks for one undo step would prove nothing.
        undo.setGroupsByEvent(false);
        model->setUndoManager(&undo);
        view.setAudioEditor(model.get());
    }
    // Detaches the model while both are still whole, before the members are destroyed.
    ~EditorViewFixture() { view.setAudioEditor(nullptr); }
    // Starts the build and runs the event loop until its end is reported. The count is not reset,
    // so the wait is meaningful for the first build of a fixture only.
    bool build()
    {
        view.updateHighLevelSamplesWithDelegate(&delegate);
        return waitUntil([&] { return delegate.finished == 1; });
    }
    // The point whose frames hold the timeline frame.
    long long pointOf(SInt64 relative)
    {
        // sampleRatio is frames per point. With the whole sound over 800 points that is about 32,
        // so frame 1000 is near point 31.
        const ZEPAudioRegionRef visible = view.visibleRegion();
        return (long long)(double(relative - visible->index()) / view.sampleRatio());
    }
};

} // namespace

TEST(EditorView, theBuiltCacheGivesTheModelItsPeaksAndTheViewItsValues)
{
    EditorViewFixture f;
    ASSERT_TRUE(f.build());
    EXPECT_EQ(f.delegate.begun, 1);
    EXPECT_FALSE(f.view.isLoading());
    // The louder magnitude of the two channels, taken over the whole track.
    EXPECT_FLOAT_EQ(f.model->samplesNativeMaxForTrack(0), 0.75f);

    f.view.updateSamples();
    // Stops the test when short, as the loops below index up to 799.
    ASSERT_EQ(f.view.numSamplesCompleted(), 800u) << "one value per point of the waveform";
    const std::vector<float>& values = f.view.samplesOfTrack(0);
    const long long impulse1 = f.pointOf(f.view.relativeIndexWithAbsoluteIndex(1000));
    const long long impulse2 = f.pointOf(f.view.relativeIndexWithAbsoluteIndex(20000));
    for (long long i = 0; i < 800; ++i) {
        // A cache entry spans about 8 points: the peak shows on the points of its entry.
        const float expected = std::abs(i - impulse1) <= 8 ? 0.5f : std::abs(i - impulse2) <= 8 ? 0.75f : 0.0f;
        // Zeros pass here, since the edges of a cache entry need not fall on the edges of the 8
        // points allowed. The search further down then demands that each peak does show, so an
        // empty waveform cannot pass.
        if (values[size_t(i)] != 0.0f)
            EXPECT_EQ(values[size_t(i)], expected) << "point " << i;
    }
    const auto shownNear = [&](long long point, float peak) {
        for (long long i = std::max(0LL, point - 8); i <= std::min(799LL, point + 8); ++i)
            if (values[size_t(i)] == peak)
                return true;
        return false;
    };
    EXPECT_TRUE(shownNear(impulse1, 0.5f));
    EXPECT_TRUE(shownNear(impulse2, 0.75f));
    ASSERT_EQ(f.view.samples().size(), 1);
    EXPECT_EQ(f.view.samples()[0].size(), 800) << "the base gets this frame's values";
}

TEST(EditorView, aStoredCacheFinishesAtOnceAndAShortOneResumes)
{
    QByteArray whole;
    {
        // In a scope of its own: the first view and model are gone before the stored bytes are
        // used, so nothing but the bytes can carry the result over.
        EditorViewFixture f;
        ASSERT_TRUE(f.build());
        whole = f.view.samplesCacheForTrack(0);
    }
    EditorViewFixture complete;
    ASSERT_TRUE(complete.view.setSamplesCaches({whole}));
    complete.view.updateHighLevelSamplesWithDelegate(&complete.delegate);
    EXPECT_EQ(complete.delegate.begun, 0);
    // No event loop has run since the call, so the end is reported from within it, and without a
    // begin.
    EXPECT_EQ(complete.delegate.finished, 1) << "at once";

    EditorViewFixture part;
    // Only the first 200 bytes are given. The build has to run, and to yield the same bytes as an
    // uninterrupted one it must go on at the right frame.
    ASSERT_TRUE(part.view.setSamplesCaches({whole.left(200)}));
    ASSERT_TRUE(part.build());
    EXPECT_EQ(part.delegate.begun, 1);
    EXPECT_EQ(part.view.samplesCacheForTrack(0), whole);
}

TEST(EditorView, zoomOneReadsTheEditedAudioAroundTheFrame)
{
    EditorViewFixture f;
    ASSERT_TRUE(f.build());
    f.view.setZoomLevel(1.0f);
    struct ZoomOneCase {
        // Frame 20000 holds 0 on the left and -0.75 on the right. The larger signed value is 0, so
        // nothing shows there, although the peak cache reports 0.75 for the same place.
        SInt64 frame;
        float value; // the louder signed sample of the two channels
    } const cases[] = {{1000, 0.5f}, {20000, 0.0f}};
    for (const ZoomOneCase& c : cases) {
        const SInt64 relative = f.view.relativeIndexWithAbsoluteIndex(c.frame);
        // Scrolls to 100 frames before the impulse, so that it lies inside the 800 frames shown
        // and not at their edge.
        f.view.scrollToLocation(relative - 100);
        f.view.updateSamples();
        const ZEPAudioRegionRef visible = f.view.visibleRegion();
        ASSERT_EQ(visible->length(), 800);
        ASSERT_EQ(f.view.numSamplesCompleted(), 800u);
        const std::vector<float>& values = f.view.samplesOfTrack(0);
        const size_t at = size_t(relative - visible->index());
        EXPECT_EQ(values[at], c.value) << c.frame;
        // Looks at the whole span, so an impulse drawn twice or beside its frame fails too: 799
        // zeros around 0.5, or 800 where the expected value is itself 0.
        EXPECT_EQ(std::count(values.begin(), values.begin() + 800, 0.0f), c.value == 0.0f ? 800 : 799) << c.frame;
    }
}

TEST(EditorView, aWiderViewGetsAValuePerPointOnceItsLiveResizeEnds)
{
    for (float zoom : {0.5f, 1.0f}) {
        EditorViewFixture f;
        ASSERT_TRUE(f.build());
        // The resize counts as over once no further one comes for this interval; a short one keeps
        // the test quick.
        f.view.setLiveResizeCalmInterval(10);
        f.view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
        f.view.setZoomLevel(zoom);
        // repaint paints before it returns, so the values can be checked on the next line.
        f.view.repaint();
        ASSERT_EQ(f.view.numSamplesCompleted(), 800u) << zoom;
        // 300 points wider: while the resize goes on the last values stretch over the new
        // width, and then there is one per point (at zoom 1 one per frame shown).
        f.view.resize(f.view.width() + 300, f.view.height());
        ASSERT_TRUE(f.view.inLiveResize());
        f.view.repaint();
        // Still the old count: the values are not computed anew for the 1100 points while the
        // resize is live.
        EXPECT_EQ(f.view.numSamplesCompleted(), 800u) << zoom;
        ASSERT_TRUE(waitUntil([&] { return !f.view.inLiveResize(); }));
        f.view.repaint();
        EXPECT_EQ(f.view.waveformRect().width(), 1100);
        EXPECT_EQ(f.view.numSamplesCompleted(), 1100u) << zoom;
        if (zoom == 1.0f)
            EXPECT_EQ(f.view.visibleRegion()->length(), 1100);
    }
}

TEST(EditorView, zoomsAndScrollsWithoutNaNOrANegativeStart)
{
    // Zooms beyond both ends are included, as they must be brought into range before a span is
    // derived from them.
    const float zooms[] = {-0.5f, 0.0f, 0.5f, 1.0f, 1.7f};
    for (long long frames : {kFrames, 500LL}) { // 500 frames: shorter than the view at zoom 1
        EditorViewFixture f(frames);
        ASSERT_TRUE(f.build());
        for (float zoom : zooms) {
            f.view.setPointOfInterest(frames / 2);
            f.view.setZoomLevel(zoom);
            // One past the last frame, so the scroll has to stop at the end; the line right after
            // it pushes once more against the same end.
            f.view.scrollToLocation(frames);
            f.view.scrollLineRight();
            f.view.scrollPageLeft();
            const ZEPAudioRegionRef visible = f.view.visibleRegion();
            EXPECT_GE(visible->index(), 0) << frames << " zoom " << zoom;
            EXPECT_TRUE(std::isfinite(f.view.scrollValue())) << frames << " zoom " << zoom;
            // Compared with the timeline's own end, which a sound of 500 frames reaches before the
            // 800 points are filled.
            EXPECT_LE(visible->end(), f.model->totalRegionVisible(true)->end()) << frames << " zoom " << zoom;
            f.view.updateSamples();
            for (UInt32 i = 0; i < f.view.numSamplesCompleted(); ++i)
                ASSERT_TRUE(std::isfinite(f.view.samplesOfTrack(0)[i]));
        }
    }
}

TEST(EditorView, aNormalizationDragIsOneUndoStep)
{
    EditorViewFixture f;
    ASSERT_TRUE(f.build());
    const float start = f.model->normalizedMaxForTrack(0);

    // The begin and end calls bracket the drag: the values between them reach the model at once,
    // but undo goes straight back to the value from before the begin.
    f.view.normalizationDragBegan(0);
    for (float value : {0.2f, 0.4f, 0.6f})
        f.view.changeNormalization(0, value);
    f.view.normalizationDragEnded(0);
    EXPECT_FLOAT_EQ(f.model->normalizedMaxForTrack(0), 0.6f);
    ASSERT_TRUE(f.undo.canUndo());
    f.undo.undo();
    EXPECT_FLOAT_EQ(f.model->normalizedMaxForTrack(0), start);
    EXPECT_FALSE(f.undo.canUndo()) << "one step";
    f.undo.redo();
    // Redo brings the last value of the drag, not the first of its three changes.
    EXPECT_FLOAT_EQ(f.model->normalizedMaxForTrack(0), 0.6f);
    f.undo.undo();

    // The undo above put the value back to start but left a redo; clearing both makes the next
    // check speak of the second drag alone.
    f.undo.removeAllActions();
    f.view.normalizationDragBegan(0);
    f.view.changeNormalization(0, 0.3f);
    // The value did change in between, so it is the comparison of the drag's end with its start
    // that leaves nothing to undo.
    f.view.changeNormalization(0, start);
    f.view.normalizationDragEnded(0);
    EXPECT_FALSE(f.undo.canUndo()) << "a drag back to its start";
}

namespace {

// Through the window, as the platform delivers them.
void press(QWidget& view, QPoint at) { QTest::mousePress(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at); }
void move(QWidget& view, QPoint at) { QTest::mouseMove(view.windowHandle(), at); }
void release(QWidget& view, QPoint at) { QTest::mouseRelease(view.windowHandle(), Qt::LeftButton, Qt::NoModifier, at); }

// A point of the view (Qt coordinates) inside the opaque part of the slider's top knob (its
// neighbours opaque too, so rounding between the coordinate systems cannot miss it).
std::optional<QPoint> knobPoint(ZEPAudioEditorView& view, ZEPMirroredSlider& slider)
{
    // In the slider's own coordinates, the same ones that hitTest takes below.
    const QRectF knob = slider.cell().topSliderRectInBounds(slider.bounds());
    const auto opaque = [&](qreal x, qreal y) {
        for (qreal dy : {-1.0, 0.0, 1.0})
            for (qreal dx : {-1.0, 0.0, 1.0})
                if (!slider.hitTest(QPointF(x + dx, y + dy)))
                    return false;
        return true;
    };
    // Tries pixel centres from the top row down and returns the first that fits, converted to Qt's
    // coordinates and then to the view's. The rectangle of zero size stands for the point. Without
    // a fitting pixel the result is empty, and the tests stop there.
    for (qreal y = knob.top() + 0.5; y < knob.bottom(); y += 1)
        for (qreal x = knob.left() + 0.5; x < knob.right(); x += 1)
            if (opaque(x, y))
                return slider.mapTo(&view, slider.convertRectToQt(QRectF(x, y, 0, 0)).topLeft().toPoint());
    return std::nullopt;
}

} // namespace

TEST(EditorView, draggingTheNormalizationKnobIsOneUndoStepAndBackToItsStartNone)
{
    EditorViewFixture f;
    ASSERT_TRUE(f.build());
    // The mouse events are sent to the window handle, which a widget has only once its window was
    // created.
    f.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    ZEPMirroredSlider& slider = *f.view.normalizationSlider(0);
    EXPECT_FALSE(f.view.normalizationSlider(1)->isVisible()) << "one track";
    const float start = f.model->normalizedMaxForTrack(0);

    std::optional<QPoint> at = knobPoint(f.view, slider);
    ASSERT_TRUE(at);
    press(f.view, *at);
    move(f.view, *at + QPoint(0, 10));

    move(f.view, *at + QPoint(0, 20));
    release(f.view, *at + QPoint(0, 20));
    const float dragged = f.model->normalizedMaxForTrack(0);
    // How far 20 points move the value depends on the slider's geometry, so the test asks for a
    // change and compares later values with the one read here.
    EXPECT_NE(dragged, start);
    ASSERT_TRUE(f.undo.canUndo());
    f.undo.undo();
    EXPECT_FLOAT_EQ(f.model->normalizedMaxForTrack(0), start);
    EXPECT_FALSE(f.undo.canUndo()) << "one step";
    f.undo.redo();
    EXPECT_FLOAT_EQ(f.model->normalizedMaxForTrack(0), dragged);

    f.undo.removeAllActions();
    // The redo left the knob at its dragged place, so the point to press must be looked up again.
    at = knobPoint(f.view, slider);
    ASSERT_TRUE(at);
    press(f.view, *at);
    move(f.view, *at + QPoint(0, 15));
    move(f.view, *at);
    release(f.view, *at);
    EXPECT_FALSE(f.undo.canUndo()) << "a drag back to its start";
}

TEST(EditorView, fadeAuditionSpansAroundTheRegion)
{
    // The start region, a cut, the end region, and a silence that sorts after the end region.
    ZEPAudioRegionList regions;
    // The fade of 300 frames is longer than the single-frame regions, so a span confused with the
    // region's own length would be seen.
    for (auto [index, end] : {std::pair{0, 0}, std::pair{1000, 1999}, std::pair{5000, 5000}, std::pair{5001, 5001}}) {
        regions.append(ZEPAudioRegion::regionAtIndex(index, end));
        regions.last()->setFadeLength(300);
    }
    regions[0]->setEndRegion(true);
    regions[2]->setEndRegion(true);
    regions[3]->setType(kZEPAudioRegionSilence);
    // The span reaches one fade length out from each side that has sound: 1000 - 300 = 700 and
    // 1999 + 300 = 2299 for the cut. Crop regions have just one such side. The silence is last in
    // the list yet gets both, 5001 - 300 and 5001 + 300, so the end region must be known by its
    // flag and not by its position.
    struct AuditionCase {
        const char* name;
        int region;
        SInt64 index, end;
    } const cases[] = {
        {"start region: after it, over its fade", 0, 1, 300},
        {"inner: round it", 1, 700, 2299},
        {"end region: before it", 2, 4700, 4999},
        {"a silence after the end region: round it", 3, 4701, 5301},
    };
    for (const AuditionCase& c : cases) {
        const ZEPAudioRegionRef span = ZEPAudioEditorView::fadeAuditionRegion(regions, *regions[c.region]);
        ASSERT_TRUE(span) << c.name;
        EXPECT_EQ(span->index(), c.index) << c.name;
        EXPECT_EQ(span->end(), c.end) << c.name;
    }
}

TEST(EditorView, aFadeMenuActsOnItsRegionWhileTheModelHoldsIt)
{
    EditorViewFixture f;
    ASSERT_TRUE(f.build());
    ZEPAudioRegionRef cut = ZEPAudioRegion::regionAtIndex(5000, 5999);
    cut->setFadeLength(100);
    ASSERT_TRUE(f.model->addSkippedRegion(cut));
    f.undo.removeAllActions();
    // Taken from the model's list, behind the region at index 0, so the checks watch the object
    // the model holds whether or not it kept the one passed in.
    const ZEPAudioRegionRef region = f.model->skippedRegions()[1];

    QMenu* menu = f.view.fadeMenuForRegion(region);
    ASSERT_EQ(menu, f.view.fadeMenu(ZEPAudioEditorView::MiddleRegionMenu));
    // Picked by position in the menu; the third entry is the one that sets kZEPFadeSquare.
    QAction* exponential = menu->actions().at(2);
    f.view.changeFadeType(exponential);
    EXPECT_EQ(region->fadeType(), kZEPFadeSquare);
    f.model->stopPlayback();
    f.undo.undo();
    EXPECT_EQ(region->fadeType(), kZEPFadeNone);

    // Taken out of the model while its menu was open: the choice changes nothing.
    f.model->removeSkippedRegion(region);
    // Removing the region may itself be undone, so that is cleared first; a step found afterwards
    // could only come from the menu choice. The reference held here keeps the region alive to be
    // looked at.
    f.undo.removeAllActions();
    f.view.changeFadeType(menu->actions().at(1));
    EXPECT_EQ(region->fadeType(), kZEPFadeNone);
    EXPECT_FALSE(f.undo.canUndo());
}

TEST(EditorView, selectionNoticesOnlyWhenOneAppearsOrGoes)
{
    EditorViewFixture f;
    QSignalSpy notices(&f.view, &ZEPAudioEditorView::selectionPresenceChanged);
    const ZEPAudioRegionRef selection = ZEPAudioRegion::regionAtIndex(100, 199);
    f.view.setSelectedRegion(selection);
    f.view.setSelectedRegion(selection);
    f.view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(300, 399));
    // Three calls, one notice: setting the same region again, or another in its place, does not
    // change whether there is a selection.
    EXPECT_EQ(notices.count(), 1);
    f.view.setSelectedRegion(nullptr);
    EXPECT_EQ(notices.count(), 2);
    // The view keeps a copy: the caller's region may change without moving the selection.
    f.view.setSelectedRegion(selection);
    selection->setIndex(150);
    EXPECT_EQ(f.view.selectedRegion()->index(), 100);
}

TEST(EditorView, scrubDurationsComeFromTheDefaultsThatHoldANumber)
{
    // These defaults are shared by the whole process, so each case sets or removes both keys and
    // the end of the test removes them.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const struct {
        const char* what;
        QVariant scrub, minimum;
        float expectedScrub, expectedMinimum;
    } cases[] = {
        {"neither set: the model keeps its own", QVariant(), QVariant(), 0.4f, 0.1f},
        {"both set", 0.75, 0.3, 0.75f, 0.3f},
        {"only the burst set", 1.25, QVariant(), 1.25f, 0.1f},
        {"not numbers, not finite or not positive: kept", QStringLiteral("long"), std::nan(""), 0.4f, 0.1f},
        {"zero and negative: kept", 0.0, -1.0, 0.4f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorViewFixture f;
        // The model starts each case with values that no case stores, so one that was kept can be
        // told from one that was read.
        f.model->setScrubDuration(0.4f);
        f.model->setMinimumScrubDuration(0.1f);
        // An invalid QVariant stands for a key that is not set; removing it keeps the value of the
        // case before from leaking in.
        for (const auto& [key, value] : {std::pair{"ScrubDuration", c.scrub}, std::pair{"MinimumScrubDuration", c.minimum}}) {
            if (value.isValid())
                defaults.setObject(value, QString::fromLatin1(key));
            else
                defaults.removeObjectForKey(QString::fromLatin1(key));
        }
        f.view.updateScrubDuration();
        EXPECT_FLOAT_EQ(f.model->scrubDuration(), c.expectedScrub);
        EXPECT_FLOAT_EQ(f.model->minimumScrubDuration(), c.expectedMinimum);
    }
    defaults.removeObjectForKey(QStringLiteral("ScrubDuration"));
    defaults.removeObjectForKey(QStringLiteral("MinimumScrubDuration"));
}
