// The editor view's commands over a real model: delete and silence with their animations
// and one undo step each (also when the cut merges into the start crop), crop, markers by
// command, select all and centring; and the keys that reach them. Each command on
// selections across collapsed cuts, heard frame by frame.
#include "EditingFixture.h"

#include "audio/editor/EditorFixtures.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "platform/UserDefaults.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 44100 * 20;

class EditorViewCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
        UserDefaults::standardUserDefaults().setDouble(1.0, QStringLiteral("DefaultFadeDuration"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeType"));
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeDuration"));
    }

    EditingFixture f{kFrames};
};

TEST_F(EditorViewCommands, DeleteLeavesAClosedCutWithHalfTheDefaultFadeAndOneUndoRestoresEverything)
{
    struct Case {
        SInt64 index;
        SInt64 end;
        bool mergesIntoStartCrop;
    };
    for (const Case& c : {Case{100000, 199999, false}, Case{0, 50000, true}}) {
        f.model->setSkippedRegions({f.model->skippedRegions().first(), f.model->skippedRegions().last()});
        const ZEPAudioRegionList before = f.listCopy();
        f.model->setPlaybackLocation(300000);
        const SInt64 location = f.model->playbackLocation();
        f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(c.index, c.end));
        f.animationSeconds.clear();
        ZEPAudioRegionList duringAnimation;
        f.onTick = [&](double t) {
            if (t == 1.0)
                duringAnimation = f.listCopy();
        };
        f.key(Qt::Key_Backspace);
        f.onTick = nullptr;
        const ZEPAudioRegionList after = f.listCopy();
        EXPECT_FALSE(f.view->selectedRegion());
        if (c.mergesIntoStartCrop) {
            EXPECT_EQ(after.size(), 2);
            EXPECT_GE(after.first()->end(), c.end) << "merged into the start crop";
            EXPECT_TRUE(f.animationSeconds.isEmpty()) << "a crop region does not animate";
        } else {
            ASSERT_EQ(after.size(), 3);
            const ZEPAudioRegionRef cut = after[1];
            EXPECT_EQ(cut->index(), c.index);
            EXPECT_EQ(cut->end(), c.end);
            EXPECT_FALSE(cut->visible());
            EXPECT_EQ(cut->fadeLength(), 22050) << "half of one second";
            EXPECT_EQ(f.model->playbackLocation(), c.index - 1 - 22050);
            EXPECT_GT(duringAnimation.size(), after.size()) << "consumers while it animated";
        }
        f.undo.undo();
        EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before)) << c.index;
        ASSERT_TRUE(f.view->selectedRegion());
        EXPECT_EQ(f.view->selectedRegion()->index(), c.index);
        EXPECT_EQ(f.model->playbackLocation(), location);
        EXPECT_FALSE(f.undo.canUndo()) << "one step";
        f.undo.redo();
        EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), after));
        f.undo.removeAllActions();
    }
}

TEST_F(EditorViewCommands, ADeleteNearTheStartLeavesPlaybackAtZeroOrMore)
{
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(5000, 60000));
    f.view->deleteSelection();
    EXPECT_GE(f.model->playbackLocation(), 0);
}

TEST_F(EditorViewCommands, SilenceFadesInOverItsAnimationAndIsOneUndoStep)
{
    const ZEPAudioRegionList before = f.listCopy();
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(200000, 299999));
    QList<float> gains;
    f.onTick = [&](double) { gains.append(f.view->animatingRegion()->fadeParameter()); };
    f.view->silenceSelection();
    f.onTick = nullptr;
    ASSERT_FALSE(gains.isEmpty());
    EXPECT_GT(gains.first(), gains.last());
    EXPECT_FLOAT_EQ(gains.last(), 0.0f);
    ASSERT_EQ(f.model->skippedRegions().size(), 3);
    const ZEPAudioRegionRef silence = f.model->skippedRegions()[1];
    EXPECT_EQ(silence->type(), kZEPAudioRegionSilence);
    EXPECT_EQ(silence->fadeLength(), 22050);
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_FALSE(f.undo.canUndo());
}

// Silenced inside a silence, the selection merges into it and the command gives it its fade:
// undo brings back the silence as it was, fade and all.
TEST_F(EditorViewCommands, ASilenceInsideASilenceIsUndoneWithItsFade)
{
    f.setInnerRegions({EditingFixture::region(100000, 399999, 0, false, kZEPAudioRegionSilence)});
    f.undo.removeAllActions();
    const ZEPAudioRegionList before = f.listCopy();
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(200000, 299999));
    f.view->silenceSelection();
    ASSERT_EQ(f.model->skippedRegions().size(), 3);
    EXPECT_EQ(f.model->skippedRegions()[1]->fadeLength(), 22050);
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
}

