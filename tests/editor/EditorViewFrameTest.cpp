// The editor view's frame over a real edit model, recorded: what each kind of deleted region
// draws and in which order, the selection, the loading frame; then the pointer areas (cursor,
// tool tip, hover) that the same drawing registers.
#include "WaveformFixtures.h"

#include "editor/sheet/CKEditorController.h"
#include "editor/view/ZEPAudioEditorOverlayCell.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "editor/waveform/ZEPRecordingCanvas.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <QCursor>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// The length of the test sound in frames. Region ends count as part of the region, so the last
// frame is kFrames - 1 = 79999, where the end crop stops. The frame numbers in the tests are
// chosen against this length.
constexpr long long kFrames = 80000;

// Builds a region in the view's own class rather than the plain ZEPAudioRegion, which the
// static_cast to ZEPAudioEditorViewRegion further down relies on. index and end are both
// inclusive: region(20000, 20999, ...) is 1000 frames long. Without open the region is a closed
// cut, whose frames take no room on the timeline; both and crop are set for the two ends of the
// file.
ZEPAudioRegionRef region(SInt64 index, SInt64 end, SInt32 fade, bool open = false, bool both = false,
                         bool crop = false, UInt32 type = kZEPAudioRegionCut)
{
    ZEPAudioRegionRef r = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>().regionAtIndex(index, end);
    r->setFadeLength(fade);
    r->setFadeEnabled(true);
    r->setVisible(open);
    r->setShowBoth(both);
    r->setEndRegion(crop);
    r->setType(type);
    return r;
}

// A stand-alone image for the tests that check a control's image instead of its plain colour. The
// recorded calls are matched by the image's name, so its content does not matter, only that it is
// not null.
QImage squareImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkGray);
    return image;
}

// Holds a real model, the view over it and a canvas that records calls instead of painting. A test
// calls build() first, then setRegions(), then draws. Members are destroyed in reverse order, so
// the view goes before the model and the model before the folder that holds its file.
struct FrameFixture {
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> model;
    ZEPAudioEditorView view{QRect(0, 0, 861, 200)};
    ZEPRecordingCanvas canvas;
    // The five regions lie apart, fades included: the closed cut's fades reach from 18000 to
    // 22999, the open cut's begin at 39500, the silence's end at 57799. A test passes the ones it
    // needs to setRegions(), and each can be checked without its neighbours' drawing getting in
    // the way.
    ZEPAudioRegionRef startCrop = region(0, 1999, 1000, false, true, true);
    ZEPAudioRegionRef closedCut = region(20000, 20999, 2000);
    ZEPAudioRegionRef openCut = region(40000, 41999, 500, true);
    ZEPAudioRegionRef silence = region(55000, 56999, 800, false, true, false, kZEPAudioRegionSilence);
    ZEPAudioRegionRef endCrop = region(76000, kFrames - 1, 1000, false, true, true);

    FrameFixture()
    {
        model = openLevelEditor(folder.file("level.wav"), kFrames, 0.5f);
        view.setAudioEditor(model.get());
        view.setImageSets({}, {}, {}); // every control falls back to its plain colour
        view.colors().loadEditorSettings(CKEditorController::defaultEditorColors());
    }
    // Detaches the view while both objects are still whole, before the members' own destructors
    // start.
    ~FrameFixture() { view.setAudioEditor(nullptr); }
    // Starts the analysis of the samples and runs until the delegate hears that it has finished.
    // The result is false when that takes longer than 60000 ms, so callers wrap it in ASSERT_TRUE:
    // without the samples the view would still be in its loading state and draw no regions.
    bool build()
    {
        ZEPAudioEditorViewSampleUpdateDelegate delegate;
        struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
            void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { done = true; }
            bool done = false;
        } done;
        view.updateHighLevelSamplesWithDelegate(&done);
        // The whole file's analysis: on a loaded two-core machine it has taken over 20 s.
        return waitUntil([&] { return done.done; }, 60000);
    }
    // The model keeps its own copies: these become them.
    void setRegions(const ZEPAudioRegionList& regions)
    {
        model->setSkippedRegions(regions);
        for (ZEPAudioRegionRef* mine : {&startCrop, &closedCut, &openCut, &silence, &endCrop})
            for (const ZEPAudioRegionRef& held : model->skippedRegions())
                if (held->index() == (*mine)->index())
                    *mine = held;
    }
    // The waveform's rectangle less half a point at the bottom and at the top, so one point lower
    // in height. Both region and selection drawing get this rectangle, while expected handle
    // positions are worked out from the full waveformRect().
    QRectF drawRect() const { return view.waveformRect().adjusted(0, 0.5, 0, -0.5); }
    // Draws the regions afresh and returns what was recorded. The canvas is cleared first, so
    // calls from an earlier drawing do not count. The old pointer areas are dropped and marked for
    // renewal, so that this drawing registers them again; the pointer tests call it for that
    // effect and ignore the result.
    QList<ZEPCanvasCall> drawRegions()
    {
        canvas.clear();
        view.setNeedsTrackingRectsUpdate(true);
        view.removeTrackingRects();
        view.drawDeletedRegionsInRect(canvas, drawRect());
        return canvas.calls();
    }
    // Takes a file frame to its x in the view in two steps: first to the timeline, from which
    // closed cuts are left out, then to a location. The result is narrowed to float, as lineXs()
    // does with recorded positions, so that the two can be compared for equality.
    float vx(SInt64 absolute) const
    {
        return float(view.viewLocationFromRelativeLocation(view.relativeIndexWithAbsoluteIndex(absolute)));
    }
    // The last frame of a region on the timeline.
    float vxEnd(const ZEPAudioRegionRef& region) const
    {
        return float(view.viewLocationFromRelativeLocation(view.relativeIndexWithAbsoluteIndex(region->index()) +
                                                           region->length() - 1));
    }
};

