// Region and fade handles dragged over a real model: limits against the neighbours and the
// longest fade, snapping with Shift, fine steps with Option, one undo step per drag; and the
// healer and disclosure controls with their animations.
#include "EditingFixture.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace clipdeck::test;

namespace {

// Drives the editor view with pointer gestures over a 20-second model, then reads the regions, the
// undo stack and the animation times to see what came of them. Tests put cuts and silences in with
// setInnerRegions, ask the view for a control's rectangle, and press, move and release there. The
// regions handed back are the model's live ones, so a drag shows through the same reference, while
// listCopy keeps a state to compare after an undo. The crop regions stand around the inner ones,
// so the first inner region has index 1.
constexpr long long kFrames = 44100 * 20;

class EditorViewHandles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
        ASSERT_EQ(f.model->samplesPerSecond(), 44100.0);
    }
    // The middle of a handle's strip, half-way up the waveform.
    QPointF stripOf(const QRectF& strip) const { return QPointF(strip.center().x(), f.midY()); }

    EditingFixture f{kFrames};
};

TEST_F(EditorViewHandles, EdgeDraggedIntoANeighbourStopsAFrameShortAndTrimsItsFade)
{
    const ZEPAudioRegionList inner = f.setInnerRegions(
        {EditingFixture::region(300000, 329999, 9000, true),
         EditingFixture::region(400000, 409999, 6000, false, kZEPAudioRegionSilence)});
    const ZEPAudioRegionRef open = inner[0];
    const ZEPAudioRegionRef silence = inner[1];
    const QPointF from = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::RightStrip));
    // 405000 lies inside the silence, so the pointer asks for more than the edge may take: the end
    // stops at 399999, the last frame before the silence.
    f.drag(from, QPointF(f.vx(405000), f.midY()));
    EXPECT_EQ(open->end(), silence->index() - 1);
    // With the end at 399999 and the cut's fade at 0, this holds only if the silence's fade has
    // shrunk too, from 6000 to at most 1 frame.
    EXPECT_LE(open->end() + open->fadeLength(), silence->index() - silence->fadeLength());
    EXPECT_EQ(open->fadeLength(), 0);
}

TEST(EditorViewFadeHandle, FadeStaysWithinTheLongestFadeAndOffTheNeighboursFade)
{
    // Long enough for 30 s of fade on both sides of the cut. The board sheet's view allows
    // fades twice as long as the shared view's.
    struct Case {
        bool boardView;
        bool neighbour;
        SInt64 expected;
    };
    // 661500 frames for the shared view, 1323000 for the board sheet's, and 588001 when a silence
    // ends at 1209999 with a fade of 2000: 1800000 - 1211999. The last is below 661500, so there
    // the neighbour sets the limit and not the longest fade.
    for (const Case& c : {Case{false, false, SInt64(44100 * 15)}, Case{true, false, SInt64(44100 * 30)},
                          Case{false, true, 1800000 - (1209999 + 2000)}}) {
        EditingFixture f(44100 * 80, c.boardView);
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
        ZEPAudioRegionList regions;
        if (c.neighbour)
            regions.append(EditingFixture::region(1200000, 1209999, 2000, false, kZEPAudioRegionSilence));
        regions.append(EditingFixture::region(1800000, 1809999, 1000));
        const ZEPAudioRegionRef cut = f.setInnerRegions(regions).last();
        const QRectF strip = f.view->fadeHandleRect(cut, ZEPAudioEditorView::LeftStrip);
        f.drag(QPointF(strip.center().x(), f.midY()), QPointF(f.view->waveformRect().x() + 2, f.midY()));
        EXPECT_EQ(cut->fadeLength(), c.expected) << c.boardView << c.neighbour;
    }
}

TEST_F(EditorViewHandles, ShiftSnapsEdgesAndFadesTo440FramesAndOptionMovesInFineStepsUnsnapped)
{
    const ZEPAudioRegionRef open = f.setInnerRegions({EditingFixture::region(300000, 329999, 3000, true)}).first();
    const QPointF right = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::RightStrip));
    f.drag(right, right + QPointF(37, 0), Qt::ShiftModifier);
    EXPECT_EQ(open->end() % 440, 0) << open->end();
    EXPECT_NE(open->end(), 329999);

    const QPointF left = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::LeftStrip));
    const SInt64 index = open->index();
    f.press(left, Qt::AltModifier);
    f.move(left + QPointF(3, 0), Qt::AltModifier);
    // Three points to the right add three fine steps to the starting index, and the fraction is
    // cut off after the sum and not step by step.
    EXPECT_EQ(open->index(), SInt64(std::trunc(double(index) + f.view->fineStepFrames() * 3)));
    f.release(left + QPointF(3, 0), Qt::AltModifier);

    // A fade of a closed cut: Shift lands on the grid too.
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(500000, 519999, 3000)}).first();
    const QPointF fade = stripOf(f.view->fadeHandleRect(cut, ZEPAudioEditorView::LeftStrip));
    f.drag(fade, fade - QPointF(23, 0), Qt::ShiftModifier);
    EXPECT_EQ(cut->fadeLength() % 440, 0) << cut->fadeLength();
    EXPECT_GT(cut->fadeLength(), 3000);
}

