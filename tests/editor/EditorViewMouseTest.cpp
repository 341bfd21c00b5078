// Mouse gestures in the editor view over a real model: clicks and selection drags, the auto-
// scroll past the waveform's edge, presses while the peak cache builds, the fade toggles and
// their menu, markers, the needle's head, and the gesture's hold on the keys.
#include "EditingFixture.h"

#include "audio/editor/EditorFixtures.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// Plays pointer, key, wheel and pinch input into the editor view and checks the model, the
// selection and the gesture state that come of it. The gestures go through the fixture's press,
// move and release, other events straight to the view with sendEvent. Points on the waveform turn
// into timeline frames and from there into frames of the sound: the selection is read in the
// first, the playback location in the second. Timed behaviour runs on a ManualTimeSource made
// before the press. The fade toggle and marker fixtures build on the plain mouse fixture and add
// their own regions or markers.
constexpr long long kFrames = 44100 * 20;

class EditorViewMouse : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
        w = f.view->waveformRect();
    }
    // Goes in two steps, from x to a frame on the timeline and from there to a frame of the sound.
    // Playback locations are compared with the second, selections with the first.
    SInt64 frameAt(double x) const { return f.view->absoluteIndexWithRelativeIndex(f.view->relativeLocationAtX(x, 0)); }
    // sendEvent delivers at once, so a menu the event opens is showing when this returns. The
    // point comes in the view's own coordinates, as in press and move, and has to be converted for
    // Qt.
    void contextMenuAt(QPointF at)
    {
        const QPoint local = f.view->convertPointToQt(at).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, f.view->mapToGlobal(local));
        QApplication::sendEvent(f.view.get(), &event);
    }

    EditingFixture f{kFrames};
    QRectF w;
};

TEST_F(EditorViewMouse, ClickMovesPlaybackAndClearsTheSelectionUnlessShiftIsHeldAtTheRelease)
{
    struct Case {
        Qt::KeyboardModifiers atRelease;
        bool selectionStays;
    };
    for (const Case& c : {Case{{}, false}, Case{Qt::ShiftModifier, true}}) {
        // Set again for each case, as the case before may have cleared it. The press carries no
        // modifier, so what differs between the cases is the key held at the release.
        f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100000, 200000));
        const QPointF at(400, f.midY());
        f.press(at);
        f.release(at + QPointF(1.0, 0), c.atRelease); // within a point is still a click
        EXPECT_EQ(f.model->playbackLocation(), frameAt(400));
        EXPECT_EQ(bool(f.view->selectedRegion()), c.selectionStays) << int(c.atRelease);
        EXPECT_EQ(f.view->gesture(), ZEPAudioEditorView::Gesture::None);
    }
}

// The timeline runs one frame short of the sound: past its right edge a drag takes the last
// frame, past its left edge the first.
TEST_F(EditorViewMouse, DragSelectsFromTheFirstFrameToTheLastAndPlaybackFollowsItsStart)
{
    f.press(QPointF(300, f.midY()));
    f.move(QPointF(500, f.midY()));
    ZEPAudioRegionRef selection = f.view->selectedRegion();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->index(), f.view->relativeLocationAtX(300, 0));
    EXPECT_EQ(selection->end(), f.view->relativeLocationAtX(500, 0));
    EXPECT_EQ(f.model->playbackLocation(), frameAt(300));
    // Past the edge the end is pinned to the last frame, 881999, while playback keeps to the frame
    // where the drag began.
    f.move(QPointF(w.right() + 40, f.midY()));
    f.release(QPointF(w.right() + 40, f.midY()));
    selection = f.view->selectedRegion();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->end(), kFrames - 1);
    EXPECT_EQ(f.model->playbackLocation(), frameAt(300)) << "a drag is no click";

    // Dragged to the left, the starting point becomes the selection's end and the moving side its
    // index, which stops at 0.
    f.press(QPointF(300, f.midY()));
    f.move(QPointF(w.left() - 40, f.midY()));
    f.release(QPointF(w.left() - 40, f.midY()));
    selection = f.view->selectedRegion();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->index(), 0);
    EXPECT_EQ(selection->end(), f.view->relativeLocationAtX(300, 0));
}