// True if at least one fill has this rectangle and colour; blend mode and order are not looked at.
// QRectF compares its coordinates approximately, so rounding from the float positions does not
// matter.
bool hasFill(const QList<ZEPCanvasCall>& calls, const QRectF& rect, const QColor& colour)
{
    for (const ZEPCanvasCall& call : calls)
        if (call.kind == ZEPCanvasCall::Fill && call.rect == rect && call.colour == colour)
            return true;
    return false;
}

// The x positions of the recorded lines in drawing order, either the dashed or the solid ones. A
// vertical line's x is that of its rectangle, and the same x can occur more than once.
QList<float> lineXs(const QList<ZEPCanvasCall>& calls, bool dashed)
{
    QList<float> xs;
    for (const ZEPCanvasCall& call : calls)
        if (call.kind == ZEPCanvasCall::Line && call.dashed == dashed)
            xs.append(float(call.rect.x()));
    return xs;
}

TEST(EditorViewFrame, ClosedCutShowsFadesDashedLineHandlesAndDisclosure)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.closedCut, f.endCrop});
    const QList<ZEPCanvasCall> calls = f.drawRegions();
    const QRectF w = f.view.waveformRect();
    // ls and le bound the fade-out before the cut, 18000 to 20000. The fade-in starts where the
    // cut is, since its 1000 frames take no room on the timeline, so re lies 1999 frames after
    // that point: file frame 22999, the last of the fade.
    const float ls = f.vx(20000 - 2000), le = f.vx(20000);
    const float re = float(f.view.viewLocationFromRelativeLocation(f.view.relativeIndexWithAbsoluteIndex(20000) + 1999));

    // The cut line: dashed, one point right of the left fade, across the whole waveform.
    ASSERT_EQ(lineXs(calls, true), QList<float>{le + 1}) << "one dashed line";
    // Fade handles hang below W at the outer fade ends; the disclosure triangle at the cut.
    EXPECT_TRUE(hasFill(calls, QRectF(ls - 9, w.y() - 10, 10, 10), Qt::green));
    EXPECT_TRUE(hasFill(calls, QRectF(re, w.y() - 10, 10, 10), Qt::green));
    EXPECT_TRUE(hasFill(calls, QRectF(le, w.y() + w.height() + 1.5, 5, 5), Qt::blue));
    EXPECT_TRUE(lineXs(calls, false).contains(ls));
    EXPECT_TRUE(lineXs(calls, false).contains(re));
    // No healer, no small region handles for a closed cut.
    for (const ZEPCanvasCall& call : calls)
        EXPECT_FALSE(call.kind == ZEPCanvasCall::Fill && call.colour == QColor(Qt::red));
}