// The frames the start and end regions hold while no crop moved them are heard, and edited
// like any others (the table below); a selection across both crop regions, the whole sound
// from its first frame to its last, is neither deleted nor silenced; one that leaves the
// last frame is.
TEST_F(EditorViewCommands, SelectionsAcrossBothCropsAreNotEdited)
{
    const ZEPAudioRegionList before = f.listCopy();
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 1));
    EXPECT_FALSE(f.view->canDeleteSelection());
    f.view->deleteSelection();
    f.view->silenceSelection();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_FALSE(f.undo.canUndo());
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 2));
    EXPECT_TRUE(f.view->canDeleteSelection());
}

TEST_F(EditorViewCommands, CropKeepsTheSelectionAndUndoesInOneStep)
{
    const ZEPAudioRegionList before = f.listCopy();
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100000, 199999));
    f.view->cropSelection();
    EXPECT_EQ(f.model->skippedRegions().first()->end(), 99999);
    EXPECT_EQ(f.model->skippedRegions().last()->index(), 200000);
    EXPECT_FALSE(f.view->selectedRegion());
    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    ASSERT_TRUE(f.view->selectedRegion());
    EXPECT_FALSE(f.undo.canUndo());
}

// Markers the crop leaves outside what plays keep their places: drawn (and pressed) where
// they stand in the cropped-away part, never at the crop's edge as if heard there.
TEST_F(EditorViewCommands, MarkersBeyondTheCropStandAtTheirOwnPlaces)
{
    for (const SInt64 location : {50000, 600000})
        f.model->addMarker(ZEPAudioMarker::markerWithName(QStringLiteral("m"), location));
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100000, 199999));
    f.view->cropSelection();
    ASSERT_EQ(f.model->visibleMarkers().size(), 2) << "kept, and shown";
    for (const ZEPAudioMarkerRef& marker : f.model->markers()) {
        const double x = f.view->markerFlagRect(*marker).x() + 8;
        EXPECT_EQ(x, f.view->viewLocationFromRelativeLocation(marker->location())) << marker->location();
        EXPECT_EQ(f.view->relativeLocationOfMarker(marker->location()), marker->location());
    }
    // A collapsed cut before a marker still moves it back by its length.
    f.undo.undo();
    f.setInnerRegions({EditingFixture::region(300000, 399999, 0)});
    EXPECT_EQ(f.view->relativeLocationOfMarker(600000), 500000);
}

TEST_F(EditorViewCommands, MarkerCommandsInsertWithTheNameFieldOpenAndDeleteTheSelectedOnes)
{
    f.model->setPlaybackLocation(250000);
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(1, 2));
    f.view->insertMarkAtCursorLocation();
    EXPECT_TRUE(f.model->markers().isEmpty()) << "not with a selection";
    f.view->setSelectedRegion(nullptr);
    f.view->insertMarkAtCursorLocation();
    ASSERT_EQ(f.model->markers().size(), 1);
    EXPECT_EQ(f.model->markers().first()->location(), f.model->playbackLocation());
    ASSERT_NE(f.view->markerNameField(), nullptr);
    EXPECT_TRUE(f.view->markerNameField()->isVisible());
    EXPECT_EQ(f.view->editMode(), ZEPAudioEditorView::EditMarkerName);
    f.view->endEditingMarkerName();

    f.model->addMarker(ZEPAudioMarker::markerWithName(QStringLiteral("Two"), 600000));
    f.model->markers().first()->setSelected(true);
    f.undo.removeAllActions();
    f.key(Qt::Key_Backspace); // no selection: the selected markers go
    ASSERT_EQ(f.model->markers().size(), 1);
    EXPECT_EQ(f.model->markers().first()->location(), 600000);
    f.undo.undo();
    EXPECT_EQ(f.model->markers().size(), 2);
}

TEST_F(EditorViewCommands, SelectAllAndShowLocation)
{
    f.view->selectAll();
    ASSERT_TRUE(f.view->selectedRegion());
    EXPECT_EQ(f.view->selectedRegion()->length(), f.view->relativeRegionWithAbsoluteRegion(*f.model->absoluteTotalRegion())->length());
    f.view->setZoomLevel(0.9f);
    const SInt64 half = SInt64(f.view->visibleRegion()->length()) / 2;
    f.view->showLocation(half / 2);
    EXPECT_EQ(f.view->scrollValue(), 0.0f) << "near the start: never before 0";
    f.view->showLocation(400000);
    EXPECT_NEAR(double(f.view->visibleRegion()->index()), double(400000 - half), 2.0);
}

} // namespace