// No default fade: every cut leaves out exactly its frames. Set before the model is made, whose
// start and end regions take it.
struct NoDefaultFade {
    NoDefaultFade()
    {
        UserDefaults::standardUserDefaults().setDouble(0.0, QStringLiteral("DefaultFadeDuration"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeType"));
    }
    // The defaults are shared through standardUserDefaults, so the zero has to go again before a
    // later test makes its model.
    ~NoDefaultFade() { UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeDuration")); }
};

// A ramp sound's tail, selected by a drag from a point past the waveform's right edge.
class EditorViewMouseTail : public testing::Test {
protected:
    static constexpr long long kRampFrames = 16000;
    void SetUp() override { ASSERT_TRUE(f.build()); }
    void dragPastTheRightEdgeFrom(double x)
    {
        const QRectF w = f.view->waveformRect();
        f.press(QPointF(x, f.midY()));
        f.move(QPointF(w.right() + 40, f.midY()));
        f.release(QPointF(w.right() + 40, f.midY()));
    }

    // Members are made in the order they are declared, so this has to stand above f: the model in
    // f must find the zero fade already set.
    NoDefaultFade noDefaultFade;
    // In the ramp sound a sample's value gives its frame number through rampFrame, which lets the
    // tests tell which frames are heard and not just how many.
    EditingFixture f{kRampFrames, false, EditingFixture::Sound::Ramp};
};

// Deleted, a tail selected by a drag past the waveform's right edge is gone to the last frame.
TEST_F(EditorViewMouseTail, ATailDraggedPastTheRightEdgeIsDeletedToTheLastFrame)
{
    dragPastTheRightEdgeFrom(400);
    ASSERT_TRUE(f.view->selectedRegion());
    // Worked out before the key, while the selection is still there, and turned into a frame of
    // the sound, because the selection counts along the timeline.
    const SInt64 from = f.view->absoluteIndexWithRelativeIndex(f.view->selectedRegion()->index());
    f.key(Qt::Key_Backspace);
    const EditedRead read = readWholeEdited(*f.model);
    // Frames 0 to from - 1 remain, which makes from of them; a last frame left over would make the
    // count one too many.
    ASSERT_EQ(read.frames(), size_t(from)) << "frames heard";
    EXPECT_EQ(rampFrame(read.left.back()), from - 1);
}

// A silence dragged past the right edge over a cut that ends one frame before the last holds
// the last frame alone, which sorts after the end region: a crop after it keeps exactly its
// selection, none of it silenced, and so does the sound stored and loaded.
TEST_F(EditorViewMouseTail, ACropAfterASilenceOfTheLastFrameKeepsItsSelectionHeard)
{
    // Cuts frames 15990 to 15998, which leaves 15999 alone between the cut and the end of the
    // sound.
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(kRampFrames - 10, kRampFrames - 2));
    f.view->deleteSelection();
    dragPastTheRightEdgeFrom(f.vx(kRampFrames - 200));
    ASSERT_TRUE(f.view->selectedRegion());
    f.view->silenceSelection();
    const ZEPAudioRegionRef last = f.model->skippedRegions().last();
    // Checked because the rest depends on it: other tests find the end region with last(), and
    // here that gives a silence starting at frame 15999.
    ASSERT_TRUE(last->type() == kZEPAudioRegionSilence && last->index() == kRampFrames - 1)
        << "the last frame's silence sorts last";

    // Both ends lie before the cut, where timeline frames and frames of the sound agree, so the
    // 4901 values expected are simply 100 to 5000.
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100, 5000));
    f.view->cropSelection();
    // Each frame heard at full gain, by its ramp value; a silenced one reads as frame -1.
    const auto heardFrames = [](ZEPAudioFileEditor& model) {
        std::vector<long long> frames;
        for (float sample : readWholeEdited(model).left)
            frames.push_back(rampFrame(sample));
        return frames;
    };
    std::vector<long long> kept;
    for (long long k = 100; k <= 5000; ++k)
        kept.push_back(k);
    EXPECT_EQ(heardFrames(*f.model), kept);
    const std::unique_ptr<CKAudioFileEditor> loaded = storedAndLoaded(*f.model);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(heardFrames(*loaded), kept) << "stored and loaded";
}