TEST(EditorViewFrame, OpenCutShowsEdgesSmallHandlesAndItsHealerOnHover)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.openCut, f.endCrop});
    const QRectF w = f.view.waveformRect();
    const float x0 = f.vx(40000);
    const float x1 = f.vxEnd(f.openCut);
    QList<ZEPCanvasCall> calls = f.drawRegions();
    EXPECT_TRUE(lineXs(calls, true).isEmpty());
    EXPECT_TRUE(lineXs(calls, false).contains(x0));
    EXPECT_TRUE(lineXs(calls, false).contains(x1));
    EXPECT_TRUE(hasFill(calls, QRectF(x0 - 4, w.y() - 5, 5, 5), Qt::green)) << "small left handle";
    EXPECT_TRUE(hasFill(calls, QRectF(x1, w.y() - 5, 5, 5), Qt::green)) << "small right handle, 5 x 5 too";
    EXPECT_TRUE(hasFill(calls, QRectF(x0, w.y() + w.height() + 1.5, 5, 5), Qt::blue));
    // The shaded span: a saturation pass, then the grey layer.
    int blends = 0;
    for (const ZEPCanvasCall& call : calls)
        blends += call.kind == ZEPCanvasCall::Fill && call.blendMode == ZEPBlendSaturation;
    EXPECT_GE(blends, 1);

    // Marks the region as hovered without a real pointer. The next drawing must then contain the
    // healer, centred between the two edges; as the hover has only just begun, rectangle and
    // colour are checked but not opacity.
    f.view.regionEntered(f.openCut);
    calls = f.drawRegions();
    const float hx = x0 + (x1 - x0) / 2;
    EXPECT_TRUE(hasFill(calls, QRectF(hx - 2.5, w.y() + w.height() - 25, 5, 5), Qt::red)) << "red healer";
}

TEST(EditorViewFrame, CropRegionsShowBigHandlesOnTheirInnerEdgesOnly)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.silence, f.endCrop});
    const QRectF w = f.view.waveformRect();
    const QList<ZEPCanvasCall> calls = f.drawRegions();
    // A crop has its handle on the side that faces the sound kept: the start crop at its last
    // frame, 1999, and the end crop at its first, 76000. The outer side is the end of the file,
    // where no edge is drawn.
    const float startEnd = f.vxEnd(f.startCrop);
    const float endStart = f.vx(76000);
    EXPECT_TRUE(hasFill(calls, QRectF(startEnd - 9, w.y() - 10, 10, 10), Qt::green)) << "big right handle";
    EXPECT_TRUE(hasFill(calls, QRectF(endStart, w.y() - 10, 10, 10), Qt::green)) << "big left handle";
    EXPECT_FALSE(lineXs(calls, false).contains(f.vx(0))) << "no left edge before the crop start";
    // The silence is shaded and has fade handles on both sides, but no disclosure.
    EXPECT_TRUE(hasFill(calls, QRectF(f.vx(55000 - 800) - 9, w.y() - 10, 10, 10), Qt::green));
    for (const ZEPCanvasCall& call : calls)
        EXPECT_FALSE(call.kind == ZEPCanvasCall::Fill && call.colour == QColor(Qt::blue));
}