// Calls snapRegion directly, without a gesture, on a region outside the model. 660 is 1.5 grid
// steps and goes up to 880, while 659 falls to 440; 1099 and 1101 lie on the two sides of the tie
// at 1100.
TEST_F(EditorViewHandles, SnapGridIs440FramesATieGoesUp)
{
    struct Case {
        SInt64 value;
        SInt64 snapped;
    };
    for (const Case& c : {Case{660, 880}, Case{659, 440}, Case{880, 880}, Case{1099, 880}, Case{1101, 1320}}) {
        ZEPAudioRegion r;
        r.initWithIndex(0, 100000);
        r.setFadeLength(SInt32(c.value));
        f.view->snapRegion(r, ZEPAudioEditorView::kSnapInterval, false, false, true);
        EXPECT_EQ(r.fadeLength(), c.snapped) << c.value;
    }
}

TEST_F(EditorViewHandles, AnEdgeDragIsOneUndoStepRedoneAsDragged)
{
    f.setInnerRegions({EditingFixture::region(300000, 329999, 3000, true),
                       EditingFixture::region(600000, 609999, 3000, true)});
    const ZEPAudioRegionList before = f.listCopy();
    const ZEPAudioRegionRef open = f.model->skippedRegions()[1];
    const QPointF left = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::LeftStrip));
    f.drag(left, left - QPointF(60, 0));
    const ZEPAudioRegionList after = f.listCopy();
    // Without a real change the comparisons after undo and redo would hold for a drag that did
    // nothing.
    ASSERT_FALSE(EditingFixture::sameRegions(before, after));
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_FALSE(f.undo.canUndo());
    f.undo.redo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), after));
}

TEST_F(EditorViewHandles, TheCompactionAfterADragIsUndoneWithIt)
{
    const ZEPAudioRegionList inner =
        f.setInnerRegions({EditingFixture::region(200000, 209999, 20000, false, kZEPAudioRegionSilence),
                           EditingFixture::region(300000, 309999, 0, true)});
    const ZEPAudioRegionList before = f.listCopy();
    const QPointF left = stripOf(f.view->regionHandleRect(inner[1], ZEPAudioEditorView::LeftStrip));
    // The silence's fade reaches 20000 frames past its end, to 229999. The cut's left edge comes
    // to about 215000, inside that stretch, so the fade can't keep its length.
    f.drag(left, QPointF(f.vx(215000), f.midY()));
    ASSERT_LT(f.model->skippedRegions()[1]->fadeLength(), 20000) << "the silence's fade no longer reaches the cut";
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_FALSE(f.undo.canUndo());
}

TEST_F(EditorViewHandles, LeftEdgePastTheRightOneLeavesAnEmptyRegionTheModelStillReads)
{
    const ZEPAudioRegionRef open = f.setInnerRegions({EditingFixture::region(300000, 309999, 0, true)}).first();
    const QPointF left = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::LeftStrip));
    f.press(left);
    f.move(QPointF(f.vx(330000), f.midY()));
    // The end stays at 309999 and the index stops one past it, at 310000: the length, end - index
    // + 1, is then 0 and not negative.
    EXPECT_EQ(open->length(), 0);
    EXPECT_EQ(open->index(), 310000);
    EXPECT_FALSE(f.view->isAutoScrolling());
    f.release(QPointF(f.vx(330000), f.midY()));
    // Two buffers of 4096 floats, more than the 1024 packets asked for need. The list is freed by
    // hand, so the read is checked with EXPECT, which lets the test go on to the dispose call.
    AudioBufferList* list = ZEPCreateAudioBufferList(2, 4096 * sizeof(float));
    f.model->setReadLocation(0);
    UInt32 packets = 1024;
    EXPECT_EQ(f.model->readPackets(&packets, list, nullptr, false, true), noErr);
    ZEPDisposeAudioBufferList(list);
}

// The cut has 200 frames. Five points of fine steps ask for more than that, and the left edge is
// held at 300200, one past the end at 300199.
TEST_F(EditorViewHandles, OptionStepsOfAnEdgeStopAtTheOtherEdge)
{
    const ZEPAudioRegionRef open = f.setInnerRegions({EditingFixture::region(300000, 300199, 0, true)}).first();
    const QPointF left = stripOf(f.view->regionHandleRect(open, ZEPAudioEditorView::LeftStrip));
    f.press(left, Qt::AltModifier);
    f.move(left + QPointF(5, 0), Qt::AltModifier);
    EXPECT_EQ(open->index(), 300200) << "no frame left, and no further";
    EXPECT_EQ(open->length(), 0);
    f.release(left + QPointF(5, 0), Qt::AltModifier);
}