TEST_F(EditorViewMouse, HeldPastTheRightEdgeScrollsALineEvery33msUntilThePointerComesBack)
{
    f.view->setZoomLevel(0.9f);
    f.view->setScrollValue(0.0f);
    // Made before the press, so that the scrolling it leads to is timed by this clock, which
    // stands still until the test advances it.
    ManualTimeSource clock;
    f.press(QPointF(400, f.midY()));
    f.move(QPointF(w.right() + 30, f.midY()));
    float last = f.view->scrollValue();
    ASSERT_GT(last, 0.0f) << "the move past the edge scrolls at once";
    // Each line comes 33 ms after the one before.
    for (int step = 0; step < 3; ++step) {
        // The looks at 30, 64 and 98 ms must find no new line, those at 34, 68 and 102 ms a
        // further one.
        clock.advance(0.030);
        EXPECT_EQ(f.view->scrollValue(), last) << "not before 33 ms";
        clock.advance(0.004);
        EXPECT_GT(f.view->scrollValue(), last) << "step " << step;
        last = f.view->scrollValue();
    }
    f.move(QPointF(600, f.midY()));
    EXPECT_FALSE(f.view->isAutoScrolling());
    clock.advance(0.2);
    EXPECT_EQ(f.view->scrollValue(), last);
    f.release(QPointF(600, f.midY()));
}

TEST(EditorViewMouseLoading, PressesWhileThePeakCacheBuildsDoNothing)
{
    EditingFixture f(kFrames);
    ASSERT_TRUE(f.model);
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(1000, 2000));
    const SInt64 before = f.model->playbackLocation();
    struct Quiet : ZEPAudioEditorViewSampleUpdateDelegate {
    } quiet;
    f.view->updateHighLevelSamplesWithDelegate(&quiet);
    // If the cache were finished here, the drag and click below would act and the test would show
    // nothing about loading. The fixture's build() is left out for the same reason.
    ASSERT_TRUE(f.view->peakCache().isBuilding());
    f.drag(QPointF(300, f.midY()), QPointF(500, f.midY()));
    f.click(QPointF(600, f.midY()));
    EXPECT_EQ(f.model->playbackLocation(), before);
    ASSERT_TRUE(f.view->selectedRegion());
    EXPECT_EQ(f.view->selectedRegion()->index(), 1000);
    // quiet is declared after f and so is destroyed before it; cancelling ends the update that was
    // given its address while it still exists.
    f.view->cancelHighLevelSamplesUpdate();
}

// ---- Fade toggles ----

class EditorViewFadeToggle : public EditorViewMouse {
protected:
    void SetUp() override
    {
        EditorViewMouse::SetUp();
        cut = f.setInnerRegions({EditingFixture::region(300000, 319999, 8000)}).first();
        toggle = f.view->fadeToggleRect(cut, false);
        ASSERT_FALSE(toggle.isEmpty());
    }
    ZEPAudioRegionRef cut;
    QRectF toggle;
};

TEST_F(EditorViewFadeToggle, QuickClickCyclesTheTypeAndHoldOpensTheMenuWithTheTypeChecked)
{
    ManualTimeSource clock;
    // The clock stands still between press and release, so this counts as a quick click and takes
    // the type from none to linear.
    f.click(toggle.center());
    EXPECT_EQ(cut->fadeType(), kZEPFadeLinear);
    EXPECT_FALSE(f.view->isFadeMenuPending());
    EXPECT_EQ(f.view->shownFadeMenu(), nullptr);

    f.press(toggle.center());
    // 149 ms is too short for the menu, and 151 ms in total is enough.
    clock.advance(0.149);
    EXPECT_EQ(f.view->shownFadeMenu(), nullptr);
    clock.advance(0.002);
    QMenu* menu = f.view->shownFadeMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    int checked = 0;
    for (QAction* item : menu->actions())
        if (item->isChecked()) {
            ++checked;
            EXPECT_EQ(item->data().toInt(), kZEPFadeLinear);
        }
    EXPECT_EQ(checked, 1);
    f.release(toggle.center());
    EXPECT_EQ(cut->fadeType(), kZEPFadeLinear) << "the release after the menu is no click";

    // A pick is one undo step.
    while (f.undo.canUndo())
        f.undo.undo();
    // The loop above may have taken back the linear type, so it is set again, directly on the
    // region; the pick is then the one thing that can be undone.
    cut->setFadeType(kZEPFadeLinear);
    for (QAction* item : menu->actions())
        if (item->data().toInt() == kZEPFadeSquare)
            item->trigger();
    menu->hide();
    EXPECT_EQ(cut->fadeType(), kZEPFadeSquare);
    f.undo.undo();
    EXPECT_EQ(cut->fadeType(), kZEPFadeLinear);
    EXPECT_FALSE(f.undo.canUndo());
}