// A collapsed cut that reaches into a silence's fade-in takes its frames out of what is
// heard: the silence's span, its fade shading, its handles (drawn and pressed) and the part of
// the fade curve drawn lie over the frames heard, where the waveform shows them.
TEST(EditorViewFrame, AFadeThatACollapsedCutBreaksUpIsDrawnOverTheFramesHeard)
{
    // Each case places one closed cut, ends inclusive, against the silence 55000 to 56999 and its
    // fade-in 57000 to 57799. The height follows the highest gain reached, not the range of gains:
    // the first case loses 200 of 800 frames and starts at 0.25, but still reaches 1.0. The second
    // keeps 57000 to 57399, 400 of 800 frames, and so stops at 0.5.
    struct Case {
        const char* name;
        SInt64 cutIndex, cutEnd;
        SInt64 lastSilenced, lastFaded; // file frames heard last under the silence and its fade-in
        double curveHeight;             // of the fade-in's curve drawn, as a part of the waveform's
    } const cases[] = {
        // The cut covers the silence's end and the first 200 frames of its fade-in: the rest
        // rises from a quarter of full gain.
        {"cut over the silence's end", 56500, 57199, 56499, 57799, 1.0},
        // The cut starts half-way through the fade-in: what is heard rises to half gain.
        {"cut from the middle of the fade-in", 57400, 58000, 56999, 57399, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture f;
        ASSERT_TRUE(f.build());
        // With a linear fade the gain grows in step with the frames, which is what makes the
        // expected heights simple fractions. It is set before setRegions() so that the model's
        // copy is made from a region that already has it.
        f.silence->setFadeType(kZEPFadeLinear);
        const ZEPAudioRegionRef cut = region(c.cutIndex, c.cutEnd, 100);
        f.setRegions({f.startCrop, f.silence, cut, f.endCrop});
        const QList<ZEPCanvasCall> calls = f.drawRegions();
        const QRectF w = f.view.waveformRect();
        // The drawing's own terms: an edge at the start of its last frame, a fade's outer end
        // at the start of its last frame (as for a silence without cuts).
        const float silenceEnd = f.vx(c.lastSilenced);
        const float fadeEnd = f.vx(c.lastFaded);
        EXPECT_TRUE(lineXs(calls, false).contains(silenceEnd)) << "the silence's right edge";
        EXPECT_TRUE(lineXs(calls, false).contains(fadeEnd)) << "the fade-in's outer edge";
        // fadeHandleRect() gives the area where a press takes hold of the handle. Comparing it
        // with both the fade's drawn edge and the recorded fill keeps pointer and picture from
        // drifting apart when a cut shortens the fade.
        const QRectF handle = f.view.fadeHandleRect(f.silence, ZEPAudioEditorView::RightHandle);
        EXPECT_EQ(handle.x(), fadeEnd);
        EXPECT_TRUE(hasFill(calls, handle, Qt::green)) << "the fade handle drawn where it is pressed";
        // The curve of the fade-in: one run, after the silence's end, as high as its gains.
        QList<QRectF> curves;
        for (const ZEPCanvasCall& call : calls)
            if (call.kind == ZEPCanvasCall::Path && call.rect.x() >= silenceEnd - 1 && call.rect.x() < fadeEnd)
                curves.append(call.rect);
        ASSERT_EQ(curves.size(), 1);
        EXPECT_NEAR(curves[0].right(), fadeEnd, 2.0);
        EXPECT_NEAR(curves[0].height() / w.height(), c.curveHeight, 0.03);
    }
}

TEST(EditorViewFrame, EditedRegionIsDrawnLastWithItsHandlePressed)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    // Only the left fade handle gets an image, in the third set, so its pressed state can be read
    // from the recorded call. The other controls keep their plain colours.
    f.view.setImageSets({}, {}, {{QStringLiteral("editor_fade_left"), squareImage(8)}});
    f.setRegions({f.startCrop, f.closedCut, f.openCut, f.endCrop});
    // The edit object must be the model's copy, so it is set after setRegions(). By position the
    // closed cut at 20000 comes before the open one at 40000; being edited has to move it behind.
    f.view.setEditObject(f.closedCut);
    f.view.setEditMode(ZEPAudioEditorView::EditLeftFader);
    const QList<ZEPCanvasCall> calls = f.drawRegions();
    const float le = f.vx(20000);
    // The closed cut is known by its dashed line, which an open cut does not have, and the open
    // cut by its left edge at 40000. The indices are places in the recorded list, so a larger one
    // was drawn later and lies on top.
    int dashedAt = -1, lastOther = -1;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == ZEPCanvasCall::Line && calls[i].dashed)
            dashedAt = i;
        if (calls[i].kind == ZEPCanvasCall::Line && calls[i].rect.x() == f.vx(40000))
            lastOther = i;
    }
    ASSERT_GE(dashedAt, 0);
    EXPECT_GT(dashedAt, lastOther) << "the edited cut lies over the others";
    EXPECT_EQ(lineXs(calls, true).front(), le + 1);
    bool pressedHandle = false;
    for (const ZEPCanvasCall& call : calls)
        pressedHandle |= call.kind == ZEPCanvasCall::Image && call.name == "editor_fade_left" && call.pressed;
    EXPECT_TRUE(pressedHandle);
}

TEST(EditorViewFrame, TransparentRegionKeepsOnlyBigHandlesTogglesAndHealer)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.view.setImageSets({{QStringLiteral("editor_envelope_none"), squareImage(10)},
                         {QStringLiteral("editor_heal"), squareImage(12)}},
                        {}, {});
    // The alpha is set on the model's regions after setRegions(), since those are the ones drawn.
    // The cast holds only because region() creates them in the view's class.
    f.setRegions({f.startCrop, f.openCut, f.silence, f.endCrop});
    for (const ZEPAudioRegionRef& r : f.model->skippedRegions())
        static_cast<ZEPAudioEditorViewRegion&>(*r).setAlpha(0.0f);
    f.view.regionEntered(f.silence);
    f.view.regionEntered(f.openCut);
    // Moves each hover animation's clock forward by hand instead of waiting, so the healer's
    // opacity of 1.0 below does not depend on timing.
    for (const auto& hover : f.view.mouseOverRegions())
        hover.animation->setCurrentTime(250); // hover fully in
    const QList<ZEPCanvasCall> calls = f.drawRegions();
    int bigHandles = 0, toggles = 0, healers = 0;
    for (const ZEPCanvasCall& call : calls) {
        // Only ordinary fills that would leave a mark are counted: shading uses other blend modes,
        // and the silence's own fade handles have become fully transparent. What is left are the
        // two handles of the crops.
        if (call.kind == ZEPCanvasCall::Fill && call.blendMode == 0 && call.colour.alphaF() > 0) {
            EXPECT_EQ(call.colour, QColor(Qt::green)) << "only the big handles paint";
            EXPECT_EQ(call.rect.size(), QSizeF(10, 10));
            ++bigHandles;
        }
        EXPECT_FALSE(call.kind == ZEPCanvasCall::Line && call.colour.alphaF() > 0) << "no visible lines";
        if (call.kind == ZEPCanvasCall::Image && call.name == "editor_envelope_none") {
            EXPECT_FLOAT_EQ(call.opacity, 0.01f);
            ++toggles;
        }
        if (call.kind == ZEPCanvasCall::Image && call.name == "editor_heal") {
            EXPECT_FLOAT_EQ(call.opacity, 1.0f) << "the healer follows the hover, not the region";
            ++healers;
        }
    }
    // Two handles from the crops, two toggles from the silence and one healer from the open cut.
    // Although the silence is hovered as well, it adds no healer.
    EXPECT_EQ(bigHandles, 2);
    EXPECT_EQ(toggles, 2) << "a silence has both toggles";
    EXPECT_EQ(healers, 1);
}

