// The edit model at a sound's edges: cuts and crops of its first frame and its last two,
// where the start and end regions rest as idle crop handles (no default fade type), crops
// from the first frame and to the last (after other crops too, with fades on their edges),
// stored lists that hold such edits, and sounds of one to seven frames. For each, the frames
// heard and their gains, the edited length and positions that agree with them, one undo step
// for an edit, and the same frames and gains heard from the settings stored and loaded as a
// board loads them.
#include "audio/editor/ZEPAudioFileEditor.h"

#include "EditorFixtures.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

using namespace clipdeck::test;

namespace {

using Frames = std::vector<long long>;

Frames span(long long first, long long last)
{
    Frames frames;
    for (long long k = first; k <= last; ++k)
        frames.push_back(k);
    return frames;
}

Frames operator+(Frames a, const Frames& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A cut as the editor view makes it from a selection: the cut, told to merge with a crop
// region it overlaps, then the compaction of the whole list.
std::function<void(ZEPAudioFileEditor&)> cut(SInt64 first, SInt64 last)
{
    return [=](ZEPAudioFileEditor& e) {
        ZEPAudioRegionRef selection = ZEPAudioRegion::regionAtIndex(first, last);
        if (selection->intersects(e.startCropRegion().get()))
            selection->setConsolidateWithPrevRegion(true);
        else if (selection->intersects(e.endCropRegion().get()))
            selection->setConsolidateWithNextRegion(true);
        e.removeRegion(selection);
        e.compactRegions();
    };
}

std::function<void(ZEPAudioFileEditor&)> crop(SInt64 first, SInt64 last)
{
    return [=](ZEPAudioFileEditor& e) { e.cropToRegion(*ZEPAudioRegion::regionAtIndex(first, last)); };
}

// A silence as the editor view makes it from a selection of what is heard: every stretch of
// it that no cut holds, then the compaction of the whole list.
std::function<void(ZEPAudioFileEditor&)> silence(SInt64 first, SInt64 last)
{
    return [=](ZEPAudioFileEditor& e) {
        e.silenceRegionAcrossCuts(ZEPAudioRegion::regionAtIndex(first, last));
        e.compactRegions();
    };
}

using Edit = std::function<void(ZEPAudioFileEditor&)>;

Edit operator+(Edit a, Edit b)
{
    return [=](ZEPAudioFileEditor& e) {
        a(e);
        b(e);
    };
}

// A linear fade of the given length on the start region's inner edge (a fade-in) and the end
// region's (a fade-out), as the fade handles and toggles set them after a crop.
Edit fadesOnTheCropsEdges(SInt32 fadeIn, SInt32 fadeOut)
{
    return [=](ZEPAudioFileEditor& e) {
        for (const auto& [region, length] :
             {std::pair{e.startCropRegion(), fadeIn}, std::pair{e.endCropRegion(), fadeOut}}) {
            region->setFadeType(kZEPFadeLinear);
            region->setFadeLength(length);
        }
    };
}

QVariantMap stored(qlonglong index, qlonglong length, bool endRegion = false)
{
    return {{"Type", 0}, {"Index", index}, {"Length", length}, {"EndRegion", endRegion}, {"FadeType", 0}};
}

QVariantMap storedSilence(qlonglong index, qlonglong length)
{
    return {{"Type", 1}, {"Index", index}, {"Length", length}, {"FadeType", 0}, {"Visible", true}};
}

// A list as a board's settings hold it, read as a board reads it (repaired).
std::function<void(ZEPAudioFileEditor&)> storedList(QVariantList edits)
{
    return [=](ZEPAudioFileEditor& e) {
        e.setSerializableRegions(edits);
        e.repairEdits();
    };
}

struct Case {
    const char* name;
    long long frames;
    Edit edit; // commands (one undoable step), or a stored list
    Frames heard;
    bool command = true;
    bool repaired = true; // as the editor and the board have it, before the edit
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Case storedCase(const char* name, long long frames, QVariantList edits, Frames heard)
{
    return {name, frames, storedList(std::move(edits)), std::move(heard), false};
}

const Case kCases[] = {
    {"noEdits", 1000, [](ZEPAudioFileEditor&) {}, span(0, 999), false},
    {"cutOfTheFirstFrame", 1000, cut(0, 0), span(1, 999)},
    {"cutOfTheSecondFrameBesideTheStartRegion", 1000, cut(1, 1), span(0, 0) + span(2, 999)},
    {"cutOfTheFirstTwoFrames", 1000, cut(0, 1), span(2, 999)},
    {"cutOfTheLastFrame", 1000, cut(999, 999), span(0, 998)},
    {"cutOfTheLastTwoFrames", 1000, cut(998, 999), span(0, 997)},
    {"cutOfTheSecondToLastFrame", 1000, cut(998, 998), span(0, 997) + span(999, 999)},
    {"cutOfTheThirdToLastFrameBesideTheEndRegion", 1000, cut(997, 997), span(0, 996) + span(998, 999)},
    {"cutOfTheThirdAndSecondToLastFrames", 1000, cut(997, 998), span(0, 996) + span(999, 999)},
    {"cutToTheEnd", 1000, cut(990, 999), span(0, 989)},
    {"cropOfTheFirstFrame", 1000, crop(1, 999), span(1, 999)},
    {"cropOfTheLastTwoFrames", 1000, crop(0, 997), span(0, 997)},
    {"cropOfTheLastFrame", 1000, crop(0, 998), span(0, 998)},
    {"aThreeFrameSoundWithoutEditSettings", 3, [](ZEPAudioFileEditor&) {}, span(0, 2), false, false},
    {"aThreeFrameSound", 3, [](ZEPAudioFileEditor&) {}, span(0, 2), false},
    {"aTwoFrameSoundWithoutEditSettings", 2, [](ZEPAudioFileEditor&) {}, span(0, 1), false, false},
    {"cutOfTheMiddleFrameOfThree", 3, cut(1, 1), {0, 2}},
    {"cutOfTheFirstFrameOfThree", 3, cut(0, 0), span(1, 2)},
    {"cutOfTheLastFrameOfThree", 3, cut(2, 2), span(0, 1)},
    // Stored: a cut of the frame the start region holds, beside it; cuts that overlap; a cut
    // that reaches one past the last frame (an end equal to the frame count is taken).
    storedCase("storedCutBesideTheStartRegion", 1000, {stored(0, 1, true), stored(0, 1), stored(998, 2, true)},
               span(1, 999)),
    storedCase("storedCutBesideTheStartRegionListedFirst", 1000,
               {stored(0, 1), stored(0, 1, true), stored(998, 2, true)}, span(1, 999)),
    storedCase("storedOverlappingCuts", 1000,
               {stored(0, 1, true), stored(100, 100), stored(150, 100), stored(180, 10), stored(998, 2, true)},
               span(0, 99) + span(250, 999)),
    storedCase("storedCutOnePastTheEnd", 1000, {stored(0, 1, true), stored(990, 11), stored(998, 2, true)},
               span(0, 989)),
    // Crops from the first frame and to the last keep exactly their selection, also after an
    // earlier crop, and the fades set on their edges.
    {"cropFromTheFirstFrameAfterACrop", 1000, crop(100, 200) + crop(0, 150), span(0, 150)},
    {"cropFromTheFirstFrameBeforeAnEarlierCrop", 1000, crop(100, 200) + crop(0, 50), span(0, 50)},
    {"cropOfTheWholeSound", 1000, crop(0, 999), span(0, 999)},
    {"cropToTheLastFrame", 1000, crop(100, 999), span(100, 999)},
    {"cropToTheLastFrameAlone", 1000, crop(999, 999), {999}},
    {"cropToTheLastFrameThenACutOverTheSecondToLast", 1000, crop(100, 999) + cut(997, 998),
     span(100, 996) + span(999, 999)},
    {"cropToTheLastFrameWithFadesOnItsEdges", 1000, crop(100, 999) + fadesOnTheCropsEdges(20, 30), span(100, 999)},
    {"cropFromTheFirstFrameWithFadesOnItsEdges", 1000, crop(0, 500) + fadesOnTheCropsEdges(20, 30), span(0, 500)},
    {"cropOfTheWholeSoundWithFadesOnItsEdges", 1000, crop(0, 999) + fadesOnTheCropsEdges(20, 30), span(0, 999)},
    {"cropToTheLastFrameAfterACropWithFades", 1000,
     crop(100, 200) + fadesOnTheCropsEdges(20, 30) + crop(150, 999), span(150, 999)},
    // Every frame cut: nothing plays, from a place in the sound.
    {"cutOfTheWholeSound", 1000, cut(0, 999), {}},
    {"cutOfAllButTheLastFrame", 1000, cut(0, 998), {999}},
    {"cropThenCutOfAllThatIsLeft", 1000, crop(100, 200) + cut(100, 200), {}},
    // Sounds of one to seven frames.
    {"cutOfTheOneFrame", 1, cut(0, 0), {}},
    {"cropOfTheOneFrame", 1, crop(0, 0), {0}},
    {"cutOfTheFirstFrameOfTwo", 2, cut(0, 0), {1}},
    {"cutOfTheSecondFrameOfTwo", 2, cut(1, 1), {0}},
    {"cutOfBothFramesOfTwo", 2, cut(0, 1), {}},
    {"cropToTheFirstFrameOfTwo", 2, crop(0, 0), {0}},
    {"cropToTheSecondFrameOfTwo", 2, crop(1, 1), {1}},
    {"cutOfTheThreeFrames", 3, cut(0, 2), {}},
    {"cropToTheMiddleFrameOfThree", 3, crop(1, 1), {1}},
    {"cutOfTheMiddleFramesOfFour", 4, cut(1, 2), {0, 3}},
    {"cropToTheLastFrameOfFour", 4, crop(3, 3), {3}},
    {"cutOfAllButTheLastFrameOfFive", 5, cut(0, 3), {4}},
    {"cutOfAllButTheFirstFrameOfSix", 6, cut(1, 5), {0}},
    {"cutsOfSevenFrames", 7, cut(2, 4) + cut(6, 6), {0, 1, 5}},
    {"cropThenCutsOfSevenFrames", 7, crop(1, 6) + cut(2, 2) + cut(5, 6), {1, 3, 4}},
    // A silence that sorts after the end region (of the last frame alone) or before the start
    // region: a crop moves the start and end regions all the same, and silences nothing it keeps.
    {"silenceOfTheLastFrameThenACrop", 1000, silence(999, 999) + crop(100, 500), span(100, 500)},
    {"silenceOfTheLastFrameThenACropToTheEnd", 1000, silence(999, 999) + crop(100, 999), span(100, 999)},
    {"silenceOfTheFirstFrameThenACrop", 1000, silence(0, 0) + crop(100, 500), span(100, 500)},
    {"silenceOfTheLastFrameOfSevenThenACrop", 7, silence(6, 6) + crop(1, 3), {1, 2, 3}},
    {"cutNearTheEndSilenceToTheEndThenACrop", 1000, cut(990, 998) + silence(980, 999) + crop(100, 985),
     span(100, 985)},
    // A crop of frames that are all cut keeps nothing to hear.
    {"cropInsideACut", 1000, cut(100, 300) + crop(150, 200), {}},
    {"cropInsideACutOfFive", 5, cut(1, 3) + crop(2, 2), {}},
    // Stored by earlier versions: the whole sound cut by one region (the start and end
    // regions merged), a cut beside a silence of its frames.
    storedCase("storedWholeSoundInOneRegion", 1000, {stored(0, 1000, true)}, {}),
    // A silence of the last frame sorts after the end region: the list is whole as it is.
    storedCase("storedSilenceOfTheLastFrame", 1000,
               {stored(0, 1, true), stored(990, 9), stored(998, 2, true), storedSilence(999, 1)},
               span(0, 989) + span(999, 999)),
    storedCase("storedCutOfASilencesFrames", 1000,
               {stored(0, 1, true),
                QVariantMap{{"Type", 1}, {"Index", 100}, {"Length", 100}, {"FadeType", 0}, {"FadeParameter", 0.5}},
                stored(100, 100), stored(998, 2, true)},
               span(0, 99) + span(200, 999)),
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class EditModelEdges : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        UserDefaults::standardUserDefaults().setDouble(0.0, "DefaultFadeDuration");
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeType");
        editor = openRampEditor(folder.path(), GetParam().frames);
        ASSERT_TRUE(editor);
        if (GetParam().repaired)
            editor->repairEdits();
        undo.setGroupsByEvent(false);
        editor->setUndoManager(&undo);
    }
    void TearDown() override
    {
        if (editor)
            editor->setUndoManager(nullptr);
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeDuration");
    }

    // The frames the model plays, each checked to play at the gain its regions give it.
    static Frames heardFrom(ZEPAudioFileEditor& model)
    {
        const std::vector<ExpectedFrame> expected = expectedFrames(model.skippedRegions(), model.totalSampleCount());
        const EditedRead read = readWholeEdited(model);
        EXPECT_EQ(read.status, kZEPAudioSourceEndOfData);
        EXPECT_EQ(read.frames(), expected.size()) << "frames played, and frames the regions leave";
        Frames frames;
        for (size_t i = 0; i < expected.size() && i < read.frames(); ++i) {
            const double value = double(rampValue(expected[i].frame)) * expected[i].gain;
            EXPECT_NEAR(read.left[i], value, double(rampValue(expected[i].frame)) * 2e-5)
                << "frame " << expected[i].frame;
            frames.push_back(expected[i].frame);
        }
        return frames;
    }

    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> editor;
    UndoManager undo;
};

// One start region and one end region, two distinct regions, wherever other edits sort.
::testing::AssertionResult hasTheTwoCropRegions(const ZEPAudioFileEditor& model)
{
    const ZEPAudioRegionList& regions = model.skippedRegions();
    const auto flagged = std::count_if(regions.cbegin(), regions.cend(), [](const auto& r) { return r->endRegion(); });
    if (!model.startCropRegion() || !model.endCropRegion() || flagged != 2)
        return ::testing::AssertionFailure() << flagged << " end regions, not a start and an end region";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_P(EditModelEdges, PlaysWhatTheEditLeavesAndItsLengthAndPositionsAgree)
{
    const Case& c = GetParam();
    undo.beginUndoGrouping();
    c.edit(*editor);
    undo.endUndoGrouping();

    EXPECT_TRUE(hasTheTwoCropRegions(*editor));
    ASSERT_EQ(heardFrom(*editor), c.heard);
    EXPECT_EQ(editor->totalLengthVisible(false), SInt64(c.heard.size()));
    EXPECT_EQ(editor->duration(), double(c.heard.size()) / 44100);
    // Where playback starts: the first frame heard, or the sound's start when none is.
    EXPECT_EQ(editor->firstPlayedLocation(), c.heard.empty() ? 0 : c.heard.front());
    editor->stopPlayback();
    EXPECT_EQ(editor->playbackLocation(), editor->firstPlayedLocation());
    for (size_t i = 0; i < c.heard.size(); ++i) {
        EXPECT_EQ(editor->absoluteIndexWithRelativeIndex(SInt64(i)), c.heard[i]) << "heard frame " << i;
        EXPECT_EQ(editor->relativeIndexWithAbsoluteIndex(c.heard[i]), SInt64(i)) << "frame " << c.heard[i];
    }
    const ZEPAudioRegionRef whole = editor->relativeRegionWithAbsoluteRegion(*editor->absoluteTotalRegion());
    EXPECT_EQ(whole->index(), 0);
    EXPECT_EQ(whole->length(), SInt64(c.heard.size()));

    // Stored and loaded as a board loads its sound's settings: the same frames at the same
    // gains, and the same start.
    std::unique_ptr<CKAudioFileEditor> loaded = storedAndLoaded(*editor);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(readWholeEdited(*loaded).left, readWholeEdited(*editor).left) << "loaded";
    EXPECT_EQ(heardFrom(*loaded), c.heard) << "loaded";
    EXPECT_EQ(loaded->totalLengthVisible(false), SInt64(c.heard.size())) << "loaded";
    EXPECT_EQ(loaded->firstPlayedLocation(), editor->firstPlayedLocation()) << "loaded";
    EXPECT_TRUE(hasTheTwoCropRegions(*loaded)) << "loaded";
    // A load changes no list the model made or repaired, so a second changes nothing either.
    std::unique_ptr<CKAudioFileEditor> loadedAgain = storedAndLoaded(*loaded);
    ASSERT_TRUE(loadedAgain);
    EXPECT_EQ(regionValues(loadedAgain->skippedRegions()), regionValues(loaded->skippedRegions()));
    if (c.repaired)
        EXPECT_EQ(regionValues(loaded->skippedRegions()), regionValues(editor->skippedRegions()));
    EXPECT_EQ(heardFrom(*loadedAgain), c.heard) << "loaded twice";

    // An edit is made, as one step that undo takes back whole.
    if (!c.command)
        return;
    ASSERT_TRUE(undo.canUndo()) << "the edit was not made";
    undo.undo();
    EXPECT_EQ(heardFrom(*editor), span(0, c.frames - 1)) << "after undo";
    undo.redo();
    EXPECT_EQ(heardFrom(*editor), c.heard) << "after redo";
}

INSTANTIATE_TEST_SUITE_P(Edges, EditModelEdges, ::testing::ValuesIn(kCases), caseName);

// Stored as older boards read it too: a cut of the first frame is the start region and, beside
// it, a cut of the same frame; the last two frames, the end region and a cut of both.
TEST(EditModelEdgesStored, ACutOfAnIdleHandlesFramesIsStoredAsACutBesideIt)
{
    UserDefaults::standardUserDefaults().setDouble(0.0, "DefaultFadeDuration");
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> editor = openRampEditor(folder.path(), 1000);
    ASSERT_TRUE(editor);
    editor->repairEdits();
    cut(0, 0)(*editor);
    cut(998, 999)(*editor);
    QList<std::tuple<qlonglong, qlonglong, bool>> stored;
    for (const QVariant& edit : editor->serializableRemovedRegions()) {
        const QVariantMap values = edit.toMap();
        stored.append({values.value("Index").toLongLong(), values.value("Length").toLongLong(),
                       values.value("EndRegion").toBool()});
    }
    const QList<std::tuple<qlonglong, qlonglong, bool>> expected{
        {0, 1, true}, {0, 1, false}, {998, 2, false}, {998, 2, true}};
    EXPECT_EQ(stored, expected);
    UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeDuration");
}