TEST_F(EditorViewFadeToggle, ControlClickAndRightClickOpenTheMenuAtOnce)
{
    ManualTimeSource clock;
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButton button;
    };
    QMenu commands;
    commands.addAction(QStringLiteral("Select All"));
    f.view->setCommandsMenu(&commands);
    // On macOS Qt reports the Control key as MetaModifier, so the first case is a Control-click.
    for (const Case& c : {Case{Qt::MetaModifier, Qt::LeftButton}, Case{{}, Qt::RightButton}}) {
        f.press(toggle.center(), c.modifiers, c.button);
        ASSERT_NE(f.view->shownFadeMenu(), nullptr) << int(c.button);
        EXPECT_TRUE(f.view->shownFadeMenu()->isVisible());
        if (c.button == Qt::RightButton)
            contextMenuAt(toggle.center()); // as the window system follows a right press
        EXPECT_FALSE(commands.isVisible()) << "the toggle's menu alone";
        f.release(toggle.center(), c.modifiers, c.button);
        f.view->shownFadeMenu()->hide();
        // The type still stands at none: a press that opens the menu doesn't also step to the next
        // type.
        EXPECT_EQ(cut->fadeType(), kZEPFadeNone);
        EXPECT_FALSE(f.view->editRegion()) << "closed without a choice, the region is no longer edited";
    }
    // Anywhere else on the waveform a right click opens the commands.
    f.press(QPointF(200, f.midY()), {}, Qt::RightButton);
    contextMenuAt(QPointF(200, f.midY()));
    EXPECT_TRUE(commands.isVisible());
    commands.hide();
    f.release(QPointF(200, f.midY()), {}, Qt::RightButton);
}

// ---- Markers ----

class EditorViewMarkers : public EditorViewMouse {
protected:
    void SetUp() override
    {
        EditorViewMouse::SetUp();
        first = ZEPAudioMarker::markerWithName(QStringLiteral("One"), 100000);
        second = ZEPAudioMarker::markerWithName(QStringLiteral("Two"), 500000);
        f.model->setMarkers({first, second});
    }
    // Four points in from the flag's left edge. The rectangle is asked for afresh on each call, so
    // after a move this gives the marker's new place.
    QPointF flagOf(const ZEPAudioMarkerRef& marker) const
    {
        const QRectF flag = f.view->markerFlagRect(*marker);
        return QPointF(flag.x() + 4, flag.center().y());
    }
    ZEPAudioMarkerRef first, second;
};

TEST_F(EditorViewMarkers, ShiftClickAddsAFlagToTheSelectionAndAPlainClickSelectsOnlyIt)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool firstStaysSelected;
    };
    for (const Case& c : {Case{Qt::ShiftModifier, true}, Case{{}, false}}) {
        f.model->clearSelectedMarkers();
        first->setSelected(true);
        f.click(flagOf(second), c.modifiers);
        EXPECT_TRUE(second->selected());
        EXPECT_EQ(first->selected(), c.firstStaysSelected) << int(c.modifiers);
        EXPECT_EQ(second->location(), 500000) << "a click does not move it";
        EXPECT_FALSE(f.undo.canUndo()) << "a click is nothing to undo";
    }
}