TEST(EditorViewFrame, SelectionBeyondTheViewFillsExactlyToItsEdges)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.endCrop});
    // Half zoom with the scroll in the middle leaves sound hidden on both sides, while the
    // selection spans frames 0 to 79999. The one fill recorded must be cut to the drawing
    // rectangle at both ends.
    f.view.setZoomLevel(0.5f);
    f.view.setScrollValue(0.5f);
    f.view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 1));
    f.view.drawSelectedRegionInRect(f.canvas, f.drawRect());
    ASSERT_EQ(f.canvas.calls().size(), 1);
    EXPECT_EQ(f.canvas.calls()[0].rect, f.drawRect());
}

TEST(EditorViewFrame, LoadingFrameIsGreyWithoutRegionsRulerOrMarkers)
{
    // build() is left out on purpose. The update is started but cannot finish until the event loop
    // runs, so nothing before the checks may wait or process events. Regions are set all the same,
    // so that their absence from the drawing means something.
    FrameFixture f;
    f.setRegions({f.startCrop, f.closedCut, f.endCrop});
    f.view.updateHighLevelSamplesWithDelegate(nullptr); // finishes on a later pass of the loop
    ASSERT_TRUE(f.view.isLoading());
    f.view.drawFrameOverlay(f.canvas);
    bool greyed = false;
    for (const ZEPCanvasCall& call : f.canvas.calls()) {
        EXPECT_NE(call.kind, ZEPCanvasCall::Line) << "no ruler, regions, needle or markers";
        greyed |= call.kind == ZEPCanvasCall::Fill && call.blendMode == ZEPBlendColor &&
                  call.rect == f.view.waveformRect();
    }
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(f.view.cursorAreas().empty());
    EXPECT_TRUE(f.view.toolTipAreas().empty());

    const QImage frame = f.view.grab().toImage();
    const QRectF w = f.view.waveformRect();
    // The view's y runs upwards and the image's downwards, hence height minus y. Nearly equal red,
    // green and blue mean grey, whatever the brightness.
    const QColor middle = frame.pixelColor(int(w.center().x()), int(f.view.height() - w.center().y()));
    EXPECT_NEAR(middle.red(), middle.green(), 2);
    EXPECT_NEAR(middle.green(), middle.blue(), 2);
}

TEST(EditorViewFrame, ControlsWithoutImagesReachTheFramesPixelsInTheirPlainColours)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.closedCut, f.openCut, f.endCrop});
    f.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    const QRectF w = f.view.waveformRect();
    // The colour at the centre of a y-up rectangle of the view, on a frame really painted.
    const auto colourAt = [&](const QRectF& yUp) {
        const QImage frame = f.view.grab().toImage();
        const QPointF centre = yUp.center();
        return frame.pixelColor(int(centre.x()), int(f.view.height() - centre.y()));
    };
    // Tells whether one channel, 0 red, 1 green or 2 blue, clearly dominates: it must be above 200
    // and the other two at most 60. So (0, 255, 0) passes for 1, while (120, 220, 120) fails. The
    // slack allows for blending at a control's edges.
    const auto isPure = [](const QColor& colour, int channel) {
        const int values[3] = {colour.red(), colour.green(), colour.blue()};
        for (int c = 0; c < 3; ++c)
            if ((c == channel) != (values[c] > 200) || (c != channel && values[c] > 60))
                return false;
        return true;
    };
    const float x0 = f.vx(40000);
    const float le = f.vx(20000);
    EXPECT_PRED2(isPure, colourAt(QRectF(x0 - 4, w.y() - 5, 5, 5)), 1) << "the open cut's small handle is green";
    EXPECT_PRED2(isPure, colourAt(QRectF(le, w.y() + w.height() + 1.5, 5, 5)), 2) << "the closed cut's disclosure is blue";

    f.view.regionEntered(f.openCut);
    const float hx = x0 + (f.vxEnd(f.openCut) - x0) / 2;
    const QRectF healer(hx - 2.5, w.y() + w.height() - 25, 5, 5);
    // The healer fades in with the hover, so its first frames are still mixed with the waveform.
    // The wait grabs frame after frame until the red is pure.
    EXPECT_TRUE(waitUntil([&] { return isPure(colourAt(healer), 0); })) << "the healer shows red once lit";
}

