// The editor view's commands over a real model: delete and silence with their animations
// and one undo step each (also when the cut merges into the start crop), crop, markers by
// command, select all and centring; and the keys that reach them.
#include "EditingFixture.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "platform/UserDefaults.h"

#include <QLineEdit>

#include <gtest/gtest.h>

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

TEST_F(EditorViewCommands, SelectionsInsideACropOrAcrossBothCropsAreNotEdited)
{
    const SInt64 endIndex = f.model->skippedRegions().last()->index();
    const ZEPAudioRegionList before = f.listCopy();
    for (const ZEPAudioRegionRef& selection :
         {ZEPAudioRegion::regionAtIndex(0, 0), ZEPAudioRegion::regionAtIndex(0, endIndex)}) {
        f.view->setSelectedRegion(selection);
        f.view->deleteSelection();
        f.view->silenceSelection();
        EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before)) << selection->end();
    }
    EXPECT_FALSE(f.undo.canUndo());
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