TEST_F(EditorViewMarkers, DraggedMarkerMovesAndUndoesInOneStepAnOptionDragMovesInFineSteps)
{
    f.press(flagOf(second));
    f.move(flagOf(second) + QPointF(50, 0));
    const SInt64 moved = second->location();
    EXPECT_GT(moved, 500000);
    // Option: a whole point moves the marker max(1, frames per point / 10) frames.
    f.move(flagOf(second) + QPointF(3, 0), Qt::AltModifier);
    // flagOf already counts the first 50 points, so the pointer has gone just three more, and
    // these are added to moved and not to 500000.
    EXPECT_EQ(second->location(), moved + SInt64(std::trunc(f.view->fineStepFrames() * 3)));
    f.release(flagOf(second), Qt::AltModifier);
    f.undo.undo();
    EXPECT_EQ(f.model->markers().size(), 2);
    // Searched by location in the model's list, so the check doesn't depend on undo keeping the
    // same marker object that second points to.
    bool back = false;
    for (const ZEPAudioMarkerRef& marker : f.model->markers())
        back = back || marker->location() == 500000;
    EXPECT_TRUE(back);
    EXPECT_FALSE(f.undo.canUndo());
}

TEST_F(EditorViewMarkers, OptionDragOfAMarkerStaysInTheSound)
{
    const ZEPAudioMarkerRef near = ZEPAudioMarker::markerWithName(QStringLiteral("Near"), 200);
    f.model->setMarkers({near});
    f.press(flagOf(near));
    // Each round goes 4 points further to the left of where the flag then stands, which soon asks
    // for a frame below 0 from a marker at 200.
    for (int i = 0; i < 5; ++i)
        f.move(flagOf(near) - QPointF(4 * (i + 1), 0), Qt::AltModifier);
    EXPECT_EQ(near->location(), 0);
    f.release(flagOf(near), Qt::AltModifier);
}

TEST_F(EditorViewMarkers, ARenameIsCutAt32AndUndoesInOneStep)
{
    f.click(flagOf(first));
    f.doubleClick(flagOf(first));
    QLineEdit* field = f.view->markerNameField();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    // The old name is selected, so the first key typed replaces it and the 40 letters are not
    // added to it.
    EXPECT_EQ(field->selectedText(), QStringLiteral("One"));
    QTest::keyClicks(field, QString(40, QLatin1Char('x')));
    EXPECT_EQ(first->name(), QString(32, QLatin1Char('x'))) << "shown cut while typing";
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(f.view->editMode(), QString());
    EXPECT_EQ(first->name(), QString(32, QLatin1Char('x')));
    f.undo.undo();
    bool restored = false;
    for (const ZEPAudioMarkerRef& marker : f.model->markers())
        restored = restored || (marker->location() == 100000 && marker->name() == QStringLiteral("One"));
    EXPECT_TRUE(restored);
    EXPECT_FALSE(f.undo.canUndo());
}

TEST_F(EditorViewMarkers, NextAndPreviousWrapAround)
{
    struct Case {
        ZEPAudioMarkerRef selected;
        bool next;
        ZEPAudioMarkerRef expected;
    };
    // With nothing selected, next starts at the first marker and previous at the last. With two
    // markers, next from the second and previous from the first go round the ends; the last case
    // is a plain step.
    for (const Case& c : {Case{nullptr, true, first}, Case{nullptr, false, second}, Case{second, true, first},
                          Case{first, false, second}, Case{first, true, second}}) {
        f.model->clearSelectedMarkers();
        if (c.selected)
            c.selected->setSelected(true);
        c.next ? f.view->selectNextMarker() : f.view->selectPrevMarker();
        const ZEPAudioMarkerList selected = f.model->selectedMarkers();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected.first(), c.expected) << c.next;
    }
}

// ---- The needle's head ----