TEST(EditorViewPointer, CursorAndToolTipFollowTheControlUnderThePointer)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.closedCut, f.openCut, f.endCrop});
    f.drawRegions();
    const QRectF w = f.view.waveformRect();
    EXPECT_EQ(f.view.cursorAt(QPointF(f.vx(10000), w.center().y())), Qt::IBeamCursor);
    EXPECT_EQ(f.view.cursorAt(QPointF(f.vx(40000) + 2, w.center().y())), Qt::SizeHorCursor) << "edge strip";
    // The toggle belongs to the cut's place on the timeline. The point tested lies 3 above the
    // waveform's bottom, where the toggle's areas must win over the I-beam of the waveform around
    // it.
    const QRectF toggle = f.view.fadeToggleRectAtLocation(f.view.relativeIndexWithAbsoluteIndex(20000));
    const QPointF onToggle(toggle.center().x(), w.y() + 3);
    EXPECT_EQ(f.view.cursorAt(onToggle), Qt::ArrowCursor);
    EXPECT_EQ(f.view.toolTipKeyAt(onToggle), "leftFadeToggleTooltip");
    // The toggle's tip says the shape it sets, also that a fade without one fades nothing.
    EXPECT_TRUE(f.view.toolTipTextAt(onToggle).endsWith("Now: none, the sound is not faded here."))
        << f.view.toolTipTextAt(onToggle).toStdString();
    // The shape is changed without drawing again, and the tip still follows. So its text is put
    // together when asked for and not stored with the area; only the key is fixed by the drawing.
    f.closedCut->setFadeType(kZEPFadeLinear);
    EXPECT_TRUE(f.view.toolTipTextAt(onToggle).endsWith("Now: Linear."));
    // The healer's middle is 1000 frames into the 2000 of the open cut. No region has been entered
    // here, so its cursor and tool tip areas are registered even while it is not lit.
    const QRectF healer =
        f.view.healerRectAtLocation(f.view.relativeIndexWithAbsoluteIndex(40000) + f.openCut->length() / 2);
    EXPECT_EQ(f.view.cursorAt(healer.center()), Qt::ArrowCursor);
    EXPECT_EQ(f.view.toolTipKeyAt(healer.center()), "healerTooltip");
    EXPECT_EQ(ZEPAudioEditorView::toolTipText("healerTooltip"), "Restore this part of the sound");
    EXPECT_EQ(ZEPAudioEditorView::toolTipText("noSuchTooltip"), "noSuchTooltip") << "a key without text";
}

TEST(EditorViewPointer, RegionAppearingUnderARestingPointerLightsAtOnce)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.view));
    f.setRegions({f.startCrop, f.endCrop});
    f.drawRegions();
    EXPECT_TRUE(f.view.mouseOverRegions().empty());
    const QRectF w = f.view.waveformRect();
    // Worked out before the open cut exists. That is possible because an open cut keeps its frames
    // on the timeline, so frame 40000 has the same x with and without it.
    const QPointF over(f.vx(40000) + 3, w.center().y());
    // The real pointer is placed before the cut is drawn, and no mouse move follows. The hover
    // expected below can therefore come only from drawing the region and finding the pointer
    // already inside it.
    QCursor::setPos(f.view.mapToGlobal(f.view.convertPointToQt(over).toPoint()));
    f.setRegions({f.startCrop, f.openCut, f.endCrop});
    f.drawRegions();
    ASSERT_EQ(f.view.mouseOverRegions().size(), 1u);
    EXPECT_EQ(f.view.mouseOverRegions().front().region, f.openCut);

    // Moving off it, onto plain waveform, fades it out and shows the I-beam.
    QTest::mouseMove(&f.view, f.view.convertPointToQt(QPointF(f.vx(10000), w.center().y())).toPoint());
    // A region that is left stays in the list while it fades out, so the list empties only after a
    // while and the test has to wait for it.
    EXPECT_TRUE(waitUntil([&] { return f.view.mouseOverRegions().empty(); }));
    EXPECT_EQ(f.view.cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(&f.view, f.view.convertPointToQt(QPointF(f.vx(40000) + 2, w.center().y())).toPoint());
    EXPECT_TRUE(waitUntil([&] { return f.view.cursor().shape() == Qt::SizeHorCursor; })) << "over the cut's edge";
}