// The start region keeps its right handle and the end region its left one, the edges facing the
// sound between them. An empty rectangle leaves nothing to press on the outer sides.
TEST_F(EditorViewHandles, CropRegionsHaveNoOuterHandles)
{
    const ZEPAudioRegionRef start = f.model->skippedRegions().first();
    const ZEPAudioRegionRef end = f.model->skippedRegions().last();
    EXPECT_TRUE(f.view->regionHandleRect(start, ZEPAudioEditorView::LeftHandle).isEmpty());
    EXPECT_TRUE(f.view->fadeHandleRect(start, ZEPAudioEditorView::LeftStrip).isEmpty());
    EXPECT_FALSE(f.view->regionHandleRect(start, ZEPAudioEditorView::RightHandle).isEmpty());
    EXPECT_TRUE(f.view->regionHandleRect(end, ZEPAudioEditorView::RightHandle).isEmpty());
    EXPECT_TRUE(f.view->fadeHandleRect(end, ZEPAudioEditorView::RightStrip).isEmpty());
    EXPECT_FALSE(f.view->regionHandleRect(end, ZEPAudioEditorView::LeftHandle).isEmpty());
}

// ---- Healer and disclosure ----

TEST_F(EditorViewHandles, OpeningACutKeepsItsLeftEdgeInPlaceAndShiftMakesItTenTimesLonger)
{
    // Zoomed in, the view shows part of the sound, so the scroll value has room to change and can
    // hold the edge in place while the cut grows.
    f.view->setZoomLevel(0.8f);
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(400000, 439999, 2000)}).first();
    f.view->scrollToLocation(f.view->relativeIndexWithAbsoluteIndex(400000) - SInt64(f.view->visibleRegion()->length() / 2));
    const QRectF disclosure = f.view->disclosureRectForRegion(*cut);
    ASSERT_FALSE(disclosure.isEmpty());
    const double x0 = f.vx(400000);
    double worst = 0;
    // Runs during the animation and keeps the largest distance of the edge from its starting
    // point, so one frame out of place is enough to fail.
    f.onTick = [&](double) {
        const ZEPAudioRegionRef moving = f.view->animatingRegion();
        ASSERT_TRUE(moving);
        worst = std::max(worst, std::fabs(f.vx(moving->index()) - x0));
        EXPECT_GE(f.view->scrollValue(), 0.0f);
        EXPECT_LE(f.view->scrollValue(), 1.0f);
    };
    const ZEPAudioRegionList before = f.listCopy();
    f.click(disclosure.center());
    f.onTick = nullptr;
    EXPECT_LE(worst, 1.0) << "within a point at every frame";
    ASSERT_EQ(f.animationSeconds.size(), 1);
    EXPECT_DOUBLE_EQ(f.animationSeconds.last(), 0.25);
    EXPECT_TRUE(f.model->skippedRegions()[1]->visible()) << "open after the animation";
    EXPECT_EQ(f.model->skippedRegions().size(), before.size()) << "no consumer left behind";
    EXPECT_FALSE(f.undo.canUndo()) << "how a cut shows is no edit";

    f.click(f.view->disclosureRectForRegion(*f.model->skippedRegions()[1]).center(), Qt::ShiftModifier);
    ASSERT_EQ(f.animationSeconds.size(), 2);
    EXPECT_DOUBLE_EQ(f.animationSeconds.last(), 2.5);
    EXPECT_FALSE(f.model->skippedRegions()[1]->visible());
}

// At zoom 0 the whole sound shows and there is nothing to scroll. The comparison with 0 is exact,
// so a NaN from dividing by an empty scroll range would fail it as well.
TEST_F(EditorViewHandles, ALockedAnimationOverTheWholeSoundLeavesTheScrollValueAlone)
{
    f.view->setZoomLevel(0.0f);
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(400000, 439999, 2000)}).first();
    f.onTick = [&](double) { EXPECT_EQ(f.view->scrollValue(), 0.0f); };
    f.click(f.view->disclosureRectForRegion(*cut).center());
    f.onTick = nullptr;
    EXPECT_EQ(f.animationSeconds.size(), 1);
    EXPECT_EQ(f.view->scrollValue(), 0.0f);
}

TEST_F(EditorViewHandles, HealerActsOnlyWhenReleasedOverItAndAHealIsOneUndoStep)
{
    f.setInnerRegions({EditingFixture::region(300000, 329999, 3000, true)});
    const ZEPAudioRegionList before = f.listCopy();
    const QRectF healer = f.view->healerRectForRegion(*f.model->skippedRegions()[1]);
    ASSERT_FALSE(healer.isEmpty());

    f.press(healer.center());
    // The value is the region's index in the model's list, 1 for the first inner region; -1 after
    // the release means no healer is held.
    EXPECT_EQ(f.view->healerMouseDown(), 1);
    EXPECT_TRUE(f.view->mouseIsInControl());
    f.move(healer.center() + QPointF(0, 40));
    EXPECT_FALSE(f.view->mouseIsInControl());
    f.release(healer.center() + QPointF(0, 40));
    EXPECT_EQ(f.view->healerMouseDown(), -1);
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before)) << "released outside";

    f.click(healer.center());
    // Healing removes the cut, so the start and end regions remain. One animation in total also
    // shows that the press released outside started none.
    EXPECT_EQ(f.model->skippedRegions().size(), 2);
    EXPECT_EQ(f.animationSeconds.size(), 1);
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_FALSE(f.undo.canUndo());
}

} // namespace