TEST_F(EditorViewMouse, NeedleHeadIsTakenFromItsLeftEdgeAndNotAPointLeftOfIt)
{
    f.model->setPlaybackLocation(300000);
    const QRectF head = f.view->playbackIndicatorRect();
    ASSERT_FALSE(head.isEmpty());
    struct Case {
        double dx;
        bool taken;
    };
    // The head's left edge still belongs to it, while a press one point further left must not take
    // the needle. The tolerance below is the number of frames in one point.
    for (const Case& c : {Case{0.0, true}, Case{-1.0, false}}) {
        f.press(QPointF(head.x() + c.dx, head.center().y()));
        EXPECT_EQ(f.view->gesture() == ZEPAudioEditorView::Gesture::Needle, c.taken) << c.dx;
        f.release(QPointF(head.x() + c.dx, head.center().y()));
        // The release sets the frame under the pointer: the needle stays within its point.
        EXPECT_NEAR(double(f.model->playbackLocation()), 300000.0, double(f.view->sampleRatio())) << c.dx;
    }
}

TEST_F(EditorViewMouse, NeedleDragJumpsAdjacentCutsAndHoldsBeforeTheEndUntilTheRelease)
{
    f.setInnerRegions({EditingFixture::region(400000, 419999, 0, true), EditingFixture::region(420000, 439999, 0, true)});
    f.model->setPlaybackLocation(300000);
    const QRectF head = f.view->playbackIndicatorRect();
    const QPointF grab(head.center().x(), head.center().y());
    f.press(grab);
    // The needle keeps its distance from the grabbed point, so the pointer is placed by this
    // offset to bring the needle, not the pointer, over 410000.
    const double offset = f.vx(300000) - grab.x();
    f.move(QPointF(f.vx(410000) - offset, grab.y()));
    // 410000 is in the first cut, whose end leads to 420000, the first frame of the second;
    // stopping there would leave playback inside a cut, so it goes on to 440000.
    EXPECT_EQ(f.model->playbackLocation(), 440000) << "after both cuts";
    const QPointF past(w.right() + 20, grab.y());
    f.move(past);
    const SInt64 endIndex = f.model->skippedRegions().last()->index();
    // While the needle is held past the edge, playback waits one frame before the end region; the
    // release then puts it at the end.
    EXPECT_EQ(f.model->playbackLocation(), endIndex - 1);
    f.release(past);
    // The frame under the pointer, inside the end region, which the model reads as its end.
    EXPECT_EQ(f.view->absoluteIndexWithRelativeIndex(f.view->relativeLocationAtX(past.x(), 0)), endIndex);
    EXPECT_GE(f.model->playbackLocation(), endIndex);
    EXPECT_EQ(f.view->editMode(), QString());
}

// ---- Keys and the gesture ----

TEST_F(EditorViewMouse, KeysWaitWhileAGestureRunsAndALostGrabEndsItWithoutAClick)
{
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100000, 200000));
    const ZEPAudioRegionList before = f.listCopy();
    const SInt64 location = f.model->playbackLocation();
    f.press(QPointF(400, f.midY()));
    // Backspace has a selection to delete and Space would start playback, so both would leave a
    // trace if the view let them through.
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Space);
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_EQ(f.delegate.plays, 0);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(f.view.get(), &deactivate);
    EXPECT_EQ(f.view->gesture(), ZEPAudioEditorView::Gesture::None);
    EXPECT_EQ(f.model->playbackLocation(), location) << "no click";
    EXPECT_FALSE(f.model->isScrubing());
    f.release(QPointF(400, f.midY()));
    EXPECT_EQ(f.model->playbackLocation(), location);
    f.key(Qt::Key_Space);
    EXPECT_EQ(f.delegate.plays, 1);
}

TEST_F(EditorViewMouse, AModelChangeInTheMiddleOfADragClosesItsUndoGroup)
{
    const ZEPAudioRegionRef open = f.setInnerRegions({EditingFixture::region(300000, 329999, 0, true)}).first();
    const QRectF strip = f.view->regionHandleRect(open, ZEPAudioEditorView::LeftStrip);
    f.press(QPointF(strip.center().x(), f.midY()));
    f.move(QPointF(strip.center().x() - 30, f.midY()));
    // The drag has its undo group open here, so taking the model away has to close it: the release
    // that would do so comes too late.
    ASSERT_EQ(f.undo.groupingLevel(), 1);
    f.view->setAudioEditor(nullptr);
    EXPECT_EQ(f.undo.groupingLevel(), 0);
    EXPECT_NO_THROW(f.undo.undo());
    EXPECT_EQ(f.model->skippedRegions()[1]->index(), 300000) << "the drag was one step";
    f.release(QPointF(strip.center().x() - 30, f.midY()));
}