TEST(EditorViewPointer, AWindowThatLosesKeyDropsEveryHoverAtOnceAndDrawsInTheBackground)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.view.show();
    f.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
    EXPECT_FALSE(f.view.isInBackground());
    f.setRegions({f.startCrop, f.openCut, f.endCrop});
    f.drawRegions();
    const QRectF w = f.view.waveformRect();
    QTest::mouseMove(&f.view, f.view.convertPointToQt(QPointF(f.vx(40000) + 3, w.center().y())).toPoint());
    ASSERT_TRUE(waitUntil([&] { return !f.view.mouseOverRegions().empty(); }));

    // sendEvent() delivers the event before it returns, and the loop does not run before the next
    // check. An empty list there means the hovers were dropped at once; with a fade-out the entry
    // would still be present.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&f.view, &deactivate);
    EXPECT_TRUE(f.view.mouseOverRegions().empty()) << "no fade-out left running";
    EXPECT_TRUE(f.view.isInBackground());
    // In the background the pointer lights nothing: neither moving over the cut nor the cut
    // drawn again under it.
    const QPointF away(f.vx(10000), w.center().y());
    const QPointF over(f.vx(40000) + 3, w.center().y());
    QTest::mouseMove(&f.view, f.view.convertPointToQt(away).toPoint());
    QTest::mouseMove(&f.view, f.view.convertPointToQt(over).toPoint());
    f.drawRegions();
    // Gives late mouse events and timers 50 ms to take effect, since a list checked at once would
    // be empty even if a hover were about to start.
    settleEventLoop(50);
    EXPECT_TRUE(f.view.mouseOverRegions().empty());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&f.view, &activate);
    EXPECT_FALSE(f.view.isInBackground());
    // The pointer already rests over the cut, so it is first moved away and then back: entering
    // the region again needs a real change of position.
    QTest::mouseMove(&f.view, f.view.convertPointToQt(away).toPoint());
    QTest::mouseMove(&f.view, f.view.convertPointToQt(over).toPoint());
    EXPECT_TRUE(waitUntil([&] { return !f.view.mouseOverRegions().empty(); }));
}

} // namespace

namespace {

TEST(EditorViewFrame, NormalisationScalesTheWaveformAndShowsPeakLinesWhileDragged)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    // A target of 0.8 over a peak of 0.5 gives a factor of about 1.6. The test reads factor and
    // peak from the model and checks the view against these, so it does not depend on rounding in
    // the model.
    f.model->setNormalizedMax(0.8f, 0); // the sound peaks at 0.5
    const float factor = f.model->normalizeScaleFactorForTrack(0);
    const float peak = f.model->maxAfterNormalizationForTrack(0);
    ASSERT_GT(factor, 1.0f);
    f.view.updateNormalization();
    ASSERT_FALSE(f.view.cells().empty());
    EXPECT_EQ(f.view.cells()[0]->waveformTransform(), QTransform::fromScale(1.0, factor));

    f.view.setDrawsNormalizationLines(true);
    f.view.drawFrameOverlay(f.canvas);
    const QRectF w = f.view.waveformRect();
    const QList<ZEPCanvasCall> paths = f.canvas.callsOf(ZEPCanvasCall::Path);
    ASSERT_FALSE(paths.isEmpty());
    // Both lines at the peak after normalisation, either side of W's centre line, across W.
    const double d = w.height() / 2 * peak;
    EXPECT_EQ(paths.front().rect, QRectF(w.x(), w.center().y() - d, w.width(), 2 * d));
    bool bubble = false;
    for (const ZEPCanvasCall& call : f.canvas.callsOf(ZEPCanvasCall::Cell))
        bubble |= call.name == QStringLiteral("overlay:%1 %").arg(double(factor) * 100.0, 0, 'f', 1);
    EXPECT_TRUE(bubble) << "the track's scale as a percentage";
}

} // namespace