namespace {

// ---- The commands on selections of the timeline that cross collapsed cuts ----

constexpr long long kRampFrames = 16000;

struct Span {
    SInt64 first, last;
};

struct SelectionCase {
    const char* name;
    std::vector<Span> cuts;     // collapsed cuts, in the file
    std::vector<Span> silences; // in the file
    void (ZEPAudioEditorView::*command)();
    Span selection; // on the timeline
    size_t heardAfter;
};

void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

const auto kSilence = &ZEPAudioEditorView::silenceSelection;
const auto kDelete = &ZEPAudioEditorView::deleteSelection;
const auto kCrop = &ZEPAudioEditorView::cropSelection;
// The sound plays every frame, its start and end regions' too: 16000 frames.
const std::vector<Span> kOneCut{{3000, 3999}};
const std::vector<Span> kTwoCuts{{3000, 3999}, {5000, 5499}};

const SelectionCase kSelectionCases[] = {
    {"silenceWithoutCuts", {}, {}, kSilence, {1000, 1999}, 16000},
    {"silenceAcrossOneCut", kOneCut, {}, kSilence, {2500, 3499}, 15000},
    {"silenceAcrossTwoCuts", kTwoCuts, {}, kSilence, {2500, 4499}, 14500},
    {"silenceEndingAtACut", kOneCut, {}, kSilence, {2000, 2999}, 15000},
    {"silenceStartingAtACut", kOneCut, {}, kSilence, {3000, 3499}, 15000},
    {"silenceEndingOnTheFirstFrameAfterACut", kOneCut, {}, kSilence, {2000, 3000}, 15000},
    {"deleteWithoutCuts", {}, {}, kDelete, {1000, 1999}, 15000},
    {"deleteAcrossOneCut", kOneCut, {}, kDelete, {2500, 3499}, 14000},
    {"deleteAcrossTwoCuts", kTwoCuts, {}, kDelete, {2500, 4499}, 12500},
    {"deleteStartingAtACut", kOneCut, {}, kDelete, {3000, 3499}, 14500},
    {"cropWithoutCuts", {}, {}, kCrop, {1000, 1999}, 1000},
    {"cropAcrossOneCut", kOneCut, {}, kCrop, {2500, 3499}, 1000},
    {"cropAcrossTwoCuts", kTwoCuts, {}, kCrop, {2500, 4499}, 2000},
    // A cut and a silence past the crop's end: the crop plays what it kept and no more.
    {"cropBeforeACutAndASilence", {{11000, 11499}}, {{12000, 12100}}, kCrop, {1000, 5999}, 5000},
    // The frames the start and end regions hold, and those next to them.
    {"deleteTheFirstFrame", {}, {}, kDelete, {0, 0}, 15999},
    {"deleteTheSecondFrame", {}, {}, kDelete, {1, 1}, 15999},
    {"deleteTheLastFrame", {}, {}, kDelete, {15999, 15999}, 15999},
    {"deleteTheLastTwoFrames", {}, {}, kDelete, {15998, 15999}, 15998},
    {"deleteTheThirdToLastFrame", {}, {}, kDelete, {15997, 15997}, 15999},
    {"silenceTheFirstFrame", {}, {}, kSilence, {0, 0}, 16000},
    {"silenceTheLastTwoFrames", {}, {}, kSilence, {15998, 15999}, 16000},
    {"cropFromTheSecondFrame", {}, {}, kCrop, {1, 15999}, 15999},
    {"cropToTheThirdToLastFrame", {}, {}, kCrop, {0, 15997}, 15998},
    // The whole sound but its last frame is no whole sound; crops from the first frame and
    // to the last keep exactly what they select.
    {"deleteAllButTheLastFrame", {}, {}, kDelete, {0, 15998}, 1},
    {"cropOfTheWholeSound", {}, {}, kCrop, {0, 15999}, 16000},
    {"cropToTheLastFrameAlone", {}, {}, kCrop, {15999, 15999}, 1},
    {"cropFromTheFirstFrameAcrossACut", kOneCut, {}, kCrop, {0, 3499}, 3500},
    {"cropToTheLastFrameAcrossACut", kOneCut, {}, kCrop, {2500, 14999}, 12500},
};

std::string selectionCaseName(const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; }

class EditorViewCommandsAcrossCuts : public testing::TestWithParam<SelectionCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
        UserDefaults::standardUserDefaults().setDouble(0.0, QStringLiteral("DefaultFadeDuration"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeType"));
        f.model->repairEdits();
        const SelectionCase& c = GetParam();
        ZEPAudioRegionList inner;
        for (const Span& cut : c.cuts)
            inner.append(EditingFixture::region(cut.first, cut.last, 0));
        for (const Span& silence : c.silences)
            inner.append(EditingFixture::region(silence.first, silence.last, 0, false, kZEPAudioRegionSilence));
        f.setInnerRegions(inner);
        for (const ZEPAudioRegionRef& region : f.model->skippedRegions())
            region->setFadeLength(0);
        f.undo.removeAllActions();
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DefaultFadeDuration"));
    }

    // What plays, frame by frame: the ramp's frame at its gain (0 when silenced).
    std::vector<float> played() const
    {
        const EditedRead read = readWholeEdited(*f.model);
        EXPECT_EQ(read.status, kZEPAudioSourceEndOfData);
        return read.left;
    }
    static std::vector<float> valuesOf(const std::vector<ExpectedFrame>& frames)
    {
        std::vector<float> values;
        for (const ExpectedFrame& frame : frames)
            values.push_back(float(double(rampValue(frame.frame)) * frame.gain));
        return values;
    }

    EditingFixture f{kRampFrames, false, EditingFixture::Sound::Ramp};
};

} // namespace