TEST_F(EditorViewMouse, HomeAndEndPutPlaybackJustInsideTheCropsAndEndShowsIt)
{
    f.view->setZoomLevel(0.9f);
    f.key(Qt::Key_End);
    const SInt64 endIndex = f.model->skippedRegions().last()->index();
    EXPECT_GE(f.model->playbackLocation(), endIndex) << "not wrapped to the start";
    EXPECT_NEAR(f.view->scrollValue(), 1.0f, 1e-4) << "the needle shows at the right";
    f.key(Qt::Key_Home);
    EXPECT_EQ(f.model->playbackLocation(), 0) << "the start region, which no crop moved, plays";
    EXPECT_NEAR(f.view->scrollValue(), 0.0f, 1e-4);
    // The start region now ends at 999, so Home has to land on 1000, the first frame kept, and not
    // on 0.
    f.model->cropToRegion(*ZEPAudioRegion::regionAtIndex(1000, 2000));
    f.key(Qt::Key_Home);
    EXPECT_EQ(f.model->playbackLocation(), 1000) << "the crop's first frame";
}

} // namespace

namespace {

TEST_F(EditorViewMouse, ShortcutsWaitWhileAGestureRuns)
{
    f.press(QPointF(400, f.midY()));
    // Qt sends ShortcutOverride before it acts on a shortcut; accepting it turns the key into an
    // ordinary key press. A new event starts out accepted, so without ignore() the check would
    // pass whatever the view did.
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    shortcut.ignore(); // as the shortcut map sends it
    QApplication::sendEvent(f.view.get(), &shortcut);
    EXPECT_TRUE(shortcut.isAccepted()) << "the view keeps the key: no undo while its group is open";
    f.release(QPointF(400, f.midY()));
    QKeyEvent after(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    after.ignore();
    QApplication::sendEvent(f.view.get(), &after);
    EXPECT_FALSE(after.isAccepted());
}

TEST_F(EditorViewMouse, NoControlLightsUpDuringADrag)
{
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(150000, 169999, 8000, true)}).first();
    // A selection drag redraws the regions under the pointer: none lights up meanwhile.
    f.press(QPointF(300, f.midY()));
    f.move(QPointF(320, f.midY()));
    // Called directly, in place of the pointer crossing into the region; the same call after the
    // release shows that it was the gesture that held it back.
    f.view->regionEntered(cut);
    EXPECT_TRUE(f.view->mouseOverRegions().empty());
    f.release(QPointF(320, f.midY()));
    f.view->regionEntered(cut);
    EXPECT_EQ(f.view->mouseOverRegions().size(), 1u) << "after the release it does";
}

TEST_F(EditorViewMouse, HorizontalWheelScrollsAHundredthPerNotchAndPinchZooms)
{
    f.view->setZoomLevel(0.5f);
    f.view->setScrollValue(0.5f);
    struct Case {
        QPoint angle;
        float scroll;
    };
    // The cases build on one another: 0.5 goes to 0.49 with one notch of 120, then two notches the
    // other way give 0.51, and the vertical turn leaves it there.
    for (const Case& c : {Case{QPoint(120, 0), 0.49f}, Case{QPoint(-240, 0), 0.51f}, Case{QPoint(0, 120), 0.51f}}) {
        const QPointF at = f.view->convertPointToQt(QPointF(400, f.midY()));
        QWheelEvent wheel(at, f.view->mapToGlobal(at), QPoint(), c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.view.get(), &wheel);
        EXPECT_NEAR(f.view->scrollValue(), c.scroll, 1e-5) << c.angle.x() << "," << c.angle.y();
    }
    const QPointF at = f.view->convertPointToQt(QPointF(400, f.midY()));
    // The pinch's value is added to the zoom level: 0.5 + 0.1 gives 0.6.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
                              at, f.view->mapToGlobal(at), 0.1, QPointF());
    QApplication::sendEvent(f.view.get(), &pinch);
    EXPECT_NEAR(f.view->zoomLevel(), 0.6f, 1e-5);
}

} // namespace