namespace {

TEST(EditorViewFrame, MarkerFlagsStandAtTheirMarkersAndHideTheNameBeingEdited)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.endCrop});
    const ZEPAudioMarkerRef unnamed = ZEPAudioMarker::markerWithName(QString(), 30000);
    const ZEPAudioMarkerRef named = ZEPAudioMarker::markerWithName(QStringLiteral("Door slam"), 50000);
    for (const ZEPAudioMarkerRef& m : {unnamed, named})
        f.model->addMarker(m);
    // Markers, like regions, are taken back from the model, so the one edited is the one drawn.
    // Index 1 is the marker at 50000.
    f.view.setEditMarker(f.model->markers()[1]);
    f.view.setEditMode(ZEPAudioEditorView::EditMarkerName);
    f.view.drawFrameOverlay(f.canvas);
    QList<ZEPCanvasCall> bodies;
    QStringList texts;
    // Each flag records a body image and a text cell. The text is what follows the seven
    // characters of "marker:", so a flag without text adds an empty string and still counts.
    for (const ZEPCanvasCall& call : f.canvas.calls()) {
        if (call.kind == ZEPCanvasCall::Image && call.name == "marker_bgtile")
            bodies.append(call);
        if (call.kind == ZEPCanvasCall::Cell && call.name.startsWith("marker:"))
            texts.append(call.name.mid(7));
    }
    ASSERT_EQ(bodies.size(), 2);
    const QRectF w = f.view.waveformRect();
    EXPECT_EQ(bodies[0].rect, QRectF(f.vx(30000) - 8, w.y() + w.height() - 20, 25, 19)) << "an empty name: 25 wide";
    // The body is still as wide as the name needs, although the text is empty while edited.
    EXPECT_GT(bodies[1].rect.width(), 25);
    EXPECT_EQ(texts, (QStringList{QString(), QString()})) << "the name being edited shows empty";

    // Zoomed in at the start, the named marker's flag lies wholly outside W: no flag, no line.
    f.view.setEditMode(QString());
    f.view.setZoomLevel(0.5f);
    f.view.scrollToLocation(0);
    // These two checks hold the premise: the visible part must end after the first marker and
    // before the second, or a count of one flag would prove nothing.
    ASSERT_LT(f.view.visibleRegion()->index() + f.view.visibleRegion()->length(), f.view.relativeIndexWithAbsoluteIndex(50000));
    ASSERT_GT(f.view.visibleRegion()->index() + f.view.visibleRegion()->length(), f.view.relativeIndexWithAbsoluteIndex(30000));
    // drawFrameOverlay() adds to the recording, and unlike drawRegions() nothing clears it here,
    // so the flags of the first frame would be counted too.
    f.canvas.clear();
    f.view.drawFrameOverlay(f.canvas);
    int flags = 0;
    for (const ZEPCanvasCall& call : f.canvas.calls())
        flags += call.kind == ZEPCanvasCall::Image && call.name == "marker_bgtile";
    EXPECT_EQ(flags, 1) << "only the marker in view";
}

} // namespace

namespace {

// The overlay bubbles in drawing order, picked by the name's prefix, which leaves out marker
// texts. The text of a bubble follows the prefix.
QList<ZEPCanvasCall> bubbles(const ZEPRecordingCanvas& canvas)
{
    QList<ZEPCanvasCall> found;
    for (const ZEPCanvasCall& call : canvas.callsOf(ZEPCanvasCall::Cell))
        if (call.name.startsWith("overlay:"))
            found.append(call);
    return found;
}

TEST(EditorViewFrame, SelectionBubblesKeepApartAndInsideTheWaveform)
{
    FrameFixture f;
    ASSERT_TRUE(f.build());
    f.setRegions({f.startCrop, f.endCrop});
    f.view.setEditMode(ZEPAudioEditorView::EditSelection);
    const QRectF w = f.view.waveformRect();

    // A short selection: its end bubble would lie over its start bubble.
    f.view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(30000, 30100));
    f.view.drawFrameOverlay(f.canvas);
    ASSERT_EQ(bubbles(f.canvas).size(), 2) << "start and length, no end";
    EXPECT_FALSE(f.view.overlayCell().leftCapImage().isNull()) << "the length bubble's ends";
    EXPECT_FALSE(f.view.overlayCell().rightCapImage().isNull());

    // A selection beyond the shown part: its length stands centred on W, inside it.
    f.canvas.clear();
    f.view.setZoomLevel(0.5f);
    f.view.setScrollValue(0.0f);
    f.view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 1));
    f.view.drawFrameOverlay(f.canvas);
    const QList<ZEPCanvasCall> shown = bubbles(f.canvas);
    ASSERT_FALSE(shown.isEmpty());
    // The length bubble is drawn last, so it is the last one found, however many others are shown
    // with it.
    const ZEPCanvasCall& length = shown.back();
    EXPECT_GE(length.rect.left(), w.left());
    EXPECT_LE(length.rect.right(), w.right());
    EXPECT_NEAR(length.rect.center().x(), w.center().x(), 1.0);
}

} // namespace