// The selection is of the timeline, where collapsed cuts are absent: each command acts on
// every frame heard under it, on both sides of each cut, and on nothing else; one undo puts
// the sound back and redo does it again.
TEST_P(EditorViewCommandsAcrossCuts, ActOnEveryHeardFrameTheSelectionCovers)
{
    const SelectionCase& c = GetParam();
    const ZEPAudioRegionList listBefore = f.listCopy();
    const std::vector<ExpectedFrame> before = expectedFrames(listBefore, kRampFrames);
    ASSERT_EQ(played(), valuesOf(before));

    // The timeline, worked out from the cuts alone: every frame outside a collapsed cut.
    std::vector<long long> timeline;
    for (long long k = 0; k < kRampFrames; ++k)
        if (std::none_of(c.cuts.begin(), c.cuts.end(), [k](const Span& s) { return k >= s.first && k <= s.last; }))
            timeline.push_back(k);
    const std::set<long long> covered(timeline.begin() + qsizetype(c.selection.first),
                                      timeline.begin() + qsizetype(c.selection.last) + 1);

    std::vector<ExpectedFrame> expected;
    for (const ExpectedFrame& frame : before) {
        const bool inSelection = covered.count(frame.frame) > 0;
        if (c.command == kSilence)
            expected.push_back({frame.frame, inSelection ? 0.0 : frame.gain});
        else if ((c.command == kCrop) == inSelection)
            expected.push_back(frame);
    }
    ASSERT_EQ(expected.size(), c.heardAfter);

    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(c.selection.first, c.selection.last));
    (f.view.get()->*c.command)();
    const ZEPAudioRegionList listAfter = f.listCopy();
    EXPECT_EQ(played(), valuesOf(expected)) << "what plays after the command";
    for (qsizetype i = 1; i < listAfter.size(); ++i)
        EXPECT_GE(listAfter[i]->compare(*listAfter[i - 1]), 0) << "the list in order at " << i;
    EXPECT_TRUE(listAfter.first()->endRegion() && listAfter.last()->endRegion());

    if (c.command == kSilence) {
        // The waveform draws the silences over the whole selection, on both sides of a cut.
        std::set<SInt64> drawn;
        for (const ZEPAudioRegionRef& r : listAfter) {
            if (r->type() != kZEPAudioRegionSilence)
                continue;
            const ZEPAudioEditorView::RegionPlacement placed = f.view->placementOfRegion(*r);
            for (SInt64 t = placed.start; t < placed.start + placed.length; ++t)
                drawn.insert(t);
        }
        std::set<SInt64> selected;
        for (SInt64 t = c.selection.first; t <= c.selection.last; ++t)
            selected.insert(t);
        EXPECT_EQ(drawn, selected);
    }

    // The edits stored and loaded as a board loads them play the same.
    const std::unique_ptr<CKAudioFileEditor> loaded = storedAndLoaded(*f.model);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(readWholeEdited(*loaded).left, played()) << "stored and loaded";

    f.undo.undo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), listBefore));
    EXPECT_EQ(played(), valuesOf(before)) << "after undo";
    EXPECT_FALSE(f.undo.canUndo()) << "one step";
    f.undo.redo();
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), listAfter));
    EXPECT_EQ(played(), valuesOf(expected)) << "after redo";
}

INSTANTIATE_TEST_SUITE_P(Editor, EditorViewCommandsAcrossCuts, ::testing::ValuesIn(kSelectionCases),
                         selectionCaseName);
